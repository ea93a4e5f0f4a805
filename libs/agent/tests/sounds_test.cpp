// Sound identifiers: printing, resolving (factory drums, synth presets, General MIDI programs, presets),
// drum roles and drum row sounds.
#include "agent/presets/sounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "agent/catalog/capability.hpp"
#include "agent/presets/presets_store.hpp"
#include "agent/tests/presets_temp_home.hpp"
#include "agent/tools/tools_all.hpp"
#include "base/text.hpp"
#include "dsp/drums.hpp"
#include "dsp/presets.hpp"

namespace {

namespace fs = std::filesystem;
namespace model = tavrin::model;
using namespace tavrin::agent::sounds;
using I = model::Instrument;

// Checks sound ids in both directions: sound_id turns an instrument into text, and resolve_in
// turns text into a named instrument with an optional warning, or into an error string. Besides
// the id, resolve_in takes two optional folders, one for the shipped assets and one for saved
// presets. Tests that need the SoundFont get its folder from gm_assets and skip when there is
// none. Messages are compared word for word, so a changed wording in the library has to be changed
// here too. The last test collects ids from the tool texts with example_ids and resolves each one.
constexpr std::string_view kHelp =
    "音色 id 的写法：drums/kick（内置鼓）、synth/Sub Bass（合成器预置）、sf/0/4 或 sf/E.Piano 1"
    "（SoundFont：bank/program 或名字）。用 list_sounds {query} 搜";

// As the assets argument this means no SoundFont can be found. As the presets argument it does not
// mean "no presets": resolve_in then falls back to the data folder's presets folder.
const std::optional<fs::path> kNoFolder;

// Decides by the preset list and not by whether the folder exists, so an assets folder without a
// usable SoundFont gives nullopt and the tests that depend on it skip.
std::optional<fs::path> gm_assets() {
  const fs::path assets = fs::path(TAVRIN_SOURCE_DIR) / "assets";
  if (soundfont_presets(assets).empty()) return std::nullopt;
  return assets;
}

TEST(SoundId, Forms) {
  // Only references into the factory drums and the General MIDI SoundFont get the short form.
  // Other samples keep their whole reference after "sample:", and another SoundFont keeps its own
  // between "sf:" and the bank and program.
  const std::vector<std::pair<I, std::string>> cases = {
      {I::Sampler{.sample_ref = "factory:drums/hat-open"}, "drums/hat-open"},
      {I::Sampler{.sample_ref = ""}, "sampler(empty)"},
      {I::Sampler{.sample_ref = "user:loops/a.wav"}, "sample:user:loops/a.wav"},
      {I::SoundFont{.sf_ref = std::string(kGmSoundFontRef), .bank = 128, .program = 0}, "sf/128/0"},
      {I::SoundFont{.sf_ref = "file:/x.sf2", .bank = 1, .program = 2}, "sf:file:/x.sf2/1/2"},
      {I::synth(), "synth"},
      {I::SynthPatch{.preset = "Sub Bass"}, "synth/Sub Bass"},
  };
  for (const auto& [inst, id] : cases) EXPECT_EQ(sound_id(inst), id);
}

TEST(ResolveSound, DrumsAndSynth) {
  struct Case {
    std::string id;
    std::string name;
    I instrument;
  };
  // The kind and the name are matched without regard to case or outer blanks, and a drum is found
  // by its id or its display name ("closed hat"). The closed hat also brings its choke parameter.
  // "sub" fits both Sub Bass and Sub Boom, and this table fixes the pick as Sub Boom. An empty
  // name after "synth/" gives the plain synth.
  const std::vector<Case> cases = {
      {"  Drums/KICK \t", "Kick", I::Sampler{.sample_ref = "factory:drums/kick"}},
      {"drum/closed hat", "Closed Hat",
       I::Sampler{.sample_ref = "factory:drums/hat-closed", .params = {{"choke", 1.0F}}}},
      {"drums/ Tom-Low ", "Low Tom", I::Sampler{.sample_ref = "factory:drums/tom-low"}},
      {"synth/sub bass", "Sub Bass", tavrin::dsp::find_synth_preset("Sub Bass")->instrument()},
      {"SYNTH/sub", "Sub Boom", tavrin::dsp::find_synth_preset("Sub Boom")->instrument()},
      {"synth", "Synth", I::synth()},
      {"synth/   ", "Synth", I::synth()},
  };
  for (const auto& c : cases) {
    auto r = resolve_in(c.id, kNoFolder, kNoFolder);
    ASSERT_TRUE(r.has_value()) << c.id << ": " << r.error();
    EXPECT_EQ(r->name, c.name) << c.id;
    EXPECT_EQ(r->instrument, c.instrument) << c.id;
    EXPECT_FALSE(r->warning.has_value());
    // Leaving out the first letter lets one search match both "Drums/" and "drum/". Whatever
    // spelling came in, the instrument prints back under "drums/".
    if (c.id.find("rum") != std::string::npos) {
      EXPECT_EQ(sound_id(r->instrument).substr(0, 6), "drums/");
    }
  }
}

TEST(ResolveSound, Failures) {
  const std::string drums =
      "kick、kick-sub、snare、snare-tight、clap、rim、hat-closed、hat-open、cymbal、tom-low、tom-mid、tom-"
      "high、"
      "conga-low、conga-high、cowbell、clave、shaker";
  // An unknown id is echoed trimmed but with its case kept; "User/" with a capital is not taken as
  // the preset kind and gets the general help. A single number is a program in bank 0, so "sf/200"
  // is reported as sf/0/200. Bank 70000 is echoed in full, which shows that it is not cut down to
  // 16 bits before the range check.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"drums/kick2", "没有内置鼓「kick2」；有：" + drums},
      {"kick", "不认识的音色「kick」。" + std::string(kHelp)},
      {" User/My Bass ", "不认识的音色「User/My Bass」。" + std::string(kHelp)},
      {"", "不认识的音色「」。" + std::string(kHelp)},
      {"sf", std::string(kHelp)},
      {"sf/", std::string(kHelp)},
      {"sf/0/200", "sf/0/200 超出范围：bank 0（旋律）或 128（鼓组），program 0–127"},
      {"sf/200", "sf/0/200 超出范围：bank 0（旋律）或 128（鼓组），program 0–127"},
      {"soundfont/70000/0", "sf/70000/0 超出范围：bank 0（旋律）或 128（鼓组），program 0–127"},
      {"sf/piano", "找不到内置 SoundFont 文件，不能按名字找音色；可以写编号，例如 sf/0/4"},
  };
  for (const auto& [id, text] : cases) {
    auto r = resolve_in(id, kNoFolder, kNoFolder);
    ASSERT_FALSE(r.has_value()) << id;
    EXPECT_EQ(r.error(), text) << id;
  }
  // The blank after the slash stays in the echoed name. Only the start and the end of the preset
  // list are compared, so a preset added in the middle does not break this test.
  auto synth = resolve_in("synth/ Nope", kNoFolder, kNoFolder);
  ASSERT_FALSE(synth.has_value());
  EXPECT_TRUE(synth.error().starts_with("没有合成器预置「 Nope」；有：Supersaw Lead、Reese Bass、"))
      << synth.error();
  EXPECT_TRUE(synth.error().ends_with("、FM Bell、Pluck 2")) << synth.error();
}

