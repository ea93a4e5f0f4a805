// Measurement helpers for the DSP tests: tone amplitude by correlation, frequency by zero crossings.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "dsp/dsp.hpp"

namespace tavrin::dsp::test {

inline std::vector<float> left_of(std::span<const StereoFrame> f) {
  std::vector<float> out(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) out[i] = f[i].left;
  return out;
}
inline std::vector<float> right_of(std::span<const StereoFrame> f) {
  std::vector<float> out(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) out[i] = f[i].right;
  return out;
}

// Amplitude of the component at `freq` (correlation with a sine and a cosine).
inline double tone_amplitude(std::span<const float> x, double freq, double rate) {
  double s = 0.0, c = 0.0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double ph = 2.0 * std::numbers::pi * freq * static_cast<double>(n) / rate;
    s += x[n] * std::sin(ph);
    c += x[n] * std::cos(ph);
  }
  return 2.0 * std::sqrt(s * s + c * c) / static_cast<double>(x.size());
}

// Frequency from the first to the last rising zero crossing (linear interpolation between samples).
inline double zero_cross_freq(std::span<const float> x, double rate) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (std::size_t n = 1; n < x.size(); ++n) {
    if (x[n - 1] < 0.0f && x[n] >= 0.0f) {
      const double t = static_cast<double>(n - 1) + x[n - 1] / (x[n - 1] - x[n]);
      if (first < 0.0)
        first = t;
      else
        ++crossings;
      last = t;
    }
  }
  if (crossings == 0) return 0.0;
  return rate * crossings / (last - first);
}

inline double peak_of(std::span<const StereoFrame> f) {
  double p = 0.0;
  for (const auto& fr : f) p = std::max({p, std::fabs(double{fr.left}), std::fabs(double{fr.right})});
  return p;
}

inline double to_db(double g) {
  return 20.0 * std::log10(g);
}

}  // namespace tavrin::dsp::test
