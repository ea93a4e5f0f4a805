/*
 * Finds the application's data folder, turns paths and times into display text, replaces small
 * files through a temporary one, and loads and saves the open document. The helpers keep no state
 * beyond a serial number for temporary names. AppState::load and AppState::save_to both bring the
 * document, its path and its revision marks into step; save_to does so only after save_file has
 * succeeded, so a failed save leaves the path and the marks as they were.
 */
#include "state/files.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include "base/fsio.hpp"
#include "base/text.hpp"
#include "model/storage.hpp"
#include "state/app_state.hpp"

namespace fs = std::filesystem;

namespace tavrin::app {

namespace {

// Copies the value at once, since the returned pointer need not stay valid after later changes to
// the environment. An unset variable gives none, an empty one an empty string.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::optional<fs::path> support_dir() {
#if defined(__APPLE__)
  auto home = env("HOME");
  if (!home) return std::nullopt;
  return fs::path(*home) / "Library" / "Application Support" / "Tavrin";
#else
  // A relative or empty XDG_DATA_HOME is ignored, as the XDG convention asks, and the folder under
  // HOME is used instead.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / "tavrin";
  }
  auto home = env("HOME");
  if (!home) return std::nullopt;
  return fs::path(*home) / ".local" / "share" / "tavrin";
#endif
}

// For display only: the text is rebuilt from decoded characters, so a file name that is not valid
// UTF-8 comes out changed and would no longer open the file. The loop relies on decode_utf8 moving
// `pos` forward.
std::string lossy_text(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) base::append_utf8(out, base::decode_utf8(bytes, pos));
  return out;
}

// Compares names component by component without touching the disk: "a//b" equals "a/b", but "a/b/"
// differs from "a/b", and a link is not the same as the file it leads to.
bool same_path(const fs::path& a, const fs::path& b) {
  auto ia = a.begin();
  auto ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    if (ia->native() != ib->native()) return false;
  }
  return ia == a.end() && ib == b.end();
}

std::expected<void, std::string> replace_through_json_tmp(const fs::path& file, std::string_view text) {
  if (file.has_parent_path()) {
    if (auto made = base::create_folders(file.parent_path()); !made)
      return std::unexpected(made.error().message());
  }
  // A name of this write's own beside the file: two running windows may write the same file at once.
  static std::atomic<std::uint64_t> serial{0};
  fs::path tmp = file;
  // "settings.json" becomes something like "settings.json.tmp.4711.0": the process id separates
  // running copies, the serial the writes within one. The name stays in the same folder, which the
  // rename below needs.
  tmp.replace_extension(fmt::format("json.tmp.{}.{}", static_cast<long>(::getpid()), serial.fetch_add(1)));
  // The "x" makes the call fail if the name already exists, instead of emptying that file.
  std::FILE* f = std::fopen(tmp.c_str(), "wbx");
  if (f == nullptr) return std::unexpected(fmt::format("write {}: {}", tmp.string(), std::strerror(errno)));
  const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here first. The
  // file is closed even after a short write, and only then removed.
  const bool closed = std::fclose(f) == 0;
  std::error_code ec;
  if (!wrote || !closed) {
    fs::remove(tmp, ec);
    return std::unexpected(fmt::format("write {}: could not write the whole file", tmp.string()));
  }
  // Up to this point the old file is untouched; a reader finds either the old text or the new one,
  // not a part of it.
  fs::rename(tmp, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return std::unexpected(fmt::format("replace {}: {}", file.string(), ec.message()));
  }
  return {};
}

std::string tilde(const fs::path& path) {
  if (auto home = env("HOME")) {
    const fs::path h(*home);
    auto ih = h.begin();
    auto ip = path.begin();
    // Trailing empty components (a home written with a final slash) do not count.
    auto h_end = h.end();
    // The root folder alone has no file name either, but its only component must count, hence the
    // test for a relative part.
    if (h.has_relative_path() && !h.has_filename()) --h_end;
    bool inside = true;
    for (; ih != h_end; ++ih, ++ip) {
      // Whole components are compared, so with a home of "/home/u" the path "/home/u/songs" gives
      // "~/songs" while "/home/u2" stays as it is. A path that ends before the home does is
      // outside it.
      if (ip == path.end() || ih->native() != ip->native()) {
        inside = false;
        break;
      }
    }
    if (inside) {
      std::string rest;
      for (; ip != path.end(); ++ip) {
        if (ip->empty()) continue;
        if (!rest.empty()) rest += '/';
        rest += ip->native();
      }
      if (rest.empty()) return "~";
      return "~/" + lossy_text(rest);
    }
  }
  return lossy_text(path.native());
}

