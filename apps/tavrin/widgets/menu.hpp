// The application's own popup (context) menu: a stack of dark panels drawn above everything else, one
// for the top level and one per open submenu, driven by mouse and keyboard alike. The owner builds a
// `PopupMenu` every frame while the menu is open and renders it anywhere in its tree (it positions itself
// against the window). The menu keeps its highlight and open-submenu path between frames, takes the
// keyboard focus while open and hands it back when it closes, then tells the owner through `on_close`;
// the owner stops rendering it.
//
// Keys (context "PopupMenu", bound at start-up): up/down move, right opens a submenu, left closes one,
// enter/space confirm, escape closes.
//
// Threads: the UI thread.
#pragma once

#include <functional>
#include <memory>

#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/focus.hpp"
#include "ui/geometry.hpp"
#include "ui/window.hpp"
#include "widgets/menu_model.hpp"

namespace tavrin::app::widgets {

inline constexpr int kMenuLayer = 10;

struct PopupMenu {
  std::shared_ptr<const MenuEntries> entries;
  std::function<void(ui::Window&)> on_close;
  ui::Point position;  // the anchor, in window coordinates

  // The scrim layer holding the panels.
  ui::Element render(ui::Window& window) const;
};

// The menu's state between frames, kept by the window under "popup-menu" and the anchor position.
struct MenuState {
  MenuCursor cursor;
  ui::FocusHandle focus = ui::FocusHandle::create();
  ui::FocusHandle restore_focus;
};

}  // namespace tavrin::app::widgets
