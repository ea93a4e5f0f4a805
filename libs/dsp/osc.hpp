// The synthesizer's oscillator pieces: per-oscillator settings with their unison layout, and the
// band-limited waveform functions (polynomial step corrections, wavetable reads). Real-time safe.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "dsp/wavetable.hpp"

namespace tavrin::dsp::osc {

enum Wave : std::uint8_t { kSaw = 0, kSquare = 1, kTriangle = 2, kSine = 3, kWavetable = 4 };

inline constexpr int kMaxUnison = 7;

// One oscillator's settings and its derived unison layout.
struct OscParams {
  int voices = 1;            // unison copies 1..7
  int table = 0;             // wavetable index 0..9
  float octave = 0.0f;       // whole octaves
  float semitone = 0.0f;     // whole semitones
  float fine = 0.0f;         // cents
  float spread = 20.0f;      // unison detune in cents
  std::uint8_t wave = kSaw;  // Wave
  bool on = true;
  std::array<double, kMaxUnison> ratio{};
  std::array<float, kMaxUnison> gain_l{};
  std::array<float, kMaxUnison> gain_r{};

  // Detune ratios and equal-power pan gains of the copies for stereo width w (0..1).
  void derive(float w) noexcept {
    const int n = voices;
    for (int i = 0; i < kMaxUnison; ++i) {
      const double s = n < 2 ? 0.0 : 2.0 * i / (n - 1) - 1.0;
      ratio[i] = std::exp2(s * spread / 1200.0);
      double p = w * s;
      if (n % 2 == 1 && i % 2 == 1) p = -p;
      const double angle = (p + 1.0) * std::numbers::pi / 4.0;
      const double norm = std::numbers::sqrt2 / std::sqrt(static_cast<double>(n));
      gain_l[i] = static_cast<float>(std::cos(angle) * norm);
      gain_r[i] = static_cast<float>(std::sin(angle) * norm);
    }
  }
};

// Two-sample polynomial step correction at phase t for increment dt.
inline float blep(double t, double dt) noexcept {
  if (t < dt) {
    const double x = t / dt;
    return static_cast<float>(2.0 * x - x * x - 1.0);
  }
  if (t > 1.0 - dt) {
    const double x = (t - 1.0) / dt;
    return static_cast<float>(x * x + 2.0 * x + 1.0);
  }
  return 0.0f;
}

// Integrated correction for the triangle's slope change.
inline float blamp(double t, double dt) noexcept {
  if (t < dt) {
    const double y = 1.0 - t / dt;
    return static_cast<float>(y * y * y / 6.0);
  }
  if (t > 1.0 - dt) {
    const double y = (t - 1.0) / dt + 1.0;
    return static_cast<float>(y * y * y / 6.0);
  }
  return 0.0f;
}

inline double wrap1(double x) noexcept {
  return x - std::floor(x);
}

// wrap1 for x in [0, 2), where the floor is 0 or 1 (the same result without the floor); other values take
// the general path.
inline double wrap1_near(double x) noexcept {
  if (x >= 0.0 && x < 2.0) return x >= 1.0 ? x - 1.0 : x;
  return wrap1(x);
}

// A band-limited sample of the analogue shapes at phase p (0..1) with increment dt; pw is the pulse width.
inline float analog(std::uint8_t wave, double p, double dt, float pw) noexcept {
  switch (wave) {
    case kSaw:
      return static_cast<float>(2.0 * p - 1.0) - blep(p, dt);
    case kSquare: {
      const double lo = std::min(std::max(0.02, 2.0 * dt), 0.5);
      const double w = std::clamp(static_cast<double>(pw), lo, 1.0 - lo);
      return static_cast<float>((p < w ? 1.0 : -1.0) - (2.0 * w - 1.0)) + blep(p, dt) -
             blep(wrap1_near(p + 1.0 - w), dt);
    }
    case kTriangle:
      return static_cast<float>(std::fabs(p - 0.5) * 4.0 - 1.0) +
             static_cast<float>(8.0 * dt) * (blamp(wrap1_near(p + 0.5), dt) - blamp(p, dt));
    default:
      return static_cast<float>(std::sin(2.0 * std::numbers::pi * p));
  }
}

// Linear read of one stored cycle at phase p.
inline float read_cycle(const float* cycle, double p) noexcept {
  double idx = p * static_cast<double>(Wavetables::kCycle);
  if (idx > 2047.0) idx = 2047.0;
  if (idx < 0.0) idx = 0.0;
  const auto i = static_cast<std::size_t>(idx);
  const float f = static_cast<float>(idx - static_cast<double>(i));
  return cycle[i] + (cycle[i + 1] - cycle[i]) * f;
}

// A wavetable sample: frame position pos (0..1) blends two neighbouring frames of the table.
inline float wavetable(const Wavetables& bank, int table, float pos, int level, double p) noexcept {
  const float fp = pos * 15.0f;
  const int k = std::min(static_cast<int>(fp), 14);
  const float frac = fp - static_cast<float>(k);
  const float a = read_cycle(bank.block(table, k, level), p);
  const float b = read_cycle(bank.block(table, k + 1, level), p);
  return a + (b - a) * frac;
}

// Mip level for a phase increment x (cycles per sample): the smallest k in 0..8 with x·512/2^k ≤ 0.5,
// else 9.
inline int mip_level(double x) noexcept {
  for (int k = 0; k <= 8; ++k) {
    if (x * 512.0 / static_cast<double>(1 << k) <= 0.5) return k;
  }
  return 9;
}

}  // namespace tavrin::dsp::osc
