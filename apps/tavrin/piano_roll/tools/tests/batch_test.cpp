// Batch edits, chopping and selection rules on small rows.
#include "piano_roll/tools/batch.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::app::piano_roll::batch {
namespace {

using Kind = BatchOp::Kind;

// The defaults let a case spell out only the fields its rule reads; slide is off.
Note note(std::uint64_t id, Ticks start, Ticks length, std::uint8_t pitch = 60, std::uint8_t velocity = 100) {
  return Note{NoteId(id), pitch, start, length, velocity, false};
}

// Scaling is per mille, rounds halves up and clamps to 1..127: 3 × 0.5 = 1.5 gives 2, and 100 ×
// 1.5 = 150 gives 127. Setting clamps the same way, so 0 becomes 1 and 300 becomes 127. The ramps
// weight each velocity by its start, so the middle note gets 100 × 0.625 = 62.5, hence 63.
TEST(BatchEdits, Velocities) {
  struct Case {
    BatchOp op;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
  };
  const std::vector<Case> cases = {
      {{Kind::ScaleVelocity, 500}, {1, 3, 100}, {1, 2, 50}},
      {{Kind::ScaleVelocity, 1500}, {100, 80, 1}, {127, 120, 2}},
      {{Kind::SetVelocity, 0}, {100, 1, 5}, {1, 1, 1}},
      {{Kind::SetVelocity, 300}, {100, 127, 5}, {127, 127, 127}},
      {{Kind::RampUp, 0}, {100, 100, 100}, {25, 63, 100}},  // starts 0, 480, 960: factors .25, .625, 1
      {{Kind::RampDown, 0}, {100, 100, 100}, {100, 63, 25}},
  };
  for (const Case& c : cases) {
    std::vector<Note> notes;
    // Ids run from 1 in index order, so `id.value - 1` below leads back to the note's slot.
    for (std::size_t i = 0; i < c.before.size(); ++i)
      notes.push_back(note(i + 1, Ticks(i) * 480, 240, 60, c.before[i]));
    const auto out = batch_edits(c.op, notes, 3840);
    // Starting from the old velocities lets a note without an edit count as unchanged in the
    // comparison.
    std::vector<std::uint8_t> got = c.before;
    for (const NoteEdit& e : out) {
      ASSERT_TRUE(e.velocity);
      EXPECT_FALSE(e.start || e.length || e.pitch);
      got[e.id.value - 1] = *e.velocity;
    }
    EXPECT_EQ(got, c.after) << batch_label(c.op);
    // Guards against edits that change nothing: in the first case velocity 1 stays 1, so two edits
    // are expected for three notes.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < got.size(); ++i) changed += got[i] != c.before[i];
    EXPECT_EQ(out.size(), changed) << "only changed notes get an edit";
  }
  // Equal starts: span 1, c = 0, every velocity × 0.25; a single note ramps down by × 1.
  const std::vector<Note> chord{note(1, 0, 240, 60, 100), note(2, 0, 240, 64, 80)};
  EXPECT_EQ(
      batch_edits({Kind::RampUp, 0}, chord, 3840),
      (std::vector{NoteEdit{.id = NoteId(1), .velocity = 25}, NoteEdit{.id = NoteId(2), .velocity = 20}}));
  EXPECT_TRUE(batch_edits({Kind::RampDown, 0}, std::vector{note(1, 0, 10)}, 3840).empty());
}

TEST(BatchEdits, LengthsPitchesAndTimes) {
  // Notes 1 and 2 share a start, so legato must reach for the next later start, 480, and not for
  // the next note in the row, which would give length 0. Note 3 is last, ends at 720 inside the
  // pattern and gets no edit.
  const std::vector<Note> chord_then_note{note(1, 0, 100, 60), note(2, 0, 200, 64), note(3, 480, 240, 67)};
  EXPECT_EQ(
      batch_edits({Kind::Legato, 0}, chord_then_note, 3840),
      (std::vector{NoteEdit{.id = NoteId(1), .length = 480}, NoteEdit{.id = NoteId(2), .length = 480}}));
  // The last note keeps its length unless it runs past the end.
  EXPECT_EQ(batch_edits({Kind::Legato, 0}, std::vector{note(1, 3800, 100)}, 3840),
            (std::vector{NoteEdit{.id = NoteId(1), .length = 40}}));

  // Halving rounds down but stops at 1 tick: 3 gives 1 and 481 gives 240. The 1-tick note is
  // already at the minimum, so it has no edit.
  EXPECT_EQ(
      batch_edits({Kind::Staccato, 0}, std::vector{note(1, 0, 3), note(2, 10, 481), note(3, 20, 1)}, 3840),
      (std::vector{NoteEdit{.id = NoteId(1), .length = 1}, NoteEdit{.id = NoteId(2), .length = 240}}));
  // A set length is cut at the pattern's end: the note at 3700 gets 3840 - 3700 = 140. Note 3
  // already has 240 and is left out.
  EXPECT_EQ(
      batch_edits({Kind::SetLength, 240}, std::vector{note(1, 0, 100), note(2, 3700, 100), note(3, 0, 240)},
                  3840),
      (std::vector{NoteEdit{.id = NoteId(1), .length = 240}, NoteEdit{.id = NoteId(2), .length = 140}}));

  // With one pitch the lowest and highest are equal, so the mirror maps each note onto itself.
  EXPECT_TRUE(
      batch_edits({Kind::Flip, 0}, std::vector{note(1, 0, 10, 62), note(2, 20, 10, 62)}, 3840).empty());
  // The mirror is lowest + highest - pitch: 60 + 67 = 127, so 64 becomes 63 and the outer notes
  // swap.
  EXPECT_EQ(batch_edits({Kind::Flip, 0},
                        std::vector{note(1, 0, 10, 60), note(2, 20, 10, 64), note(3, 40, 10, 67)}, 3840),
            (std::vector{NoteEdit{.id = NoteId(1), .pitch = 67}, NoteEdit{.id = NoteId(2), .pitch = 63},
                         NoteEdit{.id = NoteId(3), .pitch = 60}}));
  // Times mirror inside the notes' own extent, 0 to 960, not the whole pattern. A note's old end
  // decides its new start: 960 - 240 = 720 and 960 - 960 = 0.
  EXPECT_EQ(batch_edits({Kind::Reverse, 0}, std::vector{note(1, 0, 240), note(2, 480, 480)}, 3840),
            (std::vector{NoteEdit{.id = NoteId(1), .start = 720}, NoteEdit{.id = NoteId(2), .start = 0}}));
  EXPECT_TRUE(batch_edits({Kind::Reverse, 0}, std::vector<Note>{}, 3840).empty());
}

// A refused edit keeps the edit path's "无法修改：…" text: the batch writes nothing over it.
TEST(BatchEdits, StatusTexts) {
  // The count shows up only in the Applied text.
  EXPECT_EQ(batch_status({Kind::Flip, 0}, Outcome::Unchanged, 0), "翻转：没有需要改变的音符");
  EXPECT_EQ(batch_status({Kind::ScaleVelocity, 500}, Outcome::Applied, 4), "缩放力度 · 4 个音符");
  EXPECT_EQ(batch_status({Kind::Legato, 0}, Outcome::Refused, 4), std::nullopt);
  EXPECT_EQ(chop_status(Outcome::Applied, 2), "切碎：2 个音符");
  EXPECT_EQ(chop_status(Outcome::Unchanged, 0), "没有比切碎长度更长的音符");
  EXPECT_EQ(chop_status(Outcome::Refused, 2), std::nullopt);
}

TEST(Chop, LongNotesBecomePieces) {
  // The unusual velocity and the slide flag make it visible that each piece inherits both from its
  // note.
  Note slid = note(1, 100, 500, 62, 77);
  slid.slide = true;
  const std::vector<Note> notes{slid, note(2, 0, 480), note(3, 0, 1)};
  // Only notes longer than the piece are cut. The 500-tick note gives 480 at 100 and the remaining
  // 20 at 580; the notes of exactly 480 and of 1 tick appear in neither list.
  const ChopPlan plan = chop(notes, 480);
  EXPECT_EQ(plan.remove, (std::vector{NoteId(1)}));
  EXPECT_EQ(plan.specs, (std::vector{NoteSpec{62, 100, 480, 77, true}, NoteSpec{62, 580, 20, 77, true}}));
  EXPECT_TRUE(chop(std::vector{note(1, 0, 480)}, 480).remove.empty());
  EXPECT_EQ(chop(std::vector{note(1, 0, 3)}, 0).specs.size(), 3u);  // a piece is at least 1 tick
}

TEST(Pick, Rules) {
  // Bars of 3840 ticks; note 2 starts in bar 1 and reaches into bar 2.
  const std::vector<Note> row{note(1, 0, 240, 60, 50), note(2, 3000, 1500, 64, 90),
                              note(3, 3840, 240, 60, 80), note(4, 8000, 240, 67, 70),
                              note(5, 9000, 240, 72, 127)};
  // The selected velocities are 90 and 70, so the velocity range rule also takes note 3 with 80
  // and leaves out 50 and 127.
  const Selection sel{NoteId(2), NoteId(4)};
  struct Case {
    SelectRule rule;
    std::uint64_t value;
    Selection selection;
    Selection want;
  };
  // `value` matters only to the Bar rule and counts from 0: bar 1 covers ticks 3840 to 7679, bar 2
  // covers 7680 to 11519. For SelectionBars note 2 spans 3000 to 4500 and so touches the first two
  // bars, which adds the notes starting at 0 and 3840. Rules that build on a selection give
  // nothing when it is empty or its ids are gone.
  const std::vector<Case> cases = {
      {SelectRule::All, 0, {}, {NoteId(1), NoteId(2), NoteId(3), NoteId(4), NoteId(5)}},
      {SelectRule::Invert, 0, sel, {NoteId(1), NoteId(3), NoteId(5)}},
      {SelectRule::SamePitch, 0, {NoteId(1)}, {NoteId(1), NoteId(3)}},
      {SelectRule::VelocityRange, 0, sel, {NoteId(2), NoteId(3), NoteId(4)}},
      {SelectRule::SelectionBars, 0, {NoteId(2)}, {NoteId(1), NoteId(2), NoteId(3)}},  // bars 1..2
      {SelectRule::Bar, 1, {}, {NoteId(3)}},  // only starts count: note 2 is not in bar 2
      {SelectRule::Bar, 2, {}, {NoteId(4), NoteId(5)}},
      {SelectRule::Bar, 9, {}, {}},
      {SelectRule::SamePitch, 0, {}, {}},
      {SelectRule::VelocityRange, 0, {}, {}},
      {SelectRule::SelectionBars, 0, {NoteId(99)}, {}},  // an id that left the row
  };
  for (const Case& c : cases)
    EXPECT_EQ(pick(c.rule, c.value, row, c.selection, 3840), c.want) << int(c.rule) << " " << c.value;
  EXPECT_EQ(selection_status(0), "没有选中音符");
  EXPECT_EQ(selection_status(3), "已选 3 个音符");
}

}  // namespace
}  // namespace tavrin::app::piano_roll::batch
