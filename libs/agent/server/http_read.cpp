// The HTTP server's request reading: the buffered reader of one connection, header lines, bodies (sized or
// chunked) and whole requests, within the server's limits.
#include "agent/server/http_read.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::agent {

namespace {

bool is_utf8_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

// Decodes each sequence by hand so that it can judge the code point as well as the byte pattern.
// The bytes E2 82 AC start with cp = 2, become 0x82 after the second byte and 0x20AC after the
// third, which passes. Empty input is valid.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    // C0 and C1 are left out because they could only spell code points below 0x80 in two bytes.
    // This is why the range check further down needs no case for length 2.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Must come before the loop below, which reads s[i + k] without a bound of its own; a sequence
    // cut off at the end of the input is invalid.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if (!is_utf8_continuation(cc)) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses what the lead byte alone cannot rule out: overlong forms (E0 80 80 gives 0), values
    // past the last code point (F4 90 80 80 gives 0x110000) and surrogates (ED A0 80 gives
    // 0xD800).
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Reads the whole text as hexadecimal: "1A" gives 26 and "+1A" the same, while "0x1A" fails at the
// "x". Empty text and a lone "+" give nullopt rather than zero, which take_body would read as the
// last chunk.
std::optional<std::uint64_t> parse_hex_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    unsigned d = 0;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    // Tested before the shift, which would otherwise push the top four bits out silently. Sixteen
    // digits after any leading zeros fit; a seventeenth fails here.
    if (v > (UINT64_MAX >> 4)) return std::nullopt;
    v = (v << 4) | d;
  }
  return v;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  // With equal sizes, a case-blind prefix match is a match of the whole text.
  return a.size() == b.size() && base::starts_with_ci_ascii(a, b);
}

ConnReader::ConnReader(int fd) : fd_(fd) {
  int type = 0;
  socklen_t len = sizeof type;
  const int flags = ::fcntl(fd, F_GETFL);
  // The receive time-out is used only on a blocking socket. A pipe has no SO_TYPE, and a
  // non-blocking socket would return EAGAIN at once and make the timed loop in fill() spin; both
  // take the poll path instead.
  timed_receive_ =
      ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && flags >= 0 && (flags & O_NONBLOCK) == 0;
  // A time-out left on the socket by an earlier reader is not assumed away.
  if (timed_receive_) timed_receive_ = set_receive_timeout(0);
}

// Zero means "wait without limit" to the system, so a deadline must never be passed on as 0. 1500
// ms becomes 1 s and 500000 us. The remembered value changes only after the system call succeeds,
// so it keeps matching the socket; on failure errno is left for the caller's message.
bool ConnReader::set_receive_timeout(std::int64_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000);
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
  receive_timeout_ms_ = ms;
  return true;
}

// Replaces the buffer's contents, so it may be called only once pos_ has reached len_; unread
// bytes would be lost. A result of 0 means the peer has ended its input.
std::expected<std::size_t, ReadFailure> ConnReader::fill() {
  for (;;) {
    if (timed_receive_) {
      // One call per read: the receive waits at most until the deadline. The time-out set stays while it
      // is not longer than the time left, so a connection's requests rarely change it.
      if (deadline_ != Clock::time_point::max()) {
        // Rounded up: with 0.3 ms left, rounding down would give 0 and report a time-out before
        // the deadline had passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) return std::unexpected(ReadFailure{"read timed out"});
        // A shorter time-out than needed does no harm. With 3000 ms set and 120000 ms left, the
        // receive returns EAGAIN after 3 s and the loop goes round again; with 5000 ms set and
        // 3000 ms left, it has to be lowered or the read would overrun the deadline.
        if ((receive_timeout_ms_ == 0 || receive_timeout_ms_ > left) && !set_receive_timeout(left))
          return std::unexpected(ReadFailure{std::string("read: ") + std::strerror(errno)});
      } else if (receive_timeout_ms_ != 0 && !set_receive_timeout(0)) {
        return std::unexpected(ReadFailure{std::string("read: ") + std::strerror(errno)});
      }
      const ssize_t n = ::recv(fd_, buf_.data(), buf_.size(), 0);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
          continue;  // the deadline is checked above
        return std::unexpected(ReadFailure{std::string("read: ") + std::strerror(errno)});
      }
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
      return len_;
    }
    if (deadline_ != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return std::unexpected(ReadFailure{"read timed out"});
      pollfd p{fd_, POLLIN, 0};
      // The cap keeps the 64-bit wait within poll's int argument. A wait cut short by it returns 0
      // and the loop computes the time left anew.
      const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return std::unexpected(ReadFailure{std::string("read: ") + std::strerror(errno)});
      if (ready == 0) continue;  // the deadline is checked again above
    }
    ssize_t n = ::recv(fd_, buf_.data(), buf_.size(), 0);
    if (n < 0 && errno == ENOTSOCK) n = ::read(fd_, buf_.data(), buf_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFailure{std::string("read: ") + std::strerror(errno)});
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    return len_;
  }
}

