// The widgets in a headless window, driven through the real dispatch: segmented control, popup menu,
// dialog, drag capture, number field on a real application state, icon button and button looks,
// panel header, drawing helpers and the key bindings around text inputs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "state/keymap.hpp"
#include "state/tests/fakes.hpp"
#include "ui/application.hpp"
#include "ui/paint.hpp"
#include "ui/testing.hpp"
#include "ui/text_input.hpp"
#include "widgets/controls.hpp"
#include "widgets/dialog.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/draw.hpp"
#include "widgets/menu.hpp"
#include "widgets/numfield.hpp"
#include "widgets/panel.hpp"
#include "widgets/probe.hpp"
#include "widgets/segmented.hpp"
#include "widgets/setup.hpp"
#include "widgets/theme.hpp"
#include "widgets/window_test.hpp"

namespace tavrin::app {
namespace {

using ui::testing::Harness;
using Mods = ui::Modifiers;

// Reads one pixel as 0xRRGGBB, the form of the `theme::k…` constants, so a sample can be compared
// with a theme colour directly.
std::uint32_t px(const Harness& h, float x, float y) {
  return h.pixel(x, y).rgb24();
}

// The fixture for the tests in this document's window: `show` installs a builder and draws it,
// then the test sends input through `h` and reads back boxes by mark and colours by pixel.
class Widgets : public widgets::WindowTest<800, 600> {
 protected:
  void SetUp() override {
    // The base fixture goes first, since the next line already uses its window. Without the key
    // bindings, presses such as "down" or "cmd-a" would not be turned into the actions the widgets
    // answer to.
    WindowTest::SetUp();
    install_key_bindings(h.window().keymap());
  }
  // Shows `build` as the window's content on a window-coloured background.
  void show(std::function<ui::Element(ui::Window&)> build) {
    // The builder is stored and run again for later frames. The tests' builders capture locals by
    // reference, so those locals must live as long as frames are drawn with them; a later `show`
    // replaces the builder before drawing its own frame.
    h.window().set_root_fn([this, build = std::move(build)](ui::Window& w) {
      ui::Element root = ui::div();
      root.size_full().bg(ui::Color::rgb(theme::kWindowBg)).relative();
      // Ties `root_focus` to the application's key context, so that focusing it sends keys to the
      // application again. The number fields rely on this when their typing ends.
      root.key_context("Tavrin").track_focus(root_focus);
      root.child(build(w));
      return root;
    });
    // Draws at once, so that boxes and pixels can be read as soon as `show` returns.
    h.frame();
  }
  ui::FocusHandle root_focus = ui::FocusHandle::create();
};

// ---------------------------------------------------------------------------------------------------
// Segmented control

TEST_F(Widgets, SegmentedWidthsMarksAndClicks) {
  struct Case {
    std::vector<std::string> labels;
    // `seg` is the width expected of one cell: the control's width less its two 1 px borders,
    // shared equally and rounded down. For 328 px and four labels that is 326 / 4 = 81.5, so 81;
    // for 144 px and three it is 142 / 3, so 47.
    float width;
    float seg;
  };
  const std::vector<Case> cases = {
      {{"Pattern", "乐曲"}, 128, 63},
      {{"通道架", "钢琴卷帘", "播放列表", "混音台"}, 328, 81},
      {{"16", "32", "64"}, 144, 47},
      {{"2/4", "3/4", "4/4", "6/8"}, 240, 59},
      {{"16-bit PCM", "24-bit PCM", "32-bit float"}, 360, 119},
  };
  for (const Case& c : cases) {
    // Each case uses the id `seg`, so the boxes of the case before are dropped first; otherwise a
    // leftover cell could answer for one that was not drawn.
    ui::clear_bounds();
    std::vector<std::size_t> clicked;
    std::optional<std::size_t> selected = 0;
    show([&](ui::Window&) {
      ui::Element wrap = ui::div();
      wrap.p(20).child(widgets::segmented("seg", c.labels, selected, c.width, 28,
                                          [&](std::size_t i, ui::Window&) { clicked.push_back(i); }));
      return wrap;
    });
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      auto b = probe::get("seg:seg:" + std::to_string(i));
      ASSERT_TRUE(b) << i;
      EXPECT_EQ(b->width, c.seg);
      EXPECT_EQ(b->height, 26);  // inside the 1 px border
      // 20 px of padding and the 1 px border put the first cell at 21, and the cells follow
      // without gaps: with 63 px cells the second starts at 84.
      EXPECT_EQ(b->x, 21 + static_cast<float>(i) * c.seg);
    }
    // The callback only records the index and leaves `selected` at 0, so the second click lands on
    // a cell that is still the selected one.
    h.click("seg:seg:1");
    h.click("seg:seg:0");  // the selected one still reports
    EXPECT_EQ(clicked, (std::vector<std::size_t>{1, 0}));
  }
}

TEST_F(Widgets, SegmentedLooks) {
  std::optional<std::size_t> selected = 1;
  show([&](ui::Window&) {
    ui::Element wrap = ui::div();
    wrap.p(20).child(
        widgets::segmented("mode", {"Pattern", "乐曲"}, selected, 128, 28, [&](std::size_t i, ui::Window& w) {
          // The control keeps no selection of its own: the caller stores the new index and asks
          // for a redraw, and the next build passes the index back in.
          selected = i;
          w.refresh();
        }));
    return wrap;
  });
  const auto s0 = *probe::get("seg:mode:0");
  const auto s1 = *probe::get("seg:mode:1");
  // Sampled 2 px in from the cell's corner, where the fill shows without the label's glyphs.
  EXPECT_EQ(px(h, s0.x + 2, s0.y + 2), theme::kFieldBg);
  EXPECT_EQ(px(h, s1.x + 2, s1.y + 2), theme::kActiveBg);
  h.mouse_move(s0.center());
  EXPECT_EQ(px(h, s0.x + 2, s0.y + 2), theme::kHoverBg);
  h.mouse_move(s1.center());
  EXPECT_EQ(px(h, s1.x + 2, s1.y + 2), theme::kActiveBg);  // the selected one does not change
  EXPECT_EQ(px(h, s0.x + 2, s0.y + 2), theme::kFieldBg);
  h.click(s0.center());
  EXPECT_EQ(selected, 0u);
  // The pointer still rests on this cell, so the check also shows that the selected colour wins
  // over the hover colour.
  EXPECT_EQ(px(h, s0.x + 2, s0.y + 2), theme::kActiveBg);  // the caller's new index shows
}

// ---------------------------------------------------------------------------------------------------
// Popup menu

struct MenuHarness {
  // Plays the menu's owner: it holds the open flag, draws the menu while the flag is set, and
  // records which items ran, how often the menu closed and how many presses reached the area
  // beneath.
  std::vector<std::string> ran;
  int closed = 0;
  bool open = true;
  std::shared_ptr<const widgets::MenuEntries> entries;
  ui::Point at{100, 50};
  int below_presses = 0;