std::string local_time(std::chrono::system_clock::time_point time) {
  // Rounds down, so a moment before 1970 with a fraction of a second does not slip into the next
  // second.
  const auto secs = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return "";
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return std::string(buf, n);
}

std::string local_time(fs::file_time_type time) {
  // File times use a clock of their own with its own resolution, so they are converted and then
  // cast to the duration the other overload takes.
  return local_time(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(time)));
}

// ---------------------------------------------------------------------------------------------------
// Loading and saving the open document

void AppState::load(model::Project project, std::optional<fs::path> file) {
  // The revision always rises above that of the replaced document, so a number remembered from it
  // cannot match the new one. With revision 12 open, a project at 3 is loaded as 13 and one at 20
  // keeps 20.
  project.revision = std::max(project.revision, doc.project.revision + 1);
  const std::uint64_t revision = project.revision;
  // Without a file there is no saved revision at all. The number was copied out beforehand because
  // the project is moved away below.
  saved_revision = file ? std::optional(revision) : std::nullopt;
  autosaved_revision = revision;
  set_file_content(project);
  doc.replace(std::move(project));
  select_defaults();
  path = std::move(file);
  own_autosaves.clear();  // the replaced document's autosaves are no longer this document's
  save_error.reset();
  // An unfinished gesture is dropped with the document it belonged to, whereas save_to finishes
  // it.
  live_gesture.reset();
  auto_cache.reset();
  reset_engine();
  playing = false;
  stop_pending = false;
  position = 0;
  play_start = 0;
}

namespace {

using model::storage::StorageError;

// The overwrite check, a rolling backup of the file's current contents, then the atomic write. An old
// backup that cannot be deleted does not cost the user the save: it comes back as a problem to report.
std::expected<std::vector<StorageError>, StorageError> save_file(const fs::path& target,
                                                                 const model::Project& project) {
  // Both the check and the backup come before the write, and a failure in either returns with the
  // target not yet written.
  if (auto c = model::storage::check_overwrite(target); !c) return std::unexpected(c.error());
  auto backup = model::storage::write_backup(target, /*skip_unchanged=*/false);
  if (!backup) return std::unexpected(backup.error());
  // The file's present size is the best guess of the new text's size.
  std::error_code ec;
  const auto old_size = fs::file_size(target, ec);
  // A target that does not exist yet has no size, and 0 is passed for it.
  if (auto w =
          model::storage::save_project_atomic(target, project, ec ? 0 : static_cast<std::size_t>(old_size));
      !w) {
    return std::unexpected(w.error());
  }
  return std::move(backup->problems);
}

}  // namespace

std::expected<void, StorageError> AppState::save_to(const fs::path& target) {
  // Must come before the project is read, so that whatever finishing the gesture changes is part
  // of both the written file and the revision recorded below.
  finish_live_gesture();
  auto saved = save_file(target, doc.project);
  if (!saved) {
    const std::string text = saved.error().message();
    save_error = text;
    say_error(fmt::format("保存失败：{}", text));
    return std::unexpected(saved.error());
  }
  // Set only after the write succeeded, so a failed save under a new name leaves the document tied
  // to its old file.
  path = target;
  saved_revision = doc.project.revision;
  autosaved_revision = doc.project.revision;
  set_file_content(doc.project);
  save_error.reset();
  // A leftover old backup is reported as an error message, yet the save counts as successful; only
  // the first such problem is shown.
  if (saved->empty()) {
    say("已保存");
  } else {
    say_error(fmt::format("已保存，但旧备份删不掉：{}", saved->front().message()));
  }
  return {};
}

}  // namespace tavrin::app
