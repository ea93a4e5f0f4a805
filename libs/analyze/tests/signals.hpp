// Test signals with known measurements.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "analyze/frames.hpp"

namespace tavrin::analyze::test {

inline float db_to_amp(double db) {
  return static_cast<float>(std::pow(10.0, db / 20.0));
}

inline std::size_t frames_for(double seconds, std::uint32_t rate) {
  return static_cast<std::size_t>(std::llround(seconds * rate));
}

// A sine of `amp` peak amplitude on both channels (right scaled by `right_gain`).
inline std::vector<Frame> sine(double hz, float amp, double seconds, std::uint32_t rate, double phase = 0.0,
                               float right_gain = 1.0f) {
  std::vector<Frame> out(frames_for(seconds, rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto v = static_cast<float>(
        amp * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate + phase));
    out[i] = Frame{v, v * right_gain};
  }
  return out;
}

inline std::vector<Frame> silence(double seconds, std::uint32_t rate) {
  return std::vector<Frame>(frames_for(seconds, rate));
}

// Adds `b` into `a` starting at frame `at`, growing `a` as needed.
inline void mix_into(std::vector<Frame>& a, const std::vector<Frame>& b, std::size_t at = 0) {
  if (a.size() < at + b.size()) a.resize(at + b.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    a[at + i].left += b[i].left;
    a[at + i].right += b[i].right;
  }
}

inline std::vector<Frame> concat(std::vector<Frame> a, const std::vector<Frame>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A short decaying noise burst (deterministic), `len` frames long, starting at full `amp`.
inline std::vector<Frame> click(std::size_t len, float amp) {
  std::vector<Frame> out(len);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < len; ++i) {
    x = x * 1664525u + 1013904223u;
    const float noise = static_cast<float>(x >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    const float decay = std::exp(-5.0f * static_cast<float>(i) / static_cast<float>(len));
    const float v = (i == 0 ? 1.0f : noise) * amp * decay;
    out[i] = Frame{v, v};
  }
  return out;
}

}  // namespace tavrin::analyze::test
