#include <gtest/gtest.h>

#include "ui/element.hpp"
#include "ui/testing.hpp"
#include "ui/window.hpp"

namespace tavrin::ui {
namespace {

// Views that hold something while a key or button is down (a sounding note) must hear when the window
// stops being the active one, since the key's release then goes elsewhere.
TEST(Deactivate, ListenersHearItUntilTheirSubscriptionEnds) {
  testing::Harness h(100, 100);
  h.window().set_root_fn([](Window&) { return div().size_full(); });
  h.frame();
  int heard = 0;
  Subscription sub = h.window().on_deactivate([&](Window&) { ++heard; });
  h.deactivate();
  EXPECT_EQ(heard, 1);
  sub.reset();
  h.deactivate();
  EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace tavrin::ui
