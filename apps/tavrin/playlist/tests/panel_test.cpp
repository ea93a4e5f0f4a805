// The playlist panel's gestures and commands over a real application state: brush placement, moves
// with their 3 px threshold, Alt-copies, resizes, marquees over whole rows, track reordering and the mute
// lamp, renaming rows, markers, the loop band, the key commands with the Escape order, the hover hint,
// following playback, and aborting every gesture without an edit.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "automation/create.hpp"
#include "playlist/tests/panel_fixture.hpp"

namespace tavrin::app::playlist {
namespace {

TEST(PanelGestures, BrushPlacesTheCurrentPatternSnappedDown) {
  Fixture f;
  f.pl.tool = Tool::Brush;
  f.press(Fixture::at(6000, 1));  // 6000 snaps down to the beat 5760
  f.move(Fixture::at(6100, 2));
  ClipSet shown;
  std::optional<model::Ticks> guide;
  const auto preview = f.pl.preview_boxes(f.s.project(), shown, guide);
  ASSERT_EQ(preview.size(), 1u);
  EXPECT_EQ(preview[0].id.text(), "+place");
  EXPECT_EQ(guide, 5760);
  f.release();
  ASSERT_EQ(f.s.project().playlist.clips.size(), 1u);
  const auto& c = f.s.project().playlist.clips[0];
  EXPECT_EQ(c.track, 2u);
  EXPECT_EQ(c.start, 5760);
  EXPECT_EQ(f.label(), "放置片段");
  EXPECT_EQ(f.pl.selection, ClipSet{c.id});

  // No patterns at all: a brush press does nothing.
  Fixture g;
  (void)g.s.edit(model::op::RemovePattern{model::PatternId("p1")}, "删除 Pattern");
  g.pl.tool = Tool::Brush;
  g.press(Fixture::at(0, 0));
  EXPECT_FALSE(g.pl.busy());
}

TEST(PanelGestures, MoveThresholdSnapAndClamp) {
  Fixture f;
  const auto a = f.add(0, 0);
  const auto b = f.add(1, 3840);
  const std::size_t before = f.steps();
  // Under 3 px on both axes: no edit.
  f.press(Fixture::at(600, 0));
  f.move(Fixture::at(600 + 2 * 60, 0));
  f.release();
  EXPECT_EQ(f.steps(), before);
  // Both selected (shift), then dragged left past tick 0: the set keeps its shape with the first at 0.
  f.press(Fixture::at(4000, 1), 1, true);
  f.release();
  EXPECT_EQ(f.pl.selection, (ClipSet{a, b}));
  f.press(Fixture::at(4000, 1));
  f.move(Fixture::at(100, 1));
  f.release();
  EXPECT_EQ(f.clip(a)->start, 0);
  EXPECT_EQ(f.clip(b)->start, 3840);
  EXPECT_EQ(f.steps(), before);  // clamped to nothing: no step
  // A move right by 1.3 beats snaps the grabbed clip to the beat grid.
  f.press(Fixture::at(4000, 1));
  f.move(Fixture::at(4000 + 1250, 2));
  f.release();
  EXPECT_EQ(f.label(), "移动片段");
  EXPECT_EQ(f.clip(b)->start, 3840 + 960);
  EXPECT_EQ(f.clip(b)->track, 2u);
  EXPECT_EQ(f.clip(a)->track, 1u);
  // Shift-press on a selected clip without a move deselects it.
  f.press(Fixture::at(4900, 2), 1, true);
  f.release();
  EXPECT_EQ(f.pl.selection, ClipSet{a});
}

TEST(PanelGestures, AltCopyDecidedByTheLastMove) {
  Fixture f;
  const auto a = f.add(0, 0);
  f.press(Fixture::at(600, 0));
  f.move(Fixture::at(600 + 3840, 0), true);
  ClipSet shown;
  std::optional<model::Ticks> guide;
  const auto preview = f.pl.preview_boxes(f.s.project(), shown, guide);
  ASSERT_EQ(preview.size(), 2u);
  EXPECT_EQ(preview[1].id.text(), "+" + a.text());
  EXPECT_EQ(shown, ClipSet{preview[1].id});
  f.release();
  EXPECT_EQ(f.label(), "复制片段");
  ASSERT_EQ(f.s.project().playlist.clips.size(), 2u);
  EXPECT_EQ(f.clip(a)->start, 0);
  ASSERT_EQ(f.pl.selection.size(), 1u);
  EXPECT_EQ(f.clip(*f.pl.selection.begin())->start, 3840);
  // Alt let go before the last move: a plain move.
  const auto copy = *f.pl.selection.begin();
  f.press(Fixture::at(3840 + 600, 0), 1, false, true);
  f.move(Fixture::at(3840 + 2000, 0), true);
  f.move(Fixture::at(3840 + 3840 + 600, 0), false);
  f.release();
  EXPECT_EQ(f.label(), "移动片段");
  EXPECT_EQ(f.s.project().playlist.clips.size(), 2u);
  EXPECT_EQ(f.clip(copy)->start, 7680);
}

TEST(PanelGestures, ResizeFromTheEndZone) {
  Fixture f;
  const auto a = f.add(0, 3840);
  f.pl.snap = Snap::Off;
  const std::size_t before = f.steps();
  f.press(Fixture::at(3840 + 3840 - 100, 0));  // inside the last 6 px
  ASSERT_NE(f.pl.gesture_as<ResizeGesture>(), nullptr);
  f.move(Fixture::at(1000, 0));
  f.release();
  EXPECT_EQ(f.clip(a)->length, 240);
  EXPECT_EQ(f.label(), "改变片段长度");
  // Released at the initial length: no step.
  f.press(Fixture::at(3840 + 240 - 30, 0));
  f.move(Fixture::at(3840 + 240, 0));
  f.release();
  EXPECT_EQ(f.steps(), before + 1);
}

TEST(PanelGestures, MarqueePicksWholeRows) {
  Fixture f;
  const auto a = f.add(0, 0);
  const auto b = f.add(1, 7680);
  const auto c = f.add(3, 0);
  // From an empty spot of row 2 up into the gap above row 0's clip, across ticks 0 .. 8000.
  f.press(Fixture::at(9000, 2));
  f.move({kX + 1, kY + 1});
  f.release();
  EXPECT_EQ(f.pl.selection, (ClipSet{a, b}));
  // A marquee click without movement keeps the base (empty without shift, the selection with it).
  f.press(Fixture::at(20000, 5), 1, true);
  f.release();
  EXPECT_EQ(f.pl.selection, (ClipSet{a, b}));
  f.press(Fixture::at(20000, 5));
  f.release();
  EXPECT_TRUE(f.pl.selection.empty());
  (void)c;
}

TEST(PanelGestures, TrackHeadersReorderMuteAndRename) {
  Fixture f;
  f.s.edit(model::op::SetPlaylistTrack{0, std::string("Drums"), std::nullopt}, "x");
  // Drag track 0's header below track 2.
  f.press({20, kY + 20});
  f.move({20, kY + 3 * kRow + 2});
  f.release();
  EXPECT_EQ(f.label(), "移动轨道");
  EXPECT_EQ(f.s.project().playlist.tracks[2].name, "Drums");
  // The mute lamp (compact: x 80, 10 px below the row top).
  f.press({85, kY + 2 * kRow + 15});
  EXPECT_TRUE(f.s.project().playlist.tracks[2].mute);
  EXPECT_EQ(f.label(), "静音轨道");
  f.press({85, kY + 2 * kRow + 15}, 2);
  EXPECT_FALSE(f.s.project().playlist.tracks[2].mute);
  EXPECT_EQ(f.label(), "取消静音轨道");
  // Renaming the row three below the last track adds the missing tracks in one step.
  const std::size_t n = f.s.project().playlist.tracks.size();
  f.pl.view.scroll_y = 0;
  const auto text = f.pl.start_rename(f.s.project(), RenameTarget::Kind::Track, n + 2);
  EXPECT_EQ(text, fmt::format("轨道 {}", n + 3));
  const std::size_t before = f.steps();
  f.pl.commit_rename(f.s, "  Lead  ");
  EXPECT_EQ(f.steps(), before + 1);
  EXPECT_EQ(f.label(), "重命名轨道");
  ASSERT_EQ(f.s.project().playlist.tracks.size(), n + 3);
  EXPECT_EQ(f.s.project().playlist.tracks[n + 2].name, "Lead");
  // Spaces only, or the same name, write nothing; a cancelled rename never commits.
  f.pl.start_rename(f.s.project(), RenameTarget::Kind::Track, n + 2);
  f.pl.commit_rename(f.s, "Lead");
  f.pl.start_rename(f.s.project(), RenameTarget::Kind::Track, 0);
  f.pl.commit_rename(f.s, " \u3000 ");
  f.pl.start_rename(f.s.project(), RenameTarget::Kind::Track, 0);
  f.pl.cancel_rename();
  f.pl.commit_rename(f.s, "Other");
  // The name a row shows, committed unchanged, writes nothing: a track's automatic name over its
  // stored "Track 2", and an empty row's.
  ASSERT_EQ(f.s.project().playlist.tracks[0].name, "Track 2");
  for (const std::size_t row : {std::size_t{0}, n + 5}) {
    const auto shown = f.pl.start_rename(f.s.project(), RenameTarget::Kind::Track, row);
    ASSERT_TRUE(shown);
    f.pl.commit_rename(f.s, *shown);
  }
  EXPECT_EQ(f.steps(), before + 1);
}

// A track's rename box sits on its row: a scroll that takes the row's box out of the lanes hides it (the
// view then ends the rename as a press elsewhere does).
TEST(PanelGestures, ARenameBoxScrolledOutOfTheLanesIsNotShown) {
  Fixture f;
  EXPECT_TRUE(f.pl.rename_shown());  // no rename
  ASSERT_TRUE(f.pl.start_rename(f.s.project(), RenameTarget::Kind::Track, 1));
  const float lanes = f.pl.layout().lanes_height();
  struct Case {
    float scroll_y;
    bool shown;
  };
  for (const Case& c : std::vector<Case>{{0, true},
                                         {kRow + Panel::kRenameBoxH - 1, true},
                                         {kRow + Panel::kRenameBoxH, false},
                                         {kRow - lanes + 1, true},
                                         {kRow - lanes, false}}) {
    f.pl.view.scroll_y = c.scroll_y;
    EXPECT_EQ(f.pl.rename_shown(), c.shown) << c.scroll_y;
  }
}

TEST(PanelGestures, TheMuteSpotOfAnEmptyRowIgnoresEveryPress) {
  struct Case {
    float x;
    int clicks;
    bool renames;
  };
  for (const Case& c : std::vector<Case>{{85, 1, false}, {85, 2, false}, {85, 3, false}, {40, 2, true}}) {
    Fixture f;
    const std::size_t empty = f.s.project().playlist.tracks.size();  // the first row without a track
    const std::size_t steps = f.steps();
    f.press({c.x, kY + static_cast<float>(empty) * kRow + 15}, c.clicks);
    EXPECT_EQ(f.pl.rename.has_value(), c.renames) << c.x << " × " << c.clicks;
    EXPECT_EQ(f.steps(), steps);
    EXPECT_EQ(f.s.project().playlist.tracks.size(), empty);
  }
}

TEST(PanelMarkers, AddRenameDragSeekAndLoopSection) {
  Fixture f;
  f.pl.snap = Snap::Bar;
  const std::pair<float, float> band{kX + 5000 / 60.0f, 5};
  f.press(band, 2);  // tick 5000 snaps down to bar 2
  const auto& ms = f.s.project().playlist.markers;
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].name, "段落 1");
  EXPECT_EQ(ms[0].at, 3840);
  EXPECT_EQ(ms[0].color, model::Color(0xe6bd72));
  EXPECT_EQ(f.pl.rename, (RenameTarget{RenameTarget::Kind::Marker, 0}));
  EXPECT_EQ(f.label(), "添加标记");
  f.pl.commit_rename(f.s, "Intro");
  // 段落 1 and 段落 3 make the next one 段落 2.
  f.s.edit(
      model::op::SetMarkers{
          {ms[0], {20 * 3840, "段落 1", model::Color(1), {}}, {30 * 3840, "段落 3", model::Color(1), {}}}},
      "x");
  f.pl.sync(f.s);
  f.press({kX + 10 * 64, 5}, 2);
  EXPECT_EQ(f.s.project().playlist.markers[1].name, "段落 2");
  f.pl.cancel_rename();

