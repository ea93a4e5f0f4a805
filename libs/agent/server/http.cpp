// The loopback HTTP/1.1 server: response writing, the accept thread and the connection threads (the
// request reader is in http_read.cpp).
#include "agent/server/http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "agent/server/http_read.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::agent {

namespace {

HttpError sys_error(std::string_view action, int err) {
  return HttpError{std::string(action) + ": " + std::strerror(err), err};
}

void name_this_thread(const char* name) {
  // Linux limits thread names to 15 bytes; both names used here fit.
  ::pthread_setname_np(::pthread_self(), name);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Small pieces

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    default:
      return "Error";
  }
}

std::expected<void, HttpError> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys_error("write", errno));
    }
    if (n == 0) return std::unexpected(HttpError{"write: connection closed", 0});
    done += static_cast<std::size_t>(n);
  }
  return {};
}

namespace {

// Writes the head and the body with one system call where the socket takes them whole, continuing
// after a partial write: the peer sees one segment (one wake-up) for a response that fits.
std::expected<void, HttpError> write_two(int fd, std::string_view head, std::string_view body) {
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<char*>(body.data()), body.size()}};
  iovec* at = parts;
  int count = body.empty() ? 1 : 2;
  while (count > 0) {
    msghdr msg{};
    msg.msg_iov = at;
    msg.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::writev(fd, at, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys_error("write", errno));
    }
    if (n == 0) return std::unexpected(HttpError{"write: connection closed", 0});
    auto left = static_cast<std::size_t>(n);
    while (count > 0 && left >= at->iov_len) {
      left -= at->iov_len;
      ++at;
      --count;
    }
    if (count > 0) {
      at->iov_base = static_cast<char*>(at->iov_base) + left;
      at->iov_len -= left;
    }
  }
  return {};
}

}  // namespace

