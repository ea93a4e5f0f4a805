// End to end over the loopback HTTP server: initialize, a tool call, an event stream that hears of the
// change, and DELETE ending the session and its stream.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agent/server/http.hpp"
#include "agent/server/mcp.hpp"
#include "agent/server/startup.hpp"
#include "agent/tests/host_fake.hpp"
#include "agent/tests/net_client.hpp"
#include "base/json_read.hpp"

namespace tavrin::agent {
namespace {

using base::Json;

// Given to HttpServer::start and written into the first test's requests, so the two sides agree;
// the second test takes its token from served->info instead.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// One read tool and one edit tool, since only an edit raises the revision and so causes a
// notification. The object set_project returns is extended on the way out: {"name":"Night"}
// reaches the client as {"name":"Night","revision":1,"warnings":[]}.
Catalogue e2e_catalogue() {
  Catalogue c;
  c.tools.push_back(
      testing::make_tool("get_project", Access::read_only,
                         ReadHandler([](Host& host, const Json&) -> std::expected<ReadResult, Fail> {
                           return ReadResult{"project " + host.project().name, {}, std::nullopt};
                         })));
  c.tools.push_back(
      testing::make_tool("set_project", Access::edits,
                         WriteHandler([](Work& work, const Json& args) -> std::expected<Json, Fail> {
                           model::op::SetProject set;
                           set.name = args.value("name", "Renamed");
                           if (auto r = work.apply(set); !r) return std::unexpected(r.error());
                           return Json::object({{"name", *set.name}});
                         })));
  return c;
}

// An empty session stands for a request in no particular session, which the server answers under
// "default", as the last ping of the first test shows.
std::string post_text(std::string_view body, std::string_view session = {}) {
  return testing::mcp_post(kToken, body, session);
}

// Reads one chunk of an event stream: its piece.
std::optional<std::string> read_chunk(testing::Client& c) {
  // The size line is read one byte at a time because its length is unknown; a larger read could
  // swallow part of the piece.
  std::string line;
  while (true) {
    std::string ch = c.read_exact(1);
    if (ch.empty()) return std::nullopt;
    line += ch;
    if (line.ends_with("\r\n")) break;
  }
  // The size is hexadecimal and counts the piece alone: "d\r\n" gives 13, the length of ":
  // connected\n\n".
  std::size_t size = std::stoul(line.substr(0, line.size() - 2), nullptr, 16);
  std::string piece = c.read_exact(size);
  // Takes the line end after the piece. Left unread, it would be the next call's size line, and
  // std::stoul throws on the empty text that remains of it.
  c.read_exact(2);
  return piece;
}

TEST(McpHttp, SessionToolCallStreamAndDelete) {
  // Declared first and therefore destroyed last, after the server and the clients that work with
  // its tools.
  testing::CatalogueGuard guard(e2e_catalogue());
  testing::FakeHost host;
  auto dispatch = std::make_shared<testing::LocalDispatch>(host);
  auto mcp = McpServer::create(dispatch);
  // Port 0 lets the system choose a free port, so the real number has to be read back from
  // server->port() below.
  auto listener = listen_loopback(0);
  ASSERT_TRUE(listener) << listener.error().message();
  auto server = HttpServer::start(std::move(*listener), mcp, std::string(kToken));
  ASSERT_TRUE(server) << server.error().message();
  const std::uint16_t port = server->port();

  testing::Client client(port);
  ASSERT_TRUE(client.connected());

  // initialize makes a session.
  ASSERT_TRUE(client.send(
      post_text(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"e2e"}}})")));
  auto init = client.read_response();
  ASSERT_TRUE(init);
  EXPECT_EQ(init->status, 200);
  auto session = init->header("Mcp-Session-Id");
  ASSERT_TRUE(session);
  ASSERT_EQ(session->size(), 32u);
  EXPECT_EQ(init->header("Content-Type"), "application/json");
  EXPECT_EQ(base::parse_json(init->body)->at("result").at("serverInfo").at("name"), "tavrin");

  // An event stream on that session, subscribed to the project.
  testing::Client stream(port);
  ASSERT_TRUE(stream.connected());
  ASSERT_TRUE(
      stream.send(fmt::format("GET /mcp HTTP/1.1\r\nAuthorization: Bearer {}\r\nAccept: text/event-stream\r\n"
                              "Mcp-Session-Id: {}\r\n\r\n",
                              kToken, *session)));
  auto head = stream.read_head();
  ASSERT_TRUE(head);
  EXPECT_NE(head->find("Mcp-Session-Id: " + *session + "\r\n"), std::string::npos) << *head;
  // The greeting has to be read here, or the read_chunk after the edit would return it in place of
  // the notification.
  EXPECT_EQ(read_chunk(stream), ": connected\n\n");

