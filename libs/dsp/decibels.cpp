#include "dsp/decibels.hpp"

#include <bit>
#include <cstdint>
#include <numbers>

#include "base/cpu.hpp"
#include "dsp/lanes.hpp"

namespace tavrin::dsp::decibels {
namespace {

// Built without trapping-math (floating-point exceptions are never read here) so that the selects in the
// loops become vector blends. Each loop is built for AVX-512, for AVX2 and for any x86-64 processor; the
// one base::cpu chooses runs. All give the same bits: the same operations lane by lane, no fused
// multiply-adds.
// W lanes read from and written to memory of any alignment, in one move.
template <int W>
struct Unaligned {
  typedef double type __attribute__((vector_size(sizeof(double) * W), aligned(alignof(double))));
};

// exp10_poly and log10_poly over U vectors of W lanes at a time, operation for operation (the selects
// become lane masks). The polynomials are long chains of dependent steps: each step is written for all U
// vectors before the next one, so that the U chains interleave and the processor's units stay busy. The
// rest runs value by value.
template <int W, int U>
[[gnu::always_inline]] inline void exp10_lanes(const double* __restrict x, double* __restrict out,
                                               std::size_t n) noexcept {
  using V = lanes<double, W>;
  using I = lanes<std::int64_t, W>;
  using Mem = typename Unaligned<W>::type;
  constexpr std::size_t kStep = static_cast<std::size_t>(W) * U;
  constexpr double kShift = 0x1.8p52;
  constexpr double kLog2Of10 = 3.321928094887362;
  const V zero{};
  std::size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    V t[U], r[U], p[U];
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
      V v = reinterpret_cast<const Mem*>(x + i)[u];
      v = v < -300.0 ? zero - 300.0 : v;
      v = v > 300.0 ? zero + 300.0 : v;
      t[u] = v * kLog2Of10 + kShift;
      const V m = t[u] - kShift;
      r[u] = (v * std::numbers::ln10 - m * 0x1.62e42fee00000p-1) - m * 0x1.a39ef35793c76p-33;
      p[u] = zero + 1.0 / 6227020800.0;
    }
    for (const double c :
         {1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
          1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0}) {
#pragma GCC unroll 8
      for (int u = 0; u < U; ++u) p[u] = p[u] * r[u] + c;
    }
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
      const I k = __builtin_bit_cast(I, t[u]) - std::bit_cast<std::int64_t>(kShift);
      reinterpret_cast<Mem*>(out + i)[u] = p[u] * __builtin_bit_cast(V, (k + 1023) << 52);
    }
  }
  for (; i < n; ++i) out[i] = exp10_poly(x[i]);
}

template <int W, int U>
[[gnu::always_inline]] inline void log10_lanes(const double* __restrict x, double* __restrict out,
                                               std::size_t n) noexcept {
  using V = lanes<double, W>;
  using I = lanes<std::int64_t, W>;
  using Mem = typename Unaligned<W>::type;
  constexpr std::size_t kStep = static_cast<std::size_t>(W) * U;
  const V zero{};
  std::size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    V e[U], s[U], w[U], q[U];
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
      const I bits = __builtin_bit_cast(I, reinterpret_cast<const Mem*>(x + i)[u]);
      const V m1 = __builtin_bit_cast(V, (bits & 0x000FFFFFFFFFFFFFll) | 0x3FF0000000000000ll);
      const I high = m1 > std::numbers::sqrt2;
      const V m = high ? m1 * 0.5 : m1;
      const V biased = __builtin_bit_cast(V, ((bits >> 52) & 0xfff) | 0x4330000000000000ll);
      e[u] = (biased - 0x1.00000000003ffp52) + (high ? zero + 1.0 : zero);
      s[u] = (m - 1.0) / (m + 1.0);
      w[u] = s[u] * s[u];
      q[u] = zero + 1.0 / 21.0;
    }
    for (const double c : {1.0 / 19.0, 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0,
                           1.0 / 5.0, 1.0 / 3.0}) {
#pragma GCC unroll 8
      for (int u = 0; u < U; ++u) q[u] = q[u] * w[u] + c;
    }
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
      const V ln_m = 2.0 * s[u] + 2.0 * s[u] * (w[u] * q[u]);
      const V ln_x = e[u] * 0x1.62e42fee00000p-1 + (e[u] * 0x1.a39ef35793c76p-33 + ln_m);
      reinterpret_cast<Mem*>(out + i)[u] = ln_x * (1.0 / std::numbers::ln10);
    }
  }
  for (; i < n; ++i) out[i] = log10_poly(x[i]);
}

[[gnu::target("avx512f")]] void exp10_512(const double* x, double* out, std::size_t n) noexcept {
  exp10_lanes<8, 4>(x, out, n);
}
[[gnu::target("avx2")]] void exp10_256(const double* x, double* out, std::size_t n) noexcept {
  exp10_lanes<4, 4>(x, out, n);
}
void exp10_128(const double* x, double* out, std::size_t n) noexcept {
  exp10_lanes<2, 4>(x, out, n);
}
[[gnu::target("avx512f")]] void log10_512(const double* x, double* out, std::size_t n) noexcept {
  log10_lanes<8, 4>(x, out, n);
}
[[gnu::target("avx2")]] void log10_256(const double* x, double* out, std::size_t n) noexcept {
  log10_lanes<4, 4>(x, out, n);
}
void log10_128(const double* x, double* out, std::size_t n) noexcept {
  log10_lanes<2, 4>(x, out, n);
}

}  // namespace

void exp10_many(const double* x, double* out, std::size_t n) noexcept {
  switch (base::cpu::in_use()) {
    case base::cpu::Registers::kAvx512:
      exp10_512(x, out, n);
      break;
    case base::cpu::Registers::kAvx2:
      exp10_256(x, out, n);
      break;
    default:
      exp10_128(x, out, n);
      break;
  }
}

void log10_many(const double* x, double* out, std::size_t n) noexcept {
  switch (base::cpu::in_use()) {
    case base::cpu::Registers::kAvx512:
      log10_512(x, out, n);
      break;
    case base::cpu::Registers::kAvx2:
      log10_256(x, out, n);
      break;
    default:
      log10_128(x, out, n);
      break;
  }
}

}  // namespace tavrin::dsp::decibels
