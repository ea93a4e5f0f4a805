// The piano roll in a headless window, driven through the real dispatch: keyboard focus and the
// "PianoRoll" keys, notes drawn with the mouse and moved with the keys, the toolbar, and pixel probes of
// the painted body at its measured size (rows, C lines, notes, selection, the key and lane labels, the
// playhead, the readout card after the hover delay).
#include "piano_roll/view/roll_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "state/tests/fakes.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"
#include "widgets/theme.hpp"
#include "widgets/window_test.hpp"

namespace tavrin::app::piano_roll {
namespace {

using ui::testing::Harness;
namespace th = theme;

constexpr std::uint32_t kLead = 0xe07a5f;

class RollViewTest : public widgets::WindowTest<1200, 800> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    bind_keys(h.window().keymap());
    auto port = std::make_unique<testing::FakePort>();
    calls = port->calls;
    clock = std::make_shared<ManualClock>();
    state = ui::Entity<AppState>::make(model::Project::create("Song"), std::move(port), clock);
    state.update([&](AppState& st) {
      lead = *st.add_channel("Lead", model::Instrument{});
      (void)st.edit(model::op::SetChannel{.channel = lead, .color = model::Color(kLead)}, "colour");
      (void)st.edit(model::op::SetPattern{.pattern = model::PatternId("p1"), .length_bars = 2}, "len");
      st.selection.channel = lead;
      st.expanded_editor = EditorKind::PianoRoll;
    });
    view = RollView::create(state, h.window(), nullptr);
    h.window().set_root_fn([this](ui::Window& w) {
      return ui::div().size_full().child(view.update([&](RollView& v) { return v.render(w, 1200, 760); }));
    });
    h.frame();
    h.frame();
  }

  ui::Bounds body() const { return *h.find("pr:body"); }
  // The window point of tick t on the row of pitch p.
  ui::Point at(double tick, int pitch) const {
    const View& v = view.read().panel.view;
    return {body().x + tick_x(v, tick), body().y + pitch_top(v, pitch) + v.row_h / 2};
  }
  std::span<const model::Note> notes() const {
    return Target::of(state.read())->notes(state.read().project());
  }
  std::string undo_label() const {
    const auto& u = state.read().doc.history.undo_entries();
    return u.empty() ? std::string() : u.back().label;
  }
  std::uint32_t rgb(ui::Point p) const { return h.pixel(p.x, p.y).rgb24(); }

  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<std::vector<std::string>> calls;
  ui::Entity<AppState> state;
  ui::Entity<RollView> view;
  model::ChannelId lead;
};

TEST_F(RollViewTest, TakesTheFocusAndDrawsAndMovesNotesFromMouseAndKeys) {
  EXPECT_TRUE(h.window().is_focused(view.read().focus()));
  ASSERT_TRUE(h.find("pr:body"));
  EXPECT_EQ(body().width, 1200);
  h.click(at(1000, 60));
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes()[0].start, 960);
  EXPECT_EQ(notes()[0].length, 960);
  EXPECT_EQ(undo_label(), "画音符");
  h.key("right");
  EXPECT_EQ(notes()[0].start, 1200);
  h.key("shift-up");
  EXPECT_EQ(notes()[0].pitch, 72);
  EXPECT_EQ(undo_label(), "移动音符");
  h.key("alt-left");
  EXPECT_EQ(notes()[0].start, 1140);
  h.key("cmd-d");
  EXPECT_EQ(notes().size(), 2u);
  EXPECT_EQ(undo_label(), "复制到后面");
  h.key("delete");
  EXPECT_EQ(notes().size(), 1u);
  h.key("e");
  EXPECT_EQ(view.read().panel.tool, Tool::Eraser);
  // A drag with the brush sets the length from the pointer.
  h.key("b");
  h.drag(at(2000, 64), at(2400, 64));
  ASSERT_EQ(notes().size(), 2u);
  EXPECT_EQ(notes()[1].length, 480);
  EXPECT_EQ(view.read().panel.brush_len, 480);
}

