// The call log.
#include "agent/server/calllog.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

#include "agent/server/startup.hpp"
#include "base/text.hpp"

namespace tavrin::agent {

namespace {

constexpr std::size_t kMaxChars = 300;

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// `text` cut as `shorten` cuts a string; nothing when it stays whole. Only a text of more than 300 bytes
// can have more than 300 characters, so most are never counted.
std::optional<std::string> cut_text(std::string_view text) {
  if (text.size() <= kMaxChars) return std::nullopt;
  const std::size_t n = base::count_chars(text);
  if (n <= kMaxChars) return std::nullopt;
  std::string cut(base::take_chars(text, kMaxChars));
  cut += "\xE2\x80\xA6\xEF\xBC\x88";  // "…（"
  cut += std::to_string(n);
  cut += " \xE5\xAD\x97\xEF\xBC\x89";  // " 字）"
  return cut;
}

}  // namespace

base::Json shorten(const base::Json& value) {
  if (value.is_string()) {
    if (auto cut = cut_text(value.get_ref<const std::string&>())) return *cut;
    return value;
  }
  if (value.is_array() || value.is_object()) {
    // Shortened in place in a copy, so member names, order and any repeated names stay as they were.
    base::Json out = value;
    for (auto it = out.begin(); it != out.end(); ++it) *it = shorten(*it);
    return out;
  }
  return value;
}

CallLog::CallLog(std::filesystem::path path, base::KeyOrder order) : path_(std::move(path)), order_(order) {
  // The agent folder holds the token too: made owner-only.
  if (path_.has_parent_path()) (void)make_private_folder(path_.parent_path());
}

std::filesystem::path CallLog::rotated_path() const {
  std::filesystem::path p = path_;
  p.replace_extension("1.log");
  return p;
}

namespace {

void append_short_string(std::string& out, std::string_view text) {
  if (auto cut = cut_text(text))
    base::append_json_string(out, *cut);
  else
    base::append_json_string(out, text);
}

// What `json_text(shorten(value), compact, order)` gives, written without copying the tree.
void write_short(base::JsonWriter& w, const base::Json& v, bool sorted) {
  if (v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    if (auto cut = cut_text(text))
      w.string(*cut);
    else
      w.string(text);
    return;
  }
  if (v.is_array()) {
    w.begin_array();
    for (const auto& e : v) write_short(w, e, sorted);
    w.end_array();
    return;
  }
  if (v.is_object()) {
    const auto& members = v.get_ref<const base::Json::object_t&>();
    w.begin_object();
    if (sorted) {
      std::vector<const base::Json::object_t::value_type*> order;
      order.reserve(members.size());
      for (const auto& m : members) order.push_back(&m);
      std::stable_sort(order.begin(), order.end(),
                       [](const auto* a, const auto* b) { return a->first < b->first; });
      for (const auto* m : order) {
        w.key(m->first);
        write_short(w, m->second, sorted);
      }
    } else {
      for (const auto& [k, e] : members) {
        w.key(k);
        write_short(w, e, sorted);
      }
    }
    w.end_object();
    return;
  }
  w.json(v);
}

}  // namespace

std::string CallLog::line(std::uint64_t time_ms, std::string_view client, std::string_view tool,
                          const base::Json& args, bool ok, std::string_view result,
                          std::chrono::nanoseconds elapsed) const {
  // Every text is shortened, names included, and arguments too many to show whole (each short, but
  // thousands of them) are logged as their shortened text: a line stays within kMaxLineBytes.
  const bool sorted = order_ == base::KeyOrder::sorted;
  std::string args_text;
  {
    base::JsonWriter w(args_text);
    w.set_lenient(true);
    w.set_sorted_keys(sorted);
    write_short(w, args, sorted);
  }
  const auto ms =
      elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // The members in their order (stored: as listed; sorted: by name), compact.
  auto compose = [&](std::string_view args_json) {
    std::string out;
    out.reserve(args_json.size() + client.size() + tool.size() + result.size() + 96);
    auto time = [&] {
      out += "\"time\":\"";
      out += std::to_string(time_ms);
      out += '"';
    };
    auto client_m = [&] {
      out += "\"client\":";
      append_short_string(out, client);
    };
    auto tool_m = [&] {
      out += "\"tool\":";
      append_short_string(out, tool);
    };
    auto args_m = [&] {
      out += "\"args\":";
      out += args_json;
    };
    auto ok_m = [&] { out += ok ? "\"ok\":true" : "\"ok\":false"; };
    auto result_m = [&] {
      out += "\"result\":";
      append_short_string(out, result);
    };
    auto ms_m = [&] {
      out += "\"ms\":";
      out += std::to_string(static_cast<std::uint64_t>(ms));
    };
    out += '{';
    if (sorted) {
      args_m(), out += ',', client_m(), out += ',', ms_m(), out += ',', ok_m(), out += ',', result_m(),
          out += ',', time(), out += ',', tool_m();
    } else {
      time(), out += ',', client_m(), out += ',', tool_m(), out += ',', args_m(), out += ',', ok_m(),
          out += ',', result_m(), out += ',', ms_m();
    }
    out += '}';
    return out;
  };
  std::string text = compose(args_text);
  if (text.size() > kMaxLineBytes) {
    std::string as_text;
    append_short_string(as_text, args_text);
    text = compose(as_text);
  }
  return text;
}

CallLog::~CallLog() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (writer_.joinable()) writer_.join();
  close_file();
}

