// The rack's scroll bars: the rows' vertical bar at their right edge while they do not fit, and the thin
// bar along the bottom while the body scrolls sideways. Both read their scroll handle's position as they
// paint, so a scroll moves them without a rebuild.
#include "rack/view/rack_view.hpp"
#include "ui/paint.hpp"
#include "widgets/scroll_bar.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::rack {

namespace {

using theme::rgb;
using ui::Element;

// The rows' scroll-bar thumb, as wide as the piano roll's, 2 px in from the rows' right edge.
constexpr float kThumbW = 8;

}  // namespace

// Painted from the scroll position of this frame's layout, so a wheel turn moves the thumb without a
// rebuild. A press on the thumb starts its drag as the rack's gesture; a press beside it pages.
Element RackView::rows_bar(float top) {
  Element bar = ui::div();
  bar.id("rack-rows-bar").mark("rack-rows-bar").absolute().top(top).right(0).bottom(0).w(kRowsBarW);
  bar.child(ui::canvas({},
                       [scroll = scroll_](ui::Bounds b, ui::Painter& p, ui::Window&) {
                         const std::optional<widgets::Thumb> t = widgets::v_thumb(scroll);
                         if (!t) return;
                         p.quad({b.right() - 2 - kThumbW, b.y + t->start, kThumbW, t->length},
                                rgb(theme::kRollThumb), ui::Corners::all(kThumbW / 2));
                       })
                .live()
                .size_full());
  bar.on_mouse_down(ui::MouseButton::Left,
                    widgets::with_view(self_, [](RackView& r, const ui::MouseDownEvent& e, ui::Window& w) {
                      w.stop_propagation();
                      if (r.gesture || r.knob_drag()) return;
                      r.gesture = widgets::press_v_bar(r.scroll_, e.position.y);
                      r.redraw();
                    }));
  return bar;
}

// A thin bar along the bottom shows that there is more to the side and where the view lies.
Element RackView::across_bar() {
  Element bar = ui::canvas({}, [across = across_](ui::Bounds b, ui::Painter& p, ui::Window&) {
    const std::optional<widgets::Thumb> t = widgets::h_thumb(across);
    if (!t) return;
    p.quad({b.x + t->start, b.y + 1, t->length, 4}, rgb(theme::kStrongBorder), ui::Corners::all(2));
  });
  bar.mark("rack-across-bar").absolute().left(0).bottom(0).w_full().h(6);
  return bar;
}

}  // namespace tavrin::app::rack
