// A tiny blocking HTTP client for the server tests: connects to 127.0.0.1, sends raw bytes and reads
// responses. Every read has a 10-second timeout so a broken server fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/server/http.hpp"

namespace tavrin::agent::testing {

struct Response {
  int status = 0;
  std::string head;  // status line and headers, without the empty line
  std::string body;
  std::optional<std::string> header(std::string_view name) const {
    std::string key = "\r\n" + std::string(name) + ": ";
    auto p = head.find(key);
    if (p == std::string::npos) return std::nullopt;
    p += key.size();
    return head.substr(p, head.find("\r\n", p) - p);
  }
};

class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    timeval tv{10, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  }
  bool connected() const { return connected_; }
  int fd() const { return fd_.get(); }

  bool send(std::string_view bytes) { return write_all(fd_.get(), bytes).has_value(); }

  // Reads more bytes into the buffer; false at the end of input, on an error or after the timeout.
  bool fill() {
    char tmp[65536];
    ssize_t n = ::recv(fd_.get(), tmp, sizeof tmp, 0);
    if (n <= 0) {
      // A reset (the server closed with our bytes unread) counts as closed; only the timeout does not.
      timed_out_ = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      return false;
    }
    buf_.append(tmp, static_cast<std::size_t>(n));
    return true;
  }

  // Exactly n bytes, or what arrived before the end of input.
  std::string read_exact(std::size_t n) {
    while (buf_.size() < n && fill()) {
    }
    std::string out = buf_.substr(0, n);
    buf_.erase(0, out.size());
    return out;
  }

  // One response with a Content-Length; none when the connection ended first.
  std::optional<Response> read_response() {
    std::size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return std::nullopt;
    Response r;
    r.head = buf_.substr(0, end);
    buf_.erase(0, end + 4);
    r.status = std::stoi(r.head.substr(9, 3));
    auto len = r.header("Content-Length");
    std::size_t n = len ? std::stoul(*len) : 0;
    r.body = read_exact(n);
    return r;
  }

  // The head of a response without Content-Length (an event stream).
  std::optional<std::string> read_head() {
    std::size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return std::nullopt;
    std::string head = buf_.substr(0, end + 4);
    buf_.erase(0, end + 4);
    return head;
  }

  // Waits for the end of input; true when the server closed the connection, with every byte it sent
  // after the buffered ones in `rest`.
  bool closed_by_server(std::string* rest = nullptr) {
    while (fill()) {
    }
    if (rest) *rest = buf_;
    return !timed_out_;
  }

  const std::string& buffered() const { return buf_; }
  void close() { fd_ = UniqueFd(); }

 private:
  UniqueFd fd_;
  bool connected_ = false;
  bool timed_out_ = false;
  std::string buf_;
};

// A POST of `body` to "/mcp" with the bearer token, and the session's header when one is named.
inline std::string mcp_post(std::string_view token, std::string_view body, std::string_view session = {}) {
  std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(token) +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n";
  if (!session.empty()) head += "Mcp-Session-Id: " + std::string(session) + "\r\n";
  return head + "\r\n" + std::string(body);
}

}  // namespace tavrin::agent::testing
