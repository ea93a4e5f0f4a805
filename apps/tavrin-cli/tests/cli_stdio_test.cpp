// The standard-input/output bridge: headless answers in process, and proxy mode against scripted servers
// (error responses, sessions, the event-stream reader, its end when ending began or an exception left it).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <thread>

#include "cli_fixture.hpp"
#include "tavrin-cli/stdio.hpp"

namespace tavrin::agent::cli::testing {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Input handed over line by line; `before` runs as each line after the first is asked for (what happens
// while the bridge waits for its input).
class StagedInput : public std::streambuf {
 public:
  StagedInput(std::vector<std::string> lines, std::function<void()> before)
      : lines_(std::move(lines)), before_(std::move(before)) {}

 private:
  int_type underflow() override {
    if (next_ == lines_.size()) return traits_type::eof();
    if (next_ > 0 && before_) before_();
    current_ = lines_[next_++] + "\n";
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    return traits_type::to_int_type(current_.front());
  }
  std::vector<std::string> lines_;
  std::function<void()> before_;
  std::size_t next_ = 0;
  std::string current_;
};

// A server that opens session "s1" on every POST, refuses the event stream and takes every DELETE.
ScriptedServer one_session_server() {
  return ScriptedServer([](const SeenRequest& req) {
    if (req.line().starts_with("GET ")) return http_response(405, "");
    if (req.line().starts_with("DELETE ")) return http_response(200, "");
    return http_response(200, R"({"jsonrpc":"2.0","id":1,"result":{}})", "Mcp-Session-Id: s1\r\n");
  });
}

// The request lines the server saw, without the event-stream reader's.
std::vector<std::string> posts_and_deletes(const ScriptedServer& server) {
  std::vector<std::string> out;
  for (const auto& req : server.requests()) {
    if (req.line().starts_with("GET ")) continue;
    const auto at = req.head.find("Mcp-Session-Id: ");
    out.push_back(req.line().substr(0, req.line().find(' ')) + " " +
                  (at == std::string::npos ? "-" : req.head.substr(at + 16)));
  }
  return out;
}

// Waits (bounded) until the bridge has written an answer: the input is read on while lines are forwarded,
// so a hook meant to run "once the first line is answered" waits for that answer.
void wait_answered(SharedOutput& output, const std::ostringstream& out) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::lock_guard lock(output.mutex);
      if (!out.str().empty()) return;
    }
    if (std::chrono::steady_clock::now() > until) return;
    std::this_thread::yield();
  }
}

constexpr std::string_view kFirst = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})";
constexpr std::string_view kEdit =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"set_project","arguments":{}}})";

TEST(StdioBridge, HeadlessAnswersEachLine) {
  TempHome home;
  ToolsGuard tools;
  auto r = run_cli(
      {"mcp", "--headless"},
      "\n   \n{\n"
      R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_project","arguments":{}}})"
      "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_TRUE(lines[0].starts_with(R"({"error":{"code":-32700,"message":"Parse error: )")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(R"("},"id":null,"jsonrpc":"2.0"})")) << lines[0];
  EXPECT_EQ(lines[1], R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_TRUE(lines[2].starts_with(R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":")")) << lines[2];
  EXPECT_TRUE(std::filesystem::exists(home.data() / "agent" / "calls.log"));
}

// One bad byte used to end the whole bridge, and the client lost its session with it.
TEST(StdioBridge, InvalidUtf8LineIsAParseErrorAndTheBridgeGoesOn) {
  TempHome home;
  ToolsGuard tools;
  auto r = run_cli({"mcp", "--headless"},
                   "\xff\xfe\n"
                   R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                   "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(
      lines[0],
      R"({"error":{"code":-32700,"message":"Parse error: stream did not contain valid UTF-8"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(lines[1], R"({"id":1,"jsonrpc":"2.0","result":{}})");
  // Proxy mode answers such a line itself too, without bothering the application.
  std::istringstream in("\xc3\n");
  std::ostringstream out;
  auto proxied = proxy(ServerInfo{1, "t", 1, "v"}, false, in, std::make_shared<SharedOutput>(out));
  ASSERT_TRUE(proxied);
  EXPECT_EQ(lines_of(out.str()), std::vector<std::string>{lines[0]});
}

// Headless mode advertised resource subscriptions but never sent a notification.
TEST(StdioBridge, HeadlessSendsChangeNotifications) {
  TempHome home;
  ToolsGuard tools;
  const std::string file = (home.data() / "n.tavrin").string();
  auto r = run_cli(
      {"mcp", "--headless"},
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"set_project","arguments":{"tempo_bpm":100}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"resources/subscribe","params":{"uri":"tavrin://project/current"}})"
      "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"set_project","arguments":{"tempo_bpm":110}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_project","arguments":{}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"new_project","arguments":{"path":")" +
          file +
          R"("}}})"
          "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  const std::string updated =
      R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":"tavrin://project/current"}})";
  const std::string listed = R"({"jsonrpc":"2.0","method":"notifications/resources/list_changed"})";
  ASSERT_EQ(lines.size(), 8u) << r.out;
  EXPECT_TRUE(lines[0].starts_with(R"({"id":1,)")) << lines[0];  // not subscribed yet: no notification
  EXPECT_TRUE(lines[1].starts_with(R"({"id":2,)")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with(R"({"id":3,)")) << lines[2];
  EXPECT_EQ(lines[3], updated);
  EXPECT_TRUE(lines[4].starts_with(R"({"id":4,)")) << lines[4];  // a read changes nothing
  EXPECT_TRUE(lines[5].starts_with(R"({"id":5,)")) << lines[5];
  EXPECT_EQ(lines[6], updated);
  EXPECT_EQ(lines[7], listed);
}

