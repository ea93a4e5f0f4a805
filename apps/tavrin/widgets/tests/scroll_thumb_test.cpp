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

TEST(ScrollThumb, AListOverflowsByAPixelAtLeast) {
  EXPECT_FALSE(overflows(300, 300));
  EXPECT_FALSE(overflows(300.5, 300)) << "the layout's rounding";
  EXPECT_TRUE(overflows(301, 300));
  EXPECT_FALSE(overflows(200, 300));
}

}  // namespace
}  // namespace tavrin::app::widgets