// Every "PianoRoll" binding through the real key dispatch, from a row of a (60 at 960, selected) and
// b (64 at 1920): the notes after it (start, pitch), the undo label, the selection's size, the tool and
// the menu it opens.
TEST_F(RollViewTest, EveryKeyReachesItsAction) {
  using Notes = std::vector<std::pair<Ticks, int>>;
  struct Case {
    std::vector<const char*> keys;
    Notes notes;
    const char* label;  // "add": no step of its own
    std::size_t selected;
    Tool tool = Tool::Brush;
    bool menu = false;
    bool slide = false;  // a's slide flag after
  };
  const Notes row{{960, 60}, {1920, 64}};
  const std::vector<Case> cases = {
      {{"delete"}, {{1920, 64}}, "删除音符", 0},
      {{"backspace"}, {{1920, 64}}, "删除音符", 0},
      {{"cmd-a"}, row, "add", 2},
      {{"cmd-x"}, {{1920, 64}}, "剪切音符", 0},
      {{"cmd-c", "cmd-v"}, {{0, 60}, {960, 60}, {1920, 64}}, "粘贴音符", 1},
      {{"cmd-c", "cmd-shift-v"}, {{960, 60}, {1920, 64}, {2880, 60}}, "粘贴音符", 1},
      {{"cmd-d"}, {{960, 60}, {1200, 60}, {1920, 64}}, "复制到后面", 1},
      {{"left"}, {{720, 60}, {1920, 64}}, "移动音符", 1},
      {{"right"}, {{1200, 60}, {1920, 64}}, "移动音符", 1},
      {{"up"}, {{960, 61}, {1920, 64}}, "移动音符", 1},
      {{"down"}, {{960, 59}, {1920, 64}}, "移动音符", 1},
      {{"shift-up"}, {{960, 72}, {1920, 64}}, "移动音符", 1},
      {{"shift-down"}, {{960, 48}, {1920, 64}}, "移动音符", 1},
      {{"alt-left"}, {{900, 60}, {1920, 64}}, "移动音符", 1},
      {{"alt-right"}, {{1020, 60}, {1920, 64}}, "移动音符", 1},
      {{"alt-up"}, {{960, 61}, {1920, 64}}, "移动音符", 1},
      {{"alt-down"}, {{960, 59}, {1920, 64}}, "移动音符", 1},
      {{"e"}, row, "add", 1, Tool::Eraser},
      {{"e", "b"}, row, "add", 1, Tool::Brush},
      {{"s"}, row, "设为滑音", 1, Tool::Brush, false, true},
      {{"delete", "s"}, {{1920, 64}}, "删除音符", 0, Tool::Select},
      {{"shift-f10"}, row, "add", 1, Tool::Brush, true},
      {{"ctrl-enter"}, row, "add", 1, Tool::Brush, true},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const char* k : c.keys) name += std::string(k) + " ";
    state.update([&](AppState& st) {
      const Target t = *Target::of(st);
      (void)edit::remove(st, t, t.ids(st.project()), "clear");
      (void)edit::add(st, t, {{60, 960, 240, 100}, {64, 1920, 240, 100}}, "add");
      st.position = 0;
    });
    state.notify();
    view.update([&](RollView& v) {
      v.panel.tool = Tool::Brush;
      v.panel.menu.reset();
      v.panel.selection = {notes()[0].id};
      v.changed();
    });
    view.notify();
    // The keys go to the view (an opened menu took them), the pointer rests over tick 2900 on the row
    // of 67 (where "cmd-shift-v" pastes).
    h.window().focus(view.read().focus());
    h.mouse_move(at(2900, 67));
    for (const char* k : c.keys) h.key(k);
    Notes got;
    for (const model::Note& n : notes()) got.emplace_back(n.start, n.pitch);
    EXPECT_EQ(got, c.notes) << name;
    EXPECT_EQ(undo_label(), c.label) << name;
    EXPECT_EQ(view.read().panel.selection.size(), c.selected) << name;
    EXPECT_EQ(view.read().panel.tool, c.tool) << name;
    EXPECT_EQ(view.read().panel.menu.has_value(), c.menu) << name;
    if (c.menu) {
      EXPECT_EQ(view.read().panel.menu->kind, MenuKind::NoteMenu) << name;
    }
    const auto a =
        std::find_if(notes().begin(), notes().end(), [](const model::Note& n) { return n.start == 960; });
    if (a != notes().end()) {
      EXPECT_EQ(a->slide, c.slide) << name;
    }
  }
}

