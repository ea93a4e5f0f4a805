#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "base/cpu.hpp"
#include "dsp/fx/width.hpp"
#include "dsp/smoothing.hpp"
#include "effect_harness.hpp"
#include "measure.hpp"

namespace tavrin::dsp {
namespace {

using test::kBlocks;
using test::kRates;

// A frame-by-frame model of the side signal's two high-pass sections (coefficients a1..a3, states s1 and
// s2): the side's high-passed value.
double model_high_pass(double side, double a1, double a2, double a3, double (&s1)[2], double (&s2)[2]) {
  double hp = side;
  for (std::size_t i = 0; i < 2; ++i) {
    const double d = hp - s2[i];
    const double bp = a1 * s1[i] + a2 * d;
    const double lp = s2[i] + a2 * s1[i] + a3 * d;
    s1[i] = flush_small(2.0 * bp - s1[i]);
    s2[i] = flush_small(2.0 * lp - s2[i]);
    hp = hp - std::numbers::sqrt2 * bp - lp;
  }
  return hp;
}

TEST(StereoWidth, UnityWidthAndMonoInputsPassExactly) {
  for (std::uint32_t rate : kRates) {
    const auto stereo = test::noise(3000, 0.8f);
    StereoWidth w(rate);
    auto buf = stereo;
    test::run_blocks(w, buf, 63);
    EXPECT_EQ(test::first_difference(buf, stereo), std::ssize(stereo)) << rate;

    // A mono input has no side signal: unchanged by any setting.
    for (float width : {0.0f, 35.0f, 200.0f}) {
      StereoWidth m(rate);
      m.set_param("width", width);
      m.set_param("mono_bass", 1.0f);
      m.set_param("mono_freq", 300.0f);
      auto mono = test::sine(3000, 80.0, rate, 0.7f);
      const auto before = mono;
      test::run_blocks(m, mono);
      EXPECT_EQ(test::first_difference(mono, before), std::ssize(before)) << rate << " width " << width;
    }
  }
}

TEST(StereoWidth, WidthZeroGivesTheMidOnBothChannels) {
  for (std::uint32_t rate : kRates) {
    for (float mono_bass : {0.0f, 1.0f}) {
      StereoWidth w(rate);
      w.set_param("width", 0.0f);
      w.set_param("mono_bass", mono_bass);
      const auto input = test::noise(2000, 0.9f, 5);
      auto buf = input;
      test::run_blocks(w, buf);
      for (std::size_t i = 0; i < buf.size(); ++i) {
        ASSERT_EQ(buf[i].left, buf[i].right) << rate << " at " << i;
        ASSERT_NEAR(buf[i].left, 0.5f * (input[i].left + input[i].right), 1e-7f);
      }
    }
  }
}

TEST(StereoWidth, SideScalesWithWidth) {
  // A left-only sine is mid 0.5 plus side 0.5: the left output is 0.5 + 0.5·w, the right 0.5 − 0.5·w.
  for (std::uint32_t rate : kRates) {
    for (float width : {0.0f, 50.0f, 100.0f, 150.0f, 200.0f}) {
      StereoWidth w(rate);
      w.set_param("width", width);
      auto buf = test::sine(rate / 4, 1000.0, rate, 1.0f, true, false);
      test::run_blocks(w, buf);
      const double x = width * 0.01;
      const auto span = std::span<const StereoFrame>(buf).subspan(rate / 8);
      EXPECT_NEAR(test::tone_amplitude(test::left_of(span), 1000.0, rate), 0.5 + 0.5 * x, 1e-3);
      EXPECT_NEAR(test::tone_amplitude(test::right_of(span), 1000.0, rate), std::fabs(0.5 - 0.5 * x), 1e-3);
    }
  }
}

TEST(StereoWidth, MonoBassCentresLowSideSignal) {
  // A left-only 30 Hz tone comes out on both channels at half level, whatever the width; a tone well above
  // the mono frequency keeps its side level (only the high-pass's small phase shift remains).
  for (std::uint32_t rate : kRates) {
    for (float width : {40.0f, 100.0f, 200.0f}) {
      StereoWidth w(rate);
      w.set_param("width", width);
      w.set_param("mono_bass", 1.0f);
      w.set_param("mono_freq", 400.0f);
      auto buf = test::sine(rate, 30.0, rate, 1.0f, true, false);
      test::run_blocks(w, buf);
      const auto span = std::span<const StereoFrame>(buf).subspan(rate / 2);
      EXPECT_NEAR(test::tone_amplitude(test::left_of(span), 30.0, rate), 0.5, 0.005) << rate << " " << width;
      EXPECT_NEAR(test::tone_amplitude(test::right_of(span), 30.0, rate), 0.5, 0.005) << rate << " " << width;
      double diff = 0.0;
      for (const auto& f : span) diff = std::max(diff, std::fabs(double{f.left} - f.right));
      EXPECT_LT(diff, 0.01) << rate << " " << width;

      StereoWidth hi(rate);
      hi.set_param("mono_bass", 1.0f);
      hi.set_param("mono_freq", 40.0f);
      auto high = test::sine(rate / 4, 4000.0, rate, 1.0f, true, false);
      test::run_blocks(hi, high);
      const auto hs = std::span<const StereoFrame>(high).subspan(rate / 8);
      std::vector<float> side(hs.size());
      for (std::size_t i = 0; i < hs.size(); ++i) side[i] = 0.5f * (hs[i].left - hs[i].right);
      EXPECT_NEAR(test::tone_amplitude(side, 4000.0, rate), 0.5, 1e-3) << rate;
      EXPECT_LT(test::tone_amplitude(test::right_of(hs), 4000.0, rate), 0.02) << rate;
    }
  }
}

TEST(StereoWidth, SwitchingIsBlockSizeIndependentAndResetStartsAtTargets) {
  const std::size_t change = 63 * 64;
  const auto input = test::noise(change * 2, 0.6f, 11);
  auto render = [&](std::size_t block, bool warm_and_reset) {
    StereoWidth w(48000);
    w.set_param("width", 130.0f);
    w.set_param("mono_freq", 250.0f);
    w.set_param("width", std::numeric_limits<float>::quiet_NaN());
    w.set_param("mono", 1.0f);
    if (warm_and_reset) {
      auto warm = test::noise(300, 0.6f, 2);
      w.set_param("mono_bass", 1.0f);
      test::run_blocks(w, warm);
      w.set_param("mono_bass", 0.0f);
      w.reset();
    }
    auto buf = input;
    test::run_blocks(w, std::span(buf).first(change), block);
    w.set_param("mono_bass", 1.0f);
    w.set_param("mono_freq", 90.0f);
    test::run_blocks(w, std::span(buf).subspan(change), block);
    return buf;
  };
  const auto ref = render(64, false);
  for (std::size_t block : kBlocks)
    EXPECT_EQ(test::first_difference(render(block, false), ref), std::ssize(ref)) << block;
  EXPECT_EQ(test::first_difference(render(64, true), ref), std::ssize(ref));
}

// At the default settings a finite block passes as it is; a block with a non-finite sample takes the full
// form, in which that frame's side turns to NaN on both channels (the frames before it still pass). The
// sample sits among the frames checked two at a time or in the odd frame at the end.
TEST(StereoWidth, NonFiniteSampleAtDefaultsTurnsItsFrameToNaN) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf}) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{6}, std::size_t{62}}) {
      for (const bool left : {true, false}) {
        StereoWidth w(48000);
        auto warm = test::noise(64, 0.5f, 1);
        w.process(warm);
        const auto input = test::noise(63, 0.5f, 2);
        auto buf = input;
        (left ? buf[at].left : buf[at].right) = bad;
        w.process(buf);
        EXPECT_TRUE(std::isnan(buf[at].left) && std::isnan(buf[at].right)) << bad << " " << at << " " << left;
        for (std::size_t i = 0; i < at; ++i) ASSERT_EQ(buf[i], input[i]) << bad << " " << at << " " << i;
      }
    }
  }
}

