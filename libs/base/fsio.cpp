#include "base/fsio.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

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
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::expected<void, IoFailure> rename_no_replace(const std::filesystem::path& from,
                                                 const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return std::unexpected(failure("replace", to, errno));
  // File systems without the flag: a hard link never replaces an existing name either.
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(failure("replace", to, errno));
  ::unlink(from.c_str());
  return {};
}

std::uint64_t next_tmp_seq() {
  return g_tmp_seq.fetch_add(1, std::memory_order_relaxed);
}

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
  struct stat st {};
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

namespace {

// The temporary sibling a replacement is written to, open for writing.
struct Temporary {
  std::filesystem::path path;
  int fd = -1;
};

// Creates the target's folder when asked, and the temporary sibling "<target>.<pid>-<seq>.tmp" (never
// through a link, never an existing file) with the permissions of the file it will replace, or those of
// the options for a new one. Failure actions: "create folder", "write".
std::expected<Temporary, IoFailure> open_temporary(const std::filesystem::path& target,
                                                   const AtomicWriteOptions& options) {
  const std::filesystem::path parent = target.parent_path();
  if (options.create_parent && !parent.empty()) {
    if (auto r = create_folders(parent); !r) return std::unexpected(r.error());
  }
  // Keep the permissions of the file being replaced.
  unsigned mode = options.mode;
  bool keep_mode = false;
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
    keep_mode = true;
  }
  Temporary t;
  for (int attempt = 0; attempt < 64; ++attempt) {
    t.path = target;
    t.path += "." + std::to_string(::getpid()) + "-" + std::to_string(next_tmp_seq()) + ".tmp";
    t.fd = ::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (t.fd >= 0 || errno != EEXIST) break;
  }
  if (t.fd < 0) return std::unexpected(failure("write", t.path, errno));
  // The umask may have narrowed the mode; set before any data so the flush of the data carries it. A
  // failure to widen it again is not worth losing the save.
  if (keep_mode) (void)::fchmod(t.fd, mode);
  return t;
}

// Size from which a replaced file is removed by the remover.
constexpr off_t kRemoveLaterBytes = off_t{1} << 20;

// Removes files on a thread of its own. Replacing a file frees the old one's blocks, which on some file
// systems (discarding ones) takes milliseconds per megabyte; the old file is kept under a temporary name
// through the rename and removed here, after the save has returned. Names still queued when the process
// exits are removed before it ends; a process killed meanwhile leaves a temporary sibling that the next
// save of that file removes.
class Remover {
 public:
  // Waits until every queued name is gone.
  void finish() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
  }

  static Remover& get() {
    static Remover remover;
    return remover;
  }

  void remove(std::filesystem::path path) {
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable() && !stopping_) {
        try {
          thread_ = std::thread([this] { run(); });
        } catch (...) {
        }
      }
      if (thread_.joinable()) {
        queue_.push_back(std::move(path));
        path.clear();
      }
    }
    if (path.empty())
      wake_.notify_one();
    else
      ::unlink(path.c_str());  // no thread to be had
  }

  ~Remover() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      if (queue_.empty()) return;
      std::filesystem::path next = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      ::unlink(next.c_str());
      lock.lock();
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::filesystem::path> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// Flushes and closes the written temporary file, renames it over the target and flushes the folder; on
// failure removes it. `err` is a failure met while writing (0: none). Failure actions: "write", "replace".
std::expected<void, IoFailure> finish_temporary(Temporary& t, const std::filesystem::path& target,
                                                const AtomicWriteOptions& options, int err) {
  bool ok = err == 0;
  if (ok) ok = sync_fd(t.fd, err);
  if (::close(t.fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  t.fd = -1;
  if (!ok) {
    ::unlink(t.path.c_str());
    return std::unexpected(failure("write", t.path, err));
  }
  std::filesystem::path replaced;
  if (!options.replace_existing) {
    if (auto r = rename_no_replace(t.path, target); !r) {
      ::unlink(t.path.c_str());
      return r;
    }
  } else {
    // A large file being replaced keeps a second name until the save is done, so the rename does not
    // free its blocks; the remover does that afterwards. Without that name (a small file, or a file
    // system that refuses hard links) the rename frees them itself.
    std::filesystem::path old;
    struct stat st {};
    bool kept = false;
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kRemoveLaterBytes) {
      old = target;
      old += "." + std::to_string(::getpid()) + "-" + std::to_string(next_tmp_seq()) + ".tmp";
      kept = ::link(target.c_str(), old.c_str()) == 0;
    }
    if (::rename(t.path.c_str(), target.c_str()) != 0) {
      int e = errno;
      ::unlink(t.path.c_str());
      if (kept) ::unlink(old.c_str());
      return std::unexpected(failure("replace", target, e));
    }
    if (kept) replaced = std::move(old);
  }
  // Make the rename itself durable.
  const std::filesystem::path parent = target.parent_path();
  int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    int ignored = 0;
    sync_fd(dfd, ignored);
    ::close(dfd);
  }
  if (!replaced.empty()) Remover::get().remove(std::move(replaced));
  remove_stale_temporaries(target);
  return {};
}

}  // namespace

void finish_removals() {
  Remover::get().finish();
}

std::expected<void, IoFailure> write_bytes_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                  const AtomicWriteOptions& options) {
  auto t = open_temporary(target, options);
  if (!t) return std::unexpected(t.error());
  int err = 0;
  (void)write_all(t->fd, bytes, err);
  return finish_temporary(*t, target, options, err);
}

