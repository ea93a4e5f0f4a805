// The native menu bar as a model: five menus of action entries, separators, one submenu and the
// platform's services menu. The window layer hands the model to the platform's menu bar, which shows
// each entry's bound keys beside it and dispatches the entry's action when it is chosen.
//
// The only content that changes is the check mark of the agent demo pace, so the bar is rebuilt whole
// whenever the pace changes (`set_menus`, commands.hpp). No entry is tied to a platform editing action;
// undo and redo are the application's own. The model marks no entry disabled: whether an entry whose
// action nobody handles is greyed out is the platform's affair.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/actions.hpp"

namespace tavrin::app {

// The agent demo pace: how slowly an agent's edits are revealed in the editors.
enum class DemoPace : std::uint8_t { Off = 0, Normal = 1, Slow = 2 };

// The menus the platform fills itself.
enum class SystemMenuKind : std::uint8_t { Services };

struct MenuEntry {
  enum class Kind : std::uint8_t { Action, Separator, Submenu, System };
  Kind kind = Kind::Separator;
  std::string title;               // empty for a separator
  std::optional<Action> action;    // action entries
  bool checked = false;            // action entries
  std::vector<MenuEntry> entries;  // a submenu's entries
  SystemMenuKind system = SystemMenuKind::Services;

  static MenuEntry item(std::string title, Action action, bool checked = false);
  static MenuEntry separator();
  static MenuEntry submenu(std::string title, std::vector<MenuEntry> entries);
  static MenuEntry system_menu(std::string title, SystemMenuKind kind);

  bool operator==(const MenuEntry&) const = default;
};

struct Menu {
  std::string title;
  std::vector<MenuEntry> entries;
  bool disabled = false;
  bool operator==(const Menu&) const = default;
};

using MenuBar = std::vector<Menu>;

// The five menus "Tavrin", "文件", "编辑", "传输" and "视图", with the check mark on the entry of `pace`
// in the "Agent 演示速度" submenu.
MenuBar build_menu_bar(DemoPace pace);

// The pace a demo-pace action selects; none for other actions.
std::optional<DemoPace> demo_pace_of(GlobalAction action) noexcept;

}  // namespace tavrin::app
