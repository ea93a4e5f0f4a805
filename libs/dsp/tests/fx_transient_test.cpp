#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/fx/transient.hpp"
#include "fx_dyn_util.hpp"

namespace tavrin::dsp {
namespace {

using model::EffectKind;
using test::apply_params;
using test::run_blocks;

// A synthetic hit: 10 ms of silence, then a 200 Hz sine with an instant onset decaying with 80 ms.
std::vector<StereoFrame> hit(std::uint32_t rate, float level) {
  std::vector<StereoFrame> out(rate / 2);
  const std::size_t onset = rate / 100;
  for (std::size_t i = onset; i < out.size(); ++i) {
    const double t = static_cast<double>(i - onset) / rate;
    const auto v =
        static_cast<float>(level * std::exp(-t / 0.08) * std::sin(2 * std::numbers::pi * 200 * t + 1.0));
    out[i] = {v, 0.5f * v};
  }
  return out;
}

std::vector<StereoFrame> shaped(std::uint32_t rate, float level, float attack, float sustain,
                                float output = 0, std::size_t block = 64) {
  Transient t(rate);
  apply_params(t, EffectKind::Transient, {{"attack", attack}, {"sustain", sustain}, {"output", output}});
  auto buf = hit(rate, level);
  run_blocks(t, buf, block);
  return buf;
}

TEST(Transient, NeutralIsBitIdentical) {
  const auto in = hit(48000, 0.7f);
  EXPECT_EQ(shaped(48000, 0.7f, 0, 0), in);
}

TEST(Transient, ShapesTheHitIndependentOfLevel) {
  struct Case {
    float attack, sustain;
    double early_db;                  // gain 2 ms after the onset
    double late_min_db, late_max_db;  // gain range 150–300 ms after the onset
  };
  const Case cases[] = {
      {100, 0, 12.0, 0.0, 1.0},  // the attack term saturates at 12 dB; the tail is nearly left alone
      {-100, 0, -12.0, -1.0, 0.0},  {50, 0, 6.0, 0.0, 0.5},
      {0, 100, 0.0, 3.0, 12.01},  // the long follower holds over the decaying tail
      {0, -100, 0.0, -12.01, -3.0}, {100, 100, 12.0, 3.0, 13.0},
  };
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    for (const auto& c : cases) {
      for (float level : {0.5f, 0.0316f}) {
        const auto in = hit(rate, level);
        const auto out = shaped(rate, level, c.attack, c.sustain);
        const std::size_t onset = rate / 100;
        const auto gain_db = [&](std::size_t i) { return 20.0 * std::log10(out[i].left / in[i].left); };
        // Early: average over 1.5–2.5 ms so no sample near a zero crossing decides.
        double early = 0.0;
        const std::size_t a = onset + rate * 15 / 10000, b = onset + rate * 25 / 10000;
        for (std::size_t i = a; i < b; ++i) early += gain_db(i);
        early /= static_cast<double>(b - a);
        EXPECT_NEAR(early, c.early_db, 0.15) << rate << " " << c.attack << " " << c.sustain << " " << level;
        for (std::size_t i = onset + rate * 15 / 100; i < onset + rate * 30 / 100; i += 97) {
          if (std::fabs(in[i].left) < 1e-3f * level) continue;
          EXPECT_GE(gain_db(i), c.late_min_db) << rate << " " << i;
          EXPECT_LE(gain_db(i), c.late_max_db) << rate << " " << i;
        }
      }
      // The same hit at −30 dB and −6 dB gets the same gain curve.
      const auto hi_in = hit(rate, 0.5f), lo_in = hit(rate, 0.0316f);
      const auto hi = shaped(rate, 0.5f, c.attack, c.sustain);
      const auto lo = shaped(rate, 0.0316f, c.attack, c.sustain);
      for (std::size_t i = 0; i < hi.size(); i += 13) {
        if (std::fabs(hi_in[i].left) < 1e-4f) continue;
        ASSERT_NEAR(hi[i].left / hi_in[i].left, lo[i].left / lo_in[i].left, 2e-3) << rate << " " << i;
      }
    }
  }
}

TEST(Transient, TotalChangeBoundedAndOutputApplied) {
  const std::uint32_t rate = 48000;
  const auto in = hit(rate, 0.5f);
  const auto out = shaped(rate, 0.5f, 100, 100, -6);
  double max_gain = 0.0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (std::fabs(in[i].left) > 1e-4f) max_gain = std::max(max_gain, double{out[i].left / in[i].left});
  }
  EXPECT_LE(max_gain, std::pow(10.0, (24.0 - 6.0) / 20.0) * 1.0001);
  EXPECT_GT(max_gain, std::pow(10.0, (12.0 - 6.0) / 20.0));
  // Before the hit (silence) only the output gain applies; the right channel gets the same gain.
  for (std::size_t i = rate / 100; i < in.size(); i += 101) {
    EXPECT_NEAR(out[i].right, 0.5f * out[i].left, 1e-6f);
  }
}

TEST(Transient, BlockSizeIndependent) {
  const auto a = shaped(48000, 0.5f, 70, -40, 3, 1);
  EXPECT_EQ(shaped(48000, 0.5f, 70, -40, 3, 63), a);
  EXPECT_EQ(shaped(48000, 0.5f, 70, -40, 3, 64), a);
}

TEST(Transient, NonFiniteSampleLeavesFollowersIntact) {
  const std::uint32_t rate = 48000;
  auto with_nan = hit(rate, 0.5f);
  auto with_zero = with_nan;
  const std::size_t k = rate / 100 + 100;
  with_nan[k] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  with_zero[k] = {0.0f, 0.0f};
  for (auto* buf : {&with_nan, &with_zero}) {
    Transient t(rate);
    apply_params(t, EffectKind::Transient, {{"attack", 80}, {"sustain", 30}});
    t.set_param("attack", std::numeric_limits<float>::quiet_NaN());
    run_blocks(t, *buf, 64);
  }
  for (std::size_t i = k + 1; i < with_nan.size(); ++i) ASSERT_EQ(with_nan[i], with_zero[i]) << i;
}

}  // namespace
}  // namespace tavrin::dsp
