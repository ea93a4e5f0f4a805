// The preset tools over a temporary presets folder and the in-memory host: save, list, delete and rename
// in the user's library, and apply_preset as an editing tool (instrument, effect and chain presets).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/args.hpp"
#include "agent/presets/presets_store.hpp"
#include "agent/tests/presets_temp_home.hpp"
#include "agent/tests/write_call.hpp"
#include "agent/tools/tools_all.hpp"
#include "base/json_write.hpp"
#include "model/effect_kind.hpp"

namespace tavrin::agent {
namespace {

namespace fs = std::filesystem;
using presets::EffectPreset;
using presets::Preset;
using presets::PresetStore;
using testing::Answer;

// Names come in the object's iteration order, so comparing them with a list also fixes the order
// of the reply's fields.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// The detail of an argument error (between "的参数不对：" and "。合法字段").
std::string detail(const std::string& text) {
  // The using-declaration makes the fixture's static helper reachable from a free function. Open
  // serves as a scope for the call and is not instantiated.
  struct Open : testing::WriteToolTest {
    using WriteToolTest::detail;
  };
  return Open::detail(text);
}

// Fixture that runs the tools against a presets folder below the temporary home. Tests reach that
// folder in two ways: through tool calls, and through store() when they need a preset that the
// tools could not save themselves.
class PresetTools : public testing::TempHome {
 protected:
  testing::WriteCall c{tool_impl,
                       {"save_preset", "list_presets", "delete_preset", "rename_preset", "apply_preset",
                        "add_channel", "add_pattern", "write_notes", "set_effects"}};

  // The base set-up comes first because the presets path is built from root(). Without the
  // assignment the tools and store() would not be looking at the same folder.
  void SetUp() override {
    TempHome::SetUp();
    c.host.presets = root() / "presets";
  }
  // A new store over the folder the tools use, so what a test saves here can be found by the next
  // tool call.
  PresetStore store() const { return PresetStore(root() / "presets"); }

