// The call log.
#include "agent/server/calllog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

}  // namespace

base::Json shorten(const base::Json& value) {
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    const std::size_t n = base::count_chars(s);
    if (n <= kMaxChars) return value;
    std::string cut(base::take_chars(s, kMaxChars));
    cut += "\xE2\x80\xA6\xEF\xBC\x88";  // "…（"
    cut += std::to_string(n);
    cut += " \xE5\xAD\x97\xEF\xBC\x89";  // " 字）"
    return cut;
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

std::string CallLog::line(std::uint64_t time_ms, std::string_view client, std::string_view tool,
                          const base::Json& args, bool ok, std::string_view result,
                          std::chrono::nanoseconds elapsed) const {
  // Every text is shortened, names included, and arguments too many to show whole (each short, but
  // thousands of them) are logged as their shortened text: a line stays within kMaxLineBytes.
  base::Json obj = base::Json::object();
  obj["time"] = std::to_string(time_ms);
  obj["client"] = shorten(std::string(client));
  obj["tool"] = shorten(std::string(tool));
  obj["args"] = shorten(args);
  obj["ok"] = ok;
  obj["result"] = shorten(std::string(result));
  const auto ms =
      elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  obj["ms"] = static_cast<std::uint64_t>(ms);
  std::string text = base::json_text(obj, base::JsonStyle::compact, order_);
  if (text.size() > kMaxLineBytes) {
    obj["args"] = shorten(base::json_text(obj["args"], base::JsonStyle::compact, order_));
    text = base::json_text(obj, base::JsonStyle::compact, order_);
  }
  return text;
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

  std::lock_guard lock(mutex_);
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kRotateBytes)
    (void)std::rename(path_.c_str(), rotated_path().c_str());
  // Owner-only whatever the file-creation mask, and never through a link put in its place.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return;
  struct stat own {};
  if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode)) {
    ::close(fd);
    return;
  }
  if ((own.st_mode & 0777) != 0600) (void)::fchmod(fd, 0600);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace tavrin::agent
