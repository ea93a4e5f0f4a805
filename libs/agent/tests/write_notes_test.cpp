/*
 * Drives write_notes and edit_notes through a WriteCall and reads the resulting notes back from
 * the first pattern of the project. write_notes turns notation into notes for a range of bars,
 * replacing what was there; edit_notes selects existing notes and runs actions on them. Most tests
 * first build a synth channel "Lead" with add_lead, because both tools need a channel and a
 * pattern of known length. Two helpers, write_range and parse_pitch, are also called directly for
 * values that are easier to give without JSON.
 */
#include "agent/tools/write_notes.hpp"

#include <gtest/gtest.h>

#include "agent/tests/write_call.hpp"
#include "agent/tools/write_content.hpp"
#include "agent/tools/write_edit_notes.hpp"
#include "base/text.hpp"

namespace tavrin::agent {
namespace {

using testing::Answer;
using testing::WriteCall;
namespace op = model::op;

WriteCall make_call() {
  return WriteCall(content_tool_impl, {"write_notes", "edit_notes"});
}

// Removes the two keys that are checked elsewhere or vary with earlier calls, so the rest can be
// compared exactly.
Json reply_of(const Answer& a) {
  Json out = a.json;
  out.erase("revision");
  out.erase("warnings");
  return out;
}

const std::vector<model::Note>& notes_of(const model::Project& p, std::string_view channel = "ch1") {
  // The function returns a reference, so a channel without a row needs an empty vector that
  // outlives the call. Other results point into the project passed in, so fetch them again after a
  // call that may change it.
  static const std::vector<model::Note> none;
  const auto& rows = p.patterns.at(0)->rows;
  auto it = rows.find(model::ChannelId(channel));
  return it == rows.end() ? none : it->second.notes;
}

std::vector<model::Ticks> starts(const std::vector<model::Note>& notes) {
  std::vector<model::Ticks> out;
  for (const auto& n : notes) out.push_back(n.start);
  return out;
}

// A synth channel "Lead" (ch1) and pattern p1 of `bars` bars.
void add_lead(WriteCall& call, std::uint32_t bars) {
  // The channel gets the id ch1, which notes_of uses by default. The pattern p1 already exists in
  // a new project and is only resized here.
  call.setup({op::AddChannel{"Lead", model::Instrument::synth(), std::nullopt, std::nullopt, std::nullopt},
              op::SetPattern{model::PatternId("p1"), std::nullopt, bars}});
}

Json notes_args(std::string_view notes, Json bars = nullptr) {
  // The channel is given as "lead" on purpose: replies name ch1, which shows that the name is
  // matched without regard to case.
  Json a = Json::object({{"pattern", "p1"}, {"channel", "lead"}, {"notes", notes}});
  // A null means the field is left out, not sent as null. Callers pass a number such as 3 or a
  // string such as "2-9".
  if (!bars.is_null()) a["bars"] = std::move(bars);
  return a;
}

// ---------------------------------------------------------------------------------------------------
// write_notes

TEST(WriteNotes, ReplacesTheWholePatternByDefault) {
  WriteCall call = make_call();
  add_lead(call, 1);
  Answer a = call.with("write_notes", notes_args("C4:1"));
  ASSERT_FALSE(a.error) << a.text;
  EXPECT_EQ(reply_of(a), Json::parse(R"({"pattern": "p1", "channel": "ch1", "bars": "1-1", "notes": 1})"));
  EXPECT_EQ(call.host.edit_labels.back(), "写音符");
  // Writing the same text again must replace the note. If the tool added notes instead, two would
  // be found below.
  ASSERT_FALSE(call.with("write_notes", notes_args("C4:1")).error);
  ASSERT_EQ(notes_of(call.project()).size(), 1U);
  EXPECT_EQ(notes_of(call.project())[0].length, 3840);
  EXPECT_EQ(notes_of(call.project())[0].pitch, 60);

  // A step is switched on in the same row, so the next write can show that clearing the notes
  // leaves the steps alone.
  call.setup({op::SetSteps{model::PatternId("p1"), model::ChannelId("ch1"), {{true, 100}}, std::nullopt}});
  Answer rest = call.with("write_notes", notes_args("r:1"));
  EXPECT_EQ(reply_of(rest)["notes"], 0);
  EXPECT_TRUE(notes_of(call.project()).empty());
  EXPECT_TRUE(call.project().patterns[0]->rows.at(model::ChannelId("ch1")).steps[0].on);
}

TEST(WriteNotes, GrowsThePatternOrLeavesNotesOutOfAnExplicitRange) {
  // A length carries on to the notes after it, so these nine notes are one bar each and fill nine
  // bars.
  const std::string nine = "C4:1 C4 C4 C4 C4 C4 C4 C4 C4";
  WriteCall grow = make_call();
  add_lead(grow, 4);
  Answer a = grow.with("write_notes", notes_args(nine));
  ASSERT_FALSE(a.error) << a.text;
  EXPECT_EQ(reply_of(a)["bars"], "1-9");
  EXPECT_EQ(reply_of(a)["notes"], 9);
  // Without a range the text decides the length: the pattern grows from 4 to 9 bars and a warning
  // says so.
  EXPECT_EQ(a.warnings(), Json::parse(R"(["p1 从 4 小节加长到 9 小节"])"));
  EXPECT_EQ(grow.project().patterns[0]->length_bars, 9U);

  WriteCall keep = make_call();
  add_lead(keep, 4);
  // An explicit range holds against the text. Notes in bars 5 to 9 are dropped with a warning, and
  // the pattern stays at 4 bars.
  Answer b = keep.with("write_notes", notes_args(nine, "1-4"));
  ASSERT_FALSE(b.error) << b.text;
  EXPECT_EQ(reply_of(b)["notes"], 4);
  EXPECT_EQ(b.warnings(), Json::parse(R"(["5 个音符落在第 1–4 小节之外，没有写入"])"));
  EXPECT_EQ(keep.project().patterns[0]->length_bars, 4U);

  WriteCall range = make_call();
  add_lead(range, 4);
  // A range that reaches past the pattern does lengthen it, here to 9 bars, even though the text
  // is one quarter note. The text starts at the beginning of the range, so the note lands at 3840,
  // the start of bar 2.
  Answer c = range.with("write_notes", notes_args("C4:4", "2-9"));
  ASSERT_FALSE(c.error) << c.text;
  EXPECT_EQ(range.project().patterns[0]->length_bars, 9U);
  EXPECT_EQ(starts(notes_of(range.project())), (std::vector<model::Ticks>{3840}));
}

TEST(WriteNotes, ABarRangeReplacesOnlyThoseBars) {
  WriteCall call = make_call();
  add_lead(call, 4);
  ASSERT_FALSE(call.with("write_notes", notes_args("E4:1 E4 E4 E4")).error);
  Answer a = call.with("write_notes", notes_args("C4:1", 3));
  ASSERT_FALSE(a.error) << a.text;
  EXPECT_EQ(reply_of(a)["bars"], "3-3");
  EXPECT_EQ(starts(notes_of(call.project())), (std::vector<model::Ticks>{0, 3840, 7680, 11520}));
  EXPECT_EQ(notes_of(call.project())[2].pitch, 60);
  // A rest alone is the way to empty a bar: bar 3 at tick 7680 loses its note, and its neighbours
  // stay.
  Answer cleared = call.with("write_notes", notes_args("r:1", "3"));
  EXPECT_EQ(reply_of(cleared)["notes"], 0);
  EXPECT_EQ(starts(notes_of(call.project())), (std::vector<model::Ticks>{0, 3840, 11520}));

  // A note of the last bar keeps its length past the range; the pattern's end shortens it.
  Answer tail = call.with("write_notes", notes_args("r:2 C4:1", 4));
  ASSERT_FALSE(tail.error) << tail.text;
  EXPECT_EQ(notes_of(call.project()).back().length, 1920);
  EXPECT_EQ(tail.warnings().size(), 1U) << tail.warnings().dump();
}

TEST(WriteNotes, Refusals) {
  WriteCall call = make_call();
  add_lead(call, 4);
  const model::Project before = call.project();
  struct Case {
    Json args;
    std::string text;  // exact, or the start of the text when it ends with "…"
  };
  const std::vector<Case> cases = {
      {notes_args("C4:1", 0), "bars 0-0 不成立：小节从 1 数，结束不能小于开始"},
      {notes_args("C4:1", "5-3"), "bars 5-3 不成立：小节从 1 数，结束不能小于开始"},
      {notes_args("C4:1", "60-70"),
       "需要 70 小节，Pattern 最长 64 小节；拆成几个 Pattern 再用 arrange 接起来"},
      {Json::object({{"pattern", "p1"}, {"channel", "K"}, {"notes", "C4"}}),
       "没有通道 K；现有：ch1 \"Lead\""},
      {notes_args("C4:1 Q9"), "记谱有 1 处错误，什么都没写：\n第 1 行…"},
  };
  for (const auto& c : cases) {
    Answer a = call.with("write_notes", c.args);
    EXPECT_TRUE(a.error) << c.args.dump();
    // The marker "…" takes three bytes in UTF-8, hence the 3 cut from the end before the starts
    // are compared.
    if (c.text.ends_with("…"))
      EXPECT_EQ(a.text.substr(0, c.text.size() - 3), c.text.substr(0, c.text.size() - 3)) << a.text;
    else
      EXPECT_EQ(a.text, c.text) << c.args.dump();
  }
  EXPECT_TRUE(call.project() == before);
}

TEST(WriteNotes, WriteRangeMakesEveryNoteValid) {
  Work work{.project = model::Project::create("Song")};
  ASSERT_TRUE(work.apply(
      op::AddChannel{"Lead", model::Instrument::synth(), std::nullopt, std::nullopt, std::nullopt}));
  // The fields are start, length, pitch, velocity and slide. The first note breaks the limits with
  // length 0, pitch 200 and velocity 0, which become 1, 127 and 1. The second starts before the
  // range and is left out. The third only has its velocity lowered from 200 to 127.
  const std::vector<theory::TNote> notes = {
      {0, 0, 200, 0, false}, {-10, 480, 60, 90, true}, {960, 480, 64, 200, true}};
  auto n = write_range(work, model::PatternId("p1"), model::ChannelId("ch1"), 1, 1, notes, std::nullopt);
  ASSERT_TRUE(n) << n.error();
  // The result counts the notes written, not the three handed in.
  EXPECT_EQ(*n, 2U);
  const auto& written = notes_of(work.project);
  ASSERT_EQ(written.size(), 2U);
  EXPECT_EQ(written[0].pitch, 127);
  EXPECT_EQ(written[0].velocity, 1);
  EXPECT_EQ(written[0].length, 1);
  EXPECT_EQ(written[1].velocity, 127);
  EXPECT_TRUE(written[1].slide);
  EXPECT_EQ(work.warnings, std::vector<std::string>{"1 个音符落在第 1–1 小节之外，没有写入"});
}

// ---------------------------------------------------------------------------------------------------
// edit_notes

TEST(EditNotes, ParsePitch) {
  // -1 marks text that must be refused. Accidentals may cross an octave, so B#3 is 60 and Cb4 is
  // 59, but the result must stay within 0 to 127: G#9 would be 128 and Cb-1 would be -1. A name
  // without an octave is refused as well.
  const std::vector<std::pair<std::string, int>> cases = {
      {"60", 60},   {" +60 ", 60}, {"C4", 60},  {"c4", 60},  {"C-1", 0},  {"G9", 127},
      {"B#3", 60},  {"Cb4", 59},   {"F#3", 54}, {"E♭2", 39}, {"128", -1}, {"G#9", -1},
      {"Cb-1", -1}, {"H4", -1},    {"C", -1},   {"C4x", -1},
  };
  for (const auto& [text, want] : cases) {
    auto got = parse_pitch(text);
    if (want < 0) {
      ASSERT_FALSE(got) << text;
      // The message quotes the text without its outer spaces.
      EXPECT_EQ(got.error(), base::quoted(base::trim(text)) + " is not a note name like C4 or F#3");
    } else {
      EXPECT_EQ(got, static_cast<std::uint8_t>(want)) << text;
    }
  }
}

// Notes (start bar, pitch, velocity): bar 1 pitch 0 vel 1, bar 2 36/30, bar 3 48/60, bar 4 60/90, bar 5
// 72/127.
void add_five_notes(WriteCall& call) {
  // Eight bars leave bars 6 to 8 empty, which gives the selection test a valid range that matches
  // nothing.
  add_lead(call, 8);
  std::vector<model::NoteSpec> notes = {{0, 0, 480, 1, false},
                                        {36, 3840, 480, 30, false},
                                        {48, 7680, 480, 60, false},
                                        {60, 11520, 480, 90, false},
                                        {72, 15360, 480, 127, false}};
  call.setup({op::AddNotes{model::PatternId("p1"), model::ChannelId("ch1"), notes}});
}

TEST(EditNotes, SelectionsByBarsPitchAndVelocity) {
  struct Case {
    std::string selection;
    int matched;  // -1: the error text below
    std::string error = "";
  };
  const std::string pitch_hint = "」不对：写 \"C2-C4\" 或 MIDI 编号 \"36-60\"（C4 = 60）";
  const std::string velocity_hint = "」不对：写 \"1-60\"（力度 1–127）";
  const std::vector<Case> cases = {
      {R"("bars": "2-4")", 3},
      {R"("bars": 5)", 1},
      {R"("bars": [6, 8])", 0},
      {R"("pitch": "C2-C4")", 3},
      {R"("pitch": "36-60")", 3},
      {R"("pitch": "C4")", 1},
      {R"("pitch": "60")", 1},
      {R"("pitch": "C-1-C4")", 4},
      {R"("pitch": "C2 – C3")", 2},
      {R"("pitch": "C4-C2")", -1, "pitch「C4-C2" + pitch_hint},
      {R"("pitch": "128")", -1, "pitch「128" + pitch_hint},
      {R"("velocity": "60")", 1},
      {R"("velocity": "0-127")", 5},
      {R"("velocity": " 1 ~ 60 ")", 3},
      {R"("velocity": "-60")", -1, "velocity「-60" + velocity_hint},
      {R"("velocity": "60-1")", -1, "velocity「60-1" + velocity_hint},
      {R"("velocity": "1-128")", -1, "velocity「1-128" + velocity_hint},
      {R"("bars": "2-5", "pitch": "C3-C6", "velocity": "1-100")", 2},
      {R"("bars": 0)", -1, "bars 0-0 不成立：小节从 1 数，结束不能小于开始"},
  };
  for (const auto& c : cases) {
    // Each case starts from a new project, because slides set by an earlier case would spoil the
    // count.
    WriteCall call = make_call();
    add_five_notes(call);
    Answer a =
        call("edit_notes", R"({"pattern": "p1", "channel": "ch1", "slide": true, )" + c.selection + "}");
    if (c.matched < 0) {
      EXPECT_TRUE(a.error) << c.selection;
      EXPECT_EQ(a.text, c.error) << c.selection;
      continue;
    }
    ASSERT_FALSE(a.error) << c.selection << ": " << a.text;
    EXPECT_EQ(reply_of(a), Json::object({{"matched", c.matched}})) << c.selection;
    // Slide serves as a visible mark: the notes start without it, so counting it shows that as
    // many notes were changed as the reply claims.
    int slid = 0;
    for (const auto& n : notes_of(call.project())) slid += n.slide ? 1 : 0;
    EXPECT_EQ(slid, c.matched) << c.selection;
  }
}

TEST(EditNotes, ActionsRunInOrderOnTheNotesMatchedFirst) {
  WriteCall call = make_call();
  add_five_notes(call);
  // Transposing first moves pitch 48 out of the selection; the scaling still applies to it.
  Answer a = call("edit_notes", R"({"pattern": "p1", "channel": "ch1", "pitch": "C3-C4", "transpose": 24,
                                    "velocity_scale": 0.5, "length_scale": 2, "quantize": "1/8T"})");
  ASSERT_FALSE(a.error) << a.text;
  EXPECT_EQ(reply_of(a), Json::parse(R"({"matched": 2})"));
  EXPECT_EQ(call.host.edit_labels.back(), "批改音符");
  const auto& notes = notes_of(call.project());
  // The pitches 48 and 60 are matched. The first goes up by 24 to 72, its velocity is halved from
  // 60 to 30 and its length doubled from 480 to 960. Both notes start on a bar line, so quantizing
  // does not move them.
  EXPECT_EQ(notes[2].pitch, 72);
  EXPECT_EQ(notes[2].velocity, 30);
  EXPECT_EQ(notes[2].length, 960);
  EXPECT_EQ(notes[3].pitch, 84);