TEST_F(RollViewTest, TheToolbarShowsAndSetsThePanelsFields) {
  h.click("pr:ghosts");
  EXPECT_FALSE(view.read().panel.ghosts);
  h.click("pr:snap");
  ASSERT_TRUE(view.read().panel.menu);
  EXPECT_EQ(view.read().panel.menu->kind, MenuKind::SnapList);
  EXPECT_TRUE(view.update([&](RollView& v) { return v.escape(h.window()); }));
  h.frame();
  EXPECT_FALSE(view.read().panel.menu);
  h.click("seg:pr-tool:1");
  EXPECT_EQ(view.read().panel.tool, Tool::Select);
  EXPECT_FALSE(h.find("pr:selected-count"));
  h.click(at(500, 60));  // the select tool draws nothing on empty space
  EXPECT_TRUE(notes().empty());
}

TEST_F(RollViewTest, PixelProbesOfTheBody) {
  state.update([&](AppState& st) {
    (void)st.edit(model::op::SetKey{model::Key{0, model::KeyMode::Major}}, "key");
    const Target t = *Target::of(st);
    (void)edit::add(st, t, {{60, 0, 960, 127}, {62, 960, 960, 1}}, "add");
  });
  state.notify();
  h.frame();
  view.update([](RollView& v) {
    v.panel.selection = {Target::of(v.state().read())->notes(v.state().read().project())[0].id};
    v.changed();
  });
  view.notify();
  h.frame();
  const View& v = view.read().panel.view;
  const ui::Bounds b = body();
  const auto grid_pt = [&](double tick, int pitch, float dy) {
    return ui::Point{b.x + tick_x(v, tick), b.y + pitch_top(v, pitch) + dy};
  };
  // In-scale rows are tinted with the channel colour; out-of-scale rows are plain.
  EXPECT_EQ(rgb(grid_pt(3000, 64, v.row_h / 2)), th::mix_rgb(kLead, th::kWindowBg, 0.05f));
  EXPECT_EQ(rgb(grid_pt(3000, 63, v.row_h / 2)), th::kWindowBg);
  // The tonic line under each C row.
  EXPECT_EQ(rgb(grid_pt(3000, 60, v.row_h - 0.5f)), th::mix_rgb(kLead, th::kWindowBg, 0.25f));
  // Note fills by velocity; the selection border.
  EXPECT_EQ(rgb(grid_pt(700, 60, v.row_h / 2)), th::mix_rgb(kLead, th::kWindowBg, 0.4f + 0.49999997f));
  EXPECT_EQ(rgb(grid_pt(1700, 62, v.row_h / 2)), th::mix_rgb(kLead, th::kWindowBg, 0.4f + 0.49999997f / 127));
  EXPECT_EQ(rgb(grid_pt(480, 60, 2.5f)), th::kText);
  // The key column, the ruler and the lane label box.
  EXPECT_EQ(rgb({b.x + 10, b.y + 10}), th::kPanelBg);
  EXPECT_EQ(rgb({b.x + 63, b.y + 100}), th::kBorder);
  EXPECT_EQ(rgb({b.x + 100, b.y + 27}), th::kBorder);
  EXPECT_EQ(rgb({b.x + 30, b.y + b.height - 144 + 60}), th::kPanelBg);
  // The playhead at tick 0: its head in the ruler.
  EXPECT_EQ(rgb({b.x + 64 + 0.5f, b.y + 22}), th::kPlayhead);
  // Labels: some text pixels in the key column's C4 label and the lane's "力度".
  const auto has_text = [&](float x0, float y0, float w, float hh, std::uint32_t bg) {
    for (float y = y0; y < y0 + hh; ++y)
      for (float x = x0; x < x0 + w; ++x)
        if (rgb({x, y}) != bg) return true;
    return false;
  };
  EXPECT_TRUE(has_text(b.x + 40, b.y + pitch_top(v, 60) + 4, 18, 14, th::kPanelBg));
  EXPECT_TRUE(has_text(b.x + 8, b.y + b.height - 144 + 6, 30, 14, th::kPanelBg));
  // The readout card shows only after the hover has rested 400 ms.
  h.mouse_move(grid_pt(300, 60, v.row_h / 2));
  EXPECT_FALSE(view.read().panel.hover_tip);
  EXPECT_FALSE(h.find("pr:readout"));
  h.tick(450);
  h.frame();
  EXPECT_TRUE(view.read().panel.hover_tip);
  ASSERT_TRUE(h.find("pr:readout"));
}