  // Runs a call that must succeed and returns its JSON. The check is an EXPECT, so after an
  // unexpected failure the test goes on with whatever JSON the answer holds; the message shows the
  // tool, its arguments and the error text.
  Json ok(std::string_view tool, std::string_view args) {
    Answer a = c(tool, args);
    EXPECT_FALSE(a.error) << tool << " " << args << ": " << a.text;
    return a.json;
  }
  // The text of a failure; a failure never changes the project.
  std::string err(std::string_view tool, std::string_view args) {
    // Taken before the call so that the comparison below shows a refused call left the revision
    // where it was.
    const std::uint64_t rev = c.host.revision();
    Answer a = c(tool, args);
    EXPECT_TRUE(a.error) << tool << " " << args << ": " << a.text;
    EXPECT_EQ(c.host.revision(), rev);
    return a.text;
  }
  // A channel "Bass" (ch1) with two notes in p1, and strip 1 holding reverb fx1 and eq fx2.
  void scene() {
    // The order matters: the notes refer to p1 and ch1, which the two calls before them create.
    // The four calls make four edit steps, which is where the revision 4 and the label count 4 in
    // the tests come from.
    ok("add_channel", R"({"sound":"synth/Sub Bass","name":"Bass"})");
    ok("add_pattern", R"({"name":"Verse"})");
    ok("write_notes", R"({"pattern":"p1","channel":"ch1","notes":"C3 D3"})");
    ok("set_effects", R"({"track":1,"effects":[{"kind":"reverb","params":{"mix":30}},{"kind":"eq"}]})");
  }
  // The index is zero-based while the tools count strips from 1: "track":1 in a call is m1 in
  // replies and index 0 here.
  std::vector<std::string> chain_kinds(std::size_t track) const {
    std::vector<std::string> out;
    for (const auto& slot : c.project().mixer.tracks[track]->effects)
      out.push_back(presets::kind_id(slot.kind));
    return out;
  }
};

// ---------------------------------------------------------------------------------------------------
// save_preset

TEST_F(PresetTools, SaveInstrumentPreset) {
  scene();
  // The name is padded and the channel is given as "bass" for "Bass": the name is trimmed before
  // it is stored, and the channel name matches in any case.
  Json r = ok("save_preset", R"({"name":"  My Bass ","channel":"bass"})");
  EXPECT_EQ(keys(r),
            (std::vector<std::string>{"preset", "kind", "path", "summary", "sound", "revision", "warnings"}));
  // For an instrument preset the "sound" field repeats the prefixed name, the form that can be
  // passed on as a sound.
  EXPECT_EQ(r["preset"], "user/My Bass");
  EXPECT_EQ(r["sound"], "user/My Bass");
  EXPECT_EQ(r["kind"], "instrument");
  EXPECT_EQ(r["path"], (root() / "presets" / "instrument" / "My Bass.json").string());
  EXPECT_TRUE(fs::exists(r["path"].get<std::string>()));
  EXPECT_EQ(r["summary"], "合成器 · Sub Bass");
  EXPECT_TRUE(c.host.edit_labels.size() == 4);  // the four scene steps only: no undo step

  // The trailing space is trimmed before the clash is looked for, so "My Bass " collides with the
  // stored "My Bass". The channel is given by id this time.
  EXPECT_EQ(err("save_preset", R"({"name":"My Bass ","channel":"ch1"})"),
            "已经有音源预设「My Bass」；换个名字，或者加 overwrite: true 替换它");
  // The same name goes through once overwrite is set.
  ok("save_preset", R"({"name":"My Bass","channel":"ch1","overwrite":true})");
  // A factory name does not block a user preset.
  EXPECT_EQ(ok("save_preset", R"({"name":"Screech","channel":"ch1"})")["preset"], "user/Screech");
  // The target is resolved before the name is checked.
  EXPECT_EQ(err("save_preset", R"({"name":"","channel":"nope"})").rfind("没有通道 nope", 0), 0u);
  // A name of spaces trims to nothing and is refused like an empty one.
  EXPECT_EQ(err("save_preset", R"({"name":" ","channel":"ch1"})"), "预设要有名字");
}

TEST_F(PresetTools, SaveEffectAndChainPresets) {
  scene();
  // Effect ids are matched exactly: "FX1" is not fx1, unlike channel names, which ignore case.
  EXPECT_EQ(err("save_preset", R"({"name":"Verb","effect":"FX1"})"),
            "没有效果 FX1；用 get_mixer 看效果的 id");
  Json r = ok("save_preset", R"({"name":"Verb","effect":"fx1"})");
  // No "sound" field here, since an effect preset cannot be used as a channel's sound.
  EXPECT_EQ(keys(r), (std::vector<std::string>{"preset", "kind", "path", "summary", "revision", "warnings"}));
  EXPECT_EQ(r["kind"], "effect");
  EXPECT_EQ(r["summary"], "reverb");
  // An empty strip is refused rather than saved as an empty chain. The message calls the master
  // "master" and strip 2 "m2".
  EXPECT_EQ(err("save_preset", R"({"name":"Chain","track":"master"})"),
            "混音轨 master 没有效果，存不成效果链预设");
  EXPECT_EQ(err("save_preset", R"({"name":"Chain","track":2})"), "混音轨 m2 没有效果，存不成效果链预设");
  r = ok("save_preset", R"({"name":"Chain","track":1})");
  EXPECT_EQ(r["kind"], "chain");
  // The summary counts the effects and names them in chain order, as scene() placed them on strip
  // 1.
  EXPECT_EQ(r["summary"], "2 个效果：reverb → eq");

  // The example is read from the tool's own row, so rewording it there does not break this test.
  const std::string example = std::string(find_row("save_preset")->example);
  // Both ways to break the exactly-one rule, no target and two targets, give the same argument
  // error.
  for (std::string_view args : {R"({"name":"x"})", R"({"name":"x","channel":"ch1","track":1})"}) {
    EXPECT_EQ(err("save_preset", args),
              "save_preset 的参数不对：channel、effect、track "
              "给且只给一个。合法字段：name（必填）、channel、effect、"
              "track、overwrite。正确的例子：" +
                  example);
  }
}

// ---------------------------------------------------------------------------------------------------
// list_presets

TEST_F(PresetTools, ListPresetsFiltersByWords) {
  const std::string hint =
      "apply_preset {name, channel | effect | track} 载入；instrument 预设也能当 sound 用（add_channel / "
      "set_instrument）";
  // No scene is built here, so the list holds the factory presets alone and the revision stays 0.
  Answer all = c("list_presets", "{}");
  ASSERT_FALSE(all.error) << all.text;
  EXPECT_EQ(all.text.rfind("factory/Wobble 1/8 [instrument] ", 0), 0u);
  EXPECT_NE(all.text.find("\nfactory/Trap 母带链 [chain] "), std::string::npos);
  // The revision line ends without a newline, so the count is 7 + 1 = 8.
  EXPECT_EQ(std::count(all.text.begin(), all.text.end(), '\n'), 8);  // seven presets, the hint, the revision
  EXPECT_TRUE(all.text.ends_with("\n" + hint + "\n[rev 0]"));

  // Without a match the hint and the revision line still follow, so the reply keeps its shape.
  EXPECT_EQ(c("list_presets", R"({"query":"zzz"})").text, "没有匹配的预设\n" + hint + "\n[rev 0]");
  // Words match in any case and order; the kind tag is not searched.
  EXPECT_EQ(c("list_presets", R"({"query":"链 TRAP"})").text.rfind("factory/Trap 母带链 [chain] ", 0), 0u);
  EXPECT_EQ(std::count(all.text.begin(), all.text.end(), '\n'), 8);
  EXPECT_EQ(c("list_presets", R"({"query":"chain"})").text.rfind("没有匹配的预设\n", 0), 0u);
  // The factory set has no single-effect preset, so the kind filter alone empties the list.
  EXPECT_EQ(c("list_presets", R"({"kind":"effect"})").text.rfind("没有匹配的预设\n", 0), 0u);

  // An unreadable file is a warning line, not a failure.
  fs::create_directories(root() / "presets" / "instrument");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the tool reads the folder.
  std::ofstream(root() / "presets" / "instrument" / "bad.json") << "{";
  Answer broken = c("list_presets", R"({"kind":"instrument"})");
  EXPECT_FALSE(broken.error);
  EXPECT_NE(broken.text.find(hint + "\n! "), std::string::npos) << broken.text;
  // A kind outside the known ones is an argument error, not an empty list.
  EXPECT_EQ(detail(c("list_presets", R"({"kind":"sound"})").text).rfind("unknown variant `sound`", 0), 0u);
}

// ---------------------------------------------------------------------------------------------------
// delete_preset and rename_preset

TEST_F(PresetTools, DeleteAndRenameUserPresets) {
  scene();
  // One instrument and two effects: Verb is renamed later, and Hall is there to be collided with.
  ok("save_preset", R"({"name":"My Bass","channel":"ch1"})");
  ok("save_preset", R"({"name":"Verb","effect":"fx1"})");
  ok("save_preset", R"({"name":"Hall","effect":"fx1"})");

  // Factory presets are protected whether they are named with the "factory/" prefix or, as in the
  // next check, by the bare name when no user preset matches.
  EXPECT_EQ(err("delete_preset", R"({"name":"factory/Screech"})"),
            "「Screech」是出厂预设，不能删除或改名；可以载入后存成自己的预设");
  EXPECT_EQ(err("rename_preset", R"({"name":"Growl（连奏）","new_name":"G"})"),
            "「Growl（连奏）」是出厂预设，不能删除或改名；可以载入后存成自己的预设");

  Json r = ok("rename_preset", R"({"name":"user/My Bass","new_name":" Deep Bass "})");
  // The whole reply is compared, field order included. The revision is still 4 from scene():
  // saving and renaming presets do not edit the project.
  EXPECT_EQ(base::json_text(r),
            R"({"renamed":"user/My Bass","preset":"user/Deep Bass","kind":"instrument","path":")" +
                (root() / "presets" / "instrument" / "Deep Bass.json").string() +
                R"(","sound":"user/Deep Bass","revision":4,"warnings":[]})");
  // "verb" finds "Verb", and the reply gives the stored spelling. An effect preset has no "sound"
  // field after a rename either.
  r = ok("rename_preset", R"({"name":"verb","new_name":"Room"})");
  EXPECT_FALSE(r.contains("sound"));
  EXPECT_EQ(r["renamed"], "user/Verb");
  // " Hall" is trimmed first, so it clashes with the saved Hall. The refusal leaves Room under its
  // old name for the calls below.
  EXPECT_EQ(err("rename_preset", R"({"name":"Room","new_name":" Hall"})"),
            "已经有效果预设「Hall」；换个名字，或者加 overwrite: true 替换它");
  EXPECT_EQ(detail(err("rename_preset", R"({"name":"Room"})")), "missing field `new_name`");
  EXPECT_NE(err("rename_preset", R"({"name":"Room"})")
                .find("合法字段：name（必填）、new_name（必填）、kind、overwrite。"),
            std::string::npos);

