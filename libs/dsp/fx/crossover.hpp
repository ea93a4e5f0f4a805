// The fourth-order Linkwitz-Riley crossover of the multiband effects: state-variable sections in 64-bit
// arithmetic with k = √2, and the pure complex response that the multiband and width pages draw.
#pragma once

#include <array>
#include <cmath>

namespace tavrin::dsp::crossover {

inline constexpr double kSqrt2 = 1.4142135623730951;

// Coefficients of one section at cutoff fc (limited to [10, 0.49·fs]) for sample rate fs.
struct Coefs {
  double g = 0.0, a1 = 1.0, a2 = 0.0, a3 = 0.0;
  static Coefs make(double fc, double fs) noexcept;
};

// One section's state for one channel. Real-time safe.
struct Section {
  double s1 = 0.0, s2 = 0.0;

  // Runs one sample; gives the band-pass and low-pass outputs (high-pass = x − √2·bp − lp).
  void tick(const Coefs& c, double x, double& bp, double& lp) noexcept {
    const double d = x - s2;
    bp = c.a1 * s1 + c.a2 * d;
    lp = s2 + c.a2 * s1 + c.a3 * d;
    const double n1 = 2.0 * bp - s1;
    const double n2 = 2.0 * lp - s2;
    s1 = (n1 > -1e-20 && n1 < 1e-20) ? 0.0 : n1;
    s2 = (n2 > -1e-20 && n2 < 1e-20) ? 0.0 : n2;
  }
  double lowpass(const Coefs& c, double x) noexcept {
    double bp, lp;
    tick(c, x, bp, lp);
    return lp;
  }
  double highpass(const Coefs& c, double x) noexcept {
    double bp, lp;
    tick(c, x, bp, lp);
    return x - kSqrt2 * bp - lp;
  }
  // The second-order all-pass with the same cutoff: x − 2·√2·bp.
  double allpass(const Coefs& c, double x) noexcept {
    double bp, lp;
    tick(c, x, bp, lp);
    return x - 2.0 * kSqrt2 * bp;
  }
  bool finite() const noexcept { return std::isfinite(s1) && std::isfinite(s2); }
  void clear() noexcept { s1 = s2 = 0.0; }
};

// The complex responses (real, imaginary) of the Linkwitz-Riley low-pass and then the high-pass with
// crossover frequency `crossover` at `freq`, for sample rate `sample_rate`. Pure; any thread.
std::array<double, 4> split_response(double crossover, double freq, double sample_rate) noexcept;

}  // namespace tavrin::dsp::crossover