std::expected<void, IoFailure> write_pieces_atomic(const std::filesystem::path& target,
                                                   std::span<const std::string_view> pieces,
                                                   const AtomicWriteOptions& options) {
  auto t = open_temporary(target, options);
  if (!t) return std::unexpected(t.error());
  int err = 0;
  constexpr std::size_t kBatch = 512;  // below every system's limit of pieces per call
  std::vector<iovec> batch;
  batch.reserve(std::min(kBatch, pieces.size()));
  std::size_t next = 0;
  while (err == 0 && next < pieces.size()) {
    batch.clear();
    for (; next < pieces.size() && batch.size() < kBatch; ++next) {
      if (pieces[next].empty()) continue;
      batch.push_back(iovec{const_cast<char*>(pieces[next].data()), pieces[next].size()});
    }
    std::size_t at = 0;  // the first piece of the batch not yet written whole
    while (at < batch.size()) {
      const ssize_t n = ::writev(t->fd, batch.data() + at, static_cast<int>(batch.size() - at));
      if (n < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      if (n == 0) {
        err = EIO;
        break;
      }
      // Skip what went out; a piece written in part goes on from where it stopped.
      auto left = static_cast<std::size_t>(n);
      while (at < batch.size() && left >= batch[at].iov_len) left -= batch[at++].iov_len;
      if (left > 0) {
        batch[at].iov_base = static_cast<char*>(batch[at].iov_base) + left;
        batch[at].iov_len -= left;
      }
    }
  }
  return finish_temporary(*t, target, options, err);
}

// ---------------------------------------------------------------------------------------------------
// Writing while the bytes are made

struct AtomicFileWriter::State {
  std::filesystem::path target;
  AtomicWriteOptions options;
  Temporary file;
  std::uint64_t reserved = 0;  // bytes set aside on the device by the open
  std::uint64_t handed = 0;    // bytes handed over
  bool finished = false;       // committed, or failed to commit
  // The first piece waits here: a text that comes in one piece is written without a helper thread.
  std::string held;
  bool holding = false;

  // Shared with the helper thread.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;
  std::vector<std::string> spare;
  bool closing = false;
  int error = 0;
  std::thread helper;

  // The helper's loop: writes the queued pieces in order and starts each one's transfer to the device,
  // so the flush at the end finds most of the file already written.
  void run() {
    std::uint64_t written = 0;
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return !queue.empty() || closing; });
      if (queue.empty()) return;
      std::string piece = std::move(queue.front());
      queue.pop_front();
      const bool failed = error != 0;
      lock.unlock();
      int err = 0;
      if (!failed) {
        if (write_all(file.fd, piece, err)) {
          (void)::sync_file_range(file.fd, static_cast<off64_t>(written), static_cast<off64_t>(piece.size()),
                                  SYNC_FILE_RANGE_WRITE);
          written += piece.size();
        }
      }
      piece.clear();
      lock.lock();
      if (err != 0 && error == 0) error = err;
      spare.push_back(std::move(piece));
    }
  }

  void stop_helper() {
    if (!helper.joinable()) return;
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    wake.notify_one();
    helper.join();
  }

  void queue_piece(std::string& piece) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(piece));
      piece = std::string();
      if (!spare.empty()) {
        piece = std::move(spare.back());
        spare.pop_back();
      }
    }
    wake.notify_one();
  }

  ~State() {
    stop_helper();
    if (file.fd >= 0) {
      ::close(file.fd);
      ::unlink(file.path.c_str());
    }
  }
};

AtomicFileWriter::AtomicFileWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept = default;
AtomicFileWriter::~AtomicFileWriter() = default;

std::expected<AtomicFileWriter, IoFailure> AtomicFileWriter::open(const std::filesystem::path& target,
                                                                  const AtomicWriteOptions& options,
                                                                  std::uint64_t size_hint) {
  auto t = open_temporary(target, options);
  if (!t) return std::unexpected(t.error());
  auto state = std::make_unique<State>();
  state->target = target;
  state->options = options;
  state->file = *t;
  // One extent for the whole file where the file system can; cut back on commit when the text is shorter.
  if (size_hint > 0 && ::fallocate(state->file.fd, 0, 0, static_cast<off_t>(size_hint)) == 0)
    state->reserved = size_hint;
  return AtomicFileWriter(std::move(state));
}

std::uint64_t AtomicFileWriter::size() const {
  return state_->handed;
}

void AtomicFileWriter::write(std::string& piece) {
  State& s = *state_;
  if (piece.empty() || s.finished) return;
  s.handed += piece.size();
  if (!s.holding && !s.helper.joinable()) {
    s.held.swap(piece);
    s.holding = true;
    piece.clear();
    return;
  }
  if (!s.helper.joinable()) {
    try {
      s.helper = std::thread([&s] { s.run(); });
    } catch (...) {
      // No thread to be had: write here instead.
      int err = 0;
      if (!write_all(s.file.fd, s.held, err) || !write_all(s.file.fd, piece, err)) {
        if (s.error == 0) s.error = err;
      }
      s.held.clear();
      s.holding = false;
      piece.clear();
      return;
    }
  }
  if (s.holding) {
    s.holding = false;
    s.queue_piece(s.held);
    s.held.clear();
  }
  s.queue_piece(piece);
}

std::expected<void, IoFailure> AtomicFileWriter::commit() {
  State& s = *state_;
  if (s.finished) return std::unexpected(failure("write", s.file.path, EINVAL));
  s.finished = true;
  s.stop_helper();
  int err = s.error;
  if (err == 0 && s.holding) (void)write_all(s.file.fd, s.held, err);
  s.held = std::string();
  if (err == 0 && s.reserved > s.handed && ::ftruncate(s.file.fd, static_cast<off_t>(s.handed)) != 0)
    err = errno;
  return finish_temporary(s.file, s.target, s.options, err);
}

}  // namespace tavrin::base