std::expected<bool, ReadFailure> ConnReader::wait_for_data() {
  // Bytes already buffered, such as the start of a request sent right behind the previous one,
  // count as data; waiting on the socket here could stall although a request is at hand.
  if (pos_ < len_) return true;
  auto got = fill();
  if (!got) return std::unexpected(got.error());
  return *got > 0;
}

// The returned line keeps its "\n", and `max` counts it. An empty result therefore means end of
// input before any byte, since even a blank line holds "\n"; the callers rely on this difference.
std::expected<std::string, ReadFailure> ConnReader::read_line(std::size_t max, std::string_view too_long) {
  std::string line;
  for (;;) {
    if (pos_ == len_) {
      auto got = fill();
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;  // end of input: whatever was read is the line
    }
    const char* start = buf_.data() + pos_;
    const std::size_t avail = len_ - pos_;
    const void* nl = std::memchr(start, '\n', avail);
    const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : avail;
    // Checked before appending, so a peer that never sends a line end cannot grow the line past
    // `max`.
    if (line.size() + take > max) return std::unexpected(ReadFailure{std::string(too_long)});
    line.append(start, take);
    pos_ += take;
    if (nl) break;
  }
  // Checked on the complete line, because a multi-byte character may be split between two fills.
  if (!valid_utf8(line)) return std::unexpected(ReadFailure{"stream did not contain valid UTF-8"});
  return line;
}

std::expected<void, ReadFailure> ConnReader::read_exact(std::string& out, std::uint64_t n) {
  return consume(&out, n);
}

std::expected<void, ReadFailure> ConnReader::skip_exact(std::uint64_t n) {
  return consume(nullptr, n);
}

std::expected<void, ReadFailure> ConnReader::consume(std::string* out, std::uint64_t n) {
  // Grown piece by piece as bytes arrive, so a large declared length costs memory only when sent.
  while (n > 0) {
    if (pos_ == len_) {
      auto got = fill();
      if (!got) return std::unexpected(got.error());
      if (*got == 0) return std::unexpected(ReadFailure{"failed to fill whole buffer"});
    }
    // The minimum is taken in 64 bits and is at most the buffered count, so the cast loses
    // nothing. Bytes beyond `n` stay in the buffer for the next read.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, len_ - pos_));
    if (out) out->append(buf_.data() + pos_, take);
    pos_ += take;
    n -= take;
  }
  return {};
}

namespace {

// Splits at Unicode white space; gives the first two words.
std::pair<std::string_view, std::string_view> first_two_words(std::string_view line) {
  // "POST /mcp HTTP/1.1" gives "POST" and "/mcp"; the rest is not looked at. Words that are not
  // found stay empty, which read_request_head refuses. The views point into `line`.
  std::string_view words[2];
  int found = 0;
  std::size_t pos = 0;
  while (pos < line.size() && found < 2) {
    // skip white space
    std::size_t word_start = std::string_view::npos;
    while (pos < line.size()) {
      // decode_utf8 moves `pos` past the character, so its start is kept for cutting the word.
      std::size_t at = pos;
      char32_t cp = base::decode_utf8(line, pos);
      if (!base::is_white_space(cp)) {
        word_start = at;
        break;
      }
    }
    if (word_start == std::string_view::npos) break;
    std::size_t word_end = line.size();
    while (pos < line.size()) {
      std::size_t at = pos;
      char32_t cp = base::decode_utf8(line, pos);
      if (base::is_white_space(cp)) {
        word_end = at;
        break;
      }
    }
    words[found++] = line.substr(word_start, word_end - word_start);
  }
  return {words[0], words[1]};
}

}  // namespace

std::expected<void, ReadFailure> read_header_lines(ConnReader& reader, std::size_t used, std::size_t max_head,
                                                   std::string_view closed, HeaderMap& headers) {
  std::size_t total = used;
  for (;;) {
    // `used` is the size of the request line, so that line and the headers share one budget: with
    // 65536 allowed and 20 used, 65516 remain. The inner minimum keeps the unsigned subtraction
    // from wrapping.
    auto line = reader.read_line(max_head - std::min(total, max_head), "headers too large");
    if (!line) return std::unexpected(line.error());
    if (line->empty()) return std::unexpected(ReadFailure{std::string(closed)});
    total += line->size();
    if (total > max_head) return std::unexpected(ReadFailure{"headers too large"});
    if (base::trim_end(*line).empty()) return {};
    auto colon = line->find(':');
    // A line without a colon is dropped, but its bytes have already been counted towards the
    // limit.
    if (colon == std::string::npos) continue;
    // Lower case is what makes the exact-match lookups elsewhere independent of the sender's
    // spelling. Only the first colon splits, so "Host: localhost:80" keeps its port in the value.
    std::string name = base::ascii_lower(base::trim(std::string_view(*line).substr(0, colon)));
    std::string value(base::trim(std::string_view(*line).substr(colon + 1)));
    headers.insert_or_assign(std::move(name), std::move(value));
  }
}

