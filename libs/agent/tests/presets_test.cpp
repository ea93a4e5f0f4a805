// Preset files: reading (every problem a message), the exact written form, summaries, slot conversion.
#include "agent/presets/presets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "agent/presets/presets_store.hpp"
#include "base/json_write.hpp"

namespace {

using tavrin::agent::presets::EffectPreset;
using tavrin::agent::presets::Preset;
using tavrin::agent::presets::PresetKind;
namespace model = tavrin::model;

// Checks the text form of a preset in both directions, without touching the disk. Parsing is
// covered first, with its error messages and defaults, then the one-line summaries, and then
// writing, where the exact bytes matter. The later tests join the two by writing a preset and
// parsing it back, or by parsing the built-in factory texts and writing them again. The last test
// covers the optional kind argument and its published schema.
TEST(PresetFile, ParseOutcomes) {
  struct Case {
    const char* text;
    const char* message_prefix;  // empty: parses
  };
  // The format is checked before anything else, so the row with format 7 reports a newer version
  // although its name and kind are wrong too. Format 0 is accepted, while 1.0, "1" and -1 are not,
  // as the field must be a non-negative whole number. Text that is not JSON gets a different
  // message from JSON of the wrong shape.
  const std::vector<Case> cases = {
      {R"({"format": 2})", "预设是更新版本的软件存的（格式 2，这个版本只认到 1）"},
      {R"({"format": 7, "name": 3, "kind": "nope"})", "预设是更新版本的软件存的（格式 7，这个版本只认到 1）"},
      {R"({"format": 0, "name": "x", "kind": "effect", "effect": {"kind": "eq"}})", ""},
      {R"({"format": 1.0, "name": "x", "kind": "effect", "effect": {"kind": "eq"}})", "预设文件坏了："},
      {R"({"format": "1", "name": "x", "kind": "effect", "effect": {"kind": "eq"}})", "预设文件坏了："},
      {R"({"format": -1, "name": "x", "kind": "effect", "effect": {"kind": "eq"}})", "预设文件坏了："},
      {R"([1, "x"])", "预设文件坏了：invalid type: sequence, expected struct Preset"},
      {R"("preset")", "预设文件坏了：invalid type: string \"preset\", expected struct Preset"},
      {R"({"format": 1, "name": "x", "kind": "effect", "effect": {"ki)", "不是预设文件："},
      {"", "不是预设文件："},
      {R"({"format": 1, "kind": "effect", "effect": {"kind": "eq"}})", "预设文件坏了：missing field `name`"},
      {R"({"format": 1, "name": "x", "effect": {"kind": "eq"}})", "预设文件坏了：missing field `kind`"},
      {R"({"format": 1, "name": "x", "kind": "sound"})", "预设文件坏了：unknown variant `sound`"},
      {R"({"format": 1, "name": "x", "kind": "instrument"})", "预设文件坏了：missing field `instrument`"},
      {R"({"format": 1, "name": "x", "kind": "instrument", "instrument": {"type": "organ"}})",
       "预设文件坏了：unknown variant `organ`"},
      {R"({"format": 1, "name": "x", "kind": "effect", "effect": 5})",
       "预设文件坏了：invalid type: integer `5`, expected struct EffectPreset"},
      {R"({"format": 1, "name": "x", "kind": "chain", "effects": [{"enabled": true}]})",
       "预设文件坏了：missing field `kind`"},
      // Ignored: the content keys of other kinds and unknown keys, at both levels.
      {R"({"format": 1, "name": "x", "kind": "instrument", "extra": [1],
           "instrument": {"type": "synth"}, "effects": "not even a list"})",
       ""},
      {R"({"format": 1, "name": "x", "kind": "chain", "effects": [{"kind": "chorus", "wet": 1}]})", ""},
  };
  for (const auto& c : cases) {
    auto p = Preset::parse(c.text);
    // An empty prefix needs its own branch, because starts_with("") is true for every message and
    // would let any error pass.
    if (std::string(c.message_prefix).empty()) {
      EXPECT_TRUE(p.has_value()) << c.text << " -> " << (p ? "" : p.error());
    } else {
      // Has to stop the test, since error() may not be called on a result that holds a value.
      ASSERT_FALSE(p.has_value()) << c.text;
      EXPECT_TRUE(p.error().starts_with(c.message_prefix)) << c.text << " -> " << p.error();
    }
  }
}

