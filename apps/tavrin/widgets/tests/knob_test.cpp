// The knob control in a headless window on a real application state, driven through the real dispatch
// with a small law over the project's tempo: the drag as one undo step (fine with Shift), the Alt-click
// reset, typing, the automation menu request, and abort (the gesture contract) leaving nothing behind.
// Also the virtual list's row windows and the weak-view handlers.
#include "widgets/knob.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "state/tests/fakes.hpp"
#include "ui/application.hpp"
#include "ui/testing.hpp"
#include "widgets/probe.hpp"
#include "widgets/setup.hpp"
#include "widgets/theme.hpp"
#include "widgets/virtual_list.hpp"
#include "widgets/weak.hpp"
#include "widgets/window_test.hpp"

namespace tavrin::app {
namespace {

using ui::testing::Harness;
using Mods = ui::Modifiers;

// The tempo as a knob: 1 BPM per pixel (0.1 with Shift) in 20…300, rest 120, typed as a plain number.
std::shared_ptr<const widgets::KnobLaw> tempo_law() {
  auto law = std::make_shared<widgets::KnobLaw>();
  law->id = "knob:tempo";
  law->rest = 120;
  law->value = [](const AppState& s) -> std::optional<float> {
    return static_cast<float>(s.project().tempo_bpm);
  };
  law->drag = [](float start, float start_y, float y, bool fine) {
    // The value is worked out from the press point, not from the previous move, so rounding does
    // not add up over a drag. From 120, 10 px up gives 130, or 120 + 10 × 0.1 = 121 with `fine`;
    // 1000 px down gives -880, limited to 20.
    const float step = fine ? 0.1f : 1.0f;
    return std::clamp(std::round((start + (start_y - y) * step) / step) * step, 20.0f, 300.0f);
  };
  law->parse = [](std::string_view t) -> std::optional<float> {
    try {
      std::size_t used = 0;
      const float v = std::stof(std::string(t), &used);
      // `stof` stops at the first character it cannot use: "140x" would read as 140 with `used` at
      // 3, so the length check refuses it.
      if (used != t.size()) return std::nullopt;
      return std::clamp(v, 20.0f, 300.0f);
    } catch (...) {
      // `stof` throws for text such as "abc" and for numbers out of range. Returning no value is
      // what keeps the entry open and marks it invalid.
      return std::nullopt;
    }
  };
  law->typing_text = [](const AppState& s) {
    // The cast drops any fraction, so a tempo of 120 opens the entry with "120" rather than the
    // six decimals `to_string` gives a floating-point value.
    return std::to_string(static_cast<int>(s.project().tempo_bpm));
  };
  law->write = [](AppState& s, widgets::KnobWrite why, std::optional<Gesture> g, float v) {
    model::op::SetProject op;
    op.tempo_bpm = v;
    // The label tells the three kinds of write apart in the undo history, and the tests use it to
    // check which path made a step.
    const char* label = why == widgets::KnobWrite::Drag    ? "拖动速度"
                        : why == widgets::KnobWrite::Reset ? "复位速度"
                                                           : "输入速度";
    // With a gesture the edits are live ones that belong together, so a drag of many moves ends as
    // one undo step and can be cancelled as a whole. Without one, the edit is a step of its own.
    if (g) {
      (void)s.edit_live(op, label, *g);
    } else {
      (void)s.edit(op, label);
    }
  };
  return law;
}

// Sets up a window whose root draws either the knob or its text entry, depending on the control's
// state. Tests send pointer and key events through `h`, then compare the project's tempo, the undo
// history and the control's own flags.
class KnobTest : public widgets::WindowTest<400, 300> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install_key_bindings(h.window().keymap());
    // The tests count on a new project having a tempo of 120 and an empty undo history.
    state = ui::Entity<AppState>::make(model::Project::create("Song"), std::make_unique<testing::FakePort>(),
                                       std::make_shared<app::ManualClock>());
    knobs = widgets::KnobControl::create(state, h.window());
    knobs.update([this](widgets::KnobControl& k) {
      k.focus_root = [this](ui::Window& w) { w.focus(root_focus); };
      // Menu requests are only recorded here, so a test can check the knob's id and the pointer
      // position without opening a menu.
      k.on_menu = [this](const std::string& id, ui::Point at) { menus.push_back({id, at}); };
    });
    // The function reads the control anew each time it runs, so a change of state shows in the
    // next tree it builds: the entry takes the knob's place while typing.
    h.window().set_root_fn([this](ui::Window&) {
      ui::Element root = ui::div();
      root.size_full()
          .bg(ui::Color::rgb(theme::kWindowBg))
          .relative()
          .key_context("Tavrin")
          .track_focus(root_focus);
      const widgets::KnobControl& k = knobs.read();
      if (k.typing()) {
        root.child(
            ui::div().absolute().top(100).left(100).w(76).h(22).child(k.entry().mark("entry").size_full()));
      } else {
        ui::Element body = ui::div();
        // The background depends on `dragging`, which lets the drag test see the drag state in a
        // drawn pixel as well as in the control.
        body.absolute().top(100).left(100).size(36).bg(
            ui::Color::rgb(k.dragging("knob:tempo") ? theme::kActiveBg : theme::kFieldBg));
        root.child(k.knob(tempo_law(), std::move(body)));
      }
      // Added after either branch, so it is in the tree both while the knob is shown and while the
      // entry is.
      root.child(k.capture());
      return root;
    });
    h.frame();
    // The first frame records the knob's bounds. Checking them here stops a test at set-up when
    // the knob was not drawn, before it aims at a place that does not exist.
    ASSERT_TRUE(probe::get("knob:tempo"));
  }
  double bpm() const { return state.read().project().tempo_bpm; }
  std::size_t undo_steps() const { return state.read().doc.history.undo_entries().size(); }
  std::string last_label() const { return state.read().doc.history.undo_entries().back().label; }
  ui::Point centre() const { return h.center("knob:tempo"); }