// A wheel notch is three lines of 22 px (three default rows); a touchpad scrolls its pixels.
TEST_F(RollViewTest, AWheelLineScrollsTwentyTwoPixels) {
  struct Case {
    const char* name;
    bool notches;
    float dy;
    float rows;  // how far the view's top moves up, in rows of 22 px
  };
  for (const Case c : {Case{"one notch", true, -1, 3}, Case{"two notches", true, -2, 6},
                       Case{"touchpad 44 px", false, -44, 2}}) {
    view.update([](RollView& v) { v.panel.view.top_row = 40; });
    const ui::Point p{body().x + 400, body().y + 200};
    if (c.notches) {
      h.wheel_notches(p, 0, c.dy);
    } else {
      h.wheel(p, 0, c.dy);
    }
    EXPECT_FLOAT_EQ(view.read().panel.view.top_row, 40 + c.rows) << c.name;
  }
}

// Ctrl, Alt or Shift pressed or released over the grid without a move: the held command key and the
// cursor follow at once, and the hover stays the note's.
TEST_F(RollViewTest, ModifierKeysAloneUpdateTheCursorAndTheHover) {
  state.update([&](AppState& st) { (void)edit::add(st, *Target::of(st), {{60, 960, 960, 100}}, "add"); });
  state.notify();
  h.frame();
  h.mouse_move(at(1400, 60));
  ASSERT_TRUE(view.read().panel.hover);
  ASSERT_EQ(h.cursor(), ui::Cursor::Grab);
  struct Step {
    const char* key;
    bool down;
    ui::Modifiers held;
    bool cmd;
    ui::Cursor cursor;
  };
  const std::vector<Step> steps = {
      {"cmd", true, {}, true, ui::Cursor::Default},  // marquee with Ctrl
      {"shift", true, {.cmd = true}, true, ui::Cursor::Default},
      {"cmd", false, {.shift = true}, false, ui::Cursor::Grab},
      {"shift", false, {}, false, ui::Cursor::Grab},
      {"alt", true, {}, false, ui::Cursor::Grab},
      {"alt", false, {}, false, ui::Cursor::Grab},
  };
  for (const Step& s : steps) {
    h.modifier_key(s.key, s.down, s.held);
    h.frame();
    EXPECT_EQ(view.read().panel.cmd_held, s.cmd) << s.key << s.down;
    EXPECT_EQ(h.cursor(), s.cursor) << s.key << s.down;
    EXPECT_TRUE(view.read().panel.hover) << s.key << s.down;
  }
}

// The agent's mark on a note it wrote (its fill, border, the channel's stripe and the "AI" label) and
// the ruler's bar numbers, in pixels.
TEST_F(RollViewTest, AgentMarksAndRulerLabelsInPixels) {
  AgentLink link;
  view = RollView::create(state, h.window(), &link);
  state.update([&](AppState& st) {
    const Target t = *Target::of(st);
    (void)edit::add(st, t, {{60, 0, 960, 100}, {64, 0, 960, 100}}, "add");
    MarkedRow row;
    row.notes = {t.notes(st.project())[0].id};
    link.marks.rows[{t.pattern, t.channel}] = row;
    link.marks.revision = st.project().revision;
  });
  state.notify();
  h.frame();
  h.frame();  // the new view centres on the notes after its first paint
  const View& v = view.read().panel.view;
  const ui::Bounds b = body();
  const float x = b.x + tick_x(v, 0), y = b.y + pitch_top(v, 60) + 2;
  EXPECT_EQ(rgb({x + 20, y + 0.5f}), th::kAgent);
  EXPECT_EQ(rgb({x + 40, y + 9}), th::kRollAgentFill);
  EXPECT_EQ(rgb({x + 3.5f, y + 9}), kLead);
  // The unmarked note beside it keeps its velocity fill.
  EXPECT_EQ(rgb({b.x + tick_x(v, 700), b.y + pitch_top(v, 64) + v.row_h / 2}),
            th::mix_rgb(kLead, th::kWindowBg, 0.4f + 0.49999997f * 100 / 127));
  const auto has_text = [&](float x0, float y0, float w, float hh, std::uint32_t bg) {
    for (float yy = y0; yy < y0 + hh; ++yy)
      for (float xx = x0; xx < x0 + w; ++xx)
        if (rgb({xx, yy}) != bg) return true;
    return false;
  };
  EXPECT_TRUE(has_text(x + 8, y + 2, 14, 14, th::kRollAgentFill));  // "AI"
  // Bar numbers "1" and "2" at the start of their bars, in the ruler.
  EXPECT_TRUE(has_text(b.x + tick_x(v, 0) + 5, b.y + 6, 8, 12, th::kPanelBg));
  EXPECT_TRUE(has_text(b.x + tick_x(v, 3840) + 5, b.y + 6, 8, 12, th::kPanelBg));
  EXPECT_FALSE(has_text(b.x + tick_x(v, 1920) + 5, b.y + 6, 8, 12, th::kPanelBg));
}