  // A click on the Intro flag (bar 2) without moving seeks there, in song mode.
  f.s.playing = false;
  f.press({kX + 64 + 5, 5});
  f.move({kX + 64 + 7, 5});
  f.release();
  EXPECT_EQ(f.s.mode, TransportMode::Song);
  EXPECT_EQ(f.s.position, 3840);
  EXPECT_EQ(f.s.play_start, 3840);
  // With cmd: loops from it to the next marker.
  f.press({kX + 64 + 5, 5}, 1, false, false, true);
  f.release();
  EXPECT_EQ(f.s.project().playlist.loop_region, (model::LoopRegion{3840, 10 * 3840}));
  EXPECT_EQ(f.label(), "设置循环区间");
  // Dragging more than 3 px moves it, snapped to the nearest bar.
  f.press({kX + 64 + 5, 5});
  f.move({kX + 64 + 5 + 100, 5});
  f.release();
  EXPECT_EQ(f.label(), "移动标记");
  EXPECT_EQ(f.s.project().playlist.markers[0].at, 3 * 3840);
  // The last marker's section loops to the end of the song, at least one bar.
  const std::size_t last = f.s.project().playlist.markers.size() - 1;
  loop_section(f.s, last);
  EXPECT_EQ(f.s.project().playlist.loop_region, (model::LoopRegion{30 * 3840, 31 * 3840}));
  // A right click on a flag deletes it.
  f.pl.right_down(f.s, kX + 3 * 64 + 2, 5, 0, 0);
  EXPECT_EQ(f.label(), "删除标记");
}