  ui::FocusHandle root_focus = ui::FocusHandle::create();
  ui::Entity<AppState> state;
  ui::Entity<widgets::KnobControl> knobs;
  struct Menu {
    std::string id;
    ui::Point at;
  };
  std::vector<Menu> menus;
};

TEST_F(KnobTest, DragIsOneUndoStepAndShiftIsFine) {
  struct Case {
    // Pixels upward; the test subtracts it because window y grows downward.
    float dy;
    bool shift;
    double want;
  };
  for (const Case& c : std::vector<Case>{{10, false, 130}, {-1000, false, 20}, {10, true, 121}}) {
    // Each case ends at another tempo, so every one starts again from 120. The steps are counted
    // after this edit, which keeps it out of the comparison.
    state.update([](AppState& s) { (void)s.edit(model::op::SetProject{.tempo_bpm = 120}, "t"); });
    const auto steps = undo_steps();
    h.tick(1000);  // apart from the last press: a new drag, not a double-click
    const ui::Point p = centre();
    h.mouse_down(p);
    EXPECT_TRUE(knobs.read().dragging("knob:tempo"));
    EXPECT_EQ(h.pixel(p.x, p.y).rgb24(), theme::kActiveBg) << "the view draws the drag look";
    h.mouse_move({p.x + 200, p.y - c.dy}, Mods{.shift = c.shift});  // far outside the knob: still dragging
    // The release carries no Shift, yet the fine case must still end at 121. Working the value out
    // again here with the coarse step would give 130.
    h.mouse_up({p.x + 200, p.y - c.dy});
    EXPECT_DOUBLE_EQ(bpm(), c.want) << c.dy;
    EXPECT_EQ(undo_steps(), steps + 1);
    EXPECT_EQ(last_label(), "拖动速度");
    EXPECT_FALSE(knobs.read().active());
    // A gesture left open would keep the edit live after the button is up.
    EXPECT_FALSE(state.read().live_gesture);
  }
}

