// Server start-up and the agent folder's token and discovery files.
#include "agent/server/startup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "agent/server/http_read.hpp"
#include "agent/server/random.hpp"
#include "base/fsio.hpp"
#include "base/json_read.hpp"
#include "base/json_write.hpp"
#include "base/text.hpp"

namespace tavrin::agent {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxTokenFileBytes = 65536;
constexpr std::uint64_t kMaxInfoFileBytes = 65536;

fs::path token_path(const fs::path& agent_dir) {
  return agent_dir / "token";
}
fs::path info_path(const fs::path& home) {
  return home / "agent" / "server.json";
}

// A single write may take fewer bytes than asked, so the loop goes on from `done`; an interrupted
// call is repeated. A result of 0 counts as failure, or the loop could spin without progress.
// Empty `bytes` succeed without a write.
bool write_fd_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string version_text() {
  return std::string(kAppVersion) + "+" + std::string(kBuildStamp);
}

// `Served`'s destructor compares the file with this text byte for byte, so the same record must
// give the same text each time.
std::string server_info_json(const ServerInfo& info) {
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::pretty);
  w.begin_object();
  w.key("port").integer(info.port);
  w.key("token").string(info.token);
  w.key("pid").integer(info.pid);
  w.key("version").string(info.version);
  w.end_object();
  return out;
}

// Port and token are required. An absent, mistyped or too large pid leaves 0, and an absent or
// mistyped version leaves the empty string, without failing the read.
std::optional<ServerInfo> parse_server_info(std::string_view text) {
  auto v = base::parse_json(text);
  if (!v || !v->is_object()) return std::nullopt;
  const auto& o = *v;
  auto port = o.find("port");
  auto token = o.find("token");
  auto pid = o.find("pid");
  auto version = o.find("version");
  // The range is checked before the cast to 16 bits below, which would turn 65536 into port 0.
  if (port == o.end() || !port->is_number_unsigned() || port->get<std::uint64_t>() > 65535)
    return std::nullopt;
  if (token == o.end() || !token->is_string()) return std::nullopt;
  ServerInfo info;
  info.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
  info.token = token->get<std::string>();
  if (pid != o.end() && pid->is_number_unsigned() && pid->get<std::uint64_t>() <= UINT32_MAX)
    info.pid = static_cast<std::uint32_t>(pid->get<std::uint64_t>());
  if (version != o.end() && version->is_string()) info.version = version->get<std::string>();
  return info;
}

bool make_private_folder(const fs::path& dir) {
  if (dir.empty()) return true;
  // The parent of "/" is "/" itself; the comparison keeps the root from being handled as its own
  // parent.
  if (dir.has_parent_path() && dir.parent_path() != dir && !base::create_folders(dir.parent_path()))
    return false;
  // mkdir takes the file-creation mask off the mode, so chmod sets 0700 afterwards.
  if (::mkdir(dir.c_str(), 0700) == 0) return ::chmod(dir.c_str(), 0700) == 0;
  if (errno != EEXIST) return false;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  // stat has succeeded here, so errno is set by hand to give the caller a fitting cause: the name
  // exists but is no folder.
  errno = ENOTDIR;
  return false;
}

