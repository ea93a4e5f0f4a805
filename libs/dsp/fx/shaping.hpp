// Waveshaping curves with their antiderivatives, and the first-order antiderivative anti-aliasing step
// shared by the distortion and saturation effects. Pure functions; real-time safe.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "dsp/dsp.hpp"
#include "dsp/halfband.hpp"

namespace tavrin::dsp::shaping {

// ln cosh y without overflow: |y| + ln(1 + e^(−2|y|)) − ln 2.
inline double log_cosh(double y) noexcept {
  const double a = std::fabs(y);
  return a + std::log1p(std::exp(-2.0 * a)) - std::numbers::ln2;
}

// The same ln cosh y from polynomials alone (within a few 64-bit rounding steps of log_cosh: at most
// 9e-16 apart), written without branches so that a loop over many values runs in vector registers.
inline double log_cosh_poly(double y) noexcept {
  const double a = std::fabs(y);
  // e = exp(−2·min(a, 19)) as 2^n · e^r, n the nearest integer to −2a/ln 2 and |r| ≤ ln 2 / 2. Past 19,
  // ln(1 + e) is below half a rounding step of a and drops out of the sum.
  const double z = -2.0 * (a < 19.0 ? a : 19.0);
  constexpr double kShift = 0x1.8p52;  // adding it rounds to an integer held in the low bits
  const double t = z * std::numbers::log2e + kShift;
  const double n = t - kShift;
  const double r = (z - n * 0x1.62e42fee00000p-1) - n * 0x1.a39ef35793c76p-33;
  double p = 1.0 / 6227020800.0;
  for (const double c : {1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0,
                         1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0}) {
    p = p * r + c;
  }
  const auto k = std::bit_cast<std::int64_t>(t) - std::bit_cast<std::int64_t>(kShift);
  const double e = p * std::bit_cast<double>((k + 1023) << 52);
  // ln(1 + e) = [ln 2 +] 2·atanh(f / (2 + f)) with f = e, or (e − 1)/2 above √2 − 1, so that the
  // series runs in s = f/(2 + f) with |s| ≤ 0.1716.
  const bool big = e > 0.41421356237309503;
  const double half_down = (e - 1.0) * 0.5;
  const double f = big ? half_down : e;
  const double s = f / (2.0 + f);
  const double w = s * s;
  double q = 1.0 / 21.0;
  for (const double c : {1.0 / 19.0, 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0,
                         1.0 / 5.0, 1.0 / 3.0}) {
    q = q * w + c;
  }
  const double l = (big ? std::numbers::ln2 : 0.0) + (2.0 * s + 2.0 * s * (w * q));
  return (a + l) - std::numbers::ln2;
}

// The loops below run in the vector registers base::cpu chooses.

// out[i] = log_cosh_poly(x[i]) for n values.
void log_cosh_many(const double* x, double* out, std::size_t n) noexcept;

// The tape curve x/√(x² + 1) and its antiderivative √(x² + 1) − 1.
inline double tape(double x) noexcept {
  return x / std::sqrt(x * x + 1.0);
}
inline double tape_int(double x) noexcept {
  return std::sqrt(x * x + 1.0) - 1.0;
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

// An oversampled shaper's input: {left · drive, right · drive, left, right} of the frame (the wet lanes
// driven, the dry ones as they are), in a few vector steps.
[[gnu::always_inline]] inline Lanes4 driven_and_dry(const StereoFrame& frame, float drive) noexcept {
  using Pair = float __attribute__((vector_size(8)));
  Pair lr;
  __builtin_memcpy(&lr, &frame, sizeof lr);
  const Lanes4 both = __builtin_shufflevector(lr, lr, 0, 1, 0, 1);
  const Lanes4 driven = both * drive;
  return __builtin_shufflevector(driven, both, 0, 1, 6, 7);
}

// in[k] = driven_and_dry(frames[k], drive[k]) for n frames.
inline void drive_and_dry(const StereoFrame* frames, const float* drive, Lanes4* in, std::size_t n) noexcept {
  for (std::size_t k = 0; k < n; ++k) in[k] = driven_and_dry(frames[k], drive[k]);
}
// The same with one drive for every frame.
inline void drive_and_dry(const StereoFrame* frames, float drive, Lanes4* in, std::size_t n) noexcept {
  for (std::size_t k = 0; k < n; ++k) in[k] = driven_and_dry(frames[k], drive);
}

// Anti-aliasing memory of one channel: the previous shaper input and the antiderivative there.
struct AdaaMemory {
  double prev = 0.0;
  double prev_int = 0.0;

  // Shapes x with the curve f and its antiderivative F: the difference quotient of F between the previous
  // and the current input, or f at their midpoint when they are closer than 1e-5.
  template <class Curve, class Integral>
  double shape(double x, Curve f, Integral big_f) noexcept {
    return shape_at(x, big_f(x), f);
  }

  // The same with the antiderivative at x already computed (fx).
  template <class Curve>
  double shape_at(double x, double fx, Curve f) noexcept {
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

// y[i] = (fx[i] − fx[i − 1]) / (x[i] − x[i − 1]) for n values, the values before the first one being
// memory.prev and memory.prev_int (AdaaMemory::shape_at's difference quotients; memory is not changed).
// True if some step is closer than the 1e-5 midpoint limit, whose y is then not the step's output.
bool adaa_quotients(const AdaaMemory& memory, const double* x, const double* fx, double* y,
                    std::size_t n) noexcept;

// y[i] = memory.shape_at(x[i], fx[i], f) for n values in order (the same bits): the difference quotients
// in vectors, then f at the midpoints of the few steps that need it.
template <class Curve>
void adaa_many(AdaaMemory& memory, const double* x, const double* fx, double* y, std::size_t n,
               Curve f) noexcept {
  if (n == 0) return;
  if (adaa_quotients(memory, x, fx, y, n)) {
    double prev = memory.prev;
    for (std::size_t i = 0; i < n; ++i) {
      if (std::fabs(x[i] - prev) < 1e-5) y[i] = f(0.5 * (x[i] + prev));
      prev = x[i];
    }
  }
  memory.prev = x[n - 1];
  memory.prev_int = fx[n - 1];
}

// y[i] = memory.shape(x[i], tape, tape_int) for n values in order (the same bits as the scalar step; `x`
// and `y` do not overlap).
void tape_adaa_many(AdaaMemory& memory, const double* x, double* y, std::size_t n) noexcept;

// The soft shaper's steps (tanh, with log_cosh_poly as its antiderivative) for both channels of n
// oversampled frames in place: frame k's pair of samples is u1[k], u2[k], the left channel in lane 0 and
// the right one in lane 1 (lanes 2 and 3 stay as they are). The same bits as memory[c].shape_at over the
// channel's values in order (u1[k] after u2[k − 1], u2[k] after u1[k]), each result rounded to float.
void soft_adaa_frames(std::array<AdaaMemory, 2>& memory, Lanes4* u1, Lanes4* u2, std::size_t n) noexcept;

// Frame k's two oversampled values in one pair, join(u1[k], u2[k]) (as wide_halfband's up-sampler gives
// them).
typedef float Pair __attribute__((vector_size(32)));
// soft_adaa_frames over pairs[0, n): the same bits. Built for AVX-512; only where cpu::avx512().
void soft_adaa_pairs(std::array<AdaaMemory, 2>& memory, Pair* pairs, std::size_t n) noexcept;

}  // namespace tavrin::dsp::shaping
