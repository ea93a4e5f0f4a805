// The discovery file, the HTTP client's head and body reading, and the application target's JSON-RPC
// exchange, against scripted loopback servers and socket pairs.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "base/fsio.hpp"
#include "cli_fixture.hpp"
#include "tavrin-cli/cli_target.hpp"
#include "tavrin-cli/client.hpp"

namespace tavrin::agent::cli::testing {
namespace {

TEST(ServerInfoFile, ReadsOnlyCompleteRecordsWithoutRepeats) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"port": 4000, "token": "t", "pid": 12, "version": "0.3.0"})", true},
      {R"({"port": 4000, "token": "t", "pid": 12, "version": "0.3.0", "extra": [1]})", true},
      {R"({"port": 4000, "token": "t", "version": "0.3.0"})", false},
      {R"({"port": 4000, "port": 4001, "token": "t", "pid": 12, "version": "v"})", false},
      {R"({"port": 70000, "token": "t", "pid": 12, "version": "v"})", false},
      {R"({"port": "4000", "token": "t", "pid": 12, "version": "v"})", false},
      {R"({"port": 4000, "token": 5, "pid": 12, "version": "v"})", false},
      {R"({"port": 4000, "token": "t", "pid": -1, "version": "v"})", false},
      {R"([4000])", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_server_info(c.text).has_value(), c.ok) << c.text;
  auto info = read_server_info(cases[0].text);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->port, 4000);
  EXPECT_EQ(info->token, "t");
  EXPECT_EQ(info->pid, 12u);
  EXPECT_EQ(info->version, "0.3.0");
}

void write_discovery(const fs::path& data, std::uint16_t port,
                     std::uint32_t pid = static_cast<std::uint32_t>(::getpid())) {
  ASSERT_TRUE(base::write_bytes_atomic(
      data / "agent" / "server.json",
      fmt::format(R"({{"port": {}, "token": "secret", "pid": {}, "version": "0.3.0"}})", port, pid)));
}

// Whether anybody connected to a listener that never accepts.
bool was_connected_to(const UniqueFd& listener) {
  UniqueFd c(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  return static_cast<bool>(c);
}

TEST(RunningApp, NeedsAFileWhosePortAnswers) {
  TempHome home;
  EXPECT_FALSE(running_app(home.data()));

  std::uint16_t dead = 0;
  {
    auto listener = listen_loopback(0);
    ASSERT_TRUE(listener);
    dead = *local_port(listener->get());
  }
  write_discovery(home.data(), dead);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(running_app(home.data()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  auto live = listen_loopback(0);
  ASSERT_TRUE(live);
  write_discovery(home.data(), *local_port(live->get()));
  auto info = running_app(home.data());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->token, "secret");
}

// After the server was killed its file stayed, and whichever program later listened on its port got the
// token from the next call. The file's process must be alive and hold the listening socket itself.
TEST(RunningApp, AStaleFileNeverSendsTheTokenElsewhere) {
  TempHome home;
  auto stranger = listen_loopback(0);
  ASSERT_TRUE(stranger);
  ASSERT_EQ(::fcntl(stranger->get(), F_SETFL, O_NONBLOCK), 0);
  const std::uint16_t port = *local_port(stranger->get());
  const fs::path file = home.data() / "agent" / "server.json";

  // The process is gone: the file is stale and removed; nobody is contacted.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  write_discovery(home.data(), port, static_cast<std::uint32_t>(child));
  EXPECT_EQ(port_owner(static_cast<std::uint32_t>(child), port), PortOwner::gone);
  EXPECT_FALSE(running_app(home.data()));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(was_connected_to(*stranger));

  // A live process that does not hold the port: not the application (the file may be another's).
  write_discovery(home.data(), port, static_cast<std::uint32_t>(::getppid()));
  EXPECT_EQ(port_owner(static_cast<std::uint32_t>(::getppid()), port), PortOwner::not_owner);
  EXPECT_FALSE(running_app(home.data()));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(was_connected_to(*stranger));

  // The process that holds the listening socket is the application.
  EXPECT_EQ(port_owner(static_cast<std::uint32_t>(::getpid()), port), PortOwner::owner);
  write_discovery(home.data(), port);
  EXPECT_TRUE(running_app(home.data()));
  EXPECT_TRUE(was_connected_to(*stranger));  // the probe

  // A command falls back to the headless host, as without an application.
  write_discovery(home.data(), port, static_cast<std::uint32_t>(child));
  ToolsGuard tools;
  auto status = run_cli({"status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out.find("secret"), std::string::npos);
  EXPECT_FALSE(was_connected_to(*stranger));
}

// A program on the port that accepts but never answers kept the command waiting for ever.
TEST(HttpClient, AnAnswerThatNeverComesTimesOut) {
  auto silent = listen_loopback(0);  // connections wait in its backlog, never answered
  ASSERT_TRUE(silent);
  auto r = post_query(ServerInfo{*local_port(silent->get()), "t", 1, "v"}, std::nullopt, "{}", "",
                      std::chrono::milliseconds(50));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "read timed out");
}

// Ending a session was given 2 s for connecting, 2 s more for sending and 2 s more for the answer, all
// with the session list's lock held. Its bound covers the whole exchange: a window whose listener
// takes no more connections, or one that takes the request and never answers, costs the bound once.
TEST(HttpClient, EndingASessionGivesUpWithinItsBoundInAll) {
  // A listener with room for one waiting connection, taken: a new connection's handshake goes unanswered.
  auto full = [] {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener.get(), 0), 0);
    return listener;
  };
  struct Case {
    const char* name;
    UniqueFd listener;
    const char* failure;
  };
  Case cases[] = {
      {"no connection taken", full(), "Tavrin 没有在运行: connection timed out"},
      {"no answer", std::move(*listen_loopback(0)), "read timed out"},
  };
  const auto bound = std::chrono::milliseconds(300);
  for (auto& c : cases) {
    const std::uint16_t port = *local_port(c.listener.get());
    auto taken = connect_loopback(port);  // fills the full listener's one place; waits in the other's
    ASSERT_TRUE(taken) << c.name;
    const auto start = std::chrono::steady_clock::now();
    auto r = end_session(ServerInfo{port, "t", 1, "v"}, "s1", bound);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().chain(), c.failure) << c.name;
    EXPECT_GE(took, bound) << c.name;
    EXPECT_LT(took, bound + std::chrono::milliseconds(1200)) << c.name;  // the connect alone used to take 2 s
  }
}