TEST(PanelMarkers, LoopBandEdgesNewRegionAndClear) {
  Fixture f;
  const float y = 20;  // compact loop band: 16 .. 28
  f.press({kX + 64, y});
  f.release();  // a click without movement changes nothing
  EXPECT_FALSE(f.s.project().playlist.loop_region);
  f.press({kX + 64, y});
  f.move({kX + 4 * 64 + 7, y});
  f.release();
  EXPECT_EQ(f.s.project().playlist.loop_region, (model::LoopRegion{3840, 4 * 3840}));
  const std::size_t after = f.steps();
  // The start edge dragged past the end stops a grid unit (a beat) before it.
  f.press({kX + 64 + 2, y});
  f.move({kX + 10 * 64, y});
  f.release();
  EXPECT_EQ(f.s.project().playlist.loop_region, (model::LoopRegion{4 * 3840 - 960, 4 * 3840}));
  // The end edge.
  f.press({kX + 4 * 64 - 2, y});
  f.move({kX + 6 * 64, y});
  f.release();
  EXPECT_EQ(f.s.project().playlist.loop_region, (model::LoopRegion{4 * 3840 - 960, 6 * 3840}));
  EXPECT_EQ(f.steps(), after + 2);
  f.press({kX + 300, y}, 2);
  EXPECT_FALSE(f.s.project().playlist.loop_region);
  EXPECT_EQ(f.label(), "清除循环区间");
  f.press({kX + 300, y}, 2);  // nothing to clear: nothing happens
  EXPECT_FALSE(f.pl.busy());
}

