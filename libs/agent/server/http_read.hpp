// Internal pieces of the HTTP server's connection loop: the buffered reader of one connection and the
// request reader with its limits. Exposed for the server's own tests.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "agent/server/http.hpp"

namespace tavrin::agent {

// Why a request could not be read ("bad request line", "headers too large", "connection closed in
// headers", "bad chunk size", "body too large", or a read error). Never sent to the client.
struct ReadFailure {
  std::string text;
  const std::string& message() const { return text; }
};

// Reads one connection through its own 8192-byte buffer. Bytes of a following request that arrive early
// stay in the buffer for the next read.
class ConnReader {
 public:
  using Clock = std::chrono::steady_clock;
  // A blocking socket waits for its deadline inside the read itself (a receive time-out); anything else
  // (a non-blocking socket, a pipe in tests) waits in poll first.
  explicit ConnReader(int fd);
  // Reads that are still waiting for bytes at this moment fail with "read timed out" (no limit unless
  // set).
  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }
  void clear_deadline() { deadline_ = Clock::time_point::max(); }
  // Waits (within the deadline) until a byte is buffered or the input ends; true when a byte is there.
  std::expected<bool, ReadFailure> wait_for_data();
  // Reads up to and including the next line feed, or to the end of input (an empty text at the end of
  // input). A line longer than `max` bytes fails with `too_long`; a line that is not valid UTF-8 fails.
  std::expected<std::string, ReadFailure> read_line(std::size_t max, std::string_view too_long);
  // Appends exactly `n` bytes to `out`; the end of input before that is a failure.
  std::expected<void, ReadFailure> read_exact(std::string& out, std::uint64_t n);
  // Reads exactly `n` bytes and drops them; the end of input before that is a failure.
  std::expected<void, ReadFailure> skip_exact(std::uint64_t n);

 private:
  std::expected<std::size_t, ReadFailure> fill();
  // Reads exactly `n` bytes, appending them to `out` when it is not null.
  std::expected<void, ReadFailure> consume(std::string* out, std::uint64_t n);
  // Sets the socket's receive time-out (0: none) when it differs from the one set.
  bool set_receive_timeout(std::int64_t ms);
  int fd_;
  bool timed_receive_ = false;
  std::int64_t receive_timeout_ms_ = 0;  // the time-out set on the socket; 0: none
  Clock::time_point deadline_ = Clock::time_point::max();
  std::array<char, 8192> buf_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

using HeaderMap = std::map<std::string, std::string, std::less<>>;

// Reads header lines up to the empty line into `headers` (names ASCII lower-cased, values trimmed, a later
// value replacing an earlier one; lines without ":" skipped). `used` counts the head bytes read before;
// the whole head may not pass `max_head` ("headers too large"); the end of input before the empty line
// fails with `closed`.
std::expected<void, ReadFailure> read_header_lines(ConnReader& reader, std::size_t used, std::size_t max_head,
                                                   std::string_view closed, HeaderMap& headers);

// Reads the body that follows a head with these (lower-cased) headers: chunked when "transfer-encoding"
// is "chunked" in any letter case, else exactly "content-length" bytes, else nothing. Fails with
// "body too large" beyond `limits.max_body_bytes`, "bad chunk size", or a read failure.
std::expected<std::string, ReadFailure> read_body(ConnReader& reader, const HeaderMap& headers,
                                                  const HttpLimits& limits);
// Reads such a body the same way, with the same limits and failures, but keeps none of it: the body of a
// request that is refused before it is handled costs no memory.
std::expected<void, ReadFailure> skip_body(ConnReader& reader, const HeaderMap& headers,
                                           const HttpLimits& limits);

// Reads the request line and the headers of the next request (the body is left unread): none at the end
// of input before any byte.
std::expected<std::optional<Request>, ReadFailure> read_request_head(ConnReader& reader,
                                                                     const HttpLimits& limits);
// Reads the next request of a connection with its body: none at the end of input before any byte.
std::expected<std::optional<Request>, ReadFailure> read_request(ConnReader& reader, const HttpLimits& limits);

// What the connection loop tells its listener: from `waiting` on, the connection waits for (or reads) a
// request and may be closed to make room; from `busy` on, a handler works on its request.
class ConnActivity {
 public:
  virtual ~ConnActivity() = default;
  virtual void waiting() = 0;
  virtual void busy() = 0;
};

// Serves one connection until it ends (the caller closes the socket): the idle, head and body deadlines
// of `limits` apply to every request; "Expect: 100-continue" is answered before an accepted body is read.
void serve_connection(int fd, HttpHandler& handler, std::string_view token, const std::atomic<bool>& stop,
                      const HttpLimits& limits, ConnActivity* activity = nullptr);

// The request target used for routing: the path up to its first "?", without trailing "/".
std::string_view target_of(std::string_view path);

bool valid_utf8(std::string_view text);
// A hexadecimal unsigned 64-bit number, upper- or lower-case digits, optional leading "+".
std::optional<std::uint64_t> parse_hex_u64(std::string_view text);
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace tavrin::agent
