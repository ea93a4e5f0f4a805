#include "device_pages/view/instruments/filter_graph.hpp"

#include <utility>

#include "device_pages/scene.hpp"
#include "ui/window.hpp"
#include "widgets/probe.hpp"

namespace tavrin::app::instruments {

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

}  // namespace tavrin::app::instruments
