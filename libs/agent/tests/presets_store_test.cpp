// The preset store over a temporary presets folder: listing, finding, names, save, rename, remove.
#include "agent/presets/presets_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/tests/presets_temp_home.hpp"
#include "base/numtext.hpp"

namespace {

namespace fs = std::filesystem;
namespace model = tavrin::model;
using namespace tavrin::agent::presets;

// Checks a preset store against real files in a temporary folder, using the seven factory presets
// it also offers as fixed content. Tests put files in place either through save or as raw text
// through put, look an entry up with find or user_preset, and hand that entry to rename or remove.
// An entry is a snapshot, so after a rename it has to be looked up again. The ids below are in
// listing order, five instruments and then two chains, and several tests rely on that order.
const std::vector<std::string> kFactoryIds = {
    "factory/Wobble 1/8",  "factory/Wobble 1/16",        "factory/Growl（连奏）", "factory/Screech",
    "factory/808（滑音）", "factory/Dubstep 低音总线链", "factory/Trap 母带链",
};

// Builds the preset in memory only, with empty params; nothing reaches the disk until a test
// passes it to save or writes its json_text.
Preset synth(std::string name, std::string preset = "") {
  return Preset{
      .name = std::move(name),
      .body = model::Instrument(model::Instrument::SynthPatch{.preset = std::move(preset), .params = {}})};
}
Preset effect(std::string name, std::string kind) {
  return Preset{.name = std::move(name), .body = EffectPreset{.kind = std::move(kind)}};
}

// Keeps the listing's order, so comparing the result checks the sorting as well as the contents.
std::vector<std::string> ids(const Listing& l) {
  std::vector<std::string> out;
  for (const auto& s : l.presets) out.push_back(s.id());
  return out;
}

// Reads in binary mode so that the text can be compared byte for byte with json_text. A file that
// cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes past the store, so a test can create file names and contents that save would not produce.
// The stream is a temporary and closes at the end of the statement, so the file is complete before
// the store reads it.
void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class PresetStoreTest : public tavrin::agent::testing::TempHome {
 protected:
  // Members are constructed before SetUp runs, when there is no temporary root yet; the folder the
  // tests work on is assigned in SetUp.
  PresetStore store{"/nonexistent"};
  void SetUp() override {
    // This has to come first because it creates the folder behind root(). With root() still empty,
    // the store would point at a relative "presets" folder in the working directory.
    TempHome::SetUp();
    store = PresetStore(root() / "presets");
  }
  fs::path kind_dir(std::string_view kind) { return store.folder() / std::string(kind); }
};

TEST_F(PresetStoreTest, EmptyFolderListsTheFactoryPresets) {
  // No kind means all kinds; passing a kind narrows the list, as the two calls further down do.
  auto all = store.list(std::nullopt);
  EXPECT_EQ(ids(all), kFactoryIds);
  EXPECT_TRUE(all.problems.empty());
  for (const auto& s : all.presets) {
    EXPECT_EQ(s.origin, Origin::Factory);
    // Factory presets have no file behind them, so code that takes a path from an entry must check
    // for one.
    EXPECT_FALSE(s.path.has_value());
  }
  EXPECT_EQ(ids(store.list(PresetKind::Chain)),
            (std::vector<std::string>{"factory/Dubstep 低音总线链", "factory/Trap 母带链"}));
  EXPECT_TRUE(store.list(PresetKind::Effect).presets.empty());
  EXPECT_FALSE(fs::exists(store.folder()));  // listing creates nothing
}

TEST_F(PresetStoreTest, FactoryContentMatchesTheTable) {
  // The result is kept in a local because inst below is a reference into it.
  auto screech = store.find(std::nullopt, "Screech").value();
  const auto& inst = std::get<model::Instrument>(screech.preset.body);
  EXPECT_EQ(std::get<model::Instrument::SynthPatch>(inst.value).preset, "Square Lead");
  EXPECT_EQ(inst.params().size(), 31U);
  EXPECT_EQ(inst.params().at("lfo_delay"), 250.0F);
  EXPECT_EQ(inst.params().at("osc1_level"), -3.0F);

  // Both instruments are copied out with auto: the find result is a temporary that is gone after
  // the statement, and w8 is modified below.
  auto w8 = std::get<model::Instrument>(store.find(std::nullopt, "Wobble 1/8")->preset.body);
  auto w16 = std::get<model::Instrument>(store.find(std::nullopt, "Wobble 1/16")->preset.body);
  EXPECT_EQ(w8.params().at("lfo_div"), 1.0F);
  w8.params()["lfo_div"] = 0.0F;
  EXPECT_EQ(w8, w16);  // they differ only in lfo_div

  // The query starts with a small "t" while the preset is called "Trap", so this lookup also
  // covers matching without regard to letter case.
  auto trap = store.find(PresetKind::Chain, "trap 母带链").value();
  const auto& chain = std::get<std::vector<EffectPreset>>(trap.preset.body);
  // Stops the test here if the chain is shorter, since the next check indexes its second effect.
  ASSERT_EQ(chain.size(), 2U);
  EXPECT_EQ(chain[1],
            (EffectPreset{.kind = "limiter",
                          .enabled = true,
                          .params = {{"ceiling", -1.0F}, {"release", 120.0F}, {"threshold", -4.0F}}}));
}

// Files with another ending (x.JSON, .b.123.part, noext) and the bare ".json" are passed over
// silently. Anything named like a preset that cannot be used (wrong kind, broken text, a folder)
// is reported as a problem, and the rest of the listing still succeeds.
TEST_F(PresetStoreTest, ListingTakesOnlyPresetFilesAndReportsProblems) {
  put(kind_dir("instrument") / "b.json", synth("b").json_text());
  put(kind_dir("instrument") / "A.json", synth("A").json_text());
  put(kind_dir("instrument") / "x.JSON", synth("upper").json_text());
  put(kind_dir("instrument") / ".b.123.part", synth("temp").json_text());
  put(kind_dir("instrument") / "noext", synth("noext").json_text());
  put(kind_dir("instrument") / ".json", synth("dot").json_text());
  // A well-formed chain preset in the effect folder: the text parses, and only the mismatch
  // between kind and folder keeps it out.
  put(kind_dir("effect") / "wrong.json",
      Preset{.name = "w", .body = std::vector<EffectPreset>{}}.json_text());
  put(kind_dir("effect") / "broken.json", "{\"format\": 1,");
  put(kind_dir("effect") / "comp.json", effect("comp", "compressor").json_text());
  fs::create_directories(kind_dir("chain") / "folder.json");

  auto l = store.list(std::nullopt);
  std::vector<std::string> expected = kFactoryIds;
  // User presets follow all factory ones and are grouped by kind, so the effect "comp" comes after
  // the instruments "A" and "b".
  expected.insert(expected.end(), {"user/A", "user/b", "user/comp"});
  EXPECT_EQ(ids(l), expected);
  EXPECT_EQ(l.presets.back().path, kind_dir("effect") / "comp.json");

  // Must hold before the indexed checks below; the message prints the problems that were found.
  ASSERT_EQ(l.problems.size(), 3U) << ::testing::PrintToString(l.problems);
  std::vector<std::string> problems = l.problems;
  std::sort(problems.begin(), problems.end());  // folder order within one kind is the disk's
  // After sorting by path the order is fixed: chain/folder.json, then effect/broken.json, then
  // effect/wrong.json.
  EXPECT_TRUE(problems[0].starts_with((kind_dir("chain") / "folder.json").string() + "："));
  EXPECT_TRUE(problems[1].starts_with((kind_dir("effect") / "broken.json").string() + "：不是预设文件："));
  EXPECT_EQ(problems[2], (kind_dir("effect") / "wrong.json").string() + "：类型和所在文件夹不一致，跳过了");

  // Five factory instruments plus the user presets A and b.
  EXPECT_EQ(ids(store.list(PresetKind::Instrument)).size(), 5U + 2U);
}

TEST_F(PresetStoreTest, FindRules) {
  // Gives the user a preset with the same name as a factory one, so a bare "Screech" has two
  // candidates and the table can show which one wins.
  ASSERT_TRUE(store.save(synth("Screech", "Pluck"), false).has_value());
  struct Case {
    std::optional<PresetKind> kind;
    const char* query;
    const char* id;  // the found preset, or the expected message
    bool found;
  };
  // A bare name prefers the user's preset, and a "factory/" or "user/" prefix picks the origin.
  // Spaces around the name and letter case do not matter, even after the prefix. The chain row
  // finds nothing because Screech exists only as an instrument.
  const std::vector<Case> cases = {
      {std::nullopt, "  screech  ", "user/Screech", true},
      {std::nullopt, "factory/SCREECH", "factory/Screech", true},
      {std::nullopt, "factory/ Screech ", "factory/Screech", true},
      {std::nullopt, "user/screech", "user/Screech", true},
      {PresetKind::Chain, "Screech", nullptr, false},
      {std::nullopt, "growl（连奏）", "factory/Growl（连奏）", true},
      {std::nullopt, "WOBBLE 1/8", "factory/Wobble 1/8", true},  // a name with "/" is still found
  };
  for (const auto& c : cases) {
    auto r = store.find(c.kind, c.query);
    EXPECT_EQ(r.has_value(), c.found) << c.query;
    // The row that expects no result has a null id, so only found presets are compared here.
    if (r && c.id) {
      EXPECT_EQ(r->id(), c.id) << c.query;
    }
  }
  // Unlike the name, the prefix is matched with its exact case. "USER/Screech" is therefore taken
  // as a whole name, and no preset is called that.
  auto upper = store.find(std::nullopt, "USER/Screech");
  ASSERT_FALSE(upper.has_value());
  EXPECT_TRUE(upper.error().starts_with("没有预设「USER/Screech」；有：factory/Wobble 1/8、"))
      << upper.error();
}

TEST_F(PresetStoreTest, FindMessages) {
  // With no effect preset at all, the message says so in place of an empty list of choices.
  auto none = store.find(PresetKind::Effect, "Nothing");
  EXPECT_EQ(none.error(), "没有效果预设「Nothing」，也还没有任何效果预设");
  std::string all;
  // Rebuilds the list of choices as the message shows it: ids in listing order joined by "、", with
  // no separator before the first.
  for (const auto& id : kFactoryIds) all += (all.empty() ? "" : "、") + id;
  // The message quotes the query after trimming, so the spaces around "Nothing" are gone.
  EXPECT_EQ(store.find(std::nullopt, " Nothing ").error(), "没有预设「Nothing」；有：" + all);
  // user_preset is the lookup for changing a preset: it finds the factory entry but refuses to
  // hand it out.
  EXPECT_EQ(store.user_preset(std::nullopt, "Screech").error(),
            "「Screech」是出厂预设，不能删除或改名；可以载入后存成自己的预设");
  ASSERT_TRUE(store.save(synth("Screech"), false).has_value());
  // Now that a user preset has the same name, the bare name resolves to that one, while the
  // explicit factory prefix below is still refused.
  EXPECT_EQ(store.user_preset(std::nullopt, "screech")->id(), "user/Screech");
  EXPECT_EQ(store.user_preset(std::nullopt, "factory/Screech").error(),
            "「Screech」是出厂预设，不能删除或改名；可以载入后存成自己的预设");
}

TEST(PresetNames, CheckName) {
  // Sixty characters of three UTF-8 bytes each make 180 bytes. The name is accepted, which shows
  // that the limit counts characters and not bytes, while 61 plain letters are too many.
  const std::string sixty_cjk = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "音";
    return s;
  }();
  struct Case {
    // A std::string and not a C string, because one case holds a zero byte in the middle.
    std::string name;
    std::expected<std::string, std::string> want;
  };
  // Trimming covers the ideographic space U+3000 and comes before the empty check, so three spaces
  // count as no name. The case with a zero byte passes its length, 3, explicitly; without it the
  // string would end after "a" and be a valid name.
  const std::vector<Case> cases = {
      {"   ", std::unexpected("预设要有名字")},
      {"\u3000Pad\u3000", "Pad"},
      {std::string(61, 'a'), std::unexpected("名字太长（最多 60 个字）")},
      {sixty_cjk, sixty_cjk},
      {"a\tb", std::unexpected("名字里不能有控制字符")},
      {std::string("a\0b", 3), std::unexpected("名字里不能有控制字符")},
      {"a\u0085b", std::unexpected("名字里不能有控制字符")},  // trimmed only at the ends
      {"a\x7f", std::unexpected("名字里不能有控制字符")},
  };
  for (const auto& c : cases) EXPECT_EQ(check_name(c.name), c.want) << c.name;
}

