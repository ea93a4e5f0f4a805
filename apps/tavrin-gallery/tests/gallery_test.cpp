// The gallery page offscreen: every sample the screenshot check reads is laid out and has its colour,
// the live values repaint without a rebuild, and the page's controls work.
#include "gallery.hpp"

#include <gtest/gtest.h>

#include "ui/application.hpp"
#include "ui/testing.hpp"
#include "widgets/probe.hpp"
#include "widgets/setup.hpp"

namespace tavrin::gallery {
namespace {

class GalleryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ui::ensure_application();
    app::setup();
  }
  void SetUp() override {
    app::install_key_bindings(h.window().keymap());
    page = Gallery::create(h.window());
    h.window().set_root(page);
    h.frame();
    h.tick();
    h.mouse_move({1439, 899});
  }
  ui::testing::Harness h{1440, 900};
  ui::Entity<Gallery> page;
};

TEST_F(GalleryTest, SamplesHaveTheirColours) {
  for (const auto& s : Gallery::samples()) {
    auto b = app::probe::get(s.id);
    ASSERT_TRUE(b) << s.id;
    EXPECT_EQ(h.pixel(b->x + s.dx, b->y + s.dy).rgb24(), s.rgb) << s.id;
  }
  const auto bounds = *app::probe::get("gallery");
  EXPECT_EQ(bounds.width, 1440);
}

TEST_F(GalleryTest, LiveValuesRepaintWithoutARebuild) {
  const auto before = h.window().stats();
  Gallery::set_live(h.window(), 1.25);
  h.frame();
  const auto after = h.window().stats();
  EXPECT_EQ(after.builds, before.builds);
  EXPECT_EQ(after.layouts, before.layouts);
  EXPECT_EQ(after.live_paints, before.live_paints + 1);
  EXPECT_GE(after.live_canvases - before.live_canvases, 2u);
}

TEST_F(GalleryTest, MenuAndDialogOpenAndClose) {
  ASSERT_TRUE(app::probe::get("menu:1/8 拍"));
  h.click(h.center("menu:1/8 拍"));
  EXPECT_EQ(page.read().snap, "1/8 拍");
  EXPECT_FALSE(page.read().menu_open);
  h.click("btn-dialog");
  EXPECT_TRUE(page.read().dialog_open);
  h.click({10, 890});  // on the scrim
  EXPECT_FALSE(page.read().dialog_open);
}

}  // namespace
}  // namespace tavrin::gallery
