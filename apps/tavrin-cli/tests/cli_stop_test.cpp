// Every way a command or the bridge stops leaves the window without its session: a stop signal during a
// command's call, a bridge killed outright (its event stream hangs up), a bridge that inherited SIGINT as
// ignored and keeps it so, and the input's end with a SIGTERM on its heels, each session ended once; and
// a stop signal at a normal end still acts.
// Children are forked before the test starts a thread and wait on a pipe for "go".
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include "agent/cancel.hpp"
#include "agent/server/mcp.hpp"
#include "agent/server/startup_mcp.hpp"
#include "base/fsio.hpp"
#include "cli_fixture.hpp"
#include "tavrin-cli/client.hpp"
#include "tavrin-cli/headless.hpp"
#include "tavrin-cli/stop.hpp"

namespace tavrin::agent::cli::testing {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// A tavrin-cli run in a child process, its standard input and output on pipes.
class Child {
 public:
  // `before` runs in the child at once (what it inherits, e.g. an ignored signal); `args` run after "go".
  explicit Child(std::vector<std::string> args, std::function<void()> before = {}) {
    EXPECT_EQ(::pipe(go_), 0);
    EXPECT_EQ(::pipe(in_), 0);
    EXPECT_EQ(::pipe(out_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (before) before();
      char c = 0;
      if (::read(go_[0], &c, 1) != 1) ::_exit(4);
      ::dup2(in_[0], STDIN_FILENO);
      ::dup2(out_[1], STDOUT_FILENO);
      for (int fd : {go_[0], go_[1], in_[0], in_[1], out_[0], out_[1]}) ::close(fd);
      Io io{std::cin, std::cout, std::cerr};
      (void)run(std::move(args), io);
      std::cout.flush();
      ::_exit(3);
    }
    for (int* fd : {&go_[0], &in_[0], &out_[1]}) close_fd(*fd);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (!waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int* fd : {&go_[1], &in_[1], &out_[0]}) close_fd(*fd);
  }

  void go() { EXPECT_EQ(::write(go_[1], "g", 1), 1); }
  void send(std::string_view line) {
    const std::string text = std::string(line) + "\n";
    EXPECT_EQ(::write(in_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_input() { close_fd(in_[1]); }
  // One line of its output; empty after 10 s or at its end.
  std::string read_line() {
    std::string line;
    for (;;) {
      pollfd p{out_[0], POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) return line;
      char c = 0;
      if (::read(out_[0], &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
  }
  void signal(int sig) { EXPECT_EQ(::kill(pid_, sig), 0); }
  bool running() { return !waited_ && ::waitpid(pid_, &status_, WNOHANG) == 0; }
  // Its wait status, waiting at most 10 s (then it is killed).
  int wait() {
    for (int i = 0; i < 1000 && ::waitpid(pid_, &status_, WNOHANG) == 0; ++i) {
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 10);
    }
    if (::waitpid(pid_, &status_, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
    }
    waited_ = true;
    return status_;
  }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int go_[2] = {-1, -1}, in_[2] = {-1, -1}, out_[2] = {-1, -1};
  pid_t pid_ = -1;
  int status_ = 0;
  bool waited_ = false;
};

bool ended_by(int status, int sig) {
  return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

// Waits, bounded by the real clock, until `done` holds.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

constexpr std::string_view kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"agent","version":"1"}}})";
constexpr std::string_view kPing = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";

// A stand-in for the render tool that holds each call until the test lets it go, or until the call is
// cancelled: it works in blocks of 10 ms, asking between blocks whether its call was cancelled, as the
// render does.
struct HeldCall {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  bool running = false;
  bool cancelled = false;  // the last call ended by its cancel

  ToolSpec tool() {
    ToolSpec t = echo_tool("render");
    t.handler = CustomHandler([this](Host&, const Json&) -> std::expected<Outcome, Fail> {
      std::unique_lock lock(mutex);
      entered = running = true;
      cancelled = false;
      changed.notify_all();
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (!released && std::chrono::steady_clock::now() < until) {
        if (call_cancelled()) {
          cancelled = true;
          break;
        }
        changed.wait_for(lock, 10ms);
      }
      running = false;
      changed.notify_all();
      if (cancelled) return Outcome::done(Reply::error(std::string(kCancelledText)));
      return Outcome::done(Reply::text("rendered"));
    });
    return t;
  }
  bool wait_entered() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [this] { return entered; });
  }
  // Waits (bounded) until the call has ended by itself; whether its cancel ended it.
  bool wait_cancelled() {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 10s, [this] { return entered && !running; });
    return cancelled;
  }
  // Lets the call go and waits until it has; the next call is held again.
  void release() {
    std::unique_lock lock(mutex);
    released = true;
    changed.notify_all();
    changed.wait_for(lock, 10s, [this] { return !running; });
    entered = released = false;
  }
};

// Ctrl-C, kill and a closed terminal in the middle of a command's call: the session it opened in the window
// is ended, and the process still ends by that signal.
TEST(CliStop, AStopSignalEndsACommandsSessionThenTheProcess) {
  TempHome home;
  HeldCall held;
  ToolsGuard tools({held.tool()});
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  std::vector<std::unique_ptr<Child>> children;
  for (std::size_t i = 0; i < std::size(signals); ++i)
    children.push_back(std::make_unique<Child>(std::vector<std::string>{"render", "--bars", "1-16"}));
  auto r = run_cli({"serve", "--port", "0"}, "", [&](const Served& served) {
    const auto server = mcp_of(served);
    for (std::size_t i = 0; i < std::size(signals); ++i) {
      Child& child = *children[i];
      child.go();
      ASSERT_TRUE(held.wait_entered()) << signals[i];
      EXPECT_EQ(server->clients(), Names{"tavrin-cli"});
      child.signal(signals[i]);
      EXPECT_TRUE(ended_by(child.wait(), signals[i])) << signals[i];
      EXPECT_EQ(server->clients(), Names{}) << signals[i];
      EXPECT_EQ(server->session_count(), 0u) << signals[i];
      // The session's end cancelled the call: the job stopped at its next block, not at its own end.
      EXPECT_TRUE(held.wait_cancelled()) << signals[i];
      held.release();
    }
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

// A host that cancels its call through the bridge: the cancel line goes out while the call's answer is
// awaited, the job stops at its next block, and the call is answered with the cancel error.
TEST(CliStop, ABridgeForwardsTheCancelOfACallInFlight) {
  TempHome home;
  HeldCall held;
  ToolsGuard tools({held.tool()});
  Child bridge({"mcp"});
  auto r = run_cli({"serve", "--port", "0"}, "", [&](const Served& served) {
    bridge.go();
    bridge.send(kInitialize);
    EXPECT_NE(bridge.read_line().find("\"result\""), std::string::npos);
    bridge.send(
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"render","arguments":{}}})");
    ASSERT_TRUE(held.wait_entered());
    bridge.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})");
    EXPECT_TRUE(held.wait_cancelled());
    const std::string answer = bridge.read_line();
    EXPECT_NE(answer.find("\"id\":5"), std::string::npos) << answer;
    EXPECT_NE(answer.find(McpServer::kCancelledMessage), std::string::npos) << answer;
    bridge.send(kPing);
    EXPECT_NE(bridge.read_line().find("\"id\":2"), std::string::npos);
    bridge.close_input();
    EXPECT_TRUE(WIFEXITED(bridge.wait()));
    EXPECT_EQ(mcp_of(served)->session_count(), 0u);
    held.release();
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

// Without a window the bridge answers in process, and reads on while it does: a host's cancel of the call
// being answered stops it there too. The stand-in marks its start in a file (it runs in the child) and
// works until its call is cancelled, at most 10 s.
TEST(CliStop, AHeadlessBridgeStopsACallItsHostCancels) {
  TempHome home;
  const auto started = home.data() / "started";
  std::filesystem::create_directories(home.data());
  ToolSpec t = echo_tool("render");
  t.handler = CustomHandler([&](Host&, const Json&) -> std::expected<Outcome, Fail> {
    std::ofstream{started};
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!call_cancelled() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    return Outcome::done(call_cancelled() ? Reply::error(std::string(kCancelledText))
                                          : Reply::text("rendered"));
  });
  ToolsGuard tools({t});
  Child bridge({"mcp", "--headless"});
  bridge.go();
  const auto began = std::chrono::steady_clock::now();
  bridge.send(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"render","arguments":{}}})");
  ASSERT_TRUE(within(10s, [&] { return std::filesystem::exists(started); }));
  bridge.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})");
  const std::string answer = bridge.read_line();
  EXPECT_NE(answer.find(McpServer::kCancelledMessage), std::string::npos) << answer;
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  bridge.close_input();
  EXPECT_TRUE(WIFEXITED(bridge.wait()));
}

