// Helpers for the insert-effect tests: signals, block-wise processing and simple measurements.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "dsp/dsp.hpp"

namespace tavrin::dsp::test {

inline constexpr std::uint32_t kRates[] = {44100, 48000, 96000};
inline constexpr std::size_t kBlocks[] = {1, 63, 64};

// A sine of `amp` on the chosen channels (left, right).
inline std::vector<StereoFrame> sine(std::size_t n, double freq, double rate, float amp = 1.0f,
                                     bool left = true, bool right = true) {
  std::vector<StereoFrame> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * i / rate));
    out[i] = {left ? v : 0.0f, right ? v : 0.0f};
  }
  return out;
}

// Processes the whole buffer in calls of `block` frames (the last one shorter).
inline void run_blocks(EffectDsp& fx, std::span<StereoFrame> buf, std::size_t block = 64) {
  for (std::size_t at = 0; at < buf.size(); at += block) {
    fx.process(buf.subspan(at, std::min(block, buf.size() - at)));
  }
}

// Deterministic noise in ±amp (a small linear congruential generator).
inline std::vector<StereoFrame> noise(std::size_t n, float amp = 0.5f, std::uint32_t seed = 1) {
  std::vector<StereoFrame> out(n);
  std::uint32_t s = seed;
  auto next = [&] {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>((s >> 8) * (1.0 / 8388608.0) - 1.0) * amp;
  };
  for (auto& f : out) {
    f.left = next();
    f.right = next();
  }
  return out;
}

// Noise, `silence` frames of zeros (of both signs) that bring an effect to rest, a lone sample, a short
// silence and noise again: for the skips of silent blocks at rest.
inline std::vector<StereoFrame> noise_rest_click_noise(std::size_t silence) {
  auto input = noise(3000, 0.8f, 3);
  input.resize(3000 + silence, StereoFrame{-0.0f, 0.0f});
  input.push_back(StereoFrame{0.25f, -0.5f});
  input.resize(input.size() + 5000, StereoFrame{0.0f, -0.0f});
  const auto tail = noise(2000, 0.6f, 4);
  input.insert(input.end(), tail.begin(), tail.end());
  return input;
}

// Index of the first frame where the buffers differ (bit for bit), or the common length when they agree
// (−1 as a size when the lengths differ). Keeps failure messages short.
inline std::ptrdiff_t first_difference(std::span<const StereoFrame> a, std::span<const StereoFrame> b) {
  if (a.size() != b.size()) return -1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return static_cast<std::ptrdiff_t>(i);
  }
  return static_cast<std::ptrdiff_t>(a.size());
}

inline bool all_finite(std::span<const StereoFrame> f) {
  return std::all_of(f.begin(), f.end(),
                     [](const StereoFrame& x) { return std::isfinite(x.left) && std::isfinite(x.right); });
}

}  // namespace tavrin::dsp::test
