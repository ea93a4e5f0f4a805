// The scroll-bar thumb every bar draws: its length and place, the bar that is always drawn, the offset a
// drag gives, the page a press beside it turns, and when a list in pixels overflows.
#include "widgets/scroll_thumb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace tavrin::app::widgets {
namespace {

TEST(ScrollThumb, LengthAndPlace) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    float track;
    double total, visible, offset;
    std::optional<Thumb> want;
  };
  const std::vector<Case> cases = {
      {"everything in view", 200, 10, 20, 3, std::nullopt},
      {"exactly in view", 200, 20, 20, 0, std::nullopt},
      {"no track", 0, 100, 5, 0, std::nullopt},
      {"a track of less than nothing", -5, 100, 5, 0, std::nullopt},
      {"no content", 200, 0, -1, 0, std::nullopt},
      {"content of no length known", 200, kNaN, 5, 0, std::nullopt},
      {"half in view, at the end", 200, 100, 50, 50, Thumb{100, 100}},
      {"half in view, at the start", 200, 100, 50, 0, Thumb{0, 100}},
      {"a quarter in view, a third of the way", 400, 100, 25, 25, Thumb{100, 100}},
      {"a sliver in view: the shortest thumb", 200, 1000, 1, 0, Thumb{0, kMinThumb}},
      {"the shortest thumb at the end", 200, 1000, 1, 999, Thumb{200 - kMinThumb, kMinThumb}},
      {"a track shorter than the shortest thumb: the whole track", 10, 100, 5, 0, Thumb{0, 10}},
      {"scrolled before the start: held at the start", 200, 100, 50, -30, Thumb{0, 100}},
      {"scrolled past the end: held at the end", 200, 100, 50, 80, Thumb{100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(thumb(c.track, c.total, c.visible, c.offset), c.want);
    // The bar always drawn fills its track where there is no thumb.
    EXPECT_EQ(thumb_or_track(c.track, c.total, c.visible, c.offset),
              c.want.value_or(Thumb{0, std::max(c.track, 0.0f)}));
  }
}

TEST(ScrollThumb, ADragIsTheInverseAndHeldToTheEnds) {
  struct Case {
    const char* what;
    float track;
    double total, visible;
    float start;
    double want;
  };
  const std::vector<Case> cases = {
      {"the start", 200, 100, 50, 0, 0},
      {"half way along the free track", 200, 100, 50, 50, 25},
      {"the end", 200, 100, 50, 100, 50},
      {"before the start", 200, 100, 50, -40, 0},
      {"past the end", 200, 100, 50, 170, 50},
      {"the shortest thumb: the free track is the track less 24 px", 224, 1000, 1, 100, 499.5},
      {"everything in view", 200, 10, 20, 50, 0},
      {"a thumb as long as its track cannot move", 10, 100, 5, 5, 0},
      {"no track", 0, 100, 5, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(offset_at(c.track, c.total, c.visible, c.start), c.want);
  }
  // Dragged to where it is drawn, the thumb gives back its offset, at every offset of a long list.
  for (double offset = 0; offset <= 950; offset += 47.5) {
    const Thumb t = *thumb(300, 1000, 50, offset);
    EXPECT_NEAR(offset_at(300, 1000, 50, t.start), offset, 1e-3) << offset;
  }
}

TEST(ScrollThumb, APressBesideTheThumbPagesTowardIt) {
  const Thumb t{50, 30};
  struct Case {
    float at;
    int want;
  };
  for (const Case c : {Case{0, -1}, Case{49.5f, -1}, Case{50, 0}, Case{79.9f, 0}, Case{80, 1}, Case{200, 1}})
    EXPECT_EQ(page_direction(t, c.at), c.want) << c.at;
}

// A page is a view toward the press. Near an end, a last page can leave so little of a long list that
// the sliver of track beside the thumb is too thin to press: the pages used to stop there with the end
// out of view while the wheel reached it. A press in the place the thumb takes at that end goes on to it.
TEST(ScrollThumb, APageReachesTheEndsTheWheelReaches) {
  // A 300 px track over 10000 of which 100 in view: a 24 px thumb over 276 px of free track, the end at
  // 9900 (about 36 of content per pixel of track).
  struct Case {
    const char* what;
    double offset;
    float at;
    double want;
  };
  const std::vector<Case> cases = {
      {"below the thumb: a view down", 1000, 200, 1100},
      {"above the thumb: a view up", 1000, 10, 900},
      {"on the thumb: no page", 1000, 30, 1000},
      {"2 px above the track's end, a page leaving 20: to the end", 9780, 298, 9900},
      {"a page short of the thumb's end place: a view", 5000, 299, 5100},
      {"above the end place, the thumb brought over the press: a view", 8100, 250, 8200},
      {"near the top, a page leaving 20: to the top", 120, 1, 0},
      {"past the end: held to it", 9850, 299, 9900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(page_offset(300, 10000, 100, c.offset, c.at), c.want, 1e-6);
  }
  EXPECT_EQ(page_offset(300, 80, 100, 0, 250), 0) << "everything in view";
  // Presses at one spot near the end reach the end from the top, for any length of list.
  for (double total = 1000; total <= 20000; total += 37) {
    double offset = 0;
    for (int i = 0; i < 400; ++i) offset = page_offset(300, total, 100, offset, 297);
    EXPECT_EQ(offset, total - 100) << total;
  }
}

TEST(ScrollThumb, AListOverflowsByAPixelAtLeast) {
  EXPECT_FALSE(overflows(300, 300));
  EXPECT_FALSE(overflows(300.5, 300)) << "the layout's rounding";
  EXPECT_TRUE(overflows(301, 300));
  EXPECT_FALSE(overflows(200, 300));
}

}  // namespace
}  // namespace tavrin::app::widgets
