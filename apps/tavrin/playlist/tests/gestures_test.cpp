// The playlist's gestures on the gesture contract: each one, aborted mid-way by each path (Escape, the
// view's hiding or the window's deactivation, a right press), leaves the project, the undo history and
// what the panel shows exactly as before the press, and a late release or move then does nothing; plus
// the releases the panel tests do not reach (the scroll-bar thumb, a track dropped where it was, a
// gesture whose object vanished, the size set switching under a gesture).
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "automation/create.hpp"
#include "playlist/tests/panel_fixture.hpp"

namespace tavrin::app::playlist {
namespace {

// What the panel shows and keeps, besides the running gesture.
struct Picture {
  ClipSet selection;
  std::tuple<double, float, float> view;  // view start, vertical scroll, pixels per bar
  bool busy = false, expanded = false, menu = false, rename = false;
  std::vector<std::tuple<std::string, std::size_t, model::Ticks, model::Ticks>> boxes;
  ClipSet shown;
  std::optional<model::Ticks> guide;
  std::vector<model::Marker> markers;
  std::optional<std::size_t> selected_marker;
  std::optional<model::LoopRegion> loop;
  std::optional<std::array<double, 4>> marquee;
  std::optional<std::pair<std::size_t, std::size_t>> reorder;
  std::vector<std::optional<std::vector<model::AutomationPoint>>> points;
  std::optional<std::string> hint;
  bool operator==(const Picture&) const = default;
};

// The scrub and the thumb act while held (the playhead, the view): their picture leaves the view out.
Picture picture(Fixture& f, bool with_view = true) {
  LookCache looks;
  const SceneInput in = f.pl.scene_input(f.s, looks, 1224, 600, 1);
  Picture p;
  p.selection = f.pl.selection;
  if (with_view) p.view = {f.pl.view.view_start, f.pl.view.scroll_y, f.pl.view.px_per_bar};
  p.busy = f.pl.busy();
  p.expanded = f.pl.expanded;
  p.menu = f.pl.menu.has_value();
  p.rename = f.pl.rename.has_value();
  for (const auto& b : in.boxes)
    p.boxes.emplace_back(b.box.id.text(), b.box.track, b.box.start, b.box.length);
  p.shown = in.selection;
  p.guide = in.snap_guide;
  p.markers = in.markers;
  p.selected_marker = in.selected_marker;
  p.loop = in.loop;
  if (in.marquee)
    p.marquee = std::array<double, 4>{in.marquee->t0, in.marquee->t1, in.marquee->y0, in.marquee->y1};
  p.reorder = in.track_reorder;
  for (const Look& l : *in.looks) p.points.push_back(l.points);
  p.hint = in.hint;
  return p;
}

std::vector<std::string> labels(const std::deque<model::Entry>& undo, const std::vector<model::Entry>& redo) {
  std::vector<std::string> out;
  for (const auto& e : undo) out.push_back("u:" + e.label);
  for (const auto& e : redo) out.push_back("r:" + e.label);
  return out;
}

// One of everything the gestures work on: an automation clip on row 0, pattern clips on rows 1, 2 and 3
// (the last far right, so that the scroll bar has a thumb to drag), a marker at bar 2 and a loop over
// bars 4 .. 6.
struct Song : Fixture {
  model::ClipId automation, a;
  Song() {
    EXPECT_TRUE(automation::create(
        s, model::ParamTarget::mixer_track(model::MixerTrackRef::master(), "fader_db"), true));
    pl.sync(s);
    automation = s.project().playlist.automation.at(0).id;
    a = add(1, 0);
    add(2, 7680);
    add(3, 30 * 3840);
    (void)s.edit(model::op::SetMarkers{{{2 * 3840, "A", model::Color(1), {}}}}, "x");
    (void)s.edit(model::op::SetLoop{model::LoopRegion{4 * 3840, 6 * 3840}}, "x");
    pl.sync(s);
  }
  std::vector<std::string> history() const {
    return labels(s.doc.history.undo_entries(), s.doc.history.redo_entries());
  }
};

using At = std::pair<float, float>;

struct Case {
  const char* name;
  std::function<void(Song&)> before;  // what the press would select is selected already
  At press, to;
  bool alt = false;
  std::function<bool(const Panel&)> started;  // the press started the gesture the case names
  bool live = false;                          // it acts while held (the playhead or the view)
};

template <class G>
bool runs(const Panel& pl) {
  return pl.gesture_as<G>() != nullptr;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"place", [](Song& f) { f.pl.tool = Tool::Brush; }, Fixture::at(20000, 4), Fixture::at(24000, 5), false,
       runs<PlaceGesture>},
      {"move", [](Song& f) { f.pl.selection = {f.a}; }, Fixture::at(600, 1), Fixture::at(8000, 2), false,
       runs<MoveGesture>},
      {"copy", [](Song& f) { f.pl.selection = {f.a}; }, Fixture::at(600, 1), Fixture::at(8000, 4), true,
       runs<MoveGesture>},
      {"resize", [](Song& f) { f.pl.selection = {f.a}; }, Fixture::at(3800, 1), Fixture::at(9000, 1), false,
       runs<ResizeGesture>},
      {"marquee", [](Song&) {}, Fixture::at(20000, 5), Fixture::at(2000, 1), false, runs<MarqueeGesture>},
      {"new point",
       [](Song& f) { f.pl.selection = {f.automation}; },
       {kX + 100, kY + 35},
       {kX + 120, kY + 30},
       false,
       runs<PointGesture>},
      {"grabbed point",
       [](Song& f) { f.pl.selection = {f.automation}; },
       {kX + 1, kY + 24},
       {kX + 150, kY + 30},
       false,
       runs<PointGesture>},
      {"track", [](Song&) {}, {20, kY + kRow + 20}, {20, kY + 4 * kRow + 2}, false, runs<TrackGesture>},
      {"marker", [](Song&) {}, {kX + 128 + 5, 5}, {kX + 128 + 105, 5}, false, runs<MarkerGesture>},
      {"loop edge", [](Song&) {}, {kX + 256 + 2, 20}, {kX + 600, 20}, false, runs<LoopGesture>},
      {"new loop", [](Song&) {}, {kX + 600, 20}, {kX + 800, 20}, false, runs<LoopGesture>},
      {"scrub", [](Song&) {}, {kX + 300, 35}, {kX + 400, 35}, false, runs<ScrubGesture>, true},
      {"thumb", [](Song&) {}, {kX + 14, 594}, {kX + 114, 594}, false, runs<ThumbGesture>, true},
  };
  return all;
}