TEST(PanelKeys, DeleteSelectAllDuplicateNudgeAndEscape) {
  Fixture f;
  const auto a = f.add(0, 0, 3840);
  const auto b = f.add(1, 1920, 5760);
  f.pl.select_all(f.s.project());
  EXPECT_EQ(f.pl.selection, (ClipSet{a, b}));
  f.pl.duplicate_selected(f.s);
  f.pl.sync(f.s);
  EXPECT_EQ(f.label(), "复制片段");
  ASSERT_EQ(f.pl.selection.size(), 2u);
  std::vector<std::pair<std::size_t, model::Ticks>> copies;
  for (const auto& id : f.pl.selection) copies.emplace_back(f.clip(id)->track, f.clip(id)->start);
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(copies, (std::vector<std::pair<std::size_t, model::Ticks>>{{0, 7680}, {1, 9600}}));
  // Nudging left at tick 0 does nothing; with snap off right moves by one beat.
  f.pl.selection = {a};
  const std::size_t before = f.steps();
  f.pl.nudge(f.s, -1, 0);
  f.pl.nudge(f.s, 0, -1);
  EXPECT_EQ(f.steps(), before);
  f.pl.snap = Snap::Off;
  f.pl.nudge(f.s, 1, 0);
  EXPECT_EQ(f.clip(a)->start, 960);
  f.pl.nudge(f.s, 0, 1);
  EXPECT_EQ(f.clip(a)->track, 1u);
  EXPECT_EQ(f.label(), "移动片段");
  // Delete and duplicate wait while a drag runs; select all does not.
  f.press(Fixture::at(20000, 6));
  f.pl.delete_selected(f.s);
  f.pl.duplicate_selected(f.s);
  EXPECT_EQ(f.clip(a)->start, 960);
  f.pl.select_all(f.s.project());
  EXPECT_EQ(f.pl.selection.size(), 4u);
  // Escape: first the menu, then the gesture, then nothing (it goes on to the shell).
  f.pl.menu = PlaylistMenu{};
  EXPECT_TRUE(f.pl.escape());
  EXPECT_TRUE(f.pl.busy());
  EXPECT_TRUE(f.pl.escape());
  EXPECT_FALSE(f.pl.busy());
  EXPECT_FALSE(f.pl.escape());
  const std::size_t n = f.steps();
  f.pl.delete_selected(f.s);
  EXPECT_EQ(f.steps(), n + 1);
  EXPECT_EQ(f.label(), "删除片段");
  EXPECT_TRUE(f.s.project().playlist.clips.empty());
  EXPECT_TRUE(f.pl.selection.empty());
}

