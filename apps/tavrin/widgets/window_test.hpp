// The base of a view test in a headless window: the application and the fonts are set up once per suite,
// the bounds registry is cleared before each test, and the window has the size the test names.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"

namespace tavrin::app::widgets {

template <int Width, int Height>
class WindowTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    ui::ensure_application();
    setup();
  }
  void SetUp() override { ui::clear_bounds(); }

  ui::testing::Harness h{Width, Height};
};

// The pointer of a knob dial at the middle of its range stands straight up from the centre `c` (whole
// pixels): 2 px wide, from radius `from` to radius `to`, in `colour`. Checks its two columns over the rows
// it covers wholly, the columns beside them and the rows beyond its ends, so a dial one pixel off fails.
inline ::testing::AssertionResult upright_pointer(const ui::testing::Harness& h, ui::Point c, float from,
                                                  float to, std::uint32_t colour) {
  const float top = std::ceil(c.y - to);
  const float end = std::floor(c.y - from);  // the first row it does not cover wholly
  auto is = [&](float x, float y) { return h.pixel(x, y).rgb24() == colour; };
  for (float y = top; y < end; ++y) {
    if (!is(c.x - 1, y) || !is(c.x, y)) return ::testing::AssertionFailure() << "no pointer at row " << y;
    if (is(c.x - 2, y) || is(c.x + 1, y))
      return ::testing::AssertionFailure() << "a wider pointer at row " << y;
  }
  if (is(c.x, top - 1) || is(c.x, std::ceil(c.y - from)))
    return ::testing::AssertionFailure() << "the pointer runs past its ends";
  return ::testing::AssertionSuccess();
}

}  // namespace tavrin::app::widgets
