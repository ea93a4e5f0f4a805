// Pointer gestures through the panel, as the view calls them: press, moves and release in window
// coordinates over a measured 1224 × 700 body.
#include <gtest/gtest.h>

#include "piano_roll/tests/fixture.hpp"

namespace tavrin::app::piano_roll {
namespace {

using test::Roll;

// One whole gesture with a single click. The last move lands exactly on `to`, and equal points
// still send `steps` moves of zero distance. The modifiers go with the press and the moves; the
// release takes none.
void drag(Roll& r, Point from, Point to, Mods m = {}, int steps = 4) {
  r.panel.mouse_down(*r.state, from, 1, m);
  for (int i = 1; i <= steps; ++i) {
    const float f = static_cast<float>(i) / static_cast<float>(steps);
    r.panel.drag_move(*r.state, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, m);
  }
  r.panel.drag_up(*r.state, to);
}

// Traces at 20 ticks per px. Dragging 24 px reaches tick 1480, which rounds to 1440, so the length
// is 1440 − 960 = 480. Dragging 30 px left reaches tick 400, before the start, and the length
// stops at one 240 step.
TEST(Pointer, BrushDrawsOnTheGridAndKeepsOrSetsItsLength) {
  struct Case {
    const char* name;
    float dx;  // pixels dragged to the right from the press
    Ticks start, length, brush_after;
  };
  // Press at tick 1000 (x = 114), 1/16 grid: the note starts at 960.
  const std::vector<Case> cases = {
      {"click", 0, 960, 960, 960},
      {"2 px keeps the brush length", 2, 960, 960, 960},
      {"3 px sets the length from the pointer", 24, 960, 480, 480},  // tick 1480 rounds to 1440
      {"left of the start gives one step", -30, 960, 240, 240},
  };
  for (const Case& c : cases) {
    // A fresh panel per case, because a drawn length becomes the brush length and would carry over
    // into the next case.
    Roll r;
    const Point p = Roll::at(1000, 60);
    drag(r, p, {p.x + c.dx, p.y});
    ASSERT_EQ(r.notes().size(), 1u) << c.name;
    const model::Note& n = r.notes()[0];
    EXPECT_EQ(n.start, c.start) << c.name;
    EXPECT_EQ(n.length, c.length) << c.name;
    EXPECT_EQ(n.pitch, 60) << c.name;
    EXPECT_EQ(n.velocity, 100) << c.name;
    EXPECT_EQ(r.panel.brush_len, c.brush_after) << c.name;
    EXPECT_EQ(r.undo_label(), "画音符") << c.name;
    EXPECT_EQ(r.panel.selection, IdSet{n.id}) << c.name;
  }
}

// The note spans ticks 100 to 1060. A move of 1000 ticks snaps to 4 × 240 = 960, so the start
// keeps its offset from the grid: 100 + 960 = 1060. A resize snaps the end itself: 1060 + 480 =
// 1540 rounds to 1440, and the length becomes 1440 − 100 = 1340. With shift, 50 px sideways
// outweighs one 22 px row, so the pitch stays at 60.
TEST(Pointer, MoveResizeAndCopyCommitOneStepEach) {
  struct Case {
    const char* name;
    Ticks press_tick;  // inside the 0.. note of 960 at tick 100
    Ticks to_tick;
    int to_pitch;
    Mods mods;
    const char* label;
    Ticks start, length;
    int pitch;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      // Snapped relative to the press: 100 + k × 240.
      {"move", 400, 1400, 62, {}, "移动音符", 1060, 960, 62, 1},
      {"shift locks to the larger axis", 400, 1400, 61, {.shift = true}, "移动音符", 1060, 960, 60, 1},
      {"alt copies", 400, 1400, 60, {.alt = true}, "复制音符", 1060, 960, 60, 2},
      // The last 6 px resize, snapped absolutely: 1060 + 1500 − 1020 rounds to 1440.
      {"resize", 1020, 1500, 60, {}, "改变音符长度", 100, 1340, 60, 1},
  };
  for (const Case& c : cases) {
    Roll r;
    const model::NoteId id = r.add(60, 100, 960);
    r.run(100);
    drag(r, Roll::at(static_cast<double>(c.press_tick), 60),
         Roll::at(static_cast<double>(c.to_tick), c.to_pitch), c.mods);
    EXPECT_EQ(r.undo_label(), c.label) << c.name;
    ASSERT_EQ(r.notes().size(), c.count) << c.name;
    // Notes are kept in order of start, so the copy at 1060 follows its source at 100.
    const model::Note& moved = c.count == 2 ? r.notes()[1] : r.notes()[0];
    EXPECT_EQ(moved.start, c.start) << c.name;
    EXPECT_EQ(moved.length, c.length) << c.name;
    EXPECT_EQ(moved.pitch, c.pitch) << c.name;
    // After a copy the new note is selected and its source is not.
    EXPECT_EQ(r.panel.selection, IdSet{moved.id}) << c.name;
    if (c.count == 2) {
      EXPECT_EQ(r.note(id)->start, 100) << c.name;
    }
    // The note sounded at the press and stopped at the release.
    const auto sounds = test::note_calls(r);
    ASSERT_FALSE(sounds.empty()) << c.name;
    EXPECT_EQ(sounds.front(), "note_on " + r.lead.text() + " 60 100") << c.name;
    // rfind with position 0 matches at the beginning only, so this is a prefix test.
    EXPECT_EQ(sounds.back().rfind("note_off", 0), 0u) << c.name;
  }
}

TEST(Pointer, AClickWithoutMovingMakesNoEditAndShiftClickDeselects) {
  Roll r;
  const model::NoteId a = r.add(60, 0, 960), b = r.add(64, 0, 960);
  r.panel.selection = {a, b};
  const std::size_t depth = r.undo_depth();
  // One move of zero distance between press and release: still a click, so shift takes the pressed
  // note out of the selection and leaves the other.
  drag(r, Roll::at(300, 60), Roll::at(300, 60), {.shift = true}, 1);
  EXPECT_EQ(r.undo_depth(), depth);
  EXPECT_EQ(r.panel.selection, IdSet{b});
}

// Overlap is enough for a marquee to hit a note. The first box begins at tick 100, inside the note
// at 0 to 240, and the second ends at tick 2000, inside the one at 1920 to 2160. The alt box spans
// pitches 61 to 63 at ticks 400 to 800, so it takes out b alone.
TEST(Pointer, MarqueeWithShiftAddsAndWithAltSubtracts) {
  Roll r;
  const model::NoteId a = r.add(60, 0, 240), b = r.add(62, 480, 240), c = r.add(72, 1920, 240);
  // Ctrl-drag from bottom right to top left around a and b.
  drag(r, Roll::at(900, 59), Roll::at(100, 63), {.cmd = true});
  EXPECT_EQ(r.panel.selection, (IdSet{a, b}));
  EXPECT_EQ(r.status(), "已选 2 个音符");
  drag(r, Roll::at(1800, 71), Roll::at(2000, 73), {.shift = true, .cmd = true});
  EXPECT_EQ(r.panel.selection, (IdSet{a, b, c}));
  drag(r, Roll::at(400, 61), Roll::at(800, 63), {.alt = true, .cmd = true});
  EXPECT_EQ(r.panel.selection, (IdSet{a, c}));
  // The select tool marquees on empty space without the modifier; a plain marquee replaces.
  r.panel.tool = Tool::Select;
  drag(r, Roll::at(1800, 71), Roll::at(2000, 73));
  EXPECT_EQ(r.panel.selection, IdSet{c});
  // No marquee drew a note, neither with the modifier over the brush nor with the select tool.
  EXPECT_EQ(r.notes().size(), 3u);
}

// The press hits the first note and the single move to tick 600 hits the second. The note at pitch
// 61 shares the second one's ticks but not its row, so it survives.
TEST(Pointer, RightDragErasesInOneStepAndARightClickOnEmptyGridOpensTheMenu) {
  Roll r;
  r.add(60, 0, 240);
  r.add(60, 480, 240);
  const model::NoteId keep = r.add(61, 480, 240);
  const Point from = Roll::at(100, 60), to = Roll::at(600, 60);
  r.panel.right_down(*r.state, from, {});
  r.panel.drag_move(*r.state, to, {});
  r.panel.drag_up(*r.state, to);
  ASSERT_EQ(r.notes().size(), 1u);
  EXPECT_EQ(r.notes()[0].id, keep);
  EXPECT_EQ(r.undo_label(), "删除音符");
  const std::size_t depth = r.undo_depth();
  const Point empty = Roll::at(3000, 70);
  r.panel.right_down(*r.state, empty, {});
  // The release at the point of the press is what makes this a click: nothing was erased, so the
  // menu opens there and the history stays as it was.
  r.panel.drag_up(*r.state, empty);
  EXPECT_EQ(r.undo_depth(), depth);
  ASSERT_TRUE(r.panel.menu);
  EXPECT_EQ(r.panel.menu->kind, MenuKind::NoteMenu);
  EXPECT_EQ(r.panel.menu->at, empty);
}

// The second press arrives with click count 2. Over a note that was there before the first click
// it deletes; over the note that the first click has just drawn it must not, or a double click on
// empty grid would leave nothing.
TEST(Pointer, DoubleClickDeletesANoteButLeavesTheOneItsFirstClickDrew) {
  Roll r;
  const model::NoteId n = r.add(60, 0, 960);
  const Point p = Roll::at(300, 60);
  r.panel.mouse_down(*r.state, p, 1, {});
  r.panel.drag_up(*r.state, p);
  r.panel.mouse_down(*r.state, p, 2, {});
  r.panel.drag_up(*r.state, p);
  EXPECT_EQ(r.note(n), nullptr);
  EXPECT_EQ(r.undo_label(), "删除音符");
  // On empty space: the first click draws, the second click leaves that note.
  const Point q = Roll::at(2000, 50);
  r.panel.mouse_down(*r.state, q, 1, {});
  r.panel.drag_up(*r.state, q);
  r.panel.mouse_down(*r.state, q, 2, {});
  r.panel.drag_up(*r.state, q);
  // The first note is already deleted, so the one left is the note drawn at tick 1920.
  EXPECT_EQ(r.notes().size(), 1u);
  EXPECT_EQ(r.undo_label(), "画音符");
}

// The three ways share one panel, so each round also relies on the one before it: the press at
// tick 300 finds the note only if it was left at tick 0.
TEST(Pointer, RightPressEscapeAndHidingCancelWithoutAnEdit) {
  Roll r;
  r.add(60, 0, 960);
  const std::size_t depth = r.undo_depth();
  for (int how = 0; how < 3; ++how) {
    r.panel.mouse_down(*r.state, Roll::at(300, 60), 1, {});
    r.panel.drag_move(*r.state, Roll::at(2000, 70), {});
    ASSERT_TRUE(r.panel.drag);
    if (how == 0) r.panel.right_down(*r.state, Roll::at(2000, 70), {});
    if (how == 1) {
      EXPECT_TRUE(r.panel.escape(*r.state));
    }
    if (how == 2) r.panel.hidden(*r.state);
    EXPECT_FALSE(r.panel.drag);
    EXPECT_FALSE(r.panel.sounding) << how;
    // The button is still down when the gesture is cancelled, so its release arrives later and
    // must not commit the move.
    r.panel.drag_up(*r.state, Roll::at(2000, 70));
    EXPECT_EQ(r.undo_depth(), depth);
    EXPECT_EQ(r.notes()[0].start, 0);
  }
  // Switching the editor away drops the gesture at the next sync and gives the focus back.
  r.panel.mouse_down(*r.state, Roll::at(300, 60), 1, {});
  // Changing the editor does not reach the panel by itself; the next sync notices it, drops the
  // gesture and reports which way the focus goes.
  r.state->expanded_editor = EditorKind::Mixer;
  EXPECT_EQ(r.panel.sync(*r.state), FocusChange::GiveBack);
  EXPECT_FALSE(r.panel.drag);
  EXPECT_FALSE(r.panel.sounding);
  r.state->expanded_editor = EditorKind::PianoRoll;
  EXPECT_EQ(r.panel.sync(*r.state), FocusChange::Take);
}

// The pointer is 100 px past the edge, but one event scrolls 24 px, half a beat at 48 px per beat.
// Eight bars are 32 beats, so the limit is 33 − 1148 / 48 ≈ 9.08 beats. The 400 further events
// would be worth 200 beats and run well into it.
TEST(Pointer, DraggingPastTheRightEdgeScrollsAtMost24PxPerEvent) {
  Roll r(8);
  r.add(60, 0, 960);
  r.panel.mouse_down(*r.state, Roll::at(300, 60), 1, {});
  r.panel.drag_move(*r.state, {1212 + 100, Roll::at(0, 60).y}, {});
  EXPECT_DOUBLE_EQ(r.panel.view.scroll_x, 24.0 / 48.0);
  for (int i = 0; i < 400; ++i) r.panel.drag_move(*r.state, {1212 + 100, Roll::at(0, 60).y}, {});
  // Never beyond one beat after the pattern end.
  EXPECT_NEAR(r.panel.view.scroll_x, 8 * 4 + 1 - 1148.0 / 48.0, 1e-5);
}

TEST(Pointer, SyncKeepsTheSelectionOfSurvivingNotesAndFollowsPlaybackOnlyWithoutAGesture) {
  Roll r(8);
  const model::NoteId a = r.add(60, 0, 240), b = r.add(62, 240, 240);
  r.panel.selection = {a, b};
  (void)edit::remove(*r.state, r.target(), {b}, "删除音符");
  (void)r.panel.sync(*r.state);
  // The other note was removed through the project and not through the panel, so sync has to drop
  // its id from the selection.
  EXPECT_EQ(r.panel.selection, IdSet{a});
  r.state->playing = true;
  // Tick 26880 is beat 28, while the grid shows about 24 beats from 0, so following the playhead
  // has to scroll.
  r.state->position = 3840 * 7;  // the last bar: right of the 1148 px grid
  r.panel.mouse_down(*r.state, Roll::at(100, 60), 1, {});
  (void)r.panel.sync(*r.state);
  // The press is still held, and a view that scrolled now would slide the notes away under the
  // pointer.
  EXPECT_DOUBLE_EQ(r.panel.view.scroll_x, 0);
  r.panel.drag_up(*r.state, Roll::at(100, 60));
  (void)r.panel.sync(*r.state);
  EXPECT_GT(r.panel.view.scroll_x, 0);
  // Selecting another channel clears the selection; the clipboard stays.
  r.panel.selection = {a};
  ASSERT_TRUE(r.panel.copy(*r.state));
  // The copy comes before the switch, so the clipboard holds one note when sync clears the
  // selection for the new row.
  r.state->selection.channel = r.bass;
  (void)r.panel.sync(*r.state);
  EXPECT_TRUE(r.panel.selection.empty());
  EXPECT_EQ(r.panel.clipboard.size(), 1u);
}

}  // namespace
}  // namespace tavrin::app::piano_roll