TEST(PresetNames, FileStem) {
  // Separators and colons become "_", leading dots are dropped so the file is not hidden, and an
  // empty remainder becomes "_". For "../.." the first two dots go, the slash turns into "_" and
  // the later dots stay, giving "_..". Spaces are kept, since trimming belongs to check_name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b:c\\d", "a_b_c_d"}, {"..hidden", "hidden"}, {" Pad ", " Pad "},
      {"../..", "_.."},        {"...", "_"},           {"a.b", "a.b"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(file_stem(name), stem) << name;
  // path only computes a location, so the folder does not have to exist.
  PresetStore s("/p");
  EXPECT_EQ(s.path(PresetKind::Chain, "a/b"), fs::path("/p/chain/a_b.json"));
}

TEST_F(PresetStoreTest, SaveWritesTrimmedNameAndRespectsOverwrite) {
  // The trimmed name must end up in both places: the file name, checked first, and the name stored
  // inside the file, checked by parsing it back.
  auto path = store.save(synth("  Pad  ", "Warm Pad"), false);
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(*path, kind_dir("instrument") / "Pad.json");
  auto back = Preset::parse(slurp(*path));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, synth("Pad", "Warm Pad"));
  // The file holds exactly json_text, with no newline added at the end.
  EXPECT_EQ(slurp(*path), synth("Pad", "Warm Pad").json_text());

  // The content differs but the name is the same; without overwrite the save is refused, and the
  // error carries the path of the file in the way.
  auto again = store.save(synth("Pad", "Pluck"), false);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, SaveError::Kind::Exists);
  EXPECT_EQ(again.error().path, *path);
  EXPECT_EQ(again.error().message(), "已经有同名的预设");

  ASSERT_TRUE(store.save(synth("Pad", "Pluck"), true).has_value());
  EXPECT_EQ(*Preset::parse(slurp(*path)), synth("Pad", "Pluck"));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(kind_dir("instrument")), fs::directory_iterator()), 1);

  // An empty name fails the name check, which has its own error kind and passes on check_name's
  // message.
  auto bad = store.save(synth(""), false);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, SaveError::Kind::Name);
  EXPECT_EQ(bad.error().message(), "预设要有名字");

  // A name made of dots still gives a visible, listable file.
  ASSERT_TRUE(store.save(effect("...", "eq"), false).has_value());
  // The lookup goes by the name stored in the file, which is still "...", while the file itself is
  // named by file_stem, here "_".
  EXPECT_EQ(store.find(PresetKind::Effect, "...")->path, kind_dir("effect") / "_.json");
}

