// The factory library's entries (with and without a SoundFont) and the search.
#include "browser/library.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/tests/sf2_bytes.hpp"

namespace tavrin::app {
namespace {

// A temporary assets folder holding "soundfonts/GeneralUser-GS.sf2" with presets at the given
// (bank, program, name).
class SoundFontAssets {
 public:
  struct P {
    std::uint16_t bank;
    std::uint16_t program;
    std::string name;
  };
  // A failed mkdtemp is checked with EXPECT because gtest's ASSERT macros return from the
  // function, which a constructor does not allow.
  explicit SoundFontAssets(const std::vector<P>& presets) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/tavrin-browser-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    EXPECT_NE(made, nullptr);
    root_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root_ / "soundfonts");
    dsp::testing::Sf2Bank bank = dsp::testing::sine_bank();
    // Copied, not referenced, because the next line destroys the preset that owns the zones. All
    // presets written then share the same zones and differ only in name, program and bank.
    const auto zones = bank.presets.front().zones;
    bank.presets.clear();
    // The field order changes here: {0, 33, "Finger Bass"} goes in as name, program 33, bank 0.
    // Swapping the two numbers would still compile.
    for (const auto& p : presets) bank.presets.push_back({p.name, p.program, p.bank, zones});
    const auto bytes = bank.bytes();
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before a
    // test loads the file.
    std::ofstream(root_ / "soundfonts" / "GeneralUser-GS.sf2", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~SoundFontAssets() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// The result points into the entries behind the span, so the library must outlive it. Null means
// no entry has this id.
const SoundEntry* find(std::span<const SoundEntry> entries, std::string_view id) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const SoundEntry& e) { return e.id == id; });
  return it == entries.end() ? nullptr : &*it;
}

// Translates search hits, which are indexes into entries, to ids and keeps the order of the hits,
// so comparisons also check the order.
std::vector<std::string> ids_of(std::span<const SoundEntry> entries, const std::vector<std::size_t>& hits) {
  std::vector<std::string> out;
  for (std::size_t i : hits) out.push_back(entries[i].id);
  return out;
}

TEST(FactoryLibrary, WithoutSoundFontHoldsDrumsThenSynthPresets) {
  // Having no assets folder and having one that does not exist must give the same list.
  for (const auto& assets : {std::optional<std::filesystem::path>{},
                             std::optional<std::filesystem::path>{"/nonexistent/tavrin-assets"}}) {
    const FactoryLibrary lib = FactoryLibrary::load(assets);
    const auto s = lib.sounds();
    // 17 drums and 27 synth presets. ASSERT stops the test here because the loops below index up
    // to 43.
    ASSERT_EQ(s.size(), 44u);
    for (std::size_t i = 0; i < 17; ++i) EXPECT_EQ(s[i].category, SoundCategory::Drum) << i;
    for (std::size_t i = 17; i < 44; ++i) EXPECT_EQ(s[i].category, SoundCategory::Synth) << i;
    EXPECT_EQ(s[0].id, "drums/kick");
    EXPECT_EQ(s[16].id, "drums/shaker");
  }
}