  // The item callbacks capture `this`, so a harness must stay where it was built and not be copied
  // or moved. The rows are a plain item, a disabled one, a separator, a submenu with a header and
  // two items, and a dangerous item.
  MenuHarness() {
    widgets::MenuEntries rows;
    rows.push_back(widgets::MenuEntry::item("复制", [this](ui::Window&) { ran.push_back("复制"); }));
    rows.push_back(widgets::MenuEntry::item("禁用", [this](ui::Window&) { ran.push_back("禁用"); }));
    // Changes the row just pushed, so it has to come before the next push.
    rows.back().enabled = false;
    rows.push_back(widgets::MenuEntry::separator());
    widgets::MenuEntries sub;
    sub.push_back(widgets::MenuEntry::header("预置"));
    sub.push_back(widgets::MenuEntry::item("甲", [this](ui::Window&) { ran.push_back("甲"); }));
    sub.push_back(widgets::MenuEntry::item("乙", [this](ui::Window&) { ran.push_back("乙"); }));
    rows.push_back(widgets::MenuEntry::submenu("更多", std::move(sub)));
    rows.push_back(widgets::MenuEntry::item("删除", [this](ui::Window&) { ran.push_back("删除"); }));
    rows.back().danger = true;
    entries = std::make_shared<const widgets::MenuEntries>(std::move(rows));
  }
  ui::Element build(ui::Window& w) {
    ui::Element area = ui::div();
    // The area fills the window under the menu, so its count tells whether a press was swallowed
    // by the menu or passed through.
    area.id("below").size_full().on_mouse_down(
        ui::MouseButton::Left, [this](const ui::MouseDownEvent&, ui::Window&) { ++below_presses; });
    if (open) {
      // A new `PopupMenu` is made on each build from the same shared entries. The highlight and
      // the open submenu outlast these objects, as the keyboard test shows, so they cannot live in
      // `m` itself.
      widgets::PopupMenu m{entries,
                           [this](ui::Window& win) {
                             ++closed;
                             // Clearing the flag is what removes the menu: the next build leaves
                             // it out.
                             open = false;
                             win.refresh();  // the owner's change of state
                           },
                           at};
      area.child(m.render(w));
    }
    return area;
  }
};

TEST_F(Widgets, MenuGeometryAndLooks) {
  MenuHarness m;
  show([&](ui::Window& w) { return m.build(w); });
  const auto copy = probe::get("menu:复制");
  ASSERT_TRUE(copy);
  // The anchor at 100, the 1 px border and 4 px of padding give 105. The same 5 px on both sides
  // leave 190 of the panel's 200 px for a row.
  EXPECT_EQ(copy->x, 100 + 1 + 4);
  EXPECT_EQ(copy->y, 50 + 1 + 4);
  EXPECT_EQ(copy->width, 200 - 10);
  EXPECT_EQ(copy->height, 28);
  // Two 28 px rows and a 9 px separator lie above, so this row starts at 55 + 65 = 120 and the
  // next at 148. The mark of a submenu row carries the arrow that is drawn after its label.
  EXPECT_EQ(probe::get("menu:更多 ▸")->y, 55 + 28 + 28 + 9);
  EXPECT_EQ(probe::get("menu:删除")->y, 55 + 28 + 28 + 9 + 28);
  // Panel: border, background, no highlight yet.
  EXPECT_EQ(px(h, 100, 100), theme::kStrongBorder);
  EXPECT_EQ(px(h, 102, 100), theme::kPanelBg);
  EXPECT_EQ(px(h, copy->x + 2, copy->y + 14), theme::kPanelBg);
  // Hovering a row highlights it; a submenu opens at once, lined up with its row, overlapping by 4 px.
  h.mouse_move(copy->center());
  EXPECT_EQ(px(h, copy->x + 2, copy->y + 14), theme::kHoverBg);
  h.mouse_move(h.center("menu:更多 ▸"));
  const auto a = probe::get("menu:甲");
  ASSERT_TRUE(a);
  // The submenu's panel starts at 296, 4 px inside the first panel's right edge at 300, and its
  // row 5 px further in, at 301.
  EXPECT_EQ(a->x, 100 + 196 + 5);
  // The submenu's first row, a 24 px header, is level with the parent row at 120, which puts its
  // first item at 144.
  EXPECT_EQ(a->y, 55 + 28 + 28 + 9 + 24);  // after the submenu's header
  // Near the right edge the menu opens to the left of the anchor.
  MenuHarness r;
  // Opened rightward, the 200 px panel would end at 900 in an 800 px window. It goes left instead,
  // from 500 to 700, and its rows start at 505.
  r.at = {700, 50};
  ui::clear_bounds();
  show([&](ui::Window& w) { return r.build(w); });
  EXPECT_EQ(probe::get("menu:复制")->x, 500 + 5);
}

TEST_F(Widgets, MenuKeyboard) {
  MenuHarness m;
  // Focused before the menu opens, so the test can tell that closing returns the focus to its
  // earlier holder and does not merely drop it.
  ui::FocusHandle before = ui::FocusHandle::create();
  h.window().focus(before);
  show([&](ui::Window& w) { return m.build(w); });
  EXPECT_TRUE(h.window().has_context("PopupMenu"));
  // With nothing highlighted yet, the first press picks the first row; the second passes over two
  // rows that cannot be chosen and lands on the submenu's row.
  h.key("down");
  h.key("down");  // skips the disabled row and the separator
  const auto more = *probe::get("menu:更多 ▸");
  EXPECT_EQ(px(h, more.x + 2, more.y + 14), theme::kHoverBg);
  h.key("right");  // opens with the first selectable child highlighted
  ASSERT_TRUE(probe::get("menu:甲"));
  const auto jia = *probe::get("menu:甲");
  EXPECT_EQ(px(h, jia.x + 2, jia.y + 14), theme::kHoverBg);
  // Left returns to the parent row, right enters the submenu at 甲 again, down moves to 乙 and enter
  // runs it.
  h.key("left");
  h.key("right");
  h.key("down");
  h.key("enter");
  EXPECT_EQ(m.ran, std::vector<std::string>{"乙"});
  EXPECT_EQ(m.closed, 1);
  EXPECT_EQ(h.window().focused(), before);  // the focus went back
  EXPECT_FALSE(h.window().has_context("PopupMenu"));

  MenuHarness e;
  show([&](ui::Window& w) { return e.build(w); });
  EXPECT_TRUE(h.window().has_context("PopupMenu"));
  // Nothing is highlighted in a freshly opened menu, so going up starts from the bottom, at 删除.
  h.key("up");     // wraps to the last row
  h.key("space");  // confirms it
  EXPECT_EQ(e.ran, std::vector<std::string>{"删除"});

  MenuHarness c;
  show([&](ui::Window& w) { return c.build(w); });
  h.key("down");
  // Two steps down reach the submenu's row and right enters it, so the one Escape below is pressed
  // two levels deep.
  h.key("down");
  h.key("right");
  h.key("escape");  // closes the whole menu from any depth
  EXPECT_TRUE(c.ran.empty());
  EXPECT_EQ(c.closed, 1);
}

TEST_F(Widgets, MenuPointer) {
  MenuHarness m;
  show([&](ui::Window& w) { return m.build(w); });
  // A click on a disabled row or inside the panel keeps the menu open and reaches nothing below.
  h.click("menu:禁用");
  // This point is 3 px inside the panel's corner, on its border and padding, where there is no
  // row.
  h.click({103, 53});
  EXPECT_EQ(m.closed, 0);
  EXPECT_EQ(m.below_presses, 0);
  // A click on a submenu row opens it; a click on its item closes and runs it.
  h.click("menu:更多 ▸");
  h.click("menu:甲");
  EXPECT_EQ(m.ran, std::vector<std::string>{"甲"});
  EXPECT_EQ(m.closed, 1);

  // A left press outside closes without running anything, and the press still reaches the element.
  MenuHarness o;
  show([&](ui::Window& w) { return o.build(w); });
  // The count of 1 below means the closing press is not swallowed: a user can dismiss the menu and
  // act on what lies under the pointer with one press.
  h.click({600, 500});
  EXPECT_EQ(o.closed, 1);
  EXPECT_TRUE(o.ran.empty());
  EXPECT_EQ(o.below_presses, 1);

  // A right press inside a panel closes it.
  MenuHarness r;
  show([&](ui::Window& w) { return r.build(w); });
  // The press falls on an enabled item, yet it must only close the menu; `ran` staying empty shows
  // that the right button does not choose.
  h.right_click(h.center("menu:复制"));
  EXPECT_EQ(r.closed, 1);
  EXPECT_TRUE(r.ran.empty());
}

// ---------------------------------------------------------------------------------------------------
// Dialog

TEST_F(Widgets, DialogScrimAndCard) {
  // The handlers only count and leave `open` set, so the same dialog stays up through all the
  // presses below and the totals build up from one check to the next.
  int dismissed = 0;
  int ok = 0;
  bool open = true;
  show([&](ui::Window& w) {
    ui::Element root = ui::div();
    root.size_full().key_context(std::string(kContextMain));
    if (open) {
      ui::Element body = widgets::text("确定要删除吗？", 13, 20, theme::kTextDim);
      ui::Element ok_button = widgets::button("ok", "删除", true);
      ok_button.mark("ok").on_click([&](const ui::ClickEvent&, ui::Window&) { ++ok; });
      // The viewport is read again on each build, which is how the scrim can grow with the window
      // after the resize below.
      ui::Element d = widgets::dialog("删除通道", std::move(body), std::move(ok_button), 420, w.viewport(),
                                      [&](ui::Window&) { ++dismissed; });
      root.child(probe::mark(std::move(d), "the-dialog"));
    }
    return root;
  });
  // The scrim darkens the window: black at 143/255 over the window colour.
  const std::uint32_t dark = px(h, 5, 5);
  // Compares the lowest byte alone, the blue channel, which is enough to show that the scrim
  // darkens the window.
  EXPECT_LT(dark & 0xff, theme::kWindowBg & 0xff);
  // The card is centred, 420 wide, with the card colour.
  const auto ok_box = *probe::get("ok");
  EXPECT_EQ(px(h, 400, ok_box.y - 40), theme::kPanelBg);
  h.click(ok_box.center());
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(dismissed, 0);
  // The card's left edge is at 400 - 210 = 190, so x 193 is just inside it. A press on the card
  // that hits no control must not count as a press outside.
  h.click({400 - 210 + 3, 300});  // on the card's padding
  EXPECT_EQ(dismissed, 0);
  // Both presses are on the scrim, but only the left button dismisses.
  h.click({5, 5}, {}, ui::MouseButton::Right);
  h.click({5, 5}, {}, ui::MouseButton::Middle);
  EXPECT_EQ(dismissed, 0);
  h.click({5, 5});
  EXPECT_EQ(dismissed, 1);
  // The scrim follows the viewport.
  h.resize(1000, 700);
  // This point lies outside the former 800 × 600 window, so the press is caught only if the scrim
  // has grown.
  h.click({990, 690});
  EXPECT_EQ(dismissed, 2);
  // The prompt holds the keyboard, and Escape dismisses it as a press outside does.
  EXPECT_TRUE(h.window().has_context(kContextModal));
  h.key("escape");
  EXPECT_EQ(dismissed, 3);
  open = false;
  // Changing a captured local schedules no redraw, so the new state has to be requested and drawn
  // before the context is read.
  h.window().refresh();
  h.frame();
  EXPECT_FALSE(h.window().has_context(kContextModal));
}

// ---------------------------------------------------------------------------------------------------
// Drag capture

struct Dragger {
  // An owner of a drag that logs what the capture sends it. `dragging` decides whether the view
  // contains the capture element at all.
  bool dragging = false;
  std::vector<std::string> log;
  static void moved(Dragger& d, const ui::MouseMoveEvent& e, ui::Window&, const ui::Entity<Dragger>&) {
    // Positions are cut to whole pixels, which keeps the log's text exact to compare.
    d.log.push_back("move " + std::to_string(static_cast<int>(e.position.x)) +
                    (e.modifiers.shift ? " shift" : ""));
  }
  static void released(Dragger& d, const ui::MouseUpEvent& e, ui::Window&, const ui::Entity<Dragger>& self) {
    d.log.push_back("up " + std::to_string(static_cast<int>(e.position.x)));
    // The flag is cleared before the notification, so the rebuild it causes leaves the capture
    // out.
    d.dragging = false;
    self.notify();
  }
};

TEST_F(Widgets, DragCaptureFollowsTheOwnerAcrossViews) {
  auto owner = ui::Entity<Dragger>::make();
  int other_moves = 0;
  int other_ups = 0;
  show([&](ui::Window&) {
    ui::Element row = ui::div();
    row.size_full().flex();
    ui::Element left = ui::div();
    left.id("owner").w(200).h_full().mark("owner");
    left.on_mouse_down(ui::MouseButton::Left, [&](const ui::MouseDownEvent&, ui::Window&) {
      // The press changes the owner and notifies it; the rebuild that follows adds the capture,
      // which must be in place before the first move arrives.
      owner.update([](Dragger& d) { d.dragging = true; });
      owner.notify();
    });
    if (owner.read().dragging)
      left.child(widgets::drag_capture<Dragger>(owner, &Dragger::moved, &Dragger::released));
    ui::Element right = ui::div();
    right.id("other").flex_1().h_full();
    right.on_mouse_move([&](const ui::MouseMoveEvent&, ui::Window&) { ++other_moves; });
    right.on_mouse_up(ui::MouseButton::Left, [&](const ui::MouseUpEvent&, ui::Window&) { ++other_ups; });
    row.child(std::move(left));
    row.child(std::move(right));
    return row;
  });
  // Two steps over 400 px give moves at 300 and 500. Both lie beyond the owner's 200 px, so
  // whatever reaches its log came through the capture, and the first entry at 300 shows that no
  // move was lost.
  h.drag({100, 100}, {500, 100}, Mods{.shift = true}, 2);
  ASSERT_FALSE(owner.read().log.empty());
  EXPECT_EQ(owner.read().log.back(), "up 500");
  EXPECT_EQ(owner.read().log.front(), "move 300 shift");
  EXPECT_GE(other_moves, 1);  // the views under the pointer still see the moves
  // The release is shared as well: the owner logs it and the view under the pointer still gets it.
  EXPECT_EQ(other_ups, 1);
  EXPECT_FALSE(owner.read().dragging);
  const auto n = owner.read().log.size();
  h.mouse_move({520, 120});
  h.mouse_up({520, 120});
  EXPECT_EQ(owner.read().log.size(), n);  // after the drag nothing reaches the owner
}

// ---------------------------------------------------------------------------------------------------
// Number field on a real application state

class NumFieldTest : public Widgets {
 protected:
  // Puts a tempo and a swing field on a real `AppState`, so the tests can check the project's
  // values and its undo history together with the fields' own state.
  void SetUp() override {
    Widgets::SetUp();
    auto port = std::make_unique<testing::FakePort>();
    state = ui::Entity<AppState>::make(model::Project::create("Song"), std::move(port),
                                       std::make_shared<app::ManualClock>());
    tempo = widgets::tempo_field(state, h.window());
    swing = widgets::swing_field(state, h.window());
    for (auto* f : {&tempo, &swing}) {
      // Gives each field a way to hand the keyboard back when typing ends. Without a focus on the
      // root, keys such as cmd-z would not reach the application afterwards.
      f->update(
          [this](widgets::NumField& nf) { nf.focus_root = [this](ui::Window& w) { w.focus(root_focus); }; });
    }
    show([this](ui::Window& w) {
      ui::Element col = ui::div();
      col.flex_col().gap(20).p(200);
      // The fields are rendered inside `update` because rendering needs a mutable field.
      col.child(tempo.update([&](widgets::NumField& f) { return f.render(w); }));
      col.child(swing.update([&](widgets::NumField& f) { return f.render(w); }));
      col.child(widgets::button("other", "其他", true).mark("other"));
      return col;
    });
    // The tests aim at this box, so the setup stops here if it was not laid out.
    ASSERT_TRUE(probe::get("num:tempo"));
  }
  double bpm() const { return state.read().project().tempo_bpm; }
  std::size_t undo_steps() const { return state.read().doc.history.undo_entries().size(); }
  // Takes the newest entry, so there must be at least one undo step when it is called.
  std::string last_label() const { return state.read().doc.history.undo_entries().back().label; }
  ui::Point centre() const { return h.center("num:tempo"); }
  // Presses apart in time, so that each starts a drag rather than counting as a double-click.
  void pause() { h.tick(1000); }
  // A positive `dy` drags upward, which raises the value; window y grows downward, hence the
  // subtraction. The distance is covered in three moves.
  void drag_by(float dy, Mods m = {}) {
    pause();
    const ui::Point c = centre();
    h.drag(c, {c.x, c.y - dy}, m, 3);
  }

