/*
 * Converts between audio values and canvas pixels for the graphs, and rounds values for parameters
 * and labels. freq_x and freq_at are inverses on one 1000:1 logarithmic axis, and the grid, curve
 * samples and ticks are placed on that same axis, so drawing and pointer positions agree. The
 * functions share no mutable state, and the clamped vertical scales turn NaN into a fixed
 * position.
 */
#include "device_pages/axes.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::app::pages {

// Adds a corner at the new x with the old y wherever y leaps by more than `jump`, so a step is
// drawn upright instead of slanted. With a jump of 20, (4, 10), (5, 50) becomes (4, 10), (5, 10),
// (5, 50).
Points with_vertical_edges(const Points& points, float jump) {
  Points out;
  out.reserve(points.size() + points.size() / 4);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0 && std::abs(points[i].y - points[i - 1].y) > jump)
      out.push_back({points[i].x, points[i - 1].y});
    out.push_back(points[i]);
  }
  return out;
}

namespace axes {

namespace {
// The log of kMaxFreq / kMinFreq. freq_at and curve_freqs carry the same 1000 as a literal, so
// these and the axis limits must change together.
const double kLnDecades = std::log(1000.0);
}

float freq_x(const Rect& rect, double f) {
  const double c = std::isnan(f) ? kMinFreq : clampd(f, kMinFreq, kMaxFreq);
  return static_cast<float>(rect.x + rect.w * (std::log(c / kMinFreq) / kLnDecades));
}

double freq_at(const Rect& rect, float px) {
  const double w = rect.w > 0 ? rect.w : 1.0;
  // 100 px into a 300 px plot gives t = 1/3, hence 20 · 10 = 200 Hz.
  double t = (px - rect.x) / w;
  t = std::isnan(t) ? 0.0 : clampd(t, 0.0, 1.0);
  return kMinFreq * std::pow(1000.0, t);
}

std::vector<float> grid_xs(const Rect& rect) {
  std::vector<float> xs;
  xs.reserve(kGridFreqs.size());
  for (double f : kGridFreqs) xs.push_back(std::round(freq_x(rect, f)));
  return xs;
}

std::vector<double> curve_freqs(const Rect& rect) {
  const double half = std::ceil(std::max(rect.w, 0.0f) / 2.0);
  // Two points at least keep the divisor n - 1 above zero; a width of 300 gives 151 points.
  const std::size_t n = std::max<std::size_t>(static_cast<std::size_t>(half) + 1, 2);
  std::vector<double> fs(n);
  for (std::size_t i = 0; i < n; ++i) {
    fs[i] = kMinFreq * std::pow(1000.0, static_cast<double>(i) / static_cast<double>(n - 1));
  }
  return fs;
}

double mag_db(double magnitude) {
  const double m = std::isnan(magnitude) ? 1e-9 : std::max(magnitude, 1e-9);
  return 20.0 * std::log10(m);
}

std::vector<TickLabel> freq_ticks(const Rect& rect, float top) {
  static constexpr std::pair<double, const char*> kTicks[] = {
      {20, "20"}, {100, "100"}, {1000, "1k"}, {10000, "10k"}, {20000, "20k"}};
  std::vector<TickLabel> out;
  for (const auto& [f, text] : kTicks) {
    const float x = static_cast<float>(rect.x + rect.w * std::log(f / kMinFreq) / kLnDecades);
    TickLabel l{0, top, 30, text, Align::Centre, f};
    if (f <= kMinFreq) {
      l.left = x;
      l.align = Align::Start;
    } else if (f >= kMaxFreq) {
      l.left = x - 30;
      l.align = Align::End;
    } else {
      l.left = x - 15;
    }
    out.push_back(std::move(l));
  }
  return out;
}

float eq_y(const Rect& rect, double db) {
  return static_cast<float>(rect.y + rect.h / 2.0 - db * rect.h / 36.0);
}

float filter_y(const Rect& rect, double db) {
  const double t = std::isnan(db) ? 1.0 : clampd((18.0 - db) / 60.0, 0.0, 1.0);
  return static_cast<float>(rect.y + rect.h * t);
}

float comp_t(double db) {
  return static_cast<float>(std::isnan(db) ? 0.0 : clampd((db + 60.0) / 60.0, 0.0, 1.0));
}
float comp_x(const Rect& rect, double db) {
  return rect.x + rect.w * comp_t(db);
}
float comp_y(const Rect& rect, double db) {
  return rect.bottom() - rect.h * comp_t(db);
}

float split_y(const Rect& rect, double db) {
  const double t = std::isnan(db) ? 1.0 : clampd(db / -30.0, 0.0, 1.0);
  return static_cast<float>(rect.y + 2.0 + (rect.h - 4.0) * t);
}

// Positive for a boost, so the caller subtracts it from the centre's y. In a 54 px plot 12 dB
// gives 13 px.
float gain_offset(const Rect& rect, double db) {
  const double t = std::isnan(db) ? 0.0 : clampd(db / 24.0, -1.0, 1.0);
  return static_cast<float>(t * (rect.h / 2.0 - 1.0));
}

std::uint32_t graph_rate(std::uint32_t output_rate) {
  return output_rate < 2 ? 48000u : output_rate;
}

float snapped(const model::ParamDesc& desc, float value) {
  if (std::isnan(value)) return desc.default_value;
  double v = value;
  if (desc.step > 0) v = std::round(v / desc.step) * static_cast<double>(desc.step);
  // A step of 0 makes this limit 0 as well, so the test for zero keeps log10 away from it. With
  // step 1, 1234.4 becomes 1234, p is 10 and the result is 1230.
  if (desc.scale == model::ParamScale::Log && std::abs(v) >= 1000.0 * desc.step && v != 0.0) {
    const double p = std::pow(10.0, std::floor(std::log10(std::abs(v))) - 2.0);
    v = std::round(v / p) * p;
  }
  float out = std::clamp(static_cast<float>(v), desc.min, desc.max);
  if (desc.kind != model::ParamKind::Continuous) out = std::round(out);
  return out;
}

std::string whole_db(double db, bool plus) {
  // The sign follows the rounded number, so 0.4 reads "0" without a plus.
  const long v = std::lround(db);
  std::string s = std::to_string(v);
  if (plus && v > 0) s = "+" + s;
  return s;
}

}  // namespace axes
}  // namespace tavrin::app::pages
