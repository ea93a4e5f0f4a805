#include "base/fsio.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

namespace tavrin::base {

namespace {

std::atomic<std::uint64_t> g_tmp_seq{0};

IoFailure failure(std::string action, const std::filesystem::path& path, int err) {
  return IoFailure{std::move(action), path.string(), std::strerror(err), err};
}

bool write_all(int fd, std::string_view bytes, int& err) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) {
      err = EIO;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool sync_fd(int fd, int& err) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    err = errno;
    return false;
  }
  return true;
}

// The process id in "<name>.<pid>-<seq>.tmp" when `entry` is such a temporary sibling of `name`.
std::optional<pid_t> temporary_owner(std::string_view entry, std::string_view name) {
  if (entry.size() <= name.size() + 1 || entry.substr(0, name.size()) != name || entry[name.size()] != '.')
    return std::nullopt;
  std::string_view rest = entry.substr(name.size() + 1);
  constexpr std::string_view suffix = ".tmp";
  if (rest.size() <= suffix.size() || rest.substr(rest.size() - suffix.size()) != suffix) return std::nullopt;
  rest.remove_suffix(suffix.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 9 || dash + 1 == rest.size()) return std::nullopt;
  pid_t pid = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i == dash) continue;
    if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
    if (i < dash) pid = pid * 10 + (rest[i] - '0');
  }
  if (pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::size_t remove_stale_temporaries(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  if (name.empty()) return 0;
  const std::filesystem::path parent = target.parent_path();
  DIR* dir = ::opendir(parent.empty() ? "." : parent.c_str());
  if (dir == nullptr) return 0;
  const pid_t self = ::getpid();
  std::size_t removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    auto owner = temporary_owner(e->d_name, name);
    if (!owner || *owner == self) continue;
    // Only a process that is certainly gone: a live one (or one we may not signal) may still be saving.
    if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st{};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::expected<void, IoFailure> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return std::unexpected(failure("replace", to, errno));
  // File systems without the flag: a hard link never replaces an existing name either.
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(failure("replace", to, errno));
  ::unlink(from.c_str());
  return {};
}

std::uint64_t next_tmp_seq() { return g_tmp_seq.fetch_add(1, std::memory_order_relaxed); }

std::filesystem::path tidy_path(const std::filesystem::path& path) {
  std::filesystem::path out;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  if (out.empty() && !path.empty()) return ".";
  return out;
}

std::expected<std::string, IoFailure> read_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                bool follow_links) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW));
  if (fd < 0) return std::unexpected(failure("read", path, errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return std::unexpected(failure("read", path, e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(failure("read", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::unexpected(failure("read", path, EFBIG));
  }
  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      // The file may have grown since fstat; read on in steps up to the limit.
      if (out.size() >= max_bytes) break;
      out.resize(std::min<std::uint64_t>(out.size() + 65536, max_bytes));
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      int e = errno;
      ::close(fd);
      return std::unexpected(failure("read", path, e));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

std::expected<void, IoFailure> create_folders(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(IoFailure{"create folder", dir.string(), ec.message(), ec.value()});
  return {};
}

std::expected<void, IoFailure> write_bytes_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                  const AtomicWriteOptions& options) {
  const std::filesystem::path parent = target.parent_path();
  if (options.create_parent && !parent.empty()) {
    if (auto r = create_folders(parent); !r) return r;
  }

  // Keep the permissions of the file being replaced.
  unsigned mode = options.mode;
  bool keep_mode = false;
  struct stat old{};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
    keep_mode = true;
  }

  std::filesystem::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 64; ++attempt) {
    tmp = target;
    tmp += "." + std::to_string(::getpid()) + "-" + std::to_string(next_tmp_seq()) + ".tmp";
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(failure("write", tmp, errno));

  int err = 0;
  bool ok = write_all(fd, bytes, err);
  if (ok && keep_mode && ::fchmod(fd, mode) != 0) {
    // The umask may have narrowed the mode; a failure to widen it again is not worth losing the save.
  }
  if (ok) ok = sync_fd(fd, err);
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return std::unexpected(failure("write", tmp, err));
  }
  if (!options.replace_existing) {
    if (auto r = rename_no_replace(tmp, target); !r) {
      ::unlink(tmp.c_str());
      return r;
    }
  } else if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(failure("replace", target, e));
  }
  // Make the rename itself durable.
  int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    int ignored = 0;
    sync_fd(dfd, ignored);
    ::close(dfd);
  }
  remove_stale_temporaries(target);
  return {};
}

}  // namespace tavrin::base