// Settled blocks run with the states in registers: the output must be that of the two high-pass sections
// run frame by frame, bit for bit, with and without mono bass and across block sizes; also for a faint
// input, whose states keep falling under the 1e-20 below which they are flushed to zero. The settled loop
// is built for AVX2 and for any x86-64 processor: both must give these bits.
TEST(StereoWidth, SettledBlocksMatchTheFrameByFrameForm) {
  constexpr std::uint32_t kRate = 48000;
  for (const auto set : {base::cpu::Registers::kAvx2, base::cpu::Registers::kPortable}) {
    const base::cpu::ScopedCap cap(set);
    SCOPED_TRACE(base::cpu::name(base::cpu::in_use()));
    for (const float level : {0.7f, 1e-18f}) {
      const auto input = test::noise(2000, level, 3);
      for (float mono_bass : {0.0f, 1.0f}) {
        for (std::size_t block : {std::size_t{1}, std::size_t{64}, std::size_t{301}}) {
          StereoWidth w(kRate);
          w.set_param("width", 160.0f);
          w.set_param("mono_bass", mono_bass);
          w.set_param("mono_freq", 200.0f);
          auto buf = input;
          test::run_blocks(w, buf, block);
          const float f = std::min(std::max(note_to_hz(hz_to_note(200.0f)), 10.0f), 0.49f * kRate);
          const double g = std::tan(std::numbers::pi * f / static_cast<float>(kRate));
          const double a1 = 1.0 / (g * (g + std::numbers::sqrt2) + 1.0), a2 = g * a1, a3 = g * a2;
          const double width = 160.0f * 0.01f, mono = mono_bass;
          double s1[2] = {}, s2[2] = {};
          for (std::size_t k = 0; k < input.size(); ++k) {
            const double side = (static_cast<double>(input[k].left) - input[k].right) * 0.5;
            const double hp = model_high_pass(side, a1, a2, a3, s1, s2);
            const double delta = width * (side + mono * (hp - side)) - side;
            ASSERT_EQ(buf[k].left, static_cast<float>(input[k].left + delta))
                << level << " " << mono_bass << " " << block << " " << k;
            ASSERT_EQ(buf[k].right, static_cast<float>(input[k].right - delta))
                << level << " " << mono_bass << " " << block << " " << k;
          }
        }
      }
    }
  }
}

