// The popup menu's model apart from its view: the entries, the row heights, where each level's panel
// goes inside the window, and the cursor (highlight and open-submenu path) that the keyboard and the
// pointer move. The view (menu.hpp) draws it and routes events to it.
//
// Threads: the UI thread (callbacks are single-thread values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::ui {
class Window;
}

namespace tavrin::app::widgets {

// What an item runs, given the window; it captures whatever else it needs (the application state).
using MenuCallback = std::function<void(ui::Window&)>;

// One row of a menu.
struct MenuEntry {
  enum class Kind : std::uint8_t { Item, Submenu, Separator, Header };
  Kind kind = Kind::Separator;
  std::shared_ptr<const std::string> label;      // Item, Submenu, Header
  std::shared_ptr<const MenuCallback> on_click;  // Item
  bool checked = false;                          // Item
  bool enabled = true;                           // Item, Submenu
  bool danger = false;                           // Item: the label in the error colour
  std::vector<MenuEntry> entries;                // Submenu: the child rows

  // An enabled, unchecked, ordinary item.
  static MenuEntry item(std::string label, MenuCallback on_click);
  static MenuEntry submenu(std::string label, std::vector<MenuEntry> entries);
  static MenuEntry separator();
  static MenuEntry header(std::string label);

  // An enabled item or an enabled submenu.
  bool selectable() const noexcept;
  const std::string& text() const noexcept;
};

using MenuEntries = std::vector<MenuEntry>;

// Row heights in px: item and submenu 28, separator 9, header 24.
float row_height(const MenuEntry& e) noexcept;
// 10 (padding and border above and below) plus the heights of the rows.
float level_height(const MenuEntries& rows) noexcept;

inline constexpr float kMenuWidth = 200;
inline constexpr float kSubmenuStep = 196;  // a submenu overlaps its parent by 4 px
inline constexpr float kMenuMargin = 4;

// Where the keyboard and the pointer are inside the menu.
struct MenuCursor {
  std::optional<std::size_t> highlight;  // a row of the deepest open level
  std::vector<std::size_t> path;         // path[i]: the row of level i whose submenu is open

  bool operator==(const MenuCursor&) const = default;

  // The rows of the level the path names, falling back to the top level when a step of the path does
  // not name a submenu.
  const MenuEntries& current_level(const MenuEntries& top) const noexcept;

  // Cuts the path at its first step that does not name an enabled submenu (clearing the highlight);
  // with a whole path, clears a highlight that is out of range or not selectable. True when it changed.
  bool sanitize(const MenuEntries& top);
  // Moves the highlight by +1 or −1 within the current level to the next selectable row, wrapping.
  // With no highlight, down starts at the first row and up at the last. True when it changed.
  bool step(const MenuEntries& top, int delta);
  // Opens the highlighted enabled submenu and highlights its first selectable row. True when it did.
  bool open_highlighted(const MenuEntries& top);
  // Closes the deepest submenu and highlights its row in the parent. True when it did.
  bool close_deepest();
  // The pointer entered the enabled row `index` of level `level`. True when the cursor changed.
  bool hover(const MenuEntries& top, std::size_t level, std::size_t index);
  // A click on an enabled submenu row: opens it (and closes deeper ones). True when the cursor changed.
  bool click_submenu(std::size_t level, std::size_t index);
};

// One panel of an open menu, in window coordinates.
struct MenuPanel {
  std::size_t level = 0;
  const MenuEntries* rows = nullptr;
  float x = 0, y = 0, width = kMenuWidth, height = 0;
};

// The panels of the top level and of each open submenu, kept inside a window of `win_w` × `win_h`.
std::vector<MenuPanel> layout_menu(const MenuEntries& top, const MenuCursor& cursor, float anchor_x,
                                   float anchor_y, float win_w, float win_h);

}  // namespace tavrin::app::widgets
