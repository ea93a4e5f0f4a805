// Which clients the server lists as there, over the loopback HTTP server: a client that holds an event
// stream is there until the stream's connection closes, however it left; one without a stream for the quiet
// time after its last request. And the bounded session table: the least recently used session without an
// open stream makes room, and a table full of open streams refuses a new session with 503.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "agent/server/events.hpp"
#include "agent/server/http.hpp"
#include "agent/server/mcp.hpp"
#include "agent/tests/host_fake.hpp"
#include "agent/tests/net_client.hpp"
#include "base/json_read.hpp"

namespace tavrin::agent {
namespace {

using namespace std::chrono_literals;
using base::Json;

constexpr std::string_view kToken = "presence-token-presence-token-00";

std::string post_text(std::string_view body, std::string_view session = {}) {
  return testing::mcp_post(kToken, body, session);
}

std::string initialize_text(std::string_view client) {
  return fmt::format(
      R"({{"jsonrpc":"2.0","id":1,"method":"initialize","params":{{"clientInfo":{{"name":"{}"}}}}}})",
      client);
}

class Presence : public ::testing::Test {
 protected:
  void SetUp() override {
    mcp_ = McpServer::create(std::make_shared<testing::LocalDispatch>(host_));
    mcp_->set_clock([this] { return start_ + std::chrono::nanoseconds(offset_.load()); });
    auto listener = listen_loopback(0);
    ASSERT_TRUE(listener) << listener.error().message();
    auto server = HttpServer::start(std::move(*listener), mcp_, std::string(kToken));
    ASSERT_TRUE(server) << server.error().message();
    server_.emplace(std::move(*server));
    client_ = std::make_unique<testing::Client>(server_->port());
    ASSERT_TRUE(client_->connected());
  }

  void advance(std::chrono::nanoseconds by) { offset_ += by.count(); }

  // One POST on the fixture's connection: its response.
  testing::Response post(std::string_view body, std::string_view session = {}) {
    EXPECT_TRUE(client_->send(post_text(body, session)));
    auto r = client_->read_response();
    EXPECT_TRUE(r);
    return r.value_or(testing::Response{});
  }
  std::string initialize(std::string_view client) {
    return post(initialize_text(client)).header("Mcp-Session-Id").value_or("");
  }
  int ping(std::string_view session) {
    return post(R"({"jsonrpc":"2.0","id":7,"method":"ping"})", session).status;
  }

  // An event stream of the session, read up to its greeting.
  std::unique_ptr<testing::Client> open_stream(std::string_view session) {
    auto c = std::make_unique<testing::Client>(server_->port());
    EXPECT_TRUE(
        c->send(fmt::format("GET /mcp HTTP/1.1\r\nAuthorization: Bearer {}\r\nAccept: "
                            "text/event-stream\r\nMcp-Session-Id: {}\r\n\r\n",
                            kToken, session)));
    EXPECT_TRUE(c->read_head());
    EXPECT_EQ(c->read_exact(18), "d\r\n: connected\n\n\r\n");
    return c;
  }
  // Waits (bounded by the real clock) until the session holds `n` open streams.
  bool streams_become(std::string_view session, std::size_t n, std::chrono::milliseconds within = 1s) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      auto s = mcp_->session(session);
      if (s && s->streams == n) return true;
      std::this_thread::yield();
    }
    return false;
  }
  std::vector<std::string> clients() const { return mcp_->clients(); }

  testing::FakeHost host_;
  std::shared_ptr<McpServer> mcp_;
  const McpServer::Clock::time_point start_ = McpServer::Clock::now();
  std::atomic<std::int64_t> offset_{0};
  std::optional<HttpServer> server_;
  std::unique_ptr<testing::Client> client_;
};

using Names = std::vector<std::string>;

// An SDK-style client: initialize, its event stream, a read, then it closes its connections and sends no
// DELETE. It is listed while the stream is open, however long that lasts, and not within a second of it
// closing; its session stays, and a later request lists it again for the quiet time.
TEST_F(Presence, StreamingClientThatHangsUpIsGoneAtOnce) {
  const std::string id = initialize("sdk-host");
  auto stream = open_stream(id);
  ASSERT_TRUE(streams_become(id, 1));
  EXPECT_EQ(ping(id), 200);
  advance(10min);
  EXPECT_EQ(clients(), Names{"sdk-host"});
  // A request just before the hang-up: the quiet time has not passed, and still the client is gone.
  EXPECT_EQ(ping(id), 200);
  advance(100ms);

  stream.reset();
  client_->close();
  ASSERT_TRUE(streams_become(id, 0));
  EXPECT_EQ(clients(), Names{});  // its last request came before the stream closed

  client_ = std::make_unique<testing::Client>(server_->port());
  advance(1s);
  EXPECT_EQ(ping(id), 200);
  EXPECT_EQ(clients(), Names{"sdk-host"});
  advance(kClientQuietTime);
  EXPECT_EQ(clients(), Names{});
}

