// Parameter labels, value texts, choice names, effect titles and the loudness change line.
#include "panels/param_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "model/params.hpp"

namespace tavrin::app::params {
namespace {

using model::EffectKind;
using model::ParamDesc;
using model::ParamKind;
using model::ParamScale;
using model::ParamUnit;

// The instrument numbers must match the cases of device_table and instrument_label; the SoundFont
// player, 1, is written out where it is needed.
constexpr std::uint8_t kSampler = 0;
constexpr std::uint8_t kSynth = 2;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::uint8_t fx(EffectKind k) {
  return static_cast<std::uint8_t>(k);
}

const ParamDesc& effect_desc(EffectKind kind, std::string_view id) {
  const ParamDesc* d = model::find_param(model::effect_params(kind), id);
  EXPECT_NE(d, nullptr) << id;
  return *d;
}
// Knows two tables only: a kind other than kSampler reads the synth table, so the SoundFont
// player's number must not be passed here.
const ParamDesc& instrument_desc(std::uint8_t kind, std::string_view id) {
  const auto table = kind == kSampler ? model::sampler_params() : model::synth_params();
  const ParamDesc* d = model::find_param(table, id);
  EXPECT_NE(d, nullptr) << id;
  return *d;
}

// A descriptor of a given unit and step for the unit rules that no real parameter reaches directly.
ParamDesc plain(ParamUnit unit, float step) {
  // The id "x" matches none of the ids that format() treats specially, so the unit and the step
  // alone decide the text.
  return ParamDesc{"x", "X", {}, -100000, 100000, 0, step, unit, ParamKind::Continuous, ParamScale::Linear};
}

TEST(ParamText, ValueTextsByUnitAndKind) {
  // The descriptor is held by value because some rows use a temporary from plain() and others an
  // entry of a model table.
  struct Case {
    bool instrument;
    std::uint8_t kind;
    ParamDesc desc;
    float value;
    std::string text;
  };
  const auto delay = fx(EffectKind::Delay);
  const auto eq = fx(EffectKind::Eq);
  // The values sit on both sides of the format limits: 1000 ms already switches to seconds, 5 Hz
  // gets two decimals, and 15550 Hz is 15.55 kHz, shown with one decimal as 15.6. NaN is tried for
  // a note, a switch and a choice, which fall back to 0, off and the default index. The vowel
  // values 0.02 and 3.97 lie within 0.05 of a vowel and show no percentage.
  const std::vector<Case> cases = {
      {false, delay, effect_desc(EffectKind::Delay, "time"), 333, "333 ms"},
      {false, delay, effect_desc(EffectKind::Delay, "time"), 5, "5.0 ms"},
      {false, delay, effect_desc(EffectKind::Delay, "time"), 1500, "1.50 s"},
      {false, delay, effect_desc(EffectKind::Delay, "time"), 1000, "1.00 s"},
      {false, eq, effect_desc(EffectKind::Eq, "b1_freq"), 80, "80.0 Hz"},
      {false, eq, effect_desc(EffectKind::Eq, "b1_freq"), 440, "440 Hz"},
      {false, eq, effect_desc(EffectKind::Eq, "b1_freq"), 20000, "20 kHz"},
      {false, eq, effect_desc(EffectKind::Eq, "b1_freq"), 2500, "2.5 kHz"},
      {false, eq, effect_desc(EffectKind::Eq, "b1_freq"), 12000, "12 kHz"},
      {false, eq, effect_desc(EffectKind::Eq, "b1_freq"), 1234.5f, "1.23 kHz"},
      {false, eq, effect_desc(EffectKind::Eq, "b1_freq"), 1000, "1 kHz"},
      {false, eq, effect_desc(EffectKind::Eq, "b1_freq"), 15550, "15.6 kHz"},
      {false, eq, plain(ParamUnit::Hz, 1), 5, "5.00 Hz"},
      {true, kSynth, instrument_desc(kSynth, "lfo_rate"), 2, "2.00 Hz"},
      {false, fx(EffectKind::Reverb), effect_desc(EffectKind::Reverb, "decay"), 1.8f, "1.80 s"},
      {false, fx(EffectKind::Reverb), effect_desc(EffectKind::Reverb, "decay"), 12, "12.0 s"},
      {false, 0, plain(ParamUnit::Seconds, 1), 2, "2.0 s"},
      {false, fx(EffectKind::Compressor), effect_desc(EffectKind::Compressor, "ratio"), 4, "4.0:1"},
      {false, fx(EffectKind::Compressor), effect_desc(EffectKind::Compressor, "threshold"), -18, "-18.0 dB"},
      {true, kSampler, instrument_desc(kSampler, "start"), 50, "50 %"},
      {true, kSampler, instrument_desc(kSampler, "tune"), 7, "7 半音"},
      {true, kSampler, instrument_desc(kSampler, "fine"), -12, "-12 cent"},
      {false, 0, plain(ParamUnit::Octaves, 0.01f), 2.4f, "2"},
      {false, 0, plain(ParamUnit::None, 0.01f), -0.001f, "0.00"},
      {true, kSampler, instrument_desc(kSampler, "root"), 60, "C4"},
      {true, kSampler, instrument_desc(kSampler, "root"), 61, "C♯4"},
      {true, kSampler, instrument_desc(kSampler, "root"), 0, "C-1"},
      {true, kSampler, instrument_desc(kSampler, "root"), 127, "G9"},
      {true, kSampler, instrument_desc(kSampler, "root"), 300, "G9"},
      {true, kSampler, instrument_desc(kSampler, "root"), kNaN, "C-1"},
      {true, kSampler, instrument_desc(kSampler, "choke"), 0, "无"},
      {true, kSampler, instrument_desc(kSampler, "choke"), 3, "3"},
      {true, kSampler, instrument_desc(kSampler, "one_shot"), 1, "开"},
      {true, kSampler, instrument_desc(kSampler, "one_shot"), 0.4f, "关"},
      {true, kSampler, instrument_desc(kSampler, "one_shot"), kNaN, "关"},
      {true, kSynth, instrument_desc(kSynth, "flt_vowel"), 0.02f, "a"},
      {true, kSynth, instrument_desc(kSynth, "flt_vowel"), 3.97f, "u"},
      {true, kSynth, instrument_desc(kSynth, "flt_vowel"), 2.25f, "i→o 25 %"},
      {true, kSynth, instrument_desc(kSynth, "flt_vowel"), 1.5f, "e→i 50 %"},
      {false, fx(EffectKind::Filter), effect_desc(EffectKind::Filter, "slope"), 1, "24 dB"},
      {true, kSynth, instrument_desc(kSynth, "lfo_wave"), 4, "反锯齿"},
      {false, fx(EffectKind::Volshaper), effect_desc(EffectKind::Volshaper, "shape"), 2, "渐起"},
      {false, fx(EffectKind::Volshaper), effect_desc(EffectKind::Volshaper, "shape"), 1, "门"},
      {false, fx(EffectKind::Timefx), effect_desc(EffectKind::Timefx, "step1"), 5, "静音"},
      {false, delay, effect_desc(EffectKind::Delay, "mode"), 1, "乒乓"},
      {false, delay, effect_desc(EffectKind::Delay, "div"), kNaN, "1/8"},  // the default index
      {false, delay, effect_desc(EffectKind::Delay, "div"), 9, "1/2"},     // clamped to the last choice
      {false, delay, effect_desc(EffectKind::Delay, "div"), 1.5f, "1/8 附点"},
      {false, fx(EffectKind::Timefx), effect_desc(EffectKind::Timefx, "every"), 1, "2 小节"},
  };
  for (const Case& c : cases) {
    // The id and the value are added to the message because all rows share this one check.
    EXPECT_EQ(format(c.instrument, c.kind, c.desc, c.value), c.text) << c.desc.id << " " << c.value;
  }
}

TEST(ParamText, TrimNumberRoundsToEvenAndDropsTheSignOfZero) {
  // Rounds to "-0.0", whose digits are all zero, so the sign is dropped.
  EXPECT_EQ(trim_number(-0.04, 1), "0.0");
  EXPECT_EQ(trim_number(-0.5, 0), "0");
  // 0.125 is exact in binary and therefore a true tie between 0.12 and 0.13; the even last digit
  // wins. The same rule turns 2.5 into 2.
  EXPECT_EQ(trim_number(0.125, 2), "0.12");
  EXPECT_EQ(trim_number(2.5, 0), "2");
  EXPECT_EQ(trim_number(-1.06, 1), "-1.1");
  // A digit other than zero remains after rounding, so here the minus must survive.
  EXPECT_EQ(trim_number(-0.06, 1), "-0.1");
}

TEST(ParamText, Labels) {
  struct Case {
    bool instrument;
    std::uint8_t kind;
    std::string_view id;
    std::string label;
  };
  // The rows cover each way to a label: a direct row, the oscillator prefix, the part after the
  // underscore and the built step number. The empty results come from an equalizer id without a
  // band, a step above 16, an id of another device and an effect kind out of range.
  const std::vector<Case> cases = {
      {true, kSampler, "root", "根音"},
      {true, 1, "level", "音量"},
      {true, kSynth, "osc2_wt_pos", "位置"},
      {true, kSynth, "osc1_on", "振荡器 1"},
      {true, kSynth, "mod_r", "R"},
      {false, fx(EffectKind::Eq), "b3_gain", "增益"},
      {false, fx(EffectKind::Eq), "b4_q", "Q 值"},
      {false, fx(EffectKind::Eq), "gain", ""},
      {false, fx(EffectKind::Timefx), "step1", "第 1 步"},
      {false, fx(EffectKind::Timefx), "step16", "第 16 步"},
      {false, fx(EffectKind::Timefx), "step17", ""},
      {false, fx(EffectKind::Multiband), "mid_upward", "上压缩"},
      {false, fx(EffectKind::Multiband), "xover_high", "中/高分频"},
      {false, fx(EffectKind::Volshaper), "release", "恢复"},
      {false, fx(EffectKind::Compressor), "sidechain", "触发源"},
      {true, kSampler, "cutoff", ""},
      {false, 99, "mix", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(label(c.instrument, c.kind, c.id), c.label) << c.id;
}

// Every descriptor of every device has its own Chinese label, so no English text reaches the panel.
TEST(ParamText, EveryDescriptorHasAChineseLabel) {
  // Walks one descriptor table and asks label() for each id in it, so a parameter added to the
  // model without a row is caught here without a change to the test.
  auto check = [](bool instrument, std::uint8_t kind, model::ParamTable table) {
    for (const ParamDesc& d : table) {
      const std::string l = label(instrument, kind, d.id);
      EXPECT_FALSE(l.empty()) << d.id;
      // An empty check alone is not enough: without a row, label() returns the descriptor's own
      // text, which is not empty but equals d.label. It follows that a Chinese label may not be
      // spelled like the descriptor's.
      EXPECT_NE(l, d.label) << d.id;
    }
  };
  check(true, 0, model::sampler_params());
  check(true, 1, model::soundfont_params());
  check(true, 2, model::synth_params());
  for (EffectKind k : model::all_effect_kinds) check(false, fx(k), model::effect_params(k));
}

TEST(ParamText, ChoiceNamesAndTitles) {
  EXPECT_EQ(choice_zh("1 bar"), "1 小节");
  EXPECT_EQ(choice_zh("1/8T"), "1/8 三连");
  // A plain division has no row and comes back as it is, the same path that "unknown" takes.
  EXPECT_EQ(choice_zh("1/16"), "1/16");
  EXPECT_EQ(choice_zh("unknown"), "unknown");
  const ParamDesc& shape = effect_desc(EffectKind::Volshaper, "shape");
  EXPECT_EQ(choice_label(false, fx(EffectKind::Volshaper), shape, 0), "抽吸");
  // The shape has three choices, so index 3 is the first one past the end and gives the empty
  // text.
  EXPECT_EQ(choice_label(false, fx(EffectKind::Volshaper), shape, 3), "");
  EXPECT_EQ(effect_title(EffectKind::Eq), "参量 EQ");
  EXPECT_EQ(effect_title(EffectKind::Sweeten), "好听化");
  EXPECT_EQ(effect_title(EffectKind::Volshaper), "音量塑形");
  // A set keeps equal titles once, so its size reaches the number of kinds only when no two
  // effects share a title.
  std::set<std::string_view> titles;
  for (EffectKind k : model::all_effect_kinds) titles.insert(effect_title(k));
  EXPECT_EQ(titles.size(), model::effect_kind_count);
}

TEST(ParamText, LoudnessChange) {
  using M = LoudnessMeasurement;
  // The difference of 0.03 is below the limit of 0.05, so the text shows no direction although the
  // output is slightly louder.
  EXPECT_EQ(loudness_change_text(M{-14.03f, -14.0f})->first, "±0.0 LU");
  const auto up = loudness_change_text(M{-16.0f, -14.0f});
  // Must stop the test here if there is no result, because the next lines dereference it.
  ASSERT_TRUE(up);
  EXPECT_EQ(up->first, "+2.0 LU");
  EXPECT_EQ(up->second, "输入 −16.0 LUFS → 输出 −14.0 LUFS");
  // The output is lower by 2.34, and the expected text uses the minus sign U+2212, not the ASCII
  // hyphen.
  EXPECT_EQ(loudness_change_text(M{-10.0f, -12.34f})->first, "−2.3 LU");
  EXPECT_FALSE(loudness_change_text(std::nullopt));
  // Exactly -70 already counts as no measurement, on either side. The NaN case below needs its own
  // test in the code, since a comparison with the limit would not catch it.
  EXPECT_FALSE(loudness_change_text(M{-70.0f, -14.0f}));
  EXPECT_FALSE(loudness_change_text(M{-14.0f, -80.0f}));
  EXPECT_FALSE(loudness_change_text(M{kNaN, -14.0f}));
}

}  // namespace
}  // namespace tavrin::app::params
