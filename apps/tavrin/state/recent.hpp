// The recent-project list ("recent.json") and the crash-recovery autosaves ("autosave" folder) in the
// application's data folder. Plain functions over paths; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::app {

struct RecentEntry {
  std::filesystem::path path;
  std::string name;
  bool operator==(const RecentEntry&) const = default;
};

struct RecentList {
  static constexpr std::size_t kMaxEntries = 12;
  std::vector<RecentEntry> projects;  // newest first

  // Never fails: an unreadable or damaged file is an empty list.
  static RecentList load(const std::filesystem::path& file);
  // Writes the list through "<name>.json.tmp" and a rename, creating the folder when needed.
  std::expected<void, std::string> save(const std::filesystem::path& file) const;
  // Removes every entry with this path (compared component by component).
  void remove(const std::filesystem::path& path);
  // Puts {path, name} at the front, dropping earlier entries with that path; keeps at most 12.
  void remember(const std::filesystem::path& path, std::string name);
  // The file's JSON text (two-space indentation, no final line break); fails on a path that is not UTF-8.
  std::expected<std::string, std::string> to_json() const;
};

// One recoverable document.
struct Autosave {
  std::filesystem::path path;
  std::string name;
  std::optional<std::string> source;
  std::filesystem::file_time_type modified;
};

// The autosave file name for a base name: ":" and "/" become "_", then ".autosave.tavrin" is added.
std::string autosave_file_name(std::string base);
// The tag that keeps autosaves of different project files apart: 8 hexadecimal digits of a hash of the
// file's absolute, lexically normal path (the same file gives the same tag in every session).
std::string autosave_path_tag(const std::filesystem::path& project_file);
// A fresh random tag of 8 hexadecimal digits naming the autosave of untitled work in one session.
std::string new_autosave_session();
// The companion file ("<autosave>.source") holding the project's path.
std::filesystem::path source_note(const std::filesystem::path& autosave);
// The autosaves of `folder` worth offering, newest first.
std::vector<Autosave> find_autosaves(const std::filesystem::path& folder);
// Deletes the autosave and its companion; failures are ignored.
void discard_autosave(const std::filesystem::path& autosave);

}  // namespace tavrin::app
