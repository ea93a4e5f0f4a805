// Pointer and key dispatch through real (synthesised) native events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/detail/window_impl.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/keys.hpp"
#include "ui/testing.hpp"
#include "ui/text_input.hpp"
#include "ui/window.hpp"

namespace tavrin::ui {
namespace {

// Shared state for the click test. Copies of the Entity held by the closures refer to the same
// Counter, so the test sees what the click handler changed.
struct Counter {
  int n = 0;
  std::vector<std::string> log;
};

TEST(Dispatch, ClickNotifiesAndRebuilds) {
  testing::Harness h(200, 100);
  auto counter = Entity<Counter>::make();
  h.window().set_root_fn([counter](Window&) {
    // Reading the count while building makes a rebuild visible in the layout: the button's width
    // is 50 + 10 * n.
    const int n = counter.read().n;
    return div().size_full().child(div()
                                       .id("button")
                                       .mark("button")
                                       .w(Length::px(50 + 10.0F * static_cast<float>(n)))
                                       .h(20)
                                       .bg(Color::rgb(0x333333))
                                       .on_click([counter](const ClickEvent&, Window&) {
                                         counter.get().n++;
                                         // Changing the value alone does not rebuild the window;
                                         // this notification does, as the last check of the test
                                         // relies on.
                                         counter.notify();
                                       }));
  });
  h.frame();
  EXPECT_EQ(h.find("button")->width, 50);
  h.click("button");
  EXPECT_EQ(counter.read().n, 1);
  // click() runs a frame after its input, so the new width of 50 + 10 * 1 is already laid out
  // here.
  EXPECT_EQ(h.find("button")->width, 60);
  // A press outside the element and a release on it is not a click.
  h.mouse_down({150, 80});
  // The press at (150, 80) missed the button, which is 60 by 20 by now, so this release on its
  // centre has no press to pair with.
  h.mouse_up(h.center("button"));
  EXPECT_EQ(counter.read().n, 1);
  const auto builds = h.window().stats().builds;
  h.frame();
  EXPECT_EQ(h.window().stats().builds, builds) << "no notify, no rebuild";
}

// A press that starts a gesture whose release listener is registered while painting (a window-wide
// drag capture): a tap brings the release before any frame, and the window catches up first.
TEST(Dispatch, ATapsReleaseMeetsWhatItsPressStarted) {
  testing::Harness h(200, 100);
  struct Gesture {
    bool held = false;
    int presses = 0;
    int releases = 0;
  };
  auto g = Entity<Gesture>::make();
  h.window().set_root_fn([g](Window&) {
    Element root = div().size_full().child(div().id("pad").mark("pad").w(50).h(50).on_mouse_down(
        MouseButton::Left, [g](const MouseDownEvent&, Window&) {
          g.get().held = true;
          g.get().presses++;
          g.notify();
        }));
    // The canvas is in the tree only while the gesture is held, so its release listener exists
    // only once the tree has been rebuilt after the press and painted.
    if (g.read().held) {
      root.child(canvas({}, [g](Bounds, Painter&, Window& w) {
                   w.on_mouse_up_event([g](const MouseUpEvent&, Phase phase, Window&) {
                     // A window listener is called with the phase it is run in. Acting in Capture
                     // alone keeps one release from being counted again in another phase.
                     if (phase != Phase::Capture) return;
                     g.get().held = false;
                     g.get().releases++;
                     g.notify();
                   });
                 }).size_full());
    }
    return root;
  });
  h.frame();
  h.mouse_move(h.center("pad"));
  // Counted after the pointer has moved onto the pad, so the frame of that move is not taken for
  // one of the tap's.
  const auto frames = h.window().stats().frames;
  h.tap(h.center("pad"));
  EXPECT_EQ(g.read().presses, 1);
  EXPECT_EQ(g.read().releases, 1);
  EXPECT_FALSE(g.read().held);
  EXPECT_EQ(h.window().stats().frames, frames + 1) << "the catching up is no frame of its own";
  // The second tap starts from a cleared `held`, so it shows that the press, the catching up and
  // the release work again after the canvas has left the tree.
  h.tap(h.center("pad"));
  EXPECT_EQ(g.read().releases, 2);
}

TEST(Dispatch, CaptureAndBubbleOrderWithStopPropagation) {
  testing::Harness h(200, 100);
  std::vector<std::string> log;
  // Captured by reference and read when the event arrives, so setting it later takes effect
  // without a rebuild.
  bool stop_inner = false;
  h.window().set_root_fn([&](Window&) {
    return div()
        .size_full()
        .id("outer")
        .capture_mouse_down([&](const MouseDownEvent&, Window&) { log.push_back("outer-capture"); })
        .on_mouse_down(MouseButton::Left,
                       [&](const MouseDownEvent&, Window&) { log.push_back("outer-bubble"); })
        .child(
            div()
                .id("inner")
                .mark("inner")
                .w(50)
                .h(50)
                .capture_mouse_down([&](const MouseDownEvent&, Window&) { log.push_back("inner-capture"); })
                .on_mouse_down(MouseButton::Left,
                               [&](const MouseDownEvent&, Window& w) {
                                 log.push_back("inner-bubble");
                                 if (stop_inner) w.stop_propagation();
                               }))
        .child(div().id("other").w(50).h(50).on_mouse_down_out(
            [&](const MouseDownEvent&, Window&) { log.push_back("other-out"); }));
  });
  h.frame();
  h.click({10, 10});
  // The point lies in "inner" and outside "other". Capture runs from the outside in and bubbling
  // from the inside out, with the outside-press listener heard between the two.
  EXPECT_EQ(log, (std::vector<std::string>{"outer-capture", "inner-capture", "other-out", "inner-bubble",
                                           "outer-bubble"}));
  log.clear();
  stop_inner = true;
  h.click({10, 10});
  // Stopping in the inner bubble listener silences only "outer-bubble"; the capture and
  // outside-press listeners have already run by then.
  EXPECT_EQ(log, (std::vector<std::string>{"outer-capture", "inner-capture", "other-out", "inner-bubble"}));
}

// The layer has no click handler of its own, so a count of zero shows that the click ended at the
// layer and did not fall through to the element with the handler.
TEST(Dispatch, OcclusionHidesWhatIsBelow) {
  testing::Harness h(200, 100);
  int below = 0;
  h.window().set_root_fn([&](Window&) {
    return div()
        .size_full()
        .child(div().id("below").w(100).h(100).on_click([&](const ClickEvent&, Window&) { ++below; }))
        .child(div().id("layer").size_full().occlude().deferred(10));
  });
  h.frame();
  h.click({10, 10});
  EXPECT_EQ(below, 0);
}

// A modifier key alone reaches the elements under the pointer's last position, inner first, with the
// modifiers after the key and the buttons held; a key that changes no modifier sends nothing.
TEST(Dispatch, ModifierKeysAloneReachWhatIsUnderThePointer) {
  testing::Harness h(200, 100);
  std::vector<std::string> log;
  // Builds a listener that keeps its own copy of the name and writes to the shared log. An entry
  // reads like "a cmd shift @30": the element, the modifiers after the key, a held left button,
  // then the pointer's x.
  auto logger = [&](std::string who) {
    return [&log, who](const ModifiersChangedEvent& e, Window&) {
      log.push_back(who + (e.modifiers.cmd ? " cmd" : "") + (e.modifiers.alt ? " alt" : "") +
                    (e.modifiers.shift ? " shift" : "") + (e.left_down ? " left" : "") + " @" +
                    std::to_string(static_cast<int>(e.position.x)));
    };
  };
  h.window().set_root_fn([&](Window&) {
    return div()
        .size_full()
        .on_modifiers_changed(logger("root"))
        .child(div().id("a").w(100).h(100).on_modifiers_changed(logger("a")))
        .child(div().id("b").absolute().left(100).top(0).w(100).h(100).on_modifiers_changed(logger("b")));
  });
  h.frame();
  h.mouse_move({30, 30});
  struct Step {
    const char* key;
    bool down;
    Modifiers held;
    std::vector<std::string> want;
  };
  // Each row is a key, its direction, the other modifiers held meanwhile and the expected log. The
  // rows depend on their order: releasing "cmd" with shift held logs " shift" because the row
  // before pressed shift.
  const std::vector<Step> steps = {
      {"cmd", true, {}, {"a cmd @30", "root cmd @30"}},
      {"cmd", true, {.cmd = true}, {}},  // a repeat changes nothing
      {"shift", true, {.cmd = true}, {"a cmd shift @30", "root cmd shift @30"}},
      {"cmd", false, {.shift = true}, {"a shift @30", "root shift @30"}},
      {"shift", false, {}, {"a @30", "root @30"}},
      {"alt", true, {}, {"a alt @30", "root alt @30"}},
      {"alt", false, {}, {"a @30", "root @30"}},
  };
  for (const Step& s : steps) {
    // Cleared before each key, so a row that expects nothing fails if even one listener is called.
    log.clear();
    h.modifier_key(s.key, s.down, s.held);
    EXPECT_EQ(log, s.want) << s.key << (s.down ? " down" : " up");
  }
  // Held buttons go with it; the pointer's last position picks the elements.
  h.mouse_move({130, 30});
  // "b" covers x from 100 to 200, so at 130 it takes the place of "a" in the log, while the root
  // still hears the key after it.
  h.mouse_down({130, 30});
  // Drops whatever the move and the press logged, leaving just the entries of the alt key.
  log.clear();
  h.modifier_key("alt", true);
  EXPECT_EQ(log, (std::vector<std::string>{"b alt left @130", "root alt left @130"}));
}

// A wheel notch is three lines; a view counts them at its own line size, a touchpad's pixels stay.
TEST(Dispatch, WheelNotchesAreLines) {
  testing::Harness h(200, 100);
  std::vector<ScrollWheelEvent> got;
  h.window().set_root_fn([&](Window&) {
    return div().size_full().on_scroll_wheel([&](const ScrollWheelEvent& e, Window&) { got.push_back(e); });
  });
  h.frame();
  h.wheel_notches({50, 50}, 0, -1);
  h.wheel({50, 50}, 0, -10);
  // An ASSERT, because the lines below index both elements.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].precise);
  // One notch down gives -3 lines at the default line size, and the event is marked as not
  // precise.
  EXPECT_EQ(got[0].delta, (Point{0, -3 * kWheelLinePx}));
  // Scaled to a view with 22-pixel lines the same notch is -3 * 22 = -66.
  EXPECT_EQ(got[0].scaled_lines(22), (Point{0, -66}));
  EXPECT_TRUE(got[1].precise);
  // A precise delta is already in pixels, so the line size passed in leaves the -10 as it is.
  EXPECT_EQ(got[1].scaled_lines(22), (Point{0, -10}));
}

TEST(Dispatch, DoubleClickCountsWithinTheClock) {
  testing::Harness h(200, 100);
  std::vector<int> counts;
  h.window().set_root_fn([&](Window&) {
    return div().size_full().id("area").on_mouse_down(
        MouseButton::Left, [&](const MouseDownEvent& e, Window&) { counts.push_back(e.click_count); });
  });
  h.frame();
  h.double_click({20, 20});
  // Moves the manual clock 600 ms on. The next click is at the same point, so the elapsed time
  // alone makes its count start again at 1.
  h.tick(600);
  h.click({20, 20});
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 1}));
}