  // The name matches in any case here too. Deleting moves the file: the reply's moved_to path
  // exists, while the old path in the instrument folder is gone.
  r = ok("delete_preset", R"({"name":"deep BASS"})");
  EXPECT_EQ(keys(r), (std::vector<std::string>{"deleted", "kind", "moved_to", "revision", "warnings"}));
  EXPECT_EQ(r["deleted"], "user/Deep Bass");
  EXPECT_TRUE(fs::exists(r["moved_to"].get<std::string>()));
  EXPECT_FALSE(fs::exists(root() / "presets" / "instrument" / "Deep Bass.json"));
}

// ---------------------------------------------------------------------------------------------------
// apply_preset

TEST_F(PresetTools, ApplyInstrumentPresets) {
  scene();
  // The preset and the sound differ: the factory preset Screech loads the sound synth/Square Lead,
  // and the reply reports both.
  Json r = ok("apply_preset", R"({"name":"Screech","channel":"bass"})");
  EXPECT_EQ(keys(r), (std::vector<std::string>{"preset", "channel", "sound", "revision", "warnings"}));
  EXPECT_EQ(r["preset"], "factory/Screech");
  EXPECT_EQ(r["channel"], "ch1");
  EXPECT_EQ(r["sound"], "synth/Square Lead");
  EXPECT_EQ(c.host.edit_labels.back(), "载入预设");
  // Loading a preset swaps the instrument but keeps the two notes written by scene().
  EXPECT_EQ(c.project().patterns[0]->rows.at(model::ChannelId("ch1")).notes.size(), 2u);

  // A user preset of the same name comes first; "factory/" reaches the factory one.
  ok("save_preset", R"({"name":"screech","channel":"ch1"})");
  // "Screech" now resolves to the user's "screech", because the match ignores case and user
  // presets win.
  EXPECT_EQ(ok("apply_preset", R"({"name":"Screech","channel":"ch1"})")["preset"], "user/screech");
  EXPECT_EQ(ok("apply_preset", R"({"name":"factory/Screech","channel":"ch1"})")["preset"], "factory/Screech");

  // The preset is looked up before the targets are examined.
  const std::string missing = err("apply_preset", R"({"name":"nope","channel":"ch1","track":1})");
  // With two targets given, an argument error would show that the targets had been checked first.
  EXPECT_EQ(missing.find("参数不对"), std::string::npos) << missing;
  // The lookup still succeeds and finds user/screech, so the error names that preset and the
  // target its kind needs.
  EXPECT_EQ(detail(err("apply_preset", R"({"name":"Screech","track":1})")),
            "user/screech：音源预设要给 channel，而且只给一个");
  // The explicit kind settles the lookup, so what fails is the second target.
  EXPECT_EQ(
      detail(err("apply_preset", R"({"name":"Screech","channel":"ch1","effect":"fx1","kind":"instrument"})")),
      "user/screech：音源预设要给 channel，而且只给一个");
}

