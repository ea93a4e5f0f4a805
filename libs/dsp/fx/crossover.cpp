/*
 * Turns a cutoff into section coefficients and evaluates the split's response in closed form, with
 * the same limits and tangent warping in both so that the curve follows the filters.
 */
#include "dsp/fx/crossover.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tavrin::dsp::crossover {

Coefs Coefs::make(double fc, double fs) noexcept {
  const double f = std::min(std::max(fc, 10.0), 0.49 * fs);
  Coefs c;
  c.g = std::tan(std::numbers::pi * f / fs);
  c.a1 = 1.0 / (c.g * (c.g + kSqrt2) + 1.0);
  c.a2 = c.g * c.a1;
  c.a3 = c.g * c.a2;
  return c;
}

std::array<double, 4> split_response(double crossover, double freq, double sample_rate) noexcept {
  using C = std::complex<double>;
  const double fc = std::min(std::max(crossover, 10.0), 0.49 * sample_rate);
  const double g = std::tan(std::numbers::pi * fc / sample_rate);
  // The cap keeps the tangent short of its pole at half the sample rate.
  const double w = std::tan(std::numbers::pi * std::min(freq, 0.4999 * sample_rate) / sample_rate);
  const double r = w / g;
  const C d(1.0 - r * r, kSqrt2 * r);
  const C lp = 1.0 / d;
  const C hp = 1.0 - kSqrt2 * C(0.0, r) / d - 1.0 / d;
  // Squaring stands for two equal sections in series; at r = 1 both squares are −0.5, in phase.
  const C lp2 = lp * lp;
  const C hp2 = hp * hp;
  return {lp2.real(), lp2.imag(), hp2.real(), hp2.imag()};
}

}  // namespace tavrin::dsp::crossover
