/*
 * Builds the filter graph element and turns a press on it into a drag that edits the filter. The
 * element reports its bounds through `painted` and its presses through `press`; the caller stores
 * the first and answers the second by calling `filter_drag` with a reader of the stored bounds.
 * The drag therefore depends on at least one earlier prepaint.
 */
#include "device_pages/view/instruments/filter_graph.hpp"

#include <utility>

#include "device_pages/scene.hpp"
#include "ui/window.hpp"
#include "widgets/live_drag.hpp"
#include "widgets/probe.hpp"

namespace tavrin::app::instruments {

// `shape` is copied into the paint callback, since painting happens after this call has returned.
// Both callbacks may be empty; a left press is still kept from the elements around the graph.
ui::Element filter_graph(const pages::filter::Shape& shape, std::uint32_t rate, std::uint32_t accent,
                         float width, float height, std::function<void(ui::Bounds)> painted,
                         std::function<void(ui::Point)> press) {
  ui::Element box = ui::div();
  box.id("filter-graph").relative().w(width).h(height).flex_none().cursor(ui::Cursor::Crosshair);
  box.tooltip("拖动：横向截止频率，纵向共振");
  box.child(ui::canvas(
                [painted = std::move(painted)](ui::Bounds b, ui::Window&) {
                  if (painted) painted(b);
                  probe::set("filter-graph", b);
                },
                [shape, rate, accent](ui::Bounds b, ui::Painter& p, ui::Window&) {
                  app::scene::replay(
                      p, pages::scene::filter(pages::filter::plot(b.width, b.height), shape, rate, accent),
                      {b.x, b.y});
                })
                .absolute()
                .left(0)
                .top(0)
                .size_full());
  box.on_mouse_down(ui::MouseButton::Left,
                    [press = std::move(press)](const ui::MouseDownEvent& e, ui::Window& w) {
                      w.stop_propagation();
                      if (press) press(e.position);
                    });
  return box;
}

// Returns null without notifying when there are no bounds or `Drag::press` refuses. Otherwise the
// press has already edited the state, so observers are told before the first move.
std::shared_ptr<widgets::PointerGesture> filter_drag(const ui::Entity<AppState>& app, const Device& device,
                                                     pages::filter::Ids ids, float q0,
                                                     std::function<std::optional<ui::Bounds>()> bounds,
                                                     ui::Point at) {
  const std::optional<ui::Bounds> b = bounds ? bounds() : std::nullopt;
  if (!b) return nullptr;
  const auto d = app.update([&](AppState& st) {
    return pages::filter::Drag::press(st, device, ids, q0, b->x, b->width, {at.x, at.y});
  });
  if (!d) return nullptr;
  app.notify();
  return std::make_shared<widgets::LiveDrag>(
      app, d->gesture,
      [d = *d, bounds = std::move(bounds)](AppState& s, Gesture, const widgets::Pointer& to) {
        // Bounds are read again at each move, so a graph that shifts or resizes during the drag is
        // measured where it now stands.
        if (const auto now = bounds()) (void)d.move(s, now->x, now->width, {to.position.x, to.position.y});
      });
}

}  // namespace tavrin::app::instruments