TEST(PanelAbort, EveryGestureEndsWithoutAnEdit) {
  Fixture f;
  const auto a = f.add(0, 0);
  f.s.edit(model::op::SetMarkers{{{3840, "A", model::Color(1), {}}}}, "x");
  f.pl.sync(f.s);
  const std::size_t before = f.steps();
  const model::Project snapshot = f.s.project();
  struct Case {
    std::pair<float, float> at;
    std::pair<float, float> to;
  };
  const Case cases[] = {
      {Fixture::at(600, 0), Fixture::at(8000, 2)},   // move
      {Fixture::at(3800, 0), Fixture::at(9000, 0)},  // resize
      {Fixture::at(9000, 3), Fixture::at(100, 0)},   // marquee
      {{20, kY + 20}, {20, kY + 4 * kRow}},          // track
      {{kX + 66, 5}, {kX + 300, 5}},                 // marker
      {{kX + 10, 20}, {kX + 300, 20}},               // loop
  };
  for (const Case& c : cases) {
    f.press(c.at);
    f.move(c.to);
    EXPECT_TRUE(f.pl.busy());
    EXPECT_TRUE(f.pl.cancel_drag());
    f.release();
    EXPECT_EQ(f.steps(), before);
  }
  // A right press during a drag cancels it and edits nothing.
  f.press(Fixture::at(600, 0));
  f.move(Fixture::at(8000, 0));
  f.pl.right_down(f.s, Fixture::at(600, 0).first, Fixture::at(600, 0).second, 0, 0);
  EXPECT_FALSE(f.pl.busy());
  EXPECT_EQ(f.s.project().playlist, snapshot.playlist);
  // Without a drag a right click deletes just that clip.
  f.pl.right_down(f.s, Fixture::at(600, 0).first, Fixture::at(600, 0).second, 0, 0);
  EXPECT_EQ(f.clip(a), nullptr);
  EXPECT_EQ(f.label(), "删除片段");
}

