/*
 * Pins the noise source, the humanizer and the quantizer with fixed seeds and hand-worked tick
 * values. Times are in ticks at 960 per quarter note, so a 4/4 bar is 3840 ticks long. One
 * humanize check recomputes its expected start from pink_milli, which ties the humanizer to the
 * noise tested first. The quantize checks cover straight grids, swung grids and onsets near both
 * ends of the 64-bit range.
 */
#include "theory/rhythm.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "base/num.hpp"
#include "theory/rng.hpp"

using namespace tavrin::theory;

TEST(Noise, ReproducesReferenceValues) {
  struct Case {
    std::uint64_t seed, stream, pos;
    std::int32_t value;
  };
  const Case cases[] = {{0, 1, 0, -1064},  {0, 2, 0, -998},   {1, 1, 1, 1454},
                        {42, 1, 0, -1236}, {42, 1, 1, -1339}, {42, 2, 5, 1504}};
  for (auto c : cases)
    EXPECT_EQ(pink_milli(c.seed, c.stream, c.pos), c.value) << c.seed << "/" << c.stream << "/" << c.pos;
  long sum = 0, sq = 0;
  for (std::uint64_t p = 0; p < 4000; ++p) {
    auto v = pink_milli(7, 3, p);
    ASSERT_GE(v, -2500);
    ASSERT_LE(v, 2500);
    sum += v;
    sq += static_cast<long>(v) * v;
  }
  EXPECT_LT(std::abs(sum / 4000), 200);
  // A mean square between 500,000 and 1,600,000 puts the root mean square at roughly 710 to 1260
  // milli. Without this pair of checks a source that returned a constant 0 would pass the range
  // and mean checks.
  EXPECT_GT(sq / 4000, 500'000);
  EXPECT_LT(sq / 4000, 1'600'000);
}

TEST(Humanize, ZeroAmountsOnlyRepairValues) {
  std::vector<TNote> in = {{-5, 0, 200, 0, true}, {960, 480, 60, 90, false}};
  auto out = humanize(in, {}, 4, 4, 99, 120);
  EXPECT_EQ(out[0], (TNote{0, 1, 127, 1, false}));
  EXPECT_EQ(out[1], (TNote{960, 480, 60, 90, false}));
}

TEST(Humanize, DeterministicChordsShareTimingAndAccentsFollowTheMeter) {
  std::vector<TNote> chord = {{960, 960, 60, 80, false},
                              {960, 960, 64, 80, false},
                              {960, 960, 67, 80, false},
                              {1920, 960, 62, 80, false}};
  HumanizeAmounts amt = HumanizeAmounts::for_level(HumanizeLevel::Loose);
  auto a = humanize(chord, amt, 4, 4, 1234, 120);
  auto b = humanize(chord, amt, 4, 4, 1234, 120);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[0].start, a[1].start);
  EXPECT_EQ(a[1].start, a[2].start);
  // The chord shares one timing shift, but its velocities must not all come out equal, so the
  // velocity variation has to differ between notes that start together.
  EXPECT_FALSE(a[0].velocity == a[1].velocity && a[1].velocity == a[2].velocity);
  // The timing shift is the rounded tick value of the seeded jitter.
  std::int64_t r = pink_milli(1234, 1, 0);
  // Adding 1000 before the floored division by 2000 rounds 17500 * r / 1000 to the nearest
  // microsecond, halves upward: r = 1 gives 36000 / 2000 = 18 and r = -1 gives -34000 / 2000 =
  // -17.
  std::int64_t jitter = tavrin::base::div_floor(2 * 17500 * r + 1000, 2000);
  EXPECT_EQ(a[0].start,
            960 + tavrin::base::div_floor(jitter * 120000 * 1920 + 60'000'000'000, 120'000'000'000));
  EXPECT_NE(humanize(chord, amt, 4, 4, 1235, 120), a);

  // 1000 µs at 120 BPM is 2 ticks; a non-finite tempo counts as 120.
  HumanizeAmounts offset{0, 0, 1000, 0};
  EXPECT_EQ(humanize({{0, 10, 60, 90, false}}, offset, 4, 4, 0, 120)[0].start, 2);
  EXPECT_EQ(humanize({{0, 10, 60, 90, false}}, offset, 4, 4, 0, std::nan(""))[0].start, 2);

  struct Meter {
    std::uint8_t n, d;
    std::int64_t at;
    int step;
  };
  const Meter meters[] = {{4, 4, 0, 2},    {4, 4, 1920, 1},  {4, 4, 960, 0},   {4, 4, 480, -1},
                          {4, 4, 240, -2}, {6, 8, 0, 2},     {6, 8, 1440, 1},  {6, 8, 480, -1},
                          {6, 8, 240, -2}, {12, 8, 1440, 0}, {3, 4, 1440, -1}, {4, 4, 3840 + 1920, 1}};
  for (auto m : meters) {
    // With an accent of 10 and a base velocity of 64 the results run from 44 to 84, far enough
    // from 1 and 127 that no limit can hide a wrong step.
    HumanizeAmounts acc{0, 0, 0, 10};
    auto out = humanize({{m.at, 10, 60, 64, false}}, acc, m.n, m.d, 0, 120);
    EXPECT_EQ(out[0].velocity, 64 + 10 * m.step) << int(m.n) << "/" << int(m.d) << " at " << m.at;
  }
}