  ui::Entity<AppState> state;
  ui::Entity<widgets::NumField> tempo;
  ui::Entity<widgets::NumField> swing;
};

TEST_F(NumFieldTest, BoxAndShownText) {
  const auto b = *probe::get("num:tempo");
  EXPECT_EQ(b.width, 112);
  EXPECT_EQ(b.height, 32);
  EXPECT_EQ(probe::get("num:swing")->width, 96);
  EXPECT_EQ(px(h, b.x + 2, b.y + 2), theme::kFieldBg);
  h.mouse_move(b.center());
  EXPECT_EQ(px(h, b.x + 2, b.y + 2), theme::kHoverBg);
}

TEST_F(NumFieldTest, DragLawsMakeOneUndoStep) {
  // One pixel is worth 1 BPM, or 0.1 with Shift: from 120, 10 px up gives 130 or 121. The 1000 px
  // drags leave the window and stop at the limits, 300 and 20.
  struct Case {
    float dy;
    bool shift;
    double want;
  };
  const std::vector<Case> cases = {{1000, false, 300}, {-1000, false, 20}, {10, false, 130}, {10, true, 121}};
  for (const Case& c : cases) {
    // Puts the tempo back to 120 for each case. In the first it is 120 already and the edit may
    // report no change, so the value itself is accepted too.
    ASSERT_TRUE(state.update([](AppState& s) {
      return s.edit(model::op::SetProject{.tempo_bpm = 120}, "t");
    }) || bpm() == 120);
    // Counted after the reset, so the difference below is the drag's alone: its three moves must
    // end up as one step.
    const auto steps = undo_steps();
    drag_by(c.dy, Mods{.shift = c.shift});
    EXPECT_DOUBLE_EQ(bpm(), c.want) << c.dy << " " << c.shift;
    EXPECT_EQ(undo_steps(), steps + 1);
    EXPECT_EQ(last_label(), "调整速度");
    EXPECT_FALSE(tempo.read().drag());
    EXPECT_FALSE(state.read().live_gesture);
  }
}

TEST_F(NumFieldTest, ShiftDuringADragRecomputesFromThePress) {
  const ui::Point c = centre();
  h.mouse_down(c);
  // The box is 112 × 32, so this point is 6 px from its left edge and 2 px below its top, clear of
  // the text.
  EXPECT_EQ(px(h, c.x - 50, c.y - 14), theme::kActiveBg);  // the drag look
  h.mouse_move({c.x, c.y - 50});
  EXPECT_DOUBLE_EQ(bpm(), 170);
  h.mouse_move({c.x, c.y - 50}, Mods{.shift = true});
  // 50 px at 0.1 from the pressed value of 120 gives 125. Had Shift acted only on further
  // movement, the value would have stayed at 170.
  EXPECT_DOUBLE_EQ(bpm(), 125);
  h.mouse_move({c.x + 400, c.y - 50});  // far outside the field, over another control
  // Only the vertical distance counts: 400 px sideways change nothing, and letting go of Shift
  // brings back the full 50 BPM.
  EXPECT_DOUBLE_EQ(bpm(), 170);
  h.mouse_up({c.x + 400, c.y + 300});
  EXPECT_FALSE(tempo.read().drag());
  EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(NumFieldTest, DeactivationEndsTheDrag) {
  const ui::Point c = centre();
  h.mouse_down(c);
  h.mouse_move({c.x, c.y - 20});
  h.deactivate();
  EXPECT_FALSE(tempo.read().drag());
  EXPECT_FALSE(state.read().live_gesture);
  // The drag is finished, not undone: the 20 BPM already reached stay and form one undo step.
  EXPECT_DOUBLE_EQ(bpm(), 140);
  EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(NumFieldTest, PressWithoutMovingMakesNoStep) {
  // A press opens a gesture even if nothing moves, so the release has to close it without leaving
  // an empty step in the history.
  h.click(centre());
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_FALSE(state.read().live_gesture);
}

TEST_F(NumFieldTest, OffGridValueSnapsOnTheFirstMove) {
  state.update([](AppState& s) { (void)s.edit(model::op::SetProject{.tempo_bpm = 120.37}, "t"); });
  const ui::Point c = centre();
  h.mouse_down(c);
  // A move of no distance is enough: the value is recomputed from the press and put on the
  // whole-BPM grid, so 120.37 becomes 120.
  h.mouse_move(c);
  EXPECT_DOUBLE_EQ(bpm(), 120);
  h.mouse_up(c);
}

TEST_F(NumFieldTest, AltClickResetsAsOneOrdinaryStep) {
  state.update([](AppState& s) { (void)s.edit(model::op::SetProject{.tempo_bpm = 150}, "t"); });
  h.click(centre(), Mods{.alt = true});
  EXPECT_DOUBLE_EQ(bpm(), 120);
  // One step is the edit to 150 above, the other the reset.
  EXPECT_EQ(undo_steps(), 2u);
  EXPECT_EQ(last_label(), "调整速度");
  EXPECT_FALSE(tempo.read().drag());
  pause();
  h.click(centre(), Mods{.alt = true});  // already at the default: nothing
  EXPECT_EQ(undo_steps(), 2u);
  // Undoing the reset returns to 150, so the reset was recorded as a step of its own and not
  // merged with the edit before it.
  state.update([](AppState& s) { EXPECT_TRUE(s.undo()); });
  EXPECT_DOUBLE_EQ(bpm(), 150);
}

TEST_F(NumFieldTest, TypingAValue) {
  pause();
  h.double_click(centre());
  ASSERT_TRUE(tempo.read().editing());
  EXPECT_EQ(tempo.read().input().read().text(), "120.00");
  EXPECT_EQ(undo_steps(), 0u);  // the first click's press and release made no step
  // Selects the opened text so that the typing replaces it; otherwise the new characters would be
  // added to "120.00".
  h.key("cmd-a");
  h.type("140 BPM");
  h.key("enter");
  EXPECT_DOUBLE_EQ(bpm(), 140);
  EXPECT_FALSE(tempo.read().editing());
  EXPECT_EQ(undo_steps(), 1u);

  // Unreadable text on Enter: error border, stays open; typing clears it; focus loss discards it.
  pause();
  h.double_click(centre());
  h.key("cmd-a");
  // The unit is read with its case: "140 BPM" was accepted above, while this spelling is refused.
  h.type("140 bpm");
  h.key("enter");
  EXPECT_TRUE(tempo.read().editing());
  EXPECT_TRUE(tempo.read().invalid());
  const auto b = *probe::get("num:tempo");
  // Sampled on the top border row, 40 px along, away from the rounded corners.
  EXPECT_EQ(px(h, b.x + 40, b.y), theme::kError);
  h.type("x");
  EXPECT_FALSE(tempo.read().invalid());
  h.click("other");
  EXPECT_FALSE(tempo.read().editing());
  // Leaving the field drops text that cannot be read, whereas readable text is applied, as the
  // press on the swing field shows further down.
  EXPECT_DOUBLE_EQ(bpm(), 140);
  EXPECT_EQ(undo_steps(), 1u);

  // Clamped; the same value makes no step; Escape applies nothing.
  pause();
  h.double_click(centre());
  h.key("cmd-a");
  h.type("500");
  h.key("enter");
  EXPECT_DOUBLE_EQ(bpm(), 300);
  pause();
  h.double_click(centre());
  h.key("enter");
  // The steps are the edits to 140 and to 300. Enter on the unchanged text closes the field and
  // adds none.
  EXPECT_EQ(undo_steps(), 2u);
  EXPECT_FALSE(tempo.read().editing());
  pause();
  h.double_click(centre());
  h.key("cmd-a");
  h.type("90");
  h.key("escape");
  EXPECT_FALSE(tempo.read().editing());
  EXPECT_DOUBLE_EQ(bpm(), 300);
}

TEST_F(NumFieldTest, TypingKeysEditTheTextOnly) {
  // This edit is the one undo step expected below; a cmd-z that slipped through to the document
  // could show in the count or the tempo.
  state.update([](AppState& s) { (void)s.edit(model::op::SetProject{.tempo_bpm = 130}, "t"); });
  std::vector<std::string> actions;
  auto subs = std::vector<ui::Subscription>{};
  for (const char* a : {"tavrin::Undo", "tavrin::PlayPause", "tavrin::Redo", "tavrin::Quit"}) {
    // The handlers only record the action's name, so the list shows both which actions got through
    // and in what order.
    subs.push_back(h.window().on_global_action(a, [&actions, a](ui::Window&) { actions.push_back(a); }));
  }
  h.double_click(centre());
  // Space, undo and redo are also bound in the application. While the input has the focus they
  // must act on its text, so the list stays empty.
  h.type("1");
  h.key("space");
  h.key("backspace");
  h.key("cmd-z");
  h.key("cmd-shift-z");
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(undo_steps(), 1u);
  EXPECT_DOUBLE_EQ(bpm(), 130);
  // Text committed by an input method goes in although it is no number; the field judges the text
  // on Enter, not while it is typed.
  h.ime_commit("一二");
  EXPECT_NE(tempo.read().input().read().text().find("一二"), std::string::npos);
  h.key("cmd-q");  // bound everywhere, text inputs included
  EXPECT_EQ(actions, std::vector<std::string>{"tavrin::Quit"});
  // Closes the input and gives the focus back to the root, which is what lets the next two keys
  // reach the application.
  h.key("escape");
  h.key("cmd-z");  // outside the input the keys reach the application
  h.key("space");
  EXPECT_EQ(actions, (std::vector<std::string>{"tavrin::Quit", "tavrin::Undo", "tavrin::PlayPause"}));
}

TEST_F(NumFieldTest, PressOnAnotherFieldEndsTheTyping) {
  pause();
  h.double_click(centre());
  h.key("cmd-a");
  h.type("99");
  const ui::Point s = h.center("num:swing");
  h.mouse_down(s);  // the swing field stops the press, so the focus stays where it was
  EXPECT_FALSE(tempo.read().editing());
  // The typed value is applied even though no focus change reports the end of the typing.
  EXPECT_DOUBLE_EQ(bpm(), 99);
  EXPECT_TRUE(swing.read().drag());  // and the press still starts its drag
  h.mouse_up(s);
}

TEST_F(NumFieldTest, SwingShowsWholePercent) {
  h.double_click(h.center("num:swing"));
  h.key("cmd-a");
  h.type("33.4");
  h.key("enter");
  // The field takes percent and the project stores a fraction: 33.4 becomes 0.334.
  EXPECT_FLOAT_EQ(state.read().project().swing, 0.334f);
  EXPECT_EQ(last_label(), "调整摇摆");
  pause();
  h.double_click(h.center("num:swing"));
  // The opened text is rounded to whole percent while the project keeps 0.334, so the text is not
  // the exact stored value.
  EXPECT_EQ(swing.read().input().read().text(), "33");
}

// ---------------------------------------------------------------------------------------------------
// Icon button and button looks, sampled from the image

TEST_F(Widgets, IconButtonColoursInEachState) {
  // One button state with the colours expected at rest, under the pointer and while pressed.
  struct Case {
    const char* id;
    bool enabled, active;
    std::uint32_t bg, border, icon, hover_bg, pressed_bg;
  };
  // A button that paints no fill or border shows the window behind it, so "nothing drawn" is
  // checked as the window's colour.
  const std::uint32_t none = theme::kWindowBg;
  const std::vector<Case> cases = {
      {"idle", true, false, none, none, theme::kTextDim, theme::kHoverBg, theme::kActiveBg},
      {"on", true, true, theme::kActiveBg, theme::kStrongBorder, theme::kText, theme::kHoverBg,
       theme::kActiveBg},
      {"off", false, false, none, none, theme::kTextFaint, none, none},
      {"off-on", false, true, theme::kActiveBg, theme::kStrongBorder, theme::kTextFaint, theme::kActiveBg,
       theme::kActiveBg},
  };
  show([&](ui::Window&) {
    ui::Element row = ui::div();
    row.flex().gap(20).p(40);
    for (const Case& c : cases)
      row.child(widgets::icon_button(c.id, "kel-stop", c.enabled, c.active).mark(c.id));
    return row;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto b = *probe::get(c.id);
    EXPECT_EQ(b.width, 28);
    // 3 px in from the corner is inside the rounded edge and still outside the icon, so only the
    // fill is read. The border is sampled at the middle of the top edge and the icon at the
    // button's centre.
    const ui::Point corner{b.x + 3, b.y + 3};
    EXPECT_EQ(px(h, corner.x, corner.y), c.bg);
    EXPECT_EQ(px(h, b.x + 14, b.y), c.border);
    EXPECT_EQ(px(h, b.x + 14, b.y + 14), c.icon);
    h.mouse_move(b.center());
    EXPECT_EQ(px(h, corner.x, corner.y), c.hover_bg);
    h.mouse_down(b.center());
    EXPECT_EQ(px(h, corner.x, corner.y), c.pressed_bg);
    h.mouse_up(b.center());
    // Parks the pointer in the row's padding, so that no hover is left over.
    h.mouse_move({5, 5});
  }
}

TEST_F(Widgets, ButtonAndDropdownLooks) {
  show([&](ui::Window&) {
    ui::Element row = ui::div();
    row.flex().gap(20).p(40);
    row.child(widgets::button("on", "保存", true).mark("on"));
    row.child(widgets::button("off", "保存", false).mark("off"));
    // The label is far wider than the 80 px box, which must neither grow nor let the text push the
    // caret out.
    row.child(widgets::dropdown("dd", "一个非常非常非常长的名字", 80, 28).mark("dd"));
    return row;
  });
  const auto on = *probe::get("on");
  const auto off = *probe::get("off");
  EXPECT_EQ(on.height, 28);
  EXPECT_EQ(px(h, on.x + 3, on.y + 3), theme::kFieldBg);
  EXPECT_EQ(px(h, off.x + 3, off.y + 3), theme::kDisabledBg);
  h.mouse_move(on.center());
  EXPECT_EQ(px(h, on.x + 3, on.y + 3), theme::kHoverBg);
  EXPECT_EQ(px(h, on.x + 10, on.y), theme::kStrongBorder);
  h.mouse_move(off.center());
  // A disabled button ignores the pointer: its colour is the same as before the hover.
  EXPECT_EQ(px(h, off.x + 3, off.y + 3), theme::kDisabledBg);
  const auto dd = *probe::get("dd");
  EXPECT_EQ(dd.width, 80);
  // The caret stays visible at the right end however long the label (its 12 px box ends 8 px from it).
  int bright = 0;
  // Scans only the caret's 12 px box, from 20 to 8 px before the right edge, and counts pixels
  // with a bright red channel. More than 4 means the caret was drawn there.
  for (float x = dd.right() - 20; x < dd.right() - 8; x += 1) {
    for (float y = dd.y + 8; y < dd.bottom() - 8; y += 1) bright += h.pixel(x, y).r > 0x70 ? 1 : 0;
  }
  EXPECT_GT(bright, 4);
}

TEST_F(Widgets, TextStaysOnOneLineAndDigitsKeepTheirWidth) {
  show([&](ui::Window&) {
    ui::Element col = ui::div();
    col.flex_col().items_start().p(10).gap(4);
    ui::Element narrow = ui::div();
    // The parent is much narrower than the text, so a text that could wrap would become taller
    // than its one 20 px line.
    narrow.w(20).child(widgets::text("一行很长的文字 never wraps", 13, 20, theme::kText).mark("long"));
    col.child(std::move(narrow));
    col.child(widgets::num("1111", 13, 20, theme::kText).mark("ones"));
    col.child(widgets::num("8888", 13, 20, theme::kText).mark("eights"));
    return col;
  });
  EXPECT_EQ(probe::get("long")->height, 20);
  const float ones = probe::get("ones")->width;
  // Guards the comparison below, which two empty boxes would also pass.
  EXPECT_GT(ones, 0);
  EXPECT_EQ(ones, probe::get("eights")->width);
}

TEST_F(Widgets, LogoKeepsItsBoxAndMark) {
  show([&](ui::Window&) {
    ui::Element row = ui::div();
    row.flex().p(10).gap(10);
    row.child(widgets::logo("titlebar", 16)).child(widgets::logo("home", 48));
    return row;
  });
  EXPECT_EQ(probe::get("logo:titlebar")->width, 16);
  const auto home = *probe::get("logo:home");
  EXPECT_EQ(home.width, 48);
  // The column through the middle, 3 px below the top, must fall on the accent-coloured part of
  // the mark.
  EXPECT_EQ(px(h, home.center().x, home.y + 3), theme::kAccent);
  EXPECT_EQ(widgets::logo_image(), widgets::logo_image());
}

// ---------------------------------------------------------------------------------------------------
// Panel header

TEST_F(Widgets, PanelHeaderDoubleClickExpands) {
  auto state =
      ui::Entity<AppState>::make(model::Project::create("Song"), std::make_unique<testing::FakePort>(),
                                 std::make_shared<app::ManualClock>());
  show([&](ui::Window&) {
    ui::Element col = ui::div();
    col.flex_col().w(400);
    // Builds one header per editor from the numbers 0 to 3; the checks below rely on 1 being the
    // piano roll and 3 the mixer.
    for (int e = 0; e < 4; ++e) {
      col.child(panel::header(static_cast<EditorKind>(e), state).mark("hdr" + std::to_string(e)));
    }
    return col;
  });
  // Reads the boxes afresh on each call, so it gives the heights of the latest layout.
  const auto heights = [&] {
    std::vector<float> out;
    for (int e = 0; e < 4; ++e) out.push_back(probe::get("hdr" + std::to_string(e))->height);
    return out;
  };
  EXPECT_EQ(heights(), (std::vector<float>{36, 36, 36, 36}));
  h.click("hdr1");
  EXPECT_FALSE(state.read().expanded_editor);
  h.double_click("hdr1");
  EXPECT_EQ(state.read().expanded_editor, EditorKind::PianoRoll);
  // Only the expanded editor's header grows, from 36 to 40 px.
  EXPECT_EQ(heights(), (std::vector<float>{36, 40, 36, 36}));
  h.tick(1000);  // apart in time: two double-clicks, not one quadruple click
  // The state holds at most one expanded editor, so this moves the expansion from the piano roll
  // to the mixer with no step in between; the same double-click again ends it.
  h.double_click("hdr3");
  EXPECT_EQ(state.read().expanded_editor, EditorKind::Mixer);
  h.tick(1000);
  h.double_click("hdr3");
  EXPECT_FALSE(state.read().expanded_editor);
  EXPECT_EQ(heights(), (std::vector<float>{36, 36, 36, 36}));
}

// ---------------------------------------------------------------------------------------------------
// Drawing helpers

TEST_F(Widgets, DrawingHelpersPixels) {
  show([&](ui::Window&) {
    return ui::canvas({},
                      [](ui::Bounds, ui::Painter& p, ui::Window&) {
                        // Without blending a pixel is either fully covered or untouched, which
                        // allows exact colour comparisons.
                        p.set_antialiasing(false);
                        const ui::Color white = ui::Color::white();
                        // A 1 px line centred on y 100.5 covers row 100 exactly, the row read
                        // below.
                        const std::vector<ui::Point> dash{{100.0f, 100.5f}, {110.0f, 100.5f}};
                        // Dashes of 2 px and gaps of 3 px repeat every 5 px, so the 10 px line
                        // holds two whole periods.
                        draw::dashed(p, dash, white, 1, 2, 3);
                        const std::vector<ui::Point> one{{50.0f, 50.0f}};
                        // A single point makes no line, and the two points below enclose no area;
                        // both calls must draw nothing.
                        draw::stroke(p, one, white, 4);
                        const std::vector<ui::Point> two{{50.0f, 60.0f}, {60.0f, 60.0f}};
                        draw::fill_shape(p, two, white);
                        // A bow tie drawn as one self-crossing polygon over a square: the doubly covered
                        // middle.
                        const std::vector<ui::Point> sq{{200, 200}, {240, 200}, {240, 240}, {200, 240},
                                                        {200, 200}, {210, 210}, {230, 210}, {230, 230},
                                                        {210, 230}, {210, 210}};
                        // The path runs round the outer square and then round the inner one in the
                        // same direction. A fill by winding number would paint the middle; this
                        // one leaves out what is covered an even number of times.
                        draw::fill_shape(p, sq, white);
                      })
        .size_full();
  });
  const std::uint32_t bg = theme::kWindowBg;
  const std::uint32_t on = 0xffffff;
  // Dashes from 0 to 2 and 5 to 7 px along the line.
  const std::vector<std::uint32_t> want = {on, on, bg, bg, bg, on, on, bg, bg, bg};
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(px(h, 100.0f + static_cast<float>(i), 100), want[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(px(h, 50, 50), bg);
  EXPECT_EQ(px(h, 55, 60), bg);
  // This point lies between the outer edge at 200 and the inner one at 210, so it is covered once
  // and filled.
  EXPECT_EQ(px(h, 204, 204), on);
  EXPECT_EQ(px(h, 220, 220), bg);  // covered twice: unfilled
}

}  // namespace
}  // namespace tavrin::app