void CallLog::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = queued_;
  if (done_ >= target) return;
  ++flushing_;
  wake_.notify_one();  // the writer may be gathering lines
  written_.wait(lock, [&] { return done_ >= target; });
  --flushing_;
}

void CallLog::run_writer() {
  ::pthread_setname_np(::pthread_self(), "calls-log");
  std::string batch;
  std::vector<std::size_t> ends;
  std::unique_lock lock(mutex_);
  while (true) {
    if (pending_.empty()) {
      if (stop_) return;
      idle_ = true;
      wake_.wait(lock, [&] { return stop_ || !pending_.empty(); });
      idle_ = false;
      continue;
    }
    // Lines that follow soon go out in the same write: a busy server wakes the writer once per
    // gathering time, not once per call. A flush, the stop or a large queue ends the wait.
    wake_.wait_for(lock, kGather, [&] { return stop_ || flushing_ > 0 || pending_.size() >= kBatchBytes; });
    batch.swap(pending_);
    ends.swap(pending_ends_);
    const std::uint64_t upto = queued_;
    lock.unlock();
    try {
      write_lines(batch, ends);
    } catch (...) {
      // out of memory naming the rotated file: these lines are lost, the writer goes on
    }
    batch.clear();
    ends.clear();
    lock.lock();
    done_ = upto;
    written_.notify_all();
  }
}

void CallLog::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool CallLog::open_current() {
  if (fd_ >= 0) {
    // Still the file at the path? Another process may have rotated it away, or someone removed it or put
    // something else (a link) in its place.
    struct stat at {};
    if (::lstat(path_.c_str(), &at) == 0 && static_cast<std::uint64_t>(at.st_dev) == dev_ &&
        static_cast<std::uint64_t>(at.st_ino) == ino_)
      return true;
    close_file();
  }
  // Owner-only whatever the file-creation mask, and never through a link put in its place.
  const int fd =
      ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return false;
  struct stat own {};
  if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode)) {
    ::close(fd);
    return false;
  }
  if ((own.st_mode & 0777) != 0600) (void)::fchmod(fd, 0600);
  fd_ = fd;
  dev_ = static_cast<std::uint64_t>(own.st_dev);
  ino_ = static_cast<std::uint64_t>(own.st_ino);
  return true;
}

void CallLog::write_lines(const std::string& text, const std::vector<std::size_t>& ends) {
  std::size_t line = 0;  // the next line to write
  std::size_t from = 0;  // its first byte
  while (line < ends.size()) {
    if (!open_current()) return;  // the lines are lost
    struct stat st {};
    std::uint64_t size = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (size > kRotateBytes) {
      // Rotation: a failure to rename leaves the lines going to the current file.
      if (std::rename(path_.c_str(), rotated_path().c_str()) == 0) {
        close_file();
        if (!open_current()) return;
        size = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
      }
    }
    // Each line goes in while the file is within the bound before it: the run ends with the line that
    // crosses it, and the rotation above runs before the next one.
    std::size_t last = line;
    do {
      size += ends[last] - (last == 0 ? 0 : ends[last - 1]);
      ++last;
    } while (last < ends.size() && size <= kRotateBytes);
    const std::size_t to = ends[last - 1];
    while (from < to) {
      const ssize_t n = ::write(fd_, text.data() + from, to - from);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // disk full or the like: the rest of the lines is lost
      from += static_cast<std::size_t>(n);
    }
    line = last;
  }
}

void CallLog::append(std::string_view client, std::string_view tool, const base::Json& args, bool ok,
                     std::string_view result, std::chrono::nanoseconds elapsed) {
  std::string text;
  try {
    text = line(now_ms(), client, tool, args, ok, result, elapsed);
  } catch (...) {
    return;  // a value the JSON library refuses: the line is lost, the call is not
  }
  text += '\n';

  std::unique_lock lock(mutex_);
  if (pending_.size() + text.size() > kMaxPendingBytes) return;  // the disk is stalled: the line is lost
  pending_ += text;
  pending_ends_.push_back(pending_.size());
  ++queued_;
  if (writer_.joinable()) {
    // One wake-up is enough for all lines queued until the writer runs; a gathering writer is woken
    // early only when the queue crosses kBatchBytes.
    const bool wake =
        idle_ || (pending_.size() >= kBatchBytes && pending_.size() - text.size() < kBatchBytes);
    idle_ = false;
    lock.unlock();
    if (wake) wake_.notify_one();
    return;
  }
  try {
    writer_ = std::thread([this] { run_writer(); });
    return;
  } catch (...) {
    // No thread can be made now: this line is written in the caller, under the lock (a later append
    // tries to start the writer again).
  }
  std::string batch;
  std::vector<std::size_t> ends;
  batch.swap(pending_);
  ends.swap(pending_ends_);
  try {
    write_lines(batch, ends);
  } catch (...) {
  }
  done_ = queued_;
}

}  // namespace tavrin::agent
