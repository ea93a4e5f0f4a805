// A list box's vertical bar read from its scroll handle as a layout leaves it (no window): the thumb, a
// press beside it paging, and the thumb's drag, whose abort puts the list back where the press found it.
#include "widgets/scroll_bar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tavrin::app::widgets {
namespace {

// A list box 200 px high at window y 100 whose content is `content` px high, scrolled to `offset`.
ui::ScrollHandle laid_out(float content, float offset) {
  ui::ScrollHandle s;
  s.state().bounds = {10, 100, 300, 200};
  s.state().max_offset = {0, std::max(0.0f, content - 200)};
  s.state().offset = {0, offset};
  return s;
}

TEST(ScrollBar, TheThumbOfAListBox) {
  EXPECT_FALSE(v_thumb(laid_out(200, 0))) << "the list fits";
  EXPECT_FALSE(v_thumb(laid_out(200.5f, 0))) << "by less than a pixel";
  EXPECT_FALSE(v_thumb(ui::ScrollHandle{})) << "not laid out yet";
  // 800 px of content: a quarter in view, a 50 px thumb; at the end of the 600 px of offsets.
  EXPECT_EQ(v_thumb(laid_out(800, 0)), (Thumb{0, 50}));
  EXPECT_EQ(v_thumb(laid_out(800, 300)), (Thumb{75, 50}));
  EXPECT_EQ(v_thumb(laid_out(800, 600)), (Thumb{150, 50}));
  EXPECT_FLOAT_EQ(v_offset_at(laid_out(800, 0), 75), 300);
  // Across, over the box's width: 300 of 1200 px in view, scrolled half way.
  ui::ScrollHandle across = laid_out(200, 0);
  across.state().max_offset = {900, 0};
  across.state().offset = {450, 0};
  EXPECT_EQ(h_thumb(across), (Thumb{112.5f, 75}));
  EXPECT_FALSE(v_thumb(across));
  EXPECT_FALSE(h_thumb(laid_out(800, 0)));
}

TEST(ScrollBar, APressBesideTheThumbPagesByTheViewport) {
  struct Case {
    const char* what;
    float content, offset, y, want;
  };
  // The thumb of 800 px at offset 300 lies from y 175 to 225. Of 8000 px the thumb is 24 px long over
  // 176 px of free track, 44 px of list a pixel: a page from 7590 would leave 10 px of the list, the
  // thumb at 175.8 over the press 2 px above the track's end.
  const std::vector<Case> cases = {
      {"above the thumb", 800, 300, 120, 100},
      {"below the thumb", 800, 300, 280, 500},
      {"above, near the top: to the top", 800, 100, 101, 0},
      {"below, near the end: to the end", 800, 500, 299, 600},
      {"below, a page leaving too thin a sliver to press: to the end", 8000, 7590, 298, 7800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::ScrollHandle s = laid_out(c.content, c.offset);
    EXPECT_FALSE(press_v_bar(s, c.y)) << "no gesture";
    EXPECT_FLOAT_EQ(s.offset().y, c.want);
  }
  ui::ScrollHandle fits = laid_out(150, 0);
  EXPECT_FALSE(press_v_bar(fits, 150));
  EXPECT_EQ(fits.offset().y, 0);
}

TEST(ScrollBar, TheThumbDragScrollsAndItsAbortGoesBack) {
  ui::ScrollHandle s = laid_out(800, 300);
  // Taken 10 px below its top (y 185): 40 px lower it stands at 115 px of the 150 px free track.
  std::unique_ptr<ThumbDrag> drag = press_v_bar(s, 185);
  ASSERT_TRUE(drag);
  EXPECT_TRUE(drag->active());
  EXPECT_EQ(s.offset().y, 300) << "the press alone does not scroll";
  drag->move({{20, 225}, {}});
  EXPECT_FLOAT_EQ(s.offset().y, 460);
  drag->move({{20, 900}, {}});
  EXPECT_FLOAT_EQ(s.offset().y, 600) << "held at the end";
  drag->move({{20, 0}, {}});
  EXPECT_FLOAT_EQ(s.offset().y, 0) << "held at the top";
  drag->abort();
  EXPECT_FALSE(drag->active());
  EXPECT_EQ(s.offset().y, 300) << "back where the press found it";
  drag->move({{20, 225}, {}});
  EXPECT_EQ(s.offset().y, 300) << "an ended drag moves nothing";
  // Released, the scroll stays; a late abort changes nothing.
  drag = press_v_bar(s, 185);
  ASSERT_TRUE(drag);
  drag->move({{20, 205}, {}});
  drag->release({{20, 225}, {}});
  EXPECT_FALSE(drag->active());
  EXPECT_FLOAT_EQ(s.offset().y, 460);
  drag->abort();
  EXPECT_FLOAT_EQ(s.offset().y, 460);
}

}  // namespace
}  // namespace tavrin::app::widgets