TEST_F(PresetTools, ApplyEffectPresets) {
  scene();
  ok("save_preset", R"({"name":"Verb","effect":"fx1"})");
  // Counted after the save, so the comparison below sees just what applying the preset adds.
  const std::uint64_t steps = c.host.edit_labels.size();
  // Equal values and flag: no operation, still a reply.
  Json r = ok("apply_preset", R"({"name":"Verb","effect":"fx1"})");
  // fx1 already has the values that were saved from it, so the revision stays at 4.
  EXPECT_EQ(base::json_text(r), R"({"preset":"user/Verb","effect":"fx1","revision":4,"warnings":[]})");
  EXPECT_EQ(c.host.edit_labels.size(), steps);

  // The display names are taken from the model, so the test does not depend on their wording. The
  // error points to track, which adds the preset as a new effect instead of changing another kind.
  EXPECT_EQ(err("apply_preset", R"({"name":"Verb","effect":"fx2"})"),
            "user/Verb 是 " + std::string(model::effect_kind_name(model::EffectKind::Reverb)) +
                " 的预设，fx2 是 " + std::string(model::effect_kind_name(model::EffectKind::Eq)) +
                "；用 track 把它加成新效果");
  EXPECT_EQ(err("apply_preset", R"({"name":"Verb","effect":"fx9"})"),
            "没有效果 fx9；用 get_mixer 看效果的 id");
  // An effect preset needs one target: leaving both out and giving both end in the same message.
  EXPECT_EQ(detail(err("apply_preset", R"({"name":"Verb"})")),
            "user/Verb：效果预设要给 effect（同类效果）或 track（加到链尾），而且只给一个");
  EXPECT_EQ(detail(err("apply_preset", R"({"name":"Verb","effect":"fx1","track":1})")),
            "user/Verb：效果预设要给 effect（同类效果）或 track（加到链尾），而且只给一个");

  // On a strip the preset becomes a new slot. fx1 and fx2 are in use, so it gets fx3, and the one
  // edit takes the revision from 4 to 5.
  r = ok("apply_preset", R"({"name":"Verb","track":"master"})");
  EXPECT_EQ(base::json_text(r),
            R"({"preset":"user/Verb","track":"master","effect":"fx3","revision":5,"warnings":[]})");
  EXPECT_EQ(c.project().mixer.master->effects.size(), 1u);

  // An effect this version does not know: the skip warning is the whole failure, nothing is added.
  ASSERT_TRUE(
      store().save(Preset{.name = "Wide", .body = EffectPreset{.kind = "chorus"}}, false).has_value());
  // The refusal is the same for a strip and for an existing effect: the unknown kind is reported
  // before any difference from fx1's kind.
  EXPECT_EQ(err("apply_preset", R"({"name":"Wide","track":1})"), "这个版本没有「chorus」效果，跳过了");
  EXPECT_EQ(err("apply_preset", R"({"name":"Wide","effect":"fx1"})"), "这个版本没有「chorus」效果，跳过了");
}

