// Event streams: the notification channel and the GET stream through the HTTP server.
#include "agent/server/events.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent/server/http.hpp"
#include "net_client.hpp"

namespace tavrin::agent {
namespace {

using namespace std::chrono_literals;
using testing::Client;

TEST(StreamChannel, DeliversInOrderAndEndsWhenSendersAreGone) {
  auto [tx, rx] = stream_channel();
  EXPECT_EQ(rx.wait_for(0ms).kind, StreamEvent::Kind::timeout);
  StreamSender copy = tx;
  EXPECT_TRUE(tx.send("a"));
  EXPECT_TRUE(copy.send("b"));
  tx = StreamSender();
  // Queued texts still arrive after senders went away; "closed" only once the last copy is gone too.
  EXPECT_EQ(rx.wait_for(0ms).text, "a");
  EXPECT_EQ(rx.wait_for(0ms).kind, StreamEvent::Kind::message);
  EXPECT_EQ(rx.wait_for(0ms).kind, StreamEvent::Kind::timeout);
  EXPECT_TRUE(copy.send("c"));
  { StreamSender gone = std::move(copy); }
  EXPECT_EQ(rx.wait_for(1h).text, "c");
  EXPECT_EQ(rx.wait_for(1h).kind, StreamEvent::Kind::closed);  // returns at once, no hour-long wait
  EXPECT_FALSE(StreamSender().send("x"));
}

TEST(StreamChannel, ExtremeTimeoutsDoNotOverflow) {
  auto [tx, rx] = stream_channel();
  EXPECT_EQ(rx.wait_for(-5s).kind, StreamEvent::Kind::timeout);
  tx.send("m");
  EXPECT_EQ(rx.wait_for(std::chrono::steady_clock::duration::max()).text, "m");
}

TEST(StreamChannel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = stream_channel();
  { StreamReceiver gone = std::move(rx); }
  EXPECT_FALSE(tx.send("late"));
}

TEST(StreamChannel, WaitingReceiverWakesWhenTheLastSenderGoes) {
  auto [tx, rx] = stream_channel();
  std::thread t([s = std::move(tx)]() mutable { s = StreamSender(); });
  EXPECT_EQ(rx.wait_for(1h).kind, StreamEvent::Kind::closed);
  t.join();
}

// A session table in miniature: "default" plus named sessions, each with its stream senders.
class Sessions : public StreamHost {
 public:
  Sessions() { table_["default"]; }
  bool has_session(std::string_view id) const override {
    std::lock_guard lock(mutex_);
    return table_.contains(std::string(id));
  }
  bool add_stream(std::string_view id, StreamSender sender) override {
    std::lock_guard lock(mutex_);
    auto it = table_.find(std::string(id));
    if (it == table_.end()) return false;
    it->second.push_back(std::move(sender));
    return true;
  }
  void stream_closed(std::string_view id) override {
    std::lock_guard lock(mutex_);
    auto it = table_.find(std::string(id));
    if (it != table_.end()) std::erase_if(it->second, [](const StreamSender& s) { return !s.open(); });
  }
  void add(std::string id) {
    std::lock_guard lock(mutex_);
    table_[std::move(id)];
  }
  bool end(const std::string& id) {
    std::lock_guard lock(mutex_);
    return table_.erase(id) > 0;
  }
  // Sends to every stream of a session, dropping senders whose stream ended; the number still open.
  std::size_t notify(const std::string& id, const std::string& text) {
    std::lock_guard lock(mutex_);
    auto& list = table_[id];
    std::erase_if(list, [&](const StreamSender& s) { return !s.send(text); });
    return list.size();
  }
  std::size_t streams(const std::string& id) {
    std::lock_guard lock(mutex_);
    return table_[id].size();
  }
  void end_all() {
    std::lock_guard lock(mutex_);
    table_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<StreamSender>> table_;
};

class StreamHandler : public HttpHandler {
 public:
  explicit StreamHandler(SseOptions options) : options_(options) {}
  std::expected<void, HttpError> post(int fd, const Request&) override { return respond(fd, 200, {}, ""); }
  std::expected<void, HttpError> get(int fd, const Request& req) override {
    auto r = sse(fd, sessions, req, options_);
    std::lock_guard lock(mutex_);
    results_.push_back(r.has_value());
    return r;
  }
  bool end_session(std::string_view id) override { return sessions.end(std::string(id)); }
  Sessions sessions;

