// Time effect steps and presets, the volume shaper's curve and presets, and the sweetener's texts and
// loudness match.
#include "device_pages/rhythm_fx.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/ops.hpp"
#include "panels/device.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::pages {
namespace {

// A time effect "fx1", a volume shaper "fx2" and a sweetener "fx3" on the first insert track.
model::Project fx_song() {
  model::Project p = model::Project::create("Song");
  std::vector<model::Op> ops;
  // The order of the kinds decides the ids, and Fixture binds its devices to them.
  for (auto kind : {model::EffectKind::Timefx, model::EffectKind::Volshaper, model::EffectKind::Sweeten}) {
    ops.push_back(model::op::AddEffect{model::MixerTrackRef::track(0), kind, {}, {}, {}});
  }
  EXPECT_TRUE(model::apply_batch(p, std::move(ops)));
  return p;
}

// Members are initialised in the order they are declared, so `f` must stay above `s`, which refers
// into it. Each test makes its own Fixture and so starts from fresh undo entries.
struct Fixture {
  testing::StateFixture f{fx_song()};
  AppState& s = *f.state;
  const Device timefx = Device::effect(model::EffectId("fx1"));
  const Device shaper = Device::effect(model::EffectId("fx2"));
  const Device sweet = Device::effect(model::EffectId("fx3"));
  std::size_t steps() const { return s.doc.history.undo_entries().size(); }
  std::string last_label() const { return s.doc.history.undo_entries().back().label; }
  // The optional is dereferenced unchecked, so the device and the parameter id must exist.
  float value(const Device& d, std::string_view id) const { return *device_value(s.project(), d, id); }
};

TEST(TimeFx, CellsFromThePageWidth) {
  // 12 gaps of 2 and 3 of 6 take 42 px: (700 - 42) / 16 = 41.1, cut to 41. A width of 10 is less
  // than the gaps alone and gives 0.
  EXPECT_EQ(timefx::cell_width(700), 41);
  EXPECT_EQ(timefx::cell_width(10), 0);
  const auto c = timefx::cells(700);
  EXPECT_EQ(c[0].x, 0);
  EXPECT_EQ(c[1].x, 43);
  // Three cells with their small gaps, then the fourth cell and the wide gap that ends a group of
  // four: 129 + 41 + 6 = 176.
  EXPECT_EQ(c[4].x, 3 * 43 + 41 + 6);
  // the row fits the page: 16 cells, 12 gaps of 2 and 3 of 6
  EXPECT_LE(c[15].x + c[15].width, 700);
}

TEST(TimeFx, StepLooksAndCycling) {
  // Values are rounded and then held to 0..5: 2.6 reads as 3 (H), -1 as 0 and 7 as 5 (G).
  EXPECT_EQ(timefx::cell_look(1, 2.6f).letter, "H");
  EXPECT_EQ(timefx::cell_look(1, -1).letter, ".");
  EXPECT_EQ(timefx::cell_look(0, -1).background, Tint::plain(0x333e49));
  EXPECT_EQ(timefx::cell_look(1, 0).background, Tint::plain(0x29313a));
  EXPECT_EQ(timefx::cell_look(1, 7).letter, "G");
  EXPECT_EQ(timefx::cell_look(1, 7).letter_colour, 0xb0bac5u);
  const auto r = timefx::cell_look(2, 1);
  EXPECT_EQ(r.border, 0xe6bd72u);
  EXPECT_EQ(r.background, (Tint{0xe6bd72, 0x20262d, 0.85f}));
  EXPECT_EQ(r.letter_colour, 0x211a10u);
  const auto legend = timefx::legend();
  ASSERT_EQ(legend.size(), 6u);
  EXPECT_EQ(legend[0].text, ". 正常");
  EXPECT_EQ(legend[5].text, "G 静音");
  EXPECT_EQ(legend[5].colour, 0x66727fu);
  // The index counts from 0, the text from 1.
  EXPECT_EQ(timefx::cell_tooltip(4, 4), "第 5 步：停止 · 点击换下一种 · Shift 上一种 · Alt 复位");
  struct Case {
    float in;
    bool shift, alt;
    float out;
  };
  // The six states form a ring: 5 goes on to 0, and Shift from 0 goes back to 5. Values out of
  // range are brought in before the step, so 9 with Shift is 5 - 1 = 4 and -2 becomes 0 + 1 = 1.
  // Alt gives 0.
  for (const Case c : {Case{5, false, false, 0}, Case{5, true, false, 4}, Case{0, true, false, 5},
                       Case{3, true, false, 2}, Case{3, false, false, 4}, Case{3, false, true, 0},
                       Case{9, true, false, 4}, Case{-2, false, false, 1}, Case{2.6f, false, false, 4}}) {
    EXPECT_EQ(timefx::cycle(c.in, c.shift, c.alt), c.out) << c.in << c.shift << c.alt;
  }
}

TEST(TimeFx, ClicksAndPresetsAreOneStepEach) {
  Fixture x;
  const std::size_t before = x.steps();
  // click_step() takes an index from 0, while the parameter ids count from 1: index 0 writes
  // "step1" and index 15 "step16".
  EXPECT_TRUE(timefx::click_step(x.s, x.timefx, 0, false, false));
  EXPECT_EQ(x.value(x.timefx, "step1"), 1);
  EXPECT_TRUE(timefx::click_step(x.s, x.timefx, 15, true, false));
  EXPECT_EQ(x.value(x.timefx, "step16"), 5);
  EXPECT_FALSE(timefx::click_step(x.s, x.timefx, 16, false, false));
  EXPECT_FALSE(timefx::click_step(x.s, x.timefx, 1, false, true));  // already 正常: no step
  // Four clicks but two undo entries: index 16 is past the last step, and the reset changed
  // nothing.
  EXPECT_EQ(x.steps(), before + 2);
  const auto names = timefx::preset_names();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[3], "Trance gate");
  EXPECT_EQ(timefx::preset_tooltip(3), "载入预置「Trance gate」：.G.G.G.G.G.G.GG.");
  EXPECT_TRUE(timefx::load_preset(x.s, x.timefx, 3));
  EXPECT_EQ(x.last_label(), "载入预置「Trance gate」");
  EXPECT_EQ(x.steps(), before + 3);
  // The second character of the preset's pattern is G, which is stored as 5.
  EXPECT_EQ(x.value(x.timefx, "step2"), 5);
  EXPECT_FALSE(timefx::load_preset(x.s, x.timefx, 9));
  EXPECT_FALSE(timefx::load_preset(x.s, Device::effect(model::EffectId("gone")), 0));
}

