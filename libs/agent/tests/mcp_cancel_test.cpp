// A long tool call stops when its client does, over the loopback HTTP server: the client's cancel
// notification, the DELETE of its session and the hang-up of the connection the answer would go to each
// stop a held render at its next block, with no file written and nothing kept. A cancel naming an id that
// is not being answered in that session is ignored.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "agent/kept_audio.hpp"
#include "agent/server/http.hpp"
#include "agent/server/mcp.hpp"
#include "agent/tests/listen_fixture.hpp"
#include "agent/tests/net_client.hpp"

namespace tavrin::agent {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kToken = "cancel-token-cancel-token-cancel0";

// Holds the render at its first block until the test lets it go, and counts the blocks that reached it.
class Latch final : public engine::RenderSink {
 public:
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame>) override {
    std::unique_lock lock(mutex_);
    if (blocks_++ == 0) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    return {};
  }
  std::expected<void, std::string> finish(const engine::RenderSummary&) override { return {}; }
  // Waits (bounded) until the render is held at its first block.
  bool wait_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int blocks() {
    std::lock_guard lock(mutex_);
    return blocks_;
  }
  // Waits (bounded) until the render has returned.
  bool wait_ended() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return ended_; });
  }
  void ended() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  bool ended_ = false;
  int blocks_ = 0;
};

// The fake back end with the latch among the render's sinks, and a render of many blocks.
class HeldAudio final : public testing::FakeAudio {
 public:
  Latch latch;
  std::expected<std::shared_ptr<const RenderedAudio>, std::string> render(const model::Project& project,
                                                                          const RenderRequest& request,
                                                                          const RenderPlace& place) override {
    RenderPlace held = place;
    held.also.push_back(&latch);
    auto r = FakeAudio::render(project, request, held);
    latch.ended();
    return r;
  }
};

class Cancel : public testing::ListenTest {
 protected:
  void SetUp() override {
    ListenTest::SetUp();
    song();
    audio_->frames = 48000 * 4;  // 12 blocks of the kept files' writer
    host.backend = audio_;
    mcp_ = McpServer::create(std::make_shared<testing::LocalDispatch>(host));
    auto listener = listen_loopback(0);
    ASSERT_TRUE(listener) << listener.error().message();
    auto server = HttpServer::start(std::move(*listener), mcp_, std::string(kToken));
    ASSERT_TRUE(server) << server.error().message();
    server_.emplace(std::move(*server));
  }
  void TearDown() override {
    audio_->latch.release();
    server_.reset();
    ListenTest::TearDown();
  }

  std::unique_ptr<testing::Client> connect() {
    auto c = std::make_unique<testing::Client>(server_->port());
    EXPECT_TRUE(c->connected());
    return c;
  }
  testing::Response post(testing::Client& c, std::string_view body, std::string_view session) {
    EXPECT_TRUE(c.send(testing::mcp_post(kToken, body, session)));
    return c.read_response().value_or(testing::Response{});
  }
  std::string initialize(testing::Client& c) {
    return post(c,
                R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"host"}}})",
                "")
        .header("Mcp-Session-Id")
        .value_or("");
  }
  // Sends a render call with that id and waits until it is held at its first block.
  void start_render(testing::Client& c, std::string_view session, int id) {
    const std::string body = fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"render","arguments":{{}}}}}})",
        id);
    ASSERT_TRUE(c.send(testing::mcp_post(kToken, body, session)));
    ASSERT_TRUE(audio_->latch.wait_held());
  }
  // Every regular file under the test's folders (output, kept renders, home).
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root(), ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file()) out.push_back(it->path());
    return out;
  }

  std::shared_ptr<HeldAudio> audio_ = std::make_shared<HeldAudio>();
  std::shared_ptr<McpServer> mcp_;
  std::optional<HttpServer> server_;
};

enum class Stop { cancel_notification, delete_session, hang_up };

class CancelEach : public Cancel, public ::testing::WithParamInterface<Stop> {};

TEST_P(CancelEach, StopsTheHeldRenderAtItsNextBlockWithNothingLeft) {
  auto control = connect();
  const std::string session = initialize(*control);
  ASSERT_FALSE(session.empty());
  auto call = connect();
  start_render(*call, session, 5);

  switch (GetParam()) {
    case Stop::cancel_notification: {
      auto r = post(
          *control,
          R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5,"reason":"user"}})",
          session);
      EXPECT_EQ(r.status, 202);
      break;
    }
    case Stop::delete_session:
      ASSERT_TRUE(control->send(
          fmt::format("DELETE /mcp HTTP/1.1\r\nAuthorization: Bearer {}\r\nMcp-Session-Id: {}\r\n\r\n",
                      kToken, session)));
      EXPECT_EQ(control->read_response().value_or(testing::Response{}).status, 200);
      break;
    case Stop::hang_up:
      call->close();
      break;
  }
  audio_->latch.release();
  ASSERT_TRUE(audio_->latch.wait_ended());

  if (GetParam() != Stop::hang_up) {
    // The POST still ends: with the cancel error, not a result.
    auto answer = call->read_response();
    ASSERT_TRUE(answer);
    auto json = base::parse_json(answer->body);
    ASSERT_TRUE(json) << answer->body;
    EXPECT_EQ((*json)["id"], 5);
    EXPECT_EQ((*json)["error"]["message"], McpServer::kCancelledMessage) << answer->body;
  }
  // Nothing of it is left (a hung-up call has nobody to answer: its end is awaited, bounded).
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!files().empty() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(files(), std::vector<fs::path>{});
  EXPECT_EQ(audio_->latch.blocks(), 1);
  EXPECT_EQ(host.renders()->size(), 0u);
  // Whichever way it stopped, its client is not listed: ended, or seen to hang up (a killed process).
  if (GetParam() != Stop::cancel_notification) {
    while (!mcp_->clients().empty() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(mcp_->clients(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelEach,
                         ::testing::Values(Stop::cancel_notification, Stop::delete_session, Stop::hang_up));

// A cancel of an id nobody is answering in that session (an unknown one, one of another session's call,
// one already answered) changes nothing: the held render goes on to its end and is kept.
TEST_F(Cancel, IdsNotBeingAnsweredInTheSessionAreIgnored) {
  auto control = connect();
  const std::string session = initialize(*control);
  const std::string other = initialize(*control);
  EXPECT_EQ(post(*control, R"({"jsonrpc":"2.0","id":9,"method":"ping"})", session).status, 200);
  auto call = connect();
  start_render(*call, session, 5);
  for (auto [id, where] : {std::pair{"77", session}, std::pair{"5", other}, std::pair{"9", session},
                           std::pair{"\"5\"", session}}) {
    auto r =
        post(*control,
             fmt::format(
                 R"({{"jsonrpc":"2.0","method":"notifications/cancelled","params":{{"requestId":{}}}}})", id),
             where);
    EXPECT_EQ(r.status, 202) << id;
  }
  audio_->latch.release();
  auto answer = call->read_response();
  ASSERT_TRUE(answer);
  auto json = base::parse_json(answer->body);
  ASSERT_TRUE(json);
  EXPECT_FALSE((*json)["result"]["isError"].get<bool>()) << answer->body;
  EXPECT_GT(audio_->latch.blocks(), 1);
  EXPECT_EQ(host.renders()->size(), 1u);
  EXPECT_EQ(files().size(), 4u);  // the WAV written for the agent, the kept mix and its two stems
}

}  // namespace
}  // namespace tavrin::agent
