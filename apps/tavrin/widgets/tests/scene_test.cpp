// The drawing records replayed in a headless window: paint order within a layer, each layer held to its
// clip, antialiasing per shape whatever the layer before left behind, and texts cut, aligned and kept
// inside their room.
#include "widgets/scene.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/paint.hpp"
#include "widgets/theme.hpp"
#include "widgets/window_test.hpp"

namespace tavrin::app::scene {
namespace {

constexpr std::uint32_t kBg = theme::kWindowBg;
constexpr std::uint32_t kRed = 0xe04040, kGreen = 0x40c040, kBlue = 0x4060e0;

Quad box(Rect r, std::uint32_t c) {
  return {r, Colour{c}, std::nullopt, 0, std::nullopt};
}
Layer clipped(Rect r) {
  Layer l;
  l.clip = r;
  return l;
}
// A right triangle with its long side from (x + 40, y) to (x, y + 40).
Shape triangle(float x, float y, std::uint32_t c, bool antialiased) {
  Shape s;
  s.kind = Shape::Kind::Fill;
  s.points = {{x, y}, {x + 40, y}, {x, y + 40}};
  s.colour = {c};
  s.antialiased = antialiased;
  return s;
}

class Replay : public widgets::WindowTest<300, 200> {
 protected:
  // Replays `scene` at (20, 10) on the window's colour; `aa` is the painter's antialiasing before and
  // after the replay.
  void show(Scene scene, Options options = {}) {
    h.window().set_root_fn([scene, options, this](ui::Window&) {
      ui::Element root = ui::div();
      root.size_full().bg(theme::rgb(kBg)).relative();
      root.child(ui::canvas({}, [scene, options, this](ui::Bounds b, ui::Painter& p, ui::Window&) {
                   aa_before = p.antialiasing();
                   replay(p, scene, {b.x + 20, b.y + 10}, options);
                   aa_after = p.antialiasing();
                 }).size_full());
      return root;
    });
    h.frame();
  }
  std::uint32_t at(float x, float y) const { return h.pixel(20 + x, 10 + y).rgb24(); }
  // How many pixels of the square (x, y, n × n) are neither `a` nor `b`: blends along an edge.
  int blended(float x, float y, int n, std::uint32_t a, std::uint32_t b) const {
    int k = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const std::uint32_t c = at(x + static_cast<float>(i), y + static_cast<float>(j));
        k += c != a && c != b ? 1 : 0;
      }
    return k;
  }
  // The leftmost column of the rows [y, y + 16) that differs from the background; -1 when none does.
  int ink_left(float y) const {
    for (int x = -20; x < 280; ++x)
      for (int j = 0; j < 16; ++j)
        if (at(static_cast<float>(x), y + static_cast<float>(j)) != kBg) return x;
    return -1;
  }
  bool aa_before = false, aa_after = false;
};

TEST_F(Replay, PaintOrderAndClips) {
  struct Probe {
    float x, y;
    std::uint32_t rgb;
  };
  struct Case {
    const char* name;
    std::function<Scene()> scene;
    std::vector<Probe> probes;
  };
  const std::vector<Case> cases = {
      {"a layer draws only inside its clip",
       [] {
         Layer l = clipped({10, 10, 20, 20});
         l.quads.push_back(box({0, 0, 100, 100}, kRed));
         return Scene{l};
       },
       {{5, 5, kBg}, {15, 15, kRed}, {35, 15, kBg}}},
      {"the shapes go after the first `shapes_at` quads, under the rest",
       [] {
         Layer l;
         l.quads = {box({0, 0, 60, 40}, kBlue), box({30, 0, 30, 40}, kGreen)};
         Shape band;
         band.points = {{0, 20}, {60, 20}};
         band.colour = {kRed};
         band.width = 10;
         l.shapes.push_back(band);
         l.shapes_at = 1;
         return Scene{l};
       },
       {{15, 20, kRed}, {15, 5, kBlue}, {45, 20, kGreen}}},
      {"circles over the quads",
       [] {
         Layer l;
         l.quads.push_back(box({0, 0, 60, 60}, kBlue));
         l.circles.push_back({{30, 30}, 10, {kRed}, {{kRed}, 1.5f}});
         return Scene{l};
       },
       {{30, 30, kRed}, {5, 5, kBlue}}},
      {"a hatching fills its layer's clip only",
       [] {
         Layer l = clipped({0, 0, 40, 40});
         Shape s;
         s.kind = Shape::Kind::Hatch;
         s.colour = {kRed};
         s.width = 40;  // wider than its spacing: the whole clip
         s.spacing = 8;
         l.shapes.push_back(s);
         return Scene{l};
       },
       {{20, 20, kRed}, {45, 20, kBg}, {20, 45, kBg}}},
      {"a banded box: the band over the body",
       [] {
         Layer l;
         Quad q = box({0, 0, 60, 40}, kBlue);
         q.radius = 3;
         q.band = Band{10, {kGreen}};
         l.quads.push_back(q);
         return Scene{l};
       },
       {{30, 5, kGreen}, {30, 25, kBlue}}},
  };
  for (const Case& c : cases) {
    show(c.scene());
    for (const Probe& p : c.probes) EXPECT_EQ(at(p.x, p.y), p.rgb) << c.name << " at " << p.x << ", " << p.y;
  }
}

// Clipped layers put the painter's state back when they end: the next layer's shapes still get the
// antialiasing they ask for, and the painter's own comes back after the replay.
TEST_F(Replay, AntialiasingIsEachShapesOwn) {
  Layer first = clipped({0, 0, 300, 200});
  first.quads.push_back(box({200, 100, 10, 10}, kGreen));
  Layer second = clipped({0, 0, 300, 200});
  second.shapes.push_back(triangle(0, 0, kRed, false));
  second.shapes.push_back(triangle(100, 0, kRed, true));
  show({first, second});
  EXPECT_EQ(blended(0, 0, 40, kRed, kBg), 0);
  EXPECT_GT(blended(100, 0, 40, kRed, kBg), 10);
  EXPECT_EQ(aa_after, aa_before);
}

TEST_F(Replay, TextsAreCutAlignedAndKeptInside) {
  const auto text = [](std::string s, float x, float y, Align align) {
    Text t;
    t.text = std::move(s);
    t.x = x;
    t.y = y;
    t.size = 13;
    t.line_h = 16;
    t.colour = 0xffffff;
    t.align = align;
    return t;
  };
  Layer l;
  l.texts.push_back(text("左对齐", 40, 0, Align::Left));
  l.texts.push_back(text("右对齐", 200, 20, Align::Right));
  Text narrow = text("太窄", 40, 40, Align::Left);
  narrow.max_w = 7;  // under 8 px: not drawn at all
  l.texts.push_back(narrow);
  Text wide = text("一行放不下的居中文字", 0, 60, Align::Centre);
  wide.min_x = 10;
  l.texts.push_back(wide);
  show({l});
  EXPECT_GE(ink_left(0), 40);
  EXPECT_LT(ink_left(0), 44);
  EXPECT_GT(ink_left(20), 120);
  EXPECT_LT(ink_left(20), 200);
  EXPECT_EQ(ink_left(40), -1);
  EXPECT_GE(ink_left(60), 10);
  EXPECT_LT(ink_left(60), 14);
}

}  // namespace
}  // namespace tavrin::app::scene
