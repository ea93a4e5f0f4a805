/*
 * Draws a recorded scene through the painter. Records hold coordinates relative to the scene, and
 * `replay` adds the origin of `o` to each point and rectangle; the size of `o` is not used, so
 * nothing is scaled or clipped to it. Scene order is paint order, so later records cover earlier
 * ones. `placed_text` serves labels that lie over such a drawing as elements of their own.
 */
#include "device_pages/view/instruments/replay.hpp"

#include <type_traits>
#include <vector>

#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::instruments {

ui::Color tint_color(const pages::Tint& t) {
  // A mix of 1 or more is plain `a`; only below that is `b` blended in.
  return theme::rgb(t.t >= 1.0f ? t.a : theme::mix_rgb(t.a, t.b, t.t));
}

namespace {

std::vector<ui::Point> at(const pages::Points& pts, ui::Bounds o) {
  std::vector<ui::Point> out;
  out.reserve(pts.size());
  for (const auto& p : pts) out.push_back({o.x + p.x, o.y + p.y});
  return out;
}

}  // namespace

void replay(const pages::scene::Scene& scene, ui::Bounds o, ui::Painter& p) {
  using namespace pages::scene;
  for (const Record& r : scene) {
    std::visit(
        [&](const auto& rec) {
          using T = std::decay_t<decltype(rec)>;
          if constexpr (std::is_same_v<T, Quad>) {
            const ui::Bounds b{o.x + rec.rect.x, o.y + rec.rect.y, rec.rect.w, rec.rect.h};
            if (rec.border) {
              p.quad(b, tint_color(rec.fill), {}, ui::Edges{1, 1, 1, 1}, theme::rgb(*rec.border));
            } else {
              p.quad(b, tint_color(rec.fill));
            }
          } else if constexpr (std::is_same_v<T, Stroke>) {
            // A line needs two points and a filled polygon three; shorter records are skipped
            // without drawing.
            if (rec.points.size() >= 2) p.polyline(at(rec.points, o), tint_color(rec.colour), rec.width);
          } else if constexpr (std::is_same_v<T, Dashed>) {
            if (rec.points.size() >= 2)
              p.dashed_polyline(at(rec.points, o), tint_color(rec.colour), rec.width, rec.dash, rec.gap);
          } else if constexpr (std::is_same_v<T, Fill>) {
            if (rec.points.size() >= 3) p.fill_polygon(at(rec.points, o), tint_color(rec.colour));
          } else if constexpr (std::is_same_v<T, Circle>) {
            // A circle is a square quad whose corner radius is half its side. Radius 4 at centre
            // (10, 20) with origin (100, 50) gives a quad at (106, 66), 8 wide and 8 high.
            const float r = rec.look.radius;
            const ui::Bounds b{o.x + rec.centre.x - r, o.y + rec.centre.y - r, 2 * r, 2 * r};
            p.quad(b, theme::rgb(rec.look.fill), ui::Corners{r, r, r, r}, ui::Edges{1.5f, 1.5f, 1.5f, 1.5f},
                   theme::rgb(rec.look.border));
          }
        },
        r);
  }
}

ui::Element placed_text(std::string text, float left, float top, float width, float size, float line,
                        std::uint32_t colour, bool number) {
  ui::Element t = number ? widgets::num(std::move(text), size, line, colour)
                         : widgets::text(std::move(text), size, line, colour);
  ui::Element box = ui::div();
  box.absolute().left(left).top(top).whitespace_nowrap();
  if (width > 0) box.w(width).text_align(ui::TextAlign::Right).flex().justify_end();
  box.child(std::move(t));
  return box;
}

}  // namespace tavrin::app::instruments