  // With delete in the same call the matched notes are gone whatever the other actions do: two of
  // five are removed.
  Answer gone = call("edit_notes", R"({"pattern": "p1", "channel": "ch1", "bars": "1-2", "delete": true,
                                       "transpose": 1})");
  EXPECT_EQ(reply_of(gone), Json::parse(R"({"matched": 2})"));
  EXPECT_EQ(notes_of(call.project()).size(), 3U);
}

TEST(EditNotes, HumanizeTimingFollowsTheTempo) {
  struct Case {
    double ms;
    model::Ticks ticks;
  };
  // 20 ms gives 38 ticks, which fits a 960-tick beat of 500 ms: 20 * 960 / 500 = 38.4, cut to 38.
  // By the same sum 900 ms would be 1728, but the shift is held to 960, one beat. A negative time
  // counts as 0.
  for (const Case c : {Case{20, 38}, Case{900, 960}, Case{-5, 0}}) {
    WriteCall call = make_call();
    add_five_notes(call);
    model::Project want = call.project();
    model::NoteFilter all;
    // The list has to be created before ids can be added to it. Naming the ids makes the direct
    // operation select all five notes, as a call without a selection does.
    all.ids = std::vector<model::NoteId>();
    for (const auto& n : notes_of(want)) all.ids->push_back(n.id);
    // The expected notes come from applying the operation directly to a copy of the project. Both
    // sides use seed 7, so the random shifts are the same and the notes can be compared exactly.
    ASSERT_TRUE(model::apply(want, op::EditNotes{model::PatternId("p1"), model::ChannelId("ch1"), all,
                                                 model::note_action::Humanize{c.ticks, 127, 7}}));
    Answer a = call.with("edit_notes",
                         Json::object({{"pattern", "p1"},
                                       {"channel", "ch1"},
                                       {"humanize", {{"timing_ms", c.ms}, {"velocity", 200}, {"seed", 7}}}}));
    ASSERT_FALSE(a.error) << a.text;
    EXPECT_EQ(notes_of(call.project()), notes_of(want)) << c.ms;
  }
  WriteCall empty = make_call();
  add_five_notes(empty);
  // An empty humanize object still counts as an action, so the call is accepted and matches all
  // five notes.
  Answer a = empty("edit_notes", R"({"pattern": "p1", "channel": "ch1", "humanize": {}})");
  EXPECT_EQ(reply_of(a), Json::parse(R"({"matched": 5})"));
}

