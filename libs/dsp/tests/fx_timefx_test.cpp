#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/fx/timefx.hpp"
#include "fx_dyn_util.hpp"
#include "model/mixfx.hpp"

namespace tavrin::dsp {
namespace {

using model::EffectKind;
using test::apply_params;

constexpr std::uint32_t kRate = 48000;
constexpr double kBeat = 24000.0;  // 120 BPM
constexpr double kBar = 96000.0;   // 4/4
constexpr std::size_t kStep = 6000;

// Frame n carries the value (n + 1) / 2^20 on the left and its negative on the right: exact in 32 bits,
// so every output names the input frame it came from.
std::vector<StereoFrame> ramp(std::size_t n) {
  std::vector<StereoFrame> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float v = static_cast<float>(i + 1) / 1048576.0f;
    out[i] = {v, -v};
  }
  return out;
}
float at(std::size_t frame) {
  return static_cast<float>(frame + 1) / 1048576.0f;
}

struct Run {
  std::string_view pattern;
  test::Overrides params;
  std::size_t block = 64;
  std::uint64_t start = 0;  // song position of the first frame
  bool playing = true;
  double beat = kBeat, bar = kBar;
  std::uint32_t rate = kRate;
};

std::vector<StereoFrame> run(const Run& r, std::vector<StereoFrame> buf) {
  TimeFx fx(r.rate);
  test::Overrides over = r.params;
  const auto steps = model::mixfx::parse_timefx_pattern(r.pattern);
  EXPECT_TRUE(steps.has_value());
  std::vector<std::pair<std::string, float>> keep(steps->begin(), steps->end());
  for (const auto& [id, v] : keep) over.emplace_back(id, v);
  apply_params(fx, EffectKind::Timefx, over);
  std::uint64_t pos = r.start;
  for (std::size_t at = 0; at < buf.size(); at += r.block) {
    const std::size_t n = std::min(r.block, buf.size() - at);
    fx.set_transport(TransportInfo{pos, r.beat, r.bar, r.playing});
    fx.process(std::span(buf).subspan(at, n));
    if (r.playing) pos += n;
  }
  return buf;
}

TEST(TimeFx, StepModesAreSampleExact) {
  struct Case {
    std::string_view pattern;
    std::size_t frame;  // output frame checked (song position = frame)
    float want;         // left value
  };
  const Case cases[] = {
      // Four repeats of 1/16 form one run: the first sixteenth plays live, the next three replay it.
      {"RRRR............", 5999, at(5999)},
      {"RRRR............", 6000, at(0)},
      {"RRRR............", 17999, at(5999)},
      {"RRRR............", 18000, at(0)},
      {"RRRR............", 23999, at(5999)},
      {"RRRR............", 24000, at(24000)},
      // Reverse from the second step: the audio before the run, backwards.
      {".B..............", 5999, at(5999)},
      {".B..............", 6000, at(5999)},
      {".B..............", 6001, at(5998)},
      {".B..............", 11999, at(0)},
      {".B..............", 12000, at(12000)},
      // Right after construction a reverse step reads the zeroed history before the first frame (the
      // very first frame reads position −1, which is limited to the oldest frame, itself).
      {"B...............", 0, at(0)},
      {"B...............", 1, 0.0f},
      {"B...............", 100, 0.0f},
      // Half speed: whole frames on even offsets, the midpoint on odd ones.
      {".H..............", 6000, at(6000)},
      {".H..............", 6010, at(6005)},
      {".H..............", 6011, 0.5f * (at(6005) + at(6006))},
      // Gate: silence for exactly the step.
      {"..G.............", 11999, at(11999)},
      {"..G.............", 12000, 0.0f},
      {"..G.............", 17999, 0.0f},
      {"..G.............", 18000, at(18000)},
      // The pattern applies in the second bar too.
      {"..G.............", 96000 + 12000, 0.0f},
  };
  const auto input = ramp(2 * 96000);
  for (std::size_t block : {std::size_t{1}, std::size_t{63}, std::size_t{64}}) {
    std::map<std::string_view, std::vector<StereoFrame>> outs;  // one run per pattern
    for (const auto& c : cases) {
      auto it = outs.find(c.pattern);
      if (it == outs.end())
        it = outs.emplace(c.pattern, run({c.pattern, {{"smooth", 0}}, block}, input)).first;
      const auto& out = it->second;
      EXPECT_EQ(out[c.frame].left, c.want) << c.pattern << " frame " << c.frame << " block " << block;
      EXPECT_EQ(out[c.frame].right, -c.want) << c.pattern << " frame " << c.frame << " block " << block;
    }
  }
}

TEST(TimeFx, StopSlowsToStandstill) {
  const auto input = ramp(96000);
  for (double curve : {1.0, 4.0}) {
    const auto out = run({".S..............", {{"smooth", 0}, {"curve", static_cast<float>(curve)}}}, input);
    // The stop covers a sixteenth: the speed falls along (1 − x)^curve and the level with its square root.
    for (std::size_t j :
         {std::size_t{0}, std::size_t{1000}, std::size_t{3000}, std::size_t{5000}, std::size_t{5990}}) {
      const double x = static_cast<double>(j) / kStep;
      const double q = kStep * (1.0 - std::pow(1.0 - x, curve + 1.0)) / (curve + 1.0) + kStep;
      const double wq = std::floor(q);
      const double v = at(static_cast<std::size_t>(wq)) + (q - wq) / 1048576.0;
      const double want = v * std::sqrt(std::pow(1.0 - x, curve));
      EXPECT_NEAR(out[kStep + j].left, want, 1e-6 * want + 2e-9) << curve << " " << j;
    }
    // The stop covers a sixteenth: with curve 1 half of the step's audio is read, with curve 4 a fifth.
    EXPECT_EQ(out[2 * kStep].left, at(2 * kStep));  // live again at the next step
  }
}

TEST(TimeFx, EveryNthBarAndStoppedTransportPassInput) {
  const auto input = ramp(4 * 96000);
  // Every 2 bars: bar 1 untouched, bar 2 gated.
  const auto out = run({"G", {{"smooth", 0}, {"every", 1}}}, input);
  EXPECT_EQ(out[50000].left, input[50000].left);
  EXPECT_EQ(out[96000 + 50000].left, 0.0f);
  EXPECT_EQ(out[2 * 96000 + 50000].left, input[2 * 96000 + 50000].left);
  EXPECT_EQ(out[3 * 96000 + 50000].left, 0.0f);
  // A song position in the middle of bar 4 (every 4 bars) is worked on at once.
  const auto mid = run({"G", {{"smooth", 0}, {"every", 2}}, 64, 3 * 96000 + 100}, ramp(1000));
  EXPECT_EQ(mid[500].left, 0.0f);
  // Stopped transport: the input passes unchanged.
  const auto stopped = run({"G", {{"smooth", 0}}, 64, 0, false}, ramp(20000));
  EXPECT_EQ(stopped, ramp(20000));
}

TEST(TimeFx, CrossfadeLastsTheSmoothingTime) {
  const std::size_t n = static_cast<std::size_t>(std::round(0.003 * kRate));  // 144 frames
  const auto input = test::constant(3 * kStep, 0.5f);
  const auto out = run({".G..............", {}}, input);
  EXPECT_EQ(out[kStep - 1].left, 0.5f);
  for (std::size_t j = 0; j < n; ++j) {
    const double t = static_cast<double>(j + 1) / n;
    ASSERT_NEAR(out[kStep + j].left, 0.5 * (1.0 - t), 1e-5) << j;
  }
  EXPECT_EQ(out[kStep + n].left, 0.0f);
  // Back to live at the next step, again over 144 frames.
  EXPECT_NEAR(out[2 * kStep + n / 2 - 1].left, 0.25, 1e-5);
  EXPECT_EQ(out[2 * kStep + n].left, 0.5f);
}

TEST(TimeFx, MixBlendsAndReadsBeyondHistoryAreSilent) {
  const auto input = ramp(2 * kStep);
  const auto half = run({"G", {{"smooth", 0}, {"mix", 50}}}, input);
  EXPECT_EQ(half[100].left, 0.5f * input[100].left);

  // A one-bar half-speed run of 48 s at 8 kHz falls behind by more than the 16.4 s ring: from then on
  // it reads silence, never the newer audio that has overwritten the slots.
  const std::uint32_t rate = 8000;
  const std::size_t n = 48 * rate;
  const auto slow = run({"H", {{"smooth", 0}}, 64, 0, true, n / 4.0, static_cast<double>(n), rate}, ramp(n));
  const std::size_t ring = 131072;                   // 2^17 frames ≥ 10 s
  const std::size_t last_readable = 2 * (ring - 2);  // lag j/2 ≤ ring − 2
  for (std::size_t j = 0; j <= last_readable; j += 998) ASSERT_EQ(slow[j].left, at(j / 2)) << j;
  for (std::size_t j = last_readable + 3; j < n; j += 997) ASSERT_EQ(slow[j].left, 0.0f) << j;
}

TEST(TimeFx, StepIdsRepeatUnitsAndReset) {
  TimeFx fx(kRate);
  apply_params(fx, EffectKind::Timefx, {{"smooth", 0}, {"repeat", 1}});  // 1/8 = 12000 frames
  for (int i = 1; i <= 8; ++i) fx.set_param("step" + std::to_string(i), 1);
  fx.set_param("step+9", 5);   // a leading "+" is accepted
  fx.set_param("step010", 5);  // so are leading zeros
  for (const char* bad : {"step0", "step17", "step", "stepx", "step-3", "step 4", "steps5"}) {
    fx.set_param(bad, 5);  // ignored
  }
  fx.set_param("step11", std::numeric_limits<float>::quiet_NaN());
  fx.set_param("step12", 99);  // at most 5: gate
  const auto input = ramp(96000);
  auto out = input;
  for (std::size_t at = 0; at < out.size(); at += 64) {
    fx.set_transport(TransportInfo{at, kBeat, kBar, true});
    fx.process(std::span(out).subspan(at, 64));
  }
  EXPECT_EQ(out[11999].left, at(11999));  // the first eighth plays live
  EXPECT_EQ(out[12000].left, at(0));      // then repeats for the rest of the eight-step run
  EXPECT_EQ(out[47999].left, at(11999));
  EXPECT_EQ(out[8 * kStep].left, 0.0f);             // step 9 gate
  EXPECT_EQ(out[9 * kStep].left, 0.0f);             // step 10 gate
  EXPECT_EQ(out[10 * kStep].left, at(10 * kStep));  // step 11 normal
  EXPECT_EQ(out[11 * kStep].left, 0.0f);            // step 12 gate
  for (int i = 13; i <= 16; ++i) EXPECT_EQ(out[(i - 1) * kStep].left, at((i - 1) * kStep)) << i;

  // After reset the history is silent and the position starts over at 0 until the transport says
  // otherwise: a reverse step reads nothing of the earlier audio.
  fx.reset();
  fx.set_param("step1", 2);
  std::vector<StereoFrame> again(64, StereoFrame{0.25f, 0.25f});
  fx.process(again);
  EXPECT_EQ(again[1].left, 0.0f);
  EXPECT_EQ(again[63].left, 0.0f);
}

}  // namespace
}  // namespace tavrin::dsp
