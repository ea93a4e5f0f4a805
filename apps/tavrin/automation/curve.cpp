/*
 * Maps automation points between ticks and parameter values on one side and pixels on the other,
 * for drawing, hit testing and editing. A CurveFrame holds the mapping, and the drawing and hit
 * functions go through it, so what is drawn and what is hit agree. Curve shapes are evaluated by
 * the model's own curve functions on normalised points. The editing functions copy the list and
 * keep a list sorted by tick in that order, which the insertion search depends on.
 */
#include "automation/curve.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "model/automation.hpp"

namespace tavrin::app::automation {
namespace {

namespace curve = model::automation;

// The negated comparison is deliberate: NaN fails every ordering test, so it lands on 0 instead of
// passing through to a coordinate.
float clamp01(float v) noexcept {
  if (!(v > 0)) return 0;  // NaN too
  return v < 1 ? v : 1;
}

float value_or_zero(std::span<const curve::CurvePoint> pts, double tick) noexcept {
  return curve::curve_value(pts, tick).value_or(0.0f);
}

}  // namespace

float CurveFrame::y(float normalised) const noexcept {
  return top + height * (1 - clamp01(normalised));
}

double CurveFrame::tick_at(float px) const noexcept {
  if (!(px_per_tick > 0) || !std::isfinite(px_per_tick)) return 0;
  return (static_cast<double>(px) - x0) / px_per_tick;
}

float CurveFrame::norm_at(float py) const noexcept {
  if (!(height > 0)) return 0;
  return clamp01(1 - (py - top) / height);
}

// The curve area is what remains under the label band with a 3 px margin on both sides. A roomy
// box at 0 of height 60 gives top 21 and height 36. At height 10 the remainder would be -6, so the
// floor of 1 keeps norm_at's division usable.
CurveFrame clip_frame(double px_per_bar, Ticks bar_ticks, float clip_x, float box_top, float clip_height,
                      bool roomy) {
  const float band = roomy ? 18.0f : 14.0f;
  CurveFrame f;
  f.px_per_tick = px_per_bar / static_cast<double>(std::max<Ticks>(bar_ticks, 1));
  f.x0 = clip_x;
  f.top = box_top + std::min(clip_height, band) + 3;
  f.height = std::max(box_top + clip_height - 3 - f.top, 1.0f);
  return f;
}

std::optional<std::pair<double, double>> visible_ticks(const CurveFrame& frame, float left, float right,
                                                       Ticks length) {
  if (!(frame.px_per_tick > 0) || !std::isfinite(frame.px_per_tick) || !(right > left) || length <= 0)
    return std::nullopt;
  // With 0.1 px per tick and x0 at -100, the pixels 0 to 50 cover ticks 1000 to 1500. A clip lying
  // wholly outside the span ends up with to at or below from, and gives none.
  const double from = std::max(frame.tick_at(left), 0.0);
  const double to = std::min(frame.tick_at(right), static_cast<double>(length));
  if (!(to > from)) return std::nullopt;
  return std::pair{from, to};
}

std::vector<ScreenPoint> polyline(const CurveFrame& frame, const ParamDesc& desc,
                                  std::span<const AutomationPoint> points, double from, double to,
                                  float default_norm) {
  const float x_from = frame.x(from);
  const float x_to = frame.x(to);
  if (!(x_to > x_from) || !(to > from) || !(frame.px_per_tick > 0)) return {};
  if (points.empty()) return {{x_from, frame.y(default_norm)}, {x_to, frame.y(default_norm)}};

  const std::vector<curve::CurvePoint> pts = curve::curve_points(desc, points);
  const double width = static_cast<double>(x_to) - static_cast<double>(x_from);
  // A whole number of columns: x_from + i for every i with x_from + i < x_to.
  const auto columns = static_cast<std::size_t>(std::ceil(width));
  std::vector<ScreenPoint> out;
  out.reserve(static_cast<std::size_t>(width) + 8 + 2 * std::min<std::size_t>(pts.size(), 4096));

  auto y_at = [&](double t) { return frame.y(value_or_zero(pts, t)); };
  // This is the cursor shared by all calls of jumps_until. It only moves forward, so each jump is
  // emitted once, and the loop relies on curve_next_change returning a tick later than the one
  // passed in.
  std::optional<double> next = curve::curve_next_change(pts, from);
  // The vertical pairs of every jump up to and including `tick`.
  auto jumps_until = [&](double tick) {
    while (next && *next <= tick) {
      const double c = *next;
      const float xc = frame.x(c);
      out.push_back({xc, y_at(c - 0.000001)});
      out.push_back({xc, y_at(c)});
      next = curve::curve_next_change(pts, c);
    }
  };
  for (std::size_t i = 0; i < columns; ++i) {
    // Each column is computed from its index, so rounding does not build up across a wide curve.
    // The clamp absorbs the rounding of x_from, which could otherwise put the first tick slightly
    // before from.
    const double xd = static_cast<double>(x_from) + static_cast<double>(i);
    const float x = static_cast<float>(xd);
    const double tick = std::clamp((xd - frame.x0) / frame.px_per_tick, from, to);
    // Jumps go in before the column's own vertex so that the line keeps running left to right.
    jumps_until(tick);
    out.push_back({x, y_at(tick)});
  }
  // Jumps between the last column and `to` are drawn as steps too.
  jumps_until(to);
  out.push_back({x_to, y_at(to)});
  return out;
}

std::optional<ScreenPoint> handle_at(const CurveFrame& frame, const ParamDesc& desc,
                                     std::span<const AutomationPoint> points, std::size_t segment) {
  // The first test also protects the second: for the largest size_t, segment + 1 would wrap to 0
  // and look valid.
  if (segment >= points.size() || segment + 1 >= points.size()) return std::nullopt;
  const AutomationPoint& a = points[segment];
  const AutomationPoint& b = points[segment + 1];
  if (a.shape == model::CurveShape::Hold) return std::nullopt;
  if (!(frame.x(static_cast<double>(b.at)) - frame.x(static_cast<double>(a.at)) >= kHandleMinWidth))
    return std::nullopt;
  const double tm = (static_cast<double>(a.at) + static_cast<double>(b.at)) / 2;
  // Two points are enough to shape one segment, so the cost does not grow with the length of the
  // list.
  const std::array<AutomationPoint, 2> pair{a, b};
  const auto pts = curve::curve_points(desc, pair);
  return ScreenPoint{frame.x(tm), frame.y(value_or_zero(pts, tm))};
}

CurveHit hit(const CurveFrame& frame, const ParamDesc& desc, std::span<const AutomationPoint> points, float x,
             float y) {
  // The hit area is a square: a pointer 5 px across and 6 px down is at distance 6 and hits,
  // although the straight-line distance is about 7.8.
  auto distance = [&](ScreenPoint p) { return std::max(std::abs(p.x - x), std::abs(p.y - y)); };
  std::optional<std::pair<float, std::size_t>> best;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ScreenPoint p{frame.x(static_cast<double>(points[i].at)),
                        frame.y(desc.normalized(points[i].value))};
    const float d = distance(p);
    // The strict comparison keeps the earlier point on equal distances. The handle loop can reuse
    // best because it is only reached while best is still empty.
    if (d <= kHitRadius && (!best || d < best->first)) best = {d, i};
  }
  if (best) return CurveHit::point(best->second);
  if (points.size() < 2) return CurveHit::none();
  for (std::size_t s = 0; s + 1 < points.size(); ++s) {
    const auto h = handle_at(frame, desc, points, s);
    if (!h) continue;
    const float d = distance(*h);
    if (d <= kHitRadius && (!best || d < best->first)) best = {d, s};
  }
  return best ? CurveHit::handle(best->second) : CurveHit::none();
}

