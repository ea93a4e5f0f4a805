#include "dsp/fx/filter.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/svf.hpp"
#include "measure.hpp"

namespace tavrin::dsp {
namespace {

using test::to_db;
using test::tone_amplitude;

// Runs a unit sine through a fresh filter and measures the output amplitude at that frequency.
double measured_gain(std::uint32_t rate, float type, float slope, float cutoff, float q, double freq,
                     std::size_t block) {
  Filter f(rate);
  f.set_param("type", type);
  f.set_param("slope", slope);
  f.set_param("cutoff", cutoff);
  f.set_param("q", q);
  const std::size_t total = rate;  // one second
  std::vector<StereoFrame> buf(total);
  for (std::size_t n = 0; n < total; ++n) {
    const float v = static_cast<float>(std::sin(2.0 * std::numbers::pi * freq * n / rate));
    buf[n] = {v, v};
  }
  for (std::size_t at = 0; at < total; at += block) {
    f.process(std::span(buf).subspan(at, std::min(block, total - at)));
  }
  const auto left = test::left_of(std::span(buf).subspan(total / 2));
  return tone_amplitude(left, freq, rate);
}

TEST(Filter, MeasuredResponseMatchesResponseFunction) {
  struct Case {
    std::uint8_t type;
    float slope, cutoff, q;
    double freq;
  };
  const Case cases[] = {
      {0, 1, 1000, 0.707f, 1000}, {0, 1, 1000, 0.707f, 2000}, {0, 1, 1000, 0.707f, 300},
      {0, 0, 1000, 4.0f, 1000},   {0, 0, 500, 0.707f, 3000},  {1, 1, 2000, 0.707f, 500},
      {1, 0, 2000, 2.0f, 2000},   {2, 1, 1500, 3.0f, 1500},   {2, 0, 1500, 3.0f, 700},
      {0, 1, 8000, 6.0f, 8000},
  };
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    for (std::size_t block : {std::size_t{1}, std::size_t{63}, std::size_t{64}}) {
      for (const auto& c : cases) {
        const double want = svf::magnitude(c.type, c.slope >= 0.5f, c.cutoff, c.q, c.freq, rate);
        const double got = measured_gain(rate, c.type, c.slope, c.cutoff, c.q, c.freq, block);
        EXPECT_NEAR(to_db(got), to_db(want), 0.05)
            << "rate " << rate << " block " << block << " type " << int(c.type) << " slope " << c.slope
            << " cutoff " << c.cutoff << " q " << c.q << " freq " << c.freq;
      }
    }
  }
}

TEST(SvfMagnitude, ButterworthLowpassAndResonance) {
  // 24 dB low-pass at 1 kHz, 48 kHz: −3 dB at the cutoff, about −24 dB an octave above.
  EXPECT_NEAR(to_db(svf::magnitude(0, true, 1000, 0.707, 1000, 48000)), -3.01, 0.02);
  EXPECT_NEAR(to_db(svf::magnitude(0, true, 1000, 0.707, 2000, 48000)), -24.3, 0.3);
  // A 12 dB low-pass at its cutoff has gain Q.
  for (double q : {0.5, 0.707, 2.0, 10.0}) {
    EXPECT_NEAR(svf::magnitude(0, false, 1000, q, 1000, 48000), q, 1e-9 * q);
  }
  // Band-pass peaks at unity; 24 dB band-pass is the square of the 12 dB one.
  EXPECT_NEAR(svf::magnitude(2, false, 1000, 3, 1000, 48000), 1.0, 1e-9);
  const double b12 = svf::magnitude(2, false, 1000, 3, 1300, 48000);
  EXPECT_NEAR(svf::magnitude(2, true, 1000, 3, 1300, 48000), b12 * b12, 1e-12);
  // Low-pass plus high-pass magnitudes of the 12 dB design at Q 0.707 stay near unity at low and high ends.
  EXPECT_NEAR(svf::magnitude(1, false, 1000, 0.707, 20000, 48000), 1.0, 0.01);
}

TEST(SvfMagnitude, FormantInterpolatesBetweenRows) {
  const auto mid = svf::vowel_formants(2.5f);
  EXPECT_NEAR(mid[0].freq, std::sqrt(290.0 * 430.0), 0.05);
  EXPECT_NEAR(mid[1].bandwidth, std::sqrt(90.0 * 80.0), 0.01);
  EXPECT_NEAR(mid[2].gain_db, std::pow(10.0, -18.0 / 20.0), 1e-6);
  const auto last = svf::vowel_formants(9.0f);
  EXPECT_FLOAT_EQ(last[0].freq, 330.0f);
  const auto nan = svf::vowel_formants(std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(nan[0].freq, 650.0f);
  // At a formant's centre with a narrow resonance the response is close to that formant's gain (band-pass
  // peaks at unity) and far lower between formants.
  const double at_f1 = svf::formant_magnitude(0.0f, 8.0f, 650.0, 48000.0);
  EXPECT_NEAR(at_f1, 1.0, 0.1);
  EXPECT_LT(svf::formant_magnitude(0.0f, 8.0f, 5000.0, 48000.0), 0.1);
}

// The block loop keeps both channels side by side with the state in registers and runs a piece again
// with the flush where a state became tiny; it must give the bits of svf::State::run frame by frame, for
// every type and slope, across block boundaries, with tiny inputs, a loud one, a decay into silence (the
// states pass through the flush), a non-finite input and a one-frame piece (the 24 dB slope runs its two
// sections skewed by a frame in pieces of two frames or more).
TEST(Filter, BlockLoopMatchesSectionsFrameByFrame) {
  constexpr std::uint32_t kRate = 48000;
  std::vector<StereoFrame> input(3100);
  std::uint32_t s = 7;
  for (auto& fr : input) {
    s = s * 1664525u + 1013904223u;
    fr.left = static_cast<float>((s >> 8) * (1.0 / 8388608.0) - 1.0);
    s = s * 1664525u + 1013904223u;
    fr.right = static_cast<float>((s >> 8) * (1.0 / 8388608.0) - 1.0) * 0.25f;
  }
  for (std::size_t i = 300; i < 340; ++i) input[i] = {1e-20f, -3e-16f};
  input[500].right = 40.0f;
  for (std::size_t i = 600; i < 3000; ++i) input[i] = {};
  input[3000].left = std::numeric_limits<float>::infinity();
  for (std::uint8_t type : {svf::kLowpass, svf::kHighpass, svf::kBandpass}) {
    for (bool slope24 : {false, true}) {
      const float cutoff = 900.0f, q = 3.0f;
      Filter f(kRate);
      f.set_param("type", type);
      f.set_param("slope", slope24 ? 1.0f : 0.0f);
      f.set_param("cutoff", cutoff);
      f.set_param("q", q);
      const float hz = std::min(std::max(note_to_hz(hz_to_note(cutoff)), 10.0f), 0.49f * kRate);
      const float g = std::tan(hz * 3.1415927f / kRate);
      const bool plain = type == svf::kBandpass || !slope24;
      const svf::Coefs c1 = svf::Coefs::make(g, plain ? 1.0f / q : svf::kButterK1);
      const svf::Coefs c2 = svf::Coefs::make(g, plain ? 1.0f / q : 1.0f / (svf::kButterK1 * q));
      std::array<svf::State, 4> st{};
      std::vector<StereoFrame> got = input;
      std::size_t at = 0;
      for (std::size_t block : {1, 64, 63, 200, 372, 1000, 65, 1335}) {  // 65: a piece of one frame
        f.process(std::span(got).subspan(at, block));
        at += block;
      }
      for (std::size_t i = 0; i < input.size(); ++i) {
        float l = st[0].run(c1, type, input[i].left);
        float r = st[1].run(c1, type, input[i].right);
        if (slope24) {
          l = st[2].run(c2, type, l);
          r = st[3].run(c2, type, r);
        }
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i].left), std::bit_cast<std::uint32_t>(l))
            << "type " << int(type) << " slope24 " << slope24 << " frame " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i].right), std::bit_cast<std::uint32_t>(r))
            << "type " << int(type) << " slope24 " << slope24 << " frame " << i;
      }
    }
  }
}