TEST(ResolveSound, NumericProgramWithoutTheSoundFont) {
  // No folder and a folder that does not exist must behave alike. A numbered id needs no look-up,
  // so it still resolves, with a name made from its numbers and a warning that the channel will be
  // silent; "sf/piano" in the table above fails because a name has to be looked up.
  for (const std::optional<fs::path>& assets : {kNoFolder, std::optional<fs::path>("/nonexistent-assets")}) {
    auto r = resolve_in("sf/0/4", assets, kNoFolder);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->name, "SF 0/4");
    EXPECT_EQ(r->warning, "找不到内置 SoundFont 文件，这个通道渲染时会是静音");
    EXPECT_EQ(r->instrument,
              I(I::SoundFont{.sf_ref = std::string(kGmSoundFontRef), .bank = 0, .program = 4}));
    EXPECT_EQ(sound_id(r->instrument), "sf/0/4");
  }
  EXPECT_TRUE(soundfont_presets(kNoFolder).empty());
}

TEST(ResolveSound, GeneralMidiPrograms) {
  const auto assets = gm_assets();
  if (!assets) GTEST_SKIP() << "the General MIDI SoundFont is not installed";
  const auto list = soundfont_presets(assets);
  // Points into list, so list has to stay alive and unchanged for as long as four is used.
  const auto* four = [&]() -> const tavrin::dsp::SfPreset* {
    for (const auto& p : list) {
      if (p.bank == 0 && p.program == 4) return &p;
    }
    return nullptr;
  }();
  ASSERT_NE(four, nullptr);

  // Four spellings of one program: the bank left out (0 is assumed), both numbers, blanks and a
  // plus sign around the numbers, and the long kind name.
  for (const char* id : {"sf/4", "sf/0/4", "SF/ 0 / +4", "soundfont/0/4"}) {
    auto r = resolve_in(id, assets, kNoFolder);
    ASSERT_TRUE(r.has_value()) << id << ": " << r.error();
    EXPECT_EQ(r->name, four->name);
    EXPECT_FALSE(r->warning.has_value());
    EXPECT_EQ(sound_id(r->instrument), "sf/0/4");
  }
  // With the SoundFont loaded, bank 7 is reported as missing from it and not as out of range.
  // Three numbers are no bank and program pair, so "1/2/3" is searched as a name.
  EXPECT_EQ(resolve_in("sf/7/4", assets, kNoFolder).error(),
            "SoundFont 里没有 bank 7 program 4；用 list_sounds {\"kind\":\"sf\",\"query\":\"…\"} 搜");
  EXPECT_EQ(resolve_in("sf/1/2/3", assets, kNoFolder).error(),
            "SoundFont 里没有名字含「1/2/3」的音色；用 list_sounds {\"kind\":\"sf\",\"query\":\"piano\"} 搜");

  // By name: an exact name (any case) finds that preset; a prefix finds the first preset it begins.
  const auto& last = list.back();
  // The last preset is the demanding choice: if an earlier name merely began with the same text,
  // taking the first prefix match would return the wrong preset.
  auto by_name = resolve_in("sf/ " + tavrin::base::ascii_lower(last.name) + " ", assets, kNoFolder);
  ASSERT_TRUE(by_name.has_value()) << by_name.error();
  EXPECT_EQ(by_name->name, last.name);
  const std::string prefix = tavrin::base::to_lower(four->name).substr(0, 3);
  auto by_prefix = resolve_in("sf/" + prefix, assets, kNoFolder);
  ASSERT_TRUE(by_prefix.has_value());
  // Works out the expected preset by walking the list in file order, since the first name that
  // begins with the prefix should win.
  for (const auto& p : list) {
    const std::string lower = tavrin::base::to_lower(p.name);
    // A name equal to the whole prefix is an exact match, not a prefix match, so there is nothing
    // to compare.
    if (lower == prefix) break;
    if (lower.starts_with(prefix)) {
      EXPECT_EQ(by_prefix->name, p.name);
      break;
    }
  }
}

