#include "analyze/true_peak.hpp"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analyze/loudness.hpp"
#include "signals.hpp"

namespace tavrin::analyze {
namespace {

using test::sine;

double db(double linear) {
  return 20.0 * std::log10(linear);
}

// The frames with a 10 ms raised-cosine fade at each end, so no abrupt edge rings.
std::vector<Frame> faded(std::vector<Frame> frames, std::uint32_t rate) {
  const std::size_t fade = rate / 100;
  for (std::size_t i = 0; i < fade && i < frames.size(); ++i) {
    const auto g = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / fade));
    for (Frame* f : {&frames[i], &frames[frames.size() - 1 - i]}) {
      f->left *= g;
      f->right *= g;
    }
  }
  return frames;
}

// A sine's true peak is its amplitude. Between the oversampled points the reading can fall short by at most
// the grid's own error, cos(π·f / (L·rate)); it never reads above the amplitude by more than the filter's
// ripple. Phases are chosen so the samples miss the crests; the tone fades in and out (an abrupt start
// rings above the amplitude, as it would when played).
TEST(TruePeak, SinesReadTheirAmplitudeAcrossTheBand) {
  struct Case {
    std::uint32_t rate;
    double hz;
  };
  const Case cases[] = {{48000, 100.0},   {48000, 997.0},   {48000, 5000.0},  {48000, 11000.0},
                        {48000, 12000.0}, {48000, 15000.0}, {48000, 18000.0}, {44100, 1000.0},
                        {44100, 16000.0}, {96000, 1000.0},  {96000, 30000.0}, {192000, 1000.0}};
  for (const Case& c : cases) {
    for (double phase : {0.3, std::numbers::pi / 4, 2.0}) {
      SCOPED_TRACE(testing::Message() << c.rate << " Hz rate, " << c.hz << " Hz, phase " << phase);
      const auto tone = faded(sine(c.hz, 0.5f, 0.5, c.rate, phase), c.rate);
      const double got = db(true_peak::measure(tone, c.rate));
      const unsigned l = true_peak::factor(c.rate);
      const double grid = db(std::cos(std::numbers::pi * c.hz / (l * static_cast<double>(c.rate))));
      EXPECT_LE(got, db(0.5) + 0.05);
      EXPECT_GE(got, db(0.5) + grid - 0.05);
    }
  }
}

TEST(TruePeak, FactorByRate) {
  EXPECT_EQ(true_peak::factor(8000), 4u);
  EXPECT_EQ(true_peak::factor(48000), 4u);
  EXPECT_EQ(true_peak::factor(88200), 4u);
  EXPECT_EQ(true_peak::factor(96000), 2u);
  EXPECT_EQ(true_peak::factor(176400), 2u);
  EXPECT_EQ(true_peak::factor(192000), 1u);
}

// The reading is never below the largest sample, for any length (the input is read in place in blocks of
// four frames, with the edges from a padded copy), and a single full-scale sample anywhere reads 1.
TEST(TruePeak, NeverBelowTheLargestSample) {
  for (std::size_t len : {1u, 2u, 3u, 7u, 15u, 16u, 17u, 31u, 64u, 65u, 1001u}) {
    for (std::size_t at : {std::size_t{0}, len / 2, len - 1}) {
      SCOPED_TRACE(testing::Message() << len << " frames, impulse at " << at);
      std::vector<Frame> frames(len);
      frames[at].right = -1.0f;
      EXPECT_FLOAT_EQ(true_peak::measure(frames, 48000), 1.0f);
    }
  }
  EXPECT_EQ(true_peak::measure({}, 48000), 0.0f);
  EXPECT_EQ(true_peak::measure(test::silence(1.0, 48000), 48000), 0.0f);
}

// Where the signal sits in the input does not change its reading: silence before it shifts it across the
// block boundaries and the edges that are read from a padded copy.
TEST(TruePeak, SameReadingWhereverTheSignalSits) {
  auto burst = test::click(300, 0.9f);
  for (std::size_t i = 0; i < burst.size(); ++i) burst[i].right = -0.5f * burst[(i * 7) % burst.size()].left;
  const float alone = true_peak::measure(burst, 44100);
  for (std::size_t lead : {1u, 2u, 3u, 5u, 8u, 13u, 40u}) {
    SCOPED_TRACE(testing::Message() << lead << " frames of silence before");
    std::vector<Frame> shifted(lead);
    shifted.insert(shifted.end(), burst.begin(), burst.end());
    shifted.resize(shifted.size() + lead * 3);
    EXPECT_EQ(true_peak::measure(shifted, 44100), alone);
  }
}