TEST(Keys, DeepestContextWinsAndBubblesAlongTheFocusPath) {
  testing::Harness h(200, 100);
  // Created outside the root function, so every rebuild tracks the same handle and the focus
  // survives it.
  auto focus = FocusHandle::create();
  std::vector<std::string> log;
  auto& km = h.window().keymap();
  ASSERT_TRUE(km.bind("cmd-z", "app::Undo", "App"));
  ASSERT_TRUE(km.bind("space", "app::Play", "App"));
  // With no context given the binding applies wherever the focus is; the others need their named
  // context on the focus path.
  ASSERT_TRUE(km.bind("cmd-q", "app::Quit", std::nullopt));
  ASSERT_TRUE(km.bind("x", "panel::X", "Panel"));
  h.window().set_root_fn([&](Window&) {
    return div()
        .size_full()
        .key_context("App")
        .on_action("app::Undo", [&](Window&) { log.push_back("undo"); })
        .on_action("app::Play", [&](Window&) { log.push_back("play"); })
        .on_action("app::Quit", [&](Window&) { log.push_back("quit"); })
        .on_action("panel::X", [&](Window&) { log.push_back("x-at-root"); })
        .capture_key_down([&](const KeyEvent& e, Window&) { log.push_back("capture:" + e.key); })
        .child(div().key_context("Panel").track_focus(focus).id("panel").w(50).h(50).on_action(
            "panel::X", [&](Window& w) {
              log.push_back("x-in-panel");
              // A handled action ends there unless its handler passes it on, so this call is what
              // lets the root's "panel::X" handler run too.
              w.propagate();
            }));
  });
  h.frame();
  h.key("cmd-z");
  EXPECT_EQ(log, (std::vector<std::string>{"capture:z", "undo"}));
  log.clear();
  h.key("x");
  // The root handles "panel::X" as well, but the binding needs the "Panel" context, and that is
  // not on the path until the panel has the focus. Just the capture listener hears the key.
  EXPECT_EQ(log, (std::vector<std::string>{"capture:x"})) << "the panel is not focused yet";
  log.clear();
  h.click({10, 10});  // focuses the panel
  EXPECT_TRUE(h.window().is_focused(focus));
  h.key("x");
  // The panel is now on the focus path: its handler runs first, then the root's, because the
  // panel's handler propagates.
  EXPECT_EQ(log, (std::vector<std::string>{"capture:x", "x-in-panel", "x-at-root"}));
  log.clear();
  h.key("cmd-q");
  EXPECT_EQ(log, (std::vector<std::string>{"capture:q", "quit"}));
}

