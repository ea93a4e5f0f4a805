// Vector images, decoded images, wrapped text, pinch and hover callbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/application.hpp"
#include "ui/element.hpp"
#include "ui/image.hpp"
#include "ui/paint.hpp"
#include "ui/testing.hpp"
#include "ui/window.hpp"

namespace tavrin::ui {
namespace {

// Each test gives a harness window a root function, runs a frame and then reads back sampled
// pixels, the bounds of marked elements or the values its callbacks recorded. Images are also
// written to disk and loaded again before they are shown. The asset source is set outside the
// harness, so the test that installs one also takes it away.
constexpr const char* kSquareSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'><rect x='2' y='2' width='12' height='12' "
    "fill='black'/></svg>";

TEST(Media, SvgIsTintedWithTheTextColourAndMissingAssetsDrawNothing) {
  set_asset_source([](std::string_view p) -> std::expected<std::string, std::string> {
    if (p == "icons/square.svg") return std::string(kSquareSvg);
    return std::unexpected("not found: " + std::string(p));
  });
  testing::Harness h(100, 40);
  h.window().set_root_fn([](Window&) {
    return div()
        .size_full()
        .bg(Color::rgb(0x101010))
        .flex()
        .gap(4)
        .child(svg("icons/square.svg").size(16).text_color(Color::rgb(0xb0bac5)))
        .child(div().text_color(Color::rgb(0x66727f)).child(svg("icons/square.svg").size(16)))
        .child(svg("icons/missing.svg").size(16).mark("missing"));
  });
  h.frame();
  // The row places the icons at x = 0, 20 and 40 (16 wide, gap 4), so 8, 28 and 48 are their
  // middles. The square starts 2 px in, which leaves (1, 1) as background.
  EXPECT_EQ(h.pixel(8, 8).rgb24(), 0xb0bac5u);
  EXPECT_EQ(h.pixel(1, 1).rgb24(), 0x101010u);
  EXPECT_EQ(h.pixel(28, 8).rgb24(), 0x66727fu) << "inherited colour";
  EXPECT_EQ(h.find("missing")->width, 16) << "keeps its size";
  EXPECT_EQ(h.pixel(48, 8).rgb24(), 0x101010u);
  set_asset_source(nullptr);
}

TEST(Media, ImagesDecodeAndFitKeepingTheAspect) {
  Image src;
  src.width = 4;
  src.height = 2;
  src.rgba.assign(4 * 2 * 4, 255);
  // Byte 1 of each RGBA pixel is green; zeroing it leaves 255, 0, 255, 255.
  for (std::size_t i = 0; i < 8; ++i) src.rgba[i * 4 + 1] = 0;  // magenta
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("tavrin-ui-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "m.png").string();
  ASSERT_TRUE(save_png(src, path));
  auto img = load_image(path);
  ASSERT_TRUE(img);
  EXPECT_EQ((*img)->width, 4);
  EXPECT_EQ((*img)->pixel(0, 0).rgb24(), 0xff00ffu);
  EXPECT_FALSE(load_image((dir / "absent.png").string()));
  EXPECT_FALSE(decode_image("not an image"));
  std::filesystem::remove_all(dir);

  testing::Harness h(100, 100);
  // The file is already gone here, so the frame can only draw from the decoded image that the
  // lambda holds.
  h.window().set_root_fn(
      [img](Window&) { return div().size_full().bg(Color::rgb(0)).child(ui::img(*img).w(40).h(40)); });
  h.frame();
  // Fitted to 40 px wide, the 4x2 image is 20 px high and centred at y = 10 to 30: y = 20 hits it,
  // y = 5 the band above.
  EXPECT_EQ(h.pixel(20, 20).rgb24(), 0xff00ffu);
  EXPECT_EQ(h.pixel(20, 5).rgb24(), 0u) << "a 2:1 image in a square leaves bands";
}

TEST(Media, WrappedTextGrowsInHeight) {
  testing::Harness h(200, 200);
  h.window().set_root_fn([](Window&) {
    return div().w(80).text_size(13).line_height(20).child(
        div().mark("p").child("one two three four five six seven"));
  });
  h.frame();
  // At least two lines of 20 px; the remainder check below accepts whole lines only, so the exact
  // wrap may vary with the font.
  EXPECT_GE(h.find("p")->height, 40);
  EXPECT_EQ(static_cast<int>(h.find("p")->height) % 20, 0);
  EXPECT_EQ(h.find("p")->width, 80);
}

TEST(Media, PinchAndHoverCallbacks) {
  testing::Harness h(100, 100);
  std::vector<float> pinches;
  std::vector<bool> hovers;
  h.window().set_root_fn([&](Window&) {
    return div().size_full().child(
        div()
            .id("z")
            .w(50)
            .h(50)
            .on_pinch([&](const PinchEvent& e, Window&) { pinches.push_back(e.delta); })
            .on_hover([&](bool in, Window&) { hovers.push_back(in); }));
  });
  h.frame();
  h.pinch({10, 10}, 0.25F);
  // Outside the 50x50 box, so its delta must not be recorded.
  h.pinch({80, 80}, 0.5F);
  EXPECT_EQ(pinches, (std::vector<float>{0.25F}));
  h.mouse_move({10, 10});
  // A move within the box must not report entering again.
  h.mouse_move({12, 12});
  h.mouse_move({90, 90});
  EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace tavrin::ui