TEST(StdioBridge, EventParserJoinsDataLines) {
  EventParser parser;
  auto out = parser.feed("data: {\"a\":1}\n\ndata:x\ndata:  y\n\n: ping\n\ndata:\n\n");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "{\"a\":1}");
  EXPECT_EQ(out[1], "x\ny");
  EXPECT_EQ(out[2], "");
}

TEST(StdioBridge, ProxyTurnsFailuresIntoErrorResponses) {
  std::uint16_t dead = 0;
  {
    auto listener = listen_loopback(0);
    ASSERT_TRUE(listener);
    dead = *local_port(listener->get());
  }
  std::istringstream in(R"({"jsonrpc":"2.0","id":7,"method":"ping"})"
                        "\n"
                        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                        "\n");
  std::ostringstream out;
  auto output = std::make_shared<SharedOutput>(out);
  auto r = proxy(ServerInfo{dead, "t", 1, "v"}, false, in, output);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  const auto lines = lines_of(out.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(
      R"({"error":{"code":-32603,"message":"连接 Tavrin 失败（软件是否已关闭？）：Tavrin 没有在运行: )"))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with(R"("},"id":7,"jsonrpc":"2.0"})"));
}

TEST(StdioBridge, ProxyForwardsLinesAndRelaysEvents) {
  ScriptedServer server([](const SeenRequest& req) -> std::string {
    if (req.line().starts_with("GET ")) {
      return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
             "7\r\n: ping\n\r\n"
             "10\r\ndata: {\"ev\":1}\n\n\r\n"
             "0\r\n\r\n";
    }
    if (req.body.find("\"id\":\"u\"") != std::string::npos) return http_response(401, " denied ");
    if (req.body.find("\"id\"") == std::string::npos) return http_response(202, "");
    if (req.body.find("second") != std::string::npos)
      return http_response(200, "  {\"r\":2}\n", "Mcp-Session-Id: s2\r\n");
    return http_response(200, "{\"r\":1}", "Mcp-Session-Id: s1\r\n");
  });
  std::istringstream in(R"({"jsonrpc":"2.0","id":1,"method":"first"})"
                        "\n"
                        R"({"jsonrpc":"2.0","method":"note"})"
                        "\n"
                        R"({"jsonrpc":"2.0","id":2,"method":"second"})"
                        "\n"
                        R"({"jsonrpc":"2.0","id":"u","method":"x"})"
                        "\n"
                        "not json\n");
  std::ostringstream out;
  auto output = std::make_shared<SharedOutput>(out);
  auto r = proxy(ServerInfo{server.port(), "tok", 1, "v"}, true, in, output);
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r);
  (*r)->join();
  server.stop();

  auto lines = lines_of(out.str());
  std::vector<std::string> expected = {
      R"({"r":1})", R"({"ev":1})", R"({"r":2})",
      R"({"error":{"code":-32603,"message":"Tavrin 返回 401：denied"},"id":"u","jsonrpc":"2.0"})"};
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);

  const auto seen = server.requests();
  int gets = 0;
  std::vector<std::string> ended;
  for (const auto& req : seen) {
    if (req.line().starts_with("GET ")) {
      ++gets;
      EXPECT_EQ(req.line(), "GET /mcp HTTP/1.1");
      EXPECT_NE(req.head.find("Mcp-Session-Id: s1"), std::string::npos);
      EXPECT_NE(req.head.find("Accept: text/event-stream"), std::string::npos);
    } else if (req.line().starts_with("DELETE ")) {
      EXPECT_EQ(req.line(), "DELETE /mcp HTTP/1.1");
      ended.push_back(req.head.substr(req.head.find("Mcp-Session-Id: ")));
    } else {
      EXPECT_EQ(req.line(), "POST /mcp?tools=all HTTP/1.1");
    }
  }
  EXPECT_EQ(gets, 1);
  // At the input's end the bridge ends every session it learned, the replaced one too.
  EXPECT_EQ(ended, (std::vector<std::string>{"Mcp-Session-Id: s1", "Mcp-Session-Id: s2"}));
  std::size_t last_post = 0, first_delete = seen.size();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].line().starts_with("POST ")) last_post = i;
    if (seen[i].line().starts_with("DELETE ")) first_delete = std::min(first_delete, i);
  }
  EXPECT_LT(last_post, first_delete);
  // The first post has no session; the ones after the first answer carry it, the last the replaced one.
  std::vector<std::string> posts;
  for (const auto& req : seen)
    if (req.line().starts_with("POST")) posts.push_back(req.head);
  ASSERT_EQ(posts.size(), 5u);
  EXPECT_EQ(posts[0].find("Mcp-Session-Id"), std::string::npos);
  EXPECT_NE(posts[1].find("Mcp-Session-Id: s1"), std::string::npos);
  EXPECT_NE(posts[3].find("Mcp-Session-Id: s2"), std::string::npos);
  EXPECT_EQ(seen.front().body, R"({"jsonrpc":"2.0","id":1,"method":"first"})");
}

