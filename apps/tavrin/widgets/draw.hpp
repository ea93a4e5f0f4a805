// Drawing helpers for canvas paint callbacks: an open polyline, the same dashed, and a filled polygon
// (even-odd). Points are window coordinates (callers add their canvas's origin). Too few points draw
// nothing.
//
// Threads: the UI thread, during paint.
#pragma once

#include <cstdint>
#include <span>

#include "ui/geometry.hpp"
#include "ui/paint.hpp"

namespace tavrin::app::draw {

// The polyline through the points (fewer than 2: nothing); butt caps, miter joins.
inline void stroke(ui::Painter& p, std::span<const ui::Point> points, ui::Color colour, float width) {
  if (points.size() < 2) return;
  p.polyline(points, colour, width);
}

// The polyline dashed: `dash` px drawn, `gap` px left out, from a dash at the first point, running on
// across corners.
inline void dashed(ui::Painter& p, std::span<const ui::Point> points, ui::Color colour, float width,
                   float dash, float gap) {
  if (points.size() < 2) return;
  p.dashed_polyline(points, colour, width, dash, gap);
}

// The polygon through the points, closed back to the first (fewer than 3: nothing). Areas covered an
// even number of times stay unfilled.
inline void fill_shape(ui::Painter& p, std::span<const ui::Point> points, ui::Color colour) {
  if (points.size() < 3) return;
  p.fill_polygon(points, colour, ui::FillRule::EvenOdd);
}

}  // namespace tavrin::app::draw