struct Form {
  Entity<TextInput> input;
  int enters = 0;
};

// The application binds three keys that the input also uses for editing. While the input has the
// focus its own handling must win, so `app_actions` has to stay empty.
TEST(TextInputTest, EditingKeysStayInTheInput) {
  testing::Harness h(300, 60);
  std::vector<std::string> app_actions;
  auto& km = h.window().keymap();
  ASSERT_TRUE(km.bind("cmd-z", "app::Undo", "App"));
  ASSERT_TRUE(km.bind("space", "app::Play", "App"));
  ASSERT_TRUE(km.bind("backspace", "app::Delete", "App"));
  auto input = TextInput::create(h.window(), "名称");
  int enters = 0;
  // The subscription is held in a variable so that it lasts until the enter key is sent at the
  // end.
  auto sub = subscribe<TextInputEvent>(input, [&](const TextInputEvent& e) {
    if (e.kind == TextInputEvent::Kind::Enter) ++enters;
  });
  h.window().set_root_fn([&](Window&) {
    return div()
        .size_full()
        .key_context("App")
        .on_action("app::Undo", [&](Window&) { app_actions.push_back("undo"); })
        .on_action("app::Play", [&](Window&) { app_actions.push_back("play"); })
        .on_action("app::Delete", [&](Window&) { app_actions.push_back("delete"); })
        .child(div().mark("field").w(200).text_size(13).line_height(20).child(text_input(input)));
  });
  h.frame();
  h.click("field");
  // Everything below types into the field, so the test stops here if the click did not focus it.
  ASSERT_TRUE(h.window().is_focused(input.read().focus_handle()));
  h.type("ab");
  h.key("space");
  h.type("c");
  EXPECT_EQ(input.read().text(), "ab c");
  h.key("backspace");
  EXPECT_EQ(input.read().text(), "ab ");
  h.key("cmd-z");
  // Undo takes back the backspace and brings the "c" back, leaving the earlier typing as it was.
  EXPECT_EQ(input.read().text(), "ab c");
  // Uncommitted text is read through preedit(). The commit below adds its own characters to the
  // text and empties the preedit.
  h.ime_preedit("zhong");
  EXPECT_EQ(input.read().preedit(), "zhong");
  h.ime_commit("中文");
  EXPECT_EQ(input.read().text(), "ab c中文");
  EXPECT_EQ(input.read().preedit(), "");
  h.key("enter");
  EXPECT_EQ(enters, 1);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(app_actions.empty()) << app_actions.front();
  // Without the focus, the same keys reach the application.
  h.window().blur();
  h.frame();
  h.key("cmd-z");
  h.key("space");
  // With no field focused, "App" is still a context for the keys, so the bindings that the input
  // had kept to itself now fire.
  EXPECT_EQ(app_actions, (std::vector<std::string>{"undo", "play"}));
}