  // The subscription must come before the edit: an open stream alone is not told that a resource
  // was updated.
  ASSERT_TRUE(client.send(post_text(
      R"({"jsonrpc":"2.0","id":2,"method":"resources/subscribe","params":{"uri":"tavrin://project/current"}})",
      *session)));
  auto sub = client.read_response();
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->body, R"({"jsonrpc":"2.0","id":2,"result":{}})");

  // A tool call that edits the project answers with the new revision and notifies the stream.
  ASSERT_TRUE(client.send(post_text(
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"set_project","arguments":{"name":"Night","revision":0}}})",
      *session)));
  auto call = client.read_response();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
  // The text part holds the same JSON as structuredContent, as an escaped string. Both are
  // compared byte for byte, so key order matters.
  EXPECT_EQ(
      call->body,
      R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"{\"name\":\"Night\",\"revision\":1,\"warnings\":[]}"}],)"
      R"("isError":false,"structuredContent":{"name":"Night","revision":1,"warnings":[]}}})");
  EXPECT_EQ(
      read_chunk(stream),
      "event: message\ndata: "
      R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":"tavrin://project/current"}})"
      "\n\n");

  // A notification is accepted without a body.
  ASSERT_TRUE(client.send(post_text(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", *session)));
  // Even an empty 202 is a response on this connection and must be read, or the next read_response
  // would return it for a later request.
  auto accepted = client.read_response();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 202);
  EXPECT_EQ(accepted->body, "");

  // DELETE ends the session and its stream; the session is then unknown.
  ASSERT_TRUE(client.send(fmt::format(
      "DELETE /mcp HTTP/1.1\r\nAuthorization: Bearer {}\r\nMcp-Session-Id: {}\r\n\r\n", kToken, *session)));
  auto deleted = client.read_response();
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 200);
  EXPECT_TRUE(stream.closed_by_server());

  // Sent on the same connection as the DELETE: that ended the session and its stream's connection,
  // but not this one.
  ASSERT_TRUE(client.send(post_text(R"({"jsonrpc":"2.0","id":4,"method":"ping"})", *session)));
  auto gone = client.read_response();
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(
      gone->body,
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"Session not found: initialize again"}})");

  // A malformed body is a parse error with HTTP 400; the connection stays usable.
  ASSERT_TRUE(client.send(post_text("{")));
  auto parse_error = client.read_response();
  ASSERT_TRUE(parse_error);
  EXPECT_EQ(parse_error->status, 400);
  ASSERT_TRUE(client.send(post_text(R"({"jsonrpc":"2.0","id":5,"method":"ping"})")));
  auto ping = client.read_response();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->body, R"({"jsonrpc":"2.0","id":5,"result":{}})");
  EXPECT_EQ(ping->header("Mcp-Session-Id"), "default");
  // The edit belongs to the host, not to the session, so it outlasts the DELETE.
  EXPECT_EQ(host.doc.project.name, "Night");
}

// Calls an unknown tool through call_tool and follows it to both ends: the answer to the client
// and the line in the log file each name the inner tool.
TEST(McpHttp, ServedWithTheCallLog) {
  testing::CatalogueGuard guard(e2e_catalogue());
  // The process id keeps test processes that run at the same time out of each other's directory;
  // remove_all clears what an earlier run with the same name left.
  auto home = std::filesystem::temp_directory_path() /
              ("tavrin-mcp-served-" + std::to_string(::getpid()) + "-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::remove_all(home);
  {
    // The inner scope destroys the served object, and with it the server, before the log file is
    // read below.
    testing::FakeHost host;
    auto dispatch = std::make_shared<testing::LocalDispatch>(host);
    std::shared_ptr<McpServer> made;
    // The maker also stores the server it creates in `made`, which lets the test check that the
    // served one is that same object.
    auto served = serve_with(mcp_server_maker(dispatch, &made), home, 0);
    ASSERT_TRUE(served) << served.error().message();
    ASSERT_TRUE(made);
    EXPECT_EQ(served->server.get(), made.get());

    testing::Client client(served->http.port());
    ASSERT_TRUE(client.connected());
    std::string body =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"call_tool","arguments":{"name":"nope","arguments":{"x":1}}}})";
    ASSERT_TRUE(client.send(
        fmt::format("POST /mcp HTTP/1.1\r\nAuthorization: Bearer {}\r\nContent-Length: {}\r\n\r\n{}",
                    served->info.token, body.size(), body)));
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Unknown tool: nope"}})");
  }
  std::ifstream in(home / "agent" / "calls.log");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  auto j = base::parse_json(line);
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["tool"], "nope");
  EXPECT_EQ((*j)["ok"], false);
  EXPECT_EQ((*j)["result"], "unknown tool nope");
  // The logged arguments are those of the inner tool, without the call_tool wrapping around them.
  EXPECT_EQ((*j)["args"], *base::parse_json(R"({"x":1})"));
  // A second line would mean that the wrapper had been logged as a call of its own.
  EXPECT_FALSE(std::getline(in, line));
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace tavrin::agent
