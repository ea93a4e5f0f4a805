/*
 * Turns the state of the playlist view into a back-to-front list of clipped drawing layers.
 * `build` derives one Frame from the input (canvas size, visible rows, grid positions), and the
 * layer functions read it without changing it. Clips go through a chain: boxes are filtered by row
 * and sorted, overlapping neighbours give label limits, then `clip` emits the body, the notes or
 * curve, the outline and the label. Positions start as ticks and bars and become canvas pixels
 * through the Frame's conversions. The Frame refers to the input instead of copying it, so the
 * input must outlive the build.
 */
#include "playlist/scene.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "automation/labels.hpp"
#include "widgets/scroll_thumb.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::playlist {
namespace {

using scene::Align;
using scene::Band;
using scene::Border;
using scene::Colour;
using scene::Quad;
using scene::Shape;
using scene::Text;

Quad fill(Rect r, std::uint32_t c, float a, float radius = 0) {
  return {r, Colour{c, a}, std::nullopt, radius, std::nullopt};
}
Quad outline(Rect r, float w, std::uint32_t c, float a, float radius) {
  return {r, std::nullopt, Border{{c, a}, w}, radius, std::nullopt};
}
// A box filled and bordered in opaque colours.
Quad framed(Rect r, std::uint32_t fill_c, float fill_a, std::uint32_t border_c, float radius) {
  return {r, Colour{fill_c, fill_a}, Border{{border_c, 1}, 1}, radius, std::nullopt};
}

// An area (a filled polygon) without antialiasing: the translucent area under a curve has its edge under
// the curve's own antialiased stroke, and smoothing a few hundred columns costs more than the rest of a
// frame.
Shape area(scene::Points points, Colour c) {
  Shape s;
  s.kind = Shape::Kind::Fill;
  s.points = std::move(points);
  s.colour = c;
  s.antialiased = false;
  return s;
}
// Leaves kind and antialiasing at Shape's defaults, which must therefore describe a smooth stroke.
// overlay_layer adds a dash to the returned shape.
Shape line(scene::Points points, Colour c, float width) {
  Shape s;
  s.points = std::move(points);
  s.colour = c;
  s.width = width;
  return s;
}

// The line box is line_h high and starts at y, so callers centre it with (height - line_h) / 2: a
// 20 px line in a 44 px row starts 12 px down. With Align::Centre, x is the middle of the text.
Text text(std::string t, float x, float y, float size, float line_h, std::uint32_t colour,
          std::optional<float> max_w = std::nullopt, bool numeric = false, Align align = Align::Left) {
  return {std::move(t), x, y, size, line_h, colour, align, numeric, max_w, std::nullopt};
}

struct GridPos {
  model::Ticks t;
  bool is_bar;
};

// The sizes and the sums every part of the scene shares.
struct Frame {
  // Members initialise in declaration order and later ones read earlier ones (A needs Hc and T,
  // end needs nrows and A, bar needs beat), so moving a declaration can make one read an unset
  // value.
  const SceneInput& in;
  const Sizes& z;
  bool roomy;
  float W, Hc;          // the canvas
  float H, T, R, C, A;  // header width, lanes' top, row and clip heights, lanes' height
  const View& v;
  double ppt;
  Rect lanes;
  // The range is half open. With 44 px rows, 400 px of lanes and a scroll of 50, first is 1 and
  // end is ceil(450 / 44) = 11, capped at nrows. first has no such cap and can lie past end, so
  // loops must test k < end.
  std::size_t nrows, first, end;  // the rows, the first visible one and the end of the visible ones
  model::Ticks beat, bar;
  std::vector<GridPos> grid;