// Keys faster than frames: each meets the tree the key before it rebuilt, the window is painted once for
// the whole burst, and it shows what it would after a frame for each key.
TEST(TextInputTest, ABurstOfKeysIsOneFrame) {
  // The texts cover a space, characters of several bytes and a single key.
  for (const std::string text : {"Kick 2", "踩镲 低音", "a"}) {
    SCOPED_TRACE(text);
    // One window with one field, made twice so that the two ways of typing start from the same
    // state. The root function captures `this`, so the two objects are used in place and not
    // copied.
    struct Side {
      testing::Harness h{300, 60};
      Entity<TextInput> input = TextInput::create(h.window(), "名称");
      Side() {
        h.window().set_root_fn([this](Window&) {
          return div()
              .size_full()
              .bg(Color::rgb(0x171b20))
              .text_color(Color::rgb(0xedf1f4))
              .child(div().mark("field").w(200).text_size(13).line_height(20).child(text_input(input)));
        });
        h.frame();
        h.click("field");
      }
    } framed, burst;
    framed.h.type(text);
    // The click in the constructor has already had its frame, so the differences below belong to
    // the burst alone.
    const FrameStats before = burst.h.window().stats();
    burst.h.type_burst(text);
    const FrameStats after = burst.h.window().stats();
    EXPECT_EQ(burst.input.read().text(), text);
    EXPECT_EQ(after.full_paints - before.full_paints, 1U);
    EXPECT_EQ(after.frames - before.frames, 1U);
    const Image a = framed.h.image(), b = burst.h.image();
    // The pixel buffers are compared as a whole, and they can only be matched up if the rows have
    // the same length.
    ASSERT_EQ(a.width, b.width);
    EXPECT_TRUE(a.rgba == b.rgba) << "the burst's frame differs from typing frame by frame";
  }
}

