// Painting, sampled from the rendered image.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ui/element.hpp"
#include "ui/paint.hpp"
#include "ui/testing.hpp"
#include "ui/window.hpp"

namespace tavrin::ui {
namespace {

constexpr std::uint32_t kBg = 0x101010;

void show_canvas(testing::Harness& h, PaintFn paint) {
  h.window().set_root_fn([paint](Window&) {
    return div().size_full().bg(Color::rgb(kBg)).child(canvas(nullptr, paint).size_full());
  });
  h.frame();
}

TEST(Paint, DashedLinePixels) {
  testing::Harness h(40, 40);
  show_canvas(h, [](Bounds, Painter& p, Window&) {
    std::array<Point, 2> pts{Point{10, 20.5F}, Point{20, 20.5F}};
    p.dashed_polyline(pts, Color::rgb(0xffffff), 1, 2, 3);
  });
  // Dashes cover 0–2 and 5–7 px along the line.
  const std::string expect = "11000110000";
  for (int i = 0; i <= 10; ++i) {
    const bool on = h.pixel(10.0F + static_cast<float>(i), 20).rgb24() == 0xffffffu;
    EXPECT_EQ(on, expect[static_cast<std::size_t>(i)] == '1') << "x offset " << i;
  }
  EXPECT_EQ(h.pixel(11, 19).rgb24(), kBg) << "one pixel thick";
}

TEST(Paint, DashesRunOnAcrossCorners) {
  testing::Harness h(40, 40);
  show_canvas(h, [](Bounds, Painter& p, Window&) {
    // 4 px along x then down: dash 3, gap 3 → the second dash starts at 6 px along, i.e. 2 px down.
    std::array<Point, 3> pts{Point{10, 10.5F}, Point{14.5F, 10.5F}, Point{14.5F, 20}};
    p.dashed_polyline(pts, Color::rgb(0xffffff), 1, 3, 3);
  });
  EXPECT_EQ(h.pixel(11, 10).rgb24(), 0xffffffu);
  EXPECT_EQ(h.pixel(13, 10).rgb24(), kBg);
  EXPECT_EQ(h.pixel(14, 11).rgb24(), kBg);
  EXPECT_EQ(h.pixel(14, 13).rgb24(), 0xffffffu);
}

TEST(Paint, FewPointsDrawNothingAndEvenOddLeavesTheOverlapEmpty) {
  testing::Harness h(60, 60);
  show_canvas(h, [](Bounds, Painter& p, Window&) {
    std::array<Point, 1> one{Point{5, 5}};
    p.polyline(one, Color::rgb(0xff0000), 3);
    p.dashed_polyline(one, Color::rgb(0xff0000), 3, 2, 2);
    std::array<Point, 2> two{Point{5, 5}, Point{30, 5}};
    p.fill_polygon(two, Color::rgb(0xff0000));
    // Two overlapping squares as one path: the shared part is covered twice → unfilled.
    std::array<Point, 10> pts{Point{10, 20}, Point{40, 20}, Point{40, 50}, Point{10, 50}, Point{10, 20},
                              Point{25, 35}, Point{55, 35}, Point{55, 58}, Point{25, 58}, Point{25, 35}};
    p.fill_polygon(pts, Color::rgb(0x00ff00));
  });
  EXPECT_EQ(h.pixel(5, 5).rgb24(), kBg);
  EXPECT_EQ(h.pixel(20, 5).rgb24(), kBg);
  EXPECT_EQ(h.pixel(15, 25).rgb24(), 0x00ff00u);
  EXPECT_EQ(h.pixel(30, 40).rgb24(), kBg) << "covered twice";
  EXPECT_EQ(h.pixel(50, 50).rgb24(), 0x00ff00u);
}

TEST(Paint, ArcsTurnClockwiseOnScreenWithButtCaps) {
  testing::Harness h(80, 40);
  show_canvas(h, [](Bounds, Painter& p, Window&) {
    // Left: from 0° (right) a quarter turn clockwise, down to the bottom. Right: the other way, up to the top.
    p.arc({20, 20}, 10, 0, 90, Color::rgb(0xff0000), 3);
    p.arc({60, 20}, 10, 0, -90, Color::rgb(0x00ff00), 3);
    p.arc({40, 20}, 10, 0, 0, Color::rgb(0xffffff), 3);  // no sweep: nothing
  });
  auto red = [&](float x, float y) { return h.pixel(x, y).rgb24() == 0xff0000u; };
  // On the circle: 45° lies at (27.07, 27.07), 90° at (20, 30); the pixels probed lie wholly inside the stroke.
  EXPECT_TRUE(red(27.2F, 27.2F));
  EXPECT_TRUE(red(20.5F, 30.2F)) << "reaches the bottom";
  EXPECT_TRUE(red(29.8F, 20.5F)) << "starts at the right";
  EXPECT_EQ(h.pixel(18.5F, 30.2F).rgb24(), kBg) << "butt cap: nothing past the end";
  EXPECT_EQ(h.pixel(20.5F, 10.2F).rgb24(), kBg) << "the top is not part of the arc";
  EXPECT_EQ(h.pixel(10.2F, 20.5F).rgb24(), kBg);
  EXPECT_EQ(h.pixel(60.5F, 10.2F).rgb24(), 0x00ff00u) << "a negative sweep turns up";
  EXPECT_EQ(h.pixel(60.5F, 30.2F).rgb24(), kBg);
  EXPECT_EQ(h.pixel(40.5F, 10.2F).rgb24(), kBg);
  EXPECT_EQ(h.pixel(49.8F, 20.5F).rgb24(), kBg);
}

TEST(Paint, BordersPerSideRadiusAndOpacity) {
  testing::Harness h(100, 60);
  h.window().set_root_fn([](Window&) {
    return div().size_full().bg(Color::rgb(0x000000)).flex().gap(10).p(10)
        .child(div().w(20).h(20).bg(Color::rgb(0x204060)).border_l(3).border_color(Color::rgb(0xff0000)))
        .child(div().w(20).h(20).bg(Color::rgb(0xffffff)).opacity(0.5F))
        .child(div().w(20).h(20).bg(Color::rgb(0x00ff00)).rounded(10));
  });
  h.frame();
  EXPECT_EQ(h.pixel(11, 15).rgb24(), 0xff0000u);
  EXPECT_EQ(h.pixel(13, 15).rgb24(), 0x204060u);
  EXPECT_EQ(h.pixel(29, 10).rgb24(), 0x204060u) << "no top border";
  const Color half = h.pixel(45, 15);
  EXPECT_NEAR(half.r, 128, 2);
  EXPECT_EQ(h.pixel(80, 20).rgb24(), 0x00ff00u);
  EXPECT_EQ(h.pixel(71, 11).rgb24(), 0x000000u) << "the rounded corner is cut";
}

TEST(Paint, HoverAndPressedLooksFollowThePointer) {
  testing::Harness h(100, 60);
  h.window().set_root_fn([](Window&) {
    return div().size_full().bg(Color::rgb(0)).child(
        div().id("b").mark("b").w(40).h(20).bg(Color::rgb(0x111111))
            .hover([](Style& s) { s.background = Color::rgb(0x333e49); })
            .active([](Style& s) { s.background = Color::rgb(0x3d4a57); }));
  });
  h.frame();
  EXPECT_EQ(h.pixel(5, 5).rgb24(), 0x111111u);
  h.mouse_move({5, 5});
  EXPECT_EQ(h.pixel(5, 5).rgb24(), 0x333e49u);
  const auto builds = h.window().stats().builds;
  h.mouse_down({5, 5});
  EXPECT_EQ(h.pixel(5, 5).rgb24(), 0x3d4a57u);
  h.mouse_up({5, 5});
  EXPECT_EQ(h.pixel(5, 5).rgb24(), 0x333e49u);
  h.mouse_move({80, 50});
  EXPECT_EQ(h.pixel(5, 5).rgb24(), 0x111111u);
  EXPECT_EQ(h.window().stats().builds, builds) << "hover looks repaint without a rebuild";
}

TEST(Paint, HoverTextColourReachesNestedTextAndIcons) {
  testing::Harness h(200, 40);
  h.window().set_root_fn([](Window&) {
    return div().size_full().bg(Color::rgb(0)).child(
        div().id("row").w(200).h(40).text_color(Color::rgb(0x404040)).text_size(30).line_height(40)
            .hover([](Style& s) { s.text.color = Color::rgb(0xffffff); })
            .flex()
            .child(div().mark("plain").child("\u2588\u2588"))
            .child(div().mark("own").text_color(Color::rgb(0x00ff00)).child("\u2588\u2588")));
  });
  h.frame();
  // The brightest pixel of the middle half of a box (glyph edges blend with their neighbours).
  auto brightest = [&](float x0, float x1) {
    Color best{};
    const float q = (x1 - x0) / 4;
    for (float x = x0 + q; x < x1 - q; x += 1) {
      const Color c = h.pixel(x, 20);
      if (c.r + c.g + c.b > best.r + best.g + best.b) best = c;
    }
    return best;
  };
  const Bounds plain = *h.find("plain"), own = *h.find("own");
  EXPECT_EQ(brightest(plain.x, plain.right()).rgb24(), 0x404040u);
  EXPECT_EQ(brightest(own.x, own.right()).rgb24(), 0x00ff00u);
  h.mouse_move({190, 20});
  EXPECT_EQ(brightest(plain.x, plain.right()).rgb24(), 0xffffffu) << "the nested text follows the hover colour";
  EXPECT_EQ(brightest(own.x, own.right()).rgb24(), 0x00ff00u) << "an element's own colour wins";
}

TEST(Paint, ShadowsFadeOutOverTheirBlur) {
  for (float dpr : {1.0F, 2.0F}) {
    SCOPED_TRACE(dpr);
    testing::Harness h(200, 200, dpr);
    h.window().set_root_fn([](Window&) {
      return div().size_full().bg(Color::rgb(0xffffff)).child(
          div().ml(50).mt(40).w(100).h(60).bg(Color::rgb(0x20262d)).rounded(4)
              .shadow({Color::rgba(0, 0.5F), {0, 8}, 24, 0}));
    });
    h.frame();
    const int just_below = h.pixel(100, 102).r, further = h.pixel(100, 120).r, beyond = h.pixel(100, 140).r;
    EXPECT_LT(just_below, further);
    EXPECT_LT(further, beyond);
    EXPECT_EQ(beyond, 255) << "nothing past the blur";
    EXPECT_GT(just_below, 127) << "never darker than the shadow colour";
    EXPECT_EQ(h.pixel(100, 70).rgb24(), 0x20262du) << "the box itself";
  }
}

TEST(Paint, TabularDigitsShareOneWidthAndTextIsPlain) {
  TextStyle s;
  s.size = 13;
  s.line_height = 20;
  s.tabular = true;
  testing::Harness h(10, 10);  // the text system needs the application
  EXPECT_EQ(text_width("111", s), text_width("888", s));
  EXPECT_EQ(text_width("1:00", s), text_width("8:88", s));
  s.tabular = false;
  EXPECT_GT(text_width("<b>x</b>", s), text_width("x", s) * 3) << "markup is measured as typed";
}

TEST(Paint, EllipsisCutsTextThatDoesNotFit) {
  testing::Harness h(200, 40);
  h.window().set_root_fn([](Window&) {
    return div().size_full().bg(Color::rgb(0)).text_color(Color::rgb(0xffffff)).text_size(13).line_height(20)
        .child(div().w(60).truncate().overflow_hidden().child("A very long label that does not fit"))
        .child(div().w(60).overflow_hidden().whitespace_nowrap().child("A very long label that does not fit"));
  });
  h.frame();
  // Both clip at 60 px; only the first draws an ellipsis near its right end.
  int lit_first = 0;
  for (int x = 50; x < 60; ++x) {
    for (int y = 0; y < 20; ++y) lit_first += h.pixel(static_cast<float>(x), static_cast<float>(y)).r > 128 ? 1 : 0;
  }
  for (int x = 60; x < 100; ++x) EXPECT_EQ(h.pixel(static_cast<float>(x), 30).rgb24(), 0u);
  EXPECT_GT(lit_first, 0);
}

TEST(Paint, DevicePixelRatioScalesTheImage) {
  testing::Harness h(50, 30, 2);
  h.window().set_root_fn([](Window&) {
    return div().size_full().bg(Color::rgb(0)).child(div().ml(10).w(10).h(10).bg(Color::rgb(0xff0000)));
  });
  h.frame();
  const Image img = h.image();
  EXPECT_EQ(img.width, 100);
  EXPECT_EQ(img.height, 60);
  EXPECT_EQ(img.pixel(20, 0).rgb24(), 0xff0000u);
  EXPECT_EQ(img.pixel(19, 0).rgb24(), 0u);
  EXPECT_EQ(h.pixel(10.5F, 5).rgb24(), 0xff0000u);
}

}  // namespace
}  // namespace tavrin::ui