class ResolvePresetTest : public tavrin::agent::testing::TempHome {};

TEST_F(ResolvePresetTest, UserAndFactoryPresets) {
  namespace presets = tavrin::agent::presets;
  const presets::PresetStore store(root() / "lib");
  // Of the three parameters only drive is known to the instrument. Saving accepts them all;
  // resolving drops the other two and names them in one joined warning, aa before zz although zz
  // is given first here.
  ASSERT_TRUE(store
                  .save(presets::Preset{.name = "My Bass",
                                        .body = I(I::SynthPatch{
                                            .preset = "Saw Bass",
                                            .params = {{"zz", 1.0F}, {"drive", 5.0F}, {"aa", 2.0F}}})},
                        false)
                  .has_value());
  // Outer blanks and case do not matter for the look-up, but the result carries the name as it was
  // saved.
  auto user = resolve_in(" user/my bass ", kNoFolder, store.folder());
  ASSERT_TRUE(user.has_value()) << user.error();
  EXPECT_EQ(user->name, "My Bass");
  EXPECT_EQ(user->instrument, I(I::SynthPatch{.preset = "Saw Bass", .params = {{"drive", 5.0F}}}));
  EXPECT_EQ(user->warning, "音源 没有参数 aa，跳过了；音源 没有参数 zz，跳过了");

  auto factory = resolve_in("factory/screech", kNoFolder, store.folder());
  ASSERT_TRUE(factory.has_value());
  EXPECT_EQ(factory->name, "Screech");
  EXPECT_FALSE(factory->warning.has_value());

  // Chains are not sounds; the store's own message comes back unchanged.
  auto chain = resolve_in("factory/Trap 母带链", kNoFolder, store.folder());
  ASSERT_FALSE(chain.has_value());
  EXPECT_TRUE(chain.error().starts_with("没有音源预设「factory/Trap 母带链」；有：factory/Wobble 1/8、"))
      << chain.error();

  // Without a folder of its own, the data folder's presets folder (TAVRIN_HOME here) is used.
  const presets::PresetStore home_store(root() / "data" / "presets");
  ASSERT_TRUE(home_store.save(presets::Preset{.name = "Home", .body = I::synth()}, false).has_value());
  auto home = resolve_in("user/Home", kNoFolder, std::nullopt);
  ASSERT_TRUE(home.has_value()) << home.error();
  EXPECT_EQ(home->name, "Home");
}