TEST_F(RollViewTest, APlaybackStepCopiesTheUnchangedSceneAndAnEditRepaintsIt) {
  state.update([&](AppState& st) { (void)edit::add(st, *Target::of(st), {{60, 0, 960, 127}}, "add"); });
  state.notify();
  h.frame();
  const View& v = view.read().panel.view;
  const ui::Point on_note{body().x + tick_x(v, 480), body().y + pitch_top(v, 60) + v.row_h / 2};
  const ui::Point empty{body().x + tick_x(v, 2400), body().y + pitch_top(v, 60) + v.row_h / 2};
  const std::uint32_t note = rgb(on_note), row = rgb(empty);
  const auto retained = h.window().stats().retained_paints;
  const auto builds = view.read().paint_builds();
  for (int step = 1; step <= 3; ++step) {
    state.update([&](AppState& st) { st.position = step * 240; });
    state.notify();
    h.frame();
  }
  EXPECT_EQ(view.read().paint_builds(), builds);
  EXPECT_GE(h.window().stats().retained_paints, retained + 2);
  EXPECT_EQ(rgb(on_note), note);
  EXPECT_EQ(rgb(empty), row);
  // An edit draws anew.
  state.update([&](AppState& st) { (void)edit::add(st, *Target::of(st), {{60, 2304, 240, 127}}, "add"); });
  state.notify();
  h.frame();
  EXPECT_EQ(rgb(empty), note);
}

// Stopped, the playhead follows the state; playing, it follows the live position alone, repainted
// without a rebuild or a new paint input.
TEST_F(RollViewTest, ThePlayheadFollowsTheStateStoppedAndTheLivePositionPlaying) {
  const View& v = view.read().panel.view;
  const auto head = [&](double tick) { return rgb({body().x + tick_x(v, tick) + 0.5f, body().y + 22}); };
  state.update([](AppState& st) { st.position = 1920; });
  state.notify();
  h.frame();
  EXPECT_EQ(head(1920), th::kPlayhead);
  EXPECT_NE(head(0), th::kPlayhead);
  state.update([](AppState& st) { st.playing = true; });
  state.notify();
  h.window().live().set(shell::kLivePlaying, 1);
  h.window().live().set(shell::kLivePosition, 1920);
  h.frame();
  const auto builds = h.window().stats().builds;
  const auto inputs = view.read().paint_builds();
  h.window().live().set(shell::kLivePosition, 2880);
  h.frame();
  EXPECT_EQ(head(2880), th::kPlayhead);
  EXPECT_NE(head(1920), th::kPlayhead);
  EXPECT_EQ(h.window().stats().builds, builds);
  EXPECT_EQ(view.read().paint_builds(), inputs);
}

