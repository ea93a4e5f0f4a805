// The sound browser's folder tree as data: which folder and sound rows are shown, in order, for a list of
// sounds, the search text and the set of closed folders; the empty state; the rows a scrolled viewport
// shows; the colours and texts of a sound row. The view draws exactly these rows.
//
// Folder keys: a top folder's key is its category title ("鼓"); a sub-folder's key is the title and the
// group joined by "/" ("鼓/镲片", "SoundFont/钢琴"). Keys are also the folders' element identities.
//
// Threads: pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/project.hpp"
#include "state/sound_entry.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::browser {

inline constexpr float kRowHeight = 28.0f;
inline constexpr std::uint32_t kNoChannelColor = theme::kTextBright;

struct TreeRow {
  enum class Kind : std::uint8_t { Folder, Sound };
  Kind kind = Kind::Folder;
  // Folder rows: key, title, depth (0 top, 1 group), count of hits below, and whether it is drawn open.
  std::string key;
  std::string title;
  int depth = 0;
  std::size_t count = 0;
  bool open = false;
  // Sound rows: the entry's position in the list the tree was built from, and its category (the icon).
  std::size_t index = 0;
  SoundCategory category = SoundCategory::Preset;
  friend bool operator==(const TreeRow&, const TreeRow&) = default;
};

// What the tree shows instead of rows when nothing matched.
struct EmptyState {
  std::string_view text;      // "音色库是空的" or "没有匹配的音色"
  bool clear_button = false;  // the "清空搜索" button, shown while the search text is not empty
};

struct Tree {
  std::vector<TreeRow> rows;
  std::optional<EmptyState> empty;  // set only when there are no rows
};

// The query as the search uses it: trimmed of Unicode white space, then lowercased.
std::string search_text(std::string_view query);

// The rows for `sounds` (the browser's list: presets first, then the factory entries). `text` is
// `search_text` of the query; `hits` are `search(sounds, text)`. Categories come in folder order; within
// one, groups in the order of their first hit, entries in list order. With an empty text every top folder
// is drawn (count 0 with nothing under it when it has no entries) and folders are open unless their key
// is in `collapsed`; with a text, only categories with hits are drawn and every folder is open.
Tree build_tree(std::span<const SoundEntry> sounds, std::span<const std::size_t> hits, std::string_view text,
                const std::set<std::string>& collapsed);

// The closed folders of a fresh browser: every SoundFont sub-folder of the provider's entries.
std::set<std::string> initial_collapsed(std::span<const SoundEntry> sounds);

// A click on a folder: removes its key when present, inserts it otherwise.
void toggle_folder(std::set<std::string>& collapsed, const std::string& key);

// The key of a sub-folder: "{title}/{group}".
std::string group_key(SoundCategory category, std::string_view group);

// Rows [first, last) at least partly inside a viewport of `height` scrolled down by `scroll` pixels, for
// `count` rows of `kRowHeight` starting at the tree's top (its top padding is 0).
struct RowRange {
  std::size_t first = 0;
  std::size_t last = 0;
  friend bool operator==(const RowRange&, const RowRange&) = default;
};
RowRange visible_rows(std::size_t count, float scroll, float height) noexcept;

// The selected channel's colour, or `theme::kTextBright` when none is selected or the id names no channel.
std::uint32_t channel_color(const model::Project& project, const std::optional<model::ChannelId>& channel);

// The selected row's background: 10 % of the channel colour over the panel colour, per component,
// min(255, truncate(0.1 × channel + 0.9 × panel)).
std::uint32_t blend_color(std::uint32_t channel) noexcept;

// A sound row's tooltip: "{name} · {detail}\n单击试听，双击换到选中的通道，或拖到通道架".
std::string sound_tooltip(const SoundEntry& entry);

// The bounds-registry id of a sound row ("sound:{id}") and of a folder row ("folder:{key}").
std::string sound_row_id(const SoundEntry& entry);
std::string folder_row_id(std::string_view key);

}  // namespace tavrin::app::browser