TEST(FactoryLibrary, DrumEntries) {
  const FactoryLibrary lib = FactoryLibrary::load(std::nullopt);
  struct Case {
    std::string_view id, name, group, detail;
  };
  // A sample of the drums, with at least one from each of the five groups named here.
  const Case cases[] = {
      {"drums/kick", "底鼓", "底鼓", "Kick"},       {"drums/kick-sub", "低频底鼓", "底鼓", "Sub Kick"},
      {"drums/rim", "鼓边", "军鼓", "Rim Shot"},    {"drums/hat-open", "开镲", "镲片", "Open Hat"},
      {"drums/cymbal", "吊镲", "镲片", "Cymbal"},   {"drums/tom-mid", "中音嗵鼓", "嗵鼓", "Mid Tom"},
      {"drums/shaker", "沙锤", "打击乐", "Shaker"},
  };
  for (const auto& c : cases) {
    const SoundEntry* e = find(lib.sounds(), c.id);
    ASSERT_NE(e, nullptr) << c.id;
    EXPECT_EQ(e->name, c.name);
    EXPECT_EQ(e->group, c.group);
    EXPECT_EQ(e->detail, c.detail);
  }
  // Only the two hats carry a choke group; every drum plays its full factory sample reference.
  int choked = 0;
  for (const auto& e : lib.sounds()) {
    if (e.category != SoundCategory::Drum) continue;
    const auto* sampler = std::get_if<model::Instrument::Sampler>(&e.instrument.value);
    ASSERT_NE(sampler, nullptr) << e.id;
    // The sample reference follows from the id: "drums/kick" plays "factory:drums/kick".
    EXPECT_EQ(sampler->sample_ref, "factory:" + e.id);
    if (e.id == "drums/hat-closed" || e.id == "drums/hat-open") {
      EXPECT_EQ(sampler->params, (model::ParamMap{{"choke", 1.0f}}));
      ++choked;
    } else {
      EXPECT_TRUE(sampler->params.empty()) << e.id;
    }
  }
  // The loop only checks hats that it meets, so this count catches one that is missing from the
  // library.
  EXPECT_EQ(choked, 2);
}

TEST(FactoryLibrary, SynthEntries) {
  const FactoryLibrary lib = FactoryLibrary::load(std::nullopt);
  // Groups are collected in the order they first appear, so the comparison at the end fixes their
  // order as well as their names.
  std::vector<std::string> groups;
  for (const auto& e : lib.sounds()) {
    if (e.category != SoundCategory::Synth) continue;
    // The preset name appears in three places, as the entry's name, in its id and in the patch,
    // and they have to agree.
    EXPECT_EQ(e.id, "synth/" + e.name);
    const auto* patch = std::get_if<model::Instrument::SynthPatch>(&e.instrument.value);
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->preset, e.name);
    if (std::find(groups.begin(), groups.end(), e.group) == groups.end()) groups.push_back(e.group);
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"主音", "贝斯", "拨弦", "铺底", "键盘", "效果"}));
}

TEST(FactoryLibrary, SoundFontProgramsSortedAndGrouped) {
  // The presets are written out of order, and one name has blanks around it. The library has to
  // sort by bank, then program, and trim the name.
  const SoundFontAssets assets({{128, 0, "Standard Kit"},
                                {0, 127, "Gunshot"},
                                {8, 4, "Detuned EP"},
                                {0, 0, "  Grand Piano "},
                                {0, 33, "Finger Bass"}});
  const FactoryLibrary lib = FactoryLibrary::load(assets.root());
  const auto s = lib.sounds();
  // The 44 entries that exist without a SoundFont, plus these 5.
  ASSERT_EQ(s.size(), 49u);
  struct Case {
    std::string_view id, name, group, detail;
  };
  const Case expected[] = {
      {"sf/0/0", "Grand Piano", "钢琴", "bank 0 · program 0"},
      {"sf/0/33", "Finger Bass", "贝斯", "bank 0 · program 33"},
      {"sf/0/127", "Gunshot", "音效", "bank 0 · program 127"},
      {"sf/8/4", "Detuned EP", "变体音色", "bank 8 · program 4"},
      {"sf/128/0", "Standard Kit", "鼓组", "bank 128 · program 0"},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // SoundFont entries come after the 17 drums, so they take positions 17 to 21.
    const SoundEntry& e = s[17 + i];
    EXPECT_EQ(e.id, expected[i].id);
    EXPECT_EQ(e.name, expected[i].name);
    EXPECT_EQ(e.group, expected[i].group);
    EXPECT_EQ(e.detail, expected[i].detail);
    EXPECT_EQ(e.category, SoundCategory::SoundFont);
  }
  // Position 21 is the last of the five, the kit in bank 128. The reference has no file extension,
  // unlike the file on disk.
  EXPECT_EQ(s[21].instrument,
            model::Instrument(model::Instrument::SoundFont{"factory:soundfonts/GeneralUser-GS", 128, 0, {}}));
  // The synth presets follow directly after the SoundFont entries.
  EXPECT_EQ(s[22].category, SoundCategory::Synth);
}

