/*
 * Turns stored recent entries into display rows, reading each file's metadata as its row is built.
 * A row is a snapshot: recent_row_menu relies on its missing flag and does not look at the disk
 * again.
 */
#include "dialogs/home.hpp"

#include <algorithm>
#include <system_error>

#include "state/files.hpp"

namespace fs = std::filesystem;

namespace tavrin::app::dialogs {

RecentRow recent_row(const RecentEntry& entry) {
  RecentRow row;
  row.path = entry.path;
  const fs::path file = entry.path.filename();
  std::string stem;
  if (!file.empty() && file != "." && file != "..") stem = lossy_text(file.stem().native());
  if (file == "..") stem = "..";
  row.name = stem.empty() ? entry.name : stem;
  row.folder = entry.path.has_parent_path() ? tilde(entry.path.parent_path()) : std::string();
  std::error_code ec;
  // The error_code overloads report a failed lookup as a value, so one unreadable entry cannot
  // throw and lose the whole list.
  const fs::file_status st = fs::status(entry.path, ec);
  row.missing = ec || !fs::is_regular_file(st);
  // Kept apart from the first error: a folder at this path is missing as a project yet still shows
  // its time.
  std::error_code tec;
  const auto time = fs::last_write_time(entry.path, tec);
  if (!tec) row.modified = local_time(time);
  return row;
}

std::vector<RecentRow> recent_rows(const RecentList& list) {
  std::vector<RecentRow> rows;
  rows.reserve(list.projects.size());
  for (const auto& e : list.projects) rows.push_back(recent_row(e));
  return rows;
}

float recent_list_max_height(float viewport_height, std::size_t autosaves) noexcept {
  // With one autosave, a height of 900 leaves 900 - 48 - 436 = 416; without autosaves, 400 would
  // give -16 and is raised to 64.
  return std::max(viewport_height - 48.0f - (68.0f * static_cast<float>(autosaves) + 368.0f), 64.0f);
}

std::vector<RecentMenuItem> recent_row_menu(const RecentRow& row) {
  using A = RecentMenuItem::Action;
  if (row.missing) return {{A::Relocate, "重新定位…"}, {A::Remove, "从列表中移除"}};
  return {{A::Reveal, "在文件管理器中显示"}, {A::Remove, "从列表中移除"}};
}

}  // namespace tavrin::app::dialogs
