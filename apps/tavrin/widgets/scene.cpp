#include "widgets/scene.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "ui/paint.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::scene {

namespace {

ui::Color colour(const Colour& c) {
  return theme::rgba(c.rgb, c.alpha);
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

// One replay's painter and its scratch space; antialiasing is switched only when it changes (each switch
// costs a replay of the clip in Qt's raster engine).
class Replayer {
 public:
  Replayer(ui::Painter& p, ui::Point origin, const Options& o)
      : p_(p), o_(o), ox_(origin.x), oy_(origin.y), was_(p.antialiasing()), aa_(was_) {}
  ~Replayer() { smooth(was_); }
  Replayer(const Replayer&) = delete;
  Replayer& operator=(const Replayer&) = delete;

  void layer(const Layer& l) {
    std::optional<ui::Bounds> clip;
    if (l.clip) clip = ui::Bounds{ox_ + l.clip->x, oy_ + l.clip->y, l.clip->w, l.clip->h};
    // A layer of one hatching (an overlap span) is one fill of its own clip: no clip change needed.
    if (clip && l.quads.empty() && l.circles.empty() && l.texts.empty() && l.shapes.size() == 1 &&
        l.shapes.front().kind == Shape::Kind::Hatch) {
      shape(l.shapes.front(), clip);
      return;
    }
    if (clip) p_.push_clip(*clip);
    const std::vector<bool> hidden = l.stack_to > l.stack_from + 1
                                         ? hidden_in_stack(l, ox_, oy_, p_.device_pixel_ratio())
                                         : std::vector<bool>{};
    // Boxes sit on device pixels or come from antialiased corner images: the same pixels either way.
    smooth(false);
    for (std::size_t i = 0; i < l.quads.size(); ++i) {
      if (i == l.shapes_at) {
        for (const Shape& s : l.shapes) shape(s, clip);
        smooth(false);
      }
      if (hidden.empty() || !hidden[i]) quad(l.quads[i]);
    }
    if (l.shapes_at >= l.quads.size())
      for (const Shape& s : l.shapes) shape(s, clip);
    for (const Circle& c : l.circles) circle(c);
    for (const Text& t : l.texts) text(t);
    if (clip) {
      p_.pop_clip();  // the painter's state as it was at the push, antialiasing included
      aa_ = p_.antialiasing();
    }
  }

 private:
  void smooth(bool on) {
    if (aa_ == on) return;
    p_.set_antialiasing(on);
    aa_ = on;
  }

  ui::Bounds at(const Rect& r) const { return {ox_ + r.x, oy_ + r.y, r.w, r.h}; }

  void quad(const Quad& q) {
    const ui::Bounds r = at(q.rect);
    if (q.band && q.fill) {
      const float bw = q.border ? q.border->width : 0;
      const ui::Color bc = q.border ? colour(q.border->colour) : ui::Color{};
      p_.banded_box(r, q.radius, colour(*q.fill), q.band->height, colour(q.band->colour), bw, bc);
      return;
    }
    if (!q.border && q.radius <= 0) {
      if (q.fill) p_.fill_rect(r, colour(*q.fill));
      return;
    }
    const ui::Color fill = q.fill ? colour(*q.fill) : ui::Color::transparent();
    const bool dashed = q.border && q.border->dashed;
    if (o_.stamp_boxes && !dashed) {
      if (q.border)
        p_.stamp_quad(r, fill, q.radius, q.border->width, colour(q.border->colour));
      else
        p_.stamp_quad(r, fill, q.radius);
      return;
    }
    p_.quad(r, fill, ui::Corners::all(q.radius), q.border ? ui::Edges::all(q.border->width) : ui::Edges{},
            q.border ? colour(q.border->colour) : ui::Color{}, dashed);
  }

  void circle(const Circle& c) {
    const float r = c.radius;
    p_.quad({ox_ + c.centre.x - r, oy_ + c.centre.y - r, 2 * r, 2 * r}, colour(c.fill), ui::Corners::all(r),
            ui::Edges::all(c.border.width), colour(c.border.colour));
  }

  void points(const Points& in) {
    pts_.clear();
    pts_.reserve(in.size());
    for (const Point& q : in) pts_.push_back({q.x + ox_, q.y + oy_});
  }

  void shape(const Shape& s, const std::optional<ui::Bounds>& clip) {
    smooth(s.antialiased);
    switch (s.kind) {
      case Shape::Kind::Line:
        if (s.points.size() < 2) return;
        points(s.points);
        if (o_.simplify_curves) drop_straight_runs(pts_);
        if (s.dash) {
          p_.dashed_polyline(pts_, colour(s.colour), s.width, s.dash->first, s.dash->second);
        } else if (o_.simplify_curves && s.colour.alpha >= 1 && gentle_turns(pts_)) {
          // A curve that turns only a little at each vertex looks the same as separate butt-capped
          // segments of an opaque colour, which Qt rasterises directly: several times cheaper than its
          // stroker (outline, joins, then a fill). Translucent curves keep the joined stroke (segments
          // would overlap visibly where they meet), and so do curves with a sharp corner (a stair step).
          segs_.clear();
          for (std::size_t i = 1; i < pts_.size(); ++i) segs_.push_back({pts_[i - 1], pts_[i]});
          p_.segments(segs_, colour(s.colour), s.width);
        } else {
          p_.polyline(pts_, colour(s.colour), s.width);
        }
        return;
      case Shape::Kind::Fill:
        if (s.points.size() < 3) return;
        points(s.points);
        // The top of an area under a curve is simplified as the curve is: its edge stays within a fifth
        // of a pixel, under the stroke, and the fill scans a handful of edges, not one a column.
        if (o_.simplify_curves && pts_.size() > 4) {
          const ui::Point first = pts_.front(), last = pts_.back();
          pts_.erase(pts_.begin());
          pts_.pop_back();
          drop_straight_runs(pts_);
          pts_.insert(pts_.begin(), first);
          pts_.push_back(last);
        }
        p_.fill_polygon(pts_, colour(s.colour));
        return;
      case Shape::Kind::Segments:
        if (s.segments.empty()) return;
        segs_.clear();
        segs_.reserve(s.segments.size());
        for (const auto& [u, v] : s.segments)
          segs_.push_back({{u.x + ox_, u.y + oy_}, {v.x + ox_, v.y + oy_}});
        p_.segments(segs_, colour(s.colour), s.width);
        return;
      case Shape::Kind::Hatch:
        if (clip) p_.hatch(*clip, colour(s.colour), s.spacing, s.width, s.phase + ox_ + oy_);
        return;
    }
  }

  void text(const Text& t) {
    if (t.max_w && *t.max_w < 8) return;
    ui::TextStyle style;
    style.family = t.numeric ? theme::kNumFamily : theme::kTextFamily;
    style.size = t.size;
    style.line_height = t.line_h;
    style.color = theme::rgb(t.colour);
    style.tabular = t.numeric;
    style.white_space = ui::WhiteSpace::NoWrap;
    float x = t.x;
    if (t.align != Align::Left) {
      const float w = ui::text_width(t.text, style);
      x -= t.align == Align::Centre ? w / 2 : w;
    }
    if (t.min_x) x = std::max(x, *t.min_x);
    const ui::Point at{ox_ + x, oy_ + t.y};
    if (t.max_w)
      (void)p_.text_clipped(t.text, at, style, *t.max_w);
    else
      (void)p_.text(t.text, at, style);
  }

  ui::Painter& p_;
  const Options& o_;
  float ox_, oy_;
  bool was_, aa_;
  std::vector<ui::Point> pts_;
  std::vector<std::pair<ui::Point, ui::Point>> segs_;
};

}  // namespace

void replay(ui::Painter& p, std::span<const Layer> layers, ui::Point origin, const Options& options) {
  Replayer r(p, origin, options);
  for (const Layer& l : layers) r.layer(l);
}

std::vector<bool> hidden_in_stack(const Layer& l, float x, float y, float scale) {
  std::vector<bool> hidden(l.quads.size());
  const std::size_t to = std::min(l.stack_to, l.quads.size());
  if (to <= l.stack_from + 1 || !(scale > 0)) return hidden;
  struct Px {
    long left, right, top, bottom;
  };
  // As a painter snaps a box: each edge to the nearest device pixel.
  const auto dev = [scale](float v) { return std::lround(std::round(v * scale)); };
  std::vector<Px> px;
  px.reserve(to - l.stack_from);
  long lo = LONG_MAX, hi = LONG_MIN;
  for (std::size_t i = l.stack_from; i < to; ++i) {
    const Rect& q = l.quads[i].rect;
    const float bx = x + q.x, by = y + q.y;
    px.push_back({dev(bx), dev(bx + q.w), dev(by), dev(by + q.h)});
    lo = std::min(lo, px.back().left);
    hi = std::max(hi, px.back().right);
  }
  if (hi <= lo || hi - lo > (1L << 16)) return hidden;
  const long bottom = px.front().bottom;
  std::vector<long> top(static_cast<std::size_t>(hi - lo), LONG_MAX);  // per column: covered from here down
  for (std::size_t k = px.size(); k-- > 0;) {
    const Px& r = px[k];
    const Quad& q = l.quads[l.stack_from + k];
    const bool opaque = q.fill && q.fill->alpha >= 1 && q.radius <= 0 && !q.band &&
                        (!q.border || (q.border->colour.alpha >= 1 && !q.border->dashed));
    if (r.bottom != bottom || !opaque || r.right <= r.left || r.bottom <= r.top) continue;
    bool covered = true;
    for (long c = r.left; c < r.right && covered; ++c)
      covered = top[static_cast<std::size_t>(c - lo)] <= r.top;
    hidden[l.stack_from + k] = covered;
    for (long c = r.left; c < r.right; ++c) {
      long& t = top[static_cast<std::size_t>(c - lo)];
      t = std::min(t, r.top);
    }
  }
  return hidden;
}

}  // namespace tavrin::app::scene