TEST_F(PresetStoreTest, SaveReportsIoFailures) {
  // A plain file occupies the path of the chain folder, so the folder cannot be created and the
  // save fails at the disk and not at a name or overwrite check.
  put(store.folder() / "chain", "a file where the kind folder belongs");
  auto r = store.save(Preset{.name = "c", .body = std::vector<EffectPreset>{}}, false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, SaveError::Kind::Io);
  EXPECT_TRUE(r.error().message().starts_with("存不进去：")) << r.error().message();
}

TEST_F(PresetStoreTest, Rename) {
  ASSERT_TRUE(store.save(synth("pad", "Pluck"), false).has_value());
  ASSERT_TRUE(store.save(synth("Lead"), false).has_value());

  auto pad = store.user_preset(PresetKind::Instrument, "pad").value();
  // The target file exists, yet this is not a clash, because it is the preset's own file.
  EXPECT_EQ(store.rename(pad, "pad", false).value(), *pad.path);  // same name: nothing happens

  auto renamed = store.rename(pad, " Pad ", false);  // letter case only: no overwrite needed
  ASSERT_TRUE(renamed.has_value()) << renamed.error().message();
  EXPECT_EQ(*renamed, kind_dir("instrument") / "Pad.json");
  EXPECT_FALSE(fs::exists(kind_dir("instrument") / "pad.json"));
  // Renaming also rewrites the name inside the file and keeps the body.
  EXPECT_EQ(*Preset::parse(slurp(*renamed)), synth("Pad", "Pluck"));

  // Looked up again because pad still carries the old name and the path of a file that is gone.
  auto moved = store.user_preset(std::nullopt, "Pad").value();
  auto clash = store.rename(moved, "Lead", false);
  ASSERT_FALSE(clash.has_value());
  EXPECT_EQ(clash.error().kind, SaveError::Kind::Exists);
  // The error names the file in the way, not the one being renamed.
  EXPECT_EQ(clash.error().path, kind_dir("instrument") / "Lead.json");
  EXPECT_TRUE(fs::exists(*moved.path));

  auto over = store.rename(moved, " Lead", true);
  ASSERT_TRUE(over.has_value());
  // User presets come after the factory ones, so the last entry is the renamed preset.
  EXPECT_EQ(ids(store.list(PresetKind::Instrument)).back(), "user/Lead");
  // Two user presets have become one: the renamed preset took the place of the old Lead.
  EXPECT_EQ(store.list(PresetKind::Instrument).presets.size(), 5U + 1U);

  auto factory = store.find(std::nullopt, "Screech").value();
  EXPECT_EQ(store.rename(factory, "Mine", false).error().message(), "出厂预设不能改名");
  // A tab alone is trimmed away, so this counts as a missing name and not as a control character.
  EXPECT_EQ(store.rename(store.find(std::nullopt, "Lead").value(), "\t", false).error().message(),
            "预设要有名字");
  // Only the preset file is left: no set-aside or temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(kind_dir("instrument")), fs::directory_iterator()), 1);
}

