/*
 * Checks per-block band levels, the overlap of two sources within a band, and the stereo measures
 * of the low end. Inputs are synthetic tones, silence or hand-written level lists, so the expected
 * numbers follow from arithmetic: a sine of amplitude 0.5 has mean square 0.125, or -9.03 dB. The
 * envelope tests come first, because the rendered overlap test feeds envelopes into the overlap
 * measure. Optional results are checked for presence before they are read.
 */
#include "analyze/activity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "signals.hpp"

namespace tavrin::analyze {
namespace {

using test::sine;

// Blocks follow one another without overlap and the last partial one counts: 48000 / 4096 is 11.7,
// so 12. At 192 kHz the length is 16384, which again gives 11.7 and 12. Empty input has no blocks
// but still reports the block length for its rate.
TEST(BandEnvelopes, BlocksOfTheTransformLength) {
  const BandEnvelopes e = activity::band_envelopes(sine(1000.0, 0.5f, 1.0, 48000), 48000);
  EXPECT_EQ(e.levels.size(), 12u);  // the last block holds 2944 frames
  EXPECT_DOUBLE_EQ(e.block_s, 4096.0 / 48000.0);
  EXPECT_EQ(activity::band_envelopes({}, 96000).levels.size(), 0u);
  EXPECT_DOUBLE_EQ(activity::band_envelopes({}, 96000).block_s, 8192.0 / 96000.0);
  EXPECT_EQ(activity::band_envelopes(sine(1000.0, 0.5f, 1.0, 192000), 192000).levels.size(), 12u);
}

// A tone in one band: full blocks read the tone's mean square there, the other bands far lower.
TEST(BandEnvelopes, ToneInEachBand) {
  struct Case {
    double hz;
    Band band;
  };
  for (const Case c : {Case{60.0, Band::Low}, Case{250.0, Band::LowMid}, Case{1000.0, Band::Mid},
                       Case{4000.0, Band::HighMid}, Case{10000.0, Band::High}}) {
    SCOPED_TRACE(c.hz);
    const BandEnvelopes e = activity::band_envelopes(sine(c.hz, 0.5f, 1.0, 44100), 44100);
    ASSERT_EQ(e.levels.size(), 11u);
    // Leaves out the first block, where the tone starts, and the last, which holds only 3140 of
    // 4096 frames (44100 - 10 × 4096); their levels may differ from the steady tone.
    for (std::size_t blk = 1; blk + 1 < e.levels.size(); ++blk) {
      const auto& lv = e.levels[blk][band_index(c.band)];
      ASSERT_TRUE(lv);
      EXPECT_NEAR(*lv, 10.0 * std::log10(0.125), 0.05);
      for (Band other : kBands) {
        const auto& o = e.levels[blk][band_index(other)];
        // An absent level in another band is fine too: it means even less power than the 30 dB
        // margin asks for.
        if (other != c.band && o) {
          EXPECT_LT(*o, *lv - 30.0) << band_label(other);
        }
      }
    }
  }
}

// Silence (also silence made of NaN) has no level; two silent sources never overlap.
TEST(BandEnvelopes, SilenceHasNoLevels) {
  // Only the left channel is NaN; the right is plain zero. 10000 frames make more than one block,
  // so the check covers full blocks and a partial one.
  std::vector<Frame> nan_frames(10000, Frame{std::numeric_limits<float>::quiet_NaN(), 0.0f});
  for (const auto& frames : {test::silence(1.0, 48000), nan_frames}) {
    const BandEnvelopes e = activity::band_envelopes(frames, 48000);
    // Without this, an empty list would let the loops below pass without checking anything.
    ASSERT_FALSE(e.levels.empty());
    for (const BandLevels& l : e.levels) {
      for (const auto& v : l) EXPECT_FALSE(v);
    }
    // Comparing the silent list with itself leaves no active block on either side, so the overlap
    // must come out as exactly 0 rather than 0 / 0, and the gap must be absent.
    const BandOverlap o = activity::band_overlap(e.levels, e.levels, Band::Low);
    EXPECT_EQ(o.both_active, 0u);
    EXPECT_EQ(o.overlap, 0.0);
    EXPECT_FALSE(o.mean_gap_db);
  }
}

// The other four bands stay absent, which the last check of the overlap cases relies on.
BandLevels mid_level(std::optional<double> v) {
  BandLevels l{};
  l[band_index(Band::Mid)] = v;
  return l;
}

std::vector<BandLevels> mids(std::initializer_list<std::optional<double>> values) {
  std::vector<BandLevels> out;
  for (auto v : values) out.push_back(mid_level(v));
  return out;
}

TEST(BandOverlap, Cases) {
  const std::optional<double> none;
  struct Case {
    const char* name;
    std::vector<BandLevels> first, second;
    std::uint64_t both;
    double overlap;
    std::optional<double> gap;
  };
  // The expected overlap is the number of shared active blocks over the smaller active count. In
  // the second case the first source's top is 0, so -20 is not active: blocks 0, 1 and 3 are
  // shared, 3 / min(3, 4) = 1, and the mean gap is (5 - 14 + 5) / 3 = -4/3. In the partial case
  // one block is shared, 1 / min(2, 3) = 0.5, with gap -10 - (-6) = -4.
  const std::vector<Case> cases = {
      {"first source below -50 dB is never active", mids({-60, -60, -61}), mids({-10, -10, -10}), 0, 0.0,
       none},
      {"active means strictly above top - 20", mids({0, -19, -20, 0}), mids({-5, -5, -5, -5}), 3, 1.0,
       -4.0 / 3.0},
      {"different lengths: common blocks compared, each list counted whole", mids({-10, -10, -10, -10}),
       mids({-12, none, -12}), 2, 1.0, 2.0},
      {"partial overlap", mids({-10, -10, none, none}), mids({none, -6, -6, -6}), 1, 0.5, -4.0},
      {"empty lists", {}, {}, 0, 0.0, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BandOverlap o = activity::band_overlap(c.first, c.second, Band::Mid);
    EXPECT_EQ(o.both_active, c.both);
    EXPECT_DOUBLE_EQ(o.overlap, c.overlap);
    // Stops the test on a mismatch, so the gap is read below only when both sides have one.
    ASSERT_EQ(o.mean_gap_db.has_value(), c.gap.has_value());
    if (c.gap) {
      EXPECT_NEAR(*o.mean_gap_db, *c.gap, 1e-12);
    }
    // Other bands carry nothing in these lists.
    EXPECT_EQ(activity::band_overlap(c.first, c.second, Band::Low).both_active, 0u);
  }
}

// Two rendered sources: a bass line playing throughout and a second bass 6 dB lower playing every other
// half second. They share the low band whenever the second plays.
TEST(BandOverlap, RenderedSources) {
  const std::uint32_t rate = 48000;
  const auto first = sine(80.0, 0.5f, 4.0, rate);
  auto second = sine(90.0, 0.25f, 4.0, rate);
  // Integer division numbers the half seconds of 24000 frames; odd ones are zeroed, so the second
  // bass sounds for 2 of the 4 seconds.
  for (std::size_t i = 0; i < second.size(); ++i) {
    if ((i / (rate / 2)) % 2 == 1) second[i] = Frame{};
  }
  const auto a = activity::band_envelopes(first, rate);
  const auto b = activity::band_envelopes(second, rate);
  const BandOverlap o = activity::band_overlap(a.levels, b.levels, Band::Low);
  EXPECT_GT(o.both_active, 10u);
  // The first source plays throughout, so the second has fewer active blocks and nearly all of
  // them are shared.
  EXPECT_GT(o.overlap, 0.9);
  ASSERT_TRUE(o.mean_gap_db);
  // Half the amplitude is 6.02 dB. The wide tolerance allows for blocks that straddle a switch and
  // hold only part of the second tone.
  EXPECT_NEAR(*o.mean_gap_db, 6.0, 2.0);
  EXPECT_EQ(activity::band_overlap(a.levels, b.levels, Band::High).both_active, 0u);
}

TEST(LowEndStereo, Cases) {
  const std::uint32_t rate = 48000;
  const double amp = 0.5;
  // A fourth-order Linkwitz–Riley low-pass at 120 Hz passes 60 Hz at 1/(1 + (60/120)^4)^2 in power.
  const double at60 = 10.0 * std::log10(amp * amp / 2.0 / std::pow(1.0 + 1.0 / 16.0, 2.0));
  // With -1 as last argument the right channel is the inverted left one, so this treble lies
  // wholly in the side signal. Any that leaked through the low-pass would show up in the
  // side-to-mid ratio.
  auto with_side_treble = sine(60.0, 0.5f, 2.0, rate);
  test::mix_into(with_side_treble, sine(5000.0, 0.5f, 2.0, rate, 0.0, -1.0f));
  std::vector<Frame> quadrature = sine(60.0, 0.5f, 2.0, rate);
  const auto cosine = sine(60.0, 0.5f, 2.0, rate, std::numbers::pi / 2);
  // Sine on the left and cosine on the right: over 120 whole cycles their product averages to 0,
  // so the correlation is 0 and mid and side carry equal power, a ratio of 0 dB.
  for (std::size_t i = 0; i < quadrature.size(); ++i) quadrature[i].right = cosine[i].right;
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::optional<double> level;        // ± 0.2 dB
    std::optional<double> side_to_mid;  // ± 0.5 dB, or an upper bound when below -40
    std::optional<double> correlation;  // ± 0.02
  };
  // `at60` is about -9.56 dB: -9.03 for the tone and -0.53 for the filter. Side-only bass expects
  // the same level as mono bass, so the level must come from the channels' power, not from their
  // sum, which would cancel. Mono has no side and side-only has no mid, so neither has a ratio.
  const std::vector<Case> cases = {
      {"mono bass", sine(60.0, 0.5f, 2.0, rate), at60, std::nullopt, 1.0},
      {"side-only bass", sine(60.0, 0.5f, 2.0, rate, 0.0, -1.0f), at60, std::nullopt, -1.0},
      {"quadrature bass", quadrature, at60, 0.0, 0.0},
      {"mono bass with side-only treble", with_side_treble, at60, -60.0, 1.0},
      {"no frames", {}, std::nullopt, std::nullopt, std::nullopt},
      {"silence", test::silence(1.0, rate), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LowEndStereo s = activity::low_end_stereo(c.frames, rate);
    EXPECT_EQ(s.cutoff_hz, 120.0);
    ASSERT_EQ(s.level_db.has_value(), c.level.has_value());
    if (c.level) {
      EXPECT_NEAR(*s.level_db, *c.level, 0.2);
    }
    ASSERT_EQ(s.side_to_mid_db.has_value(), c.side_to_mid.has_value());
    if (c.side_to_mid) {
      // A very low ratio depends on filter leakage and the start of the tone, so the -60 case is
      // only an upper bound.
      if (*c.side_to_mid <= -40.0) {
        EXPECT_LT(*s.side_to_mid_db, *c.side_to_mid);
      } else {
        EXPECT_NEAR(*s.side_to_mid_db, *c.side_to_mid, 0.5);
      }
    }
    ASSERT_EQ(s.correlation.has_value(), c.correlation.has_value());
    if (c.correlation) {
      EXPECT_NEAR(*s.correlation, *c.correlation, 0.02);
    }
  }
  // Identical channels correlate to 1 within the last bit.
  const LowEndStereo mono = activity::low_end_stereo(sine(60.0, 0.5f, 2.0, rate), rate);
  EXPECT_NEAR(*mono.correlation, 1.0, 4 * std::numeric_limits<double>::epsilon());
}

// Treble is filtered away; at low rates the cutoff stays below the Nyquist frequency.
TEST(LowEndStereo, FilterResponse) {
  const LowEndStereo treble = activity::low_end_stereo(sine(2000.0, 0.5f, 1.0, 48000), 48000);
  ASSERT_TRUE(treble.level_db);
  // In the steady state a fourth-order Linkwitz–Riley low-pass at 120 Hz lowers 2000 Hz by about
  // 98 dB; asking for 50 leaves room for the click.
  EXPECT_LT(*treble.level_db, 10.0 * std::log10(0.125) - 50.0);  // the switch-on click passes
  // At 200 Hz the Nyquist frequency is 100 Hz, below the usual 120 Hz cutoff. The 10 Hz tone must
  // still pass almost unchanged and the filter must stay stable over 4000 frames.
  const LowEndStereo low_rate = activity::low_end_stereo(sine(10.0, 0.5f, 20.0, 200), 200);
  ASSERT_TRUE(low_rate.level_db && low_rate.correlation);
  EXPECT_NEAR(*low_rate.level_db, 10.0 * std::log10(0.125), 0.5);
  EXPECT_TRUE(std::isfinite(*low_rate.correlation));
}

}  // namespace
}  // namespace tavrin::analyze
