#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/fx/delay.hpp"
#include "effect_harness.hpp"
#include "measure.hpp"

namespace tavrin::dsp {
namespace {

using test::kBlocks;
using test::kRates;

std::size_t loudest(std::span<const float> x) {
  std::size_t at = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (std::fabs(x[i]) > std::fabs(x[at])) at = i;
  }
  return at;
}

TEST(Delay, ImpulseComesBackAfterTheSetTime) {
  for (std::uint32_t rate : kRates) {
    for (float ms : {0.0f, 0.01f, 1.0f, 10.0f, 333.0f, 1234.5f, 2000.0f, 5000.0f}) {
      Delay d(rate);
      d.set_param("time", ms);
      d.set_param("feedback", 0.0f);
      d.set_param("mix", 100.0f);
      d.set_param("highcut", 22000.0f);
      std::vector<StereoFrame> buf(2 * rate + 100);
      buf[0] = {1.0f, -1.0f};
      test::run_blocks(d, buf, 63);
      const double want_ms = std::min(ms, 2000.0f);
      const auto want =
          std::max<std::size_t>(1, static_cast<std::size_t>(std::round(want_ms * rate / 1000.0)));
      const auto left = test::left_of(buf);
      EXPECT_EQ(loudest(left), want) << rate << " Hz, " << ms << " ms";
      // The echo passes the tone filter once (low-pass coefficient 0.954 at 0.49·fs, 0.763 at 22 kHz of 96k).
      EXPECT_GT(left[want], 0.7f) << rate << " Hz, " << ms << " ms";
      EXPECT_EQ(test::right_of(buf)[want], -left[want]);
    }
  }
}

// |H| of the echo path's tone filter (one-pole low-pass, minus its 100 Hz one-pole tracker) at `freq`.
double tone_gain(double highcut, double freq, double rate) {
  const double c = 1.0 - std::exp(-2.0 * std::numbers::pi * std::min(highcut, 0.49 * rate) / rate);
  const double c100 = 1.0 - std::exp(-2.0 * std::numbers::pi * 100.0 / rate);
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * freq / rate);
  const auto lp = c / (1.0 - (1.0 - c) * z1);
  const auto low = c100 / (1.0 - (1.0 - c100) * z1);
  return std::abs(lp * (1.0 - low));
}

TEST(Delay, EchoesDecayByFeedbackTimesToneGain) {
  for (std::uint32_t rate : kRates) {
    for (float fb : {30.0f, 75.0f, 98.0f, 150.0f}) {
      Delay d(rate);
      d.set_param("time", 100.0f);
      d.set_param("feedback", fb);
      d.set_param("mix", 100.0f);
      d.set_param("highcut", 8000.0f);
      const std::size_t delay = rate / 10;
      // A 20 ms burst of 1 kHz, then the echoes.
      auto buf = test::sine(delay * 6, 1000.0, rate, 0.5f);
      for (std::size_t i = rate / 50; i < buf.size(); ++i) buf[i] = {};
      test::run_blocks(d, buf);
      const auto left = test::left_of(buf);
      auto echo = [&](std::size_t k) {
        const auto seg = std::span<const float>(left).subspan(k * delay + rate / 200, rate / 100);
        return test::tone_amplitude(seg, 1000.0, rate);
      };
      const double ratio = std::min(fb, 98.0f) * 0.01 * tone_gain(8000.0, 1000.0, rate);
      for (std::size_t k = 1; k < 5; ++k) {
        EXPECT_NEAR(echo(k + 1) / echo(k), ratio, 0.003) << rate << " fb " << fb << " echo " << k;
      }
    }
  }
}