std::expected<void, HttpError> respond(int fd, std::uint16_t status, const HeaderList& headers,
                                       std::string_view body) {
  std::string head;
  head.reserve(128);
  head += "HTTP/1.1 ";
  head += std::to_string(status);
  head += ' ';
  head += reason_phrase(status);
  head += "\r\nContent-Length: ";
  head += std::to_string(body.size());
  head += "\r\n";
  for (const auto& [name, value] : headers) {
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  head += "\r\n";
  return write_two(fd, head, body);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  return diff == 0;
}

bool origin_allowed(std::optional<std::string_view> origin) {
  if (!origin || *origin == "null") return true;
  std::string_view rest = *origin;
  if (auto p = rest.find("://"); p != std::string_view::npos) rest = rest.substr(p + 3);
  std::string_view host;
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    host = close == std::string_view::npos ? rest : rest.substr(0, close + 1);
  } else {
    host = rest.substr(0, rest.find_first_of(":/"));
  }
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

bool token_allowed(std::optional<std::string_view> authorization, std::string_view token) {
  if (!authorization || authorization->size() < 7) return false;
  std::string_view a = *authorization;
  if (!a.starts_with("Bearer ") && !a.starts_with("bearer ")) return false;
  return constant_time_equal(a.substr(7), token);
}

// ---------------------------------------------------------------------------------------------------
// Connections

std::string_view target_of(std::string_view path) {
  std::string_view t = path.substr(0, path.find('?'));
  while (t.ends_with('/')) t.remove_suffix(1);
  return t;
}

namespace {

// Whether a request announces a body (a length above zero, or chunks).
bool announces_body(const Request& req) {
  if (auto te = req.header("transfer-encoding"); te && ascii_iequal(*te, "chunked")) return true;
  auto cl = req.header("content-length");
  return cl && base::parse_u64(*cl).value_or(0) > 0;
}

}  // namespace

void serve_connection(int fd, HttpHandler& handler, std::string_view token, const std::atomic<bool>& stop,
                      const HttpLimits& limits, ConnActivity* activity) {
  int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ConnReader reader(fd);
  for (;;) {
    if (activity) activity->waiting();
    // A connection may wait a while for its next request, but once a request starts its head must
    // arrive within the head deadline: a peer cannot hold a connection by sending slowly.
    reader.set_deadline(ConnReader::Clock::now() + limits.idle_timeout);
    auto ready = reader.wait_for_data();
    if (!ready || !*ready) return;
    reader.set_deadline(ConnReader::Clock::now() + limits.head_timeout);
    auto read = read_request_head(reader, limits);
    if (!read || !*read) return;
    Request& req = **read;
    // A request refused for its target, origin or token is answered without keeping its body: a peer
    // without the token cannot make the server hold up to the body limit per connection.
    enum class Refusal { none, target, origin, token };
    const Refusal refusal = target_of(req.path) != "/mcp"                        ? Refusal::target
                            : !origin_allowed(req.header("origin"))              ? Refusal::origin
                            : !token_allowed(req.header("authorization"), token) ? Refusal::token
                                                                                 : Refusal::none;
    // A client that asks before sending its body hears "100 Continue" when the body is wanted; a refused
    // request is answered at once and the connection closed, its body never read.
    const bool asks = [&] {
      auto e = req.header("expect");
      return e && ascii_iequal(*e, "100-continue") && announces_body(req);
    }();
    bool close_after = [&] {
      auto c = req.header("connection");
      return c && ascii_iequal(*c, "close");
    }();
    if (refusal == Refusal::none) {
      if (asks && !write_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
      auto body = read_body(reader, req.headers, limits);
      if (!body) return;
      req.body = std::move(*body);
    } else if (asks) {
      close_after = true;
    } else if (!skip_body(reader, req.headers, limits)) {
      return;
    }
    reader.clear_deadline();
    if (stop.load(std::memory_order_acquire)) return;
    if (activity) activity->busy();

    std::expected<void, HttpError> written;
    if (refusal == Refusal::target) {
      written = respond(fd, 404, {}, "not found");
    } else if (refusal == Refusal::origin) {
      written = respond(fd, 403, {}, "origin not allowed");
    } else if (refusal == Refusal::token) {
      written = respond(fd, 401, {{"Content-Type", "application/json"}}, kTokenRefusal);
    } else if (req.method == "GET") {
      (void)handler.get(fd, req);
      return;
    } else if (req.method == "POST") {
      written = handler.post(fd, req);
    } else if (req.method == "DELETE") {
      bool removed = false;
      if (auto id = req.header("mcp-session-id")) removed = handler.end_session(*id);
      written = respond(fd, removed ? 200 : 404, {}, "");
    } else {
      written = respond(fd, 405, {{"Allow", "GET, POST, DELETE"}}, "");
    }
    if (!written || close_after) return;
  }
}

// ---------------------------------------------------------------------------------------------------
// Listener

std::expected<UniqueFd, HttpError> listen_loopback(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(sys_error("socket", errno));
  int one = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return std::unexpected(sys_error("bind 127.0.0.1:" + std::to_string(port), errno));
  if (::listen(fd.get(), 128) != 0) return std::unexpected(sys_error("listen", errno));
  return fd;
}

std::expected<std::uint16_t, HttpError> local_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return std::unexpected(sys_error("local address", errno));
  if (addr.sin_family != AF_INET) return std::unexpected(HttpError{"local address: not an IPv4 socket", 0});
  return ntohs(addr.sin_port);
}

// What the accept thread, the connection threads and the handle share.
struct HttpServer::Shared {
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> evicted{0};
  std::atomic<std::size_t> refused{0};
  std::shared_ptr<HttpHandler> handler;
  std::string token;
  HttpLimits limits;

  // The open connections, for the cap. A connection's descriptor is shut down here only while its entry
  // is listed; its thread unlists the entry before the descriptor is closed.
  struct Conn {
    int fd = -1;
    bool waiting = true;
    bool evicted = false;
    std::chrono::steady_clock::time_point since;
  };
  std::mutex mutex;
  std::list<Conn> conns;
  std::size_t live = 0;  // listed and not evicted

  // Closes the connection that has waited longest for a request; false when none waits.
  bool evict_oldest_waiting() {
    auto oldest = conns.end();
    for (auto it = conns.begin(); it != conns.end(); ++it)
      if (it->waiting && !it->evicted && (oldest == conns.end() || it->since < oldest->since)) oldest = it;
    if (oldest == conns.end()) return false;
    (void)::shutdown(oldest->fd, SHUT_RDWR);
    oldest->evicted = true;
    --live;
    evicted.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
};

namespace {

// Keeps a connection's entry up to date from its thread; unlists it when the thread ends.
class ListedConn final : public ConnActivity {
 public:
  ListedConn(HttpServer::Shared& shared, std::list<HttpServer::Shared::Conn>::iterator it)
      : shared_(shared), it_(it) {}
  ListedConn(const ListedConn&) = delete;
  ListedConn& operator=(const ListedConn&) = delete;
  ~ListedConn() override {
    std::lock_guard lock(shared_.mutex);
    if (!it_->evicted) --shared_.live;
    shared_.conns.erase(it_);
  }
  void waiting() override {
    std::lock_guard lock(shared_.mutex);
    if (!it_->waiting) it_->since = std::chrono::steady_clock::now();
    it_->waiting = true;
  }
  void busy() override {
    std::lock_guard lock(shared_.mutex);
    it_->waiting = false;
  }

 private:
  HttpServer::Shared& shared_;
  std::list<HttpServer::Shared::Conn>::iterator it_;
};

}  // namespace

struct HttpServer::Listener {
  UniqueFd fd;
};

namespace {

constexpr std::string_view kBusyResponse =
    "HTTP/1.1 503 Error\r\nContent-Length: 11\r\nRetry-After: 1\r\nConnection: close\r\n\r\nserver busy";

void accept_loop(std::shared_ptr<HttpServer::Shared> shared, std::shared_ptr<HttpServer::Listener> listener) {
  name_this_thread("mcp-http");
  const int lfd = listener->fd.get();
  int backoff_ms = 0;
  for (;;) {
    int c = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      if (shared->stop.load(std::memory_order_acquire)) return;
      if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
        // Out of descriptors or memory: free one by closing the longest-waiting connection, and wait a
        // little longer after each failure in a row instead of spinning on it.
        {
          std::lock_guard lock(shared->mutex);
          shared->evict_oldest_waiting();
        }
        backoff_ms = std::min(backoff_ms == 0 ? 5 : backoff_ms * 2, 500);
        ::poll(nullptr, 0, backoff_ms);
      }
      continue;
    }
    backoff_ms = 0;
    UniqueFd conn(c);
    if (shared->stop.load(std::memory_order_acquire)) return;
    std::list<HttpServer::Shared::Conn>::iterator listed;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->live >= std::max<std::size_t>(shared->limits.max_connections, 1) &&
          !shared->evict_oldest_waiting()) {
        shared->refused.fetch_add(1, std::memory_order_relaxed);
        listed = shared->conns.end();
      } else {
        listed = shared->conns.insert(
            shared->conns.end(),
            HttpServer::Shared::Conn{conn.get(), true, false, std::chrono::steady_clock::now()});
        ++shared->live;
      }
    }
    if (listed == shared->conns.end()) {
      // Every connection is busy with a request: say so instead of letting the client wait.
      (void)::send(conn.get(), kBusyResponse.data(), kBusyResponse.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      continue;
    }
    shared->connections.fetch_add(1, std::memory_order_relaxed);
    try {
      std::thread(
          [shared, listed](UniqueFd fd) mutable {
            struct Count {
              HttpServer::Shared& s;
              ~Count() { s.connections.fetch_sub(1, std::memory_order_relaxed); }
            } count{*shared};
            ListedConn entry(*shared, listed);  // unlisted before `fd` closes
            name_this_thread("mcp-conn");
            serve_connection(fd.get(), *shared->handler, shared->token, shared->stop, shared->limits, &entry);
          },
          std::move(conn))
          .detach();
    } catch (...) {
      // The thread could not start: the connection is unlisted and closed (the moved descriptor goes
      // with the callable) and the loop goes on.
      {
        std::lock_guard lock(shared->mutex);
        if (!listed->evicted) --shared->live;
        shared->conns.erase(listed);
      }
      shared->connections.fetch_sub(1, std::memory_order_relaxed);
    }
  }
}

}  // namespace

