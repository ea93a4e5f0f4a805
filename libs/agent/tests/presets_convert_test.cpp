// Preset conversions: unknown parameters and effects dropped with warnings; the edit operations that
// make a slot or a strip match a preset, checked by applying them.
#include "agent/presets/presets_convert.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/presets/presets_store.hpp"
#include "model/ops.hpp"

namespace {

namespace model = tavrin::model;
namespace op = tavrin::model::op;
using namespace tavrin::agent::presets;
using Strings = std::vector<std::string>;

TEST(PresetConvert, InstrumentOfDropsUnknownParameters) {
  Strings warnings;
  // One known parameter between two unknown ones. Its value 9999 must come through unchanged: this
  // conversion filters names and does not clamp values.
  const model::Instrument in(model::Instrument::SynthPatch{
      .preset = "Pluck", .params = {{"foo", 1.0F}, {"amp_a", 9999.0F}, {"bar", 2.0F}}});
  const auto out = instrument_of(in, warnings);
  EXPECT_EQ(out, model::Instrument(
                     model::Instrument::SynthPatch{.preset = "Pluck", .params = {{"amp_a", 9999.0F}}}));
  // The warnings come in key order, bar before foo, although the initializer lists foo first.
  EXPECT_EQ(warnings, (Strings{"音源 没有参数 bar，跳过了", "音源 没有参数 foo，跳过了"}));

  // The list is reused, so it is emptied to leave the second conversion's warnings alone in it.
  warnings.clear();
  const model::Instrument sf(model::Instrument::SoundFont{
      .sf_ref = "r", .bank = 3, .program = 4, .params = {{"tune", 1.0F}, {"choke", 1.0F}}});
  const auto sf_out = instrument_of(sf, warnings);
  // Fields outside the parameter map, such as the bank, survive the filtering.
  EXPECT_EQ(std::get<model::Instrument::SoundFont>(sf_out.value).bank, 3);
  EXPECT_EQ(sf_out.params(), (model::ParamMap{{"tune", 1.0F}}));
  EXPECT_EQ(warnings, Strings{"音源 没有参数 choke，跳过了"});
}

TEST(PresetConvert, EffectsOfSkipsUnknownKindsAndParameters) {
  Strings warnings;
  // A clean entry, an unknown kind, and a known kind with one unknown parameter. The middle one
  // disappears, so the third entry ends up at index 1, with its disabled flag kept.
  const std::vector<EffectPreset> entries = {
      {.kind = "eq", .enabled = true, .params = {{"b2_gain", 3.0F}}},
      {.kind = "chorus", .enabled = true, .params = {}},
      {.kind = "volshaper", .enabled = false, .params = {{"depth", 50.0F}, {"wobble", 1.0F}}},
  };
  const auto out = effects_of(entries, warnings);
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ(out[0],
            (KnownEffect{.kind = model::EffectKind::Eq, .params = {{"b2_gain", 3.0F}}, .enabled = true}));
  EXPECT_EQ(
      out[1],
      (KnownEffect{.kind = model::EffectKind::Volshaper, .params = {{"depth", 50.0F}}, .enabled = false}));
  // An unknown kind is reported by its raw id, while a known one appears under its display name.
  EXPECT_EQ(warnings,
            (Strings{"这个版本没有「chorus」效果，跳过了", "Volume Shaper 没有参数 wobble，跳过了"}));
}

TEST(PresetConvert, EffectOps) {
  // threshold is left out on purpose: an absent parameter stands for its default, which the
  // comparisons below depend on.
  const model::EffectSlot slot{.id = model::EffectId("fx4"),
                               .kind = model::EffectKind::Limiter,
                               .enabled = true,
                               .params = {{"ceiling", -1.0F}, {"release", 120.0F}}};
  // Same values (an absent one meaning the default) and flag: nothing to do.
  EXPECT_FALSE(effect_ops(slot, {{"release", 120.0F}, {"ceiling", -1.0F}}, true).has_value());

  // With equal values and a different flag, the operation carries the flag and an empty parameter
  // map.
  auto flag = effect_ops(slot, slot.params, false);
  ASSERT_TRUE(flag.has_value());
  const auto& set = std::get<op::SetEffect>(flag->v);
  EXPECT_EQ(set.effect, model::EffectId("fx4"));
  EXPECT_EQ(set.enabled, std::optional<bool>(false));
  EXPECT_TRUE(set.params.empty());

  // A value the preset leaves out goes back to its default; a value out of range is passed on as it is,
  // and one that clamps to the current value is no change.
  const auto& release = *model::find_param(model::effect_params(model::EffectKind::Limiter), "release");
  // Against the slot this preset raises ceiling far out of range, sets threshold, and leaves out
  // release, which therefore has to go from 120 back to its default.
  auto changed = effect_ops(slot, {{"ceiling", 1e9F}, {"threshold", -3.0F}}, true);
  ASSERT_TRUE(changed.has_value());
  const auto& p = std::get<op::SetEffect>(changed->v).params;
  EXPECT_EQ(p.at("threshold"), -3.0F);
  EXPECT_EQ(p.at("release"), release.default_value);
  const auto& ceiling = *model::find_param(model::effect_params(model::EffectKind::Limiter), "ceiling");
  // Whether ceiling is sent depends on its range: if 1e9 clamps to the current -1, nothing changes
  // and it is left out. Asking the model's own table keeps the test right for either range.
  EXPECT_EQ(p.contains("ceiling"), ceiling.sanitize(1e9F) != -1.0F);
  if (p.contains("ceiling")) {
    // The operation holds the raw 1e9; clamping is left to the code that applies it.
    EXPECT_EQ(p.at("ceiling"), 1e9F);
  }
}

std::vector<model::EffectKind> kinds_of(const model::MixerTrack& t) {
  std::vector<model::EffectKind> out;
  for (const auto& s : t.effects) out.push_back(s.kind);
  return out;
}

// Builds the strip through real operations, so the slots have ids given by the model. EXPECT is
// used because gtest's ASSERT macros return void and do not compile in a function that returns a
// value.
model::Project project_with_chain(const std::vector<model::EffectKind>& kinds) {
  auto p = model::Project::create("t");
  for (auto k : kinds) {
    auto r = model::apply(p, model::Op(op::AddEffect{.track = model::MixerTrackRef::track(0), .kind = k}));
    EXPECT_TRUE(r.has_value());
  }
  return p;
}

TEST(PresetConvert, ChainOpsTurnAStripIntoThePreset) {
  using K = model::EffectKind;
  // The starting strip, the wanted chain, and the operations expected between them.
  struct Case {
    std::vector<K> strip;
    std::vector<K> preset;
    std::vector<std::size_t> op_kinds;  // variant index of each op, in order
  };
  // The indices are taken from sample operations, so reordering the variant does not break the
  // table.
  const auto set = model::OpVariant(op::SetEffect{}).index();
  const auto remove = model::OpVariant(op::RemoveEffect{}).index();
  const auto add = model::OpVariant(op::AddEffect{}).index();
  // Slots are reused from the front while the kinds agree. In the first row eq and compressor
  // match and are set, then reverb is removed and limiter added. In the second, reverb meets eq at
  // once, so it is removed and both effects are added, although the preset has a reverb further
  // on.
  const std::vector<Case> cases = {
      {{K::Eq, K::Compressor, K::Reverb}, {K::Eq, K::Compressor, K::Limiter}, {set, set, remove, add}},
      {{K::Reverb}, {K::Eq, K::Reverb}, {remove, add, add}},
      {{K::Eq, K::Delay}, {}, {remove, remove}},
      {{}, {K::Width}, {add}},
      {{K::Eq}, {K::Eq}, {set}},
  };
  for (const auto& c : cases) {
    auto project = project_with_chain(c.strip);
    std::vector<KnownEffect> effects;
    for (auto k : c.preset) effects.push_back({.kind = k, .params = {}, .enabled = true});
    // Give each kept effect a value to change, so that set_effect ops appear.
    for (auto& e : effects) {
      // The first parameter gets its maximum, or its minimum when the default is already the
      // maximum, so the value differs from that of a freshly added slot.
      const auto table = model::effect_params(e.kind);
      e.params.emplace(std::string(table[0].id),
                       table[0].default_value == table[0].max ? table[0].min : table[0].max);
    }
    // The operations are worked out in one go from the untouched strip, then applied in the order
    // given.
    const auto ops = chain_ops(project, model::MixerTrackRef::track(0), effects);
    std::vector<std::size_t> got;
    for (const auto& o : ops) got.push_back(o.v.index());
    EXPECT_EQ(got, c.op_kinds);
    for (const auto& o : ops) ASSERT_TRUE(model::apply(project, o).has_value());
    EXPECT_EQ(kinds_of(*project.mixer.tracks[0]), c.preset);
    // The strip now matches: nothing more to do.
    EXPECT_TRUE(chain_ops(project, model::MixerTrackRef::track(0), effects).empty());
  }
}

TEST(PresetConvert, ChainOpsOnTheMasterAndOnAMissingStrip) {
  // The master of a new project has no effects, so the single entry can only become an addition.
  auto project = model::Project::create("t");
  const std::vector<KnownEffect> effects = {
      {.kind = model::EffectKind::Limiter, .params = {}, .enabled = false}};
  const auto ops = chain_ops(project, model::MixerTrackRef::master(), effects);
  ASSERT_EQ(ops.size(), 1U);
  const auto& add = std::get<op::AddEffect>(ops[0].v);
  EXPECT_TRUE(add.track.is_master());
  // The disabled flag travels in the add operation itself, with no second operation to switch the
  // effect off.
  EXPECT_EQ(add.enabled, std::optional<bool>(false));
  // No index means the effect goes to the end of the chain.
  EXPECT_FALSE(add.index.has_value());
  // A strip past the mixer has no slots: only additions, which the operations refuse when applied.
  EXPECT_EQ(chain_ops(project, model::MixerTrackRef::track(99), effects).size(), 1U);
}

TEST(PresetConvert, FactoryChainAppliedToAStrip) {
  // Strip 0 starts with a filter that the preset can reuse and a reverb that it cannot; strip 1
  // stays empty, so it gets additions alone.
  auto project = project_with_chain({model::EffectKind::Filter, model::EffectKind::Reverb});
  const auto preset = Preset::parse(factory_texts()[5]).value();  // Dubstep 低音总线链
  const auto& entries = std::get<std::vector<EffectPreset>>(preset.body);
  Strings warnings;
  const auto effects = effects_of(entries, warnings);
  // The factory preset must use just the kinds and parameters the model knows.
  EXPECT_TRUE(warnings.empty());
  // The range expression is evaluated once, so the operations are complete before the first one
  // changes the project.
  for (const auto& o : chain_ops(project, model::MixerTrackRef::track(1), effects)) {
    ASSERT_TRUE(model::apply(project, o).has_value());
  }
  for (const auto& o : chain_ops(project, model::MixerTrackRef::track(0), effects)) {
    ASSERT_TRUE(model::apply(project, o).has_value());
  }
  for (std::size_t strip : {0, 1}) {
    const auto& slots = project.mixer.tracks[strip]->effects;
    // Stops the test on a length mismatch, since the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(slots.size(), entries.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
      EXPECT_EQ(model::effect_kind_tag(slots[i].kind), entries[i].kind);
      // Reading back through the slot checks that each value the preset names arrived, for reused
      // and added slots alike.
      for (const auto& [id, value] : entries[i].params) EXPECT_EQ(slots[i].param(id), value) << id;
    }
  }
  // The reused filter slot keeps its id; the reverb gave way.
  EXPECT_EQ(project.mixer.tracks[0]->effects[0].id, model::EffectId("fx1"));
}

}  // namespace
