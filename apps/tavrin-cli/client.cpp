/*
 * Finds a running application through a discovery record on disk and talks to it in single HTTP
 * exchanges over loopback. `running_app` reads the record, checks through /proc that the named
 * process holds the port, then opens a probe connection; the `ServerInfo` it returns is what
 * `post_query` and `end_session` take. Both build a request head and go through `exchange`, which
 * connects, sends, and reads head and body under one deadline. Nothing is kept between calls, so a
 * session id travels in as an argument.
 */
#include "tavrin-cli/client.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "agent/server/http_read.hpp"
#include "base/fsio.hpp"
#include "base/json_read.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::agent::cli {

namespace {

// Takes the number as an argument instead of reading errno, because a connect failure found
// through SO_ERROR is not in errno.
base::Error system_error(int err) {
  return base::Error(std::strerror(err));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Discovery

std::optional<ServerInfo> read_server_info(std::string_view text) {
  base::ParseOptions options;
  // Repeated keys must survive parsing, or the counters below could not see that a member came
  // twice.
  options.duplicates = base::DuplicateKeys::keep;
  auto doc = base::parse_json(text, options);
  if (!doc || !doc->is_object()) return std::nullopt;
  ServerInfo info;
  int port = 0, token = 0, pid = 0, version = 0;
  for (const auto& [key, value] : doc->items()) {
    if (key == "port") {
      // The range is checked on the 64-bit value before the cast: 65536 is refused here, where a
      // cast alone would turn it into port 0. A negative or fractional number fails
      // `is_number_unsigned`.
      if (++port > 1 || !value.is_number_unsigned() || value.get<std::uint64_t>() > 65535)
        return std::nullopt;
      info.port = static_cast<std::uint16_t>(value.get<std::uint64_t>());
    } else if (key == "token") {
      if (++token > 1 || !value.is_string()) return std::nullopt;
      info.token = value.get<std::string>();
    } else if (key == "pid") {
      if (++pid > 1 || !value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFull)
        return std::nullopt;
      info.pid = static_cast<std::uint32_t>(value.get<std::uint64_t>());
    } else if (key == "version") {
      if (++version > 1 || !value.is_string()) return std::nullopt;
      info.version = value.get<std::string>();
    }
  }
  // A second occurrence has already returned from the loop, so each counter is 0 or 1 here and
  // this test catches the missing members.
  if (port != 1 || token != 1 || pid != 1 || version != 1) return std::nullopt;
  return info;
}

namespace {

// Inodes of the sockets listening on `port` in one of /proc/net/tcp and /proc/net/tcp6; none when the
// table cannot be read.
std::optional<std::vector<std::uint64_t>> listening_inodes(const char* table, std::uint16_t port) {
  std::ifstream in(table);
  if (!in) return std::nullopt;
  std::vector<std::uint64_t> out;
  std::string line;
  std::getline(in, line);  // the column titles
  while (std::getline(in, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
    std::istringstream fields(line);
    std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout;
    std::uint64_t inode = 0;
    // Each queue pair and timer pair is joined by a colon without a space, so it reads as one
    // field, and the inode is the tenth. A row too short for that is skipped.
    if (!(fields >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
          inode))
      continue;
    if (state != "0A") continue;  // TCP_LISTEN
    const auto colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    auto p = parse_hex_u64(std::string_view(local).substr(colon + 1));
    if (p && *p == port && inode != 0) out.push_back(inode);
  }
  return out;
}

}  // namespace

PortOwner port_owner(std::uint32_t pid, std::uint16_t port) {
  // To `kill`, 0 and negative numbers mean process groups, not one process. The bound keeps the
  // cast below from producing a negative pid.
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()))
    return PortOwner::not_owner;
  // Signal 0 delivers nothing and only checks the process. ESRCH alone proves that it is gone;
  // with EPERM it exists but belongs to someone else, so the record must not be treated as left
  // behind.
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH ? PortOwner::gone : PortOwner::not_owner;
  auto v4 = listening_inodes("/proc/net/tcp", port);
  auto v6 = listening_inodes("/proc/net/tcp6", port);
  // One readable table is enough to go on, for instance on a system without IPv6. The answer is
  // `unknown` only when both fail.
  if (!v4 && !v6) return PortOwner::unknown;
  std::vector<std::uint64_t> inodes = v4.value_or(std::vector<std::uint64_t>{});
  if (v6) inodes.insert(inodes.end(), v6->begin(), v6->end());
  if (inodes.empty()) return PortOwner::not_owner;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(dir.c_str());
  // A descriptor folder that cannot be opened counts as not owning the port, unlike unreadable
  // socket tables, so `running_app` then reports no application.
  if (d == nullptr) return PortOwner::not_owner;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    char target[64];
    // `readlinkat` writes no terminating zero, so the text is bounded by the returned length.
    // Entries that are not links, such as "." and "..", fail here and are skipped. A path cut off
    // at 63 bytes cannot pass as a socket, whose longest form, with a 20-digit inode, has 29.
    const ssize_t n = ::readlinkat(::dirfd(d), e->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string_view t(target, static_cast<std::size_t>(n));
    if (!t.starts_with("socket:[") || !t.ends_with("]")) continue;
    // Drops the 8 characters of "socket:[" and the closing bracket: "socket:[12345]" has 14
    // characters, so 14 - 9 = 5 digits are kept.
    auto inode = base::parse_u64(t.substr(8, t.size() - 9));
    if (inode && std::find(inodes.begin(), inodes.end(), *inode) != inodes.end()) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found ? PortOwner::owner : PortOwner::not_owner;
}

std::optional<ServerInfo> running_app(const std::filesystem::path& data_dir,
                                      std::chrono::milliseconds probe) {
  const std::filesystem::path file = data_dir / "agent" / "server.json";
  auto text = base::read_file(file, 1 << 20);
  if (!text) return std::nullopt;
  auto info = read_server_info(*text);
  if (!info) return std::nullopt;
  switch (port_owner(info->pid, info->port)) {
    case PortOwner::gone: {
      // Left behind by a server that ended without cleaning up; removed unless another server has
      // meanwhile written its own record.
      auto again = base::read_file(file, 1 << 20);
      std::error_code ec;
      // Comparing the whole text, not just the pid, keeps a newly written record in place. A
      // failed removal is ignored, since the answer is none either way.
      if (again && *again == *text) std::filesystem::remove(file, ec);
      return std::nullopt;
    }
    case PortOwner::not_owner:
      return std::nullopt;
    case PortOwner::owner:
    // `unknown` goes on like `owner`: the process is alive, and the connection below is then the
    // remaining check.
    case PortOwner::unknown:
      break;
  }
  // This connection only shows that the port accepts; nothing is sent on it, and it closes when
  // `conn` goes out of scope. Requests open their own.
  auto conn = connect_loopback(info->port, probe);
  if (!conn) return std::nullopt;
  return info;
}

std::string claude_code_command(std::uint16_t port, std::string_view token) {
  return fmt::format(
      "claude mcp add --transport http tavrin http://127.0.0.1:{}/mcp --header \"Authorization: Bearer {}\"",
      port, token);
}

// ---------------------------------------------------------------------------------------------------
// Connection

std::expected<UniqueFd, base::Error> connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  auto refused = [](base::Error cause) {
    return std::unexpected(base::Error("Tavrin 没有在运行", std::move(cause)));
  };
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return refused(system_error(errno));
  // A blocking connect could not be bounded by `timeout`, so the socket is non-blocking until the
  // connection stands. The flags read here are used to restore blocking mode afterwards.
  const int flags = ::fcntl(fd.get(), F_GETFL, 0);
  ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // EINPROGRESS means the connect goes on in the background and poll reports its end; any other
    // error is final.
    if (errno != EINPROGRESS) return refused(system_error(errno));
    pollfd p{fd.get(), POLLOUT, 0};
    int n = 0;
    do {
      n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (n < 0 && errno == EINTR);
    if (n == 0) return refused(base::Error("connection timed out"));
    if (n < 0) return refused(system_error(errno));
    // Poll also reports the socket ready when the connect failed, so the real outcome has to be
    // fetched with SO_ERROR. A closed port shows up here as ECONNREFUSED.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return refused(system_error(errno));
    if (err != 0) return refused(system_error(err));
  }
  ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  int one = 1;
  (void)::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// ---------------------------------------------------------------------------------------------------
// Responses

std::expected<ResponseHead, base::Error> read_head(ConnReader& reader) {
  const HttpLimits limits;
  auto status_line = reader.read_line(limits.max_head_bytes, "headers too large");
  if (!status_line) return std::unexpected(base::Error(status_line.error().text));
  // The second white-space separated field is the status code.
  std::string_view rest = *status_line;
  // Each call cuts one field off the front of `rest`. For "HTTP/1.1 200 OK" the first call returns
  // "HTTP/1.1" and leaves " 200 OK", the second returns "200". The views point into `status_line`,
  // which has to outlive them.
  auto next_field = [&rest]() -> std::optional<std::string_view> {
    std::size_t i = 0;
    while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
    if (i == rest.size()) return std::nullopt;
    std::size_t j = i;
    while (j < rest.size() && !std::isspace(static_cast<unsigned char>(rest[j]))) ++j;
    std::string_view field = rest.substr(i, j - i);
    rest.remove_prefix(j);
    return field;
  };
  (void)next_field();
  auto code = next_field();
  // A line with a single field ends here; one whose second field is not a number, such as
  // "HTTP/1.1 abc", ends at the parse below.
  if (!code) return std::unexpected(base::Error("bad status line"));
  auto status = base::parse_u16(*code);
  if (!status) return std::unexpected(base::Error(fmt::format("bad status code {}", base::quoted(*code))));
  ResponseHead head;
  head.status = *status;
  // The status line's length is passed on so that it counts toward the same head limit as the
  // header lines.
  if (auto r = read_header_lines(reader, status_line->size(), limits.max_head_bytes, "connection closed",
                                 head.headers);
      !r)
    return std::unexpected(base::Error(r.error().text));
  return head;
}

std::string post_head(const ServerInfo& server, const std::optional<std::string>& session,
                      std::size_t body_bytes, std::string_view query) {
  // `body_bytes` must be the exact size of the body sent after this head, since the server finds
  // the end of the body by it.
  std::string head = fmt::format(
      "POST /mcp{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\nContent-Type: "
      "application/json\r\n"
      "Accept: application/json, text/event-stream\r\nContent-Length: {}\r\nConnection: close\r\n",
      query, server.port, server.token, body_bytes);
  // The session line has to come before the empty line, which ends the head.
  if (session) head += fmt::format("Mcp-Session-Id: {}\r\n", *session);
  head += "\r\n";
  return head;
}

namespace {

using Clock = ConnReader::Clock;

// The milliseconds left until `deadline`, at least 0.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
  // Rounds up so that 0 means the deadline is reached: with 0.3 ms left the result is 1, and a
  // poll still waits instead of returning at once.
  return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                  std::chrono::milliseconds(0));
}

// Sends all bytes by `deadline`, waiting for room in poll between sends ("write timed out" after it).
std::expected<void, base::Error> send_by(int fd, std::string_view bytes, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that would end the process. MSG_DONTWAIT is needed because `connect_loopback` hands the
    // socket back in blocking mode, where a full buffer would hold the call past its deadline.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return std::unexpected(base::Error("write: connection closed"));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return std::unexpected(base::Error("write", system_error(errno)));
    // Reached only when the socket has no room, so the deadline is not looked at while bytes keep
    // flowing.
    const auto left = left_until(deadline);
    if (left.count() == 0) return std::unexpected(base::Error("write timed out"));
    pollfd p{fd, POLLOUT, 0};
    // The cap keeps the count within an int. Whether poll saw room, ran out or was interrupted,
    // the loop tries `send` again and the deadline is checked anew.
    if (::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30))) < 0 && errno != EINTR)
      return std::unexpected(base::Error("write", system_error(errno)));
  }
  return {};
}