TEST(VolShaper, CyclesSeparatorsAndShapes) {
  // The argument is an index, not the number of cycles: 0 gives 16 and 4 gives 1. An index outside
  // that range takes the nearer end.
  EXPECT_EQ(volshaper::cycles(4), 1);
  EXPECT_EQ(volshaper::cycles(0), 16);
  EXPECT_EQ(volshaper::cycles(9), 1);
  EXPECT_EQ(volshaper::cycles(-3), 16);
  const Rect p{1, 1, 400, 70};  // 200 curve points
  EXPECT_TRUE(volshaper::separators(p, 1).empty());
  // Lines stand only between cycles, so there is one fewer than cycles. With two cycles the line
  // is at 1 + 400 / 2 = 201.
  EXPECT_EQ(volshaper::separators(p, 16).size(), 15u);
  EXPECT_EQ(volshaper::separators(p, 2)[0], 201);
  // gate, duty 50 %, depth 100 %: open for the first half of each cycle, closed after; last point closed
  const Points gate = volshaper::curve(p, {1, 4, 100, 50, 1, 50});
  // 200 steps need 201 points. Four cycles take 50 steps each and a duty of 50 % keeps 25 of them
  // open, so point 24 is the last open one and 25 the first closed. The final point belongs to the
  // end of the last cycle and doesn't wrap round to an open start.
  ASSERT_EQ(gate.size(), 201u);
  const float open = p.y + 1, closed = p.y + p.h - 1;
  EXPECT_FLOAT_EQ(gate[0].y, open);
  EXPECT_FLOAT_EQ(gate[24].y, open);
  EXPECT_FLOAT_EQ(gate[25].y, closed);
  EXPECT_FLOAT_EQ(gate.back().y, closed);
  EXPECT_FLOAT_EQ(gate.back().x, p.right());
  // pump, release 100 %, curve 1: a straight ramp from 1 − depth up to 1 in each cycle
  const Points pump = volshaper::curve(p, {0, 1, 60, 100, 1, 50});
  // The gain starts at 1 - 0.6 = 0.4, is 0.7 halfway through the single cycle at point 100, and
  // ends at 1. It is scaled to the plot's height less 1 px at top and bottom.
  EXPECT_NEAR(pump[0].y, p.y + p.h - 1 - 0.4f * (p.h - 2), 1e-3);
  EXPECT_NEAR(pump[100].y, p.y + p.h - 1 - 0.7f * (p.h - 2), 1e-3);
  EXPECT_FLOAT_EQ(pump.back().y, open);
  EXPECT_EQ(volshaper::area_bars(p, gate).size(), 100u);
}