TEST(EditNotes, NothingMatchedAndRefusals) {
  WriteCall call = make_call();
  add_five_notes(call);
  call.setup({op::AddChannel{"Pad", model::Instrument::synth(), std::nullopt, std::nullopt, std::nullopt}});
  const model::Project before = call.project();
  // The Pad channel has no notes. That is not an error: the call succeeds with a count of 0 and a
  // warning.
  Answer none = call("edit_notes", R"({"pattern": "p1", "channel": "Pad", "transpose": 1})");
  ASSERT_FALSE(none.error) << none.text;
  EXPECT_EQ(reply_of(none), Json::parse(R"({"matched": 0})"));
  EXPECT_EQ(none.warnings(), Json::array({std::string(kNothingMatched)}));

  const std::string no_action =
      "没有给动作：transpose、velocity_scale、length_scale、quantize、humanize、slide、delete 至少一个";
  const std::vector<std::pair<std::string, std::string>> bad = {
      {R"({"pattern": "p1", "channel": "ch1"})", no_action},
      {R"({"pattern": "p1", "channel": "ch1", "delete": false, "quantize_strength": 0.5})", no_action},
      {R"({"pattern": "p1", "channel": "ch1", "delete": null})", "invalid type: null, expected a boolean"},
      {R"({"pattern": "p1", "channel": "ch1", "humanize": {"velocity": 256}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"pattern": "p1", "channel": "ch1", "humanize": {"timing": 1}})", "unknown field `timing`"},
      {R"({"pattern": "p1", "transpose": 1})", "missing field `channel`"},
  };
  for (const auto& [args, message] : bad) {
    Answer a = call("edit_notes", args);
    EXPECT_TRUE(a.error) << args;
    // The text is cut before the list of legal fields, so the check covers the message and not the
    // list.
    EXPECT_EQ(a.text.substr(0, a.text.find("。合法字段")), "edit_notes 的参数不对：" + message) << args;
  }
  const std::vector<std::pair<std::string, std::string>> plain = {
      {R"({"pattern": "p1", "channel": "ch1", "quantize": "1/12"})",
       "quantize「1/12」不对：写 \"1/4\"、\"1/8\"、\"1/16\"、\"1/32\"、\"1/8t\"、\"1/16t\""},
      {R"({"pattern": "p1", "channel": "ch1", "transpose": 1, "velocity_scale": -1})",
       "action.factor 不对：must be a number, 0 or more"},
      {R"({"pattern": "p1", "channel": "ch1", "length_scale": 0})",
       "action.factor 不对：must be a number above 0"},
  };
  for (const auto& [args, text] : plain) {
    Answer a = call("edit_notes", args);
    EXPECT_TRUE(a.error) << args;
    EXPECT_EQ(a.text, text) << args;
  }
  // This covers the call that matched nothing as well as the refused ones: none of them may change
  // the project.
  EXPECT_TRUE(call.project() == before);
}

}  // namespace
}  // namespace tavrin::agent
