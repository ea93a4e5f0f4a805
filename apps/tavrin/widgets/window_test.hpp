// The base of a view test in a headless window: the application and the fonts are set up once per suite,
// the bounds registry is cleared before each test, and the window has the size the test names.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace tavrin::app::widgets