// A key in a burst that opens a dialog with its own field: the keys after it land in that field, which
// no paint has seen yet.
TEST(TextInputTest, ABurstMeetsTheFieldAnEarlierKeyOpened) {
  testing::Harness h(300, 200);
  auto inner = TextInput::create(h.window());
  // Focus for the root element itself, so the "+" has a focus path to travel before any field
  // exists.
  auto panel = FocusHandle::create();
  bool open = false;
  h.window().set_root_fn([&](Window&) {
    Element root = div().size_full().track_focus(panel);
    root.on_key_down([&](const KeyEvent& e, Window& w) {
      // Every other key is ignored here, so the letters of the burst change nothing through this
      // listener.
      if (e.text != "+") return;
      // The focus is given to a field that is not in the tree yet. The refresh requests the build
      // that adds it, and that build has to happen before the next key of the burst is dispatched.
      open = true;
      w.focus(inner.read().focus_handle());
      w.refresh();
    });
    if (open) {
      root.child(div()
                     .absolute()
                     .left(0)
                     .top(0)
                     .w(300)
                     .h(200)
                     .occlude()
                     .modal()
                     .deferred(20)
                     .text_size(13)
                     .line_height(20)
                     .child(div().w(100).child(text_input(inner))));
    }
    return root;
  });
  h.frame();
  h.window().focus(panel);
  // Lets a frame run with the panel focused before the burst begins.
  h.frame();
  h.type_burst("+abc");
  EXPECT_TRUE(open);
  // The "+" was dispatched while the dialog was still closed, so it is not part of the field's
  // text.
  EXPECT_EQ(inner.read().text(), "abc");
}

// Keys met a rebuilt tree that no paint drew yet; a release that follows before the frame meets the
// window listener a canvas of that tree registers as it paints.
TEST(Keys, APointerEventAfterKeysMeetsTheListenersTheirTreeRegisters) {
  testing::Harness h(200, 100);
  auto panel = FocusHandle::create();
  bool armed = false;
  int releases = 0;
  h.window().set_root_fn([&](Window&) {
    Element root = div().size_full().track_focus(panel);
    root.on_key_down([&](const KeyEvent& e, Window& w) {
      if (e.text != "a") return;
      armed = true;
      w.refresh();
    });
    root.child(canvas({}, [&](Bounds, Painter&, Window& w) {
                 // The canvas is in every tree but registers its listener only when it is painted
                 // while armed. Setting `armed` is therefore not enough: a paint has to come
                 // before the release.
                 if (!armed) return;
                 w.on_mouse_up_event([&](const MouseUpEvent&, Phase phase, Window&) {
                   if (phase == Phase::Capture) ++releases;
                 });
               }).size_full());
    return root;
  });
  h.frame();
  h.window().focus(panel);
  h.frame();
  // The events go straight to the window's implementation, because the harness helpers run a frame
  // after each input, and that frame would paint the canvas and hide the case tested here.
  auto& im = h.window().impl();
  // The second key rebuilds the tree the first changed, and changes nothing itself.
  im.native_key(KeyEvent{"a", {}, "a"}, true);
  im.native_key(KeyEvent{"b", {}, "b"}, true);
  // No frame has run since the keys, so the window itself must paint the pending tree before it
  // delivers this release.
  im.native_mouse_up({10, 10}, MouseButton::Left, {});
  // Exactly one: the listener is registered in time, and the release reaches it once in the
  // capture phase.
  EXPECT_EQ(releases, 1);
}

