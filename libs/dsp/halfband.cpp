#include "dsp/halfband.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "dsp/lanes.hpp"

namespace tavrin::dsp {

namespace {

Registers detect_widest() noexcept {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512vl")) {
    return Registers::kAvx512;
  }
  return __builtin_cpu_supports("avx2") ? Registers::kAvx2 : Registers::kPortable;
}

const Registers kWidest = detect_widest();
std::atomic<Registers> g_registers{kWidest};

using Lanes8 = lanes<float, 8>;
using Mask8 = lanes<std::int32_t, 8>;

// flush_tiny in eight lanes.
[[gnu::always_inline]] inline Lanes8 flush_tiny8(Lanes8 y) noexcept {
  constexpr std::int32_t kLimitBits = 0x26901d7d;
  const Mask8 bits = reinterpret_cast<Mask8>(y);
  return reinterpret_cast<Lanes8>(bits & ((bits & 0x7fffffff) >= kLimitBits));
}

[[gnu::always_inline]] inline Lanes8 join(Lanes4 lo, Lanes4 hi) noexcept {
  return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}
[[gnu::always_inline]] inline Lanes4 low_half(Lanes8 v) noexcept {
  return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline Lanes4 high_half(Lanes8 v) noexcept {
  return __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

// ChainOfThree for chains A (lanes 0..3) and B (lanes 4..7) of a four-lane filter at once.
struct PairOfThree {
  Lanes8 x1, y1[3], c[3];

  [[gnu::always_inline]] static PairOfThree load(const AllpassChain4& a, const AllpassChain4& b,
                                                 const HalfbandCoefs& h) noexcept {
    PairOfThree p;
    p.x1 = join(a.x1[0], b.x1[0]);
    for (int i = 0; i < 3; ++i) {
      p.y1[i] = join(a.y1[i], b.y1[i]);
      p.c[i] = join(Lanes4{} + h.a[i], Lanes4{} + h.b[i]);
    }
    return p;
  }
  [[gnu::always_inline]] void store(AllpassChain4& a, AllpassChain4& b) const noexcept {
    a.x1[0] = low_half(x1), b.x1[0] = high_half(x1);
    for (int i = 0; i < 3; ++i) a.y1[i] = low_half(y1[i]), b.y1[i] = high_half(y1[i]);
    a.x1[1] = a.y1[0], a.x1[2] = a.y1[1];
    b.x1[1] = b.y1[0], b.x1[2] = b.y1[1];
  }
  [[gnu::always_inline]] Lanes8 run(Lanes8 x) noexcept {
    const Lanes8 y0 = flush_tiny8(x1 + c[0] * (x - y1[0]));
    const Lanes8 y1_ = flush_tiny8(y1[0] + c[1] * (y0 - y1[1]));
    const Lanes8 y2 = flush_tiny8(y1[1] + c[2] * (y1_ - y1[2]));
    x1 = x;
    y1[0] = y0, y1[1] = y1_, y1[2] = y2;
    return y2;
  }
};

}  // namespace

Registers widest_registers() noexcept {
  return kWidest;
}

void use_registers(Registers r) noexcept {
  g_registers.store(r < kWidest ? r : kWidest, std::memory_order_relaxed);
}

Registers registers_in_use() noexcept {
  return g_registers.load(std::memory_order_relaxed);
}

__attribute__((target("avx2"))) void up_of_three_wide(HalfbandUp4& up, const HalfbandCoefs& c,
                                                      const Lanes4* in, Lanes4* out1, Lanes4* out2,
                                                      std::size_t n) noexcept {
  PairOfThree p = PairOfThree::load(up.a, up.b, c);
  for (std::size_t k = 0; k < n; ++k) {
    const Lanes8 y = p.run(join(in[k], in[k]));
    out1[k] = low_half(y);
    out2[k] = high_half(y);
  }
  p.store(up.a, up.b);
}

__attribute__((target("avx2"))) void down_of_three_wide(HalfbandDown4& down, const HalfbandCoefs& c,
                                                        const Lanes4* u1, const Lanes4* u2, Lanes4* out,
                                                        std::size_t n) noexcept {
  PairOfThree p = PairOfThree::load(down.a, down.b, c);
  for (std::size_t k = 0; k < n; ++k) {
    const Lanes8 y = p.run(join(u2[k], u1[k]));
    out[k] = 0.5f * (low_half(y) + high_half(y));
  }
  p.store(down.a, down.b);
}

HalfbandCoefs HalfbandCoefs::design(int count, double transition) noexcept {
  HalfbandCoefs out;
  const int n = std::clamp(count, 0, 12);
  const double pi = std::numbers::pi;
  const double k = std::pow(std::tan((1.0 - 2.0 * transition) * pi / 4.0), 2.0);
  const double kk = std::pow(1.0 - k * k, 0.25);
  const double e = 0.5 * (1.0 - kk) / (1.0 + kk);
  const double e4 = e * e * e * e;
  const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
  const double order = 2.0 * n + 1.0;
  for (int i = 1; i <= n; ++i) {
    double num = 0.0;
    for (int m = 0; m <= 11; ++m) {
      const double sign = (m % 2 == 0) ? 1.0 : -1.0;
      num += sign * std::pow(q, m * (m + 1)) * std::sin((2.0 * m + 1.0) * i * pi / order);
    }
    double den = 0.5;
    for (int m = 1; m <= 11; ++m) {
      const double sign = (m % 2 == 0) ? 1.0 : -1.0;
      den += sign * std::pow(q, m * m) * std::cos(2.0 * m * i * pi / order);
    }
    const double w = std::pow(q, 0.25) * num / den;
    const double w2 = w * w;
    const double x = std::sqrt((1.0 - k * w2) * (1.0 - w2 / k)) / (1.0 + w2);
    const float c = static_cast<float>((1.0 - x) / (1.0 + x));
    if (i % 2 == 1) {
      if (out.count_a < 6) out.a[out.count_a++] = c;
    } else {
      if (out.count_b < 6) out.b[out.count_b++] = c;
    }
  }
  return out;
}

__attribute__((target("avx2"))) void up_and_down_of_three_wide(HalfbandUp4& up, HalfbandDown4& down,
                                                               const HalfbandCoefs& c, const Lanes4* in,
                                                               Lanes4* out1, Lanes4* out2, const Lanes4* u1,
                                                               const Lanes4* u2, Lanes4* out,
                                                               std::size_t n) noexcept {
  PairOfThree p = PairOfThree::load(up.a, up.b, c);
  PairOfThree q = PairOfThree::load(down.a, down.b, c);
  for (std::size_t k = 0; k < n; ++k) {
    const Lanes8 z = q.run(join(u2[k], u1[k]));
    const Lanes8 y = p.run(join(in[k], in[k]));
    out1[k] = low_half(y);
    out2[k] = high_half(y);
    out[k] = 0.5f * (low_half(z) + high_half(z));
  }
  p.store(up.a, up.b);
  q.store(down.a, down.b);
}

}  // namespace tavrin::dsp