TEST_F(PresetTools, ApplyChainPresetsReplaceTheStripsChain) {
  scene();
  Json r = ok("apply_preset", R"({"name":"Trap 母带链","track":1})");
  EXPECT_EQ(keys(r), (std::vector<std::string>{"preset", "track", "effects", "revision", "warnings"}));
  EXPECT_EQ(r["track"], "m1");
  // The preset is copied out, so it outlives the temporary store and the lookup result.
  const Preset factory = store().find(presets::PresetKind::Chain, "Trap 母带链")->preset;
  std::vector<std::string> want;
  for (const EffectPreset& e : std::get<std::vector<EffectPreset>>(factory.body)) want.push_back(e.kind);
  // The strip held reverb and eq; afterwards its kinds are exactly those of the preset, in the
  // same order.
  EXPECT_EQ(chain_kinds(0), want);
  // An ASSERT, because the loop below indexes the reply and the strip by the preset's length.
  ASSERT_EQ(r["effects"].size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(r["effects"][i], c.project().mixer.tracks[0]->effects[i].id.text());
  // Four steps from scene() plus one for the preset, however many operations the chain took.
  EXPECT_EQ(c.host.edits.size(), 5u);  // the whole chain change is one undo step

  // A channel alone looks only for instrument presets.
  EXPECT_EQ(err("apply_preset", R"({"name":"Trap 母带链","channel":"ch1"})")
                .rfind("没有音源预设「Trap 母带链」", 0),
            0u);
  // Naming the kind lets the lookup find the chain although a channel is given. The first call
  // then lacks a track, and the second has a target too many.
  for (std::string_view args : {R"({"name":"Trap 母带链","kind":"chain","channel":"ch1"})",
                                R"({"name":"Trap 母带链","kind":"chain","track":1,"effect":"fx1"})"}) {
    EXPECT_EQ(detail(err("apply_preset", args)), "factory/Trap 母带链：效果链预设要给 track，而且只给一个");
  }

  // Unknown effects are dropped with a warning per effect; the rest is applied.
  ASSERT_TRUE(store()
                  .save(Preset{.name = "Odd",
                               .body =
                                   std::vector<EffectPreset>{
                                       {.kind = "chorus"}, {.kind = "eq"}, {.kind = "flanger"}}},
                        false)
                  .has_value());
  // The factory chain from the first call is replaced, not extended: of the three entries just eq
  // is known, and it is all that remains.
  r = ok("apply_preset", R"({"name":"Odd","track":1})");
  EXPECT_EQ(chain_kinds(0), std::vector<std::string>{"eq"});
  // Warnings follow the order of the preset's entries.
  EXPECT_EQ(base::json_text(r["warnings"]),
            R"(["这个版本没有「chorus」效果，跳过了","这个版本没有「flanger」效果，跳过了"])");
}

TEST_F(PresetTools, PublishedSchemas) {
  // The schema is compared as one exact text, so a changed description, default or field order
  // shows up here. The adjacent literals join without a separator, and a break may fall inside a
  // word or a quoted name.
  EXPECT_EQ(
      base::json_text(input_schema(*agent::spec("save_preset"))),
      R"({"type":"object","additionalProperties":false,"properties":{"name":{"type":"string","description":"Name of the )"
      R"(preset (at most 60 characters)."},"channel":{"description":"Save this channel's instrument (id or name).","type":)"
      R"("string"},"effect":{"description":"Save this effect (fx3).","type":"string"},"track":{"description":"Save the whole )"
      R"(effect chain of this strip: 1, 2, … or \"master\".","type":["integer","string"]},"overwrite":{"type":"boolean",)"
      R"("description":"Replace the user's preset of the same name and kind.","default":false}},"required":["name"]})");
  // apply_preset edits the project and therefore accepts a revision; the three tools in the loop
  // below do not touch it and must not offer one.
  const Json apply = input_schema(*agent::spec("apply_preset"));
  EXPECT_EQ(keys(apply["properties"]),
            (std::vector<std::string>{"name", "channel", "effect", "track", "kind", "revision"}));
  EXPECT_EQ(apply["required"], Json::array({"name"}));
  EXPECT_EQ(keys(apply["properties"]["kind"]), (std::vector<std::string>{"description", "oneOf"}));
  for (const char* tool : {"list_presets", "delete_preset", "rename_preset"})
    EXPECT_FALSE(input_schema(*agent::spec(tool))["properties"].contains("revision")) << tool;
  // With no mandatory argument the member is left out, rather than written as an empty array.
  EXPECT_FALSE(input_schema(*agent::spec("list_presets")).contains("required"));
}

}  // namespace
}  // namespace tavrin::agent
