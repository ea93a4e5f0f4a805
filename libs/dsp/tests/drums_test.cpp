/*
 * Checks drum synthesis by measuring the returned sample buffers: length, peak, first and last
 * sample, pitch and a silent gap. A table of expected lengths and peaks drives the broad test
 * across several sample rates, while the other tests look closely at single sounds, the fades and
 * the name lookup. Each test makes its own buffers, so none depends on another having run.
 */
#include "dsp/drums.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace tavrin::dsp::drums {
namespace {

// Length is in seconds and peak is the largest absolute sample value.
struct DrumCase {
  std::string_view name;
  float length;
  float peak;
};

const DrumCase kCases[] = {
    {"kick", 0.55f, 0.92f},       {"kick-sub", 1.5f, 0.92f},  {"snare", 0.45f, 0.9f},
    {"snare-tight", 0.45f, 0.9f}, {"clap", 0.55f, 0.85f},     {"rim", 0.09f, 0.8f},
    {"hat-closed", 0.16f, 0.6f},  {"hat-open", 0.9f, 0.6f},   {"cymbal", 2.2f, 0.6f},
    {"tom-low", 0.85f, 0.85f},    {"tom-mid", 0.7f, 0.85f},   {"tom-high", 0.6f, 0.85f},
    {"conga-low", 0.4f, 0.8f},    {"conga-high", 0.4f, 0.8f}, {"cowbell", 0.5f, 0.75f},
    {"clave", 0.16f, 0.75f},      {"shaker", 0.16f, 0.55f},
};

// An empty buffer gives 0. A NaN sample is passed over, because the comparison inside std::max is
// then false and m is kept, so callers need their own finiteness check.
float peak_of(const std::vector<float>& v) {
  float m = 0;
  for (float x : v) m = std::max(m, std::fabs(x));
  return m;
}

TEST(FactoryDrums, EveryDrumAtEveryRateHasItsLengthPeakAndSilentEnd) {
  // A sound added to only one of the two tables stops the test here.
  ASSERT_EQ(std::size(kCases), SOUNDS.size());
  for (float rate : {16000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f}) {
    for (const DrumCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
      const auto s = synthesize(c.name, rate);
      // The product is truncated, not rounded: rim at 22050 Hz is 1984.5, so 1984 samples.
      EXPECT_EQ(s.size(), static_cast<std::size_t>(rate * c.length));
      EXPECT_NEAR(peak_of(s), c.peak, 1e-6f);
      EXPECT_EQ(s.back(), 0.0f);
      EXPECT_NE(s.front(), 0.0f);
      for (float x : s) ASSERT_TRUE(std::isfinite(x));
    }
  }
}

TEST(FactoryDrums, KnownLengthsAt44100AndRepeatableOutput) {
  const auto kick1 = synthesize("kick", 44100.0f);
  const auto kick2 = synthesize("kick", 44100.0f);
  EXPECT_EQ(kick1.size(), 24255u);
  EXPECT_EQ(kick1, kick2);  // bit-identical
  EXPECT_EQ(synthesize("hat-closed", 44100.0f).size(), 7056u);
  EXPECT_TRUE(synthesize("nope", 44100.0f).empty());
}

TEST(FactoryDrums, FinishFadesInOverElevenAndOutOver264SamplesAt44100) {
  std::vector<float> ones(1000, 1.0f);
  const auto f = finish(ones, 44100.0f, 0.5f);
  // Before scaling, the largest value is 1 (untouched middle), so scaling is by 0.5.
  const float w0 = 0.5f - 0.5f * std::cos(3.14159265f / 12.0f);
  EXPECT_NEAR(f[0], 0.5f * w0, 1e-7f);
  EXPECT_LT(f[10], 0.5f);
  EXPECT_EQ(f[11], 0.5f);
  // The fade-out covers indices 736 to 999, so 735 is the last sample at full level.
  EXPECT_EQ(f[1000 - 265], 0.5f);
  EXPECT_LT(f[1000 - 264], 0.5f);
  EXPECT_EQ(f[999], 0.0f);
}

TEST(FactoryDrums, ClapHasItsGapBetweenTheSecondAndThirdBurst) {
  const float rate = 48000.0f;
  const auto s = clap(rate);
  int gap = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const float t = static_cast<float>(i) / rate;
    if (t >= 0.021f && t < 0.0215f) {
      EXPECT_EQ(s[i], 0.0f) << i;
      ++gap;
    }
  }
  // The window holds about 24 samples at 48 kHz (1008 to 1031); this count proves the zero check
  // really ran.
  EXPECT_GT(gap, 20);
  EXPECT_NE(s[static_cast<std::size_t>(0.0216f * rate)], 0.0f);
}

TEST(FactoryDrums, TableHasHatChokeAndAliasesResolve) {
  for (const DrumSound& s : SOUNDS) {
    EXPECT_TRUE(s.id.starts_with(kDrumPrefix));
    const bool hat = s.id == "factory:drums/hat-closed" || s.id == "factory:drums/hat-open";
    EXPECT_EQ(s.choke, hat ? 1 : 0) << s.id;
  }
  const std::map<std::string_view, std::string_view> aliases = {
      {"hat", "hat-closed"},   {"hihat", "hat-closed"},    {"hat-close", "hat-closed"},
      {"openhat", "hat-open"}, {"hat-opened", "hat-open"}, {"crash", "cymbal"},
      {"rimshot", "rim"},      {"tom", "tom-mid"},         {"kick", "kick"}};
  for (auto [written, canonical] : aliases) EXPECT_EQ(canonical_drum_name(written), canonical) << written;
  EXPECT_EQ(canonical_drum_name("Kick"), std::nullopt);
  EXPECT_EQ(canonical_drum_name(""), std::nullopt);
}

TEST(FactoryDrums, KickPitchFallsTowardItsFundamental) {
  // Count zero crossings in the tail (after 0.2 s): the body sits near 47 Hz.
  const float rate = 48000.0f;
  const auto s = synthesize("kick", rate);
  int crossings = 0;
  const std::size_t a = static_cast<std::size_t>(0.2f * rate), b = static_cast<std::size_t>(0.5f * rate);
  // A crossing is a sign change between neighbours, with zero counted as positive. Two crossings
  // make one period, so 28 of them in 0.3 s give 46.7 Hz, and one crossing more or less shifts the
  // result by about 1.7 Hz.
  for (std::size_t i = a + 1; i < b; ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
  const float hz = crossings / 2.0f / 0.3f;
  EXPECT_NEAR(hz, 47.0f, 3.0f);
}

}  // namespace
}  // namespace tavrin::dsp::drums
