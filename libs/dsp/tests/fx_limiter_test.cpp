#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dsp/fx/limiter.hpp"
#include "fx_dyn_util.hpp"
#include "measure.hpp"

namespace tavrin::dsp {
namespace {

using model::EffectKind;
using test::apply_params;
using test::db_gain;
using test::run_blocks;

TEST(Limiter, LatencyIsTheLookAhead) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {44100, 221}, {48000, 240}, {96000, 480}, {8000, 40}, {100, 2}};
  for (auto [rate, latency] : cases) {
    Limiter lim(rate);
    EXPECT_EQ(lim.latency_samples(), latency) << rate;
    // A quiet impulse comes out exactly `latency` frames later, scaled by ceiling / threshold (1 here).
    apply_params(lim, EffectKind::Limiter);
    std::vector<StereoFrame> buf(latency + 10);
    buf[3] = {0.25f, -0.5f};
    run_blocks(lim, buf, 64);
    for (std::size_t i = 0; i < buf.size(); ++i) {
      const bool at = i == 3 + latency;
      EXPECT_EQ(buf[i].left, at ? 0.25f : 0.0f) << rate << " " << i;
      EXPECT_EQ(buf[i].right, at ? -0.5f : 0.0f) << rate << " " << i;
    }
  }
}

TEST(Limiter, NeverExceedsCeilingAndGainIsDownBeforeThePeak) {
  struct Case {
    float threshold, ceiling;
  };
  const Case cases[] = {{-1, -1}, {-6, -1}, {-12, -3}, {0, -0.1f}, {-24, -12}};
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    for (std::size_t block : {std::size_t{1}, std::size_t{63}, std::size_t{64}}) {
      for (const auto& c : cases) {
        Limiter lim(rate);
        apply_params(lim, EffectKind::Limiter,
                     {{"threshold", c.threshold}, {"ceiling", c.ceiling}, {"release", 10.0f}});
        const std::uint32_t L = lim.latency_samples();
        std::mt19937 rng(rate + block);
        std::normal_distribution<float> noise(0.0f, 0.3f);
        std::vector<StereoFrame> buf(rate / 2);
        for (auto& f : buf) f = {noise(rng), noise(rng)};
        const std::size_t spike = rate / 4;
        for (std::size_t i = spike - rate / 5; i < spike; ++i) buf[i] = {0.01f, 0.01f};
        buf[spike] = {8.0f, -3.0f};
        run_blocks(lim, buf, block);
        const float ceil = db_gain(c.ceiling);
        EXPECT_LE(test::peak_of(buf), ceil) << rate << " " << block << " " << c.threshold;
        // The spike leaves the delay at the gain threshold/peak: it lands on the ceiling without the clip
        // doing the work, and the frame before it was already turned down.
        EXPECT_NEAR(buf[spike + L].left, ceil, 2e-6f);
        const float quiet_out = 0.01f * ceil / db_gain(c.threshold);
        EXPECT_LT(buf[spike + L - 1].left, 0.6f * quiet_out);
        EXPECT_NEAR(buf[spike - 1].left, quiet_out, 1e-4f * quiet_out);  // before the ramp
      }
    }
  }
}

TEST(Limiter, QuietSignalRaisedByCeilingOverThreshold) {
  Limiter lim(48000);
  apply_params(lim, EffectKind::Limiter, {{"threshold", -6.0f}, {"ceiling", -1.0f}});
  auto buf = test::sine(48000, 1000, 48000, db_gain(-6.5));
  run_blocks(lim, buf, 64);
  EXPECT_EQ(lim.gain_reduction_db(), 0.0f);
  EXPECT_NEAR(test::peak_of(std::span(buf).subspan(1000)), db_gain(-1.5), 1e-4);
}

TEST(Limiter, HoldsForTheWindowThenReleases) {
  const std::uint32_t rate = 48000;
  Limiter lim(rate);
  apply_params(lim, EffectKind::Limiter, {{"threshold", -6.0f}, {"ceiling", -6.0f}, {"release", 50.0f}});
  const std::uint32_t L = lim.latency_samples();
  const std::size_t w = L + 1 + rate / 100;
  const float base = 0.1f;
  auto buf = test::constant(rate, base);
  const std::size_t k = 1000;
  buf[k] = {1.0f, 1.0f};
  run_blocks(lim, buf, 64);
  const float m = db_gain(-6.0);  // wanted gain at the spike
  const auto gain = [&](std::size_t i) { return buf[i].left / base; };
  // Fully down from the spike's exit until the window lets go of it.
  for (std::size_t i = k + L + 1; i < k + w; ++i) ASSERT_NEAR(gain(i), m, 1e-5) << i;
  EXPECT_NEAR(lim.gain_reduction_db(), 6.0f, 1e-3);
  // Then an exponential recovery with the release time (the averages add half the look-ahead of lag).
  const std::size_t t50 = k + w + L / 2 + rate / 20;
  EXPECT_NEAR(gain(t50), 1.0 - (1.0 - m) * std::exp(-1.0), 0.01);
  EXPECT_EQ(gain(rate - 1), 1.0f);
  EXPECT_EQ(lim.gain_reduction_db(), 0.0f);  // peak read already; current is 0 again
}

