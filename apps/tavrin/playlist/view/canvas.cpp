#include "playlist/view/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "widgets/theme.hpp"

namespace tavrin::app::playlist {

namespace {

using theme::rgb;
ui::Color rgba(const Rgba& c) {
  return theme::rgba(c.rgb, c.a);
}

// Drops the vertices of a polyline that lie within a fifth of a pixel of the simplified line
// (Douglas–Peucker): a curve sampled per pixel column strokes with far fewer joins and looks the same.
void drop_straight_runs(std::vector<ui::Point>& pts) {
  const std::size_t n = pts.size();
  if (n < 3) return;
  std::vector<bool> keep(n, false);
  keep[0] = keep[n - 1] = true;
  std::vector<std::pair<std::size_t, std::size_t>> todo{{0, n - 1}};
  while (!todo.empty()) {
    const auto [i0, i1] = todo.back();
    todo.pop_back();
    const ui::Point a = pts[i0], z = pts[i1];
    const float dx = z.x - a.x, dy = z.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    float worst = 0;
    std::size_t at = 0;
    for (std::size_t i = i0 + 1; i < i1; ++i) {
      const float off = len > 0 ? std::abs(dx * (pts[i].y - a.y) - dy * (pts[i].x - a.x)) / len
                                : std::hypot(pts[i].x - a.x, pts[i].y - a.y);
      if (off > worst) {
        worst = off;
        at = i;
      }
    }
    if (worst > 0.2f) {
      keep[at] = true;
      todo.emplace_back(i0, at);
      todo.emplace_back(at, i1);
    }
  }
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (keep[i]) pts[k++] = pts[i];
  pts.resize(k);
}

// The scene's segments shapes are hatchings: parallel "/" strokes, evenly spaced along x; painted as
// one patterned fill of the layer's clip rather than a stroke per line.
float hatch_spacing(const Shape& s) {
  return s.segments.size() >= 2 ? s.segments[1].first.x - s.segments[0].first.x : 8.0f;
}
bool is_hatching(const Shape& s) {
  if (s.kind != Shape::Kind::Segments || s.segments.empty()) return false;
  const auto& [a, c] = s.segments.front();
  return hatch_spacing(s) >= 2 && std::abs((c.x - a.x) + (c.y - a.y)) < 0.01f;
}

// Whether every vertex of a polyline turns it by at most 45°.
bool gentle_turns(const std::vector<ui::Point>& pts) {
  for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
    const float ax = pts[i].x - pts[i - 1].x, ay = pts[i].y - pts[i - 1].y;
    const float bx = pts[i + 1].x - pts[i].x, by = pts[i + 1].y - pts[i].y;
    const float dot = ax * bx + ay * by;
    if (dot <= 0 || dot * dot < 0.5f * (ax * ax + ay * ay) * (bx * bx + by * by)) return false;
  }
  return true;
}

}  // namespace

