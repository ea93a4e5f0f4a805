// Event streams: the notification channel and the GET stream writer.
#include "agent/server/events.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace tavrin::agent {

namespace detail {

struct StreamState {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace detail

// ---------------------------------------------------------------------------------------------------
// Channel

StreamSender::StreamSender(std::shared_ptr<detail::StreamState> state) : state_(std::move(state)) {
  if (state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
}

StreamSender::StreamSender(const StreamSender& other) : StreamSender(other.state_) {}

StreamSender::StreamSender(StreamSender&& other) noexcept : state_(std::move(other.state_)) {}

StreamSender& StreamSender::operator=(const StreamSender& other) {
  if (this != &other) {
    StreamSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

StreamSender& StreamSender::operator=(StreamSender&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

StreamSender::~StreamSender() {
  release();
}

void StreamSender::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->wake.notify_all();
  }
  state_.reset();
}

bool StreamSender::send(std::string text) const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return false;
  state_->queue.push_back(std::move(text));
  state_->wake.notify_one();
  return true;
}

StreamReceiver& StreamReceiver::operator=(StreamReceiver&& other) noexcept {
  if (this != &other) {
    StreamReceiver gone(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

StreamReceiver::~StreamReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  state_->queue.clear();
}

StreamEvent StreamReceiver::wait_for(std::chrono::steady_clock::duration timeout) {
  if (!state_) return {StreamEvent::Kind::closed, {}};
  std::unique_lock lock(state_->mutex);
  const auto now = std::chrono::steady_clock::now();
  // A very long wait (or a negative one) must not overflow the clock.
  const auto room = std::chrono::steady_clock::time_point::max() - now;
  const auto deadline =
      timeout <= timeout.zero()
          ? now
          : (timeout >= room ? std::chrono::steady_clock::time_point::max() : now + timeout);
  for (;;) {
    if (!state_->queue.empty()) {
      StreamEvent ev{StreamEvent::Kind::message, std::move(state_->queue.front())};
      state_->queue.pop_front();
      return ev;
    }
    if (state_->senders == 0) return {StreamEvent::Kind::closed, {}};
    if (state_->wake.wait_until(lock, deadline) == std::cv_status::timeout && state_->queue.empty() &&
        state_->senders > 0)
      return {StreamEvent::Kind::timeout, {}};
  }
}

std::pair<StreamSender, StreamReceiver> stream_channel() {
  auto state = std::make_shared<detail::StreamState>();
  StreamSender sender(state);
  return {std::move(sender), StreamReceiver(std::move(state))};
}

// ---------------------------------------------------------------------------------------------------
// Stream writer

std::string sse_chunk(std::string_view piece) {
  return fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
}

std::string sse_message_piece(std::string_view message) {
  return fmt::format("event: message\ndata: {}\n\n", message);
}

std::expected<void, HttpError> sse(int fd, StreamHost& host, const Request& request,
                                   const SseOptions& options) {
  auto accept = request.header("accept");
  if (!accept || accept->find("text/event-stream") == std::string_view::npos)
    return respond(fd, 405, {{"Allow", "POST, DELETE"}}, "");

  std::string session = "default";
  if (auto id = request.header("mcp-session-id"); id && host.has_session(*id)) session = std::string(*id);

  auto [sender, receiver] = stream_channel();
  (void)host.add_stream(session, std::move(sender));

  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
      "Transfer-Encoding: chunked\r\nMcp-Session-Id: ";
  head += session;
  head += "\r\n\r\n";
  if (auto w = write_all(fd, head); !w) return w;
  if (auto w = write_all(fd, sse_chunk(kSseGreeting)); !w) return w;

  for (;;) {
    StreamEvent ev = receiver.wait_for(options.keep_alive);
    std::expected<void, HttpError> w;
    switch (ev.kind) {
      case StreamEvent::Kind::message:
        w = write_all(fd, sse_chunk(sse_message_piece(ev.text)));
        break;
      case StreamEvent::Kind::timeout:
        w = write_all(fd, sse_chunk(kSsePing));
        break;
      case StreamEvent::Kind::closed:
        return {};
    }
    if (!w) return w;
  }
}

}  // namespace tavrin::agent