// At the default settings the effect passes the input (−0 on the left turns into +0) while its high-pass
// still follows the side signal: switched to mono bass later, every frame matches a frame-by-frame model
// of the filter that ran throughout, bit for bit.
TEST(StereoWidth, DefaultSettingsKeepTheFilterRunning) {
  for (const auto set : {base::cpu::Registers::kAvx2, base::cpu::Registers::kPortable}) {
    const base::cpu::ScopedCap cap(set);
    SCOPED_TRACE(base::cpu::name(base::cpu::in_use()));
    for (std::uint32_t rate : kRates) {
      auto input = test::noise(4096, 0.8f, 9);
      for (std::size_t i = 0; i < input.size(); i += 97) input[i].left = -0.0f;
      StereoWidth w(rate);
      auto buf = input;
      const std::size_t switch_at = 1024;
      test::run_blocks(w, std::span<StereoFrame>(buf).first(switch_at));
      w.set_param("mono_bass", 1.0f);
      test::run_blocks(w, std::span<StereoFrame>(buf).subspan(switch_at));

      const auto fs = static_cast<float>(rate);
      const float f = std::min(std::max(note_to_hz(46.50637f), 10.0f), 0.49f * fs);
      const double g = std::tan(std::numbers::pi * f / fs);
      const double a1 = 1.0 / (g * (g + std::numbers::sqrt2) + 1.0), a2 = g * a1, a3 = g * a2;
      auto mono = SmoothedParam::make(0.0f, 0.02, rate, 1e-5f);
      double s1[2] = {0.0, 0.0}, s2[2] = {0.0, 0.0};
      for (std::size_t i = 0; i < input.size(); ++i) {
        if (i == switch_at) mono.set_target(1.0f);
        const double m = mono.step();
        const double side = (static_cast<double>(input[i].left) - input[i].right) * 0.5;
        const double hp = model_high_pass(side, a1, a2, a3, s1, s2);
        const double delta = 1.0 * (side + m * (hp - side)) - side;
        const auto left = static_cast<float>(input[i].left + delta);
        const auto right = static_cast<float>(input[i].right - delta);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(buf[i].left), std::bit_cast<std::uint32_t>(left))
            << rate << " " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(buf[i].right), std::bit_cast<std::uint32_t>(right))
            << rate << " " << i;
      }
      EXPECT_EQ(std::bit_cast<std::uint32_t>(buf[0].left), 0u) << rate;  // −0 came out as +0
    }
  }
}

}  // namespace
}  // namespace tavrin::dsp