 private:
  SseOptions options_;
  std::mutex mutex_;
  std::vector<bool> results_;
};

constexpr std::string_view kToken = "stream-token-stream-token-stream-token";

std::string get_request(std::string_view extra) {
  return "GET /mcp HTTP/1.1\r\nAuthorization: Bearer " + std::string(kToken) + "\r\n" + std::string(extra) +
         "\r\n";
}

std::string head_for(std::string_view session) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
         "Transfer-Encoding: chunked\r\nMcp-Session-Id: " +
         std::string(session) + "\r\n\r\n";
}

class EventStreamTest : public ::testing::Test {
 protected:
  void start(SseOptions options) {
    handler_ = std::make_shared<StreamHandler>(options);
    auto listener = listen_loopback(0);
    ASSERT_TRUE(listener);
    auto server = HttpServer::start(std::move(*listener), handler_, std::string(kToken));
    ASSERT_TRUE(server);
    server_.emplace(std::move(*server));
  }
  void SetUp() override { start({.keep_alive = 1h}); }
  void TearDown() override {
    // End every stream so that no connection thread is left waiting.
    if (handler_) handler_->sessions.end_all();
  }
  // Opens a stream and reads its head and greeting.
  std::unique_ptr<Client> open_stream(std::string_view extra, std::string_view expect_session) {
    auto c = std::make_unique<Client>(server_->port());
    EXPECT_TRUE(c->send(get_request(extra)));
    EXPECT_EQ(c->read_head(), head_for(expect_session));
    EXPECT_EQ(c->read_exact(18), "d\r\n: connected\n\n\r\n");
    return c;
  }
  // Waits (bounded) until the session holds `n` streams; the server thread adds them after the head.
  bool wait_streams(const std::string& id, std::size_t n) {
    for (int i = 0; i < 1000000; ++i) {
      if (handler_->sessions.streams(id) >= n) return true;
      std::this_thread::yield();
    }
    return false;
  }

