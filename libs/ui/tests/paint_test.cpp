// Painting, sampled from the rendered image.
#include "ui/paint.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ui/element.hpp"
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

// A banded box (corners from one cached image, the border's straight edges drawn by the caller) looks
// like the body, the band and the border drawn as three rounded boxes, to within rounding.
TEST(Paint, BandedBoxMatchesItsThreeRoundedBoxes) {
  struct Case {
    Color body, band, border;
    float border_w;
  };
  const std::array<Case, 3> cases{
      {{Color::rgb(0x444139), Color::rgb(0xab905d), Color::rgba(0xe6bd72, 0.45F), 1},
       {Color::rgb(0x29313a), Color::rgb(0x3d4a57), Color::rgb(0xedf1f4), 2},
       {Color::rgba(0x444139, 0.45F), Color::rgba(0xab905d, 0.45F), Color::rgba(0x697989, 0.27F), 1}}};
  constexpr float kW = 60, kH = 30, kBand = 12, kR = 3;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case c = cases[i];
    testing::Harness h(180, 50);
    show_canvas(h, [c](Bounds, Painter& p, Window&) {
      // Old way at (10, 10): body, band (rounded, squared off at its bottom), then the border box.
      p.quad({10, 10, kW, kH}, c.body, Corners::all(kR));
      p.quad({10, 10, kW, kBand}, c.band, Corners::all(kR));
      p.fill_rect({10, 10 + kBand - kR, kW, kR}, c.band);
      p.quad({10, 10, kW, kH}, Color{}, Corners::all(kR), Edges::all(c.border_w), c.border);
      // New way at (100, 10): one banded box, then the straight border edges.
      p.banded_box({100, 10, kW, kH}, kR, c.body, kBand, c.band, c.border_w, c.border);
      p.fill_rect({100 + kR, 10, kW - 2 * kR, c.border_w}, c.border);
      p.fill_rect({100 + kR, 10 + kH - c.border_w, kW - 2 * kR, c.border_w}, c.border);
      p.fill_rect({100, 10 + kR, c.border_w, kH - 2 * kR}, c.border);
      p.fill_rect({100 + kW - c.border_w, 10 + kR, c.border_w, kH - 2 * kR}, c.border);
    });
    const bool opaque_band = c.band.a == 255;
    if (opaque_band) {
      EXPECT_EQ(h.pixel(130.5F, 30.5F).rgb24(), c.body.rgb24()) << i;
      EXPECT_EQ(h.pixel(130.5F, 15.5F).rgb24(), c.band.rgb24()) << i;
    }
    for (int y = 8; y < 12 + static_cast<int>(kH); ++y) {
      // A translucent band was drawn twice over its last rows by the old way: those rows are left out.
      if (!opaque_band && y >= 10 + kBand - kR && y < 10 + kBand) continue;
      for (int x = 8; x < 12 + static_cast<int>(kW); ++x) {
        const Color a = h.pixel(static_cast<float>(x) + 0.5F, static_cast<float>(y) + 0.5F);
        const Color b = h.pixel(static_cast<float>(x + 90) + 0.5F, static_cast<float>(y) + 0.5F);
        for (const int shift : {0, 8, 16}) {
          const int ca = static_cast<int>((a.rgb24() >> shift) & 0xff),
                    cb = static_cast<int>((b.rgb24() >> shift) & 0xff);
          ASSERT_LE(std::abs(ca - cb), 2) << "case " << i << " at " << x << "," << y;
        }
      }
    }
  }
}