struct Abort {
  const char* name;
  std::function<bool(Song&)> run;  // true when it ended something
};

const Abort kAborts[] = {
    {"escape", [](Song& f) { return f.pl.escape(); }},
    // The view's `hidden` (deactivation, another layout) and a release during deactivation.
    {"hidden", [](Song& f) { return f.pl.cancel_drag(); }},
    {"right press",
     [](Song& f) {
       f.pl.right_down(f.s, f.pl.pointer->first, f.pl.pointer->second, 0, 0);
       return true;
     }},
};

TEST(PlaylistGestureAbort, EveryGestureAbortedMidWayLeavesNothing) {
  for (const Case& c : cases()) {
    for (const Abort& abort : kAborts) {
      SCOPED_TRACE(std::string(c.name) + " / " + abort.name);
      Song f;
      c.before(f);
      const model::Project project = f.s.project();
      const auto history = f.history();
      const Picture before = picture(f, !c.live);
      const model::Ticks position = f.s.position;
      const double view_start = f.pl.view.view_start;

      f.press(c.press);
      ASSERT_TRUE(c.started(f.pl));
      f.move(c.to, c.alt);
      ASSERT_TRUE(f.pl.busy());
      // Mid-way the gesture shows itself (or, held, has moved the playhead or the view).
      if (c.live)
        EXPECT_TRUE(f.s.position != position || f.pl.view.view_start != view_start);
      else
        EXPECT_NE(picture(f), before);

      EXPECT_TRUE(abort.run(f));
      EXPECT_FALSE(f.pl.busy());
      // Harmless when idle, and a release or a move that comes late finds nothing to finish.
      EXPECT_FALSE(f.pl.cancel_drag());
      f.move(c.to, c.alt);
      f.release();
      EXPECT_EQ(f.s.project(), project);
      EXPECT_EQ(f.history(), history);
      EXPECT_EQ(picture(f, !c.live), before);
    }
  }
}