bool write_private_file(const fs::path& target, std::string_view bytes) {
  const fs::path parent = target.parent_path();
  if (!parent.empty() && !make_private_folder(parent)) return false;
  fs::path tmp;
  int fd = -1;
  // The name joins process id and sequence number, yet a file left by an earlier process with the
  // same id can hold it. Then the next number is tried, up to 64 times; other errors end the loop
  // at once.
  for (int attempt = 0; attempt < 64; ++attempt) {
    tmp = target;
    tmp += "." + std::to_string(::getpid()) + "-" + std::to_string(base::next_tmp_seq()) + ".tmp";
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return false;
  // The data is flushed before the rename, so that a crash cannot leave the target's name on
  // unwritten content. The close is checked too, since it can report a late write error.
  bool ok = ::fchmod(fd, 0600) == 0 && write_fd_all(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    const int err = errno;
    ::unlink(tmp.c_str());
    errno = err;  // the caller may name the cause
    return false;
  }
  // Flushing the folder makes the rename itself durable. A failure here is ignored because the new
  // file is already in place.
  const int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::expected<std::string, ServeError> ensure_token(const fs::path& agent_dir) {
  const fs::path path = token_path(agent_dir);
  if (auto text = base::read_file(path, kMaxTokenFileBytes, false); text && valid_utf8(*text)) {
    const std::string_view token = base::trim(*text);
    if (token.size() >= kMinTokenBytes) {
      // Narrowed through the file itself: a link put in its place is never followed.
      const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      // O_NONBLOCK keeps the open from hanging if the path is a FIFO. Mode 0644 & 077 gives 044
      // and is narrowed; 0600 & 077 gives 0 and is left alone.
      if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) (void)::fchmod(fd, 0600);
        ::close(fd);
      }
      return std::string(token);
    }
  }
  std::string token = random_hex();
  if (!write_private_file(path, token))
    return std::unexpected(ServeError{"start tool server: cannot write the token file " + path.string() +
                                      ": " + std::strerror(errno != 0 ? errno : EIO)});
  return token;
}

Served::Served(ServerInfo info_, std::optional<fs::path> home_, HttpServer http_,
               std::shared_ptr<HttpHandler> server_, std::shared_ptr<CallLog> log_)
    : info(std::move(info_)),
      home(std::move(home_)),
      http(std::move(http_)),
      server(std::move(server_)),
      log(std::move(log_)) {}

// A moved-from optional stays engaged, so `home` is exchanged for nullopt; otherwise the emptied
// object's destructor would still go looking for the discovery file.
Served::Served(Served&& other) noexcept
    : info(std::move(other.info)),
      home(std::exchange(other.home, std::nullopt)),
      http(std::move(other.http)),
      server(std::move(other.server)),
      log(std::move(other.log)) {}

Served::~Served() {
  if (home) {
    // Remove the discovery file only while it still names this server: another server started later on
    // the same data folder has replaced it with its own record and must stay findable.
    const fs::path path = info_path(*home);
    auto text = base::read_file(path, kMaxInfoFileBytes);
    if (text && *text == server_info_json(info)) {
      // The error_code form of remove does not throw, which matters inside a destructor.
      std::error_code ec;
      fs::remove(path, ec);
    }
  }
  http.stop();
  if (log) log->flush();
}

std::expected<Served, ServeError> serve_with(const MakeServer& make, const fs::path& home, std::uint16_t port,
                                             const ServeOptions& options) {
  const fs::path agent_dir = home / "agent";
  auto made = ensure_token(agent_dir);
  if (!made) return std::unexpected(std::move(made.error()));
  std::string token = std::move(*made);
  auto log = std::make_shared<CallLog>(agent_dir / "calls.log", options.log_order);
  // Calling an empty std::function throws, so an empty maker is treated like one that returns
  // null.
  std::shared_ptr<HttpHandler> server = make ? make(log) : nullptr;
  if (!server) return std::unexpected(ServeError{"start tool server: no protocol server"});

  auto listener = listen_loopback(port);
  // Port 0 already asks for a free port, so a retry makes sense just for a given one: if 39927 is
  // taken, the system chooses.
  if (!listener && port != 0) listener = listen_loopback(0);
  if (!listener) return std::unexpected(ServeError{"start tool server: " + listener.error().message()});

  auto http = HttpServer::start(std::move(*listener), server, token, options.limits);
  if (!http) return std::unexpected(ServeError{"start tool server: " + http.error().message()});

  // The record takes the port from the HTTP server, not from the argument, because the fallback
  // listener may have got another one.
  ServerInfo info{http->port(), token, static_cast<std::uint32_t>(::getpid()), version_text()};
  (void)write_private_file(info_path(home), server_info_json(info));
  return Served(std::move(info), home, std::move(*http), std::move(server), std::move(log));
}

}  // namespace tavrin::agent
