#include "dsp/fx/shaping.hpp"

namespace tavrin::dsp::shaping {

// Built without trapping-math (floating-point exceptions are never read here) so that the selects in the
// loop become vector blends; an AVX2 copy is chosen at run time where the processor has it.
__attribute__((target_clones("avx2", "default"))) void log_cosh_many(const double* __restrict x,
                                                                      double* __restrict out,
                                                                      std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = log_cosh_poly(x[i]);
}

}  // namespace tavrin::dsp::shaping
