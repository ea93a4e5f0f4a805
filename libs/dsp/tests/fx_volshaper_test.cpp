#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/fx/volshaper.hpp"
#include "fx_dyn_util.hpp"
#include "model/mixfx.hpp"

namespace tavrin::dsp {
namespace {

using model::EffectKind;
using test::apply_params;

constexpr double kBeat = 24000.0;  // 120 BPM at 48 kHz

struct Drive {
  std::size_t block = 64;
  std::uint64_t start = 0;
  double beat = kBeat;
  bool playing = true;
};

// Gain curve of a shaper over n frames of a constant 1.0, with the transport sent before every block.
std::vector<float> gains(VolShaper& vs, std::size_t n, const Drive& d = {}) {
  auto buf = test::constant(n, 1.0f);
  std::uint64_t pos = d.start;
  for (std::size_t at = 0; at < n; at += d.block) {
    const std::size_t len = std::min(d.block, n - at);
    vs.set_transport(TransportInfo{pos, d.beat, 4.0 * d.beat, d.playing});
    vs.process(std::span(buf).subspan(at, len));
    pos += len;
  }
  std::vector<float> g(n);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(buf[i].left, buf[i].right);
    g[i] = buf[i].left;
  }
  return g;
}

TEST(VolShaper, CurvesFollowTheSongPositionSampleExactly) {
  struct Case {
    test::Overrides params;
    std::size_t frame;
    double want;
  };
  const auto pump = [](double phase, double r, double c) {
    return phase < r ? 1.0 - std::pow(1.0 - phase / r, c) : 1.0;
  };
  const Case cases[] = {
      // Gate 1/4 at duty 50 %: open for the first half of each beat, silent after.
      {{{"shape", 1}, {"smooth", 0}}, 11999, 1.0},
      {{{"shape", 1}, {"smooth", 0}}, 12000, 0.0},
      {{{"shape", 1}, {"smooth", 0}}, 23999, 0.0},
      {{{"shape", 1}, {"smooth", 0}}, 24000, 1.0},
      {{{"shape", 1}, {"smooth", 0}, {"rate", 0}, {"duty", 25}}, 1499, 1.0},  // 1/16 = 6000 frames
      {{{"shape", 1}, {"smooth", 0}, {"rate", 0}, {"duty", 25}}, 1500, 0.0},
      {{{"shape", 1}, {"smooth", 0}, {"rate", 4}}, 47999, 1.0},  // 1 bar
      {{{"shape", 1}, {"smooth", 0}, {"rate", 4}}, 48000, 0.0},
      // Pump: full duck at the period start, back after the release share.
      {{{"smooth", 0}}, 0, 0.0},
      {{{"smooth", 0}}, 24000, 0.0},
      {{{"smooth", 0}}, 6000, pump(0.25, 0.6, 2)},
      {{{"smooth", 0}, {"release", 5}}, 1199, pump(1199.0 / 24000, 0.05, 2)},
      {{{"smooth", 0}, {"release", 5}}, 1200, 1.0},
      {{{"smooth", 0}, {"release", 100}}, 23999, pump(23999.0 / 24000, 1.0, 2)},
      {{{"smooth", 0}, {"depth", 50}, {"curve", 1}, {"rate", 3}},
       12000,
       1.0 - 0.5 * (1.0 - 0.25 / 0.6)},  // 1/2: 48000 frames
      // Ramp: down at the start, rising through the period.
      {{{"smooth", 0}, {"shape", 2}, {"curve", 1}}, 6000, 0.25},
      {{{"smooth", 0}, {"shape", 2}, {"curve", 4}}, 12000, 1.0 - std::pow(0.5, 4)},
  };
  for (std::size_t block : {std::size_t{1}, std::size_t{63}, std::size_t{64}}) {
    for (const auto& c : cases) {
      VolShaper vs(48000);
      apply_params(vs, EffectKind::Volshaper, c.params);
      const auto g = gains(vs, 50000, {block});
      EXPECT_NEAR(g[c.frame], c.want, 1e-6) << "frame " << c.frame << " block " << block;
    }
  }
}

TEST(VolShaper, SmoothingGlidesAndDepthZeroPasses) {
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    VolShaper vs(rate);
    apply_params(vs, EffectKind::Volshaper, {{"shape", 1}, {"smooth", 2}});
    const double beat = rate / 2.0;
    const auto g = gains(vs, rate, {64, 0, beat});
    const auto close = static_cast<std::size_t>(std::ceil(beat / 2));
    const auto tau = static_cast<std::size_t>(std::round(0.002 * rate));
    EXPECT_EQ(g[close - 1], 1.0f);
    EXPECT_NEAR(g[close + tau - 1], std::exp(-1.0), 0.01) << rate;
    EXPECT_EQ(g[close + 40 * tau], 0.0f) << rate;  // reaches the target exactly
  }
  VolShaper flat(48000);
  apply_params(flat, EffectKind::Volshaper, {{"depth", 0}});
  auto in = test::sine(48000, 300, 48000, 0.7f);
  auto buf = in;
  flat.set_transport(TransportInfo{0, kBeat, 4 * kBeat, true});
  test::run_blocks(flat, buf, 64);
  EXPECT_EQ(buf, in);
}

TEST(VolShaper, TempoChangesAndStoppedTransport) {
  VolShaper vs(48000);
  apply_params(vs, EffectKind::Volshaper, {{"shape", 1}, {"smooth", 0}});
  // 240 BPM: a beat of 12000 frames closes the gate at 6000.
  auto g = gains(vs, 12000, {64, 0, 12000.0});
  EXPECT_EQ(g[5999], 1.0f);
  EXPECT_EQ(g[6000], 0.0f);
  // An unusable rate pair is ignored: the shaper keeps 240 BPM.
  g = gains(vs, 12000, {64, 0, std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(g[6000], 0.0f);
  g = gains(vs, 12000, {64, 0, 0.5});
  EXPECT_EQ(g[5999], 1.0f);
  EXPECT_EQ(g[6000], 0.0f);
  // Stopped: the given position is not taken, the shape keeps running from where it was (frame 12000).
  g = gains(vs, 12000, {64, 3000, 12000.0, false});
  EXPECT_EQ(g[5999], 1.0f);
  EXPECT_EQ(g[6000], 0.0f);
  // Reset starts over at position 0.
  vs.reset();
  g = gains(vs, 100, {64, 0, 12000.0, false});
  EXPECT_EQ(g[0], 1.0f);
}

TEST(VolShaper, PresetsSetOnlyParameters) {
  for (const auto& preset : model::mixfx::volshaper_presets()) {
    VolShaper vs(48000);
    for (const auto& [id, v] : preset.param_map()) vs.set_param(id, v);
    const auto g = gains(vs, 48000);
    float lo = 1.0f, hi = 0.0f;
    for (float x : g) lo = std::min(lo, x), hi = std::max(hi, x);
    EXPECT_LT(lo, 0.2f) << preset.name;
    EXPECT_EQ(hi, 1.0f) << preset.name;
  }
}

}  // namespace
}  // namespace tavrin::dsp