TEST(Delay, PingPongStartsLeftAndCrosses) {
  for (float fb : {0.0f, 50.0f}) {
    Delay d(48000);
    d.set_param("mode", 1.0f);
    d.set_param("time", 10.0f);
    d.set_param("feedback", fb);
    d.set_param("mix", 100.0f);
    d.set_param("highcut", 22000.0f);
    std::vector<StereoFrame> buf(2000);
    buf[0] = {0.0f, 1.0f};  // a right-only input enters on the left as the mono sum
    test::run_blocks(d, buf);
    const auto left = test::left_of(buf);
    const auto right = test::right_of(buf);
    EXPECT_NEAR(left[480], 0.5f, 0.05f);
    if (fb == 0.0f) {
      for (float r : right) ASSERT_EQ(r, 0.0f);
    } else {
      EXPECT_EQ(loudest(std::span<const float>(right).first(1400)), 960u);
      EXPECT_EQ(loudest(std::span<const float>(left).subspan(1000, 800)) + 1000, 1440u);
      // Half the input, then half again through the feedback, each pass through the tone filter's
      // low-pass and its 100 Hz tracker.
      const float c = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * 0.49f);
      const float c100 = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * 100.0f / 48000.0f);
      EXPECT_NEAR(right[960], 0.25f * c * c * (1 - c100) * (1 - c100), 0.006f);
    }
  }
}

// Local amplitude of a 500 Hz tone at 48 kHz around frame `at` (one period either side).
double envelope(std::span<const float> x, std::size_t at) {
  return test::tone_amplitude(x.subspan(at - 96, 192), 500.0, 48000);
}

TEST(Delay, TimeChangeCrossfadesAndWaitsForARunningFade) {
  // Taps 1 ms apart hold a 500 Hz tone in opposite phase, so a crossfade between them passes through
  // silence at its middle. The second change arrives mid-fade and is taken up after the fade ends.
  Delay d(48000);
  d.set_param("time", 100.0f);
  d.set_param("feedback", 0.0f);
  d.set_param("mix", 100.0f);
  d.set_param("highcut", 22000.0f);
  auto buf = test::sine(48000, 500.0, 48000, 1.0f);
  const std::size_t n = 24000;
  test::run_blocks(d, std::span(buf).first(n));
  d.set_param("time", 101.0f);
  test::run_blocks(d, std::span(buf).subspan(n, 100));
  d.set_param("time", 100.0f);
  test::run_blocks(d, std::span(buf).subspan(n + 100));
  const auto left = test::left_of(buf);
  const double full = envelope(left, n - 200);
  EXPECT_GT(full, 0.95);
  EXPECT_LT(envelope(left, n + 720), 0.1 * full);   // middle of the first fade
  EXPECT_GT(envelope(left, n + 1440), 0.9 * full);  // first fade done
  EXPECT_LT(envelope(left, n + 2160), 0.1 * full);  // middle of the second
  EXPECT_NEAR(envelope(left, n + 3500), full, 0.01);
}

TEST(Delay, BlockSizeIndependentResetAndNonFiniteInput) {
  const auto input = test::noise(20000, 0.5f, 4);
  for (std::uint32_t rate : kRates) {
    auto render = [&](std::size_t block, bool warm_and_reset) {
      Delay d(rate);
      d.set_param("time", 50.0f);
      d.set_param("feedback", 80.0f);
      d.set_param("mix", 60.0f);
      d.set_param("mode", 1.0f);
      d.set_param("mix", std::numeric_limits<float>::quiet_NaN());
      d.set_param("sync", 1.0f);
      d.set_param("div", 3.0f);
      if (warm_and_reset) {
        auto warm = test::noise(5000, 0.9f, 8);
        d.set_param("time", 10.0f);
        d.set_param("highcut", 500.0f);
        test::run_blocks(d, warm);
        d.set_param("time", 50.0f);
        d.set_param("highcut", 6500.0f);
        d.reset();
      }
      auto buf = input;
      test::run_blocks(d, std::span(buf).first(63 * 64), block);
      d.set_param("time", 20.0f);
      d.set_param("highcut", 2000.0f);
      test::run_blocks(d, std::span(buf).subspan(63 * 64), block);
      return buf;
    };
    const auto ref = render(64, false);
    for (std::size_t block : kBlocks)
      EXPECT_EQ(test::first_difference(render(block, false), ref), std::ssize(ref)) << rate << " " << block;
    EXPECT_EQ(test::first_difference(render(64, true), ref), std::ssize(ref)) << rate;
  }
  // A NaN sample does not circulate in the feedback loop.
  Delay d(48000);
  d.set_param("feedback", 90.0f);
  d.set_param("time", 5.0f);
  auto buf = test::noise(64, 0.5f);
  buf[3].left = std::numeric_limits<float>::quiet_NaN();
  d.process(buf);
  auto next = test::noise(20000, 0.5f, 2);
  test::run_blocks(d, next);
  EXPECT_TRUE(test::all_finite(next));
}

