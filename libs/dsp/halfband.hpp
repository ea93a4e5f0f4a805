// Polyphase IIR half-band filters for 2x over- and down-sampling: two parallel chains of first-order
// all-pass sections in z⁻². Design runs on the control side; the up/down samplers are real-time safe.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace tavrin::dsp {

struct HalfbandCoefs {
  std::array<float, 6> a{};  // chain A (odd design indexes)
  std::array<float, 6> b{};  // chain B (even design indexes)
  std::uint8_t count_a = 0;
  std::uint8_t count_b = 0;

  // `count` coefficients (at most 12) for a transition band of `transition` × the sample rate.
  static HalfbandCoefs design(int count, double transition) noexcept;
};

// One chain's state for one channel.
struct AllpassChain {
  std::array<float, 6> x1{};
  std::array<float, 6> y1{};

  float run(const std::array<float, 6>& c, std::uint8_t n, float x) noexcept {
    for (std::uint8_t i = 0; i < n; ++i) {
      float y = x1[i] + c[i] * (x - y1[i]);
      if (y > -1e-15f && y < 1e-15f) y = 0.0f;
      x1[i] = x;
      y1[i] = y;
      x = y;
    }
    return x;
  }
  void clear() noexcept { *this = AllpassChain{}; }
};

// One channel: one input gives two output samples at twice the rate, chain A's first.
struct HalfbandUp {
  AllpassChain a, b;
  std::pair<float, float> process(const HalfbandCoefs& c, float x) noexcept {
    return {a.run(c.a, c.count_a, x), b.run(c.b, c.count_b, x)};
  }
  void clear() noexcept { a.clear(), b.clear(); }
};

// One channel: the pair (u1, u2) at twice the rate gives (A(u2) + B(u1)) / 2.
struct HalfbandDown {
  AllpassChain a, b;
  float process(const HalfbandCoefs& c, float u1, float u2) noexcept {
    return 0.5f * (a.run(c.a, c.count_a, u2) + b.run(c.b, c.count_b, u1));
  }
  void clear() noexcept { a.clear(), b.clear(); }
};

}  // namespace tavrin::dsp
