// The read tools through the tool call path on a fake host: arguments, refusals, cues and answers.
#include "agent/tools/readtools.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/catalog/catalog.hpp"
#include "agent/tests/host_fake.hpp"
#include "agent/tests/text_demo.hpp"
#include "agent/text/text.hpp"
#include "agent/text/text_params.hpp"
#include "agent/text/text_pattern.hpp"

namespace tavrin::agent {
namespace {

using namespace testing;
using base::Json;

// Runs the read tools against a fake host and compares their answers, mostly word for word. A test
// sets up the host's project, played notes or revision log, calls a tool, and then checks the
// text, the JSON and the cues left on the host. run takes the full call path through the installed
// catalogue, which adds the revision line, while direct calls a handler alone. The names below
// decide what goes into that catalogue.
constexpr std::string_view kReadTools[] = {"get_project", "get_pattern",  "get_mixer",        "list_sounds",
                                           "get_params",  "what_changed", "get_recent_played"};

// Builds a catalogue from the read tools alone, pairing each table row with its implementation.
Catalogue read_catalogue() {
  Catalogue c;
  for (std::string_view name : kReadTools) {
    const ToolRow* row = find_row(name);
    auto impl = read_tool_impl(name);
    // A name without a row or an implementation is skipped here without an error; the count in
    // EveryReadToolHasItsImplementation is what reveals it.
    if (row == nullptr || !impl) continue;
    auto spec = to_spec(*row, std::move(*impl));
    if (spec) c.tools.push_back(std::move(*spec));
  }
  c.views = text_views();
  return c;
}

// Lets a test decide which notes were played and where user presets are looked for. The presets
// path is the same on every run, so a test that depends on its contents has to clear it first.
class ReadHost : public FakeHost {
 public:
  std::vector<PlayedNote> played;
  std::filesystem::path presets = std::filesystem::temp_directory_path() / "tavrin-readtools-test-presets";
  std::vector<PlayedNote> recent_played() override { return played; }
  std::filesystem::path presets_dir() override { return presets; }
};

class ReadTools : public ::testing::Test {
 protected:
  // call takes no catalogue argument, so the guard has to be in place before a test makes its
  // first call.
  ReadTools() : guard_(read_catalogue()) {}

  // The text of a successful read, or "FAIL " and the failure text.
  std::string run(std::string_view tool, const Json& args) {
    auto outcome = call(host, tool, args);
    // Marks a call that failed as a whole, as opposed to a tool that answered with an error reply,
    // which gets "FAIL " below.
    if (!outcome) return "TOOL ERROR " + outcome.error().text;
    // Expects a finished call; any other outcome makes std::get throw, which fails the test.
    const Reply& reply = std::get<Outcome::Done>(outcome->v).reply;
    const std::string text(reply.first_text());
    return reply.is_error ? "FAIL " + text : text;
  }

  // The handler's own result, without the reply's revision line.
  template <class F>
  std::string direct(F handler, const Json& args) {
    // Works with any handler that takes the host and the arguments. Cues are still recorded,
    // because the handlers add them themselves.
    auto r = handler(host, args);
    return r ? r->text : "FAIL " + r.error().text;
  }

  ReadHost host;