// Without a stream, a client is there for the quiet time after its last request, counted from each
// request anew; an unnamed session ("default" included) is never listed.
TEST_F(Presence, StreamlessClientIsListedForTheQuietTimeAfterItsLastRequest) {
  const std::string id = initialize("cli");
  EXPECT_EQ(ping(""), 200);
  EXPECT_EQ(clients(), Names{"cli"});
  advance(kClientQuietTime - 1ms);
  EXPECT_EQ(clients(), Names{"cli"});
  EXPECT_EQ(ping(id), 200);
  advance(kClientQuietTime - 1ms);
  EXPECT_EQ(clients(), Names{"cli"});
  advance(1ms);
  EXPECT_EQ(clients(), Names{});
  EXPECT_EQ(mcp_->session_count(), 1u);  // still in the table: its id works
  EXPECT_EQ(ping(id), 200);
  EXPECT_EQ(clients(), Names{"cli"});
  // A DELETE still ends it at once.
  ASSERT_TRUE(client_->send(fmt::format(
      "DELETE /mcp HTTP/1.1\r\nAuthorization: Bearer {}\r\nMcp-Session-Id: {}\r\n\r\n", kToken, id)));
  ASSERT_TRUE(client_->read_response());
  EXPECT_EQ(clients(), Names{});
  EXPECT_EQ(ping(id), 404);
}

// A client waiting for a long call's answer is there however long the call takes, and for the quiet time
// after the request that began it.
TEST_F(Presence, ClientWaitingForAnAnswerIsListed) {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  Catalogue c;
  c.tools.push_back(testing::make_tool(
      "render", Access::other, ReadHandler([&](Host&, const Json&) -> std::expected<ReadResult, Fail> {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, 10s, [&] { return released; });
        return ReadResult{"done", {}, std::nullopt};
      })));
  testing::CatalogueGuard guard(std::move(c));
  const std::string id = initialize("renderer");
  std::thread call([&] {
    post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"render","arguments":{}}})", id);
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return entered; }));
  }
  advance(10 * kClientQuietTime);
  EXPECT_EQ(clients(), Names{"renderer"});
  // It is the session used least recently, yet a full table never removes it while it waits.
  testing::Client other(server_->port());
  for (std::size_t i = 0; i < kMaxSessions; ++i) {
    ASSERT_TRUE(other.send(post_text(initialize_text("filler"))));
    ASSERT_TRUE(other.read_response());
  }
  EXPECT_EQ(mcp_->session_count(), kMaxSessions);
  EXPECT_TRUE(mcp_->session(id));
  {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  call.join();
  const Names after = clients();  // the fillers are there for the quiet time
  EXPECT_EQ(std::count(after.begin(), after.end(), "renderer"), 0);
}

// 1100 sessions that never end: the table keeps 1024 besides "default". The first ids are gone with the
// answer an ended session gets; one used again meanwhile was kept; the newest work.
TEST_F(Presence, TableKeepsTheBoundAndRemovesTheLeastRecentlyUsed) {
  std::vector<std::string> ids;
  for (int i = 0; i < 1100; ++i) {
    ids.push_back(initialize(fmt::format("c{}", i)));
    if (i == 500) {
      EXPECT_EQ(ping(ids[0]), 200);  // the first is used again before the table fills
    }
  }
  EXPECT_EQ(mcp_->session_count(), kMaxSessions);
  const auto gone = post(R"({"jsonrpc":"2.0","id":4,"method":"ping"})", ids[1]);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(
      gone.body,
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"Session not found: initialize again"}})");
  EXPECT_EQ(ping(ids[0]), 200);
  EXPECT_EQ(ping(ids[76]), 404);
  EXPECT_EQ(ping(ids[77]), 200);
  EXPECT_EQ(ping(ids.back()), 200);
  EXPECT_EQ(ping(""), 200);  // "default" is never removed
}

// A session with an open stream is never removed to make room: a table whose every session holds one
// refuses the next "initialize" with 503 and changes nothing; once a stream closes, its session makes room.
TEST_F(Presence, TableFullOfOpenStreamsRefusesANewSession) {
  std::vector<StreamReceiver> held;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < kMaxSessions; ++i) {
    ids.push_back(initialize("s"));
    auto [sender, receiver] = stream_channel();
    ASSERT_TRUE(mcp_->add_stream(ids.back(), std::move(sender)));
    held.push_back(std::move(receiver));
  }
  const auto refused = post(initialize_text("late"));
  EXPECT_EQ(refused.status, 503);
  EXPECT_FALSE(refused.header("Mcp-Session-Id"));
  auto body = base::parse_json(refused.body);
  ASSERT_TRUE(body) << refused.body;
  EXPECT_EQ(body->at("error").at("code"), McpServer::kInternalError);
  EXPECT_NE(body->at("error").at("message").get<std::string>().find("open event stream"), std::string::npos);
  EXPECT_EQ(mcp_->session_count(), kMaxSessions);
  EXPECT_EQ(ping(ids.front()), 200);
  EXPECT_EQ(ping(ids.back()), 200);

  held[3].close();
  const std::string late = initialize("late");
  EXPECT_EQ(late.size(), 32u);
  EXPECT_EQ(ping(ids[3]), 404);
  EXPECT_EQ(ping(ids[2]), 200);
}

}  // namespace
}  // namespace tavrin::agent
