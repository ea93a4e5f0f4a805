// The native menu bar, built from a plain tree of entries. Choosing an entry calls the window's
// activation callback with the entry's action name; the toolkit never handles the shortcut itself (the
// hint is only shown: key presses go through the window's key map). `Window::set_menu_bar` rebuilds
// the whole bar, so a change of a check mark is a new tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::ui {

struct MenuBarItem {
  enum class Kind : std::uint8_t { Action, Separator, Submenu };
  Kind kind = Kind::Separator;
  std::string title;
  std::string action;    // Action: the name passed to the activation callback
  std::string shortcut;  // Action: keystroke text ("cmd-z"), shown as "Ctrl+Z"; empty for none
  bool checkable = false;
  bool checked = false;
  bool enabled = true;
  std::vector<MenuBarItem> items;  // Submenu

  static MenuBarItem action_item(std::string title, std::string action, std::string shortcut = {}) {
    MenuBarItem m;
    m.kind = Kind::Action;
    m.title = std::move(title);
    m.action = std::move(action);
    m.shortcut = std::move(shortcut);
    return m;
  }
  static MenuBarItem separator() { return {}; }
  static MenuBarItem submenu(std::string title, std::vector<MenuBarItem> items) {
    MenuBarItem m;
    m.kind = Kind::Submenu;
    m.title = std::move(title);
    m.items = std::move(items);
    return m;
  }
  bool operator==(const MenuBarItem&) const = default;
};

struct MenuBarMenu {
  std::string title;
  std::vector<MenuBarItem> items;
  bool enabled = true;
  bool operator==(const MenuBarMenu&) const = default;
};

}  // namespace tavrin::ui
