#include "dsp/fx/shaping.hpp"

namespace tavrin::dsp::shaping {

// Built without trapping-math (floating-point exceptions are never read here) so that the selects in the
// loop become vector blends; an AVX2 copy is chosen at run time where the processor has it.
__attribute__((target_clones("avx2", "default"))) void log_cosh_many(const double* __restrict x,
                                                                      double* __restrict out,
                                                                      std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = log_cosh_poly(x[i]);
}

// Every value's antiderivative and both candidate outputs (midpoint value and difference quotient) are
// computed over the whole run; the step's choice between them then picks per value.
__attribute__((target_clones("avx2", "default"))) void tape_adaa_many(AdaaMemory& memory,
                                                                       const double* __restrict x,
                                                                       double* __restrict y,
                                                                       std::size_t n) noexcept {
  constexpr std::size_t kPiece = 128;
  double fx[kPiece];
  for (std::size_t at = 0; at < n; at += kPiece) {
    const std::size_t m = std::min(kPiece, n - at);
    const double* xs = x + at;
    double* ys = y + at;
    for (std::size_t i = 0; i < m; ++i) fx[i] = tape_int(xs[i]);
    ys[0] = memory.shape_at(xs[0], fx[0], tape);
    for (std::size_t i = 1; i < m; ++i) {
      const double d = xs[i] - xs[i - 1];
      const double mid = tape(0.5 * (xs[i] + xs[i - 1]));
      const double quotient = (fx[i] - fx[i - 1]) / d;
      ys[i] = std::fabs(d) < 1e-5 ? mid : quotient;
    }
    memory.prev = xs[m - 1];
    memory.prev_int = fx[m - 1];
  }
}

}  // namespace tavrin::dsp::shaping
