/*
 * Turns a page's drawing records and axis texts into UI elements. A scene is stored with its
 * canvas and replayed at each paint, while labels are absolutely placed boxes that the caller lays
 * over it.
 */
#include "device_pages/view/effects/canvas.hpp"

#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::effects {

ui::Element scene_canvas(pages::scene::Scene scene, float w, float h, ui::PrepaintFn prepaint) {
  // The paint callback outlives this call, so it shares ownership of the scene; copies of the
  // callback then share one set of records.
  auto shared = std::make_shared<const pages::scene::Scene>(std::move(scene));
  ui::Element c = ui::canvas(std::move(prepaint), [shared](ui::Bounds b, ui::Painter& p, ui::Window&) {
    p.push_clip(b);
    // Scene coordinates start at the canvas's own corner, so the painted position is added here.
    app::scene::replay(p, *shared, {b.x, b.y});
    p.pop_clip();
  });
  c.w(std::max(w, 0.0f)).h(std::max(h, 0.0f)).flex_none();
  return c;
}

ui::Element axis_label(std::string text, float x, float y, float width, pages::axes::Align align,
                       std::uint32_t colour) {
  ui::Element box = ui::div();
  box.absolute().left(x).top(y).w(std::max(width, 0.0f)).h(16).flex();
  if (align == pages::axes::Align::Centre) box.justify_center();
  if (align == pages::axes::Align::End) box.justify_end();
  box.child(widgets::num(std::move(text), 11, 16, colour));
  return box;
}

}  // namespace tavrin::app::effects