TEST(DrumRoles, RolesAndRowSounds) {
  // The role comes from the reference's text, not from the list of built-in drums: "rimshot" and
  // "crash" have roles although no built-in drum has those names. Case counts here, so "Kick" has
  // none, and a plain "tom" is the middle one, T2.
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> roles = {
      {"kick", "K"},    {"kick-sub", "K"},      {"snare-tight", "S"},   {"clap", "C"},
      {"rimshot", "R"}, {"hihat", "H"},         {"hat-closed", "H"},    {"openhat", "O"},
      {"crash", "CR"},  {"tom-high", "T1"},     {"tom", "T2"},          {"tom-low", "T3"},
      {"shaker", "P"},  {"ride", std::nullopt}, {"Kick", std::nullopt},
  };
  for (const auto& [name, role] : roles) {
    EXPECT_EQ(drum_role(I::Sampler{.sample_ref = "factory:drums/" + name}), role) << name;
  }
  // Only factory drum references have a role. A user sample called kick has none, and neither has
  // a SoundFont channel in drum bank 128.
  EXPECT_EQ(drum_role(I::Sampler{.sample_ref = "user:kick"}), std::nullopt);
  EXPECT_EQ(drum_role(I::SoundFont{.sf_ref = std::string(kGmSoundFontRef), .bank = 128}), std::nullopt);
  // Every factory drum has a role.
  for (const auto& d : tavrin::dsp::drums::SOUNDS) {
    // These ids are used as sample references just as they stand, without the "factory:drums/" put
    // in front of the names above.
    EXPECT_TRUE(drum_role(I::Sampler{.sample_ref = std::string(d.id)}).has_value()) << d.id;
  }

  // Not the inverse of drum_role: a shaker has role P, yet row P sounds the cowbell, and CR and RD
  // share the cymbal. Letters match in either case, but blanks are not trimmed, so "K " finds
  // nothing.
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> rows = {
      {"rd", "drums/cymbal"}, {"CR", "drums/cymbal"}, {"k", "drums/kick"}, {"t1", "drums/tom-high"},
      {"P", "drums/cowbell"}, {"X", std::nullopt},    {"", std::nullopt},  {"K ", std::nullopt},
  };
  for (const auto& [letter, id] : rows) EXPECT_EQ(drum_row_sound(letter), id) << letter;
  // Every row sound resolves.
  for (const char* letter : {"K", "S", "C", "H", "O", "R", "P", "T1", "T2", "T3", "CR", "RD"}) {
    EXPECT_TRUE(resolve_in(*drum_row_sound(letter), kNoFolder, kNoFolder).has_value()) << letter;
  }
}