TEST(RunningApp, RegistrationLineNamesTheServerAddress) {
  EXPECT_EQ(claude_code_command(39927, "abc"),
            "claude mcp add --transport http tavrin http://127.0.0.1:39927/mcp --header \"Authorization: "
            "Bearer abc\"");
}

TEST(HttpClient, PostHeadCarriesTheSessionAfterConnectionClose) {
  ServerInfo server{4000, "tok", 1, "v"};
  EXPECT_EQ(
      post_head(server, std::nullopt, 12, ""),
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:4000\r\nAuthorization: Bearer tok\r\nContent-Type: "
      "application/json\r\nAccept: application/json, text/event-stream\r\nContent-Length: 12\r\nConnection: "
      "close\r\n\r\n");
  const std::string with = post_head(server, std::string("s1"), 0, "?tools=all");
  EXPECT_TRUE(with.starts_with("POST /mcp?tools=all HTTP/1.1\r\n"));
  EXPECT_NE(with.find("Connection: close\r\nMcp-Session-Id: s1\r\n\r\n"), std::string::npos);
  EXPECT_EQ(delete_head(server, "s1"),
            "DELETE /mcp HTTP/1.1\r\nHost: 127.0.0.1:4000\r\nAuthorization: Bearer tok\r\nConnection: "
            "close\r\nMcp-Session-Id: s1\r\n\r\n");
}

// Feeds raw answer bytes through a socket pair into the head and body readers.
struct Parsed {
  std::optional<ResponseHead> head;
  std::optional<std::string> body;
  std::string error;
};
Parsed parse_answer(const std::string& bytes) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  UniqueFd a(fds[0]), b(fds[1]);
  std::thread writer([&] {
    (void)write_all(b.get(), bytes);
    ::shutdown(b.get(), SHUT_WR);
  });
  Parsed p;
  ConnReader reader(a.get());
  auto head = read_head(reader);
  if (!head)
    p.error = head.error().chain();
  else {
    p.head = *head;
    auto body = read_body(reader, head->headers, HttpLimits{});
    if (!body)
      p.error = body.error().text;
    else
      p.body = *body;
  }
  writer.join();
  return p;
}