// A slow release used to stall just short of unity in 32-bit arithmetic, leaving a lasting reduction.
TEST(Limiter, SlowReleaseReturnsExactlyToUnity) {
  Limiter lim(96000);
  apply_params(lim, EffectKind::Limiter, {{"threshold", -6.0f}, {"release", 1000.0f}});
  auto buf = test::constant(96000 * 25, 0.1f);
  buf[100] = {1.0f, 1.0f};
  run_blocks(lim, buf, 64);
  lim.gain_reduction_db();
  EXPECT_EQ(lim.gain_reduction_db(), 0.0f);
}

TEST(Limiter, NonFiniteInputBecomesSilenceAndResetRestarts) {
  Limiter lim(48000);
  apply_params(lim, EffectKind::Limiter);
  std::vector<StereoFrame> buf(600, StereoFrame{0.5f, 0.5f});
  buf[10] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  run_blocks(lim, buf, 64);
  EXPECT_EQ(buf[250].left, 0.0f);
  EXPECT_EQ(buf[250].right, 0.0f);
  EXPECT_EQ(buf[300].left, 0.5f);  // the gain is untouched
  EXPECT_EQ(lim.gain_reduction_db(), 0.0f);

  auto loud = test::constant(600, 4.0f);
  run_blocks(lim, loud, 64);
  EXPECT_GT(lim.gain_reduction_db(), 10.0f);
  lim.reset();
  EXPECT_EQ(lim.gain_reduction_db(), 0.0f);
  std::vector<StereoFrame> again(600, StereoFrame{0.5f, 0.5f});
  run_blocks(lim, again, 64);
  EXPECT_EQ(again[239].left, 0.0f);  // delay lines were cleared
  EXPECT_EQ(again[240].left, 0.5f);  // and the gain is back at unity at once
  EXPECT_EQ(lim.gain_reduction_db(), 0.0f);
}

// Chunks run four frames at a time in vector lanes and the rest one by one: any block size gives the same
// bits and the same largest reduction on the meter, through limiting, a threshold glide, non-finite input
// and a long quiet stretch where the gain returns to unity and rests there (whole chunks at rest take a
// shortcut).
TEST(Limiter, BlockSizeDoesNotChangeTheBits) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  std::vector<StereoFrame> input(30000);
  for (auto& fr : input) fr = {u(rng), 0.3f * u(rng)};
  input[700].left = std::numeric_limits<float>::quiet_NaN();
  input[701].right = -std::numeric_limits<float>::infinity();
  for (std::size_t i = 5000; i < 28000; ++i) input[i] = {0.01f * input[i].left, 0.01f * input[i].right};
  auto render = [&](std::size_t block, float& meter) {
    Limiter lim(48000);
    apply_params(lim, EffectKind::Limiter, {{"threshold", -9}, {"ceiling", -2}, {"release", 30}});
    auto buf = input;
    run_blocks(lim, std::span(buf).first(2000), block);
    lim.set_param("threshold", -4);  // glides
    run_blocks(lim, std::span(buf).subspan(2000), block);
    meter = lim.gain_reduction_db();
    return buf;
  };
  float want_meter = 0.0f;
  const auto want = render(64, want_meter);
  // At rest the output is the delayed input scaled by ceiling / threshold alone.
  const float scale = std::pow(10.0f, -2.0f / 20.0f) / std::pow(10.0f, -4.0f / 20.0f);
  EXPECT_EQ(want[27000].left, input[27000 - Limiter(48000).latency_samples()].left * (scale * 1.0f));
  for (std::size_t block : {1, 3, 37, 512}) {
    float meter = 0.0f;
    const auto got = render(block, meter);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(StereoFrame)), 0) << block;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(meter), std::bit_cast<std::uint32_t>(want_meter)) << block;
  }
}

}  // namespace
}  // namespace tavrin::dsp
