// Window-wide drag capture: while a view renders this element (as long as its drag state is set), every
// pointer move and button release anywhere in the window reaches the view's handlers first (in the
// capture phase), wherever the pointer is. Propagation is not stopped, so elements under the pointer
// also receive the events. A move with no button held means the release was missed (the view was not
// drawn when it came): the drag then ends through the release handler. The capture keeps no state: its
// listeners belong to the frame that painted it, and it ends by itself on the first frame after the
// view stops rendering it.
//
// Threads: the UI thread.
#pragma once

#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/events.hpp"
#include "ui/window.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::widgets {

template <class V>
using DragMoveFn = void (*)(V& view, const ui::MouseMoveEvent& e, ui::Window& window,
                            const ui::Entity<V>& self);
template <class V>
using DragUpFn = void (*)(V& view, const ui::MouseUpEvent& e, ui::Window& window, const ui::Entity<V>& self);

template <class V>
ui::Element drag_capture(const ui::Entity<V>& view, DragMoveFn<V> on_move, DragUpFn<V> on_up) {
  // A canvas that draws nothing and takes no room in the owner's layout: laid out as a layer over the
  // whole window, so its paint step runs whatever clips or scrolls the owner.
  ui::Element e = ui::canvas({}, [weak = view.downgrade(), on_move, on_up](ui::Bounds, ui::Painter&,
                                                                           ui::Window& window) {
    window.on_mouse_move_event(
        with_entity(weak, [on_move, on_up](const ui::Entity<V>& owner, const ui::MouseMoveEvent& e,
                                           ui::Phase phase, ui::Window& w) {
          if (phase != ui::Phase::Capture) return;
          if (!e.left_down && !e.right_down) {
            // No button is held: the release went elsewhere (the view was not drawn when it came), so the
            // drag ends now as it would have then.
            const ui::MouseUpEvent up{e.position, ui::MouseButton::Left, e.modifiers, 1};
            owner.update([&](V& view) { on_up(view, up, w, owner); });
            return;
          }
          owner.update([&](V& view) { on_move(view, e, w, owner); });
        }));
    window.on_mouse_up_event(with_entity(
        weak, [on_up](const ui::Entity<V>& owner, const ui::MouseUpEvent& e, ui::Phase phase, ui::Window& w) {
          if (phase == ui::Phase::Capture) owner.update([&](V& view) { on_up(view, e, w, owner); });
        }));
  });
  e.size_full().deferred(0);
  return e;
}

}  // namespace tavrin::app::widgets
