#include "analyze/onsets.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "signals.hpp"

namespace tavrin::analyze {
namespace {

using test::click;
using test::mix_into;

std::vector<std::uint64_t> positions(const std::vector<Onset>& onsets) {
  std::vector<std::uint64_t> out;
  for (const Onset& o : onsets) out.push_back(o.position);
  return out;
}

// Clicks after silence: each onset lands exactly on the click's first frame, at every common rate.
TEST(Onsets, ClickTrainAtKnownTimes) {
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    SCOPED_TRACE(rate);
    std::vector<Frame> audio = test::silence(2.5, rate);
    std::vector<std::uint64_t> want;
    for (double t : {0.25, 0.5, 0.75, 1.0, 1.5, 2.0}) {
      const auto at = static_cast<std::uint64_t>(std::llround(t * rate));
      mix_into(audio, click(rate / 100, 0.8f), at);
      want.push_back(at);
    }
    const auto onsets = onsets::detect(audio, rate);
    EXPECT_EQ(positions(onsets), want);
    float strongest = 0.0f;
    for (const Onset& o : onsets) {
      EXPECT_DOUBLE_EQ(o.time_s, static_cast<double>(o.position) / rate);
      EXPECT_GT(o.strength, 0.0f);
      EXPECT_LE(o.strength, 1.0f);
      strongest = std::max(strongest, o.strength);
    }
    EXPECT_FLOAT_EQ(strongest, 1.0f);
  }
}

// The onset is the first frame above 0.1% of the burst's peak, even when the burst fades in.
TEST(Onsets, SingleBurstStartsAtFirstAudibleFrame) {
  std::vector<Frame> audio = test::silence(1.0, 48000);
  const auto burst = test::sine(440.0, 0.5f, 0.2, 48000, 0.0);
  // A 2 ms fade-in: the first frames of the burst are below 0.1% of its peak.
  for (std::size_t i = 0; i < burst.size(); ++i) {
    const float fade = std::min(1.0f, static_cast<float>(i) / 96.0f);
    audio[24000 + i] = Frame{burst[i].left * fade, burst[i].right * fade};
  }
  std::uint64_t first = 24000;
  while (std::max(std::fabs(audio[first].left), std::fabs(audio[first].right)) <= 0.001f * 0.5f) ++first;
  const auto onsets = onsets::detect(audio, 48000);
  ASSERT_EQ(onsets.size(), 1u);
  EXPECT_EQ(onsets[0].position, first);
  EXPECT_FLOAT_EQ(onsets[0].strength, 1.0f);
}

// A loud entry over a quiet but not silent bed: no quiet run, so the steepest rise places the onset.
TEST(Onsets, EntryOverQuietBedUsesEnergyRise) {
  auto audio = test::sine(200.0, 0.02f, 2.0, 48000);
  mix_into(audio, test::sine(1000.0, 0.5f, 0.5, 48000), 48000);
  const auto onsets = onsets::detect(audio, 48000);
  ASSERT_FALSE(onsets.empty());
  bool found = false;
  for (const Onset& o : onsets) found = found || (o.position >= 48000 && o.position <= 48010);
  EXPECT_TRUE(found) << "no onset on the entry";
}

// Two clicks 10 ms apart are closer than the 30 ms minimum distance: only the first is kept.
TEST(Onsets, MinimumDistanceBetweenOnsets) {
  std::vector<Frame> audio = test::silence(1.0, 48000);
  mix_into(audio, click(48, 0.8f), 24000);
  mix_into(audio, click(48, 0.8f), 24480);
  const auto onsets = onsets::detect(audio, 48000);
  ASSERT_FALSE(onsets.empty());
  EXPECT_EQ(onsets[0].position, 24000u);
  for (std::size_t i = 1; i < onsets.size(); ++i)
    EXPECT_GE(onsets[i].position - onsets[i - 1].position, 1440u);
}

TEST(Onsets, NothingToDetect) {
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::uint32_t rate;
  };
  std::vector<Frame> faint = test::silence(1.0, 48000);
  mix_into(faint, click(480, 5e-5f), 24000);  // peak below −80 dBFS
  const std::vector<Case> cases = {
      {"empty", {}, 48000},
      {"silence", test::silence(1.0, 48000), 48000},
      {"constant DC", std::vector<Frame>(48000, Frame{0.3f, 0.3f}), 48000},
      {"faint click", faint, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto onsets = onsets::detect(c.frames, c.rate);
    // DC switches on at frame 0 and then stays: at most that one onset.
    if (std::string_view(c.name) == "constant DC") {
      EXPECT_LE(onsets.size(), 1u);
      if (!onsets.empty()) {
        EXPECT_EQ(onsets[0].position, 0u);
      }
    } else {
      EXPECT_TRUE(onsets.empty());
    }
  }
}

// Very low rates still work (transform length 256 below 100 Hz). At rate 0 (counted as 1 Hz) the 30 Hz
// lower bin edge lies above the top bin, so there is nothing to analyse.
TEST(Onsets, LowRates) {
  for (std::uint32_t rate : {80u, 1000u}) {
    SCOPED_TRACE(rate);
    std::vector<Frame> audio = test::silence(20.0, rate);
    mix_into(audio, click(20, 0.8f), 5 * rate);
    const auto onsets = onsets::detect(audio, rate);
    ASSERT_EQ(onsets.size(), 1u);
    EXPECT_EQ(onsets[0].position, 5u * rate);
  }
  std::vector<Frame> audio(20);
  mix_into(audio, click(5, 0.8f), 5);
  EXPECT_TRUE(onsets::detect(audio, 0).empty());
}

}  // namespace
}  // namespace tavrin::analyze