// Regression: on a case-sensitive disk, "pad" and "Pad" are two presets; renaming one onto the other's
// name must not silently replace it.
TEST_F(PresetStoreTest, RenameByCaseDoesNotReplaceAnotherPreset) {
  ASSERT_TRUE(store.save(synth("pad", "Pluck"), false).has_value());
  // Needs a disk on which pad.json and Pad.json are separate files.
  ASSERT_TRUE(store.save(synth("Pad", "Strings"), false).has_value());
  auto lower = store.user_preset(std::nullopt, "pad").value();  // first in list order
  // Picks whichever spelling the found preset does not have, so the target is the other preset no
  // matter which of the two the lookup returned.
  auto r = store.rename(lower, lower.preset.name == "pad" ? "Pad" : "pad", false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, SaveError::Kind::Exists);
  // Both user presets must still be listed next to the five factory instruments.
  EXPECT_EQ(store.list(PresetKind::Instrument).presets.size(), 5U + 2U);
}

TEST_F(PresetStoreTest, RenameFailureRestoresTheOldFile) {
  ASSERT_TRUE(store.save(synth("keep"), false).has_value());
  auto keep = store.user_preset(std::nullopt, "keep").value();
  // A folder where the new file would go makes the move fail.
  fs::create_directories(kind_dir("instrument") / "blocked.json" / "inner");
  // Overwrite is on so that the rename gets past the clash check and fails at the move itself. The
  // target folder is not empty, so a file cannot take its place.
  auto r = store.rename(keep, "blocked", true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, SaveError::Kind::Io);
  // The old path must hold the old content again, including the old name, not a half-finished
  // rename.
  EXPECT_EQ(*Preset::parse(slurp(*keep.path)), synth("keep"));
}