// The sound ids a text shows as examples: "drums/…", "synth/…", "sf/…" and "factory/…" up to a quote, a
// bracket, a list mark or the words or/and/或. Placeholders ("synth/<preset>", "factory/<name>") and a
// sample reference's "factory:drums/…" are no ids; "user/…" names what the user saved.
std::vector<std::string> example_ids(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kKinds = {"drums/", "synth/", "sf/", "factory/"};
  // The backslash is needed for dumped schemas, where a quote inside a text is written as \". The
  // English words carry blanks on both sides so that an "or" inside a name does not cut it. A full
  // stop is not listed because "E.Piano 1" contains one.
  static constexpr std::array<std::string_view, 18> kEnds = {
      "\"", "\\", ",", "(", ")", "{", "}", "[", "]", ";", "`", "\n", " or ", " and ", "（", "）", "、", "，"};
  static constexpr std::array<std::string_view, 7> kMoreEnds = {"；", "：", "…", "或", "也", "。", ": "};
  std::vector<std::string> out;
  for (std::string_view kind : kKinds) {
    for (std::size_t at = text.find(kind); at != std::string_view::npos; at = text.find(kind, at + 1)) {
      if (at > 0) {
        // A kind that continues a longer word or path is no id of its own: in "factory:drums/kick"
        // the colon before "drums/" rules it out. The cast matters because isalnum is undefined
        // for negative values, which bytes of Chinese text can be where char is signed.
        const char before = text[at - 1];
        if (std::isalnum(static_cast<unsigned char>(before)) || before == ':' || before == '/' ||
            before == '_' || before == '-' || before == '.') {
          continue;
        }
      }
      std::size_t end = text.size();
      for (auto set :
           {std::span<const std::string_view>(kEnds), std::span<const std::string_view>(kMoreEnds)}) {
        // The nearest end mark wins. A mark that does not occur gives npos, the largest value, and
        // so leaves end as it was.
        for (std::string_view e : set) end = std::min(end, text.find(e, at + kind.size()));
      }
      // A "<" before the end marks a placeholder such as "synth/<preset>"; one further on belongs
      // to other text and does no harm.
      const std::size_t placeholder = text.find('<', at);
      if (placeholder < end) continue;
      // Trailing blanks and full stops are sentence punctuation: "sf/E.Piano 1." loses only its
      // last dot. If nothing but the kind is left, as with a bare "drums/", the match is dropped.
      std::string id(text.substr(at, end - at));
      while (!id.empty() && (id.back() == ' ' || id.back() == '.')) id.pop_back();
      if (id.size() > kind.size()) out.push_back(std::move(id));
    }
  }
  return out;
}

// Every sound id that a tool's description, example or argument schema, a capability recipe or the sound
// id help shows resolves against the shipped assets (the General MIDI SoundFont names its electric piano
// "E.Piano 1").
TEST_F(ResolvePresetTest, EveryExampleSoundIdInTheCatalogueResolves) {
  const auto assets = gm_assets();
  if (!assets) GTEST_SKIP() << "the General MIDI SoundFont is not installed";
  std::vector<std::string> texts;
  for (const auto& tool : tavrin::agent::all_tools().catalogue.tools) {
    texts.push_back(tool.description);
    texts.push_back(tool.example);
    texts.push_back(tool.schema().dump());
  }
  for (const auto& task : tavrin::agent::discover::capability_table()) texts.push_back(task.recipe);
  for (const auto& c : tavrin::agent::discover::categories()) texts.emplace_back(c.description);
  // Fails on purpose: the error for a word without a kind carries the id help, whose examples are
  // then checked with the rest.
  const auto unknown = resolve_in("piano", assets, root() / "lib");
  ASSERT_FALSE(unknown.has_value());
  texts.push_back(unknown.error());

  std::set<std::string> ids;
  for (const auto& t : texts) {
    for (auto& id : example_ids(t)) ids.insert(std::move(id));
  }
  // The texts show at least these, so the walk finds what it should.
  for (const char* id : {"drums/kick", "synth/Sub Bass", "sf/0/4", "sf/E.Piano 1", "factory/Wobble 1/8"}) {
    EXPECT_TRUE(ids.contains(id)) << id;
  }
  // EXPECT instead of ASSERT lets one run report every id that does not resolve.
  for (const auto& id : ids) {
    const auto r = resolve_in(id, assets, root() / "lib");
    EXPECT_TRUE(r.has_value()) << id << ": " << (r ? "" : r.error());
  }
}

}  // namespace
