// Drag and drop, window-wide listeners, live values, layers, tooltips, timers, keyed state, focus
// events, the menu bar and shortcut hints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/application.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/keys.hpp"
#include "ui/paint.hpp"
#include "ui/testing.hpp"
#include "ui/window.hpp"

namespace tavrin::ui {
namespace {

// Drives the window's interactive side through testing::Harness, which supplies the input, time
// and frames, and reads the results back as pixels, counters and logs. The usual test installs a
// root function, calls frame() so that there is a painted tree to hit, sends input or ticks, and
// then checks. Input calls and tick() are followed directly by checks, while a change to a plain
// captured variable is made visible with refresh() and then frame(). Root functions mostly capture
// test locals by reference, so those locals carry state between handlers, rebuilds and assertions.
// Sound is the payload type that ties a drag source to its target.
struct Sound {
  std::string name;
};

// Source and target are matched by the template argument Sound: on_drag stores the value, and
// drag_over and on_drop name the same type. The row puts the source at x 0..50 and, after the 100
// px gap, the target at x 150..200, so a 30 px move starts the drag without reaching the target.
TEST(DragDrop, TypedPayloadReachesTheTargetAndGhostFollows) {
  testing::Harness h(300, 100);
  std::vector<std::string> dropped;
  int clicks = 0;
  h.window().set_root_fn([&](Window&) {
    return div()
        .size_full()
        .bg(Color::rgb(0))
        .flex()
        .gap(100)
        .child(div()
                   .id("source")
                   .mark("source")
                   .w(50)
                   .h(50)
                   .bg(Color::rgb(0x222222))
                   .on_click([&](const ClickEvent&, Window&) { ++clicks; })
                   .on_drag<Sound>(Sound{"kick"},
                                   [](const Sound&) { return div().w(20).h(20).bg(Color::rgb(0xff00ff)); }))
        .child(div()
                   .id("target")
                   .mark("target")
                   .w(50)
                   .h(50)
                   .bg(Color::rgb(0x333333))
                   .drag_over<Sound>([](Style& s) { s.background = Color::rgb(0x00ffff); })
                   .on_drop<Sound>([&](const Sound& s, Window&) { dropped.push_back(s.name); }));
  });
  h.frame();
  // The centres are (25, 25) and (175, 25). They are read after frame() because a mark has no
  // bounds until the tree has been laid out.
  const Point from = h.center("source"), to = h.center("target");
  h.mouse_down(from);
  // The drag starts on a move with the button held, not on the press. The ghost takes the source's
  // origin plus the pointer's travel, here (30, 0), so the 20 px ghost covers the pixel (35, 5)
  // checked below.
  h.mouse_move({from.x + 30, from.y});
  EXPECT_TRUE(h.window().has_active_drag());
  // ASSERT stops the test here on a null payload, since the next line dereferences it.
  ASSERT_NE(h.window().active_drag<Sound>(), nullptr);
  EXPECT_EQ(h.window().active_drag<Sound>()->name, "kick");
  // The ghost is drawn where the source was grabbed, moved with the pointer.
  EXPECT_EQ(h.pixel(from.x + 30 - 25 + 5, from.y - 25 + 5).rgb24(), 0xff00ffu);
  const auto layouts = h.window().stats().layouts;
  // The ghost now sits at (150, 0) and covers the target's top left 20 px. The look is therefore
  // sampled at (197, 47), inside the target but clear of the ghost.
  h.mouse_move(to);
  EXPECT_EQ(h.window().stats().layouts, layouts) << "moving the ghost lays nothing out";
  EXPECT_EQ(h.pixel(to.x + 22, to.y + 22).rgb24(), 0x00ffffu) << "drag-over look";
  h.mouse_up(to);
  EXPECT_EQ(dropped, (std::vector<std::string>{"kick"}));
  EXPECT_EQ(clicks, 0) << "a drag is not a click";
  EXPECT_FALSE(h.window().has_active_drag());
  // With the drag over, the drag_over style no longer applies and the target's own background is
  // back.
  EXPECT_EQ(h.pixel(to.x + 22, to.y + 22).rgb24(), 0x333333u);
  // Escape cancels a drag: nothing is dropped.
  h.mouse_down(from);
  h.mouse_move(to);
  // The key comes while the pointer is over the target, so the release that follows would count as
  // a drop if the drag were still active. The log staying at one entry shows that it is not.
  h.key("escape");
  EXPECT_FALSE(h.window().has_active_drag());
  h.mouse_up(to);
  EXPECT_EQ(dropped.size(), 1u);
}

// State shared by the handlers and the root function through an Entity. The dragging flag decides
// whether the next tree contains the listening canvas; log records what the capture handlers saw,
// in order.
struct DragOwner {
  bool dragging = false;
  std::vector<std::string> log;
};

// The press lands on the knob, but the move and the release happen over the other box. The
// window-wide listeners must still see both, and the other box must still get its own move.
TEST(WindowListeners, CaptureRunsWhilePaintedAndReachesTheOwnerOverOtherViews) {
  testing::Harness h(300, 100);
  auto owner = Entity<DragOwner>::make();
  int other_moves = 0;
  h.window().set_root_fn([&, owner](Window&) {
    Element root = div()
                       .size_full()
                       .flex()
                       .child(div().id("knob").mark("knob").w(50).h(50).on_mouse_down(
                           MouseButton::Left,
                           [owner](const MouseDownEvent&, Window&) {
                             owner.get().dragging = true;
                             // Writing through get() is followed by notify() so that the root
                             // function runs again and adds the canvas before the next move
                             // arrives.
                             owner.notify();
                           }))
                       .child(div().id("other").mark("other").w(100).h(100).on_mouse_move(
                           [&](const MouseMoveEvent&, Window&) { ++other_moves; }));
    // The canvas exists only in trees built while dragging is set, and painting it is what
    // registers the listeners. They last as long as that painted tree: once the release handler
    // clears the flag and notifies, the next tree has no canvas and so no listeners.
    if (owner.read().dragging) {
      root.child(canvas(nullptr, [owner](Bounds, Painter&, Window& w) {
        w.on_mouse_move_event([owner](const MouseMoveEvent& e, Phase ph, Window&) {
          // The listener is told the phase of each call and records the capture phase alone, so
          // one event gives one log entry.
          if (ph != Phase::Capture) return;
          owner.get().log.push_back(std::string("move") + (e.modifiers.shift ? "+shift" : ""));
        });
        w.on_mouse_up_event([owner](const MouseUpEvent&, Phase ph, Window&) {
          if (ph != Phase::Capture) return;
          owner.get().log.push_back("up");
          // The flag is cleared before notify(), so the rebuild it causes already sees the drag as
          // finished and leaves the canvas out.
          owner.get().dragging = false;
          owner.notify();
        });
      }));
    }
    return root;
  });
  h.frame();
  h.mouse_down(h.center("knob"));
  h.mouse_move(h.center("other"), Modifiers{.shift = true});
  h.mouse_up(h.center("other"));
  EXPECT_EQ(owner.read().log, (std::vector<std::string>{"move+shift", "up"}));
  EXPECT_EQ(other_moves, 1) << "propagation is not stopped";
  // This point lies below the knob and outside the other box. A listener that was still registered
  // would add a third entry.
  h.mouse_move({10, 90});
  EXPECT_EQ(owner.read().log.size(), 2u) << "after the owner stops rendering it, the capture is gone";
}

// No mouse_up is sent: the single release seen by the listener comes from the window losing
// activation while the button is down. Without it, a drag in progress would never learn that it
// had ended.
TEST(WindowListeners, DeactivationReleasesAHeldButton) {
  testing::Harness h(100, 100);
  int ups = 0;
  h.window().set_root_fn([&](Window&) {
    return div().size_full().child(canvas(nullptr, [&](Bounds, Painter&, Window& w) {
      w.on_mouse_up_event([&](const MouseUpEvent&, Phase ph, Window&) {
        if (ph == Phase::Capture) ++ups;
      });
    }));
  });
  h.frame();
  h.mouse_down({10, 10});
  h.deactivate();
  EXPECT_EQ(ups, 1);
  EXPECT_FALSE(h.window().left_button_down());
}

// Two canvases sit side by side, the meter at x 0..100 and the other at x 110..160. Only the first
// reads a live value, so the paint counters show which of them a change reaches.
TEST(LiveValues, RepaintOnlyTheCanvasesThatReadThem) {
  testing::Harness h(200, 50);
  int meter_paints = 0, other_paints = 0;
  h.window().set_root_fn([&](Window&) {
    return div()
        .size_full()
        .bg(Color::rgb(0x202020))
        .flex()
        .gap(10)
        .child(canvas(nullptr,
                      [&](Bounds b, Painter& p, Window& w) {
                        ++meter_paints;
                        const double level = w.live().read("meter");
                        // The bar's width is the level times the canvas width: 0.8 gives 80 px and
                        // 0.3 gives 30 px. The callback draws no background of its own, so
                        // whatever lies beside the bar has to be restored by the window.
                        p.fill_rect({b.x, b.y, static_cast<float>(level) * b.width, b.height},
                                    Color::rgb(0x00ff00));
                      })
                   .w(100)
                   .h(20))
        .child(canvas(nullptr,
                      [&](Bounds b, Painter& p, Window&) {
                        ++other_paints;
                        p.fill_rect(b, Color::rgb(0x0000ff));
                      })
                   .w(50)
                   .h(20));
  });
  h.frame();
  h.window().live().set("meter", 0.8);
  h.tick();  // first change: the canvas was not yet known to read live values with a backdrop
  // The baselines are taken after the first change, so the counts below cover the second change
  // alone.
  const FrameStats before = h.window().stats();
  const int meter_before = meter_paints, other_before = other_paints;
  EXPECT_EQ(h.pixel(70, 10).rgb24(), 0x00ff00u);
  h.window().live().set("meter", 0.3);
  h.tick();
  const FrameStats after = h.window().stats();
  EXPECT_EQ(after.builds, before.builds);
  EXPECT_EQ(after.layouts, before.layouts);
  EXPECT_EQ(after.full_paints, before.full_paints);
  // The second change costs one live paint and no build, layout or full paint, which is the point
  // of live values: they bypass the tree.
  EXPECT_EQ(after.live_paints, before.live_paints + 1);
  EXPECT_EQ(meter_paints, meter_before + 1);
  EXPECT_EQ(other_paints, other_before);
  // At x = 70 the pixel was inside the 80 px bar and is outside the 30 px one, so a stale green
  // here would mean that the old bar was not erased. x = 20 is inside both.
  EXPECT_EQ(h.pixel(70, 10).rgb24(), 0x202020u) << "the backdrop shows where the bar shrank";
  EXPECT_EQ(h.pixel(20, 10).rgb24(), 0x00ff00u);
  // An unchanged value repaints nothing.
  h.window().live().set("meter", 0.3);
  h.tick();
  EXPECT_EQ(h.window().stats().live_paints, after.live_paints);
}

// The blue box is a later sibling laid over the canvas's top left 20 px. Repainting the canvas
// alone would draw its line over the box, so the change has to go through a full paint.
TEST(LiveValues, ACanvasPaintedOverFallsBackToAFullRepaint) {
  testing::Harness h(100, 50);
  h.window().set_root_fn([](Window&) {
    return div()
        .size_full()
        .bg(Color::rgb(0))
        .child(canvas(nullptr,
                      [](Bounds b, Painter& p, Window& w) {
                        const auto x = static_cast<float>(w.live().read("x"));
                        p.fill_rect({b.x + x, b.y, 2, b.height}, Color::rgb(0xff0000));
                      })
                   .live()
                   .w(100)
                   .h(50))
        .child(div().absolute().left(0).top(0).w(20).h(20).bg(Color::rgb(0x0000ff)));
  });
  h.frame();
  const auto full = h.window().stats().full_paints;
  // The line covers x 10..12 over the canvas's full height. At y = 10 it passes under the box and
  // must be hidden; at y = 30 it is below the box and must show.
  h.window().live().set("x", 10);
  h.tick();
  EXPECT_EQ(h.window().stats().full_paints, full + 1) << "the box above the canvas must stay on top";
  EXPECT_EQ(h.pixel(10, 10).rgb24(), 0x0000ffu);
  EXPECT_EQ(h.pixel(10, 30).rgb24(), 0xff0000u);
}

// The counterpart of the case above: the panel overlaps the second canvas's bounds, but the pane
// clips that canvas away there, so the overlap must not force a full repaint.
TEST(LiveValues, ACanvasClippedOutOfItsPaneIsNotPaintedOver) {
  // Two meters in a 50 px pane: the second lies past the pane's edge, under the panel beside it.
  testing::Harness h(100, 50);
  h.window().set_root_fn([](Window&) {
    // The bar hangs from the top and its height is the level in pixels, so a lower level leaves an
    // area to restore.
    auto meter = [](Bounds b, Painter& p, Window& w) {
      p.fill_rect({b.x, b.y, b.width, static_cast<float>(w.live().read("level"))}, Color::rgb(0x00ff00));
    };
    // The meters take x 0..50 and 50..90 of a pane that ends at 50. flex_none() keeps them from
    // shrinking to fit, which would pull the second one into view.
    return div()
        .size_full()
        .flex()
        .bg(Color::rgb(0))
        .child(div()
                   .w(50)
                   .h_full()
                   .flex_none()
                   .overflow_hidden()
                   .flex()
                   .child(canvas(nullptr, meter).live().w(50).h_full().flex_none())
                   .child(canvas(nullptr, meter).live().w(40).h_full().flex_none()))
        .child(div().w(50).h_full().flex_none().bg(Color::rgb(0x0000ff)));
  });
  h.frame();
  const auto full = h.window().stats().full_paints;
  // The level goes up first and then down, so the second round also checks erasing: y = 11 was
  // green at level 30 and must be black at level 10. The pixel at x = 60 would turn green if the
  // clipped meter leaked over the panel.
  for (double level : {30.0, 10.0}) {
    h.window().live().set("level", level);
    h.tick();
    EXPECT_EQ(h.pixel(20, static_cast<float>(level) - 1).rgb24(), 0x00ff00u) << level;
    EXPECT_EQ(h.pixel(20, static_cast<float>(level) + 1).rgb24(), 0u) << level;
    EXPECT_EQ(h.pixel(60, 5).rgb24(), 0x0000ffu);
  }
  EXPECT_EQ(h.window().stats().full_paints, full) << "only the meters repaint";
}

// The canvas spans the window but changes just a 2 px line, and it tells the painter so with
// mark_drawn().
TEST(LiveValues, MarkedStripsAreTheOnlyAreasRestored) {
  testing::Harness h(200, 50);
  int paints = 0;
  h.window().set_root_fn([&](Window&) {
    return div()
        .size_full()
        .bg(Color::rgb(0x202020))
        .child(canvas(nullptr,
                      [&](Bounds b, Painter& p, Window& w) {
                        ++paints;
                        const auto x = static_cast<float>(w.live().read("playhead"));
                        const Bounds line{b.x + x, b.y, 2, b.height};
                        p.fill_rect(line, Color::rgb(0xf17f84));
                        // The marked area has to cover everything that was painted, because a
                        // later repaint restores the marked strips and not the whole canvas.
                        // Drawing outside it would leave traces behind.
                        p.mark_drawn(line);
                      })
                   .live()
                   .w(200)
                   .h(50));
  });
  h.frame();
  // The step from 60 to 61 makes the old and new strips overlap: 60..62 becomes 61..63, so column
  // 60 must be restored while column 61 stays lit. The other steps move to separate places.
  for (float x : {20.0F, 60.0F, 61.0F, 150.0F}) {
    h.window().live().set("playhead", x);
    h.tick();
    EXPECT_EQ(h.pixel(x + 1, 25).rgb24(), 0xf17f84u) << x;
    EXPECT_EQ(h.pixel(x - 1, 25).rgb24(), 0x202020u) << x;
    EXPECT_EQ(h.pixel(x + 3, 25).rgb24(), 0x202020u) << x;
  }
  EXPECT_EQ(h.pixel(21, 25).rgb24(), 0x202020u) << "old strips are restored";
  EXPECT_EQ(h.pixel(0, 25).rgb24(), 0x202020u);
  // The one full paint is the first frame. The canvas is declared with live(), so not even the
  // first change needs another.
  EXPECT_EQ(h.window().stats().full_paints, 1u);
}

// The tree order is the reverse of the expected stacking: the green box comes last and the red
// layer comes after the blue one. Blue on top at (10, 10) shows that the deferred priority
// decides, with 20 above 10 and both above ordinary content.
TEST(Layers, DeferredElementsPaintAboveByPriority) {
  testing::Harness h(100, 100);
  h.window().set_root_fn([](Window&) {
    return div()
        .size_full()
        .bg(Color::rgb(0x000000))
        .child(div().child(div().size_full().bg(Color::rgb(0x0000ff)).deferred(20)))
        .child(div().child(div().size_full().bg(Color::rgb(0xff0000)).deferred(10)))
        .child(div().w(50).h(50).bg(Color::rgb(0x00ff00)));
  });
  h.frame();
  EXPECT_EQ(h.pixel(10, 10).rgb24(), 0x0000ffu);
}

TEST(Tooltips, AppearAfterRestingAndGoWhenThePointerLeaves) {
  testing::Harness h(200, 100);
  // The window passes the element's tooltip text to the builder and places the element it returns.
  // The check inside the builder runs whenever a tooltip is built.
  h.window().set_tooltip_builder([](const std::string& t) {
    EXPECT_EQ(t, "提示");
    return div().w(30).h(10).bg(Color::rgb(0xabcdef));
  });
  h.window().set_root_fn([](Window&) {
    return div().size_full().bg(Color::rgb(0)).child(div().id("tip").w(40).h(20).tooltip("提示"));
  });
  h.frame();
  h.mouse_move({10, 10});
  // The rest time adds up over ticks: 100 ms is too short, and the next 500 ms bring it to 600 ms,
  // when the tooltip is up.
  h.tick(100);
  EXPECT_EQ(h.pixel(25, 35).rgb24(), 0u);
  h.tick(500);
  EXPECT_EQ(h.pixel(25, 35).rgb24(), 0xabcdefu) << "below-right of the pointer";
  // The new position is outside the 40 by 20 px element, and the tooltip goes at once, with no
  // tick in between.
  h.mouse_move({100, 80});
  EXPECT_EQ(h.pixel(25, 35).rgb24(), 0u);
}

TEST(Tooltips, APressHidesTheTooltipAndTheNextElementRestedOnShowsOne) {
  testing::Harness h(200, 100);
  // Counts how often a tooltip is built, which tells a newly shown tooltip from one that merely
  // stayed on screen.
  int built = 0;
  h.window().set_tooltip_builder([&built](const std::string&) {
    ++built;
    return div().w(30).h(10).bg(Color::rgb(0xabcdef));
  });
  h.window().set_root_fn([](Window&) {
    return div()
        .size_full()
        .bg(Color::rgb(0))
        .child(div().id("a").w(40).h(20).tooltip("a"))
        .child(div().id("b").w(40).h(20).tooltip("b"));
  });
  h.frame();
  h.mouse_move({10, 10});
  h.tick(600);
  ASSERT_EQ(built, 1);
  // A press (a knob drag starts) while the tooltip shows hides it.
  h.mouse_down({10, 10});
  // Element a covers y 0..20 and b covers y 20..40, so the whole press, move and release stays on
  // a.
  h.mouse_move({10, 4});
  h.mouse_up({10, 4});
  EXPECT_EQ(h.pixel(25, 35).rgb24(), 0u);
  // The pressed element stays quiet while the pointer stays on it; the next element rested on shows its
  // tooltip, and so does the first one when the pointer comes back.
  h.mouse_move({10, 8});
  h.tick(600);
  EXPECT_EQ(built, 1);
  h.mouse_move({10, 30});
  h.tick(600);
  EXPECT_EQ(built, 2);
  // The tooltip keeps the same offset from the pointer: (25, 55) is to (10, 30) what (25, 35) was
  // to (10, 10).
  EXPECT_EQ(h.pixel(25, 55).rgb24(), 0xabcdefu);
  h.mouse_move({10, 10});
  h.tick(600);
  EXPECT_EQ(built, 3);
}

// A tooltip used to stay after the layout changed (an editor enlarged, Escape) until the pointer entered
// another control: it hides when its element moves or disappears; an element that stays keeps it.
TEST(Tooltips, HideWhenTheirElementMovesOrDisappears) {
  for (const int change : {0, 1, 2}) {  // stays, moves, disappears
    // A new harness per round gives each variant a fresh window with no hover or tooltip state
    // left from the round before.
    testing::Harness h(200, 100);
    h.window().set_tooltip_builder(
        [](const std::string&) { return div().w(30).h(10).bg(Color::rgb(0xabcdef)); });
    int layout = 0;
    h.window().set_root_fn([&layout, change](Window&) {
      Element root = div().size_full().bg(Color::rgb(0));
      // The first layout is the same for all three variants. In the second, variant 1 puts a 4 px
      // pad above the element, so it moves from y 0 to y 4 and still lies under the pointer at y
      // 10: the tooltip must go because of the move itself. Variant 2 matches neither branch and
      // leaves the root empty.
      if (layout == 0 || change == 0)
        root.child(div().id("tip").w(40).h(20).tooltip("提示"));
      else if (change == 1)
        root.child(div().id("pad").h(4)).child(div().id("tip").w(40).h(20).tooltip("提示"));
      return root;
    });
    h.frame();
    h.mouse_move({10, 10});
    h.tick(600);
    ASSERT_EQ(h.pixel(25, 35).rgb24(), 0xabcdefu) << change;
    layout = 1;
    // The pointer is not moved after this, so a tooltip that disappears does so because of the
    // rebuild alone.
    h.window().refresh();
    h.frame();
    EXPECT_EQ(h.pixel(25, 35).rgb24(), change == 0 ? 0xabcdefu : 0u) << change;
  }
}

TEST(Time, TimersFrameCallbacksAndKeyedState) {
  testing::Harness h(50, 50);
  std::vector<std::string> log;
  auto t = h.window().after(std::chrono::milliseconds(100), [&](Window&) { log.push_back("timer"); });
  int frames = 0;
  auto f = h.window().on_frame([&](Window&) { ++frames; });
  h.tick(50);
  EXPECT_TRUE(log.empty());
  h.tick(50);
  EXPECT_EQ(log, (std::vector<std::string>{"timer"}));
  h.tick(200);
  EXPECT_EQ(log.size(), 1u) << "one-shot";
  // One callback for each of the three ticks so far, however long the tick was.
  EXPECT_EQ(frames, 3);
  // Releasing the handle ends the subscription, so the next tick leaves the count at 3.
  f.reset();
  h.tick();
  EXPECT_EQ(frames, 3);

  bool show = true;
  int made = 0;
  h.window().set_root_fn([&](Window& w) {
    if (show) {
      // The factory runs only when the window holds no state under this key. Asking for the key in
      // each build is what keeps the state alive.
      auto st = w.keyed_state<int>("menu", [&] {
        ++made;
        return Entity<int>::make(7);
      });
      (void)st;
    }
    return div();
  });
  h.window().refresh();
  h.frame();
  h.window().refresh();
  h.frame();
  EXPECT_EQ(made, 1) << "kept while used";
  // One build without the key is enough to drop the state, so the build after it runs the factory
  // again and made becomes 2.
  show = false;
  h.window().refresh();
  h.frame();
  show = true;
  h.window().refresh();
  h.frame();
  EXPECT_EQ(made, 2) << "dropped after a frame without it";
}

TEST(Focus, EventsAndContextStack) {
  testing::Harness h(100, 100);
  auto a = FocusHandle::create();
  std::vector<std::string> log;
  auto s1 = h.window().on_focus_in(a, [&](Window&) { log.push_back("in"); });
  auto s2 = h.window().on_focus_out(a, [&](Window&) { log.push_back("out"); });
  h.window().set_root_fn([&](Window&) {
    return div().size_full().key_context("Root").child(div().key_context("Panel").track_focus(a).w(10).h(10));
  });
  h.frame();
  // With nothing focused the stack holds just the root's context. Clicking the 10 px box focuses
  // the handle it tracks, and the stack then runs from the root down to the focused element.
  EXPECT_EQ(h.window().context_stack(), (std::vector<std::string>{"Root"}));
  h.click({5, 5});
  EXPECT_EQ(h.window().context_stack(), (std::vector<std::string>{"Root", "Panel"}));
  h.window().blur();
  // The frame after blur() lets the focus-out callback be delivered before the log is read.
  h.frame();
  EXPECT_EQ(log, (std::vector<std::string>{"in", "out"}));
}

TEST(Focus, MovedWhileRenderingIsReportedInThatFrame) {
  testing::Harness h(100, 100);
  auto first = FocusHandle::create();
  auto menu = FocusHandle::create();
  std::vector<std::string> log;
  // Only the two events of interest are subscribed, so giving focus to the first handle below adds
  // nothing to the log.
  auto s1 = h.window().on_focus_out(first, [&](Window&) { log.push_back("first-out"); });
  auto s2 = h.window().on_focus_in(menu, [&](Window&) { log.push_back("menu-in"); });
  bool open = false;
  h.window().set_root_fn([&](Window& w) {
    Element root = div().size_full().child(div().track_focus(first).w(10).h(10));
    if (open) {
      // The factory doubles as a hook that runs once on opening: it moves the focus in the middle
      // of the build, before the element that tracks the menu handle has been added. Later builds
      // find the state and do not take the focus again.
      auto st = w.keyed_state<bool>("menu", [&] {
        w.focus(menu);
        return Entity<bool>::make(true);
      });
      (void)st;
      root.child(div().track_focus(menu).key_context("PopupMenu").size_full().deferred(10));
    }
    return root;
  });
  h.frame();
  h.window().focus(first);
  h.frame();
  open = true;
  h.window().refresh();
  // A single frame after opening has to deliver both events, the loss before the gain, and already
  // count the deferred menu's context as active.
  h.frame();
  EXPECT_EQ(log, (std::vector<std::string>{"first-out", "menu-in"}));
  EXPECT_TRUE(h.window().has_context("PopupMenu"));
}

TEST(Entities, ObserveWeakHandlesAndDeferredNotify) {
  auto e = Entity<int>::make(1);
  auto weak = e.downgrade();
  int seen = 0;
  auto sub = observe(e, [&] { ++seen; });
  // The change and the two notifications after it are queued together, and flush_effects() turns
  // them into one call of the observer.
  e.update([](int& v) { v = 2; });
  e.notify();
  e.notify();
  EXPECT_EQ(seen, 0) << "delivered at the flush";
  flush_effects();
  EXPECT_EQ(seen, 1) << "one delivery per flush";
  sub.reset();
  e.notify();
  flush_effects();
  EXPECT_EQ(seen, 1);
  ASSERT_TRUE(weak.upgrade());
  EXPECT_EQ(weak.upgrade()->read(), 2);
  // The handles returned by upgrade() above were temporaries, so e is the last strong one.
  // Clearing it ends the value, and the weak handle can no longer be upgraded.
  e = {};
  EXPECT_FALSE(weak.upgrade());
}

TEST(MenuBar, BuiltFromATreeAndActivatedByActionName) {
  testing::Harness h(100, 100);
  use_dark_native_theme();
  std::vector<std::string> fired;
  MenuBarItem pace = MenuBarItem::submenu("速度", {MenuBarItem::action_item("慢", "app::Slow")});
  // The flags are set before the bar is assembled because the braced list below copies the items.
  // A later change to these locals would not reach the window.
  pace.items[0].checkable = true;
  pace.items[0].checked = true;
  MenuBarItem disabled = MenuBarItem::action_item("导出", "app::Export", "cmd-e");
  disabled.enabled = false;
  h.window().set_menu_bar(
      {{"编辑",
        {MenuBarItem::action_item("撤销", "app::Undo", "cmd-z"), MenuBarItem::separator(), pace, disabled}}},
      [&](const std::string& a, Window&) { fired.push_back(a); });
  const auto bar = h.window().menu_bar();
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_EQ(bar[0].title, "编辑");
  // The separator counts as an item, so the submenu is at index 2 and the disabled entry at index
  // 3.
  ASSERT_EQ(bar[0].items.size(), 4u);
  EXPECT_EQ(bar[0].items[0].shortcut, "cmd-z");
  EXPECT_TRUE(bar[0].items[2].items[0].checked);
  // An entry is addressed by the titles on the way to it, but the callback receives its action
  // name. A disabled entry returns false and fires nothing, so the log ends with two names.
  EXPECT_TRUE(h.window().activate_menu_entry({"编辑", "撤销"}));
  EXPECT_TRUE(h.window().activate_menu_entry({"编辑", "速度", "慢"}));
  EXPECT_FALSE(h.window().activate_menu_entry({"编辑", "导出"}));
  EXPECT_EQ(fired, (std::vector<std::string>{"app::Undo", "app::Slow"}));
}

// The modifier written cmd is shown as Ctrl, and ctrl as Meta. In "cmd--" the first dash separates
// and the second is the key itself.
TEST(Keys, ShortcutTextUsesLinuxNames) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"cmd-z", "Ctrl+Z"}, {"cmd-shift-z", "Ctrl+Shift+Z"},
      {"alt-1", "Alt+1"},  {"ctrl-a", "Meta+A"},
      {"space", "Space"},  {"escape", "Esc"},
      {"cmd-0", "Ctrl+0"}, {"f5", "F5"},
      {"cmd--", "Ctrl+-"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(shortcut_text(std::string_view(in)), out) << in;
  // A repeated modifier, an unknown modifier and a missing dash all make parse() return no value
  // instead of a partial keystroke.
  EXPECT_FALSE(Keystroke::parse("cmd-cmd-z"));
  EXPECT_FALSE(Keystroke::parse("hyper-z"));
  EXPECT_FALSE(Keystroke::parse("cmd z"));
  EXPECT_EQ(Keystroke::parse("Shift-Cmd-S").has_value(), false) << "modifiers are lower case";
  // The key, unlike the modifiers, may be given in upper case and is stored in lower case.
  EXPECT_EQ(Keystroke::parse("shift-cmd-S")->text(), "shift-cmd-s");
}

}  // namespace
}  // namespace tavrin::ui
