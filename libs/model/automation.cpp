/*
 * Evaluates automation curves: the value at a position, and the next position where the curve
 * enters a new segment or stair. Both find the segment by binary search, so points must be sorted
 * by position. The templates serve stored points and normalized ones alike, and a segment takes
 * its shape and tension from its left point.
 */
#include "model/automation.hpp"

#include <algorithm>
#include <cmath>

#include "base/num.hpp"
#include "model/params.hpp"

namespace tavrin::model::automation {

namespace {

constexpr double at_of(const CurvePoint& p) noexcept {
  return p.at;
}
constexpr double at_of(const AutomationPoint& p) noexcept {
  return static_cast<double>(p.at);
}

// The number of points whose position is at most x (the first point past x), by binary search.
template <class P>
std::size_t count_at_or_before(std::span<const P> points, double x) noexcept {
  // Of several points at the same position the last one wins from that position on, which makes a
  // vertical jump possible.
  const auto it =
      std::upper_bound(points.begin(), points.end(), x, [](double v, const P& p) { return v < at_of(p); });
  return static_cast<std::size_t>(it - points.begin());
}

template <class P>
std::optional<float> value_at(std::span<const P> points, double x) noexcept {
  if (points.empty()) return std::nullopt;
  const std::size_t c = count_at_or_before(points, x);
  if (c == 0) return points.front().value;
  if (c == points.size()) return points.back().value;
  const P& p0 = points[c - 1];
  const P& p1 = points[c];
  const double span = at_of(p1) - at_of(p0);
  double t = span > 0 ? (x - at_of(p0)) / span : 1.0;
  t = std::clamp(t, 0.0, 1.0);
  const float f = static_cast<float>(curve_factor(p0.shape, p0.tension, t));
  return p0.value + (p1.value - p0.value) * f;
}

template <class P>
std::optional<double> next_change(std::span<const P> points, double x) noexcept {
  if (points.empty()) return std::nullopt;
  const std::size_t c = count_at_or_before(points, x);
  if (c == points.size()) return std::nullopt;
  if (c == 0) return at_of(points.front());
  const P& p0 = points[c - 1];
  const P& p1 = points[c];
  if (p0.shape != CurveShape::Stairs) return at_of(p1);
  const double span = at_of(p1) - at_of(p0);
  if (!(span > 0)) return at_of(p1);
  const int n = stair_count(p0.tension);
  // Stairs from 0 to 8 with tension 0 have n = 4; x = 3 lies on stair 1, so k = 2 and the next
  // edge is 8 * 2 / 4 = 4.
  const double k = std::floor((x - at_of(p0)) / span * n) + 1;
  if (k >= n) return at_of(p1);
  const double b = at_of(p0) + span * k / n;
  // Rounding can put the edge at or before x; the next point is past x, so a caller stepping from
  // change to change still moves on.
  if (b <= x) return at_of(p1);
  return b;
}

}  // namespace

int stair_count(float tension) noexcept {
  if (!std::isfinite(tension)) return 4;
  const float k = std::clamp(tension, -1.0f, 1.0f);
  // Tension -1 gives 0.5, raised to 2 by the clamp; 0 gives 4 and 1 gives 32. At least 2 also
  // keeps the n - 1 divisor in `curve_factor` above zero.
  const float n = 4.0f * std::pow(2.0f, 3.0f * k);
  return std::clamp(base::round_sat<int>(n), 2, 32);
}

double curve_factor(CurveShape shape, float tension, double t) noexcept {
  switch (shape) {
    case CurveShape::Linear:
      return t;
    case CurveShape::Curve: {
      const double a =
          std::isfinite(tension) ? 6.0 * std::clamp(static_cast<double>(tension), -1.0, 1.0) : 0.0;
      // Near zero the quotient below tends to 0 / 0, and its limit is the straight line.
      if (std::abs(a) < 0.000001) return t;
      // Runs from 0 to 1. Positive tension starts slowly (tension 1 at t = 0.5 gives about 0.047),
      // negative starts fast (-1 gives about 0.953).
      return std::expm1(a * t) / std::expm1(a);
    }
    case CurveShape::Stairs: {
      const int n = stair_count(tension);
      // With n = 4 the factors are 0, 1/3, 2/3 and 1, so the last stair already holds the end
      // value; the min keeps t = 1 on it.
      const double step = std::min(static_cast<double>(n - 1), std::floor(t * n));
      return step / (n - 1);
    }
    case CurveShape::Hold:
      return 0.0;
  }
  return t;
}

std::vector<CurvePoint> curve_points(const ParamDesc& desc, std::span<const AutomationPoint> points) {
  std::vector<CurvePoint> out;
  out.reserve(points.size());
  for (const AutomationPoint& p : points)
    out.push_back(CurvePoint{static_cast<double>(p.at), desc.normalized(p.value), p.tension, p.shape});
  return out;
}

std::optional<float> curve_value(std::span<const CurvePoint> points, double x) noexcept {
  return value_at(points, x);
}
std::optional<float> curve_value(std::span<const AutomationPoint> points, double x) noexcept {
  return value_at(points, x);
}
std::optional<double> curve_next_change(std::span<const CurvePoint> points, double x) noexcept {
  return next_change(points, x);
}
std::optional<double> curve_next_change(std::span<const AutomationPoint> points, double x) noexcept {
  return next_change(points, x);
}

}  // namespace tavrin::model::automation
