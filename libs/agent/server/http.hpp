// The tool server's HTTP/1.1 layer on the loopback interface: one parsed request (`Request`), the one
// writer of plain responses (`respond`), the handler that the MCP layer implements (`HttpHandler`) and the
// listener with one thread per connection (`HttpServer`).
//
// Threads: `HttpServer::start` starts the detached accept thread "mcp-http"; each accepted connection gets
// its own detached thread "mcp-conn" that reads requests one after another and calls the handler. Handlers
// are therefore called from many connection threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::agent {

// A failed socket step: what was being done ("write", "bind", "accept", ...), the system's error number
// (0 when the failure is not a system error) and a text.
struct HttpError {
  std::string text;
  int err = 0;
  const std::string& message() const { return text; }
};

// One parsed HTTP request of the tool server.
struct Request {
  // First word of the request line, as sent (case kept).
  std::string method;
  // Second word of the request line, including any query after "?".
  std::string path;
  // The request body (bytes; empty when there is none).
  std::string body;
  // Header names in ASCII lower case, values trimmed of surrounding white space; when a name repeats, the
  // later value replaced the earlier one.
  std::map<std::string, std::string, std::less<>> headers;

  // The value of a header; `name` must be lower case (stored names are). The view lives as long as the
  // request does.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Header name and value pairs of a response, written in this order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The reason phrase of a status code: 200 "OK", 202 "Accepted", 400 "Bad Request", 401 "Unauthorized",
// 403 "Forbidden", 404 "Not Found", 405 "Method Not Allowed"; any other code "Error".
std::string_view reason_phrase(std::uint16_t status);

// Writes one complete response on the connected socket `fd`:
// "HTTP/1.1 {status} {reason}\r\nContent-Length: {n}\r\n", each header as "{name}: {value}\r\n", "\r\n",
// then the body, head and body in one write (continued when the socket takes only part). No "Connection",
// "Date" or "Server" header is added; "Content-Type" only when the caller passes it. Any thread; never raises
// SIGPIPE.
std::expected<void, HttpError> respond(int fd, std::uint16_t status, const HeaderList& headers,
                                       std::string_view body);

// Writes all of `bytes` to the socket (retrying partial and interrupted writes, without SIGPIPE).
std::expected<void, HttpError> write_all(int fd, std::string_view bytes);

// What the HTTP server hands each checked request to (the MCP layer implements it). The request has
// passed the target ("/mcp"), origin and bearer-token checks. Called on connection threads, possibly
// several at once; implementations must be thread-safe. `fd` is the connection's socket; the handler
// writes to it but never closes it.
class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  // POST: handle the message and write exactly one response (with `respond`). A returned error means the
  // response could not be written; the connection is then closed.
  virtual std::expected<void, HttpError> post(int fd, const Request& request) = 0;
  // GET: serve the event stream (see `sse` in events.hpp) until it ends. The connection is closed
  // afterwards whatever this returns.
  virtual std::expected<void, HttpError> get(int fd, const Request& request) = 0;
  // DELETE with an "mcp-session-id" header: remove that session; true when one was removed.
  virtual bool end_session(std::string_view session_id) = 0;
};

// Request size and time limits of one connection, and how many connections the server keeps open.
struct HttpLimits {
  // Request line plus header lines plus the empty line, line ends included.
  std::size_t max_head_bytes = 65536;
  // A body, declared or the sum of all chunks.
  std::uint64_t max_body_bytes = 67108864;
  // Longest wait for the first byte of the next request on an open connection.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(120)};
  // From the first byte of a request to the end of its head.
  std::chrono::milliseconds head_timeout{std::chrono::seconds(5)};
  // A body's time: this much plus one second for every `body_bytes_per_second` bytes it announces.
  std::chrono::milliseconds body_timeout{std::chrono::seconds(10)};
  std::uint64_t body_bytes_per_second = std::uint64_t{1} << 20;
  // Open connections at most. A new connection beyond it closes the one that has waited longest for a
  // request; when every connection is busy in a handler, the new one gets 503 and is closed.
  std::size_t max_connections = 256;
};

// An owned file descriptor (socket), closed on release.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A TCP listener bound to 127.0.0.1 on `port` (0: the system chooses a free port), listening.
std::expected<UniqueFd, HttpError> listen_loopback(std::uint16_t port);

// The local port a bound socket listens on.
std::expected<std::uint16_t, HttpError> local_port(int fd);

// The running listener's handle. Releasing it (or calling stop) stops accepting: the stop flag is set
// and one wake-up connection makes a blocked accept return. Connections already open carry on (an event
// stream does not look at the flag); a connection closes when it finds the flag set after reading a
// request. Move-only.
class HttpServer {
 public:
  // Starts the accept thread "mcp-http" on the bound, listening socket. Each connection thread keeps its
  // own reference to `handler`, so the handler lives as long as any connection does. On failure (the
  // port cannot be read, the thread cannot start) the listener is closed and the error returned.
  // Called from any thread.
  static std::expected<HttpServer, HttpError> start(UniqueFd listener, std::shared_ptr<HttpHandler> handler,
                                                    std::string token, HttpLimits limits = {});

  HttpServer(HttpServer&& other) noexcept = default;
  HttpServer& operator=(HttpServer&& other) noexcept;
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer();

  std::uint16_t port() const { return port_; }
  // Sets the stop flag and wakes the accept thread (at most a 200 ms connect attempt). Idempotent.
  void stop();

  // Number of connection threads currently running (for status displays and tests).
  std::size_t open_connections() const;
  // Connections closed to make room for newer ones, and new ones refused because all were busy.
  std::size_t evicted_connections() const;
  std::size_t refused_connections() const;

  // Internal: the state shared with the accept and connection threads, and the listener's descriptor
  // (held by the accept thread and the handle only, so the port is freed once both let go).
  struct Shared;
  struct Listener;

 private:
  HttpServer(std::shared_ptr<Shared> shared, std::shared_ptr<Listener> listener, std::uint16_t port)
      : shared_(std::move(shared)), listener_(std::move(listener)), port_(port) {}
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Listener> listener_;
  std::uint16_t port_ = 0;
};

// --- pieces of the connection loop, exposed for tests and for the command-line tool's client ---

// Whether an "origin" header value may reach the server: absent or "null", or naming the host
// "localhost", "127.0.0.1" or "[::1]" exactly (any port).
bool origin_allowed(std::optional<std::string_view> origin);

// Whether an "authorization" header value is "Bearer " or "bearer " followed by exactly `token`. The
// token bytes are compared in constant time for equal lengths.
bool token_allowed(std::optional<std::string_view> authorization, std::string_view token);

// Byte-wise comparison that looks at every byte of equal-length inputs.
bool constant_time_equal(std::string_view a, std::string_view b);

// The body of the 401 response (121 bytes).
inline constexpr std::string_view kTokenRefusal =
    "{\"error\":\"missing or wrong token: send Authorization: Bearer <token> (see Tavrin \xE2\x86\x92 AI "
    "\xE6\x8E\xA5\xE5\x85\xA5, or `tavrin-cli status`)\"}";

}  // namespace tavrin::agent
