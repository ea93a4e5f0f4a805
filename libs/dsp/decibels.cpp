#include "dsp/decibels.hpp"

#include <atomic>

namespace tavrin::dsp::decibels {
namespace {

// Built without trapping-math (floating-point exceptions are never read here) so that the selects in the
// loops become vector blends. Each loop is built for AVX-512, for AVX2 and for any x86-64 processor; the
// widest one the processor has (and the test hook allows) runs. All give the same bits: the same
// operations lane by lane, no fused multiply-adds.
template <double (*kFn)(double)>
[[gnu::always_inline]] inline void each(const double* __restrict x, double* __restrict out,
                                        std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = kFn(x[i]);
}

[[gnu::target("avx512f")]] void exp10_512(const double* x, double* out, std::size_t n) noexcept {
  each<exp10_poly>(x, out, n);
}
[[gnu::target("avx2")]] void exp10_256(const double* x, double* out, std::size_t n) noexcept {
  each<exp10_poly>(x, out, n);
}
void exp10_128(const double* x, double* out, std::size_t n) noexcept {
  each<exp10_poly>(x, out, n);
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

std::atomic<int> widest_allowed{512};

}  // namespace

void use_registers_up_to(int bits) noexcept {
  widest_allowed.store(bits, std::memory_order_relaxed);
}

int register_width() noexcept {
  // 512 also asks for the AVX-512 extensions that the effects' passes are built with.
  static const int has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                                 __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw")
                             ? 512
                             : (__builtin_cpu_supports("avx2") ? 256 : 128);
  const int allowed = widest_allowed.load(std::memory_order_relaxed);
  return has < allowed ? has : allowed;
}

void exp10_many(const double* x, double* out, std::size_t n) noexcept {
  switch (register_width()) {
    case 512:
      exp10_512(x, out, n);
      break;
    case 256:
      exp10_256(x, out, n);
      break;
    default:
      exp10_128(x, out, n);
      break;
  }
}

void log10_many(const double* x, double* out, std::size_t n) noexcept {
  switch (register_width()) {
    case 512:
      log10_512(x, out, n);
      break;
    case 256:
      log10_256(x, out, n);
      break;
    default:
      log10_128(x, out, n);
      break;
  }
}

}  // namespace tavrin::dsp::decibels