// A box copied from its kept image has the very pixels `quad` draws, over a busy backdrop, at whole and
// fractional positions, under a clip that cuts it, at both pixel ratios; boxes it cannot copy (large,
// translucent) are drawn by `quad` itself.
TEST(Paint, StampedBoxesMatchTheirQuads) {
  struct Look {
    float w, h, radius, border;
    Color fill, edge;
  };
  const std::array<Look, 7> looks{{{4, 18, 3, 1, Color::rgb(0x8a5a4c), Color::rgb(0xedf1f4)},
                                   {4, 18, 3, 0, Color::rgb(0x8a5a4c), Color{}},
                                   {6, 40.3F, 0, 1, Color::rgb(0x5fa8e0), Color::rgb(0xedf1f4)},
                                   {30, 12, 4, 2, Color{}, Color::rgb(0xe07a5f)},
                                   {12, 12, 6, 1, Color::rgb(0x29313a), Color::rgb(0x36414c)},
                                   {90, 30, 3, 1, Color::rgb(0x29313a), Color::rgb(0x36414c)},
                                   {10, 10, 3, 1, Color::rgba(0x5fa8e0, 0.5F), Color::rgb(0xedf1f4)}}};
  for (const float dpr : {1.0F, 2.0F}) {
    testing::Harness h(240, 300, dpr);
    show_canvas(h, [&looks](Bounds, Painter& p, Window&) {
      for (int x = 0; x < 240; x += 5)
        p.fill_rect({static_cast<float>(x), 0, 5, 300}, Color::rgb(x % 10 ? 0x202830 : 0x503020));
      float y = 4;
      for (const Look& l : looks) {
        for (const float frac : {0.0F, 0.3F, 0.5F, 0.7F}) {
          const float x = 2 + frac * 3;
          const Bounds a{x, y + frac, l.w, l.h}, b{x + 100, y + frac, l.w, l.h};
          p.quad(a, l.fill, Corners::all(l.radius), Edges::all(l.border), l.edge);
          p.stamp_quad(b, l.fill, l.radius, l.border, l.edge);
          y += 2;
        }
        y += l.h + 2;
        if (y > 240) break;
      }
      // Cut by a clip through the middle of the box.
      p.push_clip({0, 270, 240, 9});
      p.quad({20, 265, 8, 20}, Color::rgb(0x8a5a4c), Corners::all(3), Edges::all(1), Color::rgb(0xedf1f4));
      p.stamp_quad({120, 265, 8, 20}, Color::rgb(0x8a5a4c), 3, 1, Color::rgb(0xedf1f4));
      p.pop_clip();
    });
    const Image img = h.image();
    const int off = static_cast<int>(100 * dpr);
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x + off < img.width && x < off; ++x)
        ASSERT_EQ(img.pixel(x, y).rgb24(), img.pixel(x + off, y).rgb24())
            << "ratio " << dpr << " at " << x << "," << y;
  }
}

// A frame that skips clearing the image (its root paints an opaque square box over the whole window)
// leaves nothing of the last frame; a root that leaves pixels unpainted or shows through (narrower,
// rounded, translucent) shows black there, never what the last frame had.
TEST(Paint, AFrameLeavesNothingOfTheLastOne) {
  struct Case {
    const char* name;
    std::function<Element()> root;
    Point at;
    std::uint32_t want;
  };
  const std::vector<Case> cases = {
      {"opaque", [] { return div().size_full().bg(Color::rgb(0x0000ff)); }, {30, 10}, 0x0000ffu},
      {"narrower", [] { return div().w(20).h(20).bg(Color::rgb(0x0000ff)); }, {30, 10}, 0u},
      {"rounded", [] { return div().size_full().bg(Color::rgb(0x00ff00)).rounded(8); }, {0.5F, 0.5F}, 0u},
      {"translucent", [] { return div().size_full().bg(Color::rgba(0xffffff, 0.5F)); }, {30, 10}, 0x808080u},
  };
  for (const Case& c : cases) {
    testing::Harness h(40, 20);
    h.window().set_root_fn([](Window&) { return div().size_full().bg(Color::rgb(0xff0000)); });
    h.frame();
    ASSERT_EQ(h.pixel(30, 10).rgb24(), 0xff0000u);
    h.window().set_root_fn([&c](Window&) { return c.root(); });
    h.frame();
    EXPECT_EQ(h.pixel(c.at.x, c.at.y).rgb24(), c.want) << c.name;
  }
}