// The reading agrees with the loudness library's own oversampling meter to within 0.1 dB on busy material
// (a clipped sine and a chord of twenty partials up to 15 kHz). Noise that reaches the Nyquist frequency
// has no agreed true peak: there the two filters' edges decide.
TEST(TruePeak, AgreesWithTheLoudnessLibrarysMeter) {
  std::vector<Frame> square(4800);
  for (std::size_t i = 0; i < square.size(); ++i) {
    const float v = std::clamp(1.3f * std::sin(static_cast<float>(i) * 0.9f), -1.0f, 1.0f);
    square[i] = Frame{v, 0.5f * v};
  }
  std::vector<Frame> chord(24000);
  std::uint32_t x = 7;
  for (int k = 0; k < 20; ++k) {
    x = x * 1664525u + 1013904223u;
    const double hz = 50.0 * std::pow(300.0, k / 19.0);
    const double phase = (x >> 8) / 16777216.0 * 2.0 * std::numbers::pi;
    for (std::size_t i = 0; i < chord.size(); ++i) {
      const auto v = static_cast<float>(
          0.08 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0 + phase));
      chord[i].left += v;
      chord[i].right += k % 2 == 0 ? v : -v;
    }
  }
  chord = faded(std::move(chord), 48000);
  for (const auto* frames : {&square, &chord}) {
    for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << frames->size() << " frames");
      ebur128_state* st = ebur128_init(2, rate, EBUR128_MODE_TRUE_PEAK);
      ASSERT_NE(st, nullptr);
      ebur128_add_frames_float(st, reinterpret_cast<const float*>(frames->data()), frames->size());
      double left = 0.0, right = 0.0;
      ebur128_true_peak(st, 0, &left);
      ebur128_true_peak(st, 1, &right);
      ebur128_destroy(&st);
      EXPECT_NEAR(db(true_peak::measure(*frames, rate)), db(std::max(left, right)), 0.1);
    }
  }
}

// The momentary and short-term maxima are built from 100 ms steps; they must equal the meter's own 400 ms
// and 3 s readings taken at every step, including a last step shorter than 100 ms.
TEST(Loudness, MaximaEqualTheMetersOwnWindows) {
  for (std::uint32_t rate : {44100u, 48000u}) {
    for (bool loud_end : {false, true}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, loud end " << loud_end);
      auto frames = test::concat(sine(440.0, 0.1f, 4.05, rate), sine(1000.0, 0.4f, 0.33, rate));
      frames = test::concat(frames, sine(220.0, 0.05f, 5.71, rate, 0.0, 0.3f));
      test::mix_into(frames, test::click(rate / 5, 0.9f), rate * 7);
      // A loud last 60 ms falls in the shorter last step.
      if (loud_end) frames = test::concat(frames, sine(2000.0, 0.9f, 0.06, rate));
      const LoudnessStats got = loudness::measure(frames, rate);

      ebur128_state* st = ebur128_init(2, rate, EBUR128_MODE_M | EBUR128_MODE_S);
      ASSERT_NE(st, nullptr);
      double momentary = -HUGE_VAL, short_term = -HUGE_VAL;
      for (std::size_t fed = 0; fed < frames.size();) {
        const std::size_t len = std::min<std::size_t>(rate / 10, frames.size() - fed);
        ebur128_add_frames_float(st, reinterpret_cast<const float*>(frames.data() + fed), len);
        fed += len;
        double v = 0.0;
        if (fed * 5 >= rate * 2 && ebur128_loudness_momentary(st, &v) == EBUR128_SUCCESS)
          momentary = std::max(momentary, v);
        if (fed >= rate * 3 && ebur128_loudness_shortterm(st, &v) == EBUR128_SUCCESS)
          short_term = std::max(short_term, v);
      }
      ebur128_destroy(&st);
      ASSERT_TRUE(got.momentary_max_lufs && got.short_term_max_lufs);
      EXPECT_NEAR(*got.momentary_max_lufs, momentary, 1e-9);
      EXPECT_NEAR(*got.short_term_max_lufs, short_term, 1e-9);
    }
  }
}

}  // namespace
}  // namespace tavrin::analyze
