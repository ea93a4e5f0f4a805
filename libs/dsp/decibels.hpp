// Decibel conversions for the dynamics effects' per-frame work: 10^x and log10 x from polynomials alone,
// written without branches so that a loop over a block runs in vector registers. Each is within a few
// 64-bit rounding steps of std::pow(10.0, x) / std::log10(x) (relatively at most 3e-15 + 5e-16·|x| and
// 1e-15 apart); rounded to 32 bits the results are those of the library functions or one step next to
// them. Pure; real-time safe.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <numbers>

namespace tavrin::dsp::decibels {

namespace detail {
// The integer lanes as wide as T's (a 64-bit integer for a double).
template <class T>
struct BitsOf {
  typedef std::int64_t type __attribute__((vector_size(sizeof(T))));
};
template <>
struct BitsOf<double> {
  using type = std::int64_t;
};
}  // namespace detail

// exp10_poly below for a double or for a vector of them (the compiler's vector extensions) in steps, so
// that a loop can spread one value's chain of dependent operations over its own work: begin(x), then
// step(j) for j = 0 … kSteps − 1 in order, then end(). Every lane takes the same operations in the same
// order, so gives the same bits.
template <class T>
struct Exp10Steps {
  using I = typename detail::BitsOf<T>::type;
  static constexpr int kSteps = 13;
  static constexpr double kShift = 0x1.8p52;  // adding it rounds to an integer held in the low bits
  T t, r, p;

  [[gnu::always_inline]] void begin(T x) noexcept {
    x = x < -300.0 ? -300.0 : x;
    x = x > 300.0 ? 300.0 : x;
    // 10^x = 2^n · e^r, n the nearest integer to x·log2(10) and |r| ≤ ln 2 / 2.
    constexpr double kLog2Of10 = 3.321928094887362;
    t = x * kLog2Of10 + kShift;
    const T n = t - kShift;
    r = (x * std::numbers::ln10 - n * 0x1.62e42fee00000p-1) - n * 0x1.a39ef35793c76p-33;
    p = T{} + 1.0 / 6227020800.0;  // (+0 + c is c)
  }
  // The polynomial's steps in Horner's form.
  [[gnu::always_inline]] void step(int j) noexcept {
    constexpr double kCoefs[kSteps] = {1.0 / 479001600.0,
                                       1.0 / 39916800.0,
                                       1.0 / 3628800.0,
                                       1.0 / 362880.0,
                                       1.0 / 40320.0,
                                       1.0 / 5040.0,
                                       1.0 / 720.0,
                                       1.0 / 120.0,
                                       1.0 / 24.0,
                                       1.0 / 6.0,
                                       0.5,
                                       1.0,
                                       1.0};
    p = p * r + kCoefs[j];
  }
  [[gnu::always_inline]] T end() const noexcept {
    const I k = std::bit_cast<I>(t) - std::bit_cast<std::int64_t>(kShift);
    return p * std::bit_cast<T>((k + 1023) << 52);
  }
};

// exp10_poly below for a double or for a vector of them, all steps at once.
template <class T>
[[gnu::always_inline]] inline T exp10_lanes(T x) noexcept {
  Exp10Steps<T> e;
  e.begin(x);
  for (int j = 0; j < Exp10Steps<T>::kSteps; ++j) e.step(j);
  return e.end();
}

// 10^x for finite x (taken as at most ±300 in magnitude); NaN stays NaN.
inline double exp10_poly(double x) noexcept {
  return exp10_lanes(x);
}

// log10 x for positive, finite, normal x (the callers' levels are at least 1e-9).
inline double log10_poly(double x) noexcept {
  // x = 2^e · m with m in [√½, √2): ln x = e·ln 2 + 2·atanh(s), s = (m − 1)/(m + 1), |s| ≤ 0.1716.
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const double m1 = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);  // [1, 2)
  const bool high = m1 > std::numbers::sqrt2;
  const double m = high ? m1 * 0.5 : m1;
  // The biased exponent as a double without an integer conversion: 2^52 + field, less 2^52 + 1023.
  const double biased = std::bit_cast<double>((bits >> 52) | 0x4330000000000000ull);
  const double e = (biased - 0x1.00000000003ffp52) + (high ? 1.0 : 0.0);
  const double s = (m - 1.0) / (m + 1.0);
  const double w = s * s;
  double q = 1.0 / 21.0;
  for (const double c : {1.0 / 19.0, 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0,
                         1.0 / 5.0, 1.0 / 3.0}) {
    q = q * w + c;
  }
  const double ln_m = 2.0 * s + 2.0 * s * (w * q);
  const double ln_x = e * 0x1.62e42fee00000p-1 + (e * 0x1.a39ef35793c76p-33 + ln_m);
  return ln_x * (1.0 / std::numbers::ln10);
}

// out[i] = exp10_poly(x[i]) and out[i] = log10_poly(x[i]) for n values, in the registers base::cpu
// chooses (the same bits in every set: no fused multiply-adds). `out` and `x` do not overlap.
void exp10_many(const double* x, double* out, std::size_t n) noexcept;
void log10_many(const double* x, double* out, std::size_t n) noexcept;

}  // namespace tavrin::dsp::decibels
