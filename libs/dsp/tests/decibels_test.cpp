#include "dsp/decibels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/cpu.hpp"

namespace tavrin::dsp {
namespace {

// The polynomial forms stay within a few 64-bit rounding steps of the library functions over the ranges
// the dynamics effects use (and beyond), give exact values at the points the effects compare against
// (10^0 = 1, log10 1 = 0), and the vector loops give the scalar forms' bits.
TEST(Decibels, PolynomialFormsMatchTheLibraryAndTheVectorLoops) {
  std::vector<double> xs;
  for (double x = -15.0; x <= 15.0; x += 0.0009765625 * 3.1) xs.push_back(x);
  for (double x : {0.0, -0.0, 1e-300, -1e-12, 0.05, -0.05, 0.9, -6.0, 299.0, -299.0}) xs.push_back(x);
  std::vector<double> many(xs.size());
  decibels::exp10_many(xs.data(), many.data(), xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double x = xs[i], want = std::pow(10.0, x), got = decibels::exp10_poly(x);
    SCOPED_TRACE(x);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(many[i]), std::bit_cast<std::uint64_t>(got));
    EXPECT_LE(std::fabs(got / want - 1.0), 3e-15 + 5e-16 * std::fabs(x));  // x·ln 10 rounds once
  }
  EXPECT_EQ(decibels::exp10_poly(0.0), 1.0);
  EXPECT_TRUE(std::isnan(decibels::exp10_poly(std::numeric_limits<double>::quiet_NaN())));

  std::vector<double> ls;
  for (double e = -9.5; e <= 4.0; e += 0.0009765625 * 2.7) ls.push_back(std::pow(10.0, e));
  for (double x : {1.0, 1.0 + 1e-12, 1.0 - 1e-12, 0.5, 2.0, 1.4142135623730951, 1.4142135623730954,
                   0.7071067811865476, 1e-9, 0x1p-1022, 1e300}) {
    ls.push_back(x);
  }
  many.resize(ls.size());
  decibels::log10_many(ls.data(), many.data(), ls.size());
  for (std::size_t i = 0; i < ls.size(); ++i) {
    const double x = ls[i], want = std::log10(x), got = decibels::log10_poly(x);
    SCOPED_TRACE(x);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(many[i]), std::bit_cast<std::uint64_t>(got));
    EXPECT_LE(std::fabs(got - want), 1e-15 * std::max(std::fabs(want), 1e-300) + 1e-300);
  }
  EXPECT_EQ(decibels::log10_poly(1.0), 0.0);

  // Rounded to 32 bits, the results are the library's 32-bit results or one step next to them.
  const auto step = [](float v) {
    return std::max(std::fabs(std::nextafter(v, 1e30f) - v), std::fabs(std::nextafter(v, -1e30f) - v));
  };
  for (float x = -6.0f; x <= 6.0f; x += 0.00123f) {
    const float lib = std::pow(10.0f, x), ours = static_cast<float>(decibels::exp10_poly(x));
    EXPECT_LE(std::fabs(ours - lib), step(lib)) << x;
  }
  for (float x = 1e-7f; x <= 4.0f; x *= 1.00731f) {
    const float lib = std::log10(x), ours = static_cast<float>(decibels::log10_poly(x));
    EXPECT_LE(std::fabs(ours - lib), step(lib)) << x;
  }
}

// The loops are built for 512-, 256- and 128-bit registers; base::cpu picks one. Each width (as far as the
// processor has them) gives the scalar forms' bits, over lengths that leave every kind of tail.
TEST(Decibels, EveryRegisterWidthGivesTheScalarBits) {
  std::vector<double> xs, ls;
  for (double x = -20.0; x <= 20.0; x += 0.0371) xs.push_back(x);
  // Beyond the clamps and at them, among the values the vector steps take.
  xs.insert(xs.begin() + 3, {-1e4, -300.5, -300.0, 300.0, 301.0, 1e4});
  for (double e = -9.5; e <= 4.0; e += 0.0127) ls.push_back(std::pow(10.0, e));
  for (const auto set :
       {base::cpu::Registers::kAvx512, base::cpu::Registers::kAvx2, base::cpu::Registers::kPortable}) {
    const base::cpu::ScopedCap cap(set);
    const char* bits = base::cpu::name(base::cpu::in_use());
    SCOPED_TRACE(bits);
    for (std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{13}, std::size_t{16}, std::size_t{37},
                          std::size_t{64}, xs.size()}) {
      std::vector<double> out(n);
      decibels::exp10_many(xs.data(), out.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(out[i]),
                  std::bit_cast<std::uint64_t>(decibels::exp10_poly(xs[i])))
            << bits << " " << xs[i];
      }
      // The vector form the dynamics effects inline into their own loops, two values at a time here.
      for (std::size_t i = 0; i + 2 <= n; i += 2) {
        using D2 = double __attribute__((vector_size(16)));
        const D2 got = decibels::exp10_lanes(D2{xs[i], xs[i + 1]});
        for (std::size_t k = 0; k < 2; ++k) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(got[k]),
                    std::bit_cast<std::uint64_t>(decibels::exp10_poly(xs[i + k])))
              << "lanes " << xs[i + k];
        }
      }
      const std::size_t m = std::min(n, ls.size());
      decibels::log10_many(ls.data(), out.data(), m);
      for (std::size_t i = 0; i < m; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(out[i]),
                  std::bit_cast<std::uint64_t>(decibels::log10_poly(ls[i])))
            << bits << " " << ls[i];
      }
    }
  }
}

}  // namespace
}  // namespace tavrin::dsp
