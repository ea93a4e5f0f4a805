#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dsp/fx/eq.hpp"
#include "effect_harness.hpp"
#include "measure.hpp"

namespace tavrin::dsp {
namespace {

using test::kBlocks;
using test::kRates;

struct BandSetting {
  int band;  // 1..4
  float type, freq, gain, q;
};

void apply(ParametricEq& eq, model::ParamMap& map, const BandSetting& s) {
  const std::string p = "b" + std::to_string(s.band) + "_";
  for (auto [name, v] : {std::pair{"type", s.type}, {"freq", s.freq}, {"gain", s.gain}, {"q", s.q}}) {
    eq.set_param(p + name, v);
    map[p + name] = v;
  }
}

TEST(ParametricEq, MeasuredResponseMatchesBandCoefs) {
  struct Case {
    std::vector<BandSetting> bands;
    double freq;
  };
  const std::vector<Case> cases = {
      {{{2, 1, 1000, 12, 1.0f}}, 1000},                           // bell peak
      {{{2, 1, 1000, 12, 1.0f}}, 1500},                           // bell skirt
      {{{3, 1, 3000, -18, 8.0f}}, 3000},                          // narrow cut
      {{{1, 0, 200, 9, 0.707f}}, 50},                             // low shelf plateau
      {{{1, 0, 200, 9, 0.707f}}, 250},                            // low shelf transition
      {{{4, 2, 5000, -6, 1.5f}}, 12000},                          // high shelf plateau
      {{{4, 2, 5000, -6, 1.5f}}, 4000},                           // high shelf transition
      {{{2, 2, 800, 6, 0.707f}}, 700},                            // any band can be a shelf
      {{{1, 0, 100, -12, 0.707f}, {3, 1, 2000, 6, 2.0f}}, 1800},  // two bands in series
  };
  for (std::uint32_t rate : kRates) {
    for (std::size_t block : kBlocks) {
      for (const auto& c : cases) {
        ParametricEq eq(rate);
        model::ParamMap map;
        for (const auto& b : c.bands) apply(eq, map, b);
        auto buf = test::sine(rate / 2, c.freq, rate, 0.25f);
        test::run_blocks(eq, buf, block);
        const double got =
            test::tone_amplitude(test::left_of(std::span(buf).subspan(rate / 4)), c.freq, rate) / 0.25;
        double want = 1.0;
        for (std::size_t band = 0; band < 4; ++band) {
          want *= band_magnitude(band_coefs(map, band, rate), c.freq, rate);
        }
        EXPECT_NEAR(test::to_db(got), test::to_db(want), 0.02)
            << "rate " << rate << " block " << block << " freq " << c.freq;
      }
    }
  }
}

TEST(ParametricEq, BandCoefsDefaultsAndLimits) {
  const model::ParamMap empty;
  const double fs = 48000;
  const double freqs[] = {80, 350, 2500, 10000};
  for (std::size_t b = 0; b < 4; ++b) {
    const BandCoefs c = band_coefs(empty, b, 48000);
    EXPECT_NEAR(c.g, std::tan(std::numbers::pi * freqs[b] / fs), 1e-12) << b;
    EXPECT_NEAR(c.k, 1.0 / 0.707, 1e-6) << b;
    EXPECT_EQ(c.m0, 1.0);
    EXPECT_EQ(c.m1, 0.0);
    EXPECT_EQ(c.m2, 0.0);
    EXPECT_NEAR(band_magnitude(c, 1234.0, fs), 1.0, 1e-12);
  }
  // Known shapes: a +12 dB bell peaks at +12 dB; shelves reach their gain on their side.
  const model::ParamMap boost{{"b2_gain", 12.0f}, {"b1_gain", -9.0f}, {"b4_gain", 6.0f}, {"b1_freq", 200.0f}};
  EXPECT_NEAR(test::to_db(band_magnitude(band_coefs(boost, 1, 48000), 350, fs)), 12.0, 1e-9);
  EXPECT_NEAR(test::to_db(band_magnitude(band_coefs(boost, 0, 48000), 10, fs)), -9.0, 0.01);
  EXPECT_NEAR(test::to_db(band_magnitude(band_coefs(boost, 0, 48000), 200, fs)), -4.5, 0.01);
  EXPECT_NEAR(test::to_db(band_magnitude(band_coefs(boost, 3, 48000), 23000, fs)), 6.0, 0.01);

  // Shelves use at most Q 2; a bell takes the whole range.
  const auto at_q = [](float q, float type) {
    return band_coefs({{"b2_type", type}, {"b2_gain", 6.0f}, {"b2_q", q}}, 1, 48000);
  };
  EXPECT_EQ(at_q(18.0f, 0.0f).k, at_q(2.0f, 0.0f).k);
  EXPECT_EQ(at_q(18.0f, 2.0f).k, at_q(2.0f, 2.0f).k);
  EXPECT_NE(at_q(18.0f, 1.0f).k, at_q(2.0f, 1.0f).k);
  // Type values round half up and anything above 1 is a high shelf; gains and Q clamp.
  EXPECT_EQ(band_coefs({{"b1_type", 0.5f}}, 0, 48000).m0, 1.0);
  EXPECT_GT(band_coefs({{"b1_type", 7.0f}, {"b1_gain", 6.0f}}, 0, 48000).m0, 1.9);
  EXPECT_EQ(band_coefs({{"b1_gain", 40.0f}}, 0, 48000).m2, band_coefs({{"b1_gain", 18.0f}}, 0, 48000).m2);
  // 20 kHz at 32 kHz is limited to 0.49·fs.
  EXPECT_EQ(band_coefs({{"b3_freq", 20000.0f}}, 2, 32000).g, std::tan(std::numbers::pi * 0.49));
}

TEST(ParametricEq, FrequencyAboveLimitMatchesInEffectAndGraph) {
  ParametricEq eq(32000);
  model::ParamMap map;
  apply(eq, map, {3, 1, 20000, 10, 2.0f});
  auto buf = test::sine(16000, 15680, 32000, 0.25f);
  test::run_blocks(eq, buf);
  const double got = test::tone_amplitude(test::left_of(std::span(buf).subspan(8000)), 15680, 32000) / 0.25;
  EXPECT_NEAR(test::to_db(got), test::to_db(band_magnitude(band_coefs(map, 2, 32000), 15680, 32000)), 0.05);
  EXPECT_NEAR(test::to_db(got), 10.0, 0.05);  // the bell peaks at 0.49·fs
}

TEST(ParametricEq, RestingBandsPassExactly) {
  for (std::uint32_t rate : kRates) {
    ParametricEq eq(rate);
    eq.set_param("b2_freq", 900.0f);  // moves, but gain stays 0 dB
    eq.set_param("b3_q", 9.0f);
    const auto input = test::noise(2000, 0.9f);
    auto buf = input;
    test::run_blocks(eq, buf, 63);
    EXPECT_EQ(test::first_difference(buf, input), std::ssize(input)) << rate;
  }
}

// Bands that return to 0 dB and settle pass every value as it is (zeros of both signs, tiny, infinite and
// NaN ones too) and drop their state: a later boost starts as in an equalizer that was always flat.
TEST(ParametricEq, SettledFlatBandsPassAllValuesAndDropTheirState) {
  ParametricEq used(48000), fresh(48000);
  used.set_param("b2_gain", 9.0f);
  auto warm = test::noise(4000, 0.8f, 4);
  test::run_blocks(used, warm);
  used.set_param("b2_gain", 0.0f);
  auto settle = test::noise(48000, 0.8f, 5);  // one second: the gain glides back to 0 dB and settles
  test::run_blocks(used, settle);
  std::vector<StereoFrame> odd = {{-0.0f, 0.0f},
                                  {1e-30f, -1e-42f},
                                  {std::numeric_limits<float>::infinity(), -3.5f},
                                  {std::numeric_limits<float>::quiet_NaN(), 0.25f}};
  auto passed = odd;
  used.process(passed);
  EXPECT_EQ(std::memcmp(passed.data(), odd.data(), odd.size() * sizeof(StereoFrame)), 0);
  std::vector<StereoFrame> silence(64);
  fresh.process(silence);  // primed: the boost below glides in both
  auto a = test::noise(3000, 0.8f, 6);
  auto b = a;
  used.set_param("b2_gain", 6.0f);
  fresh.set_param("b2_gain", 6.0f);
  test::run_blocks(used, a);
  test::run_blocks(fresh, b);
  EXPECT_EQ(test::first_difference(a, b), std::ssize(b));
}

TEST(ParametricEq, GlidesAreBlockSizeIndependentAndResetStartsAtTargets) {
  const std::size_t change = 63 * 64;
  const auto input = test::noise(change * 2, 0.5f);
  auto render = [&](std::size_t block, bool warm_and_reset) {
    ParametricEq eq(48000);
    eq.set_param("b2_gain", 9.0f);
    eq.set_param("b2_freq", 600.0f);
    eq.set_param("b1_gain", std::numeric_limits<float>::quiet_NaN());
    eq.set_param("b5_gain", 12.0f);
    eq.set_param("x2_gain", 12.0f);
    if (warm_and_reset) {
      auto warm = test::noise(500, 0.5f, 9);
      eq.set_param("b2_gain", -12.0f);
      test::run_blocks(eq, warm);
      eq.set_param("b2_gain", 9.0f);  // mid-glide when reset
      test::run_blocks(eq, std::span(warm).first(10));
      eq.reset();
    }
    auto buf = input;
    test::run_blocks(eq, std::span(buf).first(change), block);
    eq.set_param("b2_freq", 3000.0f);
    eq.set_param("b2_gain", -6.0f);
    eq.set_param("b4_type", 1.0f);
    test::run_blocks(eq, std::span(buf).subspan(change), block);
    return buf;
  };
  const auto ref = render(64, false);
  for (std::size_t block : kBlocks)
    EXPECT_EQ(test::first_difference(render(block, false), ref), std::ssize(ref)) << block;
  EXPECT_EQ(test::first_difference(render(64, true), ref), std::ssize(ref));
}

}  // namespace
}  // namespace tavrin::dsp
