// Automation curves: the value of a lane or clip at any position, where the curve next changes its
// piece, and stored points turned into normalised curve points for drawing.
//
// Threads: curve_value and curve_next_change are real-time safe (no allocation, no locks, no throws);
// the engine calls them on the audio thread. curve_points allocates the returned list.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "model/project.hpp"

namespace tavrin::model::automation {

// One point of a curve as the curve functions see it.
struct CurvePoint {
  double at = 0;    // position in ticks
  float value = 0;  // normalised (curve_points) or in the parameter's own unit
  float tension = 0;
  CurveShape shape = CurveShape::Linear;
  friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

// The stored points with `value` normalised through the descriptor, in the same order.
std::vector<CurvePoint> curve_points(const ParamDesc& desc, std::span<const AutomationPoint> points);

// The curve's value at x, or none for an empty list. The points must be sorted by position; the shape of
// a point governs the segment that starts at it. Before the first point the first value holds, from the
// last point on the last value. Real-time safe.
std::optional<float> curve_value(std::span<const CurvePoint> points, double x) noexcept;
// The same over stored points (positions in ticks, values in the parameter's unit). Real-time safe.
std::optional<float> curve_value(std::span<const AutomationPoint> points, double x) noexcept;

// The next position after x at which the curve's piece changes (the next point, or for stairs the next
// stair boundary), or none when nothing changes after x. Real-time safe.
std::optional<double> curve_next_change(std::span<const CurvePoint> points, double x) noexcept;
std::optional<double> curve_next_change(std::span<const AutomationPoint> points, double x) noexcept;

// The number of flat stairs of a "stairs" segment for a tension: 4 * 2^(3k), rounded, within 2..=32
// (4 for a non-finite tension).
int stair_count(float tension) noexcept;

// The curve factor 0..1 of a segment at t in 0..=1 for a shape and tension.
double curve_factor(CurveShape shape, float tension, double t) noexcept;

}  // namespace tavrin::model::automation
