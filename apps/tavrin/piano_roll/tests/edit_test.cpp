/*
 * Checks the layer beneath the panel's commands: finding the row to edit, limiting a move, and
 * writing notes as undoable edits. A Target taken from the app state names the pattern and channel
 * and carries the pattern length, against which the edit functions clip. They return the ids of
 * the notes they made, which later steps use to look notes up, and the undo depth shows that a
 * call with no effect adds no step.
 */
#include "piano_roll/edit.hpp"

#include <gtest/gtest.h>

#include "piano_roll/tests/fixture.hpp"

namespace tavrin::app::piano_roll {
namespace {

using test::Roll;

TEST(EditTarget, NeedsAPatternAndAnExistingChannel) {
  Roll r;
  EXPECT_EQ(r.target().length, 4 * 3840);
  // A missing channel gives no target at all, unlike an unknown pattern, which has a fallback.
  r.state->selection.channel = model::ChannelId("ch99");
  EXPECT_FALSE(Target::of(*r.state));
  r.state->selection.channel.reset();
  EXPECT_FALSE(Target::of(*r.state));
  // An unknown current pattern falls back to the first one.
  r.state->selection.channel = r.lead;
  r.state->selection.pattern = model::PatternId("p77");
  EXPECT_EQ(Target::of(*r.state)->pattern, model::PatternId("p1"));
}

TEST(EditClampMove, KeepsTheGroupInsideThePatternAndThePitchRange) {
  const auto n = [](model::Pitch p, Ticks s, Ticks l) { return model::Note{model::NoteId(1), p, s, l}; };
  struct Case {
    std::vector<model::Note> notes;
    Ticks dt;
    int dp;
    std::pair<Ticks, int> want;
  };
  // One shift is limited for the whole group, so spacing and intervals survive: pitches 3 and 100
  // asked to drop 12 both drop 3. A note ending at 3940 has -100 ticks of room, which must give 0
  // and not a forced move left.
  const std::vector<Case> cases = {
      {{n(60, 0, 240), n(64, 480, 240)}, -240, 0, {0, 0}},
      {{n(127, 0, 240), n(120, 0, 240)}, 0, 5, {0, 0}},
      {{n(3, 0, 240), n(100, 0, 240)}, 0, -12, {0, -3}},
      {{n(60, 3600, 240)}, 240, 0, {0, 0}},      // ends at the pattern end
      {{n(60, 3700, 240)}, 240, 0, {0, 0}},      // already past the end: not further right
      {{n(60, 3700, 240)}, -100, 0, {-100, 0}},  // but it can move left
      {{}, 50, 3, {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(clamp_move(c.notes, c.dt, c.dp, 3840), c.want);
}

TEST(EditFunctions, AddDropsAndClipsDeleteIgnoresStrangersMoveCopies) {
  Roll r(1);
  const Target t = r.target();
  // Velocity 0 is raised to 1, the note at 3800 is cut to the 40 ticks left, and the one at 3840
  // is dropped without an id.
  const auto ids = edit::add(*r.state, t, {{60, 0, 240, 0}, {62, 3800, 960}, {64, 3840, 240}}, "画音符");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(r.status(), "1 个音符在 Pattern 结尾之后，没有加入");
  EXPECT_EQ(r.note(ids[0])->velocity, 1);
  EXPECT_EQ(r.note(ids[1])->length, 40);
  const std::size_t depth = r.undo_depth();
  EXPECT_FALSE(edit::remove(*r.state, t, {model::NoteId(9999)}, "删除音符"));
  EXPECT_EQ(r.undo_depth(), depth);
  EXPECT_TRUE(move_notes(*r.state, t, {ids[0]}, -240, 0, false).empty());  // clamped to nothing
  EXPECT_EQ(r.undo_depth(), depth);
  const auto copies = move_notes(*r.state, t, {ids[0]}, 480, 2, true);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(r.undo_label(), "复制音符");
  EXPECT_EQ(r.note(copies[0])->start, 480);
  EXPECT_EQ(r.note(copies[0])->pitch, 62);
  EXPECT_EQ(r.note(ids[0])->start, 0);
  const auto fresh = edit::replace(*r.state, t, {ids[0]}, {{70, 960, 240}, {72, 960, 240}}, "替换");
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(r.note(fresh[0])->pitch, 70);
  EXPECT_EQ(r.note(ids[0]), nullptr);
}

}  // namespace
}  // namespace tavrin::app::piano_roll