std::expected<HttpServer, HttpError> HttpServer::start(UniqueFd listener,
                                                       std::shared_ptr<HttpHandler> handler,
                                                       std::string token, HttpLimits limits) {
  auto port = local_port(listener.get());
  if (!port) return std::unexpected(port.error());
  auto shared = std::make_shared<Shared>();
  shared->handler = std::move(handler);
  shared->token = std::move(token);
  shared->limits = limits;
  auto held = std::make_shared<Listener>();
  held->fd = std::move(listener);
  try {
    std::thread(accept_loop, shared, held).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(HttpError{std::string("start accept thread: ") + e.what(), e.code().value()});
  }
  return HttpServer(std::move(shared), std::move(held), *port);
}

HttpServer& HttpServer::operator=(HttpServer&& other) noexcept {
  if (this != &other) {
    stop();
    shared_ = std::move(other.shared_);
    listener_ = std::move(other.listener_);
    port_ = other.port_;
  }
  return *this;
}

HttpServer::~HttpServer() {
  stop();
}

void HttpServer::stop() {
  if (!listener_) return;
  shared_->stop.store(true, std::memory_order_seq_cst);
  // Wake a blocked accept with one short connection to our own port.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
        errno == EINPROGRESS) {
      pollfd p{fd.get(), POLLOUT, 0};
      (void)::poll(&p, 1, 200);
    }
  }
  // Should the wake-up connection fail (no descriptors left), shutting the listener down also makes a
  // blocked accept return. The handle still holds the listener, so the descriptor is ours.
  (void)::shutdown(listener_->fd.get(), SHUT_RDWR);
  listener_.reset();
}

std::size_t HttpServer::open_connections() const {
  return shared_ ? shared_->connections.load(std::memory_order_relaxed) : 0;
}

std::size_t HttpServer::evicted_connections() const {
  return shared_ ? shared_->evicted.load(std::memory_order_relaxed) : 0;
}

std::size_t HttpServer::refused_connections() const {
  return shared_ ? shared_->refused.load(std::memory_order_relaxed) : 0;
}

}  // namespace tavrin::agent