TEST(FactoryLibrary, GeneralMidiFamilies) {
  const std::string_view families[16] = {"钢琴",     "半音打击", "风琴", "吉他", "贝斯",     "弦乐",
                                         "合奏",     "铜管",     "簧管", "笛",   "合成主音", "合成铺底",
                                         "合成效果", "民族",     "打击", "音效"};
  for (int program = 0; program < 128; ++program) {
    // In bank 0 each family covers eight programs in a row, so integer division gives the index:
    // program 33 gives 33 / 8 = 4, "贝斯".
    EXPECT_EQ(soundfont_group(0, static_cast<std::uint8_t>(program)), families[program / 8]) << program;
  }
  // These calls test the edges of the bank ranges: 1 and 127 are variants whatever the program,
  // and from 128 on everything tested is a drum kit.
  EXPECT_EQ(soundfont_group(1, 0), "变体音色");
  EXPECT_EQ(soundfont_group(127, 5), "变体音色");
  EXPECT_EQ(soundfont_group(128, 5), "鼓组");
  EXPECT_EQ(soundfont_group(16383, 0), "鼓组");
}

TEST(FactoryLibrary, CategoryFolders) {
  const std::pair<std::string_view, std::string_view> expected[] = {{"我的预设", "bookmark"},
                                                                    {"鼓", "audio-lines"},
                                                                    {"SoundFont", "piano"},
                                                                    {"合成器预置", "audio-waveform"}};
  // Also fixes the order of kCategories, since both lists are walked by the same index.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(category_title(kCategories[i]), expected[i].first);
    EXPECT_EQ(category_icon(kCategories[i]), expected[i].second);
  }
}

TEST(Search, FindsByNameGroupOrDetailButNeverById) {
  std::vector<SoundFontAssets::P> programs;
  // Programs 30 to 41 reach two past the bass family on both sides, so 30, 31, 40 and 41 must stay
  // out of the "贝斯" hits.
  for (std::uint16_t p = 30; p < 42; ++p) programs.push_back({0, p, "Program " + std::to_string(p)});
  const SoundFontAssets assets(programs);
  const FactoryLibrary lib = FactoryLibrary::load(assets.root());
  const auto s = lib.sounds();

  // English: "kick" finds both kicks through their details.
  EXPECT_EQ(ids_of(s, search(s, "kick")), (std::vector<std::string>{"drums/kick", "drums/kick-sub"}));
  // Chinese: "贝斯" finds bank-0 programs 32 to 39 through their group, then the synth basses.
  const auto bass = ids_of(s, search(s, "贝斯"));
  std::vector<std::string> expected;
  for (int p = 32; p < 40; ++p) expected.push_back("sf/0/" + std::to_string(p));
  for (const auto& e : s) {
    if (e.category == SoundCategory::Synth && e.group == "贝斯") expected.push_back(e.id);
  }
  // Eight ids come from the SoundFont; more than eight proves that synth basses are in the
  // expected list too, so the comparison covers both kinds.
  EXPECT_GT(expected.size(), 8u);
  EXPECT_EQ(bass, expected);
  // Chinese name: "镲" finds the hats and the cymbal.
  EXPECT_EQ(ids_of(s, search(s, "吊镲")), (std::vector<std::string>{"drums/cymbal"}));
  // Upper-case text in the entries is lowered before matching; the query is already lowered.
  EXPECT_EQ(ids_of(s, search(s, "program 41")), (std::vector<std::string>{"sf/0/41"}));
  // search() does not lower the query itself, so a caller that passes capitals finds nothing here.
  EXPECT_TRUE(search(s, "Program 41").empty());
  // Ids are not searched.
  EXPECT_TRUE(search(s, "sf/").empty());
  EXPECT_TRUE(search(s, "drums/").empty());
  // The empty query matches everything, in list order.
  const auto all = search(s, "");
  ASSERT_EQ(all.size(), s.size());
  // Hits are indexes, so ascending values mean list order.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

}  // namespace
}  // namespace tavrin::app