TEST_F(RollViewTest, ADragStepRedrawsTheNotesOverTheKeptBackdrop) {
  const std::uint32_t row_from = rgb(at(300, 60)), row_to = rgb(at(1300, 60));
  state.update([&](AppState& st) { (void)edit::add(st, *Target::of(st), {{60, 0, 960, 127}}, "add"); });
  state.notify();
  h.frame();
  const std::uint32_t note = rgb(at(300, 60));
  ASSERT_NE(note, row_from);
  h.mouse_down(at(300, 60));
  h.mouse_move(at(1260, 60), {});
  h.frame();
  // The old place shows the rows and grid lines again; the new place shows the (now selected) note.
  EXPECT_EQ(rgb(at(300, 60)), row_from);
  const std::uint32_t moving = rgb(at(1300, 60));
  EXPECT_NE(moving, row_to);
  // A further step copies the backdrop's last picture and draws the notes anew.
  const auto retained = h.window().stats().retained_paints;
  h.mouse_move(at(2220, 60), {});
  h.frame();
  EXPECT_GT(h.window().stats().retained_paints, retained);
  EXPECT_EQ(rgb(at(1300, 60)), row_to);
  EXPECT_EQ(rgb(at(2260, 60)), moving);
  h.mouse_up(at(2220, 60));
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes()[0].start, 1920);
}

TEST_F(RollViewTest, HidingTheViewEndsTheGestureAndSilencesTheAudition) {
  h.click(at(1000, 60));
  ASSERT_EQ(notes().size(), 1u);
  calls->clear();
  h.mouse_down(at(1100, 60));
  h.mouse_move(at(2500, 64));
  ASSERT_TRUE(view.read().panel.drag);
  const auto depth = state.read().doc.history.undo_entries().size();
  view.update([&](RollView& v) { v.hidden(h.window()); });
  h.frame();
  EXPECT_FALSE(view.read().panel.drag);
  EXPECT_FALSE(view.read().panel.sounding);
  ASSERT_FALSE(calls->empty());
  EXPECT_EQ(calls->back().rfind("note_off", 0), 0u);
  h.mouse_up(at(2500, 64));
  EXPECT_EQ(state.read().doc.history.undo_entries().size(), depth);
  EXPECT_EQ(notes()[0].start, 960);
}

TEST_F(RollViewTest, LeavingTheWindowAbortsTheGestureInsteadOfReleasingIt) {
  h.click(at(1000, 60));
  ASSERT_EQ(notes().size(), 1u);
  const auto depth = state.read().doc.history.undo_entries().size();
  h.mouse_down(at(1100, 60));
  h.mouse_move(at(2500, 64));
  ASSERT_TRUE(view.read().panel.drag);
  h.deactivate();
  EXPECT_FALSE(view.read().panel.gesture_active());
  EXPECT_FALSE(view.read().panel.sounding);
  EXPECT_EQ(state.read().doc.history.undo_entries().size(), depth);
  EXPECT_EQ(notes()[0].start, 960);
  EXPECT_EQ(notes()[0].pitch, 60);
}

// The status bar's "已选 N 个音符" reads the application state's count: it follows the roll's selection
// also when the roll empties it while it is not shown (another channel chosen in the rack).
TEST_F(RollViewTest, TheSelectedCountFollowsTheSelectionWhileTheRollIsHidden) {
  const auto frame = [&] {
    view.update([&](RollView& v) { v.frame(h.window()); });
    h.frame();
  };
  h.click(at(1000, 60));
  h.click(at(2000, 64));
  ASSERT_EQ(notes().size(), 2u);
  h.key("cmd-a");
  frame();
  EXPECT_EQ(state.read().selected_notes, 2u);

  state.update([](AppState& st) { st.expanded_editor.reset(); });
  state.notify();
  view.update([&](RollView& v) { v.hidden(h.window()); });
  frame();
  EXPECT_EQ(state.read().selected_notes, 2u);  // hiding keeps the selection
  state.update([](AppState& st) {
    const auto other = st.add_channel("Bass", model::Instrument{});
    ASSERT_TRUE(other);
    st.selection.channel = *other;
  });
  state.notify();
  frame();
  EXPECT_TRUE(view.read().panel.selection.empty());
  EXPECT_EQ(state.read().selected_notes, 0u);
}

TEST_F(RollViewTest, TheEmptyStateNamesWhatIsMissing) {
  state.update([](AppState& st) { st.selection.channel = model::ChannelId("ch77"); });
  state.notify();
  h.frame();
  EXPECT_FALSE(view.read().panel.shown);
  EXPECT_TRUE(h.find("pr:empty"));
}

}  // namespace
}  // namespace tavrin::app::piano_roll
