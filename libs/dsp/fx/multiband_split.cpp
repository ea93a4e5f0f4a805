#include "dsp/fx/multiband_split.hpp"

#include <bit>
#include <cstdint>

#include "base/cpu.hpp"
#include "dsp/fx/multiband.hpp"

namespace tavrin::dsp {
namespace multiband_split {
namespace {

using D4 = lanes<double, 4>;

D4 cat(D2 a, D2 b) noexcept {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3);
}

// The lanes of v inside ±1e-20 (open interval) set to +0, as crossover::Section::tick sets them. The test
// runs on the magnitude's bits as integers (which order like the magnitudes; NaN lies above): one compare
// and two masks where the two float compares take five instructions and a longer wait.
template <class V>
[[gnu::always_inline]] inline V flush_small_lanes(V v) noexcept {
  using I = decltype(v < v);
  constexpr std::int64_t kLimitBits = std::bit_cast<std::int64_t>(1e-20);
  const I bits = __builtin_bit_cast(I, v);
  return __builtin_bit_cast(V, bits & ((bits & 0x7fffffffffffffff) >= kLimitBits));
}

// One section tick on any number of lanes: crossover::Section::tick lane by lane.
template <class V>
[[gnu::always_inline]] inline void tick_lanes(V a1, V a2, V a3, V x, V& s1, V& s2, V& bp, V& lp) noexcept {
  const V d = x - s2;
  bp = a1 * s1 + a2 * d;
  lp = s2 + a2 * s1 + a3 * d;
  s1 = flush_small_lanes(2.0 * bp - s1);
  s2 = flush_small_lanes(2.0 * lp - s2);
}

// The crossovers with settled coefficients over frames [k0, n), writing band[(band · 2 + channel) ·
// stride + frame]. Sections whose inputs are ready at the same time share a four-lane vector (both
// channels of each): the low band's low-pass with the rest's high-pass, the mid/high split with the low
// band's all-pass, then the mid band's low-pass with the high band's high-pass. Each lane computes what
// the section alone would.
//
// The four stages run skewed: one pass of the loop takes the first stage through frame k, the second
// through frame k − 1, the third through k − 2 and the fourth through k − 3, each from what the stage
// before left in the pass before. Within a pass the stages are then independent, so the only chains are
// each section's own from one frame to the next; run frame by frame, a frame's path through all four
// stages is one long chain that fills the processor's scheduler and stalls the frames behind it.
struct Pipeline {
  D2 sa1, sa2;
  D4 sb1, sb2, sc1, sc2, sd1, sd2;
  D2 la1, la2, la3;
  D4 lb1, lb2, lb3, h1, h2, h3;
  D4 xb{}, xc{}, xd{};  // the inputs of stages 2 to 4 for their next frame