TEST_F(KnobTest, AltClickResetsOnceAndPressWithoutMoveMakesNoStep) {
  // A plain click starts and ends a press without a move, so no tempo is written and the history
  // stays empty.
  h.click(centre());
  EXPECT_EQ(undo_steps(), 0u);
  // The tempo has to be away from the rest value, or the reset would have nothing to write.
  state.update([](AppState& s) { (void)s.edit(model::op::SetProject{.tempo_bpm = 90}, "t"); });
  h.tick(1000);
  h.click(centre(), Mods{.alt = true});
  EXPECT_DOUBLE_EQ(bpm(), 120);
  EXPECT_EQ(last_label(), "复位速度");
  // Counted after the reset, so the next Alt-click is measured alone.
  const auto steps = undo_steps();
  h.tick(1000);
  h.click(centre(), Mods{.alt = true});  // already at rest: nothing
  EXPECT_EQ(undo_steps(), steps);
}

TEST_F(KnobTest, TypingAppliesKeepsUnreadableTextAndEscapeCancels) {
  h.double_click(centre());
  ASSERT_EQ(knobs.read().typing(), std::optional<std::string>("knob:tempo"));
  EXPECT_EQ(knobs.read().input().read().text(), "120");
  // Selecting all makes the typed text replace the old one; otherwise "abc" would be added to
  // "120", and later "140" to "abc".
  h.key("cmd-a");
  h.type("abc");
  h.key("enter");
  EXPECT_TRUE(knobs.read().typing()) << "unreadable text keeps the entry open";
  EXPECT_TRUE(knobs.read().invalid());
  h.key("cmd-a");
  h.type("140");
  EXPECT_FALSE(knobs.read().invalid()) << "typing clears the mark";
  h.key("enter");
  EXPECT_FALSE(knobs.read().typing());
  EXPECT_DOUBLE_EQ(bpm(), 140);
  EXPECT_EQ(last_label(), "输入速度");
  // The refused Enter made no step: the whole exchange counts as the one edit to 140.
  EXPECT_EQ(undo_steps(), 1u);

  h.tick(1000);
  h.double_click(centre());
  h.key("cmd-a");
  h.type("150");
  h.key("escape");
  EXPECT_FALSE(knobs.read().typing());
  // The tempo stays at the 140 applied before, not at the 120 the test began with.
  EXPECT_DOUBLE_EQ(bpm(), 140);
  EXPECT_EQ(undo_steps(), 1u);

  // The value the knob shows, typed again, sends nothing.
  h.tick(1000);
  h.double_click(centre());
  h.key("cmd-a");
  h.type("140");
  h.key("enter");
  EXPECT_FALSE(knobs.read().typing());
  EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(KnobTest, RightPressAsksForTheMenuAtThePointer) {
  const ui::Point p = centre();
  h.mouse_down(p, ui::MouseButton::Right);
  h.mouse_up(p, ui::MouseButton::Right);
  // A press and its release together make one request, not one each.
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].id, "knob:tempo");
  EXPECT_EQ(menus[0].at, p);
  EXPECT_FALSE(knobs.read().active());
}

// Escape, deactivation and a vanished view all abort: nothing may stay half done.
TEST_F(KnobTest, AbortLeavesNothingHalfDone) {
  const ui::Point p = centre();
  h.mouse_down(p);
  h.mouse_move({p.x, p.y - 30});
  // The move of 30 px has already raised the project's tempo to 150 before the release, so the
  // abort below has a real live edit to cancel.
  ASSERT_DOUBLE_EQ(bpm(), 150);
  knobs.update([](widgets::KnobControl& k) { k.abort(); });
  EXPECT_FALSE(knobs.read().active());
  EXPECT_FALSE(state.read().live_gesture);
  EXPECT_DOUBLE_EQ(bpm(), 120) << "the drag's live edit is cancelled";
  EXPECT_EQ(undo_steps(), 0u);
  h.mouse_up({p.x, p.y - 30});  // the late release changes nothing
  EXPECT_EQ(undo_steps(), 0u);

  h.tick(1000);
  h.double_click(centre());
  h.key("cmd-a");
  h.type("200");
  knobs.update([](widgets::KnobControl& k) { k.abort(); });
  EXPECT_FALSE(knobs.read().typing());
  EXPECT_DOUBLE_EQ(bpm(), 120) << "an open entry closes without applying";
  knobs.update([](widgets::KnobControl& k) { k.abort(); });  // nothing active: harmless
  EXPECT_EQ(undo_steps(), 0u);
}

