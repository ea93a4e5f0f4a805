// The multiband's crossovers for both channels at once: the sections of both channels side by side in
// vector lanes (each lane computes exactly what crossover::Section computes for its channel), and the
// settled crossovers' loop in four-lane vectors (AVX2 where the processor has it). Real-time safe.
#pragma once

#include <array>
#include <cstddef>

#include "dsp/dsp.hpp"
#include "dsp/fx/crossover.hpp"
#include "dsp/lanes.hpp"

namespace tavrin::dsp::multiband_split {

using D2 = lanes<double, 2>;

// A crossover section (crossover::Section) for both channels at once.
struct Section2 {
  D2 s1{}, s2{};

  static Section2 pack(const crossover::Section& left, const crossover::Section& right) noexcept {
    Section2 s;
    s.s1 = D2{left.s1, right.s1};
    s.s2 = D2{left.s2, right.s2};
    return s;
  }

  void tick(const crossover::Coefs& c, D2 x, D2& bp, D2& lp) noexcept {
    const D2 d = x - s2;
    bp = c.a1 * s1 + c.a2 * d;
    lp = s2 + c.a2 * s1 + c.a3 * d;
    const D2 n1 = 2.0 * bp - s1;
    const D2 n2 = 2.0 * lp - s2;
    s1 = (n1 > -1e-20 && n1 < 1e-20) ? D2{} : n1;
    s2 = (n2 > -1e-20 && n2 < 1e-20) ? D2{} : n2;
  }
  D2 lowpass(const crossover::Coefs& c, D2 x) noexcept {
    D2 bp, lp;
    tick(c, x, bp, lp);
    return lp;
  }
  D2 highpass(const crossover::Coefs& c, D2 x) noexcept {
    D2 bp, lp;
    tick(c, x, bp, lp);
    return x - crossover::kSqrt2 * bp - lp;
  }
  D2 allpass(const crossover::Coefs& c, D2 x) noexcept {
    D2 bp, lp;
    tick(c, x, bp, lp);
    return x - 2.0 * crossover::kSqrt2 * bp;
  }
};

// Both channels' crossover sections: the low/mid split's three, the mid/high split's three and the low
// band's all-pass (the order of Multiband's per-channel sections).
struct Split {
  std::array<Section2, 3> low, high;
  Section2 allpass;
};

// The crossovers with settled coefficients lo and hi over frames [k0, n), writing the low, mid and high
// bands to band[(band · 2 + channel) · stride + frame]; in 256-bit registers where
// base::cpu::avx2() (the same bits).
void paired_crossovers(Split& split, const crossover::Coefs& lo, const crossover::Coefs& hi,
                       const StereoFrame* frames, std::size_t k0, std::size_t n, double* band,
                       std::size_t stride) noexcept;

}  // namespace tavrin::dsp::multiband_split
