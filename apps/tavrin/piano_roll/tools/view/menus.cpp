/*
 * Turns menu rows into popup entries by recursion and ties every item to one shared copy of the
 * owner's callback. The point the menu opened at goes into each item's handler as well as into the
 * popup's position, so a choice reports that point and not where the click landed. Nothing is kept
 * between calls.
 */
#include "piano_roll/tools/view/menus.hpp"

#include <memory>
#include <utility>

#include "widgets/menu.hpp"

namespace tavrin::app::piano_roll::tools::view {

namespace {

using widgets::MenuEntry;

MenuEntry entry(const menus::MenuRow& r, ui::Point at, const std::shared_ptr<const MenuChoice>& choose) {
  using Kind = menus::MenuRow::Kind;
  switch (r.kind) {
    case Kind::Separator:
      return MenuEntry::separator();
    case Kind::Heading:
      return MenuEntry::header(r.label);
    case Kind::Submenu: {
      std::vector<MenuEntry> children;
      children.reserve(r.children.size());
      for (const menus::MenuRow& c : r.children) children.push_back(entry(c, at, choose));
      MenuEntry e = MenuEntry::submenu(r.label, std::move(children));
      e.enabled = r.enabled;
      return e;
    }
    case Kind::Item:
      break;
  }
  // The handler owns a copy of the action and shares the callback, so it can run after the rows
  // are gone. An empty action or callback makes it do nothing, which lets menu_entries take
  // nullptr.
  MenuEntry e = MenuEntry::item(r.label, [action = r.action, at, choose](ui::Window& w) {
    if (action && *choose) (*choose)(*action, at, w);
  });
  e.checked = r.checked;
  // An item without an action is disabled even when its row says enabled.
  e.enabled = r.enabled && r.action.has_value();
  e.danger = r.danger;
  return e;
}

}  // namespace

widgets::MenuEntries menu_entries(const std::vector<menus::MenuRow>& rows, ui::Point at,
                                  const MenuChoice& choose) {
  // Shared so that nested entries don't each copy the std::function.
  const auto shared = std::make_shared<const MenuChoice>(choose);
  widgets::MenuEntries out;
  out.reserve(rows.size());
  for (const menus::MenuRow& r : rows) out.push_back(entry(r, at, shared));
  return out;
}

ui::Element menu_popup(ui::Window& window, const std::vector<menus::MenuRow>& rows, ui::Point at,
                       MenuChoice choose, std::function<void(ui::Window&)> close) {
  if (rows.empty()) return ui::empty();
  widgets::PopupMenu menu;
  menu.entries = std::make_shared<const widgets::MenuEntries>(menu_entries(rows, at, choose));
  menu.position = at;
  menu.on_close = std::move(close);
  return menu.render(window);
}

}  // namespace tavrin::app::piano_roll::tools::view
