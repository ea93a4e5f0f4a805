#include "dsp/decibels.hpp"

namespace tavrin::dsp::decibels {

// Built without trapping-math (floating-point exceptions are never read here) so that the selects in the
// loops become vector blends; an AVX-512 or AVX2 copy is chosen at run time where the processor has it.
__attribute__((target_clones("avx512f", "avx2", "default"))) void exp10_many(const double* __restrict x,
                                                                   double* __restrict out,
                                                                   std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = exp10_poly(x[i]);
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void log10_many(const double* __restrict x,
                                                                   double* __restrict out,
                                                                   std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = log10_poly(x[i]);
}

}  // namespace tavrin::dsp::decibels
