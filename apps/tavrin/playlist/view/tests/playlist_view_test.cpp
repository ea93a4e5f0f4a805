// The playlist in a headless main window, driven through the real dispatch: the painted clip colours,
// overlap hatching, loop band, marker flags and the playhead in both size sets; playback frames that
// repaint only the playhead; the brush placing a clip with a click; the hover hint after its delay; the
// key commands; the rename box getting its editing keys before the playlist; gestures ending when the
// window is left, on Escape and when the view goes away.
#include "playlist/view/playlist_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "automation/create.hpp"
#include "shell/root_view.hpp"
#include "state/clock.hpp"
#include "state/tests/fakes.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"
#include "widgets/window_test.hpp"

namespace tavrin::app::playlist {
namespace {

using ui::testing::Harness;

// The tests rely on a new project already holding the pattern "p1" and at least one playlist
// track.
model::Project song() {
  model::Project p = model::Project::create("Song");
  return p;
}

// Runs the whole shell with the playlist attached. Horizontal positions in the tests follow from
// 64 px per bar and 3840 ticks per bar: tick 1920 lies 32 px right of the track headers, and tick
// 38400 lies 640 px right of them. The helpers that change the state also notify it and run
// frames, so a test can read pixels straight after calling them.
class PlaylistWindow : public widgets::WindowTest<1440, 900> {
 public:
  void SetUp() override {
    WindowTest::SetUp();
    // The state is built on the fixture's ManualClock and a FakePort, so time moves only as far as
    // a test moves it.
    auto root = std::make_unique<shell::RootState>(song(), std::make_unique<testing::FakePort>(), clock);
    view = ui::Entity<shell::RootView>::make(std::move(root));
    shell::install(view, h.window());
    // Goes through the real attach, so the key bindings, the state observer and the shell
    // registration are under test as well. It needs the shell installed in the window first.
    pl = attach(view, h.window());
    // Gives the pattern a coloured channel and one step, so that its clips have something to show.
    // The channel colour 0xe6bd72 is the source of the exact pixel values checked further down.
    state().update([](AppState& s) {
      (void)s.add_channel("Bass", model::Instrument::synth());
      const model::ChannelId ch = s.project().channels[0]->id;
      (void)s.edit(model::op::SetChannel{.channel = ch, .color = model::Color(0xe6bd72)}, "x");
      (void)s.edit(model::op::SetStep{model::PatternId("p1"), ch, 0, true, std::nullopt}, "x");
      // The setup edits leave no undo entries behind, so the entries a test finds are its own.
      s.doc.history.clear();
    });
    state().notify();
    h.frame();
    h.frame();
  }
  ui::Entity<AppState> state() { return view.read().root().state_entity(); }
  // Refers to the live project. A test that compares before and after has to take a copy first, as
  // the gesture test does with its `before`.
  const model::Project& project() { return state().read().project(); }
  Panel& panel() { return pl.get().panel; }
  // A missing body fails the test but still returns empty bounds, so the caller goes on without
  // reading an empty optional.
  ui::Bounds body() {
    auto b = h.find("pl:body");
    EXPECT_TRUE(b.has_value());
    return b.value_or(ui::Bounds{});
  }
  // A window point from panel-local coordinates.
  ui::Point at(float x, float y) {
    // The body is looked up on each call, so points stay right after expand has moved or resized
    // it.
    const ui::Bounds b = body();
    return {b.x + x, b.y + y};
  }
  void edit(model::Op op) {
    // The ASSERT leaves only the lambda: after a rejected edit the failure is recorded, and the
    // notify and the frames still run.
    state().update([&](AppState& s) { ASSERT_TRUE(s.edit(std::move(op), "x").has_value()); });
    state().notify();
    h.frame();
    h.frame();
  }
  void expand(bool on) {
    state().update(
        [&](AppState& s) { s.expanded_editor = on ? std::optional(EditorKind::Playlist) : std::nullopt; });
    state().notify();
    h.frame();
    h.frame();
  }
  // The label of the newest undo entry shows which command made the last edit.
  std::string label() {
    return project().revision == 0 ? "" : state().read().doc.history.undo_entries().back().label;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  ui::Entity<shell::RootView> view;
  ui::Entity<PlaylistView> pl;
};

// Leaves three 8-bit channels in one number, which can be compared with hex literals such as
// 0xab905d.
std::uint32_t rgb(ui::Color c) {
  return c.rgb24();
}

TEST_F(PlaylistWindow, ClipsLoopMarkersAndPlayheadInBothSizeSets) {
  // The first clip covers 0 to 64 px and the second starts at tick 1920, so the two overlap from
  // 32 to 64 px on track 0.
  edit(model::op::AddClip{model::PatternId("p1"), 0, 0, 3840});
  edit(model::op::AddClip{model::PatternId("p1"), 0, 1920, 3840});
  edit(model::op::SetLoop{model::LoopRegion{3840 * 4, 3840 * 8}});
  edit(model::op::SetMarkers{{{3840 * 2, "Intro", model::Color(0x72c5b5), model::MarkerKind::Section}}});
  state().update([](AppState& s) {
    // Song mode is needed for the playhead check, since the overlay paints nothing in another
    // mode. Playback is off, so the line is drawn at the state's own position.
    s.mode = TransportMode::Song;
    s.position = 3840 * 10;
  });
  state().notify();
  h.frame();
  for (bool roomy : {false, true}) {
    SCOPED_TRACE(roomy ? "roomy" : "compact");
    expand(roomy);
    // The vertical offsets come from the size set in use, while the horizontal ones stay the same
    // because both layouts show 64 px per bar.
    const Sizes& z = sizes(!roomy);
    const float H = z.header_w, T = z.lanes_top;
    const float clip_top = T + z.clip_inset;
    // The first clip's band and body from the channel colour (0xe6bd72 over the panel colour).
    EXPECT_EQ(rgb(h.pixel(at(H + 10, clip_top + 2).x, at(H + 10, clip_top + 2).y)), 0xab905du);
    const ui::Point body_pt = at(H + 10, clip_top + z.clip_h - 2);
    EXPECT_EQ(rgb(h.pixel(body_pt.x, body_pt.y)), 0x444139u);
    // The rounded corner lets the lane show through; the outline runs down the left edge over the body.
    const ui::Point corner = at(H + 0.5f, clip_top + 0.5f), edge = at(H + 0.5f, clip_top + z.clip_h - 6);
    // The corner must differ both from the band colour and from the pixel 2 px further in, which a
    // square corner filled with the band colour would not do.
    EXPECT_NE(rgb(h.pixel(corner.x, corner.y)), 0xab905du);
    EXPECT_NE(rgb(h.pixel(corner.x, corner.y)), rgb(h.pixel(corner.x + 2, corner.y + 2)));
    const ui::Color ec = h.pixel(edge.x, edge.y);
    EXPECT_NE(rgb(ec), 0x444139u);
    // The body's red is 0x44, so a higher value on the left edge means that the outline was
    // painted over it.
    EXPECT_GT(ec.r, 0x44);
    // The overlap (bar 1.5 to 2) is hatched: some pixels of its middle are light.
    int light = 0;
    // The scan covers 33 to 62 px, just inside the overlap, so the clips' own edges at 32 and 64
    // px do not count as hatching. The body colour 0x444139 stays well below the 0x80 threshold.
    for (float x = H + 33; x < H + 63; x += 1) {
      const ui::Point p = at(x, clip_top + z.clip_h / 2);
      const ui::Color c = h.pixel(p.x, p.y);
      if (c.r > 0x80 && c.g > 0x80 && c.b > 0x80) ++light;
    }
    // Counting light pixels leaves open where exactly the hatch lines fall.
    EXPECT_GT(light, 2);
    // The loop band in the ruler (looping is on): amber at 0.16 over the ruler.
    const ui::Point band = at(H + 64 * 6, z.marker_band + 2);
    const ui::Color lc = h.pixel(band.x, band.y);
    // The loop runs from 256 to 512 px and is sampled in its middle, at 384. Amber shows as red
    // clearly above blue, so no exact blend is needed.
    EXPECT_GT(lc.r, lc.b + 10);
    // The marker flag at bar 3.
    const ui::Point flag = at(H + 128 + 3, roomy ? 5.0f : 3.0f);
    const ui::Color fc = h.pixel(flag.x, flag.y);
    // The marker's colour 0x72c5b5 has green 0xc5 and blue 0xb5, both above the limit of 0x90.
    EXPECT_GT(fc.g, 0x90);
    EXPECT_GT(fc.b, 0x90);
    // The playhead at bar 11: the line down the lanes and the triangle below the ruler's top.
    const ui::Point line = at(H + 640, T + 40);
    EXPECT_EQ(rgb(h.pixel(line.x, line.y)), 0xf3be62u);
    // The triangle's top edge is 8 px above the lanes and reaches 5 px to each side. One pixel
    // further down it is still more than 4 px wide on each side, so a point 3 px left of the line
    // lies inside it.
    const ui::Point tri = at(H + 640 - 3, T - 8 + 1);
    EXPECT_EQ(rgb(h.pixel(tri.x, tri.y)), 0xf3be62u);
    // The same column lower down must not have the playhead colour, which shows that the line is
    // thin and only the triangle is wide.
    const ui::Point beside = at(H + 640 - 3, T + 40);
    EXPECT_NE(rgb(h.pixel(beside.x, beside.y)), 0xf3be62u);
  }
}

TEST_F(PlaylistWindow, AutomationClipsFillTheAreaUnderTheirCurve) {
  state().update([](AppState& s) {
    ASSERT_TRUE(automation::create(
        s, model::ParamTarget::mixer_track(model::MixerTrackRef::master(), "fader_db"), true));
  });
  state().notify();
  h.frame();
  h.frame();
  ASSERT_EQ(project().playlist.automation.size(), 1u);
  const Sizes& z = sizes(true);
  const float H = z.header_w, T = z.lanes_top;
  // The row is read from the clip that was created, so the test does not depend on which track it
  // was put on.
  const int row = project().playlist.automation[0].track;
  const float top = T + static_cast<float>(row) * z.row_h + z.clip_inset;
  // Down a column of the clip: the curve (opaque, light), the tinted area below it down to the bottom.
  std::vector<std::uint32_t> col;
  // The column starts below the label band and keeps 3 px away from the clip's edges, so neither
  // the label nor the outline can pass for the curve.
  for (float y = top + z.label_band + 3; y < top + z.clip_h - 3; y += 1)
    col.push_back(rgb(h.pixel(at(H + 40.5f, y + 0.5f).x, at(H + 40.5f, y + 0.5f).y)));
  ASSERT_GE(col.size(), 4u);
  // 0x29313a counts as bare background. The first pixel that differs is taken as the curve, and
  // from there down no bare pixel may follow.
  const auto curve = std::find_if(col.begin(), col.end(), [](std::uint32_t c) { return c != 0x29313au; });
  ASSERT_NE(curve, col.end());
  EXPECT_NE(col.back(), 0x29313au) << "the area reaches the bottom";
  for (auto it = curve; it != col.end(); ++it) EXPECT_NE(*it, 0x29313au) << "no gap under the curve";
}

TEST_F(PlaylistWindow, PlaybackFramesRepaintOnlyThePlayhead) {
  edit(model::op::AddClip{model::PatternId("p1"), 0, 0, 3840 * 8});
  state().update([](AppState& s) {
    s.mode = TransportMode::Song;
    s.playing = true;
  });
  state().notify();
  h.frame();
  // Both counters are read after the frame that shows playback starting, so the rebuild caused by
  // that notify is not counted.
  const std::uint64_t builds = h.window().stats().builds;
  const std::uint64_t scenes = pl.read().scenes_built;
  for (int i = 1; i <= 5; ++i) {
    h.window().live().set(shell::kLivePosition, 960.0 * i);
    h.window().live().set(shell::kLivePlaying, 1.0);
    h.frame();
    const ui::Point line = at(kCompact.header_w + 16 * i, kCompact.lanes_top + 30);
    EXPECT_EQ(rgb(h.pixel(line.x, line.y)), 0xf3be62u) << i;
  }
  // With the line in a new place on each frame, unchanged counters show that neither the tree nor
  // the scene was built again.
  EXPECT_EQ(h.window().stats().builds, builds);
  EXPECT_EQ(pl.read().scenes_built, scenes);
}

TEST_F(PlaylistWindow, BrushClickPlacesAClipAndKeysEditIt) {
  h.click(at(kCompact.header_w + 600, kCompact.lanes_top + 100));  // the panel takes the keyboard
  h.key("b");
  EXPECT_EQ(panel().tool, Tool::Brush);
  h.click(at(kCompact.header_w + 64 * 2 + 5, kCompact.lanes_top + kCompact.row_h + 20));
  ASSERT_EQ(project().playlist.clips.size(), 1u);
  EXPECT_EQ(project().playlist.clips[0].track, 1u);
  EXPECT_EQ(project().playlist.clips[0].start, 3840 * 2);
  EXPECT_EQ(label(), "放置片段");
  // The keys from here on build on each other: each works on the selection that the step before it
  // left, so their order matters.
  h.key("cmd-d");
  EXPECT_EQ(project().playlist.clips.size(), 2u);
  h.key("right");
  EXPECT_EQ(label(), "移动片段");
  h.key("cmd-a");
  EXPECT_EQ(panel().selection.size(), 2u);
  h.key("delete");
  EXPECT_TRUE(project().playlist.clips.empty());
  EXPECT_EQ(label(), "删除片段");
}

TEST_F(PlaylistWindow, HoverHintAfterItsDelay) {
  edit(model::op::AddClip{model::PatternId("p1"), 0, 0, 3840});
  edit(model::op::AddClip{model::PatternId("p1"), 0, 1920, 3840});
  // 40 px lies inside the overlap, which runs from 32 to 64 px.
  h.mouse_move(at(kCompact.header_w + 40, kCompact.lanes_top + 20));
  h.tick(200);
  EXPECT_FALSE(panel().hint_shown);
  EXPECT_FALSE(h.find("pl:hint").has_value());
  // The two ticks add up to 450 ms, past the hint's delay of 400 ms, while the first alone stays
  // short of it.
  h.tick(250);
  h.frame();
  EXPECT_TRUE(panel().hint_shown);
  EXPECT_TRUE(h.find("pl:hint").has_value());
}

TEST_F(PlaylistWindow, TheRenameBoxGetsItsEditingKeysFirst) {
  edit(model::op::AddClip{model::PatternId("p1"), 0, 0, 3840});
  // A selected clip gives any key that slipped past the box something to delete, copy or move,
  // which the clip count and the final checks would reveal.
  h.click(at(kCompact.header_w + 20, kCompact.lanes_top + 20));
  ASSERT_EQ(panel().selection.size(), 1u);
  h.double_click(at(30, kCompact.lanes_top + 20));
  ASSERT_TRUE(panel().rename.has_value());
  EXPECT_TRUE(h.find("pl:rename").has_value());
  EXPECT_EQ(pl.read().rename_input().read().text(), "轨道 1");
  for (const char* k : {"backspace", "delete", "left", "right", "up", "down", "cmd-a", "cmd-d", "v", "b"})
    h.key(k);
  // The old name starts out selected, so backspace empties the box. The keys after it find nothing
  // to change until v and b are typed as letters.
  EXPECT_EQ(pl.read().rename_input().read().text(), "vb");
  EXPECT_EQ(project().playlist.clips.size(), 1u);
  EXPECT_EQ(panel().tool, Tool::Select);
  // Selects the text in the box, not the clips, so that "Lead" replaces "vb".
  h.key("cmd-a");
  h.type("Lead");
  h.key("enter");
  EXPECT_FALSE(panel().rename.has_value());
  EXPECT_EQ(project().playlist.tracks[0].name, "Lead");
  EXPECT_EQ(label(), "重命名轨道");
  // Escape in the box cancels without writing.
  h.double_click(at(30, kCompact.lanes_top + 20));
  h.type("X");
  h.key("escape");
  EXPECT_FALSE(panel().rename.has_value());
  EXPECT_EQ(project().playlist.tracks[0].name, "Lead");
}

TEST_F(PlaylistWindow, GesturesEndWhenTheWindowIsLeft) {
  edit(model::op::AddClip{model::PatternId("p1"), 0, 0, 3840});
  const std::uint64_t rev = project().revision;
  h.mouse_down(at(kCompact.header_w + 20, kCompact.lanes_top + 20));
  h.mouse_move(at(kCompact.header_w + 200, kCompact.lanes_top + 60));
  EXPECT_TRUE(panel().busy());
  h.deactivate();
  // Checked before the button is released, so it is the deactivation that ended the drag. The
  // later release must not bring the edit back.
  EXPECT_FALSE(panel().busy());
  h.mouse_up(at(kCompact.header_w + 200, kCompact.lanes_top + 60));
  EXPECT_EQ(project().revision, rev);
}

TEST_F(PlaylistWindow, EscapeDeactivationAndAVanishedViewEndAGestureAlike) {
  edit(model::op::AddClip{model::PatternId("p1"), 0, 0, 3840});
  struct Route {
    const char* name;
    std::function<void(PlaylistWindow&)> end;
  };
  const Route routes[] = {
      {"escape", [](PlaylistWindow& t) { t.h.key("escape"); }},
      {"deactivation", [](PlaylistWindow& t) { t.h.deactivate(); }},
      {"another layout",
       [](PlaylistWindow& t) {
         t.state().update([](AppState& s) { s.expanded_editor = EditorKind::PianoRoll; });
         t.state().notify();
         t.h.frame();
       }},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    // Each round starts with no editor expanded, whatever the route before it left behind.
    state().update([](AppState& s) { s.expanded_editor.reset(); });
    state().notify();
    h.tick(600);  // the press after the last one is not a double-click
    // Copies the project, which is later compared as a whole, and the undo count beside it catches
    // an edit that was applied and then reversed.
    const model::Project before = project();
    const std::size_t steps = state().read().doc.history.undo_entries().size();
    h.mouse_down(at(kCompact.header_w + 20, kCompact.lanes_top + 20));
    h.mouse_move(at(kCompact.header_w + 200, kCompact.lanes_top + 60));
    // The frame rebuilds the tree during the drag, so the route ends a gesture whose capture layer
    // is in place.
    h.frame();
    ASSERT_TRUE(panel().busy());
    r.end(*this);
    EXPECT_FALSE(panel().busy());
    h.mouse_up(at(kCompact.header_w + 200, kCompact.lanes_top + 60));
    h.frame();
    EXPECT_EQ(project(), before);
    EXPECT_EQ(state().read().doc.history.undo_entries().size(), steps);
  }
}

TEST_F(PlaylistWindow, AClipDragShowsTheCopyCursorWhileAltHolds) {
  edit(model::op::AddClip{model::PatternId("p1"), 0, 0, 3840});
  const ui::Point grab = at(kCompact.header_w + 20, kCompact.lanes_top + 20);
  h.mouse_move(grab);
  h.frame();
  EXPECT_EQ(h.window().cursor(), ui::Cursor::Grab);
  h.mouse_down(grab);
  struct Case {
    bool alt;
    ui::Cursor cursor;
  };
  float x = kCompact.header_w + 100;
  for (const Case& c : {Case{false, ui::Cursor::Grabbing}, Case{true, ui::Cursor::DragCopy},
                        Case{false, ui::Cursor::Grabbing}}) {
    // The pointer moves in every case because the alt state is read from the move event. The third
    // case shows that the cursor changes back once alt is released.
    x += 20;
    h.mouse_move(at(x, kCompact.lanes_top + 20), ui::Modifiers{.alt = c.alt});
    h.frame();
    EXPECT_EQ(h.window().cursor(), c.cursor) << "alt " << c.alt;
  }
  h.mouse_up(at(x, kCompact.lanes_top + 20));
}

TEST_F(PlaylistWindow, DeletingATrackIsAPlainMenuItem) {
  h.right_click(at(20, kCompact.lanes_top + 20));
  h.frame();
  const auto row = h.find("menu:删除轨道（连同片段）");
  ASSERT_TRUE(row.has_value());
  // The label is drawn in the text colour, not the danger entries' red.
  int lit = 0, red = 0;
  for (float y = row->y; y < row->y + row->height; y += 1) {
    for (float x = row->x; x < row->x + row->width; x += 1) {
      const std::uint32_t c = rgb(h.pixel(x, y));
      const int r = static_cast<int>(c >> 16), b = static_cast<int>(c & 0xff);
      // Lit pixels are those with a strong red channel. Red ones have red well above blue, which a
      // near-neutral text colour does not reach.
      lit += r > 0x90 ? 1 : 0;
      red += r - b > 0x30 ? 1 : 0;
    }
  }
  // Proves that the label was painted at all; without it, a count of zero red pixels would also
  // hold for an empty row.
  EXPECT_GT(lit, 20);
  EXPECT_EQ(red, 0);
}

TEST_F(PlaylistWindow, WheelScrollsAndZoomsWithCtrl) {
  const ui::Point p = at(kCompact.header_w + 300, kCompact.lanes_top + 30);
  h.wheel(p, 0, -48);
  EXPECT_EQ(panel().view.scroll_y, 48);  // a pixel delta scrolls by itself
  h.wheel(p, 0, 48);
  EXPECT_EQ(panel().view.scroll_y, 0);
  // With the modifier the wheel zooms exponentially: 480 gives a factor of exp(0.5), so 64 px per
  // bar become about 105.5. The zoom-out button then halves that to about 52.8.
  h.wheel(p, 0, 480, ui::Modifiers{.cmd = true});
  EXPECT_NEAR(panel().view.px_per_bar, 64 * std::exp(0.5), 0.01);
  h.click("pl:zoom-out");
  EXPECT_NEAR(panel().view.px_per_bar, 32 * std::exp(0.5), 0.01);
}

}  // namespace
}  // namespace tavrin::app::playlist
