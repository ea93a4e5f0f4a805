#include "dsp/decibels.hpp"

#include <cstring>

#include "base/cpu.hpp"
#include "dsp/lanes.hpp"

namespace tavrin::dsp::decibels {
namespace {

// Built without trapping-math (floating-point exceptions are never read here) so that the selects in the
// loops become vector blends. Each loop is built for AVX-512, for AVX2 and for any x86-64 processor; the
// one base::cpu chooses runs. All give the same bits: the same operations lane by lane, no fused
// multiply-adds.
template <double (*kFn)(double)>
[[gnu::always_inline]] inline void each(const double* __restrict x, double* __restrict out,
                                        std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = kFn(x[i]);
}

// 10^x in explicit vectors of L lanes (exp10_lanes), the last few values alone.
template <int L>
[[gnu::always_inline]] inline void exp10_each(const double* __restrict x, double* __restrict out,
                                              std::size_t n) noexcept {
  using V = lanes<double, L>;
  std::size_t i = 0;
  for (; i + L <= n; i += L) {
    V v;
    std::memcpy(&v, x + i, sizeof v);
    const V y = exp10_lanes(v);
    std::memcpy(out + i, &y, sizeof y);
  }
  for (; i < n; ++i) out[i] = exp10_poly(x[i]);
}

[[gnu::target("avx512f")]] void exp10_512(const double* x, double* out, std::size_t n) noexcept {
  exp10_each<8>(x, out, n);
}
[[gnu::target("avx2")]] void exp10_256(const double* x, double* out, std::size_t n) noexcept {
  exp10_each<4>(x, out, n);
}
void exp10_128(const double* x, double* out, std::size_t n) noexcept {
  exp10_each<2>(x, out, n);
}
[[gnu::target("avx512f")]] void log10_512(const double* x, double* out, std::size_t n) noexcept {
  each<log10_poly>(x, out, n);
}
[[gnu::target("avx2")]] void log10_256(const double* x, double* out, std::size_t n) noexcept {
  each<log10_poly>(x, out, n);
}
void log10_128(const double* x, double* out, std::size_t n) noexcept {
  each<log10_poly>(x, out, n);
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