// A stop signal's watcher that ends the sessions while the bridge waits for a line: the line that then
// comes is not forwarded at all (a line sent without the ended session would land in the default
// session, where an edit runs), and the bridge ends.
TEST(StdioBridge, NothingIsForwardedOnceEndingHasBegun) {
  ScriptedServer server = one_session_server();
  auto sessions = std::make_shared<AppSessions>();
  std::ostringstream out;
  auto output = std::make_shared<SharedOutput>(out);
  StagedInput staged({std::string(kFirst), std::string(kEdit)}, [&] {
    wait_answered(*output, out);
    sessions->end_all();
  });
  std::istream in(&staged);
  auto r = proxy(ServerInfo{server.port(), "tok", 1, "v"}, false, in, output, sessions);
  ASSERT_TRUE(r);
  if (*r) (*r)->join();
  server.stop();
  EXPECT_EQ(posts_and_deletes(server), (std::vector<std::string>{"POST -", "DELETE s1"}));
}

// An exception out of the bridge's loop destroyed its joinable event-stream reader before the sessions were
// ended, which ends the process at once. The sessions are ended, the reader let go, and the exception
// goes on to the caller.
TEST(StdioBridge, AnExceptionEndsTheSessionsAndLetsTheReaderGo) {
  ScriptedServer server = one_session_server();
  std::ostringstream out;
  auto output = std::make_shared<SharedOutput>(out);
  StagedInput staged({std::string(kFirst), std::string(kEdit)}, [&] {
    wait_answered(*output, out);
    throw std::runtime_error("input gone");
  });
  std::istream in(&staged);
  in.exceptions(std::ios::badbit);
  EXPECT_THROW((void)proxy(ServerInfo{server.port(), "tok", 1, "v"}, false, in, output), std::runtime_error);
  EXPECT_EQ(posts_and_deletes(server), (std::vector<std::string>{"POST -", "DELETE s1"}));
  // The detached reader ends with its refused stream and lets go of the output.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (output.use_count() > 1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(output.use_count(), 1);
}

}  // namespace
}  // namespace tavrin::agent::cli::testing
