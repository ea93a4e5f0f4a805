// Pattern, step and note operations.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/ops.hpp"
#include "ops_test_util.hpp"

namespace tavrin::model {
namespace {

using testing::fails;
using testing::fields;
using testing::ok;
using testing::row;
using testing::song;
using testing::spec;

const PatternId p1("p1");
const ChannelId ch1("ch1");

// Checks the stored order of a row: by start, then pitch, then id. The id decides between notes
// that share start and pitch, so the order has no ties.
bool canonical(const std::vector<Note>& notes) {
  return std::is_sorted(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    return std::tie(a.start, a.pitch, a.id) < std::tie(b.start, b.pitch, b.id);
  });
}

// Adds notes on ch1 and returns their new ids. It expects success, so the notes may be out of
// range but the pattern must exist.
std::vector<NoteId> add(Project& p, std::vector<NoteSpec> notes, const char* pattern = "p1") {
  const Outcome o = ok(p, op::AddNotes{PatternId(pattern), ch1, std::move(notes)});
  return std::get<objref::Notes>(o.touched.at(0).v).ids;
}

TEST(OpsPattern, AddPatternNamesAndClampsLength) {
  Project p = song();
  // The counter holds the next number to hand out. The new pattern is p5 and "Pattern 5" although
  // it is only the second one, so the name follows the id and not the position.
  p.ids.pattern = 5;
  Outcome o = ok(p, op::AddPattern{std::nullopt, 0});
  EXPECT_EQ(p.patterns.back()->id.text(), "p5");
  EXPECT_EQ(p.patterns.back()->name, "Pattern 5");
  EXPECT_EQ(p.patterns.back()->length_bars, 1U);
  EXPECT_EQ(fields(o), std::vector<std::string>{"length_bars"});
  ok(p, op::AddPattern{"Big", 100});
  // Lengths run from 1 to 64 bars: 0 was raised to 1 above, and 100 falls to 64.
  EXPECT_EQ(p.patterns.back()->length_bars, 64U);
  EXPECT_EQ(o.touched, std::vector<ObjectRef>{ObjectRef::pattern(PatternId("p5"))});
}

TEST(OpsPattern, PatternLimit) {
  Project p = song();
  // The loop adds 998 patterns to the one from song(), which makes 999. They are put in directly,
  // with ids of their own, and leave the project exactly at the limit.
  for (int i = 1; i < 999; ++i)
    p.patterns.push_back(Pattern{PatternId("x" + std::to_string(i)), "x", 1, {}, {}});
  EXPECT_EQ(fails(p, op::AddPattern{}), "too many patterns: the limit is 999");
  EXPECT_EQ(fails(p, op::DuplicatePattern{p1, std::nullopt}), "too many patterns: the limit is 999");
}

TEST(OpsPattern, DuplicateRenumbersNotesAndSitsAfterTheSource) {
  Project p = song(2);
  ok(p, op::SetPattern{p1, "Bass", std::nullopt});
  // A second pattern is needed to see the position: the copy must land at index 1, between its
  // source and p2, and not at the end.
  ok(p, op::AddPattern{});
  const auto ids = add(p, {spec(60, 0, 100), spec(62, 100, 100)});
  ok(p, op::DuplicatePattern{p1, std::nullopt});
  ASSERT_EQ(p.patterns.size(), 3U);
  const Pattern& copy = *p.patterns[1];
  EXPECT_EQ(copy.name, "Bass copy");
  EXPECT_EQ(copy.id.text(), "p3");
  const auto& notes = copy.rows.at(ch1).notes;
  ASSERT_EQ(notes.size(), 2U);
  // Copied notes get fresh ids that continue after the highest one in use. The source keeps its
  // own, so no id stands for two notes.
  EXPECT_EQ(notes[0].id, NoteId(ids[1].value + 1));
  EXPECT_EQ(notes[1].id, NoteId(ids[1].value + 2));
  EXPECT_EQ(p.patterns[0]->rows.at(ch1).notes[0].id, ids[0]);
}

TEST(OpsPattern, RemovePatternRemovesItsClipsWithOneWarning) {
  Project p = song();
  ok(p, op::AddPattern{});
  const PatternId p2("p2");
  // Three clips of p2 and one of p1. Removing p2 must take just its own three, report them in one
  // warning, and list the pattern before the clips.
  for (Ticks s : {0, 3840, 7680}) ok(p, op::AddClip{p2, 0, s, std::nullopt});
  ok(p, op::AddClip{p1, 1, 0, std::nullopt});
  const Outcome o = ok(p, op::RemovePattern{p2});
  ASSERT_EQ(o.warnings.size(), 1U);
  EXPECT_EQ(o.warnings[0].message, "removed 3 clips of pattern p2 from the playlist");
  EXPECT_EQ(o.warnings[0].applied, 3.0);
  EXPECT_EQ(o.touched,
            (std::vector<ObjectRef>{ObjectRef::pattern(p2), ObjectRef::clip(ClipId("clip1")),
                                    ObjectRef::clip(ClipId("clip2")), ObjectRef::clip(ClipId("clip3"))}));
  ASSERT_EQ(p.playlist.clips.size(), 1U);
  // The last remaining pattern can be removed as well, and its clip goes with it.
  EXPECT_TRUE(ok(p, op::RemovePattern{p1}).warnings.size() == 1U);
}

TEST(OpsPattern, ShorteningRefitsContent) {
  Project p = song(2);
  ok(p, op::SetPattern{p1, std::nullopt, 2});
  // With the new end at 3840, the note at 3000 is cut from 1000 to 840 ticks, the one at 3840
  // starts too late and is dropped, and the one at 100 is untouched.
  add(p, {spec(60, 3000, 1000), spec(61, 3840, 10), spec(62, 100, 10)});
  std::vector<Step> steps(32, Step{false, 100});
  // Steps 16 to 31 lie in the second bar, so step 20 is lost when the pattern shrinks to 16 steps.
  steps[20].on = true;
  steps[21].velocity = 90;  // off, not counted
  Recipe r{"gen", nlohmann::ordered_json::object()};
  ok(p, op::SetSteps{p1, ChannelId("ch2"), steps, r});
  const Outcome o = ok(p, op::SetPattern{p1, std::nullopt, 1});
  const PatternRow* r1 = row(p, 0, "ch1");
  ASSERT_NE(r1, nullptr);
  ASSERT_EQ(r1->notes.size(), 2U);
  EXPECT_EQ(r1->notes[1].length, 840);
  // ch2 lost its only lit step and, with it, its recipe: the row is empty and removed.
  EXPECT_EQ(row(p, 0, "ch2"), nullptr);
  // Both rows lose content, and the losses are added up in one warning for the pattern.
  ASSERT_EQ(o.warnings.size(), 1U);
  EXPECT_EQ(o.warnings[0].message,
            "pattern p1: dropped 1 notes and 1 steps beyond the new end, shortened 1 notes");
  EXPECT_EQ(o.warnings[0].field, "pattern p1");
  // The same length again refits nothing.
  EXPECT_TRUE(ok(p, op::SetPattern{p1, std::nullopt, 1}).warnings.empty());
}

// All the steps cut here are off, so nothing heard is lost. The recipe still describes the row and
// stays, even though the list shrinks from 32 steps to 16.
TEST(OpsPattern, RefitThatCutsOnlyOffStepsKeepsRecipeAndWarnsNothing) {
  Project p = song();
  ok(p, op::SetPattern{p1, std::nullopt, 2});
  std::vector<Step> steps(32, Step{false, 100});
  steps[0].on = true;
  Recipe r{"gen", nlohmann::ordered_json::object()};
  ok(p, op::SetSteps{p1, ch1, steps, r});
  const Outcome o = ok(p, op::SetPattern{p1, std::nullopt, 1});
  EXPECT_TRUE(o.warnings.empty());
  EXPECT_TRUE(row(p, 0, "ch1")->recipe.has_value());
  EXPECT_EQ(row(p, 0, "ch1")->steps.size(), 16U);
}

TEST(OpsPattern, RefitKeepsAutomationPointAtTheEnd) {
  Project p = song();
  ok(p, op::SetPattern{p1, std::nullopt, 2});
  // A point may sit exactly on the end, 3840, and only the one at 3841 is dropped. Notes differ:
  // one that starts at 3840 is already outside.
  std::vector<AutomationPoint> pts{{3840, 0, CurveShape::Linear, 0}, {3841, 0, CurveShape::Linear, 0}};
  ok(p, op::SetPatternAutomation{p1, ParamTarget::channel(ch1, "pan"), pts, std::nullopt});
  const Outcome o = ok(p, op::SetPattern{p1, std::nullopt, 1});
  ASSERT_EQ(p.patterns[0]->automation[0].points.size(), 1U);
  EXPECT_EQ(p.patterns[0]->automation[0].points[0].at, 3840);
  EXPECT_EQ(o.warnings.at(0).message, "pattern p1: dropped 1 automation points beyond the new end");
}

TEST(OpsPattern, SetStepGrowsRowAndPrunesDefaultRows) {
  Project p = song();
  // A step outside the pattern is refused, not moved to the last one. Sixteen steps are numbered 0
  // to 15.
  EXPECT_EQ(fails(p, op::SetStep{p1, ch1, 16, true, std::nullopt}),
            "index: step 16 does not exist: the pattern has 16 steps (0..=15)");
  ok(p, op::SetSteps{p1, ch1, {Step{true, 100}, Step{false, 100}}, std::nullopt});
  // The row has two steps, so setting step 5 makes it grow to six. The gap is filled with steps
  // that are off at velocity 100.
  ok(p, op::SetStep{p1, ch1, 5, false, 80});
  ASSERT_EQ(row(p, 0, "ch1")->steps.size(), 6U);
  EXPECT_EQ(row(p, 0, "ch1")->steps[3], (Step{false, 100}));
  ok(p, op::SetStep{p1, ch1, 0, false, std::nullopt});
  ASSERT_NE(row(p, 0, "ch1"), nullptr);  // step 5 is off with velocity 80: not default
  // With step 5 back at velocity 100, all the steps have default values and the row holds nothing
  // worth keeping. It is removed, but the outcome still names it.
  const Outcome o = ok(p, op::SetStep{p1, ch1, 5, false, 100});
  EXPECT_EQ(row(p, 0, "ch1"), nullptr);
  EXPECT_EQ(o.touched, std::vector<ObjectRef>{ObjectRef::row(p1, ch1)});
  EXPECT_EQ(fields(ok(p, op::SetStep{p1, ch1, 0, true, 0})), std::vector<std::string>{"velocity"});
}

TEST(OpsPattern, SetStepsTruncatesAndClampsVelocity) {
  Project p = song();
  std::vector<Step> steps(20, Step{true, 100});
  steps[3].velocity = 0;
  const Outcome o = ok(p, op::SetSteps{p1, ch1, steps, std::nullopt});
  // One warning covers the four surplus steps, and it comes before the one for the velocity of
  // step 3, which is raised from 0 to 1.
  ASSERT_EQ(o.warnings.size(), 2U);
  EXPECT_EQ(o.warnings[0].kind, WarningKind::Truncated);
  EXPECT_EQ(o.warnings[0].message, "steps: 20 given, the pattern has 16; the rest was dropped");
  EXPECT_EQ(o.warnings[0].requested, 20.0);
  EXPECT_EQ(o.warnings[1].field, "steps[3].velocity");
  EXPECT_EQ(row(p, 0, "ch1")->steps.size(), 16U);
  EXPECT_EQ(row(p, 0, "ch1")->steps[3].velocity, 1);
}

TEST(OpsPattern, AddNotesFitsClampsAndSorts) {
  Project p = song();
  // The first note starts at the pattern end, so it moves to 3839 and keeps 1 tick of its 10.
  // Warnings follow the order of the input, although that note is stored last.
  const Outcome o = ok(p, op::AddNotes{p1, ch1, {spec(200, 3840, 10, 0), spec(60, -5, 10), spec(50, 0, 10)}});
  EXPECT_EQ(fields(o), (std::vector<std::string>{"notes[0].pitch", "notes[0].velocity", "notes[0].start",
                                                 "notes[0].length", "notes[1].start"}));
  const auto& notes = row(p, 0, "ch1")->notes;
  ASSERT_EQ(notes.size(), 3U);
  EXPECT_TRUE(canonical(notes));
  EXPECT_EQ(notes[2].start, 3839);
  EXPECT_EQ(notes[2].length, 1);
  EXPECT_EQ(notes[2].pitch, 127);
  // Two notes end up at start 0, one of them moved there from -5. The lower pitch, 50, comes
  // first.
  EXPECT_EQ(notes[0].pitch, 50);
  EXPECT_EQ(o.touched, std::vector<ObjectRef>{ObjectRef::notes(p1, ch1, {NoteId(1), NoteId(2), NoteId(3)})});

  Project q = song();
  const Outcome e = ok(q, op::AddNotes{p1, ch1, {}});
  // Adding no notes succeeds but leaves no empty row behind. The outcome still holds a reference,
  // with an empty list of ids.
  EXPECT_EQ(row(q, 0, "ch1"), nullptr);
  EXPECT_EQ(e.touched, std::vector<ObjectRef>{ObjectRef::notes(p1, ch1, {})});
}

TEST(OpsPattern, RowNoteLimit) {
  Project p = song();
  // Notes with the same pitch and start are allowed and counted one by one, so these fill the row
  // to its limit.
  std::vector<NoteSpec> many(16384, spec(60, 0, 1));
  ok(p, op::AddNotes{p1, ch1, many});
  EXPECT_EQ(fails(p, op::AddNotes{p1, ch1, {spec(60, 0, 1)}}), "too many notes in a row: the limit is 16384");
  // Notes inside the written range do not count: replacing all of them stays within the limit.
  ok(p, op::WriteNotes{p1, ch1, {1, 1}, many, std::nullopt});
  EXPECT_EQ(row(p, 0, "ch1")->notes.size(), 16384U);
}

TEST(OpsPattern, RemoveNotesChecksEveryIdFirst) {
  Project p = song();
  const auto ids = add(p, {spec(60, 0, 10), spec(61, 0, 10), spec(62, 0, 10)});
  // Neither id exists, and the message names 20, not the first one given.
  EXPECT_EQ(fails(p, op::RemoveNotes{p1, ch1, {NoteId(40), NoteId(20)}}), "no note \"20\"");
  // A repeated id removes its note once and is no error. The touched list repeats the ids just as
  // they were given.
  const Outcome o = ok(p, op::RemoveNotes{p1, ch1, {ids[0], ids[0], ids[2]}});
  EXPECT_EQ(row(p, 0, "ch1")->notes.size(), 1U);
  EXPECT_EQ(o.touched, std::vector<ObjectRef>{ObjectRef::notes(p1, ch1, {ids[0], ids[0], ids[2]})});
  ok(p, op::RemoveNotes{p1, ch1, {ids[1]}});
  EXPECT_EQ(row(p, 0, "ch1"), nullptr);
  // The row is gone by now. The error still speaks of a missing note, not of a missing row.
  EXPECT_EQ(fails(p, op::RemoveNotes{p1, ch1, {NoteId(4), NoteId(2)}}), "no note \"2\"");
}

TEST(OpsPattern, UpdateNotesEditsInOrderAndResorts) {
  Project p = song();
  const auto ids = add(p, {spec(60, 0, 10), spec(61, 100, 10)});
  NoteEdit vel{ids[0], std::nullopt, std::nullopt, std::nullopt, 90, std::nullopt};
  NoteEdit move{ids[0], std::nullopt, 500, std::nullopt, std::nullopt, std::nullopt};
  NoteEdit big{ids[1], std::nullopt, std::nullopt, 100000, std::nullopt, std::nullopt};
  // Both edits of the first note count: the second moves it to 500 and keeps the velocity of 90
  // set by the first. The third asks for 100000 ticks from start 100 and gets 3840 - 100 = 3740.
  const Outcome o = ok(p, op::UpdateNotes{p1, ch1, {vel, move, big}});
  const auto& notes = row(p, 0, "ch1")->notes;
  EXPECT_EQ(notes[0].id, ids[1]);
  EXPECT_EQ(notes[0].length, 3740);
  EXPECT_EQ(notes[1].id, ids[0]);
  EXPECT_EQ(notes[1].velocity, 90);
  EXPECT_EQ(notes[1].start, 500);
  EXPECT_EQ(notes[1].pitch, 60);
  EXPECT_EQ(fields(o), std::vector<std::string>{"edits[2].length"});
  // A note edited twice is listed once, unlike a repeated id in RemoveNotes.
  EXPECT_EQ(o.touched, std::vector<ObjectRef>{ObjectRef::notes(p1, ch1, {ids[0], ids[1]})});
  EXPECT_EQ(fails(p, op::UpdateNotes{p1, ch1, {vel, NoteEdit{NoteId(99)}}}), "no note \"99\"");
}

TEST(OpsPattern, WriteNotesReplacesABarRange) {
  Project p = song();
  ok(p, op::SetPattern{p1, std::nullopt, 2});
  add(p, {spec(60, 100, 10), spec(61, 4000, 10)});
  EXPECT_EQ(fails(p, op::WriteNotes{p1, ch1, {0, 1}, {}, std::nullopt}),
            "bars: 0..=1 is not a range of bars (bars count from 1)");
  EXPECT_EQ(fails(p, op::WriteNotes{p1, ch1, {3, 2}, {}, std::nullopt}),
            "bars: 3..=2 is not a range of bars (bars count from 1)");
  // The range ends past the second bar and is cut to 2..=2. Starts count from the beginning of the
  // pattern, so 0 lies before the range and moves to 3840, and the length is cut to the 3840 ticks
  // that are left.
  const Outcome o = ok(p, op::WriteNotes{p1, ch1, {2, 3}, {spec(70, 0, 99999)}, std::nullopt});
  EXPECT_EQ(fields(o), (std::vector<std::string>{"bars.to", "notes[0].start", "notes[0].length"}));
  const auto& notes = row(p, 0, "ch1")->notes;
  ASSERT_EQ(notes.size(), 2U);
  // The note at 100 lies in bar 1 and stays. The one at 4000 was in the written bar and is gone.
  EXPECT_EQ(notes[0].start, 100);
  EXPECT_EQ(notes[1].pitch, 70);
  EXPECT_EQ(notes[1].start, 3840);
  EXPECT_EQ(notes[1].length, 3840);
}

TEST(OpsPattern, EditingOneNoteCopiesNothingElse) {
  Project p = song(2);
  ok(p, op::AddPattern{});
  add(p, {spec(60, 0, 10)});
  const Project before = p;
  ok(p, op::AddNotes{p1, ch1, {spec(62, 0, 10)}});
  // Only the edited pattern gets a copy of its own. The other pattern, the channels and the mixer
  // must still be shared with the snapshot, which keeps a snapshot cheap.
  EXPECT_FALSE(p.patterns[0].same(before.patterns[0]));
  EXPECT_TRUE(p.patterns[1].same(before.patterns[1]));
  for (std::size_t i = 0; i < p.channels.size(); ++i) EXPECT_TRUE(p.channels[i].same(before.channels[i]));
  for (std::size_t i = 0; i < p.mixer.tracks.size(); ++i)
    EXPECT_TRUE(p.mixer.tracks[i].same(before.mixer.tracks[i]));
  EXPECT_TRUE(p.mixer.master.same(before.mixer.master));
  // The snapshot still has one note.
  EXPECT_EQ(before.patterns[0]->rows.at(ch1).notes.size(), 1U);
}

}  // namespace
}  // namespace tavrin::model