 private:
  CatalogueGuard guard_;
};

TEST_F(ReadTools, EveryReadToolHasItsImplementation) {
  const Catalogue c = read_catalogue();
  // Equal counts prove that no name was skipped while the catalogue was built.
  EXPECT_EQ(c.tools.size(), std::size(kReadTools));
  // A tool that changes the project must not be available as a read tool.
  EXPECT_FALSE(read_tool_impl("set_steps").has_value());
}

TEST_F(ReadTools, GetProject) {
  host.doc.project = demo_project();
  const std::uint64_t rev = host.doc.project.revision;
  EXPECT_EQ(run("get_project", Json::object()),
            project_overview(host.doc.project) + fmt::format("\n[rev {}]", rev));
  // Null arguments count the same as an empty object.
  EXPECT_EQ(run("get_project", nullptr), project_overview(host.doc.project) + fmt::format("\n[rev {}]", rev));
  ASSERT_EQ(host.cues.size(), 2u);
  // Reading the whole project leaves a cue that names no pattern.
  EXPECT_FALSE(std::get<Cue::Read>(host.cues[0].v).pattern.has_value());
  EXPECT_EQ(
      run("get_project", Json::parse(R"({"x":1})")),
      "FAIL get_project 的参数不对：unknown field `x`, there are no fields。合法字段：。正确的例子：{}");
  EXPECT_EQ(host.cues.size(), 2u);  // a refused call cues nothing

  host.path = "/songs/demo.tavrin";
  for (int i = 0; i < 3; ++i) {
    // The last argument marks who made the edit: true for the AI, false for a person. The undo
    // line below counts the two separately.
    ASSERT_TRUE(host.doc.edit_batch("AI 改速度", {model::op::SetProject{.tempo_bpm = 100.0 + i}}, true));
  }
  ASSERT_TRUE(host.doc.edit_batch("改名", {model::op::SetProject{.name = "A"}}, false));
  ASSERT_TRUE(host.doc.edit_batch("再改名", {model::op::SetProject{.name = "B"}}, false));
  // Called directly so that the text ends with the undo line and not with the revision line. It
  // shows the label of the newest edit, then the three AI steps in a row and the two human edits
  // after them.
  const std::string text = direct(get_project, Json::object());
  EXPECT_TRUE(text.ends_with("\nfile: /songs/demo.tavrin\nundo: 再改名 (AI 连续 3 步，之后人改了 2 步)"))
      << text;

  // Replacing the document drops its history, so the three AI steps from before no longer count.
  // With none left, the part about later human edits is missing as well.
  host.doc.replace(model::Project::create("Fresh"));
  ASSERT_TRUE(host.doc.edit_batch("人改", {model::op::SetProject{.name = "C"}}, false));
  EXPECT_TRUE(direct(get_project, Json::object()).ends_with("\nundo: 人改 (AI 连续 0 步)"));
  host.doc.replace(model::Project::create("Fresh"));
  // With nothing to undo, the whole line is left out.
  EXPECT_EQ(direct(get_project, Json::object()).find("undo:"), std::string::npos);
}

TEST_F(ReadTools, GetMixer) {
  host.doc.project = demo_project();
  const model::Project& p = host.doc.project;
  // The first flag of mixer_text corresponds to the tool's "all" argument, which is false when not
  // given.
  EXPECT_EQ(direct(get_mixer, Json::object()),
            "mixer (8 inserts; fader dB, pan -1..1):\n" + mixer_text(p, false, true));
  EXPECT_EQ(direct(get_mixer, Json::parse(R"({"all":true})")),
            "mixer (8 inserts; fader dB, pan -1..1):\n" + mixer_text(p, true, true));
  // The text "yes" is not turned into a boolean.
  EXPECT_EQ(direct(get_mixer, Json::parse(R"({"all":"yes"})")),
            "FAIL get_mixer 的参数不对：invalid type: string \"yes\", expected a "
            "boolean。合法字段：all。正确的例子：{}");
  // Null does not stand for the default here, unlike in list_sounds, where null arguments count as
  // not given.
  EXPECT_TRUE(direct(get_mixer, Json::parse(R"({"all":null})"))
                  .starts_with("FAIL get_mixer 的参数不对：invalid type: null"));
  // The successful reads above left no cue either.
  EXPECT_TRUE(host.cues.empty());
}

TEST_F(ReadTools, WhatChanged) {
  host.doc.project = demo_project();
  // A fixed revision, so that the numbers in the expected messages are known.
  host.doc.project.revision = 7;
  const model::Project at7 = host.doc.project;
  EXPECT_EQ(direct(what_changed, Json::parse(R"({"since":7})")), "自修订号 7 以来没有变化");
  // A revision from the future is a failure, while one that is merely too old still gets an
  // answer.
  EXPECT_EQ(direct(what_changed, Json::parse(R"({"since":8})")),
            "FAIL 修订号 8 比现在的 7 还新；用结果里给过的 revision");
  // No snapshot was noted for revision 3, so the answer explains this and falls back to the full
  // overview.
  EXPECT_EQ(direct(what_changed, Json::parse(R"({"since":3})")),
            "修订号 3 的快照已经不在了（只留最近 64 个，或者是另一次会话的），下面是当前全貌：\n" +
                project_overview(at7));
  // Changed and changed back: the snapshot is found and nothing differs.
  model::Project at5 = at7;
  // Only the revision number differs from the current project, and the comparison must not count
  // that as a change.
  at5.revision = 5;
  host.log->note(5, at5);
  EXPECT_EQ(direct(what_changed, Json::parse(R"({"since":5})")), "修订号 5 → 7：内容相同（改了又撤销）");
  model::Project at6 = at7;
  at6.revision = 6;
  at6.tempo_bpm = 120;
  host.log->note(6, at6);
  // The line shows the current state, 90 BPM, and not the old 120. Four bars of 4/4 are 16 beats,
  // and 16 × 60 / 90 gives the 10.67 s.
  EXPECT_EQ(direct(what_changed, Json::parse(R"({"since":6})")),
            "修订号 6 → 7：\nproject: project \"Demo\" 90bpm 4/4 key=A minor swing=0.25 song=4bars(10.67s)");
  EXPECT_EQ(direct(what_changed, Json::object()),
            "FAIL what_changed 的参数不对：missing field `since`。合法字段：since（必填）。正确的例子：" +
                std::string(find_row("what_changed")->example));
  // A negative revision is refused while the arguments are read, before any comparison with the
  // current one.
  EXPECT_TRUE(direct(what_changed, Json::parse(R"({"since":-1})"))
                  .starts_with("FAIL what_changed 的参数不对：invalid value"));
}

TEST_F(ReadTools, GetParams) {
  host.doc.project = demo_project();
  model::Project& p = host.doc.project;
  // The second effect of this track is fx2; the value 2 is what shows up below as input "m2".
  p.track_mut(0).effects[1].params["sidechain"] = 2;
  const std::string legend(kParamsLegend);

  const std::string timefx = direct(get_params, Json::parse(R"({"kind":"timefx"})"));
  EXPECT_TRUE(timefx.starts_with("TimeFX\npattern (Steps) 16 letters")) << timefx;
  // Asking by kind describes the parameters in general, so no current value may appear.
  EXPECT_EQ(timefx.find(" = "), std::string::npos);

  const std::string comp = direct(get_params, Json::parse(R"({"effect":"fx2"})"));
  EXPECT_TRUE(comp.starts_with("fx2 Compressor on m1 " + legend + "\n")) << comp;
  EXPECT_TRUE(comp.ends_with("own input default none = m2")) << comp;
  const std::string limiter = direct(get_params, Json::parse(R"({"effect":"fx4"})"));
  EXPECT_TRUE(limiter.starts_with("fx4 Limiter on master (off) " + legend + "\n")) << limiter;
  // A parameter of a real effect shows its range, its default and then its current value, even
  // when that equals the default.
  EXPECT_NE(limiter.find("ceiling (Ceiling) -12..-0.1dB default -1 = -1"), std::string::npos) << limiter;

  // The channel is named in lower case but is called "Kick", so names match without regard to
  // case.
  const std::string kick = direct(get_params, Json::parse(R"({"channel":"kick"})"));
  EXPECT_TRUE(kick.starts_with("ch1 \"Kick\" drums/kick " + legend + "\nroot (")) << kick;

  EXPECT_EQ(direct(get_params, Json::parse(R"({"effect":"fx9"})")),
            "FAIL 没有效果 fx9；现有：fx1、fx2、fx3、fx4");
  // With no effects or channels to list, the messages name the tool that adds them.
  host.doc.project = model::Project::create("Bare");
  EXPECT_EQ(direct(get_params, Json::parse(R"({"effect":"fx9"})")),
            "FAIL 没有效果 fx9；现有：（还没有，用 set_effects 加）");
  EXPECT_EQ(direct(get_params, Json::parse(R"({"channel":"zz"})")),
            "FAIL 没有通道 zz；现有：（还没有，先 add_channel）");

  // Exactly one of the three arguments is allowed. The checks below cover two different pairs and
  // the case where none is given.
  const std::string one_of =
      "FAIL get_params 的参数不对：channel、effect、kind "
      "三个里给且只给一个。合法字段：channel、effect、kind。";
  EXPECT_TRUE(direct(get_params, Json::parse(R"({"channel":"ch1","kind":"eq"})")).starts_with(one_of));
  EXPECT_TRUE(direct(get_params, Json::object()).starts_with(one_of));
  EXPECT_TRUE(direct(get_params, Json::parse(R"({"effect":"fx1","kind":"eq"})")).starts_with(one_of));
  EXPECT_TRUE(direct(get_params, Json::parse(R"({"kind":"chorus"})"))
                  .starts_with("FAIL get_params 的参数不对：unknown variant `chorus`。"));
}

TEST_F(ReadTools, GetPattern) {
  host.doc.project = demo_project();
  // A range that starts past the end is refused. One that only ends past it is cut short, as the
  // "3-9" call below shows.
  EXPECT_EQ(direct(get_pattern, Json::parse(R"({"pattern":"p1","bars":5})")),
            "FAIL p1 只有 4 小节，没有第 5 小节");
  // One unknown channel refuses the whole call, although ch1 exists. The pattern is found by its
  // name in lower case.
  EXPECT_EQ(direct(get_pattern, Json::parse(R"({"pattern":"verse","channels":["ch1","nope"]})")),
            "FAIL 没有通道 nope；现有：ch1 \"Kick\"、ch2 \"Bass\"、ch3 \"Keys\"");
  EXPECT_EQ(direct(get_pattern, Json::parse(R"({"pattern":"p7"})")),
            "FAIL 没有 Pattern p7；现有：p1 \"Verse\"、p2 \"Empty\"");
  EXPECT_TRUE(direct(get_pattern, Json::parse(R"({"pattern":"p1","bars":"x"})"))
                  .starts_with("FAIL bars「x」写法不对"));
  EXPECT_TRUE(host.cues.empty());  // failures cue nothing

  // Bars 3 to 9 of a 4-bar pattern become 3 to 4. Both have the same steps, so they are written
  // once with "*2".
  EXPECT_EQ(direct(get_pattern, Json::parse(R"({"pattern":"p1","channels":["Kick"],"bars":"3-9"})")),
            "p1 \"Verse\" 4 bars (showing 3-4)\nch1 Kick steps: x...x...x...x... *2");
  ASSERT_EQ(host.cues.size(), 1u);
  // The cue carries the pattern's id.
  EXPECT_EQ(std::get<Cue::Read>(host.cues[0].v).pattern, model::PatternId("p1"));

  // An empty channel list selects no channels, not all of them, hence the empty rows. In JSON form
  // the text stays empty and the data is in the json field.
  auto json = get_pattern(host, Json::parse(R"({"pattern":"p1","format":"json","channels":[]})"));
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(json->text, "");
  ASSERT_TRUE(json->json.has_value());
  EXPECT_EQ(json->json->dump(),
            R"({"pattern":"p1","name":"Verse","bars":4,"ticks_per_quarter":960,"rows":{}})");
  EXPECT_TRUE(
      direct(get_pattern, Json::parse(R"({"pattern":"p1","format":"xml"})"))
          .starts_with("FAIL get_pattern 的参数不对：unknown variant `xml`, expected `text` or `json`。"));
  EXPECT_TRUE(direct(get_pattern, Json::object())
                  .starts_with("FAIL get_pattern 的参数不对：missing field `pattern`。"));
}

TEST_F(ReadTools, ListSounds) {
  // Clears presets left by an earlier run, which would otherwise appear in the listing.
  std::filesystem::remove_all(host.presets);
  const std::string all = direct(list_sounds, Json::object());
  EXPECT_TRUE(all.starts_with("drums/kick Kick [drums Kick]\n")) << all;
  EXPECT_TRUE(all.ends_with("\nsf: 没有找到内置 SoundFont 文件")) << all;
  // Both filters apply together, leaving a single line.
  EXPECT_EQ(direct(list_sounds, Json::parse(R"({"kind":"drums","query":"sub"})")),
            "drums/kick-sub Sub Kick [drums Kick]");
  EXPECT_EQ(direct(list_sounds, Json::parse(R"({"kind":"pads"})")),
            "FAIL kind「pads」不认识：写 drums、synth、sf、user（我存的音源预设）或 factory（出厂音源预设）");
  // The limit must be a whole number that is not negative; -1 and 1.5 are refused, not rounded or
  // clamped.
  EXPECT_TRUE(
      direct(list_sounds, Json::parse(R"({"limit":-1})")).starts_with("FAIL list_sounds 的参数不对："));
  EXPECT_TRUE(
      direct(list_sounds, Json::parse(R"({"limit":1.5})")).starts_with("FAIL list_sounds 的参数不对："));
  // Null counts as not given for all three arguments, so the listing starts as it does without
  // any.
  EXPECT_TRUE(direct(list_sounds, Json::parse(R"({"query":null,"kind":null,"limit":null})"))
                  .starts_with("drums/kick"));
}

TEST_F(ReadTools, RecentPlayed) {
  host.doc.project = demo_project();
  host.doc.project.tempo_bpm = 120;
  using std::chrono::milliseconds;
  const auto epoch = std::chrono::system_clock::time_point{};
  // The wall-clock times and the ages disagree on purpose: the times are 999.5 s apart, the ages
  // 3.0 − 1.0 = 2.0 s. The answers below use the 2.0 s, so positions come from the ages. The
  // second channel is not in the project and is shown as deleted.
  host.played = {
      PlayedNote{model::ChannelId("ch1"), epoch + milliseconds(1000500), 3.0, 0.5, false, 60, 100},
      PlayedNote{model::ChannelId("ch9"), epoch + milliseconds(2000000), 1.0, 0.25, true, 61, 90},
  };
  // At 120 BPM a beat lasts 0.5 s, so the second note, 2.0 s later, is at beat 4. The lengths 0.5
  // s and 0.25 s become 1.00 and 0.50 beats.
  EXPECT_EQ(direct(get_recent_played, Json::object()),
            "recent played: 2 notes over 2.0 s, oldest first. beat = quarter notes from the first note at "
            "the project "
            "tempo (120 BPM); played freely, not on the grid\n"
            "beat 0.00 len 1.00  C4 (60) v100  ch1 \"Kick\"  3.0 s ago (unix_ms 1000500)\n"
            "beat 4.00 len 0.50  C#4 (61) v90  ch9 \"（已删除）\"  1.0 s ago (unix_ms 2000000)  still held");
  // Only the note that is 1.0 s old is within 2 seconds. Beats count from the first note that
  // remains, so it moves from beat 4 to beat 0.
  EXPECT_EQ(direct(get_recent_played, Json::parse(R"({"seconds":2})")),
            "recent played: 1 notes over 0.0 s, oldest first. beat = quarter notes from the first note at "
            "the project "
            "tempo (120 BPM); played freely, not on the grid\n"
            "beat 0.00 len 0.50  C#4 (61) v90  ch9 \"（已删除）\"  1.0 s ago (unix_ms 2000000)  still held");
  const std::string empty = "最近没有人用电脑键盘弹过音（键盘弹琴开着时弹的音会记 5 分钟）";
  EXPECT_EQ(direct(get_recent_played, Json::parse(R"({"seconds":-1})")), empty);
  // The newest note is 1.0 s old, so half a second leaves nothing. An empty result is the plain
  // message even when JSON was asked for.
  EXPECT_EQ(direct(get_recent_played, Json::parse(R"({"seconds":0.5,"format":"json"})")), empty);
  auto none = get_recent_played(host, Json::parse(R"({"seconds":0,"format":"json"})"));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->json.has_value());
  EXPECT_EQ(direct(get_recent_played, Json::parse(R"({"channel":"kick"})")).find("C#4"), std::string::npos);
  EXPECT_TRUE(direct(get_recent_played, Json::parse(R"({"channel":"zz"})"))
                  .starts_with("FAIL 没有通道 zz；现有：ch1"));