// A modal layer takes the keyboard from a focused field behind it (an export dialog opened while the
// search field had it used to leave typing, Escape and undo with that field), keeps keys from it, and
// gives the focus back when it closes. A dialog that focuses its own field as it opens keeps that.
TEST(Modal, TakesTheKeyboardKeepsItFromWhatLiesBehindAndGivesItBack) {
  // Runs the scenario twice, as the two kinds of dialog differ in who receives the keys and in how
  // the test closes them.
  for (const bool own_field : {false, true}) {
    SCOPED_TRACE(own_field ? "the dialog focuses its own field" : "the dialog holds the keyboard itself");
    testing::Harness h(300, 200);
    std::vector<std::string> app_actions;
    auto& km = h.window().keymap();
    ASSERT_TRUE(km.bind("cmd-z", "app::Undo", "App"));
    ASSERT_TRUE(km.bind("escape", "app::Escape", "App"));
    auto behind = TextInput::create(h.window());
    auto inner = TextInput::create(h.window());
    bool open = false;
    h.window().set_root_fn([&](Window&) {
      Element root = div().size_full().key_context("App");
      root.on_action("app::Undo", [&](Window&) { app_actions.push_back("undo"); });
      root.on_action("app::Escape", [&](Window& w) {
        app_actions.push_back("escape");
        // Clearing the flag alone changes nothing on screen; the refresh makes the root function
        // run again and leave the dialog out.
        open = false;
        w.refresh();
      });
      root.child(div().mark("field").w(200).text_size(13).line_height(20).child(text_input(behind)));
      // The scrim is deferred and modal. It is present only while `open` is set, and the card
      // holds a field only in the second run.
      if (open) {
        Element card = div().w(120).h(40).occlude().text_size(13).line_height(20);
        if (own_field) card.child(div().mark("inner").w(100).child(text_input(inner)));
        root.child(div()
                       .id("scrim")
                       .mark("scrim")
                       .absolute()
                       .left(0)
                       .top(0)
                       .w(300)
                       .h(200)
                       .occlude()
                       .modal()
                       .deferred(20)
                       .child(std::move(card)));
      }
      return root;
    });
    h.frame();
    h.click("field");
    h.type("a");
    // Opened and typed into within one frame: the key meets the dialog, not the field.
    open = true;
    // Focused before the frame that first shows the dialog, while the inner field is not yet in
    // the tree. The window must keep this choice when it finds the modal layer.
    if (own_field) h.window().focus(inner.read().focus_handle());
    h.window().refresh();
    h.type("b");
    EXPECT_EQ(behind.read().text(), "a");
    // Without a field of its own the dialog still takes the "b", which then ends up in neither
    // input.
    EXPECT_EQ(inner.read().text(), own_field ? "b" : "");
    EXPECT_TRUE(h.window().has_context(kModalContext));
    // The input context is there only when the dialog's own field has the focus; the field behind
    // must not supply it.
    EXPECT_EQ(h.window().has_context(kInputContext), own_field);
    if (!own_field) {
      // Undo is the window's, not the field's behind the dialog.
      h.key("cmd-z");
      // Had the field behind taken the undo, its typed "a" would be gone.
      EXPECT_EQ(behind.read().text(), "a");
      EXPECT_EQ(app_actions, (std::vector<std::string>{"undo"}));
      // Escape reaches the window's handler, which closes the dialog.
      h.key("escape");
      EXPECT_EQ(app_actions, (std::vector<std::string>{"undo", "escape"}));
    } else {
      // Here the dialog is closed by the program and not by a key, so the focus has to come back
      // on that route as well.
      open = false;
      h.window().refresh();
      h.frame();
    }
    EXPECT_FALSE(open);
    EXPECT_FALSE(h.window().has_context(kModalContext));
    // Nothing in the test focuses this field again, so the window itself must have remembered it
    // when the dialog opened.
    EXPECT_TRUE(h.window().is_focused(behind.read().focus_handle()));
    h.type("c");
    // The new letter goes after the "a", so the caret kept its place while the dialog was open.
    EXPECT_EQ(behind.read().text(), "ac");
  }
}