TEST(VirtualList, RowWindows) {
  struct Case {
    std::size_t count;
    float scroll, height;
    std::size_t overscan;
    // `last` is one past the final row: 0 to 10 means ten rows.
    std::size_t first, last;
  };
  // The rows are 28 px high. At scroll 560 the view of 280 px shows rows 20 to 29, and an overscan
  // of 4 widens that to 16 up to 34. At 2700 the first visible row is 96, so 6 more give 90, while
  // the end stops at the count of 100. A scroll that is not a number gives just the overscan rows,
  // as a height of 0 does.
  const std::vector<Case> cases = {
      {100, 0, 280, 0, 0, 10},                             // ten rows of 28 exactly
      {100, 1, 280, 0, 0, 11},                             // a pixel down: the eleventh shows its top
      {100, 560, 280, 4, 16, 34},                          // overscan either side
      {100, 2700, 280, 6, 90, 100},                        // clamped at the end
      {100, -50, 280, 2, 0, 12},                           // above the top counts as the top
      {0, 0, 280, 4, 0, 0},         {100, 0, 0, 4, 0, 4},  // not laid out yet: the first few
      {100, NAN, 280, 4, 0, 4},
  };
  for (const Case& c : cases) {
    const widgets::RowWindow w = widgets::row_window(c.count, 28, c.scroll, c.height, c.overscan);
    EXPECT_EQ(w.first, c.first) << c.count << " " << c.scroll;
    EXPECT_EQ(w.last, c.last) << c.count << " " << c.scroll;
  }
  // `built` covers rows 16 up to 34. Scrolled by four more rows the view needs 24 up to 34, which
  // is just covered; by five more it needs row 34, which was not built. At scroll 0 it needs rows
  // 0 to 9, all before the built ones.
  const widgets::RowWindow built = widgets::row_window(100, 28, 560, 280, 4);
  EXPECT_FALSE(widgets::rows_missing(built, 560 + 28 * 4, 280)) << "still inside the overscan";
  EXPECT_TRUE(widgets::rows_missing(built, 560 + 28 * 5, 280));
  EXPECT_TRUE(widgets::rows_missing(built, 0, 280));
  EXPECT_FALSE(widgets::rows_missing(widgets::RowWindow{}, 0, 280)) << "nothing built yet";
  // Row 20 (560..588) is shown while any pixel of it is in view, built or not.
  EXPECT_TRUE(widgets::row_shown(built, 20, 560, 280));
  EXPECT_TRUE(widgets::row_shown(built, 20, 587, 280)) << "its last pixel";
  EXPECT_FALSE(widgets::row_shown(built, 20, 588, 280)) << "scrolled away, though still built";
  // The view ends at 280 + 280 = 560, exactly where row 20 begins. Touching edges do not count as
  // shown.
  EXPECT_FALSE(widgets::row_shown(built, 20, 280, 280)) << "just below the view";
  EXPECT_TRUE(widgets::row_shown(built, 20, 281, 280)) << "its first pixel";
  EXPECT_TRUE(widgets::row_shown(built, 20, 0, 0)) << "not laid out yet";
}

TEST(WeakView, HandlersDoNothingOnceTheViewIsGone) {
  struct Counter {
    int n = 0;
  };
  auto e = ui::Entity<Counter>::make();
  // The handler gets only a weak handle, so it does not keep the view alive. Arguments given at
  // the call, here `by`, arrive after the view.
  auto add = widgets::with_view(e.downgrade(), [](Counter& c, int by) { c.n += by; });
  add(2);
  EXPECT_EQ(e.read().n, 2);
  // Drops the only strong handle, which ends the counter's life while `add` still exists.
  e = {};
  add(3);  // gone: no call, no crash
}

}  // namespace
}  // namespace tavrin::app
