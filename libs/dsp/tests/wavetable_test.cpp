/*
 * Checks the shared wavetable bank through its stored samples instead of its build steps. Two
 * helpers measure a cycle: one correlates it with a sine and cosine to get a harmonic's amplitude,
 * the other finds its largest magnitude. The tests cover single construction under concurrent
 * first use, the layout and scaling of the blocks, and the spectra of selected frames. Since they
 * share one bank per process, the build count holds whichever test runs first.
 */
#include "dsp/wavetable.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace tavrin::dsp {
namespace {

constexpr std::size_t N = Wavetables::kCycle;

// Amplitude of harmonic h of one stored cycle.
double harmonic(const float* cycle, std::size_t h) {
  // Correlating with both sine and cosine makes the result independent of phase. A unit sine at h
  // sums to N/2, which the factor 2/N brings back to 1.
  double s = 0.0, c = 0.0;
  for (std::size_t n = 0; n < N; ++n) {
    const double ph = 2.0 * std::numbers::pi * static_cast<double>(h * n) / N;
    s += cycle[n] * std::sin(ph);
    c += cycle[n] * std::cos(ph);
  }
  return 2.0 * std::sqrt(s * s + c * c) / N;
}

double peak(const float* cycle) {
  double p = 0.0;
  for (std::size_t n = 0; n < N; ++n) p = std::max(p, std::fabs(double{cycle[n]}));
  return p;
}

TEST(Wavetables, BuiltOnceAcrossConcurrentFirstUsers) {
  std::vector<const Wavetables*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own slot, and the joins come before the reads, so no lock is
    // needed.
    threads.emplace_back([&seen, i] { seen[i] = &wavetables(); });
  }
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(wavetable_bank_builds(), 1u);
  // The total is kTables × kFrames × kLevels × kBlock, so a change to one of these dimensions must
  // be carried over here.
  EXPECT_EQ(seen[0]->data().size(), 3278400u);
}

TEST(Wavetables, GuardSamplesPeaksAndTopLevel) {
  const auto& w = wavetables();
  for (std::size_t t = 0; t < Wavetables::kTables; ++t) {
    for (std::size_t f = 0; f < Wavetables::kFrames; ++f) {
      const float* l0 = w.block(t, f, 0);
      const double p0 = peak(l0);
      EXPECT_NEAR(p0, 1.0, 1e-6) << "table " << t << " frame " << f;
      for (std::size_t k = 0; k < Wavetables::kLevels; ++k) {
        const float* b = w.block(t, f, k);
        // Exact equality is right here: the guard sample is a copy of the first, not a computed
        // value.
        ASSERT_EQ(b[N], b[0]) << t << " " << f << " " << k;
      }
      // Level 9 holds only the fundamental.
      const float* l9 = w.block(t, f, 9);
      const double h1 = harmonic(l9, 1);
      EXPECT_NEAR(peak(l9), h1, 1e-4) << "table " << t << " frame " << f;
      // Each level reuses the gain found at level 0, so the fundamental must not change in
      // strength between levels.
      EXPECT_NEAR(h1, harmonic(l0, 1), 1e-4);
      EXPECT_LT(harmonic(l9, 2), 1e-5);
    }
  }
}

TEST(Wavetables, BasicAndPulseShapes) {
  const auto& w = wavetables();
  // basic frame 0: a sine.
  const float* sine = w.block(0, 0, 0);
  EXPECT_NEAR(harmonic(sine, 1), 1.0, 1e-5);
  EXPECT_LT(harmonic(sine, 3), 1e-5);
  // frame 5: triangle (odd harmonics falling with 1/h²).
  const float* tri = w.block(0, 5, 0);
  // Ratios cancel the peak normalisation, which scales each frame differently.
  EXPECT_NEAR(harmonic(tri, 3) / harmonic(tri, 1), 1.0 / 9.0, 1e-4);
  EXPECT_LT(harmonic(tri, 2), 1e-5);
  // frame 10: saw (all harmonics 1/h).
  const float* saw = w.block(0, 10, 0);
  EXPECT_NEAR(harmonic(saw, 2) / harmonic(saw, 1), 0.5, 1e-4);
  EXPECT_NEAR(harmonic(saw, 7) / harmonic(saw, 1), 1.0 / 7.0, 1e-4);
  // frame 15: square (odd harmonics 1/h).
  const float* sq = w.block(0, 15, 0);
  EXPECT_NEAR(harmonic(sq, 3) / harmonic(sq, 1), 1.0 / 3.0, 1e-4);
  EXPECT_LT(harmonic(sq, 2), 1e-5);
  // pulse frame 0 is a square without DC.
  const float* p0 = w.block(1, 0, 0);
  double dc = 0.0;
  for (std::size_t n = 0; n < N; ++n) dc += p0[n];
  EXPECT_NEAR(dc / N, 0.0, 1e-6);
  EXPECT_LT(harmonic(p0, 2), 1e-5);
  // additive frame 0 and fm frame 0 are single sines; fold frame 0 has a small third harmonic.
  for (std::size_t t : {7u, 9u}) {
    const float* b = w.block(t, 0, 0);
    EXPECT_NEAR(harmonic(b, 1), 1.0, 1e-5) << t;
    EXPECT_LT(harmonic(b, 2) + harmonic(b, 3), 1e-5) << t;
  }
  const float* fold = w.block(8, 0, 0);
  // This frame is sin(π/2 · sin), whose third harmonic is about 0.14, inside both bounds.
  EXPECT_GT(harmonic(fold, 3), 0.01);
  EXPECT_LT(harmonic(fold, 3), 0.2);
}

}  // namespace
}  // namespace tavrin::dsp
