// Waveshaping curves with their antiderivatives, and the first-order antiderivative anti-aliasing step
// shared by the distortion and saturation effects. Pure functions; real-time safe.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "dsp/halfband.hpp"

namespace tavrin::dsp::shaping {

// ln cosh y without overflow: |y| + ln(1 + e^(−2|y|)) − ln 2.
inline double log_cosh(double y) noexcept {
  const double a = std::fabs(y);
  return a + std::log1p(std::exp(-2.0 * a)) - std::numbers::ln2;
}

inline double hard(double x) noexcept {
  return std::clamp(x, -1.0, 1.0);
}
inline double hard_int(double x) noexcept {
  const double a = std::fabs(x);
  return a <= 1.0 ? 0.5 * x * x : a - 0.5;
}

inline double fold(double x) noexcept {
  return std::sin(std::numbers::pi * x * 0.5);
}
inline double fold_int(double x) noexcept {
  return -(2.0 / std::numbers::pi) * std::cos(std::numbers::pi * x * 0.5);
}

// Anti-aliasing memory of one channel: the previous shaper input and the antiderivative there.
struct AdaaMemory {
  double prev = 0.0;
  double prev_int = 0.0;

  // Shapes x with the curve f and its antiderivative F: the difference quotient of F between the previous
  // and the current input, or f at their midpoint when they are closer than 1e-5.
  template <class Curve, class Integral>
  double shape(double x, Curve f, Integral big_f) noexcept {
    const double fx = big_f(x);
    double y;
    if (std::fabs(x - prev) < 1e-5) {
      y = f(0.5 * (x + prev));
    } else {
      y = (fx - prev_int) / (x - prev);
    }
    prev = x;
    prev_int = fx;
    return y;
  }
};

}  // namespace tavrin::dsp::shaping
