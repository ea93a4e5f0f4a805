// The plain value types every page core hands to its view: points and rectangles in pixels (the drawing
// records' own), a colour mix of two palette colours, and the tiny pieces of arithmetic the graphs share.
//
// Threads: plain values; any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "widgets/scene.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::pages {

using Point = scene::Point;
using Rect = scene::Rect;
using Points = scene::Points;

// A colour mix: `a` mixed with weight `t` over `b` (t = 1 is plain `a`). The graphs' colours are the
// palette's (`theme::kGraph…`, `theme::kCard…`).
struct Tint {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  float t = 1.0f;
  static Tint plain(std::uint32_t rgb) { return {rgb, rgb, 1.0f}; }
  std::uint32_t rgb() const { return t >= 1.0f ? a : theme::mix_rgb(a, b, t); }
  friend bool operator==(const Tint&, const Tint&) = default;
};

inline float clampf(float v, float lo, float hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}
inline double clampd(double v, double lo, double hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// A graph node or handle: radius, fill and 1.5 px border. Active (dragged or selected): radius 5, filled
// in `fill_active`, border #EDF1F4; else radius 4, fill #20262D, border in the accent colour.
struct NodeLook {
  float radius = 4;
  std::uint32_t fill = 0, border = 0;
  friend bool operator==(const NodeLook&, const NodeLook&) = default;
};
inline NodeLook node_look(bool active, std::uint32_t accent, std::uint32_t fill_active) {
  return active ? NodeLook{5, fill_active, theme::kActiveOutline} : NodeLook{4, theme::kNodeFill, accent};
}

// Inserts a point (next x, previous y) wherever two neighbours differ vertically by more than `jump`,
// so that steps of a wave are drawn as vertical edges.
Points with_vertical_edges(const Points& points, float jump);

}  // namespace tavrin::app::pages
