/*
 * Stores two things that outlive a session: the short list of recent projects and the autosaves of
 * unsaved work. The list is read, changed in memory by remember or remove and written back through
 * to_json, whose text is complete before the file is touched. An autosave gets its name from
 * autosave_path, may have a companion note with the project's path, and is found again by its
 * suffix in find_autosaves. Reading skips what it cannot use, while saving the list reports its
 * errors.
 */
#include "state/recent.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "base/fsio.hpp"
#include "base/json_read.hpp"
#include "base/json_write.hpp"
#include "model/storage.hpp"
#include "state/app_state.hpp"
#include "state/files.hpp"

namespace fs = std::filesystem;

namespace tavrin::app {

namespace {

// Relies on lossy_text altering invalid text: whatever it returns unchanged counts as valid.
bool valid_utf8(const std::string& s) {
  return lossy_text(s) == s;
}

base::ReadStatus read_entry(const base::Json& v, RecentEntry& e) {
  std::string path;
  base::ReadStatus st =
      base::read_record(v, {.expecting = "struct RecentEntry"},
                        {base::Field::required("path", path), base::Field::required("name", e.name)});
  if (st) e.path = fs::path(path);
  return st;
}

}  // namespace

RecentList RecentList::load(const fs::path& file) {
  auto bytes = base::read_file(file, std::uint64_t{16} << 20);
  if (!bytes) return {};
  auto tree = base::parse_json(*bytes, {.max_depth = 16, .duplicates = base::DuplicateKeys::keep});
  if (!tree) return {};
  RecentList list;
  auto read_projects = [&list](const base::Json& v) -> base::ReadStatus {
    return base::read_seq_each(v, [&list](const base::Json& item, std::size_t) -> base::ReadStatus {
      RecentEntry e;
      if (auto st = read_entry(item, e); !st) return st;
      list.projects.push_back(std::move(e));
      return {};
    });
  };
  auto st = base::read_record(*tree, {.expecting = "struct RecentList"},
                              {base::Field("projects", base::Need::required, read_projects)});
  // Entries read before a faulty one are already in `list`; returning a fresh one drops them, so
  // one bad entry empties the whole list.
  if (!st) return {};
  return list;
}

std::expected<std::string, std::string> RecentList::to_json() const {
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::pretty);
  w.begin_object().key("projects").begin_array();
  for (const auto& e : projects) {
    // A path on disk may hold bytes that JSON text cannot, and one such path fails the whole list,
    // so `save` writes nothing.
    if (!valid_utf8(e.path.native()))
      return std::unexpected(fmt::format("path is not UTF-8: {}", tilde(e.path)));
    w.begin_object().key("path").string(e.path.native()).key("name").string(e.name).end_object();
  }
  w.end_array().end_object();
  if (auto done = w.finish(); !done) return std::unexpected(done.error().message());
  return out;
}

std::expected<void, std::string> RecentList::save(const fs::path& file) const {
  auto text = to_json();
  if (!text) return std::unexpected(text.error());
  return replace_through_json_tmp(file, *text);
}

void RecentList::remove(const fs::path& p) {
  std::erase_if(projects, [&](const RecentEntry& e) { return same_path(e.path, p); });
}

void RecentList::remember(const fs::path& p, std::string name) {
  // Removing first moves a reopened project to the front instead of listing it twice. `p` must not
  // refer to an entry of this list, as it is read again after the removal.
  remove(p);
  projects.insert(projects.begin(), RecentEntry{p, std::move(name)});
  if (projects.size() > kMaxEntries) projects.resize(kMaxEntries);
}

// ---------------------------------------------------------------------------------------------------
// Autosaves

std::string autosave_file_name(std::string base) {
  std::replace(base.begin(), base.end(), ':', '_');
  std::replace(base.begin(), base.end(), '/', '_');
  return base + ".autosave.tavrin";
}