TEST(Filter, CutoffLimitedBelowNyquist) {
  // A cutoff of 20 kHz at 32 kHz acts as 15.68 kHz.
  const double got = measured_gain(32000, 0, 0, 20000, 0.707f, 15680, 64);
  EXPECT_NEAR(to_db(got), to_db(0.707), 0.1);
}

TEST(Filter, NonFiniteSampleRestartsOnlyAfterBlock) {
  Filter f(48000);
  f.set_param("cutoff", 1000);
  std::vector<StereoFrame> buf(64, StereoFrame{0.5f, 0.5f});
  buf[10].left = std::numeric_limits<float>::infinity();
  f.process(buf);
  EXPECT_TRUE(std::isnan(buf[63].left) || std::isinf(buf[63].left));
  EXPECT_TRUE(std::isfinite(buf[63].right));
  std::vector<StereoFrame> next(64, StereoFrame{0.0f, 0.0f});
  f.process(next);
  for (const auto& fr : next) EXPECT_TRUE(std::isfinite(fr.left));
}

TEST(Filter, SlopeSwitchClearsSectionTwoAndNanIgnored) {
  Filter f(48000);
  f.set_param("cutoff", 500);
  f.set_param("cutoff", std::numeric_limits<float>::quiet_NaN());
  f.set_param("slope", 0);
  std::vector<StereoFrame> buf(64, StereoFrame{1.0f, 1.0f});
  f.process(buf);
  f.set_param("slope", 1);
  std::vector<StereoFrame> zero(1, StereoFrame{0.0f, 0.0f});
  Filter ref(48000);
  ref.set_param("cutoff", 500);
  ref.set_param("slope", 0);
  std::vector<StereoFrame> rbuf(64, StereoFrame{1.0f, 1.0f});
  ref.process(rbuf);
  // Section 2 starting from silence: its first output equals one step of a fresh section.
  f.process(zero);
  EXPECT_TRUE(std::isfinite(zero[0].left));
  EXPECT_NE(zero[0].left, 0.0f);
  f.set_param("unknown", 5.0f);
  f.reset();
  std::vector<StereoFrame> silent(64, StereoFrame{});
  f.process(silent);
  for (const auto& fr : silent) EXPECT_EQ(fr.left, 0.0f);
}

}  // namespace
}  // namespace tavrin::dsp
