// The piano roll's note, lane and point-shape menus drawn as popup menus: the rows of the menu models
// (labels, order, submenus, headings, separators, check marks, enabled and danger states) become the
// popup's entries, and choosing an item hands its action to the owner, who runs it (the batch edits,
// the selection rules, chopping, the tool panels, deleting, the lane commands). The owner keeps the open
// menu's request and builds the popup on every render from the current state while it is open.
//
// Threads: the UI thread.
#pragma once

#include <functional>
#include <vector>

#include "piano_roll/tools/menus.hpp"
#include "ui/element.hpp"
#include "ui/geometry.hpp"
#include "ui/window.hpp"
#include "widgets/menu_model.hpp"

namespace tavrin::app::piano_roll::tools::view {

// An item was chosen: its action and the point the menu opened at (a tool panel opened from the menu
// hangs from it). The popup has already called its close callback.
using MenuChoice = std::function<void(const menus::MenuAction& action, ui::Point at, ui::Window&)>;

// The popup's entries for the rows; disabled items run nothing.
widgets::MenuEntries menu_entries(const std::vector<menus::MenuRow>& rows, ui::Point at,
                                  const MenuChoice& choose);

// The popup menu of the rows at `at` (window coordinates). `close` runs when the popup is dismissed or
// an item is chosen (before the choice): clear the request there. Nothing is drawn for no rows.
ui::Element menu_popup(ui::Window& window, const std::vector<menus::MenuRow>& rows, ui::Point at,
                       MenuChoice choose, std::function<void(ui::Window&)> close);

}  // namespace tavrin::app::piano_roll::tools::view