// A dialog over a dialog: the newer one takes the keyboard from the older, which gets it back when the
// newer one closes; a focus the program moved elsewhere on closing is kept.
TEST(Modal, StackedDialogsAndAFocusMovedOnClosing) {
  testing::Harness h(300, 200);
  auto root_focus = FocusHandle::create();
  auto other = FocusHandle::create();
  bool first = false, second = false;
  h.window().set_root_fn([&](Window&) {
    // Both handles are tracked in every build, whether dialogs are open or not, so each is a place
    // where the focus can rest.
    Element root = div().size_full().track_focus(root_focus).child(div().w(10).h(10).track_focus(other));
    if (first) root.child(div().id("first").absolute().size_full().modal().deferred(20));
    // The larger deferral puts the second dialog above the first, which stays in the tree
    // underneath.
    if (second) root.child(div().id("second").absolute().size_full().modal().deferred(30));
    return root;
  });
  h.window().focus(root_focus);
  h.frame();
  first = true;
  h.window().refresh();
  h.frame();
  // The test gives the dialog no focus handle, so the one the window chose is saved here, before
  // the second dialog replaces it.
  const FocusHandle first_focus = h.window().focused();
  EXPECT_FALSE(first_focus == root_focus);
  second = true;
  h.window().refresh();
  h.frame();
  EXPECT_FALSE(h.window().focused() == first_focus);
  second = false;
  h.window().refresh();
  h.frame();
  // The focus goes back one level, to the older dialog, and not straight to the root.
  EXPECT_TRUE(h.window().focused() == first_focus);
  // Closed with the focus moved elsewhere by the program: it stays there.
  first = false;
  // Moved in the same step as the closing and before its frame. Giving the focus back to
  // `root_focus` here would undo the program's choice.
  h.window().focus(other);
  h.window().refresh();
  h.frame();
  EXPECT_TRUE(h.window().is_focused(other));
}

TEST(Keys, OrderInterceptorCaptureActionsBubbleThenText) {
  testing::Harness h(300, 60);
  std::vector<std::string> log;
  bool intercept = false;
  // The interceptor sees presses and releases, so it logs presses alone to keep one entry per key.
  // Returning true ends the key's dispatch.
  h.window().set_key_interceptor([&](const KeyEvent& e, bool pressed, Window&) {
    if (pressed) log.push_back("intercept:" + e.key);
    return intercept;
  });
  ASSERT_TRUE(h.window().keymap().bind("k", "app::K", "App"));
  auto input = TextInput::create(h.window());
  auto escape_sub = subscribe<TextInputEvent>(input, [&](const TextInputEvent& e) {
    if (e.kind == TextInputEvent::Kind::Escape) log.push_back("input-escape");
  });
  // Read while building, so a change takes effect only after a refresh; `intercept` is read as
  // each key arrives and needs none.
  bool editing = true;
  h.window().set_root_fn([&](Window&) {
    Element field =
        div()
            .mark("field")
            .w(200)
            .text_size(13)
            .line_height(20)
            .capture_key_down([&](const KeyEvent& e, Window&) { log.push_back("capture:" + e.key); })
            .on_key_down([&](const KeyEvent& e, Window&) { log.push_back("bubble:" + e.key); })
            .child(text_input(input));
    if (editing) {
      // An owner that takes Escape from its input before the input sees it.
      field.capture_action(std::string(input_action::kEscape), [&](Window& w) {
        log.push_back("owner-escape");
        // Stopping in the capture phase keeps the action from the input, so "input-escape" is not
        // logged while the owner is editing.
        w.stop_propagation();
      });
    }
    return div()
        .size_full()
        .key_context("App")
        .on_action("app::K",
                   [&](Window& w) {
                     log.push_back("action:k");
                     // Without this the key would end at its action: no bubble listener would hear
                     // it and no "k" would be typed.
                     w.propagate();  // not handled: the key goes on
                   })
        .child(field);
  });
  h.frame();
  h.click("field");
  // Leaves out anything that was logged while the field was being focused.
  log.clear();
  h.type("k");
  EXPECT_EQ(log, (std::vector<std::string>{"intercept:k", "capture:k", "action:k", "bubble:k"}));
  EXPECT_EQ(input.read().text(), "k") << "text input comes last";
  log.clear();
  h.key("escape");
  EXPECT_EQ(log, (std::vector<std::string>{"intercept:escape", "capture:escape", "owner-escape"}));
  // Rebuilt without the owner's handler, the same Escape reaches the input, which reports it
  // through its event.
  editing = false;
  h.window().refresh();
  h.frame();
  log.clear();
  h.key("escape");
  EXPECT_EQ(log, (std::vector<std::string>{"intercept:escape", "capture:escape", "input-escape"}));
  log.clear();
  intercept = true;
  h.type("z");
  // Once the interceptor claims the key neither capture listeners nor text entry see it, so the
  // text stays "k".
  EXPECT_EQ(log, (std::vector<std::string>{"intercept:z"}));
  EXPECT_EQ(input.read().text(), "k");
}