  // Beat and bar are raised to at least one tick because they serve as divisors here and in
  // ruler_layer.
  explicit Frame(const SceneInput& input)
      : in(input),
        z(sizes(input.compact)),
        roomy(!input.compact),
        W(std::max(input.width, z.min_w)),
        Hc(std::max(input.height, z.min_h)),
        H(z.header_w),
        T(z.lanes_top),
        R(z.row_h),
        C(z.clip_h),
        A(Hc - T - z.bottom_h),
        v(input.view),
        ppt(v.px_per_tick()),
        lanes{H, T, W - H, A},
        nrows(input.rows.size()),
        first(static_cast<std::size_t>(std::max(std::floor(v.scroll_y / R), 0.0f))),
        end(std::min(nrows, static_cast<std::size_t>(std::max(std::ceil((A + v.scroll_y) / R), 0.0f)))),
        beat(std::max<model::Ticks>(beat_ticks_of(input.meter), 1)),
        bar(std::max<model::Ticks>(static_cast<model::Ticks>(input.meter.numerator) * beat, 1)) {
    // Beat lines need 12 px between them. A 960-tick beat in a 3840-tick bar gets 16 px at 64 px
    // per bar, so beats are listed; at 40 px it gets 10 and only bars remain.
    const model::Ticks step =
        static_cast<float>(v.px_per_bar * static_cast<double>(beat) / v.bt()) >= 12 ? beat : bar;
    // Rounds down to the grid position at or before the left edge, and not before tick 0. A view
    // start of 2.6 bars with four beats per bar gives 10.4, so the list begins at beat 10 and the
    // lanes' clip hides the excess.
    const auto i0 = static_cast<std::int64_t>(std::floor(
        std::max(v.view_start * static_cast<double>(v.bar_ticks), 0.0) / static_cast<double>(step)));
    // Rounds up, and the loop includes this index, so the right edge is covered: 1112 px at 64 px
    // per bar is 17.375 bars, or 69.5 beats, which ends the list at 70.
    const auto i1 =
        static_cast<std::int64_t>(std::ceil((v.view_start + (W - H) / v.px_per_bar) *
                                            static_cast<double>(v.bar_ticks) / static_cast<double>(step)));
    for (std::int64_t i = i0; i <= i1; ++i) grid.push_back({i * step, (i * step) % bar == 0});
  }
  // view_start is in bars. The sum stays in double until the last step, so positions late in a
  // long song keep their sub-pixel accuracy.
  float X(double t) const { return static_cast<float>(H + (t / v.bt() - v.view_start) * v.px_per_bar); }
  // Rounds to a multiple of 1 / scale to keep thin lines on device pixels: at scale 2, 10.3
  // becomes 10.5. The scale must not be zero.
  float snap(float val) const { return std::round(val * in.scale) / in.scale; }
  float rowy(std::size_t k) const { return static_cast<float>(k) * R - v.scroll_y + T; }
  // The bound check matters because a clip's track may lie past the last row; such a clip counts
  // as not muted.
  bool muted(std::size_t row) const { return row < nrows && in.rows[row].exists && in.rows[row].muted; }
};

Layer clipped(Rect r) {
  Layer l;
  l.clip = r;
  return l;
}

Layer grid_layer(const Frame& f) {
  Layer l = clipped(f.lanes);
  const float H = f.H, T = f.T, W = f.W, A = f.A, R = f.R;
  const float xe = f.X(static_cast<double>(f.in.content_end));
  if (xe < W) l.quads.push_back(fill({xe, T, W - xe, A}, theme::kShade, 0.18f));
  for (std::size_t k = f.first; k < f.end; ++k) {
    if (f.muted(k)) l.quads.push_back(fill({H, f.rowy(k), W - H, R}, theme::kMutedLaneWash, 0.35f));
    l.quads.push_back(fill({H, f.snap(f.rowy(k) + R - 1), W - H, 1}, theme::kLaneLine, 0.6f));
  }
  for (const GridPos& g : f.grid)
    l.quads.push_back(fill({f.snap(f.X(static_cast<double>(g.t))), T, 1, A},
                           g.is_bar ? theme::kLaneLine : theme::kLaneBeatLine, 1));
  // Of the markers, sections alone get a line down through the lanes; marker_layer draws the
  // flags.
  for (const auto& m : f.in.markers) {
    if (m.kind != model::MarkerKind::Section) continue;
    const float x = f.X(static_cast<double>(m.at));
    if (x - H >= 0 && x - H <= W - H) l.quads.push_back(fill({f.snap(x), T, 1, A}, m.color.rgb, 0.35f));
  }
  return l;
}

// One clip box as drawn: its place, its look's colours and its state.
struct Box {
  // Holds references to the clip and its look, so it is valid only during the call of `clip` that
  // makes it. `a` is the opacity factor of the row, 0.45 when muted.
  const ClipBox& b;
  const Look& look;
  float bx, bw, top, right, a;
  bool selected, hovered;
  float band, p, q;  // the label band's height; the top and height of the content below it
};

// The notes of a pattern clip, repeated along the clip's length.
void clip_marks(const Frame& f, const Box& x, Layer& l) {
  const Look& look = x.look;
  const float P = static_cast<float>(static_cast<double>(look.length) * f.ppt);
  // Skips previews too small to read, including patterns with less than one pixel per mark on
  // average. With no marks the third test passes even at P = 0, so the last one is what protects
  // the divisions by the pattern length and by P.
  if (!(x.bw >= 16 && x.q >= 4 && P >= static_cast<float>(look.marks.size()) && P > 0)) return;
  const float bar_h = f.roomy ? 2.0f : 1.5f;
  const auto reps = static_cast<std::int64_t>(
      std::ceil(static_cast<double>(x.b.length) / static_cast<double>(look.length)));
  // Repetitions left of the lanes are skipped without a walk.
  std::int64_t r0 =
      x.bx < f.H ? std::max<std::int64_t>(static_cast<std::int64_t>(std::floor((f.H - x.bx) / P)) - 1, 0) : 0;
  // The start index keeps one spare repetition against rounding. With the lanes at 112, the clip
  // at -200 and P = 64 it is 4 - 1 = 3; that repetition ends at 56 and is skipped, and the next
  // ends at 120 and is drawn.
  for (std::int64_t r = r0; r < reps; ++r) {
    const float rx = x.bx + static_cast<float>(r) * P;
    if (rx > f.W) break;
    if (rx + P < f.H) continue;
    for (const Mark& m : look.marks) {
      const float mx = rx + P * m.start;
      // Leaving the loop here relies on the marks being ordered by start; in an unordered list
      // later marks that still fit would be lost.
      if (mx >= x.right - 2) break;
      const std::uint32_t mc =
          look.colours.size() == 1 ? m.colour : theme::mix_rgb(m.colour, theme::kClipBody, 0.9f);
      // m.y scales the height left after the bar's own, so y = 1 puts the bar on the bottom of the
      // content instead of below it. Marks keep a 2 px inset and are at least 2 px wide.
      l.quads.push_back(fill({std::max(mx, x.bx + 2), x.p + m.y * (x.q - bar_h),
                              std::max(std::min(rx + P * m.end, x.right - 2) - mx, 2.0f), bar_h},
                             mc, x.a * 0.9f, 0));
    }
  }
}

// The curve of an automation clip over its visible part, the area under it, and its points when selected.
void clip_curve(const Frame& f, const Box& x, Layer& l) {
  const Look& look = x.look;
  const automation::CurveFrame cf{f.ppt, x.bx, x.p, x.q};
  const double from = std::max((std::max(f.H, x.bx) - x.bx) / f.ppt, 0.0);
  // Both limits are ticks from the clip's start. The cap at the clip's length is needed because a
  // short clip is drawn at least 4 px wide, so its right edge can lie beyond its last tick.
  const double to = std::min((std::min(f.W, x.right) - x.bx) / f.ppt, static_cast<double>(x.b.length));
  const auto verts = automation::polyline(cf, *look.desc, *look.points, from, to, look.default_norm);
  const std::uint32_t cc = look.colours.empty() ? theme::kPointsDefault : look.colours[0];
  const float e = look.enabled ? x.a : x.a * 0.35f;
  if (verts.size() >= 2) {
    scene::Points under;
    under.reserve(verts.size() + 2);
    under.push_back({verts.front().x, x.p + x.q});
    for (const auto& pt : verts) under.push_back({pt.x, pt.y});
    under.push_back({verts.back().x, x.p + x.q});
    // The curve is the polygon without its two baseline corners. It must be copied before the next
    // line moves the points away.
    scene::Points curve(under.begin() + 1, under.end() - 1);
    l.shapes.push_back(area(std::move(under), {cc, e * 0.22f}));
    l.shapes.push_back(line(std::move(curve), {cc, e}, 1.5f));
  }
  if (!x.selected) return;
  for (const auto& pt : *look.points) {
    const float px = x.bx + static_cast<float>(static_cast<double>(pt.at) * f.ppt);
    if (px < x.bx - 1 || px > x.right + 1) continue;
    // Values outside the parameter's range stay on the box's edge. The y axis is inverted, so a
    // normalised 1 is at the top, and 3.5 centres the 7 px handle on the point.
    const float nv = std::clamp(look.desc->normalized(pt.value), 0.0f, 1.0f);
    l.quads.push_back(framed({px - 3.5f, x.p + x.q * (1 - nv) - 3.5f, 7, 7}, cc, 1, theme::kWindowBg, 1));
  }
}

// One clip: body, band and outline, its colour strips, its content (notes or curve), the selection's
// corner and its label (cut at `limit`, the next clip's start on the same row, when that comes first).
void clip(const Frame& f, const LookedBox& lb, std::optional<model::Ticks> limit, Layer& l, Layer& labels) {
  const ClipBox& b = lb.box;
  const float bx = f.X(static_cast<double>(b.start));
  // The minimum keeps tiny clips visible: 100 ticks at 64 px per 3840-tick bar would be under 2
  // px.
  const float bw = std::max(static_cast<float>(static_cast<double>(b.length) * f.ppt), 4.0f);
  const float top = f.rowy(b.track) + f.z.clip_inset;
  const float C = f.C;
  if (bx > f.W || bx + bw < f.H || top + C < f.T || top > f.T + f.A) return;
  const float a = f.muted(b.track) ? 0.45f : 1.0f;
  // Requires `looks` to be set whenever there are boxes, and each look index to be inside it.
  const Look& look = (*f.in.looks)[lb.look];
  const bool selected = f.in.selection.contains(b.id);
  const bool hovered = f.in.hovered == b.id;
  const float band = std::min(C, f.z.label_band);
  std::uint32_t body = theme::kClipBody, bandc = theme::kClipBand, tc = theme::kClipText,
                oc = theme::kClipOutline;
  float ow = 1, oa = hovered ? 1.0f : a * 0.6f;
  // Exactly one colour tints the whole clip. With none or several the neutral theme colours stay,
  // and several are shown as strips instead.
  if (look.colours.size() == 1) {
    std::tie(body, bandc) = clip_colours(look.colours[0]);
    tc = theme::kClipTextOnColour;
    oc = look.colours[0];
    oa = hovered ? 0.9f : a * 0.45f;
  }
  if (selected) {
    oc = theme::kClipSelected;
    ow = 2;
    oa = 1;
  }
  // Body, band and the outline's corners as one box (its corners are cached images shared by every
  // clip of the same look); the outline's straight edges follow the content.
  const bool one_box = bw >= 6 && band >= 3 && C >= band + 3;
  // Two corners of radius 3 need 6 px of width, and the band needs 3 px of body below it. Smaller
  // boxes are put together from separate quads.
  if (one_box) {
    Quad box = fill({bx, top, bw, C}, body, a, 3);
    box.band = Band{band, {bandc, a}};
    box.border = Border{{oc, oa}, ow};
    l.quads.push_back(box);
  } else {
    l.quads.push_back(fill({bx, top, bw, C}, body, a, 3));
    l.quads.push_back(fill({bx, top, bw, band}, bandc, a, 3));
    if (C > band + 2) l.quads.push_back(fill({bx, top + band - 3, bw, 3}, bandc, a, 0));
  }
  if (look.colours.size() >= 2) {
    for (std::size_t k = 0; k < std::min<std::size_t>(look.colours.size(), 4); ++k) {
      const float sx = bx + 2 + 4 * static_cast<float>(k);
      if (sx + 3 < bx + bw) l.quads.push_back(fill({sx, top + 2, 3, C - 4}, look.colours[k], a, 0));
    }
  }
  // Moves the label past the strips, of which at most four are drawn: three colours end at bx + 13
  // and the label starts at bx + 18. A single colour has no strips and needs no shift.
  const float label_x = look.colours.size() != 1
                            ? bx + 6 + 4 * static_cast<float>(std::min<std::size_t>(look.colours.size(), 4))
                            : bx + 6;
  // Content keeps 3 px from the band and from the bottom, so q is C - band - 6: a 40 px box with a
  // 16 px band leaves 18. It can turn negative, hence the tests for q >= 4.
  const float p = top + band + 3;
  const Box x{b, look, bx, bw, top, bx + bw, a, selected, hovered, band, p, top + C - 3 - p};
  // The presence of the list decides, not its size: an automation clip with an empty list still
  // takes the curve path.
  if (!look.points)
    clip_marks(f, x, l);
  else if (x.q >= 4 && look.desc != nullptr)
    clip_curve(f, x, l);
  // The edges come after the content so that marks and curves cannot cover them, and stop 3 px
  // short of the corners already drawn with the box.
  if (one_box) {
    l.quads.push_back(fill({bx + 3, top, bw - 6, ow}, oc, oa));
    l.quads.push_back(fill({bx + 3, top + C - ow, bw - 6, ow}, oc, oa));
    l.quads.push_back(fill({bx, top + 3, ow, C - 6}, oc, oa));
    l.quads.push_back(fill({bx + bw - ow, top + 3, ow, C - 6}, oc, oa));
  } else {
    l.quads.push_back(outline({bx, top, bw, C}, ow, oc, oa, 3));
  }
  const float corner = f.roomy ? 9.0f : 7.0f;
  if (selected && bw > 2 * corner)
    l.shapes.push_back(
        area({{x.right - corner - 2, top + 2}, {x.right - 2, top + 2}, {x.right - 2, top + corner + 2}},
             {theme::kClipSelected, 1}));
  if (bw >= 24) {
    // The label ends 4 px before the clip's right edge or the next clip's start: with the clip at
    // 100, a label at 106 and the next clip at 132 it gets 22 px.
    const float lim = limit ? std::min(x.right, f.X(static_cast<double>(*limit))) : x.right;
    labels.texts.push_back(text(look.label, label_x, top + (band - 18) / 2, 12, 18, tc, lim - label_x - 4));
  }
}

// Overlap hatching, one layer per visible span.
void overlap_layers(const Frame& f, const std::vector<const ClipBox*>& on_rows, Scene& scene) {
  for (const Overlap& o : overlaps_in_order(on_rows)) {
    // The caller's filter takes in at least one row even when none is visible, so the visible
    // range is tested again here.
    if (o.track < f.first || o.track >= f.end) continue;
    const float w = std::max(static_cast<float>(static_cast<double>(o.end - o.start) * f.ppt), 4.0f);
    const float x = f.X(static_cast<double>(o.start));
    if (x > f.W || x + w < f.H) continue;
    const float top = f.rowy(o.track) + f.z.clip_inset;
    // A clip rectangle belongs to a whole layer, so each span needs its own to confine its
    // strokes.
    Layer l = clipped({std::max(x, f.H), std::max(top, f.T), w, f.C});
    Shape s;
    s.kind = Shape::Kind::Hatch;
    s.colour = {theme::kClipSelected, 0.55f};
    s.width = 2;
    s.spacing = 8;
    // The sum x + y is constant along a stroke; here it equals x + top. Using x before it is
    // clamped to the lanes ties the strokes to the overlap while scrolling.
    s.phase = (x - f.C) + (top + f.C);  // a stroke from the clip's bottom at x − C to its top at x
    l.shapes.push_back(std::move(s));
    scene.push_back(std::move(l));
  }
}

// The clips on the visible rows, the hatching of their overlaps and their labels (over the hatching).
void clip_layers(const Frame& f, Scene& scene) {
  // Only the clips on the visible rows are looked at: a label's limit (the next clip's start on the
  // same row) and the overlap spans never involve another row.
  const std::size_t rows_end = std::max(f.end, f.first + 1);
  // These pointers into the input's boxes are also the keys of `limit`, so the box vector must not
  // change during the build.
  std::vector<const ClipBox*> on_rows;
  for (const auto& lb : f.in.boxes)
    if (lb.box.track >= f.first && lb.box.track < rows_end) on_rows.push_back(&lb.box);
  sort_by_track(on_rows);
  std::unordered_map<const ClipBox*, model::Ticks> limit;
  // After sorting, comparing neighbours is enough. A clip over 0 to 3840 followed by one at 1920
  // gets the limit 1920; one starting exactly at 3840 sets none. Writing i + 1 < size also handles
  // an empty list without wrapping.
  for (std::size_t i = 0; i + 1 < on_rows.size(); ++i) {
    const ClipBox &a = *on_rows[i], &b = *on_rows[i + 1];
    if (a.track == b.track && b.start < a.start + a.length) limit.emplace(&a, b.start);
  }
  Layer l = clipped(f.lanes);
  Layer labels = clipped(f.lanes);
  // Walks the input's order, not the sorted list, so where clips overlap the later box is painted
  // on top.
  for (const LookedBox& lb : f.in.boxes) {
    if (lb.box.track < f.first || lb.box.track >= rows_end) continue;
    const auto li = limit.find(&lb.box);
    clip(f, lb, li != limit.end() ? std::optional(li->second) : std::nullopt, l, labels);
  }
  scene.push_back(std::move(l));
  overlap_layers(f, on_rows, scene);
  scene.push_back(std::move(labels));
}

// The marquee, the snap guide with its position and the empty playlist's hint.
Layer overlay_layer(const Frame& f) {
  const SceneInput& in = f.in;
  const float T = f.T, W = f.W;
  Layer l = clipped(f.lanes);
  if (in.marquee) {
    const auto& m = *in.marquee;
    // The marquee may be dragged in any direction, so its corners are ordered first. Its y values
    // are measured in the scrolled rows, hence the shift by scroll_y and T.
    const float x0 = f.X(std::round(std::min(m.t0, m.t1))), x1 = f.X(std::round(std::max(m.t0, m.t1)));
    const float y0 = std::min(m.y0, m.y1) - f.v.scroll_y + T;
    l.quads.push_back(framed({x0, y0, std::max(x1 - x0, 1.0f), std::max(std::abs(m.y1 - m.y0), 1.0f)},
                             theme::kSelectionLine, 0.081f, theme::kSelectionLine, 0));
  }
  if (in.snap_guide) {
    const float gx = f.snap(f.X(static_cast<double>(*in.snap_guide))) + 0.5f;
    Shape guide = line({{gx, T}, {gx, T + f.A}}, {theme::kText, 0.8f}, 1);
    guide.dash = std::pair{3.0f, 3.0f};
    l.shapes.push_back(std::move(guide));
    const std::string pos = position_text(*in.snap_guide, in.meter);
    // Estimates the width as 7 px per character plus 52 for the prefix and padding: "2:2 +5" gives
    // 94. If the box would pass the right edge it flips to the left of the guide, so at gx = 1150
    // and W = 1224 it starts at 1050.
    const float tw = 7 * static_cast<float>(pos.size()) + 52;
    const float tx = gx + 6 + tw > W ? gx - 6 - tw : gx + 6;
    l.quads.push_back(framed({tx, T + 4, tw, 20}, theme::kPanelBg, 1, theme::kStrongBorder, 4));
    l.texts.push_back(text("已吸附 · " + pos, tx + 6, T + 5, 12, 18, theme::kText));
  }
  if (in.hint)
    l.texts.push_back(text(*in.hint, f.H + (W - f.H) / 2, T + (f.A - 20) / 2, 13, 20, theme::kTextDim,
                           std::nullopt, false, Align::Centre));
  return l;
}

// The ruler with the loop band and the bar numbers.
Layer ruler_layer(const Frame& f) {
  const SceneInput& in = f.in;
  const float H = f.H, T = f.T, W = f.W, mb = f.z.marker_band;
  Layer l = clipped({H, 0, W - H, T});
  l.quads.push_back(fill({H, 0, W - H, T}, theme::kPanelBg, 1));
  if (in.loop) {
    const float k = in.loop_on ? 1.0f : 0.45f;
    const float lx0 = f.snap(f.X(static_cast<double>(in.loop->start))),
                lx1 = f.snap(f.X(static_cast<double>(in.loop->end)));
    const float L = f.roomy ? 50 : 26;
    l.quads.push_back(fill({lx0, mb, lx1 - lx0, f.roomy ? 30.0f : 12.0f}, theme::kLoopBand, k * 0.16f));
    l.quads.push_back(fill({lx0, L, lx1 - lx0, 2}, theme::kLoopBand, k));
    l.shapes.push_back(
        area({{lx0, std::max(L - 10, mb)}, {lx0 + 8, L + 2}, {lx0, L + 2}}, {theme::kLoopBand, k}));
    l.shapes.push_back(
        area({{lx1, std::max(L - 10, mb)}, {lx1, L + 2}, {lx1 - 8, L + 2}}, {theme::kLoopBand, k}));
    if (f.roomy && lx1 - lx0 > 140)
      l.texts.push_back(text(fmt::format("循环 {} – {}", position_text(in.loop->start, in.meter),
                                         position_text(in.loop->end, in.meter)),
                             lx0 + 14, mb + 3, 11, 16, in.loop_on ? theme::kText : theme::kTextDim,
                             std::nullopt, true));
  }
  // Doubles the interval until numbers are at least 28 px apart: at 16 px per bar it becomes 2 and
  // bars 1, 3, 5 are numbered. Counting from bar 1 keeps the same bars numbered while scrolling.
  // px_per_bar must be positive, or the loop has no end.
  int every = 1;
  while (f.v.px_per_bar * static_cast<float>(every) < 28) every *= 2;
  for (const GridPos& g : f.grid) {
    const float gx = f.snap(f.X(static_cast<double>(g.t)));
    if (g.is_bar)
      l.quads.push_back(fill({gx, T - 8, 1, 8}, theme::kRulerTick, 1));
    else
      l.quads.push_back(fill({gx, T - 4, 1, 4}, theme::kLaneLine, 1));
    const model::Ticks number = g.t / f.bar + 1;
    if (g.is_bar && (number - 1) % every == 0)
      l.texts.push_back(text(std::to_string(number), gx + 4, f.roomy ? 56.0f : 28.0f, 11, 16, theme::kTextDim,
                             std::nullopt, true));
  }
  l.quads.push_back(fill({H, f.snap(T - 1), W - H, 1}, theme::kLaneLine, 1));
  return l;
}

// The marker band: a flag per marker, the selected one outlined.
Layer marker_layer(const Frame& f) {
  const SceneInput& in = f.in;
  const float H = f.H, W = f.W, mb = f.z.marker_band;
  Layer l = clipped({H, 0, W - H, mb});
  l.quads.push_back(fill({H, 0, W - H, mb}, theme::kWindowBg, 0.35f));
  l.quads.push_back(fill({H, f.snap(mb - 1), W - H, 1}, theme::kLaneLine, 1));
  // The flags are in marker order and measured from the lanes' left edge, so H is added below.
  const auto flags = marker_flags(in.markers, f.v);
  const float fy = f.roomy ? 3 : 1, fh = mb - 2 * fy - 1;
  const float lh = f.roomy ? 16 : 14;
  for (std::size_t i = 0; i < in.markers.size(); ++i) {
    const auto [fx0, fx1] = flags[i];
    if (fx0 > W - H || fx1 < 0) continue;
    const model::Marker& m = in.markers[i];
    const float fx = f.snap(fx0 + H), w = std::max(fx1 + H - fx, 2.0f);
    std::uint32_t tc = theme::kClipTextOnColour;
    if (m.kind == model::MarkerKind::LoopStart) {
      l.quads.push_back(framed({fx, fy, w, fh}, m.color.rgb, 0.15f, m.color.rgb, 3));
      tc = m.color.rgb;
    } else {
      l.quads.push_back(fill({fx, fy, w, fh}, m.color.rgb, 0.85f, 3));
    }
    l.quads.push_back(fill({fx, 0, 2, mb}, m.color.rgb, 1));
    if (in.selected_marker == i) l.quads.push_back(outline({fx, fy, w, fh}, 1, theme::kClipSelected, 1, 3));
    if (w > 14)
      l.texts.push_back(text(m.name, fx + 6, fy + (fh - lh) / 2, f.roomy ? 11.0f : 10.0f, lh, tc, w - 8));
  }
  return l;
}

// The track headers: colour strip, name and mute lamp per visible row, and the reorder preview.
Layer header_layer(const Frame& f) {
  const SceneInput& in = f.in;
  const float H = f.H, T = f.T, A = f.A, R = f.R;
  Layer l = clipped({0, T, H, A});
  l.quads.push_back(fill({0, T, H, A}, theme::kPanelBg, 1));
  for (std::size_t k = f.first; k < f.end; ++k) {
    const TrackRow& r = in.rows[k];
    const float y = f.rowy(k);
    const bool colour = r.exists && r.colour.has_value();
    l.quads.push_back(
        fill({12, y + 8, 4, R - 16}, colour ? *r.colour : theme::kTrackNoColour, r.muted ? 0.4f : 1.0f, 2));
    const std::uint32_t tc = !r.exists ? theme::kTextFaint : r.muted ? theme::kTextDim : theme::kText;
    l.texts.push_back(text(r.name, 24, y + (R - 20) / 2, 13, 20, tc, f.roomy ? 88.0f : 56.0f));
    if (r.exists) {
      const Rect lamp{f.roomy ? 120.0f : 88.0f, y + (f.roomy ? 32.0f : 18.0f), 8, 8};
      if (r.muted)
        l.quads.push_back(framed(lamp, theme::kWindowBg, 1, theme::kStrongBorder, 4));
      else
        l.quads.push_back(framed(lamp, theme::kLampOn, 1, theme::kLampOn, 4));
    }
    l.quads.push_back(fill({0, f.snap(y + R - 1), H, 1}, theme::kLaneLine, 0.6f));
  }
  l.quads.push_back(fill({f.snap(H - 1), T, 1, A}, theme::kLaneLine, 1));
  if (in.track_reorder) {
    const auto [r0, r1] = *in.track_reorder;
    l.quads.push_back(framed({1, static_cast<float>(r0) * R - f.v.scroll_y + T + 1, H - 3, R - 3},
                             theme::kSelectionLine, 0.18f, theme::kSelectionLine, 4));
    // The target line lies on the top boundary of row r1, and the clamp keeps its 2 px inside the
    // lanes when that row is scrolled away.
    l.quads.push_back(
        fill({0, std::clamp(T + static_cast<float>(r1) * R - f.v.scroll_y - 1, T, T + A - 2), f.W, 2},
             theme::kSelectionLine, 1));
  }
  return l;
}

// The corner, the caption and the scroll bar.
Layer chrome_layer(const Frame& f) {
  const float H = f.H, T = f.T, W = f.W;
  Layer l = clipped({0, 0, W, f.Hc});
  l.quads.push_back(fill({0, 0, H, T}, theme::kPanelBg, 1));
  l.quads.push_back(fill({0, f.snap(T - 1), H, 1}, theme::kLaneLine, 1));
  l.quads.push_back(fill({f.snap(H - 1), 0, 1, T}, theme::kLaneLine, 1));
  if (f.roomy) l.texts.push_back(text("标记", 12, 4, 11, 16, theme::kTextDim));
  const float bh = f.z.bottom_h, by = f.Hc - bh;
  l.quads.push_back(fill({0, by, W, bh}, theme::kPanelBg, 1));
  l.quads.push_back(fill({0, by, W, 1}, theme::kLaneLine, 1));
  const double visible = (W - H) / f.v.px_per_bar;
  // The total reaches at least to the view's right edge, so the thumb stays within the track past
  // the end of the content: 16 bars of content viewed from bar 10 with 17 visible count as 27.
  const double total = std::max(static_cast<double>(f.in.content_end) / f.v.bt(), f.v.view_start + visible);
  const widgets::Thumb th = widgets::thumb_or_track(W - H - 8, total, visible, f.v.view_start);
  const float g = std::min(bh - 4, 8.0f);
  l.quads.push_back(
      fill({th.start + H + 4, by + (bh - g) / 2, th.length, g}, theme::kRulerTick, 0.8f, g / 2));
  return l;
}

}  // namespace

// The order of the calls is the paint order. The ruler's background also fills the marker band, so
// the markers must follow it, and the corner and bottom bar come last to cover what lies beneath.
Scene build(const SceneInput& in) {
  const Frame f(in);
  Scene scene;
  scene.push_back(grid_layer(f));
  clip_layers(f, scene);
  scene.push_back(overlay_layer(f));
  scene.push_back(ruler_layer(f));
  scene.push_back(marker_layer(f));
  scene.push_back(header_layer(f));
  scene.push_back(chrome_layer(f));
  return scene;
}

}  // namespace tavrin::app::playlist