TEST(Delay, TimesAroundTheChunkLengthAreBlockSizeIndependent) {
  // A steady delay of at least the chunk runs stage by stage, a shorter one frame by frame: with times
  // near 64 samples, blocks of 64 and of fewer frames take different ways to the same bits, also while
  // the tone filter's cutoff glides and while the feedback and mix glide. A faint input (near the 1e-15 below
  // which the filters and lines store zero) takes the flushes on one channel and not the other.
  for (const float level : {0.5f, 4e-15f}) {
    auto input = test::noise(8000, level, 5);
    for (std::size_t i = 0; level < 1e-3f && i < input.size(); i += 3) input[i].right *= 0.1f;
    for (float mode : {0.0f, 1.0f}) {
      for (int samples : {1, 40, 63, 64, 65, 200}) {
        auto render = [&](std::size_t block) {
          Delay d(48000);
          d.set_param("time", static_cast<float>(samples) / 48.0f);
          d.set_param("feedback", 85.0f);
          d.set_param("mix", 60.0f);
          d.set_param("mode", mode);
          auto buf = input;
          test::run_blocks(d, std::span(buf).first(3000), block);
          d.set_param("highcut", 1500.0f);
          test::run_blocks(d, std::span(buf).subspan(3000, 2000), block);
          d.set_param("feedback", 40.0f);
          d.set_param("mix", 30.0f);
          test::run_blocks(d, std::span(buf).subspan(5000), block);
          return buf;
        };
        const auto ref = render(64);
        for (std::size_t block : {1, 17, 63})
          EXPECT_EQ(test::first_difference(render(block), ref), std::ssize(ref))
              << level << " " << mode << " " << samples << " " << block;
      }
    }
  }
}

TEST(Delay, SteadyChunksAcrossTheRingsEndAreBlockSizeIndependent) {
  // The steady chunk writes in place in the lines unless its writes run past the ring's end (then through
  // a buffer): blocks of 64 never straddle the end of the 2^17-sample ring at 44.1 kHz, blocks of 17 and
  // 6 do, and leave groups of fewer than four frames; the echoes of those writes come back 100 ms later.
  // A faint stretch takes the flushes while the writes wrap.
  auto input = test::noise(140000, 0.5f, 9);
  for (std::size_t i = 130000; i < 132500; ++i) input[i] = {input[i].left * 1e-14f, input[i].right * 3e-15f};
  for (float mode : {0.0f, 1.0f}) {
    auto render = [&](std::size_t block) {
      Delay d(44100);
      d.set_param("time", 100.0f);
      d.set_param("feedback", 70.0f);
      d.set_param("mix", 50.0f);
      d.set_param("mode", mode);
      auto buf = input;
      test::run_blocks(d, buf, block);
      return buf;
    };
    const auto ref = render(64);
    for (std::size_t block : {17, 6})
      EXPECT_EQ(test::first_difference(render(block), ref), std::ssize(ref)) << mode << " " << block;
  }
}

TEST(Delay, SilenceStaysSilent) {
  Delay d(44100);
  d.set_param("feedback", 95.0f);
  std::vector<StereoFrame> buf(44100);
  test::run_blocks(d, buf);
  for (const auto& f : buf) ASSERT_EQ(f, StereoFrame{});
}

}  // namespace
}  // namespace tavrin::dsp