TEST(TextInputTest, WordsAndPointerSelectionPastTheBox) {
  testing::Harness h(400, 60);
  auto input = TextInput::create(h.window());
  h.window().set_root_fn([&](Window&) {
    return div()
        .size_full()
        .flex()
        .items_start()
        .child(div().mark("field").w(200).text_size(13).line_height(20).child(text_input(input)))
        .child(div().w(100).h(20));
  });
  h.frame();
  h.click("field");
  h.type("one two three");
  h.key("cmd-left");
  // "one two three" has 13 characters and its last word starts at 8, which is where one step back
  // by a word leaves the caret.
  EXPECT_EQ(input.read().caret(), 8u);
  h.key("cmd-shift-left");
  // Extending by one more word goes from 8 back to 4, so the space after "two" is part of the
  // selection.
  EXPECT_EQ(input.read().selected_text(), "two ");
  // Drops the selection and moves to the end, so the next key deletes the word "three" and not the
  // selected "two ".
  h.key("end");
  h.key("cmd-backspace");
  EXPECT_EQ(input.read().text(), "one two ");
  // Press at the start of the text and drag out past the box's right edge: everything is selected.
  const Bounds f = *h.find("field");
  // The field is 200 wide and its neighbour takes the next 100, so the drag ends 80 pixels into
  // another element. The field must go on following the pointer there.
  h.drag({f.x + 1, f.center().y}, {f.right() + 80, f.center().y});
  EXPECT_EQ(input.read().selected_text(), "one two ");
}

TEST(TextInputTest, SelectionClipboardUndoRedoAndPlaceholder) {
  testing::Harness h(300, 60);
  auto input = TextInput::create(h.window(), "名称");
  h.window().set_root_fn([&](Window&) {
    return div()
        .size_full()
        .bg(Color::rgb(0))
        .child(div()
                   .mark("field")
                   .w(200)
                   .text_size(13)
                   .line_height(20)
                   .text_color(Color::rgb(0xffffff))
                   .child(text_input(input)));
  });
  h.frame();
  // The height equals the line height of 20, so the input adds no padding or border of its own.
  EXPECT_EQ(h.find("field")->height, 20) << "one line box";
  int lit = 0;
  // Samples 30 pixels along the middle of the line. The background is black, so a red value above
  // 40 can only come from the placeholder's glyphs.
  for (int x = 0; x < 30; ++x) lit += h.pixel(static_cast<float>(x), 10).r > 40 ? 1 : 0;
  EXPECT_GT(lit, 0) << "the placeholder shows while empty";
  h.click("field");
  h.type("hello world");
  h.key("cmd-a");
  h.key("cmd-c");
  EXPECT_EQ(h.window().read_clipboard(), "hello world");
  // Leaves the whole-text selection for a caret at the start, so the two shifted steps select just
  // "he".
  h.key("home");
  h.key("shift-right");
  h.key("shift-right");
  h.key("cmd-x");
  EXPECT_EQ(input.read().text(), "llo world");
  h.key("end");
  h.key("cmd-v");
  // The cut replaced "hello world" on the clipboard, so the paste adds "he" at the end.
  EXPECT_EQ(input.read().text(), "llo worldhe");
  h.key("cmd-z");
  // The paste and the cut are separate undo steps: the first undo removes the pasted "he", the
  // second puts the cut letters back.
  EXPECT_EQ(input.read().text(), "llo world");
  h.key("cmd-z");
  EXPECT_EQ(input.read().text(), "hello world");
  h.key("cmd-shift-z");
  // Redo applies the cut again but not the paste that followed it.
  EXPECT_EQ(input.read().text(), "llo world");
  // Typing merges into one undo step; a pasted line break is dropped.
  h.window().write_clipboard("a\nb");
  h.key("cmd-v");
  EXPECT_EQ(input.read().text(), "llo worldab");
  // Puts the caret between the pasted "a" and "b", so the forward delete removes the "b".
  h.key("left");
  h.key("delete");
  EXPECT_EQ(input.read().text(), "llo worlda");
  h.double_click(h.center("field"));
  // A double click selects the whole content, both words and the space, and not just the word
  // under the pointer.
  EXPECT_EQ(input.read().selected_text(), "llo worlda");
}

}  // namespace
}  // namespace tavrin::ui
