// Partial paints: a frame whose layout did not change repaints only what changed, and what it leaves
// on screen is what a whole paint of the same state shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/element.hpp"
#include "ui/paint.hpp"
#include "ui/testing.hpp"
#include "ui/text_input.hpp"
#include "ui/window.hpp"

namespace tavrin::ui {
namespace {

// A window with a bit of everything: hoverable rows in a scrolled list over a shadowed card with a bar
// that reads the scroll position as it paints, a label whose text changes, a text input, a retained
// picture, a meter read from a live value and a box drawn over part of the meter.
struct Board {
  // Declared ahead of `input`, because members are initialised in declaration order and the input
  // is created from this harness's window. Destruction runs the other way, so the input goes
  // before the window.
  testing::Harness h{320, 200};
  Entity<TextInput> input = TextInput::create(h.window(), "名称");
  std::string label = "第一";
  std::uint32_t accent = 0x3b82f6;
  // Passed to retain() on the picture's canvas. Whatever changes how the picture looks must raise
  // it too, as the colour step does along with `accent`.
  std::uint64_t revision = 1;
  // Counts runs of the retained picture's paint function, so a test can tell a replayed picture
  // from a repainted one.
  int picture_paints = 0;
  ScrollHandle scroll;
  explicit Board(bool input_alone = false) {
    input.update([&](TextInput& t) { t.set_shown_alone(input_alone); });
    // The root function captures `this` and reads the members at each build, so a Board must stay
    // at the address where it was constructed.
    h.window().set_root_fn([this](Window&) {
      Element rows = div()
                         .id("rows")
                         .flex()
                         .flex_col()
                         .w(140)
                         .h(90)
                         .overflow_y_scroll()
                         .track_scroll(scroll)
                         .rounded(6)
                         .shadow(BoxShadow{Color::rgba(0x000000, 0.5F), {0, 2}, 6, 0})
                         .bg(Color::rgb(0x20262d));
      // Six rows of 20 make 120 pixels of content in a box 90 high, which leaves 30 to scroll.
      for (int i = 0; i < 6; ++i) {
        rows.child(div()
                       .id("row", i)
                       .mark("row" + std::to_string(i))
                       .h(20)
                       .flex_none()
                       .px(6)
                       .text_size(12)
                       .line_height(20)
                       .text_color(Color::rgb(0xedf1f4))
                       .hover([](Style& s) {
                         s.background = Color::rgb(0x36414c);
                         s.text.color = Color::rgb(0xffffff);
                       })
                       .child("行 " + std::to_string(i)));
      }
      Element bar = canvas(nullptr, [s = scroll](Bounds b, Painter& p, Window&) {
        // The scroll state is read while painting and not while building, so the bar follows the
        // list without a rebuild.
        const auto& st = s.state();
        if (st.max_offset.y <= 0) return;
        // max_offset.y + 90 is the content height, so the 90 must match the list's height.
        // Scrolled to the end, the bar's top is at 90 * 30 / 120 = 22.5.
        p.fill_rect({b.x, b.y + b.height * st.offset.y / (st.max_offset.y + 90), b.width, 20},
                    Color::rgb(0x69798a));
      });
      return div()
          .size_full()
          .bg(Color::rgb(0x171b20))
          .p(10)
          .flex()
          .gap(10)
          .child(div().relative().flex_none().w(150).child(rows).child(
              bar.absolute().left(146).top(0).w(3).h(90)))
          .child(
              div()
                  .flex()
                  .flex_col()
                  .gap(6)
                  .w(150)
                  .child(div()
                             .id("label")
                             .h(20)
                             .text_size(13)
                             .line_height(20)
                             .text_color(Color::rgb(accent))
                             .child(label))
                  .child(div().mark("field").w(150).text_size(13).line_height(20).child(text_input(input)))
                  .child(canvas(nullptr,
                                [this](Bounds b, Painter& p, Window&) {
                                  ++picture_paints;
                                  p.quad(b, Color::rgb(accent), Corners::all(4));
                                })
                             .w(60)
                             .h(20)
                             .retain(revision))
                  .child(
                      div()
                          .relative()
                          .w(150)
                          .h(24)
                          .child(
                              canvas(
                                  nullptr,
                                  [](Bounds b, Painter& p, Window& w) {
                                    // Read at paint time from the window's live values: a test
                                    // moves the meter with live().set() and a tick, with no
                                    // refresh().
                                    const auto level = static_cast<float>(w.live().read("level"));
                                    p.fill_rect({b.x, b.y, b.width * level, b.height}, Color::rgb(0x22c55e));
                                  })
                                  .live()
                                  .absolute()
                                  .inset(0))
                          .child(div().absolute().left(100).top(0).w(20).h(24).bg(
                              Color::rgba(0xffffff, 0.35F)))));
    });
    h.frame();
  }
};

// Returns an empty string for equal images, otherwise the number of differing pixels and the first
// one in row order, so a failed comparison says where to look.
std::string differences(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  int n = 0, fx = -1, fy = -1;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.pixel(x, y) == b.pixel(x, y)) continue;
      // The old value of n is tested, so the position is stored for the first difference and later
      // ones just count.
      if (n++ == 0) fx = x, fy = y;
    }
  }
  if (n == 0) return {};
  return std::to_string(n) + " pixels differ, the first at " + std::to_string(fx) + "," + std::to_string(fy);
}

