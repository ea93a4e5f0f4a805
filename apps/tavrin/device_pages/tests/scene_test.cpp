// The canvas scenes: paint order, finite coordinates and the records that carry a decision.
#include "device_pages/scene.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "device_pages/eq.hpp"

namespace tavrin::app::pages::scene {
namespace {

// The fixed colours expected below, such as 0x20262d and 0xedf1f4, differ from this value, so a
// match with it shows that the accent argument reached the record.
constexpr std::uint32_t kAccent = 0x4488cc;

using app::scene::Border;
using app::scene::Colour;

// The solid polylines of a scene (`Stroke` records).
std::vector<Shape> strokes(const Scene& s) {
  std::vector<Shape> out;
  for (const Shape& l : s.shapes)
    if (l.kind == Shape::Kind::Line && !l.dash) out.push_back(l);
  return out;
}
// Adds up all three record lists, so an expectation on the sum also fails when an unexpected shape
// or circle turns up beside the quads.
std::size_t records(const Scene& s) {
  return s.quads.size() + s.shapes.size() + s.circles.size();
}
// Reduces a painted circle to the fields of NodeLook so that one comparison covers size, fill and
// ring colour. The centre and the ring's width are left out.
NodeLook look(const Circle& c) {
  return {c.radius, c.fill.rgb, c.border.colour.rgb};
}

// Each quad's test is one negated conjunction, so a NaN size fails it, and so does a negative
// width or height. For circles the centre is examined, for shapes every point.
bool finite(const Scene& s) {
  auto ok = [](float v) { return std::isfinite(v); };
  for (const Quad& q : s.quads)
    if (!(ok(q.rect.x) && ok(q.rect.y) && ok(q.rect.w) && ok(q.rect.h) && q.rect.w >= 0 && q.rect.h >= 0))
      return false;
  for (const Circle& c : s.circles)
    if (!ok(c.centre.x) || !ok(c.centre.y)) return false;
  for (const Shape& l : s.shapes)
    for (const Point& p : l.points)
      if (!ok(p.x) || !ok(p.y)) return false;
  return true;
}

// Checks the first quad because records are painted in order: a frame that came later would cover
// part of the graph. An empty scene fails before front() is called on it.
bool starts_with_frame(const Scene& s, const Rect& r) {
  if (s.quads.empty()) return false;
  const Quad* q = &s.quads.front();
  // The expected border is wrapped in an optional, so a quad without a border compares unequal
  // instead of being dereferenced. The quad's fill is not compared.
  return q->rect == r && q->border == std::optional<Border>(Border{{0x36414c}, 1});
}

TEST(Scenes, GraphsPaintTheFrameFirstAndStayFinite) {
  const Rect r{1, 1, 300, 118};
  // Each scene here is paired by index with its expected frame in `frames`, so a scene added to
  // one list needs its rectangle at the same place in the other.
  const std::vector<Scene> framed = {
      eq(eq::plot(400), {{"b2_gain", 6}}, 1, 48000, kAccent),
      filter(r, filter::Shape::from_values(filter::Ids::effect(), 0, 1, 1000, 18, 0), 48000, kAccent),
      compressor({30, 6, 262, 128}, -18, 4, false, kAccent),
      multiband_split(r, 120, 2500, 48000),
      multiband_gains(r, 120, 2500, std::array<float, 8>{-10, -10, -10, 3, -3, 0, 0, 0}),
      transient(r, 50, -50, kAccent),
      stereo_width(r, 150, true, 200, 48000, kAccent),
      saturation(r, 1, 12, 20, kAccent),
      distortion(r, 2, 24, kAccent),
      volshaper(r, {0, 4, 100, 50, 1, 50}, kAccent)};
  // The equalizer and the compressor have their own plot rectangles; the other eight scenes are
  // drawn into r.
  const std::vector<Rect> frames = {eq::plot(400), r, {30, 6, 262, 128}, r, r, r, r, r, r, r};
  for (std::size_t i = 0; i < framed.size(); ++i) {
    EXPECT_TRUE(starts_with_frame(framed[i], frames[i])) << i;
    EXPECT_TRUE(finite(framed[i])) << i;
  }
  // No leading frame is asked of these five. They must draw at least one record, since finite() is
  // also true for an empty scene.
  for (const Scene& s :
       {delay(400, 80, 250, 60, 50, true, kAccent), reverb(400, 64, 20, 2, 50, 50, kAccent),
        lfo({0, 0, 100, 64}, 5, kAccent), oscillator({0, 0, 200, 48}, {4, 3, 50, 50, true}, kAccent),
        waveform({0, 0, 300, 112}, std::vector<instrument::Peak>(10, {-0.5f, 0.5f}), 30, kAccent)}) {
    EXPECT_NE(records(s), 0u);
    EXPECT_TRUE(finite(s));
  }
}

TEST(Scenes, NodesAndDecisions) {
  // No band has a parameter here, yet each still gets its node. Index 2 is the selected band,
  // which shows as radius 5 against 4 for the others.
  const auto nodes = eq(eq::plot(400), {}, 2, 48000, kAccent).circles;
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[2].radius, 5);
  EXPECT_EQ(nodes[0].radius, 4);
  // the thin band curves only for bands with gain
  EXPECT_EQ(strokes(eq(eq::plot(400), {}, 0, 48000, kAccent)).size(), 1u);
  // Two bands with gain give two thin curves beside the sum curve, so three strokes. A cut counts
  // like a boost: b3 is at -1.
  EXPECT_EQ(strokes(eq(eq::plot(400), {{"b1_gain", 2}, {"b3_gain", -1}}, 0, 48000, kAccent)).size(), 3u);
  // With the dragging flag set, the handle has a dark fill and a bright ring.
  EXPECT_EQ(look(compressor({30, 6, 262, 128}, -18, 4, true, kAccent).circles[0]),
            (NodeLook{5, 0x20262d, 0xedf1f4}));
  const env::Geom g = env::Geom::of_box(254, 96);
  // The fourth argument marks node 1 as the active one: it is filled with the accent and larger,
  // while node 3 keeps a dark fill with an accent ring.
  const auto env_nodes = envelope(g, env::Env::Amp, {10, 100, 50, 300}, 1, kAccent).circles;
  ASSERT_EQ(env_nodes.size(), 4u);
  EXPECT_EQ(look(env_nodes[1]), (NodeLook{5, kAccent, 0xedf1f4}));
  EXPECT_EQ(look(env_nodes[3]), (NodeLook{4, 0x20262d, kAccent}));
  // gains without a reading: only the frame and the centre line
  EXPECT_EQ(records(multiband_gains({1, 1, 300, 54}, 120, 2500, std::nullopt)), 2u);
  // a muted oscillator strokes in its muted tint
  EXPECT_EQ(strokes(oscillator({0, 0, 200, 48}, {0, 0, 0, 50, false}, kAccent))[0].colour,
            (Colour{Tint{kAccent, 0x171b20, 0.35f}.rgb()}));
  // the waveform: frame, centre line, 10 columns (3 dimmed), the start marker
  const Scene w = waveform({0, 0, 302, 112}, std::vector<instrument::Peak>(10, {-0.5f, 0.5f}), 30, kAccent);
  const auto& quads = w.quads;
  // The order is frame at 0, centre line at 1, columns at 2 to 11 and the marker at 12. The
  // indices below rest on it.
  ASSERT_EQ(quads.size(), 13u);
  EXPECT_EQ(quads[2].fill, (Colour{Tint{kAccent, 0x171b20, 0.3f}.rgb()}));
  // Index 5 is the fourth column, the first one at or past the start, so it has the full accent.
  EXPECT_EQ(quads[5].fill, (Colour{kAccent}));
  // The marker comes last, on top of the columns. Its x is the frame's 1 px plus 30 % of 300, its
  // height 112 less one pixel at the top and bottom.
  EXPECT_EQ(quads.back().rect, (Rect{1 + 90, 1, 1, 110}));
  // the delay's dry hit is bright, echoes in the accent colour
  const auto bars = delay(403, 80, 500, 50, 50, false, kAccent).quads;
  EXPECT_EQ(bars[1].fill, (Colour{0xedf1f4}));
  EXPECT_EQ(bars.back().fill, (Colour{kAccent}));
}

}  // namespace
}  // namespace tavrin::app::pages::scene