void paint_scene(const Scene& scene, ui::Bounds b, ui::Painter& p) {
  const float ox = b.x, oy = b.y;
  std::vector<ui::Point> pts;
  std::vector<std::pair<ui::Point, ui::Point>> segs;
  for (const Layer& l : scene) {
    const ui::Bounds clip{l.clip.x + ox, l.clip.y + oy, l.clip.w, l.clip.h};
    // A hatching layer (an overlap span) is one fill of its own clip: no clip change needed.
    if (l.quads.empty() && l.texts.empty() && l.shapes.size() == 1 && is_hatching(l.shapes.front())) {
      const Shape& s = l.shapes.front();
      const auto& a = s.segments.front().first;
      p.hatch(clip, rgba(s.colour), hatch_spacing(s), s.width, a.x + ox + a.y + oy);
      continue;
    }
    p.push_clip(clip);
    // Rectangles and nine-piece rounded boxes sit on device pixels: antialiasing off once for all.
    p.set_antialiasing(false);
    for (const Quad& q : l.quads) {
      const ui::Bounds qb{q.bounds.x + ox, q.bounds.y + oy, q.bounds.w, q.bounds.h};
      if (q.band && q.fill) {
        const auto [bw, bc] = q.corner_border.value_or(std::pair{0.0f, Rgba{0, 0}});
        p.banded_box(qb, q.radius, rgba(*q.fill), q.band->first, rgba(q.band->second), bw, rgba(bc));
        continue;
      }
      if (!q.border && q.radius == 0 && q.fill) {
        p.fill_rect(qb, rgba(*q.fill));
        continue;
      }
      p.quad(qb, q.fill ? rgba(*q.fill) : ui::Color{}, ui::Corners::all(q.radius),
             q.border ? ui::Edges::all(q.border->first) : ui::Edges{},
             q.border ? rgba(q.border->second) : ui::Color{});
    }
    p.set_antialiasing(true);
    for (const Shape& s : l.shapes) {
      pts.clear();
      for (const Pt& pt : s.points) pts.push_back({pt.x + ox, pt.y + oy});
      switch (s.kind) {
        case Shape::Kind::Line:
          if (pts.size() < 2) break;
          drop_straight_runs(pts);
          if (s.dash) {
            p.dashed_polyline(pts, rgba(s.colour), s.width, s.dash->first, s.dash->second);
          } else if (s.colour.a >= 1 && gentle_turns(pts)) {
            // A curve that turns only a little at each vertex looks the same as separate butt-capped
            // segments of an opaque colour, which Qt rasterises directly: several times cheaper than
            // its stroker (outline, joins, then a fill), the costliest part of a frame. Translucent curves
            // keep the joined stroke (segments would overlap visibly where they meet), and so do curves with
            // a sharp corner (a stair step).
            segs.clear();
            for (std::size_t i = 1; i < pts.size(); ++i) segs.push_back({pts[i - 1], pts[i]});
            p.segments(segs, rgba(s.colour), s.width);
          } else {
            p.polyline(pts, rgba(s.colour), s.width);
          }
          break;
        case Shape::Kind::Fill:
          // Without antialiasing: the translucent area under a curve has its edge under the curve's own
          // antialiased stroke, and smoothing a few hundred columns costs more than the rest of a frame.
          if (pts.size() < 3) break;
          // The top of an area under a curve is simplified as the curve is: its edge stays within a
          // fifth of a pixel, under the stroke, and the fill scans a handful of edges, not one a column.
          if (pts.size() > 4) {
            const ui::Point first = pts.front(), last = pts.back();
            pts.erase(pts.begin());
            pts.pop_back();
            drop_straight_runs(pts);
            pts.insert(pts.begin(), first);
            pts.push_back(last);
          }
          p.set_antialiasing(false);
          p.fill_polygon(pts, rgba(s.colour));
          p.set_antialiasing(true);
          break;
        case Shape::Kind::Segments: {
          if (s.segments.empty()) break;
          if (is_hatching(s)) {
            const auto& a = s.segments.front().first;
            p.hatch(clip, rgba(s.colour), hatch_spacing(s), s.width, a.x + ox + a.y + oy);
            break;
          }
          segs.clear();
          for (const auto& [u, v] : s.segments) segs.push_back({{u.x + ox, u.y + oy}, {v.x + ox, v.y + oy}});
          p.segments(segs, rgba(s.colour), s.width);
          break;
        }
      }
    }
    for (const SceneText& t : l.texts) {
      if (t.max_w && *t.max_w < 8) continue;
      ui::TextStyle st;
      st.family = t.numeric ? theme::kNumFamily : theme::kTextFamily;
      st.size = t.size;
      st.line_height = t.line_h;
      st.color = rgb(t.colour);
      st.tabular = t.numeric;
      st.white_space = ui::WhiteSpace::NoWrap;
      float x = t.x + ox;
      if (t.centred) x -= ui::text_width(t.text, st) / 2;
      const ui::Point at{x, t.y + oy};
      if (t.max_w) {
        (void)p.text_clipped(t.text, at, st, *t.max_w);
      } else {
        (void)p.text(t.text, at, st);
      }
    }
    p.pop_clip();
  }
}

}  // namespace tavrin::app::playlist