TEST(PresetFile, ReadsDefaultsAndKeepsUnknownEffectKinds) {
  // The first effect gives only its kind, so it must come out enabled and with no parameters. The
  // second has a kind the model need not know, and its whole number 2 is read as a float.
  auto p = Preset::parse(R"({"format": 0, "name": "c", "kind": "chain",
      "effects": [{"kind": "eq"}, {"kind": "chorus", "enabled": false, "params": {"rate": 2}}]})");
  ASSERT_TRUE(p.has_value()) << p.error();
  // Parsing keeps the format number it read; it is writing that sets it to 1.
  EXPECT_EQ(p->format, 0U);
  EXPECT_EQ(p->kind(), PresetKind::Chain);
  const auto& list = std::get<std::vector<EffectPreset>>(p->body);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0], (EffectPreset{.kind = "eq", .enabled = true, .params = {}}));
  EXPECT_EQ(list[1], (EffectPreset{.kind = "chorus", .enabled = false, .params = {{"rate", 2.0F}}}));
  // Effects appear in chain order, and a switched-off one is still counted and named.
  EXPECT_EQ(p->summary(), "2 个效果：eq → chorus");
}

TEST(PresetFile, Summaries) {
  using I = model::Instrument;
  // The preset's own name does not appear in a summary. A sampler shows the last part of its
  // reference, so "factory:drums/kick" becomes "kick" and "loop.wav" stays whole. A synth without
  // a preset name shows just the type.
  const std::vector<std::pair<Preset, std::string>> cases = {
      {Preset{.name = "a", .body = I(I::Sampler{.sample_ref = "factory:drums/kick"})}, "采样器 · kick"},
      {Preset{.name = "a", .body = I(I::Sampler{.sample_ref = "loop.wav"})}, "采样器 · loop.wav"},
      {Preset{.name = "a", .body = I(I::SoundFont{.sf_ref = "x", .bank = 128, .program = 4})},
       "SoundFont · bank 128 program 4"},
      {Preset{.name = "a", .body = I::synth()}, "合成器"},
      {Preset{.name = "a", .body = I(I::SynthPatch{.preset = "Sub Bass"})}, "合成器 · Sub Bass"},
      {Preset{.name = "a", .body = EffectPreset{.kind = "compressor"}}, "compressor"},
      {Preset{.name = "a",
              .body = std::vector<EffectPreset>{{.kind = "eq"}, {.kind = "compressor"}, {.kind = "limiter"}}},
       "3 个效果：eq → compressor → limiter"},
  };
  for (const auto& [preset, text] : cases) EXPECT_EQ(preset.summary(), text);
}

TEST(PresetFile, WrittenFormIsExact) {
  // The parameters are given out of order on purpose for the check below: the written form sorts
  // them by key, attack before ratio before threshold. The slot's id is not part of a preset and
  // does not appear in the text.
  model::EffectSlot slot{.id = model::EffectId("fx3"),
                         .kind = model::EffectKind::Compressor,
                         .enabled = false,
                         .params = {{"threshold", -30.0F}, {"attack", 2.0F}, {"ratio", 0.5F}}};
  Preset p = Preset::effect("压 \"bus\"", slot);
  p.format = 0;  // always written as 1
  // Quotes in the name are escaped while Chinese characters are written as they are. Whole floats
  // keep their ".0", and there is no newline after the last brace.
  EXPECT_EQ(p.json_text(),
            "{\n"
            "  \"format\": 1,\n"
            "  \"name\": \"压 \\\"bus\\\"\",\n"
            "  \"kind\": \"effect\",\n"
            "  \"effect\": {\n"
            "    \"kind\": \"compressor\",\n"
            "    \"enabled\": false,\n"
            "    \"params\": {\n"
            "      \"attack\": 2.0,\n"
            "      \"ratio\": 0.5,\n"
            "      \"threshold\": -30.0\n"
            "    }\n"
            "  }\n"
            "}");

  Preset inst{
      .name = "s",
      .body = model::Instrument(model::Instrument::SoundFont{.sf_ref = "r", .bank = 1, .program = 2})};
  // The type key comes first, the whole-number fields have no decimal point, and an empty params
  // object stays on one line.
  EXPECT_EQ(inst.json_text(),
            "{\n  \"format\": 1,\n  \"name\": \"s\",\n  \"kind\": \"instrument\",\n  \"instrument\": {\n"
            "    \"type\": \"soundfont\",\n    \"sf_ref\": \"r\",\n    \"bank\": 1,\n    \"program\": 2,\n"
            "    \"params\": {}\n  }\n}");

  // An empty chain is a valid preset: its effects key is written as an empty list, not left out.
  Preset empty_chain{.name = "e", .body = std::vector<EffectPreset>{}};
  EXPECT_EQ(empty_chain.json_text(),
            "{\n  \"format\": 1,\n  \"name\": \"e\",\n  \"kind\": \"chain\",\n  \"effects\": []\n}");
}

