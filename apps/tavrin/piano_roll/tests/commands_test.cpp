// The keyboard commands: each row states the notes, the selection and the undo label afterwards.
#include <gtest/gtest.h>

#include "piano_roll/tests/fixture.hpp"

namespace tavrin::app::piano_roll {
namespace {

using test::Roll;

TEST(Commands, NudgesMoveTheSelectionByTheGridAndAreLimitedAsABlock) {
  struct Case {
    const char* name;
    // Index of a grid choice, not a length in ticks: nudge_step() gives 240 for 2, 320 for 4, and
    // still 240 for 6, where the grid is off.
    int snap;
    std::function<void(Panel&, AppState&)> run;
    Ticks start;  // of the note first at 960, pitch 60
    int pitch;
    // When false, the newest undo entry must still be the "add" the fixture made for the note.
    bool edited;
  };
  // The note starts at 960, so the triplet grid puts it at 960 + 320 = 1280. The last case asks
  // for -2000 and is cut to -960, which still counts as a move and gets its undo step.
  const std::vector<Case> cases = {
      {"right 1/16", 2, [](Panel& p, AppState& s) { p.nudge(s, p.nudge_step(), 0); }, 1200, 60, true},
      {"right 1/8 triplet", 4, [](Panel& p, AppState& s) { p.nudge(s, p.nudge_step(), 0); }, 1280, 60, true},
      {"right grid off", 6, [](Panel& p, AppState& s) { p.nudge(s, p.nudge_step(), 0); }, 1200, 60, true},
      {"left", 0, [](Panel& p, AppState& s) { p.nudge(s, -p.nudge_step(), 0); }, 0, 60, true},
      {"fine right", 0, [](Panel& p, AppState& s) { p.nudge(s, 60, 0); }, 1020, 60, true},
      {"up", 2, [](Panel& p, AppState& s) { p.nudge(s, 0, 1); }, 960, 61, true},
      {"octave down", 2, [](Panel& p, AppState& s) { p.nudge(s, 0, -12); }, 960, 48, true},
      {"left twice the start", 0, [](Panel& p, AppState& s) { p.nudge(s, -2000, 0); }, 0, 60, true},
  };
  for (const Case& c : cases) {
    Roll r;
    const model::NoteId n = r.add(60, 960, 240);
    r.panel.selection = {n};
    r.panel.snap = c.snap;
    c.run(r.panel, *r.state);
    EXPECT_EQ(r.note(n)->start, c.start) << c.name;
    EXPECT_EQ(r.note(n)->pitch, c.pitch) << c.name;
    EXPECT_EQ(r.undo_label(), c.edited ? "移动音符" : "add") << c.name;
    EXPECT_EQ(r.panel.selection, IdSet{n}) << c.name;
  }
  // At the limits: nothing moves and no step is made.
  Roll r(1);
  // In a one-bar pattern of 3840 ticks this note ends at 3600 + 240 = 3840 and has the highest
  // pitch, so it has no room to the right or upwards.
  const model::NoteId top = r.add(127, 3600, 240);
  r.panel.selection = {top};
  const std::size_t depth = r.undo_depth();
  r.panel.nudge(*r.state, 0, 1);
  r.panel.nudge(*r.state, 240, 0);
  EXPECT_EQ(r.undo_depth(), depth);
  // A pitch nudge that moves nothing must not start a preview, which would have queued a timer to
  // stop it.
  EXPECT_TRUE(r.timers.empty());
}

TEST(Commands, APitchNudgePreviewsTheLowestNoteUntilTheNewestTimerStopsIt) {
  Roll r;
  // The velocities tell which note is heard: 70 belongs to the lower one, which goes from 60 to 61
  // and then to 62.
  const model::NoteId a = r.add(64, 0, 240, 90), b = r.add(60, 0, 240, 70);
  r.panel.selection = {a, b};
  r.panel.nudge(*r.state, 240, 0);
  EXPECT_TRUE(test::note_calls(r).empty());  // horizontal nudges are silent
  r.panel.nudge(*r.state, 0, 1);
  // The second nudge comes at 100 ms. By 250 ms the first timer has fallen due and must leave
  // pitch 62 sounding; by 350 ms the second must have stopped it.
  r.run(100);
  r.panel.nudge(*r.state, 0, 1);
  r.run(150);  // the first timer is stale
  EXPECT_TRUE(r.panel.sounding);
  r.run(100);
  EXPECT_FALSE(r.panel.sounding);
  const std::string ch = r.lead.text();
  EXPECT_EQ(test::note_calls(r),
            (std::vector<std::string>{"note_on " + ch + " 61 70", "note_off " + ch + " 61",
                                      "note_on " + ch + " 62 70", "note_off " + ch + " 62"}));
}

TEST(Commands, CopyCutPasteAndDuplicate) {
  Roll r;
  const model::NoteId a = r.add(60, 960, 240), b = r.add(64, 1200, 240, 80, true);
  r.panel.selection = {a, b};
  ASSERT_TRUE(r.panel.copy(*r.state));
  EXPECT_EQ(r.status(), "已复制 2 个音符");
  // Starts are stored relative to the earliest copied note: 960 becomes 0 and 1200 becomes 240.
  EXPECT_EQ(r.panel.clipboard, (std::vector<ClipNote>{{0, 240, 60, 100, false}, {240, 240, 64, 80, true}}));
  struct Case {
    const char* name;
    int snap;
    Ticks playhead;
    std::optional<Point> pointer;
    bool at_pointer;
    Ticks first;
  };
  // A pointer at tick 1500 gives 960, where rounding to the nearest quarter would give 1920. The
  // point at x = 30 lies left of the grid, which begins at 64, so the playhead at 2000 is used and
  // floors to 1920.
  const std::vector<Case> cases = {
      {"playhead, 1/4", 0, 1000, {}, false, 960},
      {"playhead, grid off", 6, 1000, {}, false, 1000},
      {"pointer, floor", 0, 0, Roll::at(1500, 60), true, 960},
      {"pointer over the keys falls back to the playhead", 0, 2000, Point{30, 200}, true, 1920},
  };
  for (const Case& c : cases) {
    Roll p;
    p.panel.clipboard = r.panel.clipboard;
    p.panel.snap = c.snap;
    p.state->position = c.playhead;
    p.panel.pointer = c.pointer;
    p.panel.paste(*p.state, c.at_pointer);
    ASSERT_EQ(p.notes().size(), 2u) << c.name;
    EXPECT_EQ(p.notes()[0].start, c.first) << c.name;
    EXPECT_EQ(p.notes()[1].start, c.first + 240) << c.name;
    EXPECT_TRUE(p.notes()[1].slide) << c.name;
    EXPECT_EQ(p.undo_label(), "粘贴音符") << c.name;
    EXPECT_EQ(p.panel.selection, (IdSet{p.notes()[0].id, p.notes()[1].id})) << c.name;
  }
  // At the pattern's last tick only the first note fits, cut to one tick.
  Roll end(1);
  // Pasted at 3839 of 3840, the first note keeps 1 of its 240 ticks; the second would start at
  // 4079, so it is left out and counted in the status.
  end.panel.clipboard = r.panel.clipboard;
  end.panel.snap = kSnapOff;
  end.state->position = 3839;
  end.panel.paste(*end.state, false);
  ASSERT_EQ(end.notes().size(), 1u);
  EXPECT_EQ(end.notes()[0].length, 1);
  EXPECT_EQ(end.status(), "1 个音符在 Pattern 结尾之后，没有加入");

  // Duplicate: whole steps after the group, the copies become the selection.
  Roll d;
  // The group's length of 300 is rounded up to 480, so the copy stays on the grid and does not
  // overlap its source.
  const model::NoteId x = d.add(60, 0, 300);
  d.panel.selection = {x};
  d.panel.duplicate(*d.state);
  ASSERT_EQ(d.notes().size(), 2u);
  EXPECT_EQ(d.notes()[1].start, 480);
  EXPECT_EQ(d.undo_label(), "复制到后面");
  EXPECT_EQ(d.panel.selection, IdSet{d.notes()[1].id});

  // The pastes above went into other fixtures, so a and b are still here and still selected.
  r.panel.cut(*r.state);
  EXPECT_TRUE(r.notes().empty());
  EXPECT_TRUE(r.panel.selection.empty());
  EXPECT_EQ(r.undo_label(), "剪切音符");
}

TEST(Commands, SelectAllDeleteSlidesAndTheEscapeLadder) {
  Roll r;
  // Only a slides at first. A mixed selection is set to slide as a whole; once all of it slides,
  // the same command clears it.
  const model::NoteId a = r.add(60, 0, 240, 100, true), b = r.add(62, 240, 240);
  r.panel.select_all(*r.state);
  EXPECT_EQ(r.panel.selection, (IdSet{a, b}));
  EXPECT_EQ(r.status(), "已选 2 个音符");
  r.panel.select_tool(*r.state);  // "s" with a selection toggles slides
  EXPECT_EQ(r.panel.tool, Tool::Brush);
  EXPECT_TRUE(r.note(b)->slide);
  EXPECT_EQ(r.undo_label(), "设为滑音");
  r.panel.select_tool(*r.state);
  EXPECT_FALSE(r.note(a)->slide);
  EXPECT_EQ(r.undo_label(), "取消滑音");
  // Escape: the menu first, then the selection, then nothing (the key goes on).
  r.panel.menu = Menu{};
  EXPECT_TRUE(r.panel.escape(*r.state));
  EXPECT_EQ(r.panel.selection.size(), 2u);
  EXPECT_TRUE(r.panel.escape(*r.state));
  EXPECT_TRUE(r.panel.selection.empty());
  EXPECT_FALSE(r.panel.escape(*r.state));
  r.panel.select_tool(*r.state);
  EXPECT_EQ(r.panel.tool, Tool::Select);
  // Delete does nothing during a drag.
  r.panel.selection = {a};
  // The press lands inside note a (ticks 0 to 240) and opens a drag that would lose its note if
  // the delete went through. Releasing at the same point moves nothing and leaves a selected for
  // the second delete.
  r.panel.mouse_down(*r.state, Roll::at(100, 60), 1, {});
  r.panel.delete_selected(*r.state);
  EXPECT_NE(r.note(a), nullptr);
  r.panel.drag_up(*r.state, Roll::at(100, 60));
  r.panel.delete_selected(*r.state);
  EXPECT_EQ(r.note(a), nullptr);
  EXPECT_EQ(r.undo_label(), "删除音符");
}

TEST(Commands, TheContextMenuOpensAtThePointerOrTheEarliestSelectedNote) {
  Roll r;
  r.panel.open_context_menu(*r.state);
  ASSERT_TRUE(r.panel.menu);
  EXPECT_EQ(r.panel.menu->at, (Point{80, 44}));
  const model::NoteId a = r.add(60, 960, 240);
  r.add(64, 480, 240);
  r.panel.selection = {a};
  r.panel.open_context_menu(*r.state);
  // Tick 960 lies 48 px right of the 64 px key column in the default view. The note at 480 starts
  // earlier but is not selected, so it does not count.
  EXPECT_EQ(r.panel.menu->at, (Point{64 + 48, pitch_top(View{}, 60) + 2 + 18}));
  r.panel.pointer = Roll::at(2000, 62);
  r.panel.open_context_menu(*r.state);
  EXPECT_EQ(r.panel.menu->at, Roll::at(2000, 62));
  EXPECT_EQ(r.panel.menu->kind, MenuKind::NoteMenu);
}

}  // namespace
}  // namespace tavrin::app::piano_roll
