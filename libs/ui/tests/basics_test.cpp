/*
 * Lays out a padded flex row through one harness frame, then compares the marked bounds and a few
 * sampled pixels with values worked out by hand.
 */
#include <gtest/gtest.h>

#include "ui/bounds.hpp"
#include "ui/element.hpp"
#include "ui/testing.hpp"
#include "ui/window.hpp"

namespace tavrin::ui {
namespace {

TEST(Basics, RowLayoutAndBackground) {
  testing::Harness h(200, 100);
  h.window().set_root_fn([](Window&) {
    return div()
        .size_full()
        .bg(Color::rgb(0x102030))
        .child(div()
                   .flex()
                   .gap(10)
                   .p(5)
                   .child(div().w(20).h(30).bg(Color::rgb(0xff0000)).mark("a"))
                   .child(div().w(40).h(30).bg(Color::rgb(0x00ff00)).mark("b")));
  });
  h.frame();
  EXPECT_EQ(h.find("a"), (Bounds{5, 5, 20, 30}));
  // Padding 5, the first box's 20 and the gap of 10 put the second box at x = 35.
  EXPECT_EQ(h.find("b"), (Bounds{35, 5, 40, 30}));
  EXPECT_EQ(h.pixel(10, 10).rgb24(), 0xff0000u);
  EXPECT_EQ(h.pixel(40, 10).rgb24(), 0x00ff00u);
  // This point lies outside both boxes, so the root's own background shows.
  EXPECT_EQ(h.pixel(150, 80).rgb24(), 0x102030u);
}

}  // namespace
}  // namespace tavrin::ui
