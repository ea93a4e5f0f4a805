// Event streams: the notification channel and the GET stream writer.
#include "agent/server/events.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace tavrin::agent {

namespace detail {

// Shared by all the senders and the receiver of one channel. The mutex guards the queue, the
// sender count and the receiver flag. The descriptor repeats the condition variable's news for
// poll: it is kept readable while a text is queued or no sender is left.
struct StreamState {
  // Non-blocking, because the descriptor is read and written with the mutex held: reading a zero
  // counter must return at once, not stall the senders.
  StreamState() : wake_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  StreamState(const StreamState&) = delete;
  StreamState& operator=(const StreamState&) = delete;
  ~StreamState() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
  // Under the mutex: makes the wake descriptor readable (a full counter is readable already).
  void signal() const {
    if (wake_fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd, &one, sizeof one);
  }
  // Under the mutex: makes it unreadable again.
  void clear_signal() const {
    if (wake_fd < 0) return;
    std::uint64_t count = 0;
    // One read takes the whole count and resets it to zero, so three sends are cleared by a single
    // call.
    [[maybe_unused]] const ssize_t n = ::read(wake_fd, &count, sizeof count);
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;
  // Counts the sender objects that hold this state; an emptied or moved-from sender is not among
  // them.
  std::size_t senders = 0;
  bool receiver_alive = true;
  const int wake_fd;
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

// The count stays as it is: the moved-from sender becomes empty, so its release does nothing.
StreamSender::StreamSender(StreamSender&& other) noexcept : state_(std::move(other.state_)) {}

StreamSender& StreamSender::operator=(const StreamSender& other) {
  if (this != &other) {
    // The copy is counted before the old channel is released, so assigning between two senders of
    // one channel never brings its count to zero in between.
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
    // The last sender must wake both kinds of waiter, since no later send will do it: one blocked
    // in `wait_for` and one in poll.
    if (--state_->senders == 0) {
      state_->wake.notify_all();
      state_->signal();
    }
  }
  // Done after the lock is gone: this may free the state, and the mutex with it.
  state_.reset();
}

bool StreamSender::send(std::string text) const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return false;
  state_->queue.push_back(std::move(text));
  state_->wake.notify_one();
  state_->signal();
  return true;
}

bool StreamSender::open() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->receiver_alive;
}

StreamReceiver& StreamReceiver::operator=(StreamReceiver&& other) noexcept {
  if (this != &other) {
    // Takes over the old channel and closes it at the end of the block, so its senders see the
    // stream as ended.
    StreamReceiver gone(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

StreamReceiver::~StreamReceiver() {
  close();
}

void StreamReceiver::close() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  // The state itself is kept, so a second close, such as the destructor's, is harmless.
  state_->receiver_alive = false;
  state_->queue.clear();
}

int StreamReceiver::wake_fd() const {
  return state_ ? state_->wake_fd : -1;
}

StreamEvent StreamReceiver::wait_for(std::chrono::steady_clock::duration timeout) {
  if (!state_) return {StreamEvent::Kind::closed, {}};
  std::unique_lock lock(state_->mutex);
  const auto now = std::chrono::steady_clock::now();
  // A very long wait (or a negative one) must not overflow the clock.
  const auto room = std::chrono::steady_clock::time_point::max() - now;
  // A zero timeout makes the deadline now, so the wait below ends at once; a timeout as large as
  // the room left is pinned to the clock's maximum instead of being added.
  const auto deadline =
      timeout <= timeout.zero()
          ? now
          : (timeout >= room ? std::chrono::steady_clock::time_point::max() : now + timeout);
  for (;;) {
    if (!state_->queue.empty()) {
      StreamEvent ev{StreamEvent::Kind::message, std::move(state_->queue.front())};
      state_->queue.pop_front();
      // With no sender left the descriptor stays readable, so a poll returns at once and the next
      // take reports the close.
      if (state_->queue.empty() && state_->senders > 0) state_->clear_signal();
      return ev;
    }
    if (state_->senders > 0) state_->clear_signal();
    if (state_->senders == 0) return {StreamEvent::Kind::closed, {}};
    // A timeout counts only if nothing changed meanwhile: a text or a last release that arrived
    // right at the deadline is picked up by another turn of the loop, as is a spurious wake.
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
  // The length is in bytes and in hex: the 13-byte greeting gets the prefix "d". An empty piece
  // would give a zero-length chunk, which ends the body in chunked encoding.
  return fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
}

std::string sse_message_piece(std::string_view message) {
  // The message must be a single line, since a line feed inside it would end the data field early.
  return fmt::format("event: message\ndata: {}\n\n", message);
}

namespace {

// Whether the client has hung up its end of the stream's connection (closed, reset); bytes it sent on the
// connection are read and dropped. Never waits.
bool peer_gone(int fd) {
  char buf[512];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    // Reads until the socket is empty; leftover bytes would make the caller's next poll return
    // immediately.
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

// Closes the receiver and takes the stream out of its session's list, on every way out of `sse`.
class StreamClosing {
 public:
  StreamClosing(StreamReceiver& receiver, StreamHost& host, std::string_view session)
      : receiver_(receiver), host_(host), session_(session) {}
  StreamClosing(const StreamClosing&) = delete;
  StreamClosing& operator=(const StreamClosing&) = delete;
  ~StreamClosing() {
    // Closed before the host is told, so the host finds this stream's sender no longer open when
    // it clears its list.
    receiver_.close();
    host_.stream_closed(session_);
  }

 private:
  StreamReceiver& receiver_;
  StreamHost& host_;
  // A view of the session string in `sse`, which is declared earlier there and so outlives this
  // object.
  std::string_view session_;
};

}  // namespace

std::expected<void, HttpError> sse(int fd, StreamHost& host, const Request& request,
                                   const SseOptions& options) {
  auto accept = request.header("accept");
  if (!accept || accept->find("text/event-stream") == std::string_view::npos)
    return respond(fd, 405, {{"Allow", "POST, DELETE"}}, "");

  std::string session = "default";
  if (auto id = request.header("mcp-session-id"); id && host.has_session(*id)) session = std::string(*id);

  // The sender is moved to the host and none is kept here; a counted one would stop the channel
  // from ever reporting closed.
  auto [sender, receiver] = stream_channel();
  (void)host.add_stream(session, std::move(sender));
  // Placed before the first write, so a failed head or greeting also takes the stream off the
  // list.
  const StreamClosing closing(receiver, host, session);

  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
      "Transfer-Encoding: chunked\r\nMcp-Session-Id: ";
  head += session;
  head += "\r\n\r\n";
  if (auto w = write_all(fd, head); !w) return w;
  if (auto w = write_all(fd, sse_chunk(kSseGreeting)); !w) return w;

  using Clock = std::chrono::steady_clock;
  const int wake = receiver.wake_fd();
  auto ping_at = Clock::now() + options.keep_alive;
  for (;;) {
    // Taken before each poll, so queued texts go out back to back and the descriptor is cleared
    // once they are gone.
    StreamEvent ev = receiver.take();
    if (ev.kind == StreamEvent::Kind::closed) return {};
    if (ev.kind == StreamEvent::Kind::message) {
      if (auto w = write_all(fd, sse_chunk(sse_message_piece(ev.text))); !w) return w;
      // Any message restarts the silence: with 15 seconds, one sent at second 10 moves the ping to
      // second 25.
      ping_at = Clock::now() + options.keep_alive;
      continue;
    }
    const auto now = Clock::now();
    if (now >= ping_at) {
      if (auto w = write_all(fd, sse_chunk(kSsePing)); !w) return w;
      ping_at = now + options.keep_alive;
      continue;
    }
    // Wait for the channel, the client or the next ping, whichever comes first.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(ping_at - now);
    // Without a descriptor a new text cannot interrupt the poll, so the wait is cut short and the
    // queue looked at again.
    if (wake < 0) left = std::min(left, options.watch);
    // The cap keeps the value within an int; waking early just repeats the loop. Rounding up above
    // turns 0.4 ms into 1, not 0, which would spin until the ping is due.
    const int timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60000));
    pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, wake < 0 ? 1 : 2, timeout);
    if (ready < 0 && errno != EINTR) return std::unexpected(HttpError{"poll", errno});
    // Readable may just mean that the client sent bytes, so the socket is read before the stream
    // is given up.
    if (ready > 0 && fds[0].revents != 0 && peer_gone(fd))
      return std::unexpected(HttpError{"the client closed the event stream", 0});
  }
}

}  // namespace tavrin::agent
