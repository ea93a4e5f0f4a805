// Parameter tables and the sound listing: exact lines for instrument and effect tables and for listings
// filtered by kind, query and limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/text/text_params.hpp"
#include "agent/text/text_sounds.hpp"
#include "model/mixfx.hpp"

namespace tavrin::agent {
namespace {

// Compares the text written for parameter tables and sound lists with literal lines. The helpers
// cut a text into lines or look for one whole line, and a third turns a listing or its error into
// one string, so that a table of cases can hold both. The parameter tests read their tables from
// the model, while most listing tests use a small fixed set of sounds. One last test gathers the
// real entries and pins their order.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    // At the last line end is npos, and substr cuts the oversized count down to what is left. The
    // piece is stored before the loop ends, so "a\nb" gives two lines, an empty text gives one
    // empty line and a final line break adds an empty line.
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Compares whole lines, so a line ending in "default 4" is not found where the text has "default 4
// = 4". The checks below rely on this to tell a shown value from a plain default.
bool has_line(const std::string& text, const std::string& line) {
  for (const std::string& l : lines_of(text)) {
    if (l == line) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Parameter tables

TEST(TextParams, LineForms) {
  const model::ParamTable eq = model::effect_params(model::EffectKind::Eq);
  // Only parameters in this map get a " = value" ending. For a choice the number is an index from
  // 0: 2 picks highshelf from lowshelf, bell, highshelf.
  const model::ParamMap stored{{"b1_freq", 120.0f}, {"b2_type", 2.0f}};
  const std::string with_values = params_table(eq, &stored);
  EXPECT_EQ(lines_of(with_values).size(), 16u);  // no preset line for the equalizer
  EXPECT_EQ(lines_of(with_values)[0], "b1_type (Band 1 Type) lowshelf|bell|highshelf default lowshelf");
  EXPECT_EQ(lines_of(with_values)[1], "b1_freq (Band 1 Frequency) 20..20000Hz default 80 = 120");
  EXPECT_TRUE(has_line(with_values, "b2_type (Band 2 Type) lowshelf|bell|highshelf default bell = highshelf"))
      << with_values;
  EXPECT_EQ(lines_of(params_table(eq, nullptr))[1], "b1_freq (Band 1 Frequency) 20..20000Hz default 80");

  const model::ParamTable comp = model::effect_params(model::EffectKind::Compressor);
  const std::string sidechain =
      "sidechain (Sidechain) trigger strip: its number or name, \"none\" = the compressor's own input "
      "default none";
  EXPECT_TRUE(has_line(params_table(comp, nullptr), "ratio (Ratio) 1..20:1 default 4"));
  EXPECT_TRUE(has_line(params_table(comp, nullptr), sidechain));
  // The sidechain value is a strip number held as a float. 2.9 is written as m2, so the fraction
  // is dropped, not rounded.
  const model::ParamMap keyed{{"sidechain", 2.9f}, {"ratio", 4.0f}};
  EXPECT_TRUE(has_line(params_table(comp, &keyed), sidechain + " = m2"));
  EXPECT_TRUE(
      has_line(params_table(comp, &keyed), "ratio (Ratio) 1..20:1 default 4 = 4"));  // stored, so shown
  // A stored 0 means no strip and adds nothing to the line, unlike the ratio above, which is
  // written even when it equals its default.
  const model::ParamMap own{{"sidechain", 0.0f}};
  EXPECT_TRUE(has_line(params_table(comp, &own), sidechain));

  EXPECT_TRUE(has_line(params_table(model::effect_params(model::EffectKind::Delay), nullptr),
                       "sync (Tempo Sync) 0|1 default 1"));
}

// The time effect has one parameter per sixteenth step. The table folds them into a single pattern
// line at the top, so no line may begin with "step", and the seven lines are pattern, presets and
// five ordinary parameters.
TEST(TextParams, TimeEffectAndPresetHeads) {
  const model::ParamTable timefx = model::effect_params(model::EffectKind::Timefx);
  const std::string head =
      "pattern (Steps) 16 letters, one per sixteenth of the bar: . normal, R repeat, B reverse, H half "
      "speed, S tape "
      "stop, G gate; a run of equal letters is one segment default \"................\"";
  const std::string presets = "preset (write-only) 卡带停止（最后一拍） | Stutter 1/16 | 半速 | Trance gate";
  const auto plain = lines_of(params_table(timefx, nullptr));
  ASSERT_EQ(plain.size(), 7u);
  EXPECT_EQ(plain[0], head);
  EXPECT_EQ(plain[1], presets);
  for (std::size_t i = 2; i < plain.size(); ++i) EXPECT_FALSE(plain[i].starts_with("step")) << plain[i];
  EXPECT_TRUE(plain[2].starts_with("repeat ("));
  EXPECT_TRUE(plain[6].starts_with("mix ("));

  // Steps not stored count as normal. Value 1 writes R and 4 writes S, so steps 1, 2 and 16 give
  // RR, thirteen dots and S.
  const model::ParamMap steps{{"step1", 1.0f}, {"step2", 1.0f}, {"step16", 4.0f}};
  EXPECT_EQ(lines_of(params_table(timefx, &steps))[0], head + " = \"RR.............S\"");

  const auto vol = lines_of(params_table(model::effect_params(model::EffectKind::Volshaper), nullptr));
  EXPECT_EQ(vol[0], "preset (write-only) Pump 1/4 | Pump 1/8 | Gate");
  EXPECT_EQ(vol.size(), 8u);

  const auto width = lines_of(params_table(model::effect_params(model::EffectKind::Width), nullptr));
  const auto width_presets = model::mixfx::fx_presets(model::EffectKind::Width);
  // The loop below indexes the presets, and the expected line is built from the model's own names
  // and descriptions, so rewording a preset needs no change here. Adding or removing one does,
  // because of this count.
  ASSERT_EQ(width_presets.size(), 4u);
  std::string expected = "preset (write-only) ";
  for (std::size_t i = 0; i < width_presets.size(); ++i) {
    if (i > 0) expected += " | ";
    expected += std::string(width_presets[i].name) + " (" + std::string(width_presets[i].description) + ")";
  }
  EXPECT_EQ(width[0], expected);
  EXPECT_EQ(width.size(), 4u);
}

TEST(TextParams, InstrumentTables) {
  const std::string sampler = params_table(model::sampler_params(), nullptr);
  EXPECT_EQ(lines_of(sampler).size(), 10u);
  // A note-number unit writes no unit text.
  EXPECT_TRUE(lines_of(sampler)[0].starts_with("root (")) << sampler;
  // The tail is three characters longer than the searched text: a space and a two-digit default.
  // Equal positions therefore prove that nothing, such as a unit, follows the default. If the text
  // were not found, npos would not match.
  EXPECT_EQ(lines_of(sampler)[0].find("..127 default"),
            lines_of(sampler)[0].size() - std::string("..127 default 60").size())
      << sampler;
  EXPECT_EQ(unit_text(model::ParamUnit::Note), "");
  EXPECT_EQ(unit_text(model::ParamUnit::Cents), "ct");
  EXPECT_EQ(unit_text(model::ParamUnit::Octaves), "oct");
}

// ---------------------------------------------------------------------------------------------------
// Sound listing

const std::vector<SoundEntry> kEntries = {
    {"drums/kick", "Kick", "drums Kick"},     {"synth/Sub Bass", "Sub Bass", "synth Bass"},
    {"sf/0/0", "Acoustic Grand Piano", "sf"}, {"sf/0/4", "Electric Piano 1", "sf"},
    {"sf/128/0", "Standard", "sf drum kit"},  {"user/My Pad", "My Pad", "preset user · warm pad"},
};

// An error comes back as "FAIL " and its message, so one string comparison covers success and
// failure.
std::string listing(const std::vector<SoundEntry>& entries, std::optional<std::string> query,
                    std::optional<std::string> kind, std::optional<std::uint64_t> limit) {
  auto r = sound_listing(entries, query, kind, limit);
  return r ? *r : "FAIL " + r.error();
}

// Without a query or kind, SoundFont entries are folded into one summary line at the end; a query
// or the kind sf lists them one by one.
TEST(TextSounds, Listings) {
  const std::string summary =
      "sf: 3 个 SoundFont 音色（General MIDI），用 query 搜，例如 {\"query\":\"piano\"}；sf/0/<program> "
      "也可直接用";
  const std::string none =
      "没有匹配的音色；名字是英文（piano、bass、strings、pad、lead、organ、guitar、brass、flute、kick、snare"
      "、hat）";
  struct Case {
    std::string name;
    std::optional<std::string> query, kind;
    std::optional<std::uint64_t> limit;
    std::string text;
  };
  // Words of a query are matched without regard to case, and all of them must occur, in the name
  // or the category: "drum kit" finds Standard but not Kick, which has no "kit". A blank query
  // counts as none, while a blank kind is an error. Limit 0 is raised to 1, and the count of
  // sounds left over excludes the folded SoundFont entries: three others minus one shown leaves 2.
  const std::vector<Case> cases = {
      {"browse",
       {},
       {},
       {},
       "drums/kick Kick [drums Kick]\nsynth/Sub Bass [synth Bass]\nuser/My Pad [preset user · warm pad]\n" +
           summary},
      {"query any case", "PIANO", {}, {}, "sf/0/0 Acoustic Grand Piano [sf]\nsf/0/4 Electric Piano 1 [sf]"},
      {"every word", "electric  piano", {}, {}, "sf/0/4 Electric Piano 1 [sf]"},
      {"kind trimmed", {}, " Drums ", {}, "drums/kick Kick [drums Kick]"},
      {"kind sf",
       {},
       "sf",
       {},
       "sf/0/0 Acoustic Grand Piano [sf]\nsf/0/4 Electric Piano 1 [sf]\nsf/128/0 Standard [sf drum kit]"},
      {"limit 0 lists one",
       {},
       {},
       0,
       "drums/kick Kick [drums Kick]\n… 还有 2 个，加 query 缩小或加大 limit\n" + summary},
      {"blank query",
       "   ",
       {},
       2,
       "drums/kick Kick [drums Kick]\nsynth/Sub Bass [synth Bass]\n… 还有 1 个，加 query 缩小或加大 limit\n" +
           summary},
      {"no match", "zither", {}, {}, none},
      {"category words", "drum kit", {}, {}, "sf/128/0 Standard [sf drum kit]"},
      {"unknown kind",
       {},
       "pads",
       {},
       "FAIL kind「pads」不认识：写 drums、synth、sf、user（我存的音源预设）或 factory（出厂音源预设）"},
      {"blank kind",
       {},
       "  ",
       {},
       "FAIL kind「」不认识：写 drums、synth、sf、user（我存的音源预设）或 factory（出厂音源预设）"},
  };
  for (const Case& c : cases) EXPECT_EQ(listing(kEntries, c.query, c.kind, c.limit), c.text) << c.name;

  // With no SoundFont entry in the list, the summary line gives way to a note that no file was
  // found.
  EXPECT_EQ(listing({{"drums/kick", "Kick", "drums Kick"}}, {}, {}, {}),
            "drums/kick Kick [drums Kick]\nsf: 没有找到内置 SoundFont 文件");
  std::vector<SoundEntry> many;
  for (int i = 0; i < 700; ++i)
    many.push_back({"synth/S" + std::to_string(i), "S" + std::to_string(i), "synth X"});
  // The limit of 1000 is cut to 500. That gives 500 sounds and one line for the other 700 - 500 =
  // 200; with a kind set, no summary line follows.
  const auto capped = lines_of(listing(many, {}, "synth", 1000));
  EXPECT_EQ(capped.size(), 501u);
  EXPECT_EQ(capped.back(), "… 还有 200 个，加 query 缩小或加大 limit");
}

TEST(TextSounds, GatheredEntries) {
  const auto folder = std::filesystem::temp_directory_path() / "tavrin-text-sounds-test";
  // Clears what an earlier run may have left, so no user preset can appear among the entries. It
  // also means the folder does not exist when the sounds are gathered.
  std::filesystem::remove_all(folder);
  const std::vector<SoundEntry> entries = gather_sounds(std::nullopt, folder);
  // Guards the fixed indexes below, the highest of which is 43.
  ASSERT_GE(entries.size(), 44u);
  EXPECT_EQ(entries[0], (SoundEntry{"drums/kick", "Kick", "drums Kick"}));
  EXPECT_EQ(entries[6], (SoundEntry{"drums/hat-closed", "Closed Hat", "drums Hat"}));
  EXPECT_EQ(entries[17], (SoundEntry{"synth/Supersaw Lead", "Supersaw Lead", "synth Lead"}));
  EXPECT_EQ(entries[43], (SoundEntry{"synth/Pluck 2", "Pluck 2", "synth Pluck"}));
  // With no SoundFont given and no user presets, whatever follows the first 44 entries must be a
  // factory preset.
  for (std::size_t i = 44; i < entries.size(); ++i) {
    EXPECT_TRUE(entries[i].id.starts_with("factory/")) << entries[i].id;
    EXPECT_TRUE(entries[i].category.starts_with("preset factory · ")) << entries[i].category;
  }
  // Sub Boom matches too, since "bass" is found in its category and "sub" in its name.
  const std::string sub = listing(entries, "sub bass", {}, {});
  EXPECT_TRUE(has_line(sub, "synth/Sub Bass [synth Bass]")) << sub;
  EXPECT_TRUE(has_line(sub, "synth/Sub Boom [synth Bass]")) << sub;
}

}  // namespace
}  // namespace tavrin::agent