TEST(VolShaper, PresetsLoadAsOneStep) {
  Fixture x;
  const auto names = volshaper::preset_names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(volshaper::preset_tooltip(2), "载入预置「Gate」");
  const std::size_t before = x.steps();
  EXPECT_TRUE(volshaper::load_preset(x.s, x.shaper, 2));
  EXPECT_EQ(x.steps(), before + 1);
  EXPECT_EQ(x.last_label(), "载入预置「Gate」");
  EXPECT_EQ(x.value(x.shaper, "shape"), 1);
}

TEST(Sweeten, SummaryForAnAmount) {
  // The three values move in a straight line with the amount: 50 gives half of 60 % and of 9 dB,
  // and a threshold halfway from -1 to -7. An amount of 250 is held at 100.
  EXPECT_EQ(sweeten::summary(50), "多段深度 30 % · 磁带饱和 4.5 dB · 限幅阈值 \u22124.0 dB");
  EXPECT_EQ(sweeten::summary(0), "多段深度 0 % · 磁带饱和 0.0 dB · 限幅阈值 \u22121.0 dB");
  EXPECT_EQ(sweeten::summary(250), "多段深度 60 % · 磁带饱和 9.0 dB · 限幅阈值 \u22127.0 dB");
}

TEST(Sweeten, LoudnessTextsAndMatchNeedTwoRealReadings) {
  const auto none = sweeten::loudness(std::nullopt);
  EXPECT_EQ(none.change, "播放时显示");
  EXPECT_EQ(none.detail, "输入和输出的响度（LUFS）");
  EXPECT_FALSE(none.match_enabled);
  EXPECT_EQ(sweeten::live_line(std::nullopt), std::nullopt);
  // The first two values are input and output loudness, so the change is -13 - (-16) = +3. The
  // next three are the low, middle and high gains, and the sixth is the limiter's.
  const std::array<float, 8> real{-16, -13, 1, -2, 0, -3, 0, 0};
  const auto l = sweeten::loudness(real);
  EXPECT_EQ(l.change, "+3.0 LU");
  EXPECT_TRUE(l.match_enabled);
  EXPECT_EQ(sweeten::live_line(real), "此刻：低 +1.0 · 中 \u22122.0 · 高 +0.0 dB · 限幅 -3.0 dB");
  // a silent input, a missing reading or a non-number: disabled and nothing written
  for (std::array<float, 8> bad : {std::array<float, 8>{-120, -13}, std::array<float, 8>{-16, -70},
                                   std::array<float, 8>{std::numeric_limits<float>::quiet_NaN(), -13},
                                   std::array<float, 8>{-16, -std::numeric_limits<float>::infinity()}}) {
    EXPECT_FALSE(sweeten::loudness(bad).match_enabled);
    // A reading did arrive, so `has_reading` stays true even though its numbers can't be used for
    // a match.
    EXPECT_TRUE(sweeten::loudness(bad).has_reading);
    EXPECT_EQ(sweeten::matched_output(0, bad), std::nullopt);
  }
  // The match takes the 3 LU gain off the current output: -22 - 3 = -25 is held at -24, and 2 - 3
  // = -1 fits as it is.
  EXPECT_EQ(sweeten::matched_output(-22, real), -24);
  EXPECT_EQ(sweeten::matched_output(2, real), -1);
}

TEST(Sweeten, MatchWritesOutputAsOneStep) {
  Fixture x;
  const std::size_t before = x.steps();
  // The refused match comes first, so the undo count proves that it wrote nothing before the valid
  // one adds its single entry and sets 0 - 3 = -3.
  EXPECT_FALSE(sweeten::match(x.s, x.sweet, 0, std::array<float, 8>{-120, -13}));
  EXPECT_EQ(x.steps(), before);
  EXPECT_TRUE(sweeten::match(x.s, x.sweet, 0, std::array<float, 8>{-16, -13}));
  EXPECT_EQ(x.steps(), before + 1);
  EXPECT_EQ(x.value(x.sweet, "output"), -3);
}

}  // namespace
}  // namespace tavrin::app::pages
