// The start screen's recent-project rows without the window: what each row shows (name, folder with "~",
// modification time, whether the file has moved), the list's height limit, and the row menu's entries.
//
// Threads: the UI thread (building a row reads the file's metadata).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/recent.hpp"

namespace tavrin::app::dialogs {

struct RecentRow {
  std::filesystem::path path;           // as stored in the list
  std::string name;                     // the file stem, else the stored name
  std::string folder;                   // the parent with "~" for the home folder; empty without a parent
  std::optional<std::string> modified;  // "%Y-%m-%d %H:%M" local time; none when it cannot be read
  bool missing = false;                 // not an existing regular file: "文件已移动" and "重新定位"
};

RecentRow recent_row(const RecentEntry& entry);
// One row per entry, in the list's order (not sorted, deduplicated or limited).
std::vector<RecentRow> recent_rows(const RecentList& list);

// The list's maximum height: max(viewport height − 48 − (68 × autosaves + 368), 64).
float recent_list_max_height(float viewport_height, std::size_t autosaves) noexcept;

// The row menu: "重新定位…" for a moved file, else the desktop's reveal entry ("在文件管理器中显示"), then
// "从列表中移除".
struct RecentMenuItem {
  enum class Action : std::uint8_t { Relocate, Reveal, Remove };
  Action action = Action::Remove;
  std::string_view label;
  friend bool operator==(const RecentMenuItem&, const RecentMenuItem&) = default;
};
std::vector<RecentMenuItem> recent_row_menu(const RecentRow& row);

}  // namespace tavrin::app::dialogs
