// Automation curves on screen: a curve's frame, its drawn polyline, the tension handle of a segment, hit
// tests, and the edited point lists after a move, a removal or an insertion. Pure functions over a list of
// stored points; every list-producing function returns a new list and leaves its input alone.
//
// Threads: pure; any thread (the window's thread in practice). Nothing here fails or throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "model/params.hpp"
#include "model/project.hpp"

namespace tavrin::app::automation {

using model::AutomationPoint;
using model::ParamDesc;
using model::Ticks;

// A point on screen, in the frame's coordinate space.
struct ScreenPoint {
  float x = 0;
  float y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// Where a curve is drawn. Tick t sits at x0 + (px_per_tick × t) (product in 64-bit, rounded to 32-bit
// before the addition); a normalised value v at top + height × (1 − clamp(v, 0, 1)).
struct CurveFrame {
  double px_per_tick = 0;
  float x0 = 0;
  float top = 0;
  float height = 0;

  float x(double tick) const noexcept { return x0 + static_cast<float>(px_per_tick * tick); }
  float y(float normalised) const noexcept;
  // The tick under x (unclamped, fractional); 0 for a frame without width.
  double tick_at(float x) const noexcept;
  // The normalised value under y: clamp(1 − (y − top)/height, 0, 1).
  float norm_at(float y) const noexcept;
};

// The curve frame of an automation clip box in the playlist. `roomy` picks the label band (18 px roomy,
// 14 px compact); ticks in the frame count from the clip's start.
CurveFrame clip_frame(double px_per_bar, Ticks bar_ticks, float clip_x, float box_top, float clip_height,
                      bool roomy);

// The result of a hit test.
struct CurveHit {
  enum class Kind : std::uint8_t { None, Point, Handle };
  Kind kind = Kind::None;
  std::size_t index = 0;  // the point (Point) or the segment's first point (Handle)

  static CurveHit none() noexcept { return {}; }
  static CurveHit point(std::size_t i) noexcept { return {Kind::Point, i}; }
  static CurveHit handle(std::size_t segment) noexcept { return {Kind::Handle, segment}; }
  explicit operator bool() const noexcept { return kind != Kind::None; }
  friend bool operator==(const CurveHit&, const CurveHit&) = default;
};

// Pixels within which a point or a handle is hit (the larger of the x and y distances).
inline constexpr float kHitRadius = 7;
// A segment narrower than this (in pixels) shows no tension handle.
inline constexpr float kHandleMinWidth = 14;

// The ticks of `length` (a clip's or pattern's) that fall within the pixel span [left, right) of the
// frame, clamped to 0..length; none when nothing of it is visible. Callers pass this range to `polyline`
// so a paint samples only what is seen, however deep the zoom.
std::optional<std::pair<double, double>> visible_ticks(const CurveFrame& frame, float left, float right,
                                                       Ticks length);

// The curve drawn over the ticks from..to: one vertex per whole pixel column from x(from) (a whole number
// of columns, never more than the span's width plus one), a vertical pair at every point and stair step
// (the value just before and at the jump), and a last vertex at x(to). Empty when x(to) ≤ x(from); a flat
// line at `default_norm` (a normalised value) for an empty list. Values are normalised with `desc`.
std::vector<ScreenPoint> polyline(const CurveFrame& frame, const ParamDesc& desc,
                                  std::span<const AutomationPoint> points, double from, double to,
                                  float default_norm);

// The tension handle of the segment from point `segment` to the next: at the segment's middle tick, on
// the shaped curve. None for the last point, a "hold" segment, or a segment narrower than 14 px.
std::optional<ScreenPoint> handle_at(const CurveFrame& frame, const ParamDesc& desc,
                                     std::span<const AutomationPoint> points, std::size_t segment);

// Points first (nearest within 7 px, the earlier on ties), then, when no point is near and there are at
// least two points, handles likewise; else none.
CurveHit hit(const CurveFrame& frame, const ParamDesc& desc, std::span<const AutomationPoint> points, float x,
             float y);

// The point at `index` moved to tick `at`, kept between its neighbours (and within 0..limit when they
// allow), with `value` (parameter units, already clamped by the caller). An index past the list: a copy.
std::vector<AutomationPoint> moved(std::span<const AutomationPoint> points, std::size_t index, Ticks at,
                                   Ticks limit, float value);

// The list without the point at `index` (a copy when the index is outside the list).
std::vector<AutomationPoint> removed(std::span<const AutomationPoint> points, std::size_t index);

// The list with a new point at `at` inserted after every point at or before `at`; it takes the shape and
// tension of the point before it (linear, 0 at the front). Gives the list and the new point's index.
std::pair<std::vector<AutomationPoint>, std::size_t> added(std::span<const AutomationPoint> points, Ticks at,
                                                           float value);

// The parameter value for a pointer at y: the descriptor's value at the normalised height, sanitised.
float value_at(const CurveFrame& frame, const ParamDesc& desc, float y) noexcept;

}  // namespace tavrin::app::automation