TEST(HttpClient, ReadsHeadsAndBodies) {
  auto p = parse_answer(
      "HTTP/1.1 200 OK\r\nMcp-Session-Id:   abc  \r\nno colon here\r\nContent-Length: 2\r\n\r\nhi");
  ASSERT_TRUE(p.head) << p.error;
  EXPECT_EQ(p.head->status, 200);
  EXPECT_EQ(p.head->headers.at("mcp-session-id"), "abc");
  EXPECT_EQ(p.head->headers.size(), 2u);
  EXPECT_EQ(*p.body, "hi");

  p = parse_answer("HTTP/1.1 202 Accepted\r\nX-A: 1\r\n\r\n");
  ASSERT_TRUE(p.body) << p.error;
  EXPECT_EQ(*p.body, "");

  p = parse_answer(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n");
  ASSERT_TRUE(p.body) << p.error;
  EXPECT_EQ(*p.body, "abcde");

  struct Bad {
    const char* bytes;
    const char* error;
  };
  const Bad bad[] = {
      {"HTTP/1.1\r\n\r\n", "bad status line"},
      {"HTTP/1.1 200 OK\r\nX-A: 1\r\n", "connection closed"},
      {"HTTP/1.1 2x0 OK\r\n\r\n", "bad status code \"2x0\""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "bad chunk size"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n", "body too large"},
  };
  for (const auto& b : bad) EXPECT_EQ(parse_answer(b.bytes).error, b.error) << b.bytes;
  // A peer that sends header lines without end is cut off instead of filling memory.
  EXPECT_EQ(parse_answer("HTTP/1.1 200 OK\r\nX-A: " + std::string(70000, 'a') + "\r\n\r\n").error,
            "headers too large");
}

TEST(HttpClient, InvalidUtf8BodyIsReplacedNotRefused) {
  ScriptedServer server([](const SeenRequest&) {
    return http_response(200,
                         "a\xff"
                         "b");
  });
  auto r = post_query(ServerInfo{server.port(), "t", 1, "v"}, std::nullopt, "{}", "");
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_EQ(r->body,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(server.requests().at(0).body, "{}");
}

TEST(HttpClient, ConnectFailureSaysTheApplicationIsNotRunning) {
  std::uint16_t dead = 0;
  {
    auto listener = listen_loopback(0);
    ASSERT_TRUE(listener);
    dead = *local_port(listener->get());
  }
  auto r = post_query(ServerInfo{dead, "t", 1, "v"}, std::nullopt, "{}", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Tavrin 没有在运行");
  EXPECT_FALSE(r.error().causes().empty());
}

// ---------------------------------------------------------------------------------------------------
// The application target

TEST(AppTarget, InitializesOnceASessionIsKnownAndCountsIds) {
  TempHome home;
  int answered = 0;
  ScriptedServer server([&](const SeenRequest& req) {
    if (req.line().starts_with("DELETE ")) return http_response(200, "");
    ++answered;
    auto body = base::parse_json(req.body);
    const auto id = (*body)["id"];
    if ((*body)["method"] == "initialize")
      return http_response(200, R"({"jsonrpc":"2.0","id":)" + id.dump() + R"(,"result":{}})",
                           "Mcp-Session-Id: s9\r\n");
    return http_response(
        200, R"({"jsonrpc":"2.0","id":)" + id.dump() + R"(,"result":{"content":[],"isError":false}})");
  });
  Target target = Target::app(ServerInfo{server.port(), "tok", 1, "v"});
  ASSERT_TRUE(target.call("get_project", Json::object()));
  ASSERT_TRUE(target.call("get_project", Json::object()));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(
      seen[0].body,
      R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"tavrin-cli","version":"0.3.0"},"protocolVersion":"2025-06-18"}})");
  EXPECT_EQ(
      seen[1].body,
      R"({"id":2,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{},"name":"get_project"}})");
  EXPECT_EQ(seen[0].head.find("Mcp-Session-Id"), std::string::npos);
  EXPECT_NE(seen[1].head.find("Mcp-Session-Id: s9"), std::string::npos);
  EXPECT_NE(seen[2].body.find(R"("id":3)"), std::string::npos);
  EXPECT_NE(seen[2].body.find("tools/call"), std::string::npos);
}

// Every command left its session on the server, which listed tavrin-cli as connected for the rest of
// the window's run. A target ends the session it learned when it goes, once, whatever the answer.
TEST(AppTarget, EndsItsSessionWhenItGoes) {
  TempHome home;
  struct Case {
    const char* name;
    const char* session_header;  // the initialize answer's, or none
    int delete_status;
    std::size_t deletes;
  };
  const Case cases[] = {
      {"a session", "Mcp-Session-Id: s9\r\n", 200, 1},
      {"one the server no longer knows", "Mcp-Session-Id: s9\r\n", 404, 1},
      {"none learned", "", 200, 0},
  };
  for (const auto& c : cases) {
    ScriptedServer server([&](const SeenRequest& req) {
      if (req.line().starts_with("DELETE ")) return http_response(c.delete_status, "");
      return http_response(200, R"({"result":{}})", c.session_header);
    });
    {
      Target first = Target::app(ServerInfo{server.port(), "tok", 1, "v"});
      ASSERT_TRUE(first.call("get_project", Json::object()));
      Target moved = std::move(first);
      Target last;
      last = std::move(moved);
      EXPECT_TRUE(server.requests().back().line().starts_with("POST ")) << c.name;
    }
    std::vector<SeenRequest> deletes;
    for (const auto& req : server.requests())
      if (req.line().starts_with("DELETE ")) deletes.push_back(req);
    ASSERT_EQ(deletes.size(), c.deletes) << c.name;
    if (c.deletes == 0) continue;
    EXPECT_EQ(deletes[0].head,
              fmt::format("DELETE /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer "
                          "tok\r\nConnection: close\r\nMcp-Session-Id: s9",
                          server.port()))
        << c.name;
    EXPECT_EQ(server.requests().back().line(), "DELETE /mcp HTTP/1.1") << c.name;
  }

  // The window is gone: ending fails quietly.
  std::uint16_t dead = 0;
  {
    ScriptedServer server(
        [](const SeenRequest&) { return http_response(200, R"({"result":{}})", "Mcp-Session-Id: s1\r\n"); });
    dead = server.port();
    Target target = Target::app(ServerInfo{dead, "tok", 1, "v"});
    ASSERT_TRUE(target.call("get_project", Json::object()));
    server.stop();
    target.end();
    EXPECT_FALSE(target.session());
  }
  EXPECT_FALSE(end_session(ServerInfo{dead, "tok", 1, "v"}, "s1"));
}

TEST(AppTarget, WithoutASessionEveryCallInitializesAgain) {
  TempHome home;
  ScriptedServer server([](const SeenRequest&) { return http_response(200, R"({"result":{}})"); });
  Target target = Target::app(ServerInfo{server.port(), "tok", 1, "v"});
  ASSERT_TRUE(target.call("a", Json::object()));
  ASSERT_TRUE(target.call("b", Json::object()));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_NE(seen[2].body.find("initialize"), std::string::npos);
}

TEST(AppTarget, AnswersBecomeResultsOrFailures) {
  TempHome home;
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> error;  // none: success
    Json result;
  };
  const std::vector<Case> cases = {
      {200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"bad"}})", "bad", nullptr},
      {200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602}})", "error", nullptr},
      {200, R"({"jsonrpc":"2.0","id":1})", std::nullopt, nullptr},
      {200, R"({"jsonrpc":"2.0","id":1,"result":[1]})", std::nullopt, Json::array({1})},
      {200, "<html>", "Tavrin 的回答不是 JSON: expected value at line 1 column 1", nullptr},
      {401, "  nope \n", "Tavrin 返回 401：nope", nullptr},
  };
  for (const auto& c : cases) {
    ScriptedServer server([&](const SeenRequest&) { return http_response(c.status, c.body); });
    Target target = Target::app(ServerInfo{server.port(), "tok", 1, "v"});
    auto r = target.request("ping", Json::object());
    if (c.error) {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error().chain(), *c.error);
    } else {
      ASSERT_TRUE(r) << r.error().chain();
      EXPECT_EQ(*r, c.result);
    }
  }
}

}  // namespace
}  // namespace tavrin::agent::cli::testing
