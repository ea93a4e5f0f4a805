// The small modal prompt: a darkened layer over the whole window with a centred card holding a title,
// the caller's body and the caller's row of action buttons. A left press on the darkened area outside
// the card calls `on_dismiss`, and so does Escape; presses on the card never reach the darkened layer. The
// prompt holds the keyboard while it is open (a modal layer: keys never reach what lies behind it, and
// the focus goes back where it was when it closes). The caller owns the
// prompt's state and builds the dialog every frame while it is open; the dialog closes nothing itself.
//
// Threads: the UI thread.
#pragma once

#include <functional>
#include <string>

#include "ui/element.hpp"
#include "ui/geometry.hpp"
#include "ui/window.hpp"

namespace tavrin::app::widgets {

// Drawn deferred with priority 20 from the window's top-left corner, whatever its place in the tree.
ui::Element dialog(std::string title, ui::Element body, ui::Element actions, float width, ui::Size viewport,
                   std::function<void(ui::Window&)> on_dismiss);

inline constexpr int kDialogLayer = 20;

}  // namespace tavrin::app::widgets
