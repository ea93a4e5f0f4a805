/*
 * Turns the sound list and the hits of a search into the flat rows the browser draws, and supplies
 * the ids, tooltip and colours of those rows. Nothing is kept between calls: the caller owns the
 * set of collapsed folder keys and passes it in each time. Those keys must have the form made by
 * group_key, or be a bare category title for a top folder, or build_tree will not find them.
 */
#include "browser/tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/text.hpp"
#include "browser/library.hpp"
#include "widgets/virtual_list.hpp"

namespace tavrin::app::browser {

// An empty result means that no search is active; build_tree relies on this.
std::string search_text(std::string_view query) {
  return base::to_lower(base::trim(query));
}

Tree build_tree(std::span<const SoundEntry> sounds, std::span<const std::size_t> hits, std::string_view text,
                const std::set<std::string>& collapsed) {
  const bool searching = !text.empty();
  auto is_open = [&](const std::string& key) { return searching || !collapsed.contains(key); };
  Tree tree;
  for (SoundCategory category : kCategories) {
    // Groups in the order of their first hit, each with its hits in list order.
    std::vector<std::pair<std::string_view, std::vector<std::size_t>>> groups;
    std::size_t total = 0;
    for (std::size_t i : hits) {
      // The bounds test comes first, so an index past the end is skipped before it is used.
      if (i >= sounds.size() || sounds[i].category != category) continue;
      const std::string_view g = sounds[i].group;
      auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& p) { return p.first == g; });
      if (it == groups.end()) {
        groups.emplace_back(g, std::vector<std::size_t>{});
        // emplace_back may move the storage, so the iterator is taken afresh.
        it = std::prev(groups.end());
      }
      it->second.push_back(i);
      ++total;
    }
    if (total == 0 && searching) continue;
    const std::string title(category_title(category));
    const bool open = is_open(title);
    // The count is the total of hits, so a closed folder still shows how many it holds.
    tree.rows.push_back({TreeRow::Kind::Folder, title, title, 0, total, open, 0, category});
    if (!open) continue;
    for (const auto& [group, members] : groups) {
      std::string key = group_key(category, group);
      const bool group_open = is_open(key);
      // The key is moved away here, so is_open has to be asked before.
      tree.rows.push_back({TreeRow::Kind::Folder, std::move(key), std::string(group), 1, members.size(),
                           group_open, 0, category});
      if (!group_open) continue;
      for (std::size_t i : members) {
        tree.rows.push_back({TreeRow::Kind::Sound, {}, {}, 2, 0, false, i, category});
      }
    }
  }
  // Reached only while searching, since otherwise each category adds its top row.
  if (tree.rows.empty()) {
    tree.empty = EmptyState{sounds.empty() ? "音色库是空的" : "没有匹配的音色", searching};
  }
  return tree;
}

std::set<std::string> initial_collapsed(std::span<const SoundEntry> sounds) {
  std::set<std::string> keys;
  for (const auto& e : sounds) {
    if (e.category == SoundCategory::SoundFont) keys.insert(group_key(e.category, e.group));
  }
  return keys;
}

void toggle_folder(std::set<std::string>& collapsed, const std::string& key) {
  // erase returns 0 when the key was absent, meaning the folder was open and must now be closed.
  if (collapsed.erase(key) == 0) collapsed.insert(key);
}

std::string group_key(SoundCategory category, std::string_view group) {
  return fmt::format("{}/{}", category_title(category), group);
}

RowRange visible_rows(std::size_t count, float scroll, float height) noexcept {
  const widgets::RowWindow w = widgets::visible_rows(count, kRowHeight, scroll, height);
  return {w.first, w.last};
}

std::uint32_t channel_color(const model::Project& project, const std::optional<model::ChannelId>& channel) {
  if (channel) {
    for (const auto& c : project.channels) {
      if (c->id == *channel) return c->color.rgb & 0xFFFFFFu;
    }
  }
  return kNoChannelColor;
}

// For example, 0x02 over 0x20 gives (2 + 288) / 10 = 29.
std::uint32_t blend_color(std::uint32_t channel) noexcept {
  // Integer form of 0.1 × channel + 0.9 × panel, truncated: exact, so no component drops by one through
  // a rounding error of the decimal factors.
  return theme::per_channel(channel, theme::kPanelBg,
                            [](std::uint32_t c, std::uint32_t p) { return (c + 9u * p) / 10u; });
}

std::string sound_tooltip(const SoundEntry& entry) {
  return fmt::format("{} · {}\n单击试听，双击换到选中的通道，或拖到通道架", entry.name, entry.detail);
}

std::string sound_row_id(const SoundEntry& entry) {
  return "sound:" + entry.id;
}
// The prefix keeps folder ids apart from sound ids.
std::string folder_row_id(std::string_view key) {
  return fmt::format("folder:{}", key);
}

}  // namespace tavrin::app::browser