TEST(PanelHover, OverlapHintAfterItsDelay) {
  Fixture f;
  f.add(0, 0, 3840);
  const auto b = f.add(0, 1920, 3840);
  const auto c = f.add(1, 0, 3840);
  const auto p = Fixture::at(2500, 0);
  EXPECT_TRUE(f.pl.hover_move(f.s.project(), p.first, p.second, false));
  EXPECT_EQ(f.pl.hover, b);
  EXPECT_TRUE(f.pl.over_overlap);
  const std::uint64_t seq = f.pl.hover_seq;
  // Moving over the same clip and span changes nothing.
  EXPECT_FALSE(f.pl.hover_move(f.s.project(), p.first + 1, p.second, false));
  EXPECT_TRUE(f.pl.hint_due(seq));
  EXPECT_TRUE(f.pl.hint_shown);
  // Moving to another clip before the delay keeps the hint off.
  const auto off = Fixture::at(4500, 0);  // the same clip off the overlap: the hint goes
  EXPECT_TRUE(f.pl.hover_move(f.s.project(), off.first, off.second, false));
  EXPECT_FALSE(f.pl.hint_shown);
  EXPECT_TRUE(f.pl.hover_move(f.s.project(), p.first, p.second, false));
  const std::uint64_t seq2 = f.pl.hover_seq;
  EXPECT_TRUE(f.pl.hover_move(f.s.project(), Fixture::at(100, 1).first, Fixture::at(100, 1).second, false));
  EXPECT_EQ(f.pl.hover, c);
  EXPECT_FALSE(f.pl.hint_due(seq2));
  EXPECT_FALSE(f.pl.hint_shown);
  // Hover checks use the boxes of this revision, rebuilt after an edit.
  const auto* cached = f.pl.cache.boxes.data();
  (void)f.pl.hover_move(f.s.project(), 300, 60, false);
  EXPECT_EQ(f.pl.cache.boxes.data(), cached);
  f.add(2, 0);
  (void)f.pl.hover_move(f.s.project(), 300, 60, false);
  EXPECT_EQ(f.pl.cache.boxes.size(), 4u);
  // An undo that removes the hovered clip drops it from the hover and the selection.
  f.pl.selection = {c};
  (void)f.pl.hover_move(f.s.project(), Fixture::at(100, 1).first, Fixture::at(100, 1).second, false);
  f.s.undo();
  f.s.undo();
  f.pl.sync(f.s);
  EXPECT_FALSE(f.pl.selection.contains(c));
  EXPECT_NE(f.pl.hover, c);
}