// Sends a request on a connection of its own and reads the whole answer, all of it (connecting, sending,
// reading) within `timeout`; the connecting within the 2 s of `connect_loopback` at most.
std::expected<Response, base::Error> exchange(const ServerInfo& server, std::string_view head,
                                              std::string_view body, std::chrono::milliseconds timeout) {
  // Fixed once as a point in time, so slow connecting or sending leaves less for reading instead
  // of each step getting the full timeout.
  const auto deadline = Clock::now() + timeout;
  // With the 10 minute default the connect gets 2000 ms; with a 500 ms timeout it gets what is
  // left of the 500.
  auto conn = connect_loopback(server.port, std::min(left_until(deadline), std::chrono::milliseconds(2000)));
  if (!conn) return std::unexpected(conn.error());
  // A server that stops reading cannot hold the call for ever either.
  if (auto w = send_by(conn->get(), head, deadline); !w) return std::unexpected(std::move(w.error()));
  if (auto w = send_by(conn->get(), body, deadline); !w) return std::unexpected(std::move(w.error()));
  ConnReader reader(conn->get());
  reader.set_deadline(deadline);
  auto answer = read_head(reader);
  if (!answer) return std::unexpected(answer.error());
  // Uses the same reader as the head, as it may already hold the first body bytes. The headers are
  // still needed here, so they are moved into the response only afterwards.
  auto bytes = read_body(reader, answer->headers, HttpLimits{});
  if (!bytes) return std::unexpected(base::Error(bytes.error().text));
  Response response;
  response.body = lossy_utf8(*bytes);
  response.headers = std::move(answer->headers);
  response.status = answer->status;
  return response;
}

}  // namespace