TEST(PlaylistGestureAbort, WhatThePressDidStays) {
  // A press on an unselected clip selects it and makes its pattern current; the abort keeps that.
  Song f;
  f.pl.selection = {f.automation};
  f.press(Fixture::at(600, 1));
  f.move(Fixture::at(8000, 2));
  EXPECT_TRUE(f.pl.escape());
  EXPECT_EQ(f.pl.selection, ClipSet{f.a});
  EXPECT_EQ(f.s.selection.pattern, model::PatternId("p1"));
  // A scrub's seeks stay where the pointer took the playhead.
  f.press({kX + 300, 35});
  f.move({kX + 400, 35});
  const model::Ticks at = f.s.position;
  EXPECT_TRUE(f.pl.cancel_drag());
  EXPECT_EQ(f.s.position, at);
  EXPECT_EQ(f.s.mode, TransportMode::Song);
}

TEST(PlaylistGestureRelease, TheThumbScrollsTheViewAndEditsNothing) {
  Song f;
  const auto steps = f.history();
  const Panel::ScrollBar bar = f.pl.scroll_bar(f.s.project());
  ASSERT_GT(bar.total, bar.visible);
  // Grabbed 10 px into the thumb and pulled 100 px right: the thumb moves with the pointer.
  f.press({kX + 4 + bar.thumb.start + 10, 594});
  f.move({kX + 4 + bar.thumb.start + 110, 594});
  const float free = (f.pl.layout().lanes_width() - 8) - bar.thumb.length;
  EXPECT_NEAR(f.pl.view.view_start, 100 / free * (bar.total - bar.visible), 1e-3);
  // Past the end it stops at the last page; the release keeps the view.
  f.move({kX + 2000, 594});
  EXPECT_NEAR(f.pl.view.view_start, bar.total - bar.visible, 1e-3);
  const double end = f.pl.view.view_start;
  f.release();
  EXPECT_FALSE(f.pl.busy());
  EXPECT_EQ(f.pl.view.view_start, end);
  EXPECT_EQ(f.history(), steps);
  // A press on the bar beside the thumb pages by one visible width without starting a gesture.
  f.press({kX + 4 + 2, 594});
  EXPECT_FALSE(f.pl.busy());
  EXPECT_NEAR(f.pl.view.view_start, end - bar.visible, 1e-3);
}

TEST(PlaylistGestureRelease, EndingWithoutAnEdit) {
  struct Step {
    const char* name;
    At press;
    std::vector<At> moves;
    // Between the moves and the release: something else changes the project (none: nothing does),
    // and the panel's sync then ends the gesture.
    std::function<void(Song&)> meanwhile;
  };
  const Step steps[] = {
      // Moved away and back: the track is dropped where it was, which moves nothing.
      {"track back home", {20, kY + kRow + 20}, {{20, kY + 4 * kRow}, {20, kY + kRow + 10}}, nullptr},
      // The dragged marker or automation clip goes away under the gesture (an undo, the agent).
      {"marker gone",
       {kX + 128 + 5, 5},
       {{kX + 128 + 105, 5}},
       [](Song& f) { (void)f.s.edit(model::op::SetMarkers{{}}, "删除标记"); }},
      {"automation clip gone",
       {kX + 100, kY + 35},
       {{kX + 120, kY + 30}},
       [](Song& f) { (void)delete_clips(f.s, {f.automation}); }},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    Song f;
    f.press(st.press);
    for (const At& m : st.moves) f.move(m);
    if (st.meanwhile) st.meanwhile(f);
    const model::Project project = f.s.project();
    const auto history = f.history();
    f.pl.sync(f.s);
    EXPECT_EQ(f.pl.busy(), st.meanwhile == nullptr);
    f.release();
    EXPECT_FALSE(f.pl.busy());
    EXPECT_EQ(f.s.project(), project);
    EXPECT_EQ(f.history(), history);
  }
}

TEST(PlaylistGestureRelease, SwitchingTheSizeSetAbortsAnyGesture) {
  // Expanding the playlist (or leaving the expanded layout) gives every pixel another meaning: the
  // running gesture ends with nothing applied, an automation point drag too.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Song f;
    c.before(f);
    const model::Project project = f.s.project();
    const auto history = f.history();
    f.press(c.press);
    f.move(c.to, c.alt);
    f.s.expanded_editor = EditorKind::Playlist;
    f.pl.sync(f.s);
    EXPECT_FALSE(f.pl.busy());
    f.release();
    EXPECT_EQ(f.s.project(), project);
    EXPECT_EQ(f.history(), history);
  }
}

}  // namespace
}  // namespace tavrin::app::playlist