  std::shared_ptr<StreamHandler> handler_;
  std::optional<HttpServer> server_;
};

TEST_F(EventStreamTest, AcceptHeaderIsRequired) {
  for (std::string_view extra : {"", "Accept: application/json\r\n", "Accept: TEXT/EVENT-STREAM\r\n"}) {
    Client c(server_->port());
    ASSERT_TRUE(c.send(get_request(extra)));
    auto r = c.read_response();
    ASSERT_TRUE(r) << extra;
    EXPECT_EQ(r->status, 405);
    EXPECT_EQ(r->header("Allow"), "POST, DELETE");
    EXPECT_EQ(r->body, "");
    EXPECT_TRUE(c.closed_by_server());
  }
}

TEST_F(EventStreamTest, MessagesReachEveryStreamOfTheSession) {
  handler_->sessions.add("s1");
  auto a = open_stream("Accept: application/json, text/event-stream\r\nMcp-Session-Id: s1\r\n", "s1");
  auto b = open_stream("Accept: text/event-stream\r\nMcp-Session-Id: s1\r\n", "s1");
  auto d = open_stream("Accept: text/event-stream\r\n", "default");
  ASSERT_TRUE(wait_streams("s1", 2));
  ASSERT_TRUE(wait_streams("default", 1));
  const std::string note =
      R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":"tavrin://project/current"}})";
  EXPECT_EQ(handler_->sessions.notify("s1", note), 2u);
  const std::string piece = "event: message\ndata: " + note + "\n\n";
  const std::string chunk = fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
  EXPECT_EQ(sse_chunk(piece), chunk);
  EXPECT_EQ(a->read_exact(chunk.size()), chunk);
  EXPECT_EQ(b->read_exact(chunk.size()), chunk);

  // Ending the session ends its streams without a final zero-length chunk; the default stream stays.
  ASSERT_TRUE(handler_->sessions.end("s1"));
  std::string rest;
  EXPECT_TRUE(a->closed_by_server(&rest));
  EXPECT_EQ(rest, "");
  EXPECT_TRUE(b->closed_by_server(&rest));
  EXPECT_EQ(rest, "");
  EXPECT_EQ(handler_->sessions.notify("default", "x"), 1u);
  const std::string x = sse_chunk("event: message\ndata: x\n\n");
  EXPECT_EQ(x.size(), 30u);
  EXPECT_EQ(d->read_exact(x.size()), x);
}

TEST_F(EventStreamTest, UnknownSessionJoinsDefault) {
  auto c = open_stream("Accept: text/event-stream\r\nMcp-Session-Id: nope\r\n", "default");
  ASSERT_TRUE(wait_streams("default", 1));
  EXPECT_EQ(handler_->sessions.notify("default", "{}"), 1u);
  EXPECT_EQ(c->read_exact(sse_chunk(sse_message_piece("{}")).size()), sse_chunk(sse_message_piece("{}")));
}

TEST_F(EventStreamTest, StreamOfAVanishedSessionEndsAfterItsGreeting) {
  // The session is gone by the time the stream registers: the greeting is written, then the stream ends.
  class Vanishing : public Sessions {
   public:
    bool has_session(std::string_view) const override { return true; }
  };
  Vanishing v;
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  UniqueFd server_end(sv[0]), client_end(sv[1]);
  Request req;
  req.headers["accept"] = "text/event-stream";
  req.headers["mcp-session-id"] = "gone";
  ASSERT_TRUE(sse(server_end.get(), v, req, {.keep_alive = 1h}));
  server_end = UniqueFd();
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::read(client_end.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(out, head_for("gone") + "d\r\n: connected\n\n\r\n");
}

TEST_F(EventStreamTest, QuietStreamGetsPings) {
  TearDown();
  server_.reset();
  start({.keep_alive = 5ms});
  auto c = open_stream("Accept: text/event-stream\r\n", "default");
  EXPECT_EQ(c->read_exact(13), "8\r\n: ping\n\n\r\n");
  EXPECT_EQ(c->read_exact(13), "8\r\n: ping\n\n\r\n");
}

// A client that hangs up is noticed while the stream waits (no write needed): its stream leaves the
// session's list at once, though nothing is sent and the next ping is an hour away.
TEST_F(EventStreamTest, ClientHangingUpLeavesTheSessionAtOnce) {
  auto c = open_stream("Accept: text/event-stream\r\n", "default");
  ASSERT_TRUE(wait_streams("default", 1));
  c.reset();
  bool gone = false;
  for (int i = 0; i < 1000000 && !gone; ++i) {
    gone = handler_->sessions.streams("default") == 0;
    if (!gone) std::this_thread::yield();
  }
  EXPECT_TRUE(gone);
}

// Bytes a client sends on its stream's connection are dropped; the stream stays and still delivers.
TEST_F(EventStreamTest, BytesFromTheClientDoNotEndTheStream) {
  auto c = open_stream("Accept: text/event-stream\r\n", "default");
  ASSERT_TRUE(wait_streams("default", 1));
  ASSERT_TRUE(c->send("stray bytes"));
  EXPECT_EQ(handler_->sessions.notify("default", "{}"), 1u);
  EXPECT_EQ(c->read_exact(31), "19\r\nevent: message\ndata: {}\n\n\r\n");
  EXPECT_EQ(handler_->sessions.streams("default"), 1u);
}

// The wake descriptor turns readable with a text or the last sender's end, and `take` clears it.
TEST(StreamChannel, WakeDescriptorFollowsTheQueue) {
  auto readable = [](int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  };
  auto [sender, receiver] = stream_channel();
  ASSERT_GE(receiver.wake_fd(), 0);
  EXPECT_FALSE(readable(receiver.wake_fd()));
  ASSERT_TRUE(sender.send("a"));
  ASSERT_TRUE(sender.send("b"));
  EXPECT_TRUE(readable(receiver.wake_fd()));
  EXPECT_EQ(receiver.take().text, "a");
  EXPECT_TRUE(readable(receiver.wake_fd()));  // "b" is still queued
  EXPECT_EQ(receiver.take().text, "b");
  EXPECT_FALSE(readable(receiver.wake_fd()));
  EXPECT_EQ(receiver.take().kind, StreamEvent::Kind::timeout);
  EXPECT_TRUE(sender.open());
  { StreamSender gone = std::move(sender); }
  EXPECT_TRUE(readable(receiver.wake_fd()));
  EXPECT_EQ(receiver.take().kind, StreamEvent::Kind::closed);
  auto [other, closing] = stream_channel();
  closing.close();
  EXPECT_FALSE(other.open());
  EXPECT_FALSE(other.send("late"));
}

}  // namespace
}  // namespace tavrin::agent
