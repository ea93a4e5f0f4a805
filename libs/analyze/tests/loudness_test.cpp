#include "analyze/loudness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "signals.hpp"

namespace tavrin::analyze {
namespace {

using test::db_to_amp;
using test::sine;

// A 1 kHz sine of the same peak level on both channels reads that level in LUFS (EBU Tech 3341 case 1:
// −23 dBFS per channel gives −23.0 LUFS), and a steady tone has no loudness range.
TEST(Loudness, SteadySineReadsItsLevel) {
  struct Case {
    std::uint32_t rate;
    double dbfs;
  };
  for (const Case c : {Case{48000, -23.0}, Case{44100, -20.0}, Case{96000, -23.0}, Case{48000, -6.0}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.dbfs << " dBFS");
    const auto tone = sine(1000.0, db_to_amp(c.dbfs), 20.0, c.rate);
    const LoudnessStats s = loudness::measure(tone, c.rate);
    ASSERT_TRUE(s.integrated_lufs && s.momentary_max_lufs && s.short_term_max_lufs && s.loudness_range_lu &&
                s.true_peak_db);
    EXPECT_NEAR(*s.integrated_lufs, c.dbfs, 0.1);
    EXPECT_NEAR(*s.momentary_max_lufs, c.dbfs, 0.1);
    EXPECT_NEAR(*s.short_term_max_lufs, c.dbfs, 0.1);
    EXPECT_NEAR(*s.loudness_range_lu, 0.0, 0.1);
    EXPECT_NEAR(*s.true_peak_db, c.dbfs, 0.05);
  }
}

TEST(Loudness, OneChannelReadsThreeDecibelsLower) {
  const auto tone = sine(1000.0, db_to_amp(-20.0), 10.0, 48000, 0.0, 0.0f);
  const LoudnessStats s = loudness::measure(tone, 48000);
  ASSERT_TRUE(s.integrated_lufs);
  EXPECT_NEAR(*s.integrated_lufs, -23.01, 0.1);
}

// Samples of a quarter-rate sine at 45° all sit at ±0.707 of its amplitude; the true peak finds the
// amplitude between them.
TEST(Loudness, TruePeakFindsInterSamplePeak) {
  const auto tone = sine(12000.0, 0.5f, 1.0, 48000, std::numbers::pi / 4);
  const LoudnessStats s = loudness::measure(tone, 48000);
  ASSERT_TRUE(s.true_peak_db);
  EXPECT_NEAR(*s.true_peak_db, 20.0 * std::log10(0.5), 0.5);
  EXPECT_GT(*s.true_peak_db, 20.0 * std::log10(0.5 * std::sqrt(0.5)) + 1.0);
}

TEST(Loudness, FullScaleSquareReadsAtLeastZeroDbtp) {
  std::vector<Frame> square(48000);
  for (std::size_t i = 0; i < square.size(); ++i) {
    const float v = (i / 24) % 2 == 0 ? 1.0f : -1.0f;
    square[i] = Frame{v, v};
  }
  const LoudnessStats s = loudness::measure(square, 48000);
  ASSERT_TRUE(s.true_peak_db);
  EXPECT_GE(*s.true_peak_db, 0.0);
}

// 10 s at −20 then 10 s at −30: the short-term loudness spends its time at the two levels, so the range
// is close to 10 LU.
TEST(Loudness, RangeOfTwoLevels) {
  const auto loud = sine(1000.0, db_to_amp(-20.0), 10.0, 48000);
  const auto quiet = sine(1000.0, db_to_amp(-30.0), 10.0, 48000);
  const LoudnessStats s = loudness::measure(test::concat(loud, quiet), 48000);
  ASSERT_TRUE(s.loudness_range_lu && s.short_term_max_lufs && s.integrated_lufs);
  EXPECT_NEAR(*s.loudness_range_lu, 10.0, 0.6);
  EXPECT_NEAR(*s.short_term_max_lufs, -20.0, 0.1);
  // Both halves pass the relative gate (−10 LU under the −22.6 LUFS mean), so the power mean stays.
  EXPECT_NEAR(*s.integrated_lufs, 10.0 * std::log10((0.01 + 0.001) / 2.0), 0.1);
}

TEST(Loudness, WhatIsPresentForShortAndSilentInput) {
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::uint32_t rate;
    bool integrated, momentary, short_term, range, true_peak;
  };
  const std::vector<Case> cases = {
      {"no frames", {}, 48000, false, false, false, false, false},
      {"0.3 s tone", sine(1000.0, 0.5f, 0.3, 48000), 48000, false, false, false, false, true},
      {"2 s tone", sine(1000.0, 0.5f, 2.0, 48000), 48000, true, true, false, false, true},
      {"3 s tone", sine(1000.0, 0.5f, 3.0, 48000), 48000, true, true, true, true, true},
      {"10 s silence", test::silence(10.0, 48000), 48000, false, false, false, false, false},
      {"rate 8 Hz", sine(1.0, 0.5f, 10.0, 8), 8, false, false, false, false, false},
      {"rate 3 MHz", sine(1000.0, 0.5f, 0.5, 3'000'000), 3'000'000, false, false, false, false, false},
      // Far below the absolute gate: every gating block is dropped.
      {"-90 dBFS tone", sine(1000.0, db_to_amp(-90.0), 5.0, 48000), 48000, false, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoudnessStats s = loudness::measure(c.frames, c.rate);
    EXPECT_EQ(s.integrated_lufs.has_value(), c.integrated);
    EXPECT_EQ(s.momentary_max_lufs.has_value(), c.momentary);
    EXPECT_EQ(s.short_term_max_lufs.has_value(), c.short_term);
    EXPECT_EQ(s.loudness_range_lu.has_value(), c.range);
    EXPECT_EQ(s.true_peak_db.has_value(), c.true_peak);
  }
}

}  // namespace
}  // namespace tavrin::analyze
