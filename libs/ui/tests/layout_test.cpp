// Flex layout through a real window: each case builds a tree, lays it out at a window size and checks
// the marked bounds.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "ui/bounds.hpp"
#include "ui/element.hpp"
#include "ui/testing.hpp"
#include "ui/window.hpp"

namespace tavrin::ui {
namespace {

// Checks flex layout, text measurement and scrolling by comparing the bounds recorded for marked
// elements with hand-computed pixels. The table test pairs a window size and a tree builder with
// the expected boxes, and one loop runs each case through its own Harness. The remaining tests
// build their trees directly because they need input, a resize or repeated frames. Bounds are read
// after a frame has been laid out, and scrolled content reports its shifted position.
Element box(const char* mark) {
  return div().mark(mark);
}

// One row of the table. The tree is given as a function, so each build of the window gets a fresh
// one. Marks left out of expect are not checked, and the boxes are x, y, width and height in
// window coordinates.
struct LayoutCase {
  const char* name;
  Size window;
  std::function<Element()> build;
  std::map<std::string, Bounds> expect;
};

TEST(Layout, Table) {
  // Two cases worked through: with grow, 130 - 30 = 100 px are free and split 1:3, giving 10 + 25
  // = 35 and 20 + 75 = 95. With shrink, two 100 px boxes in 100 px would lose 50 each, but the
  // first stops at its 70 px minimum and the second absorbs the rest, down to 30. Boxes with no
  // height of their own stretch across the row.
  const std::vector<LayoutCase> cases = {
      {"block children stack, full width",
       {100, 100},
       [] { return div().size_full().p(10).child(box("a").h(20)).child(box("b").h(30).mt(5)); },
       {{"a", {10, 10, 80, 20}}, {"b", {10, 35, 80, 30}}}},
      {"row gap and padding per side",
       {200, 100},
       [] { return div().flex().pl(3).pt(4).gap(6).child(box("a").w(10).h(10)).child(box("b").w(20).h(10)); },
       {{"a", {3, 4, 10, 10}}, {"b", {19, 4, 20, 10}}}},
      {"grow shares free space by factor",
       {130, 50},
       [] { return div().size_full().flex().child(box("a").w(10).grow(1)).child(box("b").w(20).grow(3)); },
       {{"a", {0, 0, 35, 50}}, {"b", {35, 0, 95, 50}}}},
      {"shrink by factor times basis, min width holds",
       {100, 20},
       [] { return div().size_full().flex().child(box("a").w(100).min_w(70)).child(box("b").w(100)); },
       {{"a", {0, 0, 70, 20}}, {"b", {70, 0, 30, 20}}}},
      {"flex-1 with zero basis splits evenly",
       {90, 10},
       [] {
         // An even split of 90 px would give 30 each. The middle box stops at its 20 px maximum,
         // and the 70 px left are shared by the other two, 35 each.
         return div()
             .size_full()
             .flex()
             .child(box("a").flex_1())
             .child(box("b").flex_1().max_w(20))
             .child(box("c").flex_1());
       },
       {{"a", {0, 0, 35, 10}}, {"b", {35, 0, 20, 10}}, {"c", {55, 0, 35, 10}}}},
      {"justify space-between and items centre",
       {100, 40},
       [] {
         // The boxes use 30 of 100 px, so the two spaces between them are 35 px each and the
         // second box starts at 10 + 35 = 45. Centring in 40 px puts the 10 px boxes at y 15 and
         // the 20 px box at y 10.
         return div()
             .size_full()
             .flex()
             .justify_between()
             .items_center()
             .child(box("a").w(10).h(10))
             .child(box("b").w(10).h(20))
             .child(box("c").w(10).h(10));
       },
       {{"a", {0, 15, 10, 10}}, {"b", {45, 10, 10, 20}}, {"c", {90, 15, 10, 10}}}},
      {"justify end and centre",
       {100, 20},
       [] {
         // Both rows are block children and so 100 px wide, leaving 90 px free: all of it goes
         // before the first box, and half of it, 45 px, before the second.
         return div()
             .size_full()
             .child(div().flex().justify_end().h(10).child(box("a").w(10).h(10)))
             .child(div().flex().justify_center().h(10).child(box("b").w(10).h(10)));
       },
       {{"a", {90, 0, 10, 10}}, {"b", {45, 10, 10, 10}}}},
      {"column with percent sizes",
       {200, 100},
       [] { return div().size_full().flex_col().child(box("a").w(Length::pct(50)).h(Length::pct(25))); },
       {{"a", {0, 0, 100, 25}}}},
      {"wrap breaks lines with gaps",
       {50, 100},
       [] {
         // Two boxes and a gap take 45 of the 50 px; a third would need 70 and starts a new line.
         // That line begins at 10 + 5 = 15, because the gap applies between lines as well.
         return div()
             .w(50)
             .flex()
             .flex_wrap()
             .gap(5)
             .child(box("a").w(20).h(10))
             .child(box("b").w(20).h(10))
             .child(box("c").w(20).h(10));
       },
       {{"a", {0, 0, 20, 10}}, {"b", {25, 0, 20, 10}}, {"c", {0, 15, 20, 10}}}},
      {"absolute with insets against the parent",
       {200, 100},
       [] {
         // Insets count from the parent's box at (10, 10) and ignore its 7 px padding. From the
         // right and bottom edges at 110 and 60, the second box lands at 110 - 6 - 8 = 96 and 60 -
         // 4 - 8 = 48. An inset of 0 on all sides fills the parent exactly.
         return div().size_full().child(div()
                                            .relative()
                                            .ml(10)
                                            .mt(10)
                                            .w(100)
                                            .h(50)
                                            .p(7)
                                            .child(box("tl").absolute().top(2).left(3).w(5).h(5))
                                            .child(box("br").absolute().bottom(4).right(6).w(8).h(8))
                                            .child(box("fill").absolute().inset(0)));
       },
       {{"tl", {13, 12, 5, 5}}, {"br", {96, 48, 8, 8}}, {"fill", {10, 10, 100, 50}}}},
      {"absolute children take no room",
       {100, 100},
       [] { return div().flex().child(box("abs").absolute().w(30).h(30)).child(box("a").w(10).h(10)); },
       {{"a", {0, 0, 10, 10}}, {"abs", {0, 0, 30, 30}}}},
      {"sizes clamp at zero on a narrow panel",
       {10, 10},
       [] { return div().size_full().flex().px(8).child(box("a").flex_1().px(6).min_w(0)); },
       {{"a", {8, 0, 0, 10}}}},
      {"margin per side in a row",
       {100, 30},
       [] { return div().flex().child(box("a").w(10).h(10).ml(4).mr(6).mt(2)).child(box("b").w(10).h(10)); },
       {{"a", {4, 2, 10, 10}}, {"b", {20, 0, 10, 10}}}},
      {"a long label shrinks from a zero basis; the icon keeps its place",
       {300, 50},
       [] {
         // Border and padding leave 120 - 2 - 16 = 102 px from x 9. The icon and the gap take 16,
         // so the label gets 86 and the icon starts at 9 + 86 + 4 = 99. Inside the border 26 px of
         // height remain, which centres the label at y 4 and the icon at y 8.
         return div().flex().items_start().child(div()
                                                     .w(120)
                                                     .h(28)
                                                     .px(8)
                                                     .border(1, Color::rgb(0x36414c))
                                                     .flex()
                                                     .items_center()
                                                     .justify_between()
                                                     .gap(4)
                                                     .child(div()
                                                                .mark("label")
                                                                .flex_1()
                                                                .min_w(0)
                                                                .overflow_hidden()
                                                                .truncate()
                                                                .text_size(13)
                                                                .line_height(20)
                                                                .child("一个名字很长很长很长的预置"))
                                                     .child(svg("icons/none.svg").mark("caret").size(12)));
       },
       {{"label", {9, 4, 86, 20}}, {"caret", {99, 8, 12, 12}}}},
      {"nested rows shrink to their contents' minimum",
       {100, 20},
       [] {
         // The contents want 100 + 40 + 100 px in a 100 px window. Box b is fixed, and an equal
         // shrink would leave a at 30, but its inner 60 px box cannot shrink, so a stops at 60 and
         // c gives up everything, down to 0.
         return div()
             .size_full()
             .flex()
             .child(div().mark("a").flex().child(div().w(60).h(10).flex_none()).child(div().w(40).h(10)))
             .child(box("b").w(40).h(10).flex_none())
             .child(box("c").w(100).h(10));
       },
       {{"a", {0, 0, 60, 20}}, {"b", {60, 0, 40, 10}}, {"c", {100, 0, 0, 10}}}},
      {"min and max height in a column",
       {50, 200},
       [] {
         // Box a would take all the free height but stops at 40. Box b asks for 5 and is raised to
         // 12, directly below a.
         return div().size_full().flex_col().child(box("a").grow(1).max_h(40)).child(box("b").h(5).min_h(12));
       },
       {{"a", {0, 0, 50, 40}}, {"b", {0, 40, 50, 12}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse marks such as "a" and "b". Without clearing, a mark that a case failed to
    // lay out could still be found with the bounds of an earlier case.
    clear_bounds();
    testing::Harness h(static_cast<int>(c.window.width), static_cast<int>(c.window.height));
    // The root function captures its own copy of the builder, so it does not depend on the loop's
    // reference into the table.
    auto build = c.build;
    h.window().set_root_fn([build](Window&) { return build(); });
    h.frame();
    for (const auto& [id, b] : c.expect) {
      auto got = h.find(id);
      // A missing mark ends the whole test, since the bounds are dereferenced next. A wrong box is
      // only recorded, and the remaining marks and cases still run.
      ASSERT_TRUE(got.has_value()) << id;
      EXPECT_EQ(*got, b) << id << ": got " << got->x << "," << got->y << " " << got->width << "x"
                         << got->height;
    }
  }
}

TEST(Layout, TextIsMeasuredAndKeptOnOneLineWhenNoWrap) {
  testing::Harness h(300, 100);
  h.window().set_root_fn([](Window&) {
    return div()
        .flex()
        .items_start()
        .text_size(13)
        .line_height(20)
        .child(div().mark("t").whitespace_nowrap().child("一二三四五六七八九十 long text"))
        .child(div().mark("after").w(10).h(10));
  });
  h.frame();
  auto t = h.find("t");
  ASSERT_TRUE(t);
  // A height equal to the line height shows that the text stayed on one line. The width depends on
  // the font, so it is checked only against a lower bound and against where the next box starts.
  EXPECT_EQ(t->height, 20);
  EXPECT_GT(t->width, 100);
  EXPECT_EQ(h.find("after")->x, t->width);
}

TEST(Layout, ScrolledBoxScrollsByWheelAndIntoView) {
  testing::Harness h(100, 100);
  ScrollHandle scroll;
  // The handle is captured by value, yet the copy outside sees the offsets change: copies share
  // one scroll state.
  h.window().set_root_fn([scroll](Window&) {
    Element list = div().mark("list").h(50).w(100).flex_col().overflow_y_scroll().track_scroll(scroll);
    for (int i = 0; i < 10; ++i) list.child(div().mark("row" + std::to_string(i)).h(20));
    return div().size_full().child(list);
  });
  h.frame();
  // Ten rows of 20 px make 200 px in a 50 px view, so the offset can reach 150. The rows keep
  // their height even though the column is shorter.
  EXPECT_EQ(scroll.max_offset().y, 150);
  EXPECT_EQ(h.find("row0")->y, 0);
  // A negative wheel delta scrolls towards the end, so the offset becomes +30 and row 2 moves from
  // y 40 to y 10.
  h.wheel({10, 10}, 0, -30);
  EXPECT_EQ(scroll.offset().y, 30);
  EXPECT_EQ(h.find("row2")->y, 10);
  h.wheel({10, 10}, 0, -1000);
  EXPECT_EQ(scroll.offset().y, 150) << "clamped at the end";
  // The request takes effect when the list is next laid out, hence the refresh and frame. Row 1
  // covers 20..40 and lies above the current view, so it is brought to the top edge.
  scroll.scroll_to_item(1);
  h.window().refresh();
  h.frame();
  EXPECT_EQ(scroll.offset().y, 20) << "least scroll that shows row 1";
  // From offset 20 the view shows 20..70 and row 5 lies below it, so its bottom edge is aligned
  // instead: 120 - 50 = 70.
  scroll.scroll_to_item(5);
  h.window().refresh();
  h.frame();
  EXPECT_EQ(scroll.offset().y, 70) << "row 5 (100..120) fits at the bottom of a 50 px view";
}

TEST(Layout, ScrollPositionWithoutAHandleSurvivesRebuilds) {
  testing::Harness h(100, 100);
  h.window().set_root_fn([](Window&) {
    // The list has an id but no tracked handle, so the window itself must carry the offset over to
    // the tree built by the refresh. With 40 px scrolled, the third row sits at y 0.
    Element list = div().id("list").h(50).w(100).flex_col().overflow_y_scroll();
    for (int i = 0; i < 10; ++i) list.child(div().mark("r" + std::to_string(i)).h(20));
    return div().size_full().child(list);
  });
  h.frame();
  h.wheel({10, 10}, 0, -40);
  h.window().refresh();
  h.frame();
  EXPECT_EQ(h.find("r2")->y, 0);
}

TEST(Layout, ResizeRebuildsWithTheNewViewport) {
  testing::Harness h(100, 100);
  h.window().set_root_fn([](Window& w) { return div().mark("v").w(w.viewport().width / 2).h(10); });
  h.frame();
  EXPECT_EQ(h.find("v")->width, 50);
  // No frame() follows: the resize itself runs the root function again, which reads the new
  // viewport and gives 300 / 2 = 150.
  h.resize(300, 100);
  EXPECT_EQ(h.find("v")->width, 150);
}

}  // namespace
}  // namespace tavrin::ui