TEST(PresetFile, ChainFromSlotsRoundTrips) {
  const std::vector<model::EffectSlot> slots = {
      {.id = model::EffectId("fx1"),
       .kind = model::EffectKind::Eq,
       .enabled = true,
       .params = {{"b2_gain", 0.1F}}},
      {.id = model::EffectId("fx2"), .kind = model::EffectKind::Volshaper, .enabled = false, .params = {}},
  };
  const Preset p = Preset::chain("链", slots);
  EXPECT_EQ(p.format, 1U);
  const auto& list = std::get<std::vector<EffectPreset>>(p.body);
  ASSERT_EQ(list.size(), 2U);
  // The slots hold enum values, while the preset stores the kind as lower-case text.
  EXPECT_EQ(list[0].kind, "eq");
  EXPECT_EQ(list[1].kind, "volshaper");
  EXPECT_FALSE(list[1].enabled);
  // Searching up to the line break proves that nothing follows "0.1". Widened to a double first,
  // the same value would print as 0.10000000149011612.
  EXPECT_NE(p.json_text().find("\"b2_gain\": 0.1\n"), std::string::npos);  // 32-bit shortest form
  auto back = Preset::parse(p.json_text());
  ASSERT_TRUE(back.has_value()) << back.error();
  // Compares the whole preset, so a field lost in either direction shows up here.
  EXPECT_EQ(*back, p);
}

// Regression: a parameter value without a JSON number form must not make an unreadable file.
TEST(PresetFile, NonFiniteValuesStillWriteReadableFiles) {
  // JSON has no notation for NaN or infinity, so the writer has to replace or drop them. One
  // ordinary value is included to show that its neighbours are unaffected.
  Preset p{.name = "n",
           .body = model::Instrument(model::Instrument::SynthPatch{
               .preset = "", .params = {{"a", NAN}, {"b", INFINITY}, {"c", -INFINITY}, {"d", 1.0F}}})};
  auto back = Preset::parse(p.json_text());
  ASSERT_TRUE(back.has_value()) << back.error();
  const auto& params = std::get<model::Instrument>(back->body).params();
  // A NaN parameter is left out altogether, while the infinities become the largest and the lowest
  // float. These limits must survive the trip through text exactly.
  EXPECT_FALSE(params.contains("a"));
  EXPECT_EQ(params.at("b"), std::numeric_limits<float>::max());
  EXPECT_EQ(params.at("c"), std::numeric_limits<float>::lowest());
  EXPECT_EQ(params.at("d"), 1.0F);
}

TEST(PresetFile, FactoryTextsAreTheWrittenForm) {
  const auto texts = tavrin::agent::presets::factory_texts();
  // Five instruments and two chains; adding or removing a factory preset means changing this
  // number.
  ASSERT_EQ(texts.size(), 7U);
  for (std::string_view text : texts) {
    auto p = Preset::parse(text);
    ASSERT_TRUE(p.has_value()) << p.error();
    // Each factory text ends in a newline that json_text does not write. Apart from that the bytes
    // must match, so a change to the writer's layout also means changing the factory texts.
    EXPECT_EQ(p->json_text() + "\n", text);
  }
}

TEST(PresetFile, KindArgument) {
  using tavrin::agent::presets::read_optional_preset_kind;
  using tavrin::base::Json;
  // A null argument is valid and means no particular kind; it is not an error.
  EXPECT_EQ(read_optional_preset_kind(Json(nullptr)).value(), std::nullopt);
  EXPECT_EQ(read_optional_preset_kind(Json("chain")).value(), PresetKind::Chain);
  auto bad = read_optional_preset_kind(Json("sound"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(),
            "unknown variant `sound`, expected one of `instrument`, `effect`, `chain`");
  // A number is refused outright, not converted to a kind.
  EXPECT_FALSE(read_optional_preset_kind(Json(3)).has_value());

  // Compares the compact text, so the order of the keys counts too. The adjacent raw strings join
  // into one string without line breaks.
  EXPECT_EQ(
      tavrin::base::json_text(tavrin::agent::presets::preset_kind_definition()),
      R"({"oneOf":[{"type":"string","const":"instrument","description":"A channel's instrument with its )"
      R"(parameters."},{"type":"string","const":"effect","description":"One effect with its parameters."},)"
      R"({"type":"string","const":"chain","description":"The whole effect chain of a mixer strip."}],)"
      R"("description":"What a preset holds."})");
}

}  // namespace