TEST(Damage, PartialPaintsShowWhatAWholePaintShows) {
  struct Step {
    const char* what;
    std::function<void(Board&)> act;
  };
  // The steps share one board and run in order, each from the state the last one left. Typing
  // needs the focus step before it, and the meter can fall because it rose earlier.
  const std::vector<Step> steps = {
      {"hover a row", [](Board& b) { b.h.mouse_move(b.h.center("row2")); }},
      {"hover the next row", [](Board& b) { b.h.mouse_move(b.h.center("row3")); }},
      {"focus the input", [](Board& b) { b.h.click("field"); }},
      {"type", [](Board& b) { b.h.type("Kick 低音"); }},
      {"a burst of keys", [](Board& b) { b.h.type_burst("abcdefghijklmnopqrstuvwxyz0123456789"); }},
      {"erase", [](Board& b) { b.h.key("backspace"); }},
      {"the caret moves", [](Board& b) { b.h.key("left"); }},
      {"a new label",
       [](Board& b) {
         b.label = "第二个标签";
         b.h.window().refresh();
         b.h.frame();
       }},
      {"a shorter label",
       [](Board& b) {
         b.label = "三";
         b.h.window().refresh();
         b.h.frame();
       }},
      {"a new colour",
       [](Board& b) {
         b.accent = 0xf97316;
         // The retained picture is drawn in the accent colour, so its revision goes up with the
         // colour; otherwise the old picture could be shown again.
         ++b.revision;
         b.h.window().refresh();
         b.h.frame();
       }},
      {"the meter rises",
       [](Board& b) {
         // 0.8 of 150 is 120, so the meter's edge passes right under the translucent box at 100 to
         // 120. At 0.2 it draws back to 30, and the box must be blended over the bare background
         // again.
         b.h.window().live().set("level", 0.8);
         b.h.tick();
       }},
      {"the meter falls",
       [](Board& b) {
         b.h.window().live().set("level", 0.2);
         b.h.tick();
       }},
      {"the list scrolls",
       [](Board& b) {
         b.h.wheel(b.h.center("row1"), 0, -30);
         EXPECT_GT(b.scroll.state().offset.y, 0);
       }},
      {"leave the rows",
       [](Board& b) {
         b.h.mouse_move({300, 190});
       }},
  };
  // Both modes of the input run the same steps, since an edit reaches the screen by a different
  // route in each.
  for (const bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "the input shown alone" : "the input rebuilding the window");
    Board b(alone);
    for (const Step& s : steps) {
      s.act(b);
      // Copied before whole_image() runs, because that call paints the window again and would
      // replace the result under test.
      const Image partial = b.h.image();
      EXPECT_EQ(differences(partial, b.h.whole_image()), "") << s.what;
    }
    // Without this the comparisons would also pass if no frame had ever been painted partially.
    EXPECT_GT(b.h.window().stats().partial_paints, 0u);
  }
}

TEST(Damage, AnInputShownAloneRepaintsOnlyItsField) {
  Board b(true);
  int changes = 0;
  auto sub = subscribe<TextInputEvent>(b.input, [&](const TextInputEvent& e) {
    if (e.kind == TextInputEvent::Kind::Changed) ++changes;
  });
  b.h.click("field");
  b.h.type("a");
  // Taken after the click and a first letter, so gaining the focus and losing the placeholder stay
  // out of the counted stretch.
  const FrameStats before = b.h.window().stats();
  b.h.type("bc");
  b.h.key("backspace");
  b.h.type_burst("低音鼓");
  const FrameStats after = b.h.window().stats();
  EXPECT_EQ(b.input.read().text(), "ab低音鼓");
  // One for the "a" typed before the snapshot, two for "bc", one for the backspace and three for
  // the burst's characters.
  EXPECT_EQ(changes, 7) << "each edit still says so";
  EXPECT_EQ(after.builds, before.builds);
  EXPECT_EQ(after.full_paints, before.full_paints);
  // b, c and backspace bring a frame each and the burst one more, which makes 4.
  EXPECT_EQ(after.live_paints - before.live_paints, 4u) << "one frame for each key, one for the burst";
}

TEST(Damage, AFrameRepaintsOnlyWhatChanged) {
  Board b;
  b.h.frame();
  b.h.click("field");
  b.h.type("a");
  const FrameStats before = b.h.window().stats();
  const int pictures = b.picture_paints;
  b.h.type("bc");
  const FrameStats after = b.h.window().stats();
  // Equal growth of the two counters means that the paints counted while typing were partial ones.
  EXPECT_EQ(after.full_paints - before.full_paints, after.partial_paints - before.partial_paints)
      << "typing changes no layout";
  EXPECT_EQ(b.picture_paints, pictures) << "the retained picture lies outside what changed";
  // A new layout paints everything.
  b.h.resize(330, 200);
  // Compared with the snapshot from before the resize: the frame that resize() runs must not add a
  // partial paint.
  EXPECT_EQ(b.h.window().stats().partial_paints, after.partial_paints);
}

}  // namespace
}  // namespace tavrin::ui
