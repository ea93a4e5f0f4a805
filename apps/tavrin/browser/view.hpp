// The sound browser panel: the header, the search box with its delayed search, the folder tree of the
// instrument presets and the factory sounds (only the rows the scrolled viewport shows are built), the
// empty state with its clear button, and what a sound row does: a click auditions, a double click puts
// the sound on the selected channel, a right press opens the row's context menu, a drag carries a
// `SoundDrag` to the channel rack.
//
// Threads: the UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/presets/presets.hpp"
#include "browser/presets.hpp"
#include "browser/search_delay.hpp"
#include "browser/tree.hpp"
#include "state/app_state.hpp"
#include "state/sound_entry.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/scroll.hpp"
#include "ui/text_input.hpp"
#include "ui/window.hpp"

namespace tavrin::app::browser {

// What a drag from a sound row carries: a full copy of the entry.
struct SoundDrag {
  SoundEntry entry;
};

// What follows the pointer during such a drag: the entry's name beside a bar in the channel colour the
// row was drawn with, and a plus.
ui::Element drag_ghost(const std::string& label, std::uint32_t color);

// Heights above the tree: the header and the search area.
inline constexpr float kHeaderHeight = 36;
inline constexpr float kSearchHeight = 40;
// Rows built beyond each edge of the viewport, so a small scroll never shows a gap before the rebuild.
inline constexpr std::size_t kOverscanRows = 6;

class BrowserView {
 public:
  // The browser over the application state and the factory library (kept alive by the view). Every
  // SoundFont sub-folder starts closed; the list is read from the presets folder at once.
  static ui::Entity<BrowserView> create(ui::Entity<AppState> state,
                                        std::shared_ptr<const SoundProvider> library, ui::Window& window);

  // The panel for an area `height` px high (the tree's first frame is windowed with it).
  ui::Element render(ui::Window& window, float height);

  // Brings the list up to date with the instrument presets folder (a changed folder or modification
  // time, or an empty list, rebuilds it).
  void refresh_presets();

  // Audition the entry at `index`: one note for a drum, the C major triad otherwise, 1.5 s.
  void pick(std::size_t index);
  // Put the entry at `index` on the selected channel (`replace` and a channel selected: one undo step
  // "替换音色") or on a new channel.
  void apply(std::size_t index, bool replace);
  // "清空搜索": the query empties at once and a pending delayed search is dropped.
  void clear_search();
  // Replaces the set of closed folders (keys as in tree.hpp).
  void set_collapsed(std::set<std::string> keys) { collapsed_ = std::move(keys); }
  // Escape: closes the row menu; true when one was open.
  bool escape();

  // The rename entry of a user preset's context menu asks for the rename dialog through this.
  std::function<void(agent::presets::PresetKind, std::string)> on_rename;

  const std::vector<SoundEntry>& sounds() const { return *sounds_; }
  const std::string& query() const { return delay_.query(); }
  const std::optional<std::string>& selected() const { return selected_; }
  const std::set<std::string>& collapsed() const { return collapsed_; }
  bool menu_open() const { return menu_.has_value(); }
  ui::ScrollHandle scroll() const { return scroll_; }
  const ui::Entity<ui::TextInput>& search_box() const { return search_box_; }

 private:
  BrowserView(ui::Entity<AppState> state, std::shared_ptr<const SoundProvider> library);
  ui::Element tree(ui::Window& window, float height);
  ui::Element folder(const TreeRow& row);
  ui::Element sound_row(const SoundEntry& entry, std::size_t index, std::uint32_t channel_colour);
  std::optional<ui::Element> context_menu(ui::Window& window);
  void search_changed(ui::Window& window);
  void changed() const;

  ui::Entity<AppState> state_;
  std::shared_ptr<const SoundProvider> library_;
  ui::WeakEntity<BrowserView> self_;
  ui::Entity<ui::TextInput> search_box_;
  std::vector<ui::Subscription> subscriptions_;
  ui::Subscription search_timer_;  // the newest delayed search (an older one would apply nothing)
  SearchDelay delay_;
  std::set<std::string> collapsed_;
  ui::ScrollHandle scroll_;
  std::shared_ptr<const std::vector<SoundEntry>> sounds_ = std::make_shared<const std::vector<SoundEntry>>();
  PresetsWatch watch_;
  std::filesystem::path presets_dir_;
  std::optional<std::string> selected_;
  struct Menu {
    std::size_t index = 0;
    ui::Point position;
  };
  std::optional<Menu> menu_;
};

}  // namespace tavrin::app::browser