TEST(PanelFollow, PagesDuringSongPlaybackButNeverUnderAGesture) {
  Fixture f;
  f.add(0, 0, 3840 * 60);
  f.s.mode = TransportMode::Song;
  f.s.playing = true;
  f.s.position = 3840 * 18 + 100;  // beyond the 17.3 visible bars of a 1224 px panel
  EXPECT_TRUE(f.pl.follow(f.s));
  EXPECT_EQ(f.pl.view.view_start, 18);
  f.s.position = 3840 * 40;
  f.s.edit(model::op::SetMarkers{{{0, "A", model::Color(1), {}}}}, "x");
  f.pl.sync(f.s);
  f.pl.view.view_start = 0;
  f.press({kX + 2, 5});  // a marker press
  EXPECT_FALSE(f.pl.follow(f.s));
  f.pl.cancel_drag();
  f.s.mode = TransportMode::Pattern;
  EXPECT_FALSE(f.pl.follow(f.s));
  f.s.mode = TransportMode::Song;
  EXPECT_TRUE(f.pl.follow(f.s));
  EXPECT_EQ(f.pl.view.view_start, 40);
}

TEST(PanelSeek, RulerSnapsAndSwitchesToSongMode) {
  Fixture f;
  f.s.edit(model::op::SetProject{.meter = model::Meter{6, 8}}, "x");
  f.pl.sync(f.s);
  f.pl.snap = Snap::Step;
  f.press({kX + 700 / 60.0f * (3840.0f / 2880.0f), 35});  // the ruler, compact y 28 .. 44
  EXPECT_EQ(f.s.mode, TransportMode::Song);
  EXPECT_EQ(f.s.position % 240, 0);
  f.move({kX - 50, 35});
  EXPECT_EQ(f.s.position, 0);
  f.release();
  EXPECT_FALSE(f.pl.busy());
}

TEST(PanelOpen, DoubleClickOpensThePatternInThePianoRoll) {
  Fixture f;
  const auto a = f.add(0, 0);
  f.press(Fixture::at(600, 0), 2);
  EXPECT_EQ(f.s.expanded_editor, EditorKind::PianoRoll);
  EXPECT_EQ(f.s.selection.pattern, model::PatternId("p1"));
  EXPECT_FALSE(f.pl.busy());
  (void)a;
}

}  // namespace
}  // namespace tavrin::app::playlist

namespace tavrin::app::playlist {
namespace {

TEST(PanelAutomation, PointsAreAddedDraggedAndRemovedInTheClip) {
  Fixture f;
  const auto target = model::ParamTarget::mixer_track(model::MixerTrackRef::master(), "fader_db");
  ASSERT_TRUE(automation::create(f.s, target, true));
  f.pl.sync(f.s);
  ASSERT_EQ(f.s.project().playlist.automation.size(), 1u);
  const model::ClipId id = f.s.project().playlist.automation[0].id;
  // Compact: the curve area of a clip on row 0 spans lane y 21 .. 37.
  f.press({kX + 100, kY + 35});
  ASSERT_NE(f.pl.gesture_as<PointGesture>(), nullptr);
  EXPECT_EQ(f.pl.selection, ClipSet{id});
  f.move({kX + 120, kY + 30});
  f.release();
  EXPECT_EQ(f.label(), "编辑自动化");
  const auto& pts = f.s.project().automation_clip(id)->points;
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[1].at, 7680);
  // A right click on that point removes only the point.
  f.pl.right_down(f.s, kX + 128, kY + 30, 0, 0);
  EXPECT_EQ(f.label(), "删除自动化点");
  EXPECT_EQ(f.s.project().automation_clip(id)->points.size(), 2u);
  // Pressed on a point and released without moving: no edit.
  const std::size_t n = f.steps();
  f.press({kX + 1, kY + 24});
  f.release();
  EXPECT_EQ(f.steps(), n);
  // Away from the points the right click deletes the clip.
  f.pl.right_down(f.s, kX + 200, kY + 36, 0, 0);
  EXPECT_EQ(f.label(), "删除片段");
  EXPECT_TRUE(f.s.project().playlist.automation.empty());
}

}  // namespace
}  // namespace tavrin::app::playlist