std::string autosave_path_tag(const fs::path& project_file) {
  std::error_code ec;
  fs::path full = fs::absolute(project_file, ec);
  if (ec) full = project_file;
  // 64-bit FNV-1a: stable across runs and builds, so a project keeps its autosave name.
  std::uint64_t h = 0xcbf29ce484222325ull;
  // Normalising works on the text alone: "/a/./b/../c" and "/a/c" get one tag, but a symbolic link
  // and its target are hashed as different paths.
  const fs::path normal = full.lexically_normal();
  for (unsigned char c : normal.native()) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  // XOR folds the upper 32 bits into the lower, so all 64 take part in the 8 digits.
  return fmt::format("{:08x}", static_cast<std::uint32_t>(h ^ (h >> 32)));
}

std::string new_autosave_session() {
  std::uint32_t value = 0;
  try {
    std::random_device device;
    value = device();
  } catch (...) {
    // No entropy source: the clock and the process id still differ between sessions.
    value = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<std::uint32_t>(::getpid()) << 16);
  }
  return fmt::format("{:08x}", value);
}

fs::path source_note(const fs::path& autosave) {
  fs::path p = autosave;
  p += ".source";
  return p;
}

fs::path AppState::autosave_path(const fs::path& folder) const {
  std::string base;
  std::string tag;
  const bool named = path && path->has_filename() && path->filename() != "." && path->filename() != "..";
  if (named) {
    // A leading dot does not start an extension; a name without a dot is its own stem.
    base = lossy_text(path->stem().native());
    tag = autosave_path_tag(*path);
  } else {
    base = doc.project.name;
    tag = autosave_session;
  }
  // Keep the file name well inside the file system's limit; the tag keeps shortened names apart.
  constexpr std::size_t kMaxBaseBytes = 120;
  // base[cut] is the first byte dropped; while it is a continuation byte the cut moves left. With
  // one ASCII letter and forty 3-byte characters (121 bytes), byte 120 ends the last character, so
  // the cut goes back to 118, where that character starts.
  if (base.size() > kMaxBaseBytes) {
    std::size_t cut = kMaxBaseBytes;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0u) == 0x80u) --cut;  // on a character edge
    base.resize(cut);
  }
  return folder / autosave_file_name(std::move(base) + "-" + tag);
}

std::vector<Autosave> find_autosaves(const fs::path& folder) {
  std::vector<Autosave> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    const std::string& text = p.native();
    static constexpr std::string_view suffix = ".autosave.tavrin";
    // Companion notes end in ".source" and so fail this test.
    if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::error_code mec;
    if (!fs::is_regular_file(p, mec)) continue;
    const auto modified = fs::last_write_time(p, mec);
    if (mec) continue;
    Autosave a{p, {}, std::nullopt, modified};
    // A note that is missing, over 64 KiB or not UTF-8 leaves `source` empty, and the autosave
    // then counts as untitled work.
    if (auto note = base::read_file(source_note(p), std::uint64_t{1} << 16); note && valid_utf8(*note)) {
      a.source = *note;
      std::error_code sec;
      const auto source_time = fs::last_write_time(fs::path(*note), sec);
      // Equal times also count as saved. If the project file is gone, `sec` is set and the
      // autosave stays a candidate.
      if (!sec && source_time >= modified) continue;  // saved after the autosave
    }
    auto project = model::storage::load_project(p);
    if (!project) continue;
    a.name = project->name;
    out.push_back(std::move(a));
  }
  std::sort(out.begin(), out.end(), [](const Autosave& x, const Autosave& y) {
    // Equal times fall back to the path, so the order does not depend on the directory listing.
    if (x.modified != y.modified) return x.modified > y.modified;
    return std::lexicographical_compare(
        x.path.begin(), x.path.end(), y.path.begin(), y.path.end(),
        [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  });
  return out;
}

void discard_autosave(const fs::path& autosave) {
  std::error_code ec;
  fs::remove(autosave, ec);
  fs::remove(source_note(autosave), ec);
}

}  // namespace tavrin::app