namespace {

// The body after a head with these headers, appended to `keep`, or only counted when `keep` is null.
std::expected<void, ReadFailure> take_body(ConnReader& reader, const HeaderMap& headers,
                                           const HttpLimits& limits, std::string* keep) {
  auto header = [&](std::string_view name) -> std::optional<std::string_view> {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return std::string_view(it->second);
  };
  auto take = [&](std::uint64_t n) { return keep ? reader.read_exact(*keep, n) : reader.skip_exact(n); };
  // The body's deadline grows with the bytes announced so far.
  const auto start = ConnReader::Clock::now();
  auto allow = [&](std::uint64_t announced) {
    // At least 1, so that a configured rate of zero does not divide by zero.
    const std::uint64_t rate = std::max<std::uint64_t>(limits.body_bytes_per_second, 1);
    // Whole seconds and the remainder are scaled separately, which avoids overflowing announced *
    // 1000. With the default limits 2621440 bytes give 2000 + 500 ms, so the deadline is 12.5 s
    // after the start of the body.
    reader.set_deadline(start + limits.body_timeout +
                        std::chrono::milliseconds(announced / rate * 1000 + announced % rate * 1000 / rate));
  };
  // Checked before the length header, so a request carrying both is read as chunks and its
  // declared length is ignored.
  if (auto te = header("transfer-encoding"); te && ascii_iequal(*te, "chunked")) {
    std::uint64_t total = 0;
    allow(0);
    for (;;) {
      auto line = reader.read_line(limits.max_head_bytes, "bad chunk size");
      if (!line) return std::unexpected(line.error());
      std::string_view size_text = base::trim(*line);
      // Drops a chunk extension: "1a;name=x" leaves "1a", which is 26 bytes.
      size_text = size_text.substr(0, size_text.find(';'));
      auto size = parse_hex_u64(size_text);
      if (!size) return std::unexpected(ReadFailure{"bad chunk size"});
      if (*size == 0) {
        auto tail = reader.read_line(limits.max_head_bytes, "bad chunk trailer");
        if (!tail) return std::unexpected(tail.error());
        return {};
      }
      // The size is tested alone first so that a huge value cannot wrap the sum: with 10 bytes
      // taken, a size of 2^64 - 5 would add up to 5 and pass.
      if (*size > limits.max_body_bytes || total + *size > limits.max_body_bytes)
        return std::unexpected(ReadFailure{"body too large"});
      allow(total + *size);
      if (auto r = take(*size); !r) return std::unexpected(r.error());
      total += *size;
      // The line end after the data is not part of the chunk's size. Left unread, it would be
      // taken for the next size line and fail as "bad chunk size".
      if (auto r = reader.skip_exact(2); !r) return std::unexpected(r.error());
    }
  }
  if (auto cl = header("content-length")) {
    const std::uint64_t n = base::parse_u64(*cl).value_or(0);
    if (n > limits.max_body_bytes) return std::unexpected(ReadFailure{"body too large"});
    allow(n);
    // Reserves 1 MiB at most, whatever length is declared; a larger body grows the string as its
    // bytes arrive.
    if (keep) keep->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, std::uint64_t{1} << 20)));
    if (auto r = take(n); !r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace

std::expected<std::string, ReadFailure> read_body(ConnReader& reader, const HeaderMap& headers,
                                                  const HttpLimits& limits) {
  std::string body;
  if (auto r = take_body(reader, headers, limits, &body); !r) return std::unexpected(r.error());
  return body;
}

// Applies the same framing, limits and deadlines as read_body. serve_connection uses it for
// refused requests it keeps open, because unread body bytes would otherwise be parsed as the next
// request line.
std::expected<void, ReadFailure> skip_body(ConnReader& reader, const HeaderMap& headers,
                                           const HttpLimits& limits) {
  return take_body(reader, headers, limits, nullptr);
}

// Has three outcomes: an error, an empty optional when the peer closed between requests, or a
// request whose body is still unread. It sets no deadline itself; the one the caller put on the
// reader applies.
std::expected<std::optional<Request>, ReadFailure> read_request_head(ConnReader& reader,
                                                                     const HttpLimits& limits) {
  const std::size_t max_head = limits.max_head_bytes;
  auto first = reader.read_line(max_head, "headers too large");
  if (!first) return std::unexpected(first.error());
  if (first->empty()) return std::optional<Request>{};  // end of input before any byte
  auto [method, path] = first_two_words(*first);
  if (method.empty() || path.empty()) return std::unexpected(ReadFailure{"bad request line"});
  Request req;
  // Copies the word, which is a view into `first` and would dangle once this function returns.
  req.method = method;
  req.path = path;

  if (auto r =
          read_header_lines(reader, first->size(), max_head, "connection closed in headers", req.headers);
      !r)
    return std::unexpected(r.error());
  return std::optional<Request>(std::move(req));
}

std::expected<std::optional<Request>, ReadFailure> read_request(ConnReader& reader,
                                                                const HttpLimits& limits) {
  auto head = read_request_head(reader, limits);
  // Passes on both an error and a clean end of input unchanged. Past this point the request
  // exists, so a failure in its body is an error.
  if (!head || !*head) return head;
  auto body = read_body(reader, (*head)->headers, limits);
  if (!body) return std::unexpected(body.error());
  (*head)->body = std::move(*body);
  return head;
}

}  // namespace tavrin::agent