  // At 90 BPM a beat lasts two thirds of a second, so 2.0 s becomes beat 3 and the lengths 0.5 s
  // and 0.25 s become 0.75 and 0.375.
  host.doc.project.tempo_bpm = 90;
  auto json = get_recent_played(host, Json::parse(R"({"format":"json"})"));
  ASSERT_TRUE(json.has_value() && json->json.has_value());
  EXPECT_EQ(json->text, "");
  EXPECT_EQ(
      json->json->dump(),
      R"({"tempo_bpm":90.0,"notes":[)"
      R"({"beat":0.0,"length_beats":0.75,"pitch":60,"name":"C4","velocity":100,"channel":"ch1","seconds":0.0,)"
      R"("length_s":0.5,"seconds_ago":3.0,"unix_ms":1000500,"held":false},)"
      R"({"beat":3.0,"length_beats":0.375,"pitch":61,"name":"C#4","velocity":90,"channel":"ch9","seconds":2.0,)"
      R"("length_s":0.25,"seconds_ago":1.0,"unix_ms":2000000,"held":true}]})");
  // JSON cannot hold NaN, so an age that is not a number must come out as null and leave the rest
  // of the answer readable.
  host.played[0].age_s = std::nan("");
  auto odd = get_recent_played(host, Json::parse(R"({"format":"json"})"));
  EXPECT_TRUE((*odd->json)["notes"][0]["seconds_ago"].is_null());
}

// The dumps are compared as text, so the order of the keys and the wording of the descriptions are
// part of the check.
TEST(ReadToolSchemas, PublishedForms) {
  EXPECT_EQ(
      get_mixer_schema().dump(),
      R"({"type":"object","additionalProperties":false,"properties":{"all":{"type":"boolean","description":"Also list strips nothing uses.","default":false}}})");
  EXPECT_EQ(
      what_changed_schema().dump(),
      R"({"type":"object","additionalProperties":false,"properties":{"since":{"type":"integer","description":"A revision from an earlier result."}},"required":["since"]})");
  EXPECT_EQ(list_sounds_schema()["properties"]["limit"].dump(),
            R"({"type":"integer","description":"Most lines returned (default 40)."})");
  const Json pattern = get_pattern_schema();
  EXPECT_EQ(pattern["required"], Json::array({"pattern"}));
  EXPECT_EQ(pattern["properties"]["pattern"].dump(),
            R"({"description":"Pattern id (p1) or name.","type":"string"})");
  // Bars may be a range such as "3-9" or a plain number such as 5, so the schema has to allow both
  // types.
  EXPECT_EQ(pattern["properties"]["bars"]["type"], Json::array({"string", "integer"}));
  EXPECT_EQ(pattern["properties"]["format"]["enum"], Json::array({"text", "json"}));
  EXPECT_EQ(
      recent_played_schema()["properties"]["seconds"].dump(),
      R"({"type":"number","description":"Only the last this many seconds (default: the whole log, five minutes)."})");
}

}  // namespace
}  // namespace tavrin::agent