TEST_F(PresetStoreTest, RemoveMovesIntoTheTrash) {
  ASSERT_TRUE(store.save(synth("Pad"), false).has_value());
  auto pad = store.user_preset(std::nullopt, "pad").value();
  auto dest = store.remove(pad);
  ASSERT_TRUE(dest.has_value()) << dest.error();
  // The trash is inside the presets folder and has one subfolder per kind; the listing further
  // down shows that it is not scanned.
  EXPECT_EQ(dest->parent_path(), store.folder() / ".trash" / "instrument");
  const std::string file = dest->filename().string();
  EXPECT_TRUE(file.starts_with("Pad ") && file.ends_with(".json")) << file;
  // Between "Pad " (4 characters) and ".json" (5) there must be only a number, hence size minus 9.
  // For a name like "Pad 17.json", 11 characters long, that leaves the two characters "17".
  EXPECT_TRUE(tavrin::base::parse_u64(file.substr(4, file.size() - 9)).has_value()) << file;
  EXPECT_FALSE(fs::exists(*pad.path));
  EXPECT_TRUE(fs::exists(*dest));
  EXPECT_EQ(store.list(PresetKind::Instrument).presets.size(), 5U);

  // Removing the same name again soon after keeps both files in the trash.
  ASSERT_TRUE(store.save(synth("Pad"), false).has_value());
  // The number in the trash name has to differ even when two removals follow each other at once,
  // or the second would replace the first.
  auto second = store.remove(store.user_preset(std::nullopt, "Pad").value());
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *dest);
  EXPECT_TRUE(fs::exists(*dest));

  EXPECT_EQ(store.remove(store.find(std::nullopt, "Screech").value()).error(), "出厂预设不能删除");
  // The entry still holds its old path, so this checks that a stale entry gives an error and not a
  // false success.
  auto gone = store.remove(pad);  // its file is no longer there
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().starts_with("删不掉：")) << gone.error();
}

}  // namespace