std::vector<AutomationPoint> moved(std::span<const AutomationPoint> points, std::size_t index, Ticks at,
                                   Ticks limit, float value) {
  std::vector<AutomationPoint> out(points.begin(), points.end());
  if (index >= out.size()) return out;
  const Ticks lower = index > 0 ? out[index - 1].at : 0;
  Ticks upper = limit;
  if (index + 1 < out.size()) upper = std::min(upper, out[index + 1].at);
  // When the limit lies before the previous point, the neighbour wins: with the previous point at
  // 400 and a limit of 300, the result is 400. Otherwise the limit holds: between neighbours at
  // 100 and 300 with limit 200, a request for 250 gives 200. Points may share a tick, but never
  // swap, so the index stays valid.
  out[index].at = std::max(lower, std::min(at, std::max(upper, lower)));
  out[index].value = value;
  return out;
}

std::vector<AutomationPoint> removed(std::span<const AutomationPoint> points, std::size_t index) {
  std::vector<AutomationPoint> out(points.begin(), points.end());
  if (index < out.size()) out.erase(out.begin() + static_cast<std::ptrdiff_t>(index));
  return out;
}

std::pair<std::vector<AutomationPoint>, std::size_t> added(std::span<const AutomationPoint> points, Ticks at,
                                                           float value) {
  // Needs points sorted by tick. For ticks 0, 100, 100, 200, inserting at 100 gives index 3,
  // behind both equals.
  const auto pos = std::upper_bound(points.begin(), points.end(), at,
                                    [](Ticks t, const AutomationPoint& p) { return t < p.at; });
  const auto index = static_cast<std::size_t>(pos - points.begin());
  AutomationPoint p{at, value, model::CurveShape::Linear, 0};
  // A point's shape governs the segment that follows it, so copying it gives both halves of a
  // split segment the same shape; a hold stays a hold.
  if (index > 0) {
    p.shape = points[index - 1].shape;
    p.tension = points[index - 1].tension;
  }
  std::vector<AutomationPoint> out;
  out.reserve(points.size() + 1);
  out.insert(out.end(), points.begin(), pos);
  out.push_back(p);
  out.insert(out.end(), pos, points.end());
  return {std::move(out), index};
}

float value_at(const CurveFrame& frame, const ParamDesc& desc, float y) noexcept {
  // norm_at clamps, so a pointer dragged above or below the frame gives the value at the nearer
  // end of the range.
  return desc.sanitize(desc.denormalized(frame.norm_at(y)));
}

}  // namespace tavrin::app::automation