// A label cut off from its kept image looks like the same text drawn under a clip, at whole and
// fractional positions, and a second draw (from the kept image) looks like the first.
TEST(Paint, ClippedTextMatchesTextUnderAClip) {
  for (const float frac : {0.0F, 0.3F, 0.5F}) {
    testing::Harness h(200, 60);
    show_canvas(h, [frac](Bounds, Painter& p, Window&) {
      TextStyle st;
      st.size = 12;
      st.line_height = 18;
      st.color = Color::rgb(0xedf1f4);
      st.white_space = WhiteSpace::NoWrap;
      p.push_clip({10 + frac, 5, 40, 18});
      (void)p.text("P01 Pattern 1", {10 + frac, 5}, st);
      p.pop_clip();
      (void)p.text_clipped("P01 Pattern 1", {110 + frac, 5}, st, 40);
      (void)p.text_clipped("P01 Pattern 1", {110 + frac, 30}, st, 40);
    });
    int lit = 0;
    for (int y = 3; y < 25; ++y) {
      for (int x = 8; x < 60; ++x) {
        const auto at = [&](int px, int py) {
          return h.pixel(static_cast<float>(px) + 0.5F, static_cast<float>(py) + 0.5F).rgb24();
        };
        const std::uint32_t a = at(x, y), b = at(x + 100, y), c = at(x + 100, y + 25);
        if (a != kBg) ++lit;
        EXPECT_EQ(b, c) << frac << " at " << x << "," << y;
        for (const int shift : {0, 8, 16}) {
          const int ca = static_cast<int>((a >> shift) & 0xff), cb = static_cast<int>((b >> shift) & 0xff);
          ASSERT_LE(std::abs(ca - cb), 2) << frac << " at " << x << "," << y;
        }
      }
    }
    EXPECT_GT(lit, 20) << "the text was drawn";
  }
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

TEST(Paint, HatchingFollowsItsPhaseAndStaysInsideItsAreaAndClip) {
  testing::Harness h(80, 60);
  show_canvas(h, [](Bounds, Painter& p, Window&) {
    // Lines where x + y ≡ 3 (mod 8); the clip cuts the area's right part off.
    p.push_clip({0, 0, 50, 60});
    p.hatch({10, 10, 60, 40}, Color::rgb(0xffffff), 8, 1, 3);
    p.pop_clip();
  });
  auto lit = [&](int x, int y) {
    return h.pixel(static_cast<float>(x), static_cast<float>(y)).rgb24() != kBg;
  };
  // Along a row the lines are 8 px apart; a pixel whose x + y + 1 ≡ 3 is crossed through its middle.
  int lit_in_row = 0;
  for (int x = 10; x < 50; ++x) {
    if (lit(x, 20)) ++lit_in_row;
    if ((x + 20 + 1) % 8 == 3) {
      EXPECT_TRUE(lit(x, 20)) << x;
    }
    if ((x + 20 + 1) % 8 == 7) {
      EXPECT_FALSE(lit(x, 20)) << x;
    }
  }
  EXPECT_GE(lit_in_row, 5);
  EXPECT_LE(lit_in_row, 15);
  for (int y = 0; y < 60; ++y) {
    EXPECT_FALSE(lit(9, y)) << "left of the area, row " << y;
    EXPECT_FALSE(lit(50, y)) << "right of the clip, row " << y;
  }
  for (int x = 0; x < 80; ++x) {
    EXPECT_FALSE(lit(x, 9)) << "above the area, column " << x;
    EXPECT_FALSE(lit(x, 50)) << "below the area, column " << x;
  }
}

TEST(Paint, ArcsTurnClockwiseOnScreenWithButtCaps) {
  testing::Harness h(80, 40);
  show_canvas(h, [](Bounds, Painter& p, Window&) {
    // Left: from 0° (right) a quarter turn clockwise, down to the bottom. Right: the other way, up to the
    // top.
    p.arc({20, 20}, 10, 0, 90, Color::rgb(0xff0000), 3);
    p.arc({60, 20}, 10, 0, -90, Color::rgb(0x00ff00), 3);
    p.arc({40, 20}, 10, 0, 0, Color::rgb(0xffffff), 3);  // no sweep: nothing
  });
  auto red = [&](float x, float y) { return h.pixel(x, y).rgb24() == 0xff0000u; };
  // On the circle: 45° lies at (27.07, 27.07), 90° at (20, 30); the pixels probed lie wholly inside the
  // stroke.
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
    return div()
        .size_full()
        .bg(Color::rgb(0x000000))
        .flex()
        .gap(10)
        .p(10)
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
    return div()
        .size_full()
        .bg(Color::rgb(0))
        .child(div()
                   .id("b")
                   .mark("b")
                   .w(40)
                   .h(20)
                   .bg(Color::rgb(0x111111))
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
    return div()
        .size_full()
        .bg(Color::rgb(0))
        .child(div()
                   .id("row")
                   .w(200)
                   .h(40)
                   .text_color(Color::rgb(0x404040))
                   .text_size(30)
                   .line_height(40)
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
  EXPECT_EQ(brightest(plain.x, plain.right()).rgb24(), 0xffffffu)
      << "the nested text follows the hover colour";
  EXPECT_EQ(brightest(own.x, own.right()).rgb24(), 0x00ff00u) << "an element's own colour wins";
}

TEST(Paint, ShadowsFadeOutOverTheirBlur) {
  for (float dpr : {1.0F, 2.0F}) {
    SCOPED_TRACE(dpr);
    testing::Harness h(200, 200, dpr);
    h.window().set_root_fn([](Window&) {
      return div()
          .size_full()
          .bg(Color::rgb(0xffffff))
          .child(div()
                     .ml(50)
                     .mt(40)
                     .w(100)
                     .h(60)
                     .bg(Color::rgb(0x20262d))
                     .rounded(4)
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

// Tabular text is drawn run by run: each digit centred in the widest digit's slot, other runs at their
// own advance. Drawn piece by piece by hand, the same text gives the same pixels and the same advance.
TEST(Paint, TabularTextDrawsAsItsPiecesAndAdvancesAsMeasured) {
  TextStyle tab;
  tab.size = 13;
  tab.line_height = 20;
  tab.color = Color::rgb(0xffffff);
  tab.tabular = true;
  TextStyle plain = tab;
  plain.tabular = false;
  for (const std::string text : {"1:07", "-12.5 dB", "x1y", "4096", "增益 0"}) {
    testing::Harness h(160, 60);
    float advance = -1;
    show_canvas(h, [&](Bounds, Painter& p, Window&) {
      advance = p.text(text, {10.25F, 5}, tab);
      const float slot = text_width("8", tab);
      float x = 10.25F;
      std::size_t i = 0;
      while (i < text.size()) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        std::size_t j = i;
        while (j < text.size() && (text[j] >= '0' && text[j] <= '9') == digit) ++j;
        if (digit) {
          for (std::size_t k = i; k < j; ++k) {
            const std::string d(1, text[k]);
            (void)p.text(d, {x + (slot - text_width(d, plain)) / 2, 35}, plain);
            x += slot;
          }
        } else {
          x += p.text(text.substr(i, j - i), {x, 35}, plain);
        }
        i = j;
      }
    });
    EXPECT_EQ(advance, text_width(text, tab)) << text;
    int lit = 0, differ = 0;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 160; ++x) {
        const auto a = h.pixel(static_cast<float>(x), static_cast<float>(5 + y)).rgb24();
        lit += a != kBg ? 1 : 0;
        differ += a != h.pixel(static_cast<float>(x), static_cast<float>(35 + y)).rgb24() ? 1 : 0;
      }
    }
    EXPECT_GT(lit, 20) << text;
    EXPECT_EQ(differ, 0) << text;
  }
}

TEST(Paint, EllipsisCutsTextThatDoesNotFit) {
  testing::Harness h(200, 40);
  h.window().set_root_fn([](Window&) {
    return div()
        .size_full()
        .bg(Color::rgb(0))
        .text_color(Color::rgb(0xffffff))
        .text_size(13)
        .line_height(20)
        .child(div().w(60).truncate().overflow_hidden().child("A very long label that does not fit"))
        .child(
            div().w(60).overflow_hidden().whitespace_nowrap().child("A very long label that does not fit"));
  });
  h.frame();
  // Both clip at 60 px; only the first draws an ellipsis near its right end.
  int lit_first = 0;
  for (int x = 50; x < 60; ++x) {
    for (int y = 0; y < 20; ++y)
      lit_first += h.pixel(static_cast<float>(x), static_cast<float>(y)).r > 128 ? 1 : 0;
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

TEST(Paint, RetainedCanvasRedrawsOnlyWhenItsRevisionOrPlaceChanges) {
  testing::Harness h(40, 40);
  int paints = 0;
  std::uint64_t revision = 1;
  std::uint32_t colour = 0xff0000;
  float width = 20;
  h.window().set_root_fn([&](Window&) {
    return div()
        .size_full()
        .bg(Color::rgb(kBg))
        .child(canvas(nullptr,
                      [&paints, c = colour](Bounds b, Painter& p, Window&) {
                        ++paints;
                        p.fill_rect(b, Color::rgb(c));
                      })
                   .w(width)
                   .h(20)
                   .retain(revision));
  });
  h.frame();
  // The first repeat of a revision paints and keeps the picture; later ones copy it.
  for (int i = 0; i < 3; ++i) {
    h.window().refresh();
    h.frame();
  }
  EXPECT_EQ(paints, 2);
  EXPECT_EQ(h.window().stats().retained_paints, 2u);
  EXPECT_EQ(h.pixel(5, 5).rgb24(), 0xff0000u);
  EXPECT_EQ(h.pixel(25, 5).rgb24(), kBg);
  // A new revision paints anew.
  revision = 2;
  colour = 0x00ff00;
  h.window().refresh();
  h.frame();
  EXPECT_EQ(paints, 3);
  EXPECT_EQ(h.pixel(5, 5).rgb24(), 0x00ff00u);
  // So does a new size under the same revision.
  width = 30;
  h.window().refresh();
  h.frame();
  EXPECT_EQ(paints, 4);
  EXPECT_EQ(h.pixel(25, 5).rgb24(), 0x00ff00u);
}

}  // namespace
}  // namespace tavrin::ui