TEST(Humanize, TouchingSamePitchNotesNeverOverlapAfterwards) {
  std::vector<TNote> in;
  for (int i = 0; i < 64; ++i) in.push_back({i * 120, 120, 60, 100, false});
  in.push_back({0, 100000, 72, 100, false});
  in.push_back({50, 10, 72, 100, false});  // overlapped before: left alone
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    // At 140 BPM 40,000 µs is 89.6 ticks, so a noise value beyond about 1340 milli moves a note by
    // more than the 120 ticks between neighbours. Notes can therefore swap places, which is why
    // the results are sorted by their new start.
    auto out = humanize(in, {40'000, 0, 0, 0}, 4, 4, seed, 140);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < 64; ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](auto x, auto y) { return out[x].start < out[y].start; });
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
      const auto &a = out[order[k]], &b = out[order[k + 1]];
      EXPECT_GE(a.length, 1);
      // Pairs that swapped fail the first half of this condition, and pairs that now start
      // together are skipped because a length of at least 1 cannot fit between them.
      if (in[order[k + 1]].start >= in[order[k]].start + in[order[k]].length && b.start > a.start) {
        EXPECT_LE(a.start + a.length, b.start) << seed;
      }
    }
    EXPECT_EQ(out[64].length, 100000);  // the long note overlapped its neighbour before and still may
  }
}

TEST(Quantize, StraightAndSwungGrids) {
  QuantizeSettings q{240, std::nullopt, 240 * 1000, 1000};
  EXPECT_EQ(quantize_notes(130, q), 240);
  EXPECT_EQ(quantize_notes(119, q), 0);
  EXPECT_EQ(quantize_notes(120, q), 240);
  EXPECT_EQ(quantize_notes(-130, q), -240);
  q.strength = 500;
  // The full move is 110 ticks, and a strength of 500 per mille applies half of it: 130 + 55 =
  // 185.
  EXPECT_EQ(quantize_notes(130, q), 185);
  q.strength = 1000;
  q.window = 100 * 2000 - 1;  // moves of 100 ticks or more are out of the window
  EXPECT_EQ(quantize_notes(130, q), 130);
  // The move is 90 ticks, or 180,000 in the window's units of 1/2000 tick, which is within
  // 199,999; the 110 ticks needed from 130 are not.
  EXPECT_EQ(quantize_notes(150, q), 240);
  EXPECT_EQ(quantize_notes(77, QuantizeSettings{0, std::nullopt, 1000000, 1000}), 77);

  // The line halfway through the 480-tick period moves to 600 per mille of it, 480 * 0.6 = 288,
  // while lines on the period's ends stay put.
  EXPECT_EQ(swing_line(240, 480, 600), 288);
  EXPECT_EQ(swing_line(720, 480, 600), 768);
  EXPECT_EQ(swing_line(0, 480, 600), 0);
  EXPECT_EQ(swing_line(480, 480, 600), 480);
  EXPECT_EQ(swing_line(240, 480, 2000), 480);  // amount limited to 1000
  QuantizeSettings sw{240, Swing{480, 600}, 240 * 1000, 1000};
  EXPECT_EQ(quantize_notes(270, sw), 288);
  EXPECT_EQ(quantize_notes(700, sw), 768);
  EXPECT_EQ(quantize_notes(500, sw), 480);
  QuantizeSettings no_period{240, Swing{0, 600}, 240 * 1000, 1000};
  EXPECT_EQ(quantize_notes(130, no_period), 240);
  EXPECT_EQ(humanize_level_from_name("natural"), HumanizeLevel::Natural);
  EXPECT_FALSE(humanize_level_from_name("Natural").has_value());
}

TEST(Quantize, OnsetsAtTheEndsOfTheRangeDoNotOverflow) {
  QuantizeSettings q{240, std::nullopt, INT64_MAX, 1000};
  EXPECT_GE(quantize_notes(INT64_MAX - 5, q), INT64_MAX - 245);  // a line past the end saturates
  EXPECT_LE(quantize_notes(INT64_MIN + 5, QuantizeSettings{240, Swing{480, 700}, INT64_MAX, 500}),
            INT64_MIN + 245);
  // Start plus length exceeds the 64-bit range for both notes, and the large jitter and offset
  // push the starts further still.
  auto out = humanize({{INT64_MAX - 10, INT64_MAX, 60, 90, false}, {INT64_MAX - 1, 5, 60, 90, false}},
                      {1'000'000, 0, 10'000'000, 0}, 4, 4, 3, 120);
  EXPECT_GE(out[0].length, 1);
}