// The bridge stopped by SIGTERM (an agent's host ending it) ends its session before the process ends.
TEST(CliStop, AStoppedBridgeEndsItsSession) {
  TempHome home;
  ToolsGuard tools;
  Child bridge({"mcp"});
  auto r = run_cli({"serve", "--port", "0"}, "", [&](const Served& served) {
    const auto server = mcp_of(served);
    bridge.go();
    bridge.send(kInitialize);
    EXPECT_NE(bridge.read_line().find("\"result\""), std::string::npos);
    EXPECT_EQ(server->clients(), Names{"agent"});
    bridge.signal(SIGTERM);
    EXPECT_TRUE(ended_by(bridge.wait(), SIGTERM));
    EXPECT_EQ(server->session_count(), 0u);
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

// A bridge killed outright sends no DELETE: its event stream hanging up is what tells the window it has
// gone, within a second, though its last request was moments ago.
TEST(CliStop, AKilledBridgeIsGoneWithItsStream) {
  TempHome home;
  ToolsGuard tools;
  Child bridge({"mcp"});
  // The server's fake clock is set before it serves: set later, it would race the threads that read it.
  std::mutex clock_mutex;
  auto now = McpServer::Clock::now();
  auto host = headless_host(home.data(), std::nullopt);
  ASSERT_TRUE(host);
  std::shared_ptr<McpServer> server;
  const MakeServer make = [&, inner = mcp_server_maker(std::make_shared<HeadlessDispatch>(std::move(*host)),
                                                       &server)](std::shared_ptr<CallLog> log) {
    auto made = inner(std::move(log));
    server->set_clock([&] {
      std::lock_guard lock(clock_mutex);
      return now;
    });
    return made;
  };
  auto served = serve_with(make, home.data(), 0);
  ASSERT_TRUE(served);
  bridge.go();
  bridge.send(kInitialize);
  EXPECT_NE(bridge.read_line().find("\"result\""), std::string::npos);
  {
    std::lock_guard lock(clock_mutex);
    now += kClientQuietTime;  // past the request's time: only the stream lists it now
  }
  ASSERT_TRUE(within(2s, [&] { return server->clients() == Names{"agent"}; }));
  bridge.signal(SIGKILL);
  EXPECT_TRUE(ended_by(bridge.wait(), SIGKILL));
  EXPECT_TRUE(within(1s, [&] { return server->clients().empty(); }));
}

// Started with SIGINT ignored (from a shell that ignores it, say), the bridge is not ended by one; its
// input's end still ends its session.
TEST(CliStop, ABridgeThatInheritedSigintIgnoredSurvivesIt) {
  TempHome home;
  ToolsGuard tools;
  Child bridge({"mcp"}, [] { std::signal(SIGINT, SIG_IGN); });
  auto r = run_cli({"serve", "--port", "0"}, "", [&](const Served& served) {
    const auto server = mcp_of(served);
    bridge.go();
    bridge.send(kInitialize);
    EXPECT_NE(bridge.read_line().find("\"result\""), std::string::npos);
    bridge.signal(SIGINT);
    for (int i = 0; i < 2; ++i) {
      bridge.send(kPing);
      EXPECT_EQ(bridge.read_line(), R"({"id":2,"jsonrpc":"2.0","result":{}})");
    }
    EXPECT_TRUE(bridge.running());
    EXPECT_EQ(server->clients(), Names{"agent"});
    bridge.close_input();
    const int status = bridge.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(server->session_count(), 0u);
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

// A SIGTERM that came while the input's end was ending the sessions found an empty list and killed the
// process mid-way, leaving the second session. Both paths end under one lock: each session is ended once,
// all of them, and the process still ends by the signal.
TEST(CliStop, InputEndThenSigtermEndsEverySessionOnce) {
  TempHome home;
  Child bridge({"mcp"});
  std::mutex mutex;
  std::condition_variable changed;
  bool deleting = false;
  bool signalled = false;
  int initialized = 0;
  ScriptedServer server([&](const SeenRequest& req) {
    if (req.line().starts_with("DELETE ")) {
      std::unique_lock lock(mutex);
      deleting = true;
      changed.notify_all();
      changed.wait_for(lock, 10s, [&] { return signalled; });
      return http_response(200, "");
    }
    if (req.line().starts_with("GET ")) return http_response(405, "");
    const std::string id = fmt::format("s{}", ++initialized);
    return http_response(200, R"({"jsonrpc":"2.0","id":1,"result":{}})", "Mcp-Session-Id: " + id + "\r\n");
  });
  ASSERT_TRUE(
      base::write_bytes_atomic(home.data() / "agent" / "server.json",
                               fmt::format(R"({{"port": {}, "token": "tok", "pid": {}, "version": "0.3.0"}})",
                                           server.port(), ::getpid())));
  bridge.go();
  for (int i = 0; i < 2; ++i) {
    bridge.send(kInitialize);
    EXPECT_NE(bridge.read_line().find("\"result\""), std::string::npos);
  }
  bridge.close_input();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return deleting; }));
  }
  bridge.signal(SIGTERM);
  {
    std::lock_guard lock(mutex);
    signalled = true;
    changed.notify_all();
  }
  EXPECT_TRUE(ended_by(bridge.wait(), SIGTERM));
  server.stop();
  Names deleted;
  for (const auto& req : server.requests())
    if (req.line().starts_with("DELETE ")) {
      const auto at = req.head.find("Mcp-Session-Id: ");
      deleted.push_back(at == std::string::npos ? "" : req.head.substr(at + 16));
    }
  EXPECT_EQ(deleted, (Names{"s1", "s2"}));
}

// Once ending has begun, nothing is forwarded, a session learned later (an answer already on its way) is
// ended as it comes, and `end` ends only what the list holds.
TEST(CliStop, SessionsLearnedAfterTheEndAreEndedAtOnce) {
  ScriptedServer server([](const SeenRequest&) { return http_response(200, ""); });
  const ServerInfo info{server.port(), "tok", 1, "v"};
  AppSessions sessions;
  EXPECT_EQ(sessions.learn(info, "a"), AppSessions::Learned::first);
  EXPECT_EQ(sessions.learn(info, "b"), AppSessions::Learned::again);
  EXPECT_EQ(sessions.current(), "b");
  ASSERT_TRUE(sessions.forwarding());
  EXPECT_EQ(sessions.forwarding()->session, "b");
  sessions.end("unknown");
  sessions.end("a");
  EXPECT_EQ(sessions.current(), "b");
  EXPECT_FALSE(sessions.ending());
  sessions.end_all();
  EXPECT_TRUE(sessions.ending());
  EXPECT_FALSE(sessions.forwarding());  // not even into the default session
  EXPECT_EQ(sessions.learn(info, "late"), AppSessions::Learned::ended);
  EXPECT_FALSE(sessions.current());
  sessions.end_all();
  server.stop();
  Names lines;
  for (const auto& req : server.requests()) {
    const auto at = req.head.find("Mcp-Session-Id: ");
    lines.push_back(req.line().substr(0, req.line().find(' ')) + " " +
                    (at == std::string::npos ? "" : req.head.substr(at + 16)));
  }
  EXPECT_EQ(lines, (Names{"DELETE a", "DELETE b", "DELETE late"}));
}

// The watcher used to be woken at a normal end by a stop signal of its own, so a real one that came at
// that moment was taken for the wake-up: the stop action never ran. A signal sent just before the wake-up
// still runs it and ends the process by that signal.
TEST(CliStop, ASignalAtTheNormalEndIsNotTakenForTheWakeUp) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    int acted[2];
    ASSERT_EQ(::pipe(acted), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(acted[0]);
      {
        const StopSignals stop([&] { (void)!::write(acted[1], "s", 1); }, [sig] { ::kill(::getpid(), sig); });
      }
      ::_exit(3);
    }
    ::close(acted[1]);
    char c = 0;
    EXPECT_EQ(::read(acted[0], &c, 1), 1) << sig;
    ::close(acted[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(ended_by(status, sig)) << sig << ": " << status;
  }
}

}  // namespace
}  // namespace tavrin::agent::cli::testing
