/*
 * Drives the sweetening effect with sines, noise and silence and checks its loudness meters, its
 * output ceiling and its repeatability. The tests of the effect build a fresh instance, load its
 * parameters through apply_params, and let run_blocks overwrite the buffer in place before they
 * look at the samples or the meters. A MeterReadout is read by slot: 0 and 1 hold input and output
 * loudness, 2 to 4 the gain of each band, 5 the limiter's reduction. The slots follow the running
 * state, so what they show depends on the audio processed before the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dsp/fx/sweeten.hpp"
#include "fx_dyn_util.hpp"
#include "measure.hpp"

namespace tavrin::dsp {
namespace {

using model::EffectKind;
using test::apply_params;
using test::run_blocks;

// 48 kHz is the rate for which the loudness standard tabulates its two filter stages, so a design
// computed from the rate can be compared with the table here. The second stage is compared by its
// feedback terms alone.
TEST(LoudnessMeter, KWeightingMatchesThePublishedCoefficientsAt48k) {
  const auto s = LoudnessMeter::k_weighting(48000);
  EXPECT_NEAR(s[0].b0, 1.53512485958697, 1e-10);
  EXPECT_NEAR(s[0].b1, -2.69169618940638, 1e-10);
  EXPECT_NEAR(s[0].b2, 1.19839281085285, 1e-10);
  EXPECT_NEAR(s[0].a1, -1.69065929318241, 1e-10);
  EXPECT_NEAR(s[0].a2, 0.73248077421585, 1e-10);
  EXPECT_NEAR(s[1].a1, -1.99004745483398, 1e-10);
  EXPECT_NEAR(s[1].a2, 0.99007225036621, 1e-10);
}

TEST(Sweeten, LoudnessMetersReadSineLevels) {
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    for (bool both : {false, true}) {
      if (both && rate != 48000) continue;
      Sweeten sw(rate);
      apply_params(sw, EffectKind::Sweeten);
      auto buf = test::sine(8 * rate, 997, rate, 1.0f);  // the one-second average has settled
      if (!both) {
        for (auto& f : buf) f.right = 0.0f;
      }
      run_blocks(sw, buf, 64);
      MeterReadout m{};
      ASSERT_TRUE(sw.meters(m));
      // A full-scale sine has a mean square of 1/2, or −3.01 dB. The channels' powers add, so the
      // same sine on both sides gives 1, or 0 dB. At 997 Hz the weighting's gain cancels the
      // standard's −0.691 offset.
      EXPECT_NEAR(m[0], both ? 0.0 : -3.01, 0.02) << rate << " " << both;
      EXPECT_LT(m[1], m[0]);  // the output stays under the −1 dB ceiling
      EXPECT_EQ(m[6], 0.0f);
      EXPECT_EQ(m[7], 0.0f);
    }
  }
}

TEST(Sweeten, SilenceReadsFloorAndFullUpwardBoost) {
  Sweeten sw(48000);
  apply_params(sw, EffectKind::Sweeten);
  MeterReadout m{};
  // Meters are readable before any audio has run and then show the −120 floor.
  ASSERT_TRUE(sw.meters(m));
  EXPECT_EQ(m[0], -120.0f);
  EXPECT_EQ(m[1], -120.0f);
  auto buf = test::constant(48000 * 6, 0.0f);
  run_blocks(sw, buf, 64);
  for (const auto& f : buf) ASSERT_EQ(f.left, 0.0f);
  ASSERT_TRUE(sw.meters(m));
  EXPECT_EQ(m[0], -120.0f);
  EXPECT_EQ(m[1], -120.0f);
  // Every band of the fixed multiband expands silence upwards by its 18 dB cap.
  EXPECT_NEAR(m[2], 18.0f, 1e-3);
  EXPECT_NEAR(m[3], 18.0f, 1e-3);
  EXPECT_NEAR(m[4], 18.0f, 1e-3);
  EXPECT_EQ(m[5], 0.0f);
  // The band gains are running state: reset takes them from 18 dB back to 0 without another block.
  sw.reset();
  ASSERT_TRUE(sw.meters(m));
  EXPECT_EQ(m[2], 0.0f);
  EXPECT_EQ(m[0], -120.0f);
}

TEST(Sweeten, OutputNeverExceedsCeilingTimesOutputGain) {
  struct Case {
    float amount, output_db;
  };
  const Case cases[] = {{0, 0}, {50, 0}, {100, 0}, {100, -6}, {30, 6}};
  for (const auto& c : cases) {
    Sweeten sw(48000);
    apply_params(sw, EffectKind::Sweeten, {{"amount", c.amount}, {"output", c.output_db}});
    std::mt19937 rng(7);
    // With a deviation of 0.5, about 7 % of the samples lie beyond 0.891, so the limiter has work
    // to do even at amount 0.
    std::normal_distribution<float> noise(0.0f, 0.5f);
    std::vector<StereoFrame> buf(48000);
    for (auto& f : buf) f = {noise(rng), noise(rng)};
    buf[1000] = {20.0f, -20.0f};
    buf[2000].left = std::numeric_limits<float>::infinity();
    run_blocks(sw, buf, 64);
    // The output gain scales the −1 dB ceiling (0.891): at −6 dB the limit is about 0.447, at +6
    // dB about 1.78, above full scale.
    const float limit = 0.8912509f * test::db_gain(c.output_db);
    double peak = 0.0;
    // The infinity at frame 2000 falls in the block 1984..2047, so the peak is taken from after
    // that block.
    for (std::size_t i = 2064; i < buf.size(); ++i) {
      peak = std::max({peak, std::fabs(double{buf[i].left}), std::fabs(double{buf[i].right})});
    }
    EXPECT_LE(peak, limit * 1.000001) << c.amount << " " << c.output_db;
    EXPECT_GT(peak, 0.95 * limit) << c.amount << " " << c.output_db;  // loud noise reaches the ceiling
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_LE(std::fabs(buf[i].left), limit * 1.000001f);
  }
}

TEST(Sweeten, AmountZeroIsNearlyTransparent) {
  for (double f : {100.0, 1000.0, 5000.0}) {
    Sweeten sw(48000);
    apply_params(sw, EffectKind::Sweeten, {{"amount", 0}});
    // −12 dB stays well under the ceiling, which keeps the limiter idle and slot 5 at exactly 0.
    const float amp = test::db_gain(-12.0);
    auto buf = test::sine(48000, f, 48000, amp);
    run_blocks(sw, buf, 64);
    // The first half second is left out for settling; the remaining 24000 frames hold whole cycles
    // of each test frequency.
    const auto tail = test::left_of(std::span(buf).subspan(24000));
    EXPECT_NEAR(test::to_db(test::tone_amplitude(tail, f, 48000) / amp), 0.0, 0.05) << f;
    MeterReadout m{};
    sw.meters(m);
    EXPECT_EQ(m[5], 0.0f);
    EXPECT_NEAR(m[1], m[0], 0.1);
  }
  // Full scale at amount 0 meets only the limiter: 1 dB of reduction down to the −1 dB ceiling.
  Sweeten sw(48000);
  apply_params(sw, EffectKind::Sweeten, {{"amount", 0}});
  auto buf = test::sine(48000, 1000, 48000, 1.0f);
  run_blocks(sw, buf, 64);
  MeterReadout m{};
  sw.meters(m);
  EXPECT_NEAR(m[5], 1.0f, 0.05f);
  EXPECT_NEAR(test::peak_of(std::span(buf).subspan(24000)), 0.8912509, 1e-4);
}

TEST(Sweeten, AmountRaisesQuietMaterialAndIsBlockSizeIndependent) {
  // At amount 100 the upward compression makes quiet material louder.
  const auto quiet = test::sine(48000 * 3, 440, 48000, test::db_gain(-40.0));
  auto buf = quiet;
  Sweeten sw(48000);
  apply_params(sw, EffectKind::Sweeten, {{"amount", 100}});
  run_blocks(sw, buf, 64);
  MeterReadout m{};
  sw.meters(m);
  EXPECT_GT(m[1], m[0] + 3.0f);

  std::vector<std::vector<StereoFrame>> outs;
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  std::vector<StereoFrame> src(20000);
  for (auto& f : src) f = {noise(rng), noise(rng)};
  for (std::size_t block : {1, 63, 64}) {
    auto b = src;
    Sweeten s(44100);
    apply_params(s, EffectKind::Sweeten, {{"amount", 70}});
    s.set_param("amount", 20);  // glides during the run
    run_blocks(s, b, block);
    outs.push_back(b);
  }
  // Exact equality, with a one-frame block as the reference: a glide or detector advanced per
  // block instead of per frame would show up here.
  EXPECT_EQ(outs[0], outs[1]);
  EXPECT_EQ(outs[0], outs[2]);
}

}  // namespace
}  // namespace tavrin::dsp
