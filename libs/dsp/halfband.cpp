/*
 * Computes the all-pass coefficients of the half-band filters and runs three-section chains A and
 * B side by side in AVX2 registers. Each wide loop loads both chains' state into a PairOfThree,
 * steps it once per frame and stores it back, so a later block can continue from it on either the
 * wide or the four-lane path. The callers must have checked for AVX2 and for three sections per
 * chain, since nothing here tests either.
 */
#include "dsp/halfband.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/halfband_pieces.hpp"
#include "dsp/lanes.hpp"

namespace tavrin::dsp {

namespace {

using wide_halfband::high_half;
using wide_halfband::join;
using wide_halfband::Lanes8;
using wide_halfband::low_half;
using wide_halfband::PairOfThree;

}  // namespace

__attribute__((target("avx2"))) void up_of_three_wide(HalfbandUp4& up, const HalfbandCoefs& c,
                                                      const Lanes4* in, Lanes4* out1, Lanes4* out2,
                                                      std::size_t n) noexcept {
  PairOfThree p = PairOfThree::load(up.a, up.b, c);
  for (std::size_t k = 0; k < n; ++k) {
    // Both halves get the same input: lanes 0..3 run chain A on it, lanes 4..7 chain B.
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
    // Chain A sits in the low half and takes the pair's second sample, so u2 comes first. Both
    // inputs are read before out[k] is written, which lets out be u1.
    const Lanes8 y = p.run(join(u2[k], u1[k]));
    out[k] = 0.5f * (low_half(y) + high_half(y));
  }
  p.store(down.a, down.b);
}

HalfbandCoefs HalfbandCoefs::design(int count, double transition) noexcept {
  HalfbandCoefs out;
  const int n = std::clamp(count, 0, 12);
  const double pi = std::numbers::pi;
  // transition must stay below 0.5, where k becomes 0 and w2 / k below is 0 / 0. At 0.25, k is
  // about 0.172 and q about 0.0019.
  const double k = std::pow(std::tan((1.0 - 2.0 * transition) * pi / 4.0), 2.0);
  const double kk = std::pow(1.0 - k * k, 0.25);
  const double e = 0.5 * (1.0 - kk) / (1.0 + kk);
  const double e4 = e * e * e * e;
  // Truncated power series for the elliptic nome: e + 2e^5 + 15e^9 + 150e^13.
  const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
  const double order = 2.0 * n + 1.0;
  for (int i = 1; i <= n; ++i) {
    double num = 0.0;
    for (int m = 0; m <= 11; ++m) {
      const double sign = (m % 2 == 0) ? 1.0 : -1.0;
      num += sign * std::pow(q, m * (m + 1)) * std::sin((2.0 * m + 1.0) * i * pi / order);
    }
    // Starts at 0.5, not 1, because the factor 2 of both theta series is cancelled.
    double den = 0.5;
    for (int m = 1; m <= 11; ++m) {
      const double sign = (m % 2 == 0) ? 1.0 : -1.0;
      den += sign * std::pow(q, m * m) * std::cos(2.0 * m * i * pi / order);
    }
    const double w = std::pow(q, 0.25) * num / den;
    const double w2 = w * w;
    const double x = std::sqrt((1.0 - k * w2) * (1.0 - w2 / k)) / (1.0 + w2);
    const float c = static_cast<float>((1.0 - x) / (1.0 + x));
    // A count of 6 puts i = 1, 3, 5 in a and 2, 4, 6 in b, the three each that the wide loops
    // need.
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
    // Separate filter states make the order of these two runs free.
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
