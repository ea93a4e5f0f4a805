// Running tool plans, batch edits and chops through edit functions on an application state: one undo
// step with the tool's label, no step when nothing changes, and a refused edit keeps the edit path's
// error status.
#include "piano_roll/tools/run.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "piano_roll/tools/tests/editor_fixture.hpp"

namespace tavrin::app::piano_roll {
namespace {

using namespace testing;
using tools::ToolKind;
using tools::ToolSettings;

// Velocity is fixed at 100, which the scaling and clamping checks below build on.
model::NoteSpec spec(model::Pitch pitch, Ticks start, Ticks length = 240) {
  return {.pitch = pitch, .start = start, .length = length, .velocity = 100, .slide = false};
}

// A C major triad arpeggiated off the grid: 130, 480 and 970.
std::vector<model::NoteSpec> phrase() {
  // On a 240 grid two of the three move, 130 to 240 and 970 to 960, so quantize reports two notes.
  // All are 240 long, so a chop at 120 affects each of them.
  return {spec(60, 130), spec(64, 480), spec(67, 970)};
}

TEST(RunPlan, OneLabelledStepPerTool) {
  struct Case {
    std::string name;
    ToolKind kind;
    // Null where the default settings will do.
    std::function<void(ToolSettings&)> arrange;
    std::vector<model::NoteSpec> notes;
    // Selects the first note of the row, which the chord conversion needs because it refuses to
    // work on the whole row.
    bool select_first = false;
    std::string label;   // empty: no undo step
    // Left empty for humanize, whose count depends on the random draw; that case is checked by the
    // start and end of its text.
    std::string status;  // the status text afterwards
    // Notes the edit function added. In-place edits and the stamp leave it at 0.
    std::size_t created = 0;
  };
  const std::vector<Case> cases = {
      {"quantize", ToolKind::Quantize, nullptr, phrase(), false, "量化", "已量化 2 个音符"},
      {"quantize on the grid",
       ToolKind::Quantize,
       nullptr,
       {spec(60, 0), spec(62, 240)},
       false,
       "",
       "音符已经在网格上"},
      {"arpeggio",
       ToolKind::Arpeggio,
       nullptr,
       {spec(60, 0, 960), spec(64, 0, 960), spec(67, 0, 960)},
       false,
       "琶音",
       "琶音：4 个音符",
       4},
      {"humanize", ToolKind::Humanize, nullptr, phrase(), false, "人性化", ""},
      {"chords from the selection", ToolKind::Chord, [](ToolSettings& s) { s.to_chords = true; }, phrase(),
       true, "变成和弦", "变成和弦 · 大三和弦：3 个音符", 3},
      {"stamp", ToolKind::Chord,
       [](ToolSettings& s) {
         // The power chord has no inversion to apply, so the status names the root position in
         // spite of the 2.
         s.chord = 8;
         s.inversion = 2;
       },
       phrase(), false, "", "和弦印章 · 强力和弦 5 · 原位：用画笔在网格上点一下"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::tavrin::app::testing::StateFixture f{lead_song(c.notes)};
    // Each case gets a fresh state, so the undo count is that of this one plan.
    AppState& s = *f.state;
    ToolSettings settings;
    // Calling an empty std::function throws, hence the test first.
    if (c.arrange) c.arrange(settings);
    Selection sel;
    if (c.select_first) sel.insert(lead_notes(s).front().id);
    // A copy of the row as it stands before the edit, since run_plan changes the song it came
    // from.
    const std::vector<Note> row(lead_notes(s).begin(), lead_notes(s).end());
    const tools::ToolInput in{.row = row, .selection = sel, .length = 3840};
    const tools::ToolPlan plan = tools::plan(c.kind, settings, in);
    const RunResult r = run_plan(c.kind, settings, plan, note_editor(s));
    // run_plan hands its text back instead of showing it, and the caller does that. With no text,
    // whatever the edit path wrote stays visible.
    if (r.status) s.say(*r.status);
    // A tool's edits must form a single undo step, however many notes they touch; arming a stamp
    // or changing nothing adds none.
    EXPECT_EQ(undo_steps(s), c.label.empty() ? 0u : 1u);
    EXPECT_EQ(last_label(s), c.label);
    if (c.kind == ToolKind::Humanize) {
      EXPECT_TRUE(status_text(s).starts_with("已人性化 ")) << status_text(s);
      EXPECT_TRUE(status_text(s).ends_with(" 个音符 · 种子 1")) << status_text(s);
    } else {
      EXPECT_EQ(status_text(s), c.status);
    }
    EXPECT_EQ(r.created.size(), c.created);
    // The stamp is returned for the owner to arm, and plans that edit notes must not carry one.
    EXPECT_EQ(r.stamp.has_value(), plan.kind == tools::ToolPlan::Kind::ArmStamp);
  }
}

TEST(RunPlan, RefusedEditsKeepTheEditPathsStatus) {
  ::tavrin::app::testing::StateFixture f{lead_song(phrase())};
  AppState& s = *f.state;
  // An editor bound to a pattern the song does not have, so each edit sent through it fails in the
  // edit path itself.
  const NoteEditor gone = note_editor(s, model::PatternId("gone"));
  // The plans are made from the real row. They need something to change, because an empty plan
  // would come back as Unchanged and never reach the editor.
  const std::vector<Note> row(lead_notes(s).begin(), lead_notes(s).end());
  const Selection none;
  const tools::ToolInput in{.row = row, .selection = none, .length = 3840};
  const std::vector<std::function<RunResult()>> runs = {
      [&] { return run_plan(ToolKind::Quantize, {}, tools::plan(ToolKind::Quantize, {}, in), gone); },
      [&] { return run_plan(ToolKind::Humanize, {}, tools::plan(ToolKind::Humanize, {}, in), gone); },
      [&] { return run_plan(ToolKind::Arpeggio, {}, tools::plan(ToolKind::Arpeggio, {}, in), gone); },
      [&] {
        // Half velocity turns 100 into 50, so every note has an edit to refuse.
        return run_batch({batch::BatchOp::Kind::ScaleVelocity, 500}, row, 3840, gone);
      },
      [&] { return run_chop(row, 120, gone); },
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // Overwrites the error left by the previous run, which would otherwise satisfy the checks
    // below by itself.
    s.say("x");
    const RunResult r = runs[i]();
    EXPECT_EQ(r.outcome, Outcome::Refused) << i;
    // No text from the tool, or the caller would replace the error with it.
    EXPECT_FALSE(r.status) << i;
    // The edit path's error: "无法修改：…" for one edit, "{label}失败：…" for a batch.
    ASSERT_TRUE(s.status.has_value());
    EXPECT_TRUE(s.status->is_error) << i;
    EXPECT_TRUE(status_text(s).starts_with("无法修改：") ||
                status_text(s).find("失败：") != std::string::npos)
        << i << ": " << status_text(s);
    // A refusal must leave no trace in the history, not even an empty step.
    EXPECT_EQ(undo_steps(s), 0u);
  }
}

TEST(RunBatch, EditsAndChopsAsOneStep) {
  ::tavrin::app::testing::StateFixture f{lead_song({spec(60, 0, 500), spec(64, 960, 480)})};
  AppState& s = *f.state;
  // Reads the row again for each call, because every successful run changes velocities, lengths or
  // ids and a stale copy would describe notes that no longer exist.
  auto row = [&] { return std::vector<Note>(lead_notes(s).begin(), lead_notes(s).end()); };

  // The factor is in thousandths: 100 × 1.5 is 150, which is held at the top velocity of 127.
  RunResult r = run_batch({batch::BatchOp::Kind::ScaleVelocity, 1500}, row(), 3840, note_editor(s));
  EXPECT_EQ(r.status, "缩放力度 · 2 个音符");
  EXPECT_EQ(last_label(s), "缩放力度");
  EXPECT_EQ(lead_notes(s)[0].velocity, 127);

  // Both notes are already at 127, so nothing is sent. The text explains why, and the undo count
  // stays at the 1 left by the scaling.
  r = run_batch({batch::BatchOp::Kind::SetVelocity, 127}, row(), 3840, note_editor(s));
  EXPECT_EQ(r.outcome, Outcome::Unchanged);
  EXPECT_EQ(r.status, "设置力度：没有需要改变的音符");
  EXPECT_EQ(undo_steps(s), 1u);

  // 500 ticks at 1/8: 480 and 20; the 480-tick note stays.
  r = run_chop(row(), 480, note_editor(s));
  EXPECT_EQ(r.status, "切碎：2 个音符");
  // Counts the pieces alone; the note that was not cut is not among them.
  EXPECT_EQ(r.created.size(), 2u);
  EXPECT_EQ(last_label(s), "切碎");
  EXPECT_EQ(undo_steps(s), 2u);
  ASSERT_EQ(lead_notes(s).size(), 3u);
  EXPECT_EQ(lead_notes(s)[0].length, 480);
  EXPECT_EQ(lead_notes(s)[1].length, 20);

  // The lengths are now 480, 20 and 480. A note exactly as long as the chop length is left whole,
  // so a second chop finds nothing to do.
  r = run_chop(row(), 480, note_editor(s));
  EXPECT_EQ(r.outcome, Outcome::Unchanged);
  EXPECT_EQ(r.status, "没有比切碎长度更长的音符");
  EXPECT_EQ(undo_steps(s), 2u);
}

// The note menu's actions on a two-bar song; the row in order: A 60 at 0 (velocity 40), B 64 at 960
// (100), D 67 at 3000 reaching into bar 2 (90), C 60 at 3840 (120).
TEST(RunNoteAction, SelectionRulesBatchEditsAndChops) {
  using batch::BatchOp;
  using batch::SelectRule;
  using K = BatchOp::Kind;
  struct Case {
    std::string name;
    // Positions follow start order, so 2 is D and 3 is C although C is added to the song first.
    std::vector<std::size_t> selected;  // row positions
    menus::MenuAction action;
    // Positions in the row as it is after the action. An empty list means the selection is
    // cleared, which differs from none.
    std::optional<std::vector<std::size_t>> want_selection;  // row positions afterwards; none: unchanged
    std::string status;
    std::string label;  // empty: no undo step
    std::function<bool(std::span<const model::Note>)> check;
  };
  // Bars count from 0, so index 1 covers 3840 to 7680 and takes in C but not D, which starts
  // earlier. The bars of a selection follow a note's whole extent instead: D runs from 3000 to
  // 4200, touches both bars and selects all four notes. The velocity range spans the selected 90
  // to 100, leaving out 40 and 120. Flipping mirrors between the lowest and highest pitch: 60 + 67
  // − 64 = 63, and a single pitch mirrors onto itself.
  const std::vector<Case> cases = {
      {"bar 2 counts starts only",
       {},
       menus::PickAction{SelectRule::Bar, 1},
       std::vector<std::size_t>{3},
       "已选 1 个音符",
       ""},
      {"same pitch",
       {0},
       menus::PickAction{SelectRule::SamePitch, 0},
       std::vector<std::size_t>{0, 3},
       "已选 2 个音符",
       ""},
      {"velocity range",
       {1, 2},
       menus::PickAction{SelectRule::VelocityRange, 0},
       std::vector<std::size_t>{1, 2},
       "已选 2 个音符",
       ""},
      {"selection bars",
       {2},
       menus::PickAction{SelectRule::SelectionBars, 0},
       std::vector<std::size_t>{0, 1, 2, 3},
       "已选 4 个音符",
       ""},
      {"same pitch without a selection",
       {},
       menus::PickAction{SelectRule::SamePitch, 0},
       std::vector<std::size_t>{},
       "没有选中音符",
       ""},
      {"invert",
       {0},
       menus::PickAction{SelectRule::Invert, 0},
       std::vector<std::size_t>{1, 2, 3},
       "已选 3 个音符",
       ""},
      {"clear", {0, 1}, menus::ClearSelection{}, std::vector<std::size_t>{}, "没有选中音符", ""},
      {"velocity 50 % of the selection",
       {0},
       BatchOp{K::ScaleVelocity, 500},
       std::nullopt,
       "缩放力度 · 1 个音符",
       "缩放力度",
       [](auto row) { return row[0].velocity == 20 && row[1].velocity == 100; }},
      {"velocity 150 % of all",
       {},
       BatchOp{K::ScaleVelocity, 1500},
       std::nullopt,
       "缩放力度 · 4 个音符",
       "缩放力度",
       [](auto row) { return row[0].velocity == 60 && row[1].velocity == 127 && row[3].velocity == 127; }},
      {"staccato",
       {3},
       BatchOp{K::Staccato, 0},
       std::nullopt,
       "断奏 · 1 个音符",
       "断奏",
       [](auto row) { return row[3].length == 240; }},
      {"legato",
       {},
       BatchOp{K::Legato, 0},
       std::nullopt,
       "连奏 · 3 个音符",
       "连奏",
       [](auto row) {
         // Each note reaches to the next start: 960 − 0, 3000 − 960 and 3840 − 3000, which
         // shortens D from 1200 to 840. The last note has no successor and keeps its 480, so three
         // are counted.
         return row[0].length == 960 && row[1].length == 2040 && row[2].length == 840 && row[3].length == 480;
       }},
      {"flip",
       {},
       BatchOp{K::Flip, 0},
       std::nullopt,
       "翻转 · 4 个音符",
       "翻转",
       [](auto row) { return row[0].pitch == 67 && row[1].pitch == 63; }},
      {"flip of one pitch", {0, 3}, BatchOp{K::Flip, 0}, std::nullopt, "翻转：没有需要改变的音符", ""},
      {"chop selects the pieces",
       {2},
       menus::ChopAction{480},
       std::vector<std::size_t>{2, 3, 5},
       "切碎：3 个音符",
       "切碎",
       [](auto row) { return row.size() == 6 && row[5].start == 3960 && row[5].length == 240; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Project p = lead_song({});
    // Lengthening the pattern and adding the notes go in one batch, with the second bar set up
    // first because C starts where it begins. The assert stops the test here, since the positions
    // used below mean nothing without all four notes.
    ASSERT_TRUE(model::apply_batch(
        p, {model::op::SetPattern{.pattern = kPattern, .length_bars = 2},
            model::op::AddNotes{kPattern,
                                kLead,
                                {{.pitch = 60, .start = 0, .length = 240, .velocity = 40},
                                 {.pitch = 64, .start = 960, .length = 240, .velocity = 100},
                                 {.pitch = 60, .start = 3840, .length = 480, .velocity = 120},
                                 {.pitch = 67, .start = 3000, .length = 1200, .velocity = 90}}}}));
    ::tavrin::app::testing::StateFixture f{std::move(p)};
    AppState& s = *f.state;
    const std::vector<Note> row(lead_notes(s).begin(), lead_notes(s).end());
    Selection sel;
    for (std::size_t i : c.selected) sel.insert(row[i].id);
    // The target carries the row, the pattern length of 7680 ticks and the bar length of 3840,
    // from which the bar rules work out where a bar begins.
    const ActionResult r = run_note_action(c.action, NoteTarget{row, 7680, 3840}, sel, note_editor(s));
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(undo_steps(s), c.label.empty() ? 0u : 1u);
    EXPECT_EQ(last_label(s), c.label);
    // Read after the action, since chopping replaces D with pieces at 3000, 3480 and 3960. C at
    // 3840 falls between them, which is why the pieces sit at 2, 3 and 5.
    const auto now = lead_notes(s);
    if (c.want_selection) {
      Selection want;
      for (std::size_t i : *c.want_selection) want.insert(now[i].id);
      EXPECT_EQ(r.selection, want);
    } else {
      // A batch edit returns no selection at all, telling the caller to keep the one it has.
      EXPECT_FALSE(r.selection);
    }
    if (c.check) {
      EXPECT_TRUE(c.check(now));
    }
  }
}

TEST(RunNoteAction, WithoutATargetOnlyClearingActs) {
  ::tavrin::app::testing::StateFixture f{lead_song(phrase())};
  AppState& s = *f.state;
  const Selection sel{lead_notes(s).front().id};
  for (const menus::MenuAction& a : std::vector<menus::MenuAction>{
           menus::PickAction{batch::SelectRule::All, 0}, batch::BatchOp{batch::BatchOp::Kind::Flip, 0},
           menus::ChopAction{120}}) {
    const ActionResult r = run_note_action(a, std::nullopt, sel, note_editor(s));
    // Handled without effect: the action belongs to this function even when there is no target, so
    // the caller must not go on and try it elsewhere.
    EXPECT_TRUE(r.handled);
    EXPECT_FALSE(r.selection);
    EXPECT_FALSE(r.status);
  }
  EXPECT_EQ(undo_steps(s), 0u);
  // Clearing needs no notes. It returns a selection that is present but empty, which the caller
  // can tell apart from no change.
  EXPECT_EQ(run_note_action(menus::ClearSelection{}, std::nullopt, sel, note_editor(s)).selection,
            Selection{});
  // The tool panels, deleting and the lane commands are the owner's.
  EXPECT_FALSE(
      run_note_action(menus::OpenTool{tools::ToolKind::Quantize}, std::nullopt, sel, note_editor(s)).handled);
  // Not handled means that the caller has to carry the action out, and nothing has been done to
  // the song.
  EXPECT_FALSE(run_note_action(menus::DeleteSelected{}, std::nullopt, sel, note_editor(s)).handled);
}

}  // namespace
}  // namespace tavrin::app::piano_roll