std::expected<Response, base::Error> post_query(const ServerInfo& server,
                                                const std::optional<std::string>& session,
                                                std::string_view body, std::string_view query,
                                                std::chrono::milliseconds timeout) {
  return exchange(server, post_head(server, session, body.size(), query), body, timeout);
}

std::string delete_head(const ServerInfo& server, std::string_view session) {
  return fmt::format(
      "DELETE /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\nConnection: close\r\n"
      "Mcp-Session-Id: {}\r\n\r\n",
      server.port, server.token, session);
}

std::expected<std::uint16_t, base::Error> end_session(const ServerInfo& server, std::string_view session,
                                                      std::chrono::milliseconds timeout) {
  auto answer = exchange(server, delete_head(server, session), "", timeout);
  // Any status counts as an answer, so an unknown session comes back as a value and not as an
  // error.
  if (!answer) return std::unexpected(std::move(answer.error()));
  return answer->status;
}

std::string lossy_utf8(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Only a starting size: U+FFFD takes three bytes in UTF-8, so one invalid byte grows to three
  // and the text may become longer than the input.
  out.reserve(bytes.size());
  // `decode_utf8` moves `pos` past what it has read, which is what ends the loop.
  std::size_t pos = 0;
  while (pos < bytes.size()) base::append_utf8(out, base::decode_utf8(bytes, pos));
  return out;
}

}  // namespace tavrin::agent::cli
