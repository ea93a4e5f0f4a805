/*
 * Checks the effect presets and the step-pattern text of the time effect. A preset is found from a
 * parameter table plus a name, and param_map then lays its values over the table's defaults to
 * give a full set; volume-shaper and time-effect presets have lookups of their own that take only
 * a name. Pattern text is parsed into step1 to step16 and written back as sixteen letters. The
 * expected name lists also fix the preset order, which matters because some tests pick presets by
 * index.
 */
#include "model/mixfx.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "model/effect_kind.hpp"
#include "model/params.hpp"

namespace tavrin::model::mixfx {
namespace {

// The views borrow the text behind the presets, so they are valid only as long as that text is.
// The loop takes each preset by reference so that no view points into a temporary copy.
std::vector<std::string_view> names(std::span<const FxPreset> list) {
  std::vector<std::string_view> out;
  for (const FxPreset& p : list) out.push_back(p.name);
  return out;
}

TEST(FxPresets, ListsByKind) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(names(fx_presets(EffectKind::Sweeten)), (V{"轻", "中", "重"}));
  EXPECT_EQ(names(fx_presets(EffectKind::Width)), (V{"单声道", "低频单声道", "加宽", "超宽"}));
  EXPECT_EQ(names(fx_presets(EffectKind::Transient)), (V{"鼓更有冲击", "收紧尾巴", "柔化起音"}));
  EXPECT_EQ(names(fx_presets(EffectKind::Saturation)), (V{"磁带温暖", "电子管推动", "硬削", "折返 Growl"}));
  EXPECT_EQ(fx_presets(EffectKind::Multiband).size(), 3u);
  // Volshaper and Timefx belong in this list although they do have presets: theirs are separate
  // types, reached through volshaper_presets and timefx_presets.
  for (EffectKind k :
       {EffectKind::Eq, EffectKind::Filter, EffectKind::Delay, EffectKind::Reverb, EffectKind::Distortion,
        EffectKind::Compressor, EffectKind::Limiter, EffectKind::Timefx, EffectKind::Volshaper}) {
    EXPECT_TRUE(fx_presets(k).empty()) << effect_kind_tag(k);
  }
  // Matched by content, not by address: a copy of a table finds the same presets; a shorter one none.
  const auto width = params::effect_params(EffectKind::Width);
  const std::vector<params::ParamDesc> copy(width.begin(), width.end());
  // Comparing data() proves that both calls return the same stored list, not just equal contents.
  EXPECT_EQ(fx_presets(copy).data(), fx_presets(EffectKind::Width).data());
  // The width table has three parameters, so first(2) is a true prefix of it and still must not
  // match.
  EXPECT_TRUE(fx_presets(width.first(2)).empty());
  EXPECT_TRUE(fx_presets(params::ParamTable{}).empty());
  EXPECT_EQ(fx_presets(EffectKind::Width)[0].description, "左右完全一样（宽度 0 %）");
}

TEST(FxPresets, EveryPresetNamesOnlyItsOwnParameters) {
  // Declared outside the loop over kinds, so a name used by two different kinds fails as well as a
  // repeat within one kind.
  std::set<std::string_view> all_names;
  for (EffectKind k : all_effect_kinds) {
    const auto table = params::effect_params(k);
    for (const FxPreset& p : fx_presets(k)) {
      EXPECT_FALSE(p.name.empty());
      EXPECT_TRUE(all_names.insert(p.name).second) << p.name;
      // Base and own values are separate layers of a preset, and param_map uses both, so both must
      // name parameters of this table.
      for (const auto* list : {&p.base, &p.params}) {
        for (const params::ParamValue& v : *list) {
          // ASSERT rather than EXPECT, because d is dereferenced on the next line.
          const params::ParamDesc* d = params::find_param(table, v.id);
          ASSERT_NE(d, nullptr) << p.name << " " << v.id;
          EXPECT_TRUE(d->is_clean(v.value)) << p.name << " " << v.id;
        }
      }
      // The address is compared: looking a preset up by its own name must lead back to that very
      // entry, not to an earlier one whose name also matches.
      EXPECT_EQ(fx_preset(table, p.name), &p);
    }
  }
  for (const VolShaperPreset& p : volshaper_presets()) {
    for (const params::ParamValue& v : p.params) {
      const params::ParamDesc* d = params::find_param(params::effect_params(EffectKind::Volshaper), v.id);
      ASSERT_NE(d, nullptr) << p.name << " " << v.id;
      EXPECT_TRUE(d->is_clean(v.value));
    }
  }
  for (const TimeFxPreset& p : timefx_presets()) {
    EXPECT_TRUE(parse_timefx_pattern(p.pattern).has_value()) << p.name;
    for (const params::ParamValue& v : p.params) {
      // Only the existence of the parameter is checked here, so EXPECT is enough: the pointer is
      // not dereferenced.
      EXPECT_NE(params::find_param(params::effect_params(EffectKind::Timefx), v.id), nullptr);
    }
  }
}

TEST(FxPresets, NameMatching) {
  const auto width = params::effect_params(EffectKind::Width);
  const auto& second = fx_presets(width)[1];
  struct Case {
    std::string_view asked;
    bool found;
  };
  // Spaces are ignored at the ends and inside the name, and so are a tab and the ideographic space
  // U+3000 at the ends. A shortened name finds nothing, and neither does a Saturation preset's
  // name asked of the Width table.
  const Case width_cases[] = {
      {"低频单声道", true},         {"低频 单声道", true}, {"  低频单声道  ", true},
      {"\u3000低频单声道\t", true}, {"低频单声", false},   {"磁带温暖", false},
  };
  for (const Case& c : width_cases) {
    EXPECT_EQ(fx_preset(width, c.asked), c.found ? &second : nullptr) << c.asked;
  }
  EXPECT_EQ(fx_preset(params::effect_params(EffectKind::Saturation), "折返growl")->name, "折返 Growl");
  EXPECT_EQ(fx_preset(params::effect_params(EffectKind::Compressor), "加宽"), nullptr);

  for (std::string_view asked : {"Pump 1/4", "pump1/4", "PUMP 1/4", " Pump 1/4 "}) {
    ASSERT_NE(volshaper_preset(asked), nullptr) << asked;
    EXPECT_EQ(volshaper_preset(asked)->name, "Pump 1/4");
  }
  EXPECT_EQ(volshaper_preset("gate")->name, "Gate");
  // Part of a name is not enough, even though "Pump 1/4" and "Pump 1/8" both begin with it.
  EXPECT_EQ(volshaper_preset("Pump"), nullptr);
  EXPECT_EQ(volshaper_preset(""), nullptr);
  EXPECT_EQ(timefx_preset("trancegate")->name, "Trance gate");
  EXPECT_EQ(timefx_preset("半速")->pattern, "HHHHHHHHHHHHHHHH");
  EXPECT_EQ(timefx_preset("Stutter"), nullptr);
}

TEST(FxPresets, ParamMapsAreComplete) {
  const auto width = params::effect_params(EffectKind::Width);
  const ParamMap wide = fx_preset(width, "加宽")->param_map(width);
  // Whole maps are compared, so a missing or an extra key fails just as a wrong value does.
  EXPECT_EQ(wide, (ParamMap{{"mono_bass", 1}, {"mono_freq", 150}, {"width", 150}}));
  const ParamMap mono = fx_preset(width, "单声道")->param_map(width);
  EXPECT_EQ(mono, (ParamMap{{"mono_bass", 0}, {"mono_freq", 120}, {"width", 0}}));

  // The first multiband preset lays its base under its own values and fills the rest with defaults.
  const auto mb = params::effect_params(EffectKind::Multiband);
  const FxPreset& both = fx_presets(mb)[0];
  const ParamMap m = both.param_map(mb);
  EXPECT_EQ(m.size(), 22u);
  EXPECT_EQ(m.at("xover_low"), 88.0f);
  EXPECT_EQ(m.at("mid_attack"), 22.4f);
  EXPECT_EQ(m.at("high_gain"), 10.0f);
  EXPECT_EQ(m.at("depth"), 40.0f);
  EXPECT_EQ(m.at("output"), 0.0f);
  const ParamMap glue = fx_preset(mb, "温和粘合")->param_map(mb);
  // The first preset has 88 for xover_low and 40 for depth; 120 and 100 here show that its values
  // do not carry over into another preset's map.
  EXPECT_EQ(glue.at("high_threshold"), -22.0f);
  EXPECT_EQ(glue.at("xover_low"), 120.0f);
  EXPECT_EQ(glue.at("depth"), 100.0f);

  // Given another kind's table, only the ids both share survive.
  const ParamMap odd = fx_preset(width, "加宽")->param_map(params::effect_params(EffectKind::Sweeten));
  // The preset sets only Width parameters and Sweeten has none of them, so nothing of the preset
  // is left: 50 and 0 are Sweeten's own defaults.
  EXPECT_EQ(odd, (ParamMap{{"amount", 50}, {"output", 0}}));

  EXPECT_EQ(volshaper_preset("Pump 1/8")->param_map(), (ParamMap{{"curve", 1.6f},
                                                                 {"depth", 85},
                                                                 {"duty", 50},
                                                                 {"rate", 1},
                                                                 {"release", 80},
                                                                 {"shape", 0},
                                                                 {"smooth", 1.5f}}));
  EXPECT_EQ(volshaper_preset("Gate")->param_map().at("release"), 60.0f);

  const ParamMap stutter = timefx_preset("Stutter 1/16")->param_map();
  // Sixteen steps plus repeat, every, curve, smooth and mix make 21.
  EXPECT_EQ(stutter.size(), 21u);
  // Step values are the letters' positions in ". R B H S G", counted from 0. This preset is
  // therefore eight times "." (0) followed by eight times "R" (1).
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(stutter.at("step" + std::to_string(i)), i <= 8 ? 0.0f : 1.0f) << i;
  EXPECT_EQ(stutter.at("repeat"), 2.0f);
  EXPECT_EQ(stutter.at("every"), 0.0f);
  EXPECT_EQ(stutter.at("curve"), 1.0f);
  EXPECT_EQ(stutter.at("smooth"), 3.0f);
  EXPECT_EQ(stutter.at("mix"), 100.0f);
  EXPECT_EQ(timefx_preset("Trance gate")->param_map().at("smooth"), 2.0f);
  EXPECT_EQ(timefx_pattern(timefx_preset("Trance gate")->param_map()), ".G.G.G.G.G.G.GG.");
}

// Folds both outcomes into one string, so a single table can list good patterns and error texts
// side by side.
std::string steps_of(std::string_view pattern) {
  auto parsed = parse_timefx_pattern(pattern);
  if (!parsed) return "error: " + parsed.error();
  // EXPECT, since gtest's ASSERT macros return without a value and do not compile in a function
  // that returns a string.
  EXPECT_EQ(parsed->size(), 16u);
  return timefx_pattern(*parsed);
}

TEST(TimefxPattern, Parse) {
  struct Case {
    std::string_view in;
    std::string_view out;  // canonical sixteen letters, or "error: ..."
  };
  // Lengths that divide 16 are repeated to fill it: "rb" eight times, "RRRRBBBB" twice. Spaces and
  // bars are skipped before counting, but a tab is an unknown letter. "N" stands for ".", "<" for
  // "B", and "-" and "_" for "G". Error texts show the letter in upper case and keep a multi-byte
  // character whole.
  const Case cases[] = {
      {"R", "RRRRRRRRRRRRRRRR"},
      {"rb", "RBRBRBRBRBRBRBRB"},
      {"r b", "RBRBRBRBRBRBRBRB"},
      {"R|b", "RBRBRBRBRBRBRBRB"},
      {"....|....|....|....", "................"},
      {"N<-_", ".BGG.BGG.BGG.BGG"},
      {"hs", "HSHSHSHSHSHSHSHS"},
      {"RRRRBBBB", "RRRRBBBBRRRRBBBB"},
      {"RBH", "error: a pattern has 1, 2, 4, 8 or 16 steps, this one has 3"},
      {"", "error: a pattern has 1, 2, 4, 8 or 16 steps, this one has 0"},
      {" | ", "error: a pattern has 1, 2, 4, 8 or 16 steps, this one has 0"},
      {"RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR", "error: a pattern has 1, 2, 4, 8 or 16 steps, this one has 32"},
      {"x", "error: unknown step letter 'X' (use . R B H S G)"},
      {"R\tB", "error: unknown step letter '\t' (use . R B H S G)"},
      {"RBH x", "error: unknown step letter 'X' (use . R B H S G)"},  // stops before counting
      {"RR停", "error: unknown step letter '停' (use . R B H S G)"},
      {"é", "error: unknown step letter 'é' (use . R B H S G)"},
  };
  for (const Case& c : cases) EXPECT_EQ(steps_of(c.in), c.out) << c.in;

  auto parsed = parse_timefx_pattern("rb");
  ASSERT_TRUE(parsed);
  // With "rb" the odd steps are R (1) and the even ones B (2).
  EXPECT_EQ(parsed->at("step1"), 1.0f);
  EXPECT_EQ(parsed->at("step16"), 2.0f);
  for (std::string_view canonical : {"............SSSS", "........RRRRRRRR", ".RBHSG.RBHSG.RBH"}) {
    EXPECT_EQ(steps_of(canonical), canonical);
  }
}

TEST(TimefxPattern, Write) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(timefx_pattern({}), "................");
  // 2.5 rounds up to 3, which is H; rounding halves to even would give 2, which is B.
  EXPECT_EQ(timefx_pattern({{"step1", 2.5f}}), "H...............");
  // Values are brought into 0 to 5: 7 becomes 5 (G), while -1 and NaN become 0 (a dot). 4.49
  // rounds down to 4 (S).
  EXPECT_EQ(timefx_pattern({{"step1", 7}, {"step2", -1}, {"step3", nan}, {"step16", 4.49f}}),
            "G..............S");
  // 1.5 rounds to 2 (B) and -0.5 ends as a dot. Keys outside step1 to step16, such as mix and
  // step17, are ignored.
  EXPECT_EQ(timefx_pattern({{"step4", 1.5f}, {"step5", -0.5f}, {"mix", 3}, {"step17", 5}}),
            "...B............");
}

}  // namespace
}  // namespace tavrin::model::mixfx
