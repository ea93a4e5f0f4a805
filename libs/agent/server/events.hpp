// Server-sent event streams of the tool server: the unbounded channel that carries notification texts from
// the session table to one stream, the session-table services a stream needs (`StreamHost`), and `sse`,
// which serves one GET request on its connection thread until the stream ends.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "agent/server/http.hpp"

namespace tavrin::agent {

namespace detail {
struct StreamState;
}

// The sending end of a stream's channel; copies share the channel (like clones). Sending never waits.
// The stream sees "every sender gone" when the last copy is released. Any thread.
class StreamSender {
 public:
  StreamSender() = default;
  StreamSender(const StreamSender& other);
  StreamSender(StreamSender&& other) noexcept;
  StreamSender& operator=(const StreamSender& other);
  StreamSender& operator=(StreamSender&& other) noexcept;
  ~StreamSender();

  // Queues one text; false when the stream has ended (its receiver is gone) or the sender is empty.
  bool send(std::string text) const;
  // Whether the stream is still there (its receiver has not closed or gone).
  bool open() const;

 private:
  friend std::pair<StreamSender, class StreamReceiver> stream_channel();
  explicit StreamSender(std::shared_ptr<detail::StreamState> state);
  void release();
  std::shared_ptr<detail::StreamState> state_;
};

// What one wait on a stream's channel gave.
struct StreamEvent {
  enum class Kind { message, timeout, closed };
  Kind kind = Kind::timeout;
  std::string text;  // the message when kind is message
};

// The receiving end, owned by the connection thread that writes the stream. Move-only.
class StreamReceiver {
 public:
  StreamReceiver(StreamReceiver&& other) noexcept = default;
  StreamReceiver& operator=(StreamReceiver&& other) noexcept;
  StreamReceiver(const StreamReceiver&) = delete;
  StreamReceiver& operator=(const StreamReceiver&) = delete;
  ~StreamReceiver();

  // The next queued text; else waits up to `timeout` (steady clock) for one. Queued texts are delivered
  // even after every sender is gone; `closed` comes only when the queue is empty and no sender is left.
  StreamEvent wait_for(std::chrono::steady_clock::duration timeout);
  // What `wait_for` gives without waiting (`timeout`: nothing queued and a sender left).
  StreamEvent take() { return wait_for(std::chrono::steady_clock::duration::zero()); }
  // A descriptor that turns readable when a text is queued or the last sender goes (-1 when the system
  // gave none); `take` clears it. For waiting on the channel and a socket at once with poll(2).
  int wake_fd() const;
  // Ends the stream from this side: later sends fail, `StreamSender::open` says false, the queue goes.
  void close();

 private:
  friend std::pair<StreamSender, StreamReceiver> stream_channel();
  explicit StreamReceiver(std::shared_ptr<detail::StreamState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::StreamState> state_;
};

// A new unbounded first-in first-out channel of texts.
std::pair<StreamSender, StreamReceiver> stream_channel();

// What an event stream needs of the session table (the MCP server implements it).
class StreamHost {
 public:
  virtual ~StreamHost() = default;
  // Whether the table holds the session (looked up under the session lock).
  virtual bool has_session(std::string_view session_id) const = 0;
  // Under the session lock, appends `sender` to the session's streams. When the session has meanwhile
  // disappeared the sender is dropped and false is returned (the stream then ends after its greeting).
  virtual bool add_stream(std::string_view session_id, StreamSender sender) = 0;
  // A stream of the session has closed (its receiver is closed): under the session lock, the senders of
  // closed streams leave the session's list at once. Nothing for a session that is gone.
  virtual void stream_closed(std::string_view session_id) = 0;
};

struct SseOptions {
  // Silence after which a ": ping" comment is written.
  std::chrono::steady_clock::duration keep_alive = std::chrono::seconds(15);
  // Without a wake descriptor for the channel, how often the writer looks at its connection.
  std::chrono::milliseconds watch = std::chrono::milliseconds(250);
};

// The pieces of a stream, each written as one HTTP chunk "{len hex}\r\n{piece}\r\n".
inline constexpr std::string_view kSseGreeting = ": connected\n\n";
inline constexpr std::string_view kSsePing = ": ping\n\n";
// "{:x}\r\n{}\r\n" of a piece.
std::string sse_chunk(std::string_view piece);
// "event: message\ndata: {}\n\n" of a notification text.
std::string sse_message_piece(std::string_view message);

// Serves one GET request as an event stream on `fd` until it ends: 405 (header "Allow: POST, DELETE")
// unless the "accept" header contains "text/event-stream"; otherwise joins the session named by
// "mcp-session-id" (or "default" when the header is absent or names no session), writes the head and the
// greeting, then each message and a ping after every `keep_alive` of silence. While it waits it watches
// the connection, so a client that hangs up is noticed at once, not at the next write. Returns normally
// when every sender is gone (the session ended), or an error when the client went away (hung up, or a
// write failed); either way the stream leaves its session's list (`StreamHost::stream_closed`) before it
// returns. Runs on the connection thread and blocks it for the whole stream; the caller closes the
// connection afterwards.
std::expected<void, HttpError> sse(int fd, StreamHost& host, const Request& request,
                                   const SseOptions& options = {});

}  // namespace tavrin::agent