  // One pass: stage 1 takes frame k (with kA), stages 2 to 4 their waiting inputs (with kB, kC, kD).
  template <bool kA, bool kB, bool kC, bool kD>
  [[gnu::always_inline]] inline void pass(const StereoFrame* frames, std::size_t k, double* band,
                                          std::size_t stride) noexcept {
    D4 nxb = xb, nxc = xc, nxd = xd;
    if constexpr (kD) {
      D4 bpd, lpd;
      tick_lanes(h1, h2, h3, xd, sd1, sd2, bpd, lpd);
      const D4 hpd = xd - crossover::kSqrt2 * bpd - lpd;
      for (std::size_t c = 0; c < 2; ++c) {
        band[(1 * 2 + c) * stride + k - 3] = lpd[c];
        band[(2 * 2 + c) * stride + k - 3] = hpd[2 + c];
      }
    }
    if constexpr (kC) {
      D4 bpc, lpc;
      tick_lanes(h1, h2, h3, xc, sc1, sc2, bpc, lpc);
      const D4 hpc = xc - crossover::kSqrt2 * bpc - lpc;
      const D4 apc = xc - 2.0 * crossover::kSqrt2 * bpc;
      nxd = __builtin_shufflevector(lpc, hpc, 0, 1, 4, 5);
      for (std::size_t c = 0; c < 2; ++c) band[(0 * 2 + c) * stride + k - 2] = apc[2 + c];
    }
    if constexpr (kB) {
      D4 bpb, lpb;
      tick_lanes(lb1, lb2, lb3, xb, sb1, sb2, bpb, lpb);
      const D4 hpb = xb - crossover::kSqrt2 * bpb - lpb;
      // Low band (low-pass of lanes 0, 1) and the rest above the low split (high-pass of lanes 2, 3).
      nxc = __builtin_shufflevector(hpb, lpb, 2, 3, 4, 5);
    }
    if constexpr (kA) {
      const D2 x = {frames[k].left, frames[k].right};
      D2 bp, lp1;
      tick_lanes(la1, la2, la3, x, sa1, sa2, bp, lp1);
      const D2 hp1 = x - crossover::kSqrt2 * bp - lp1;
      nxb = cat(lp1, hp1);
    }
    xb = nxb;
    xc = nxc;
    xd = nxd;
  }
};

[[gnu::always_inline]] inline void paired_loop(Split& split, const crossover::Coefs& lo,
                                               const crossover::Coefs& hi, const StereoFrame* frames,
                                               std::size_t k0, std::size_t n, double* band,
                                               std::size_t stride) noexcept {
  Pipeline p;
  p.sa1 = split.low[0].s1;
  p.sa2 = split.low[0].s2;
  p.sb1 = cat(split.low[1].s1, split.low[2].s1);
  p.sb2 = cat(split.low[1].s2, split.low[2].s2);
  p.sc1 = cat(split.high[0].s1, split.allpass.s1);
  p.sc2 = cat(split.high[0].s2, split.allpass.s2);
  p.sd1 = cat(split.high[1].s1, split.high[2].s1);
  p.sd2 = cat(split.high[1].s2, split.high[2].s2);
  p.la1 = D2{lo.a1, lo.a1};
  p.la2 = D2{lo.a2, lo.a2};
  p.la3 = D2{lo.a3, lo.a3};
  p.lb1 = cat(p.la1, p.la1);
  p.lb2 = cat(p.la2, p.la2);
  p.lb3 = cat(p.la3, p.la3);
  p.h1 = D4{hi.a1, hi.a1, hi.a1, hi.a1};
  p.h2 = D4{hi.a2, hi.a2, hi.a2, hi.a2};
  p.h3 = D4{hi.a3, hi.a3, hi.a3, hi.a3};
  if (n - k0 >= 3) {
    p.pass<true, false, false, false>(frames, k0, band, stride);
    p.pass<true, true, false, false>(frames, k0 + 1, band, stride);
    p.pass<true, true, true, false>(frames, k0 + 2, band, stride);
    for (std::size_t k = k0 + 3; k < n; ++k) p.pass<true, true, true, true>(frames, k, band, stride);
    p.pass<false, true, true, true>(frames, n, band, stride);
    p.pass<false, false, true, true>(frames, n + 1, band, stride);
    p.pass<false, false, false, true>(frames, n + 2, band, stride);
  } else {
    // Too few frames to fill the pipeline: each frame through all four stages in turn.
    for (std::size_t k = k0; k < n; ++k) {
      p.pass<true, false, false, false>(frames, k, band, stride);
      p.pass<false, true, false, false>(frames, k + 1, band, stride);
      p.pass<false, false, true, false>(frames, k + 2, band, stride);
      p.pass<false, false, false, true>(frames, k + 3, band, stride);
    }
  }
  split.low[0] = {p.sa1, p.sa2};
  split.low[1] = {D2{p.sb1[0], p.sb1[1]}, D2{p.sb2[0], p.sb2[1]}};
  split.low[2] = {D2{p.sb1[2], p.sb1[3]}, D2{p.sb2[2], p.sb2[3]}};
  split.high[0] = {D2{p.sc1[0], p.sc1[1]}, D2{p.sc2[0], p.sc2[1]}};
  split.allpass = {D2{p.sc1[2], p.sc1[3]}, D2{p.sc2[2], p.sc2[3]}};
  split.high[1] = {D2{p.sd1[0], p.sd1[1]}, D2{p.sd2[0], p.sd2[1]}};
  split.high[2] = {D2{p.sd1[2], p.sd1[3]}, D2{p.sd2[2], p.sd2[3]}};
}

// The same loop built for processors with AVX2 (four doubles to a register) and for any x86-64 one.
[[gnu::target("avx2")]] void paired_crossovers_avx2(Split& split, const crossover::Coefs& lo,
                                                    const crossover::Coefs& hi, const StereoFrame* frames,
                                                    std::size_t k0, std::size_t n, double* band,
                                                    std::size_t stride) noexcept {
  paired_loop(split, lo, hi, frames, k0, n, band, stride);
}
void paired_crossovers_portable(Split& split, const crossover::Coefs& lo, const crossover::Coefs& hi,
                                const StereoFrame* frames, std::size_t k0, std::size_t n, double* band,
                                std::size_t stride) noexcept {
  paired_loop(split, lo, hi, frames, k0, n, band, stride);
}

}  // namespace

void paired_crossovers(Split& split, const crossover::Coefs& lo, const crossover::Coefs& hi,
                       const StereoFrame* frames, std::size_t k0, std::size_t n, double* band,
                       std::size_t stride) noexcept {
  if (base::cpu::avx2()) return paired_crossovers_avx2(split, lo, hi, frames, k0, n, band, stride);
  paired_crossovers_portable(split, lo, hi, frames, k0, n, band, stride);
}

}  // namespace multiband_split
}  // namespace tavrin::dsp
