// The playlist's geometry: regions in both size sets, the view's limits and zoom, rows and content
// length, track labels, clip hit tests, overlap spans, snapping, auto-scroll and marker flags.
#include "playlist/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrin::app::playlist {
namespace {

// Three tracks are fewer than the minimum number of rows, which RowsContentAndClamp relies on.
model::Project song() {
  model::Project p = model::Project::create("Song");
  p.playlist.tracks.resize(3);
  return p;
}

// Neither helper creates the pattern "p1"; the checks depend on the clip's track, start and
// length.
model::PatternClip pclip(const char* id, std::size_t track, model::Ticks start, model::Ticks length) {
  return {model::ClipId(id), model::PatternId("p1"), track, start, length};
}

// One zero dimension selects the default for both, so 0 x 500 becomes 1224 x 700. Small sizes that
// are not zero are raised to the minimum of the size set.
TEST(Geometry, EffectiveSize) {
  EXPECT_EQ(effective_size(true, 0, 0), (std::pair<float, float>{1224, 244}));
  EXPECT_EQ(effective_size(false, 0, 500), (std::pair<float, float>{1224, 700}));
  EXPECT_EQ(effective_size(true, 150, 80), (std::pair<float, float>{176, 100}));
  EXPECT_EQ(effective_size(false, 150, 80), (std::pair<float, float>{208, 176}));
}

// The points sit on the regions' edges to pin half-open bounds: in the compact set x = 112 belongs
// to the lanes' side and 111 does not, while x = 1224 and y = 244 are already outside.
TEST(Geometry, RegionsInBothSizeSets) {
  struct Case {
    bool compact;
    float x, y;
    Region want;
  };
  const Layout c{1224, 244, true};
  const Layout r{1224, 700, false};
  const Case cases[] = {
      {true, 112, 0, Region::MarkerBand},  {true, 112, 16, Region::LoopBand},
      {true, 112, 28, Region::Ruler},      {true, 112, 44, Region::Lanes},
      {true, 0, 44, Region::Headers},      {true, 111, 0, Region::None},
      {true, 500, 233, Region::ScrollBar}, {true, 500, 244, Region::None},
      {true, 50, 240, Region::None},       {true, 1224, 100, Region::None},
      {false, 144, 0, Region::MarkerBand}, {false, 144, 24, Region::LoopBand},
      {false, 144, 52, Region::Ruler},     {false, 144, 80, Region::Lanes},
      {false, 143, 80, Region::Headers},   {false, 300, 676, Region::ScrollBar},
      {false, 300, 675, Region::Lanes},    {false, 143, 79, Region::None},
  };
  for (const Case& k : cases) {
    const Layout& l = k.compact ? c : r;
    EXPECT_EQ(l.region_at(k.x, k.y), k.want) << k.compact << " " << k.x << "," << k.y;
  }
}

// A clip on track index 9 needs ten rows and one spare, so 11 are expected; 70 tracks are capped
// at 64. Content runs 8 bars past the last clip or the loop's end, with a minimum of 16: a 10-bar
// clip gives 18 bars, or 69120 ticks, and a loop to bar 40 gives 48.
TEST(Geometry, RowsContentAndClamp) {
  model::Project p = song();
  EXPECT_EQ(rows(p), 8u);
  EXPECT_EQ(content_ticks(p), 16 * 3840);
  p.playlist.clips.push_back(pclip("clip1", 9, 0, 3841));
  EXPECT_EQ(rows(p), 11u);
  EXPECT_EQ(content_ticks(p), 61440);
  p.playlist.clips[0].length = 38400;
  EXPECT_EQ(content_ticks(p), 69120);
  p.playlist.loop_region = model::LoopRegion{0, 40 * 3840};
  EXPECT_EQ(content_ticks(p), 48 * 3840);
  p.playlist.tracks.resize(70);
  EXPECT_EQ(rows(p), 64u);
  model::Project q = song();
  q.meter = {3, 4};
  EXPECT_EQ(content_ticks(q), 16 * 2880);

  // 16 bars of content with 20 bars visible stay at 0; a negative start clamps to 0.
  View v;
  // The clamp also brings the view's bar length up to date with the project: three beats of 960
  // make the 2880 checked below.
  v.view_start = 5;
  clamp_view(v, q, 112 + 20 * 64, 244, true);
  EXPECT_EQ(v.view_start, 0);
  EXPECT_EQ(v.bar_ticks, 2880);
  v.view_start = -3;
  v.scroll_y = 50;
  clamp_view(v, song(), 1224, 44 + 400 + 12, true);  // 8 rows of 44 in 400 px
  EXPECT_EQ(v.view_start, 0);
  EXPECT_EQ(v.scroll_y, 0);
}

// A default-style name is replaced by the row's own number, not the number it contains, so "Track
// 7" on row index 2 becomes track 3. A negative, missing or oversized number, or trailing text,
// leaves the name as it is. An empty name stays empty, unlike an absent one.
TEST(Geometry, TrackNames) {
  struct Case {
    std::optional<std::string_view> name;
    std::size_t row;
    std::string want;
  };
  const Case cases[] = {
      {"Track 7", 2, "轨道 3"},    {"Track +5", 0, "轨道 1"},
      {"Track -3", 0, "Track -3"}, {"Track 7a", 0, "Track 7a"},
      {"Track ", 0, "Track "},     {"Track 123456789012345678901", 0, "Track 123456789012345678901"},
      {"Drums", 4, "Drums"},       {"", 1, ""},
      {std::nullopt, 5, "轨道 6"},
  };
  for (const Case& c : cases) EXPECT_EQ(track_name(c.name, c.row), c.want) << c.want;
}

TEST(Geometry, HitTestsAndEndZones) {
  const View v;  // 64 px per bar, 4/4
  const Sizes& s = kCompact;
  std::vector<ClipBox> boxes = {
      {model::ClipId("clip1"), 0, 0, 3840},     // 64 px
      {model::ClipId("clip2"), 0, 1920, 3840},  // overlaps clip1 from 32 px
      {model::ClipId("clip3"), 1, 0, 100},      // < 4 px: drawn and hit 4 px wide
      {model::ClipId("clip4"), 2, 0, 960},      // exactly 16 px: end zone 6 px
      {model::ClipId("auto1"), 0, 1800, 300},   // an automation clip after the pattern clips
  };
  struct Case {
    float x, y;
    std::optional<Hit> want;
  };
  // The y values count from the top of the lanes, so these are the first pixels of clips on the
  // second and third rows.
  const float r1 = s.row_h + s.clip_inset, r2 = 2 * s.row_h + s.clip_inset;
  // One pixel is 60 ticks here. The automation clip covers 30 to 35 px and so wins at 31, while at
  // 40 the later pattern clip wins over the earlier one. The 16 px clip has its 6 px end zone from
  // 10 on, which the pair 9.9 and 10 checks.
  const Case cases[] = {
      {10, 10, Hit{model::ClipId("clip1"), false}},
      {40, 10, Hit{model::ClipId("clip2"), false}},
      {31, 10, Hit{model::ClipId("auto1"), false}},  // automation clips win
      {3.9f, r1 + 1, Hit{model::ClipId("clip3"), false}},
      {4.1f, r1 + 1, std::nullopt},
      {9.9f, r2 + 1, Hit{model::ClipId("clip4"), false}},
      {10, r2 + 1, Hit{model::ClipId("clip4"), true}},
      {10, 2, std::nullopt},                        // the inset above the clip
      {10, s.clip_inset + s.clip_h, std::nullopt},  // the gap below it
      {10, -5, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hit_clip(boxes, true, v, c.x, c.y), c.want) << c.x << "," << c.y;
  EXPECT_EQ(hit_clip({}, true, v, 10, 10), std::nullopt);
}

// Clip c overlaps a in time but lies on another row, so it adds no span. Clip d lies inside both a
// and b and still adds a single span, 600 to 700.
TEST(Geometry, Overlaps) {
  std::vector<ClipBox> boxes = {
      {model::ClipId("a"), 0, 0, 960}, {model::ClipId("b"), 0, 480, 960}, {model::ClipId("c"), 1, 500, 960}};
  EXPECT_EQ(overlaps(boxes), (std::vector<Overlap>{{0, 480, 960}}));
  boxes.push_back({model::ClipId("d"), 0, 600, 100});
  EXPECT_EQ(overlaps(boxes), (std::vector<Overlap>{{0, 480, 960}, {0, 600, 700}}));
}

// In 6/8 a beat is 480 ticks, so 1300 goes to 1440 or down to 960. A tie such as 120 on a 240 grid
// goes up, and rounding down from -130 gives -240, not 0. With snapping off both functions just
// round to a whole tick.
TEST(Geometry, SnapAndPositions) {
  const model::Meter six8{6, 8};
  const model::Meter four{4, 4};
  struct Case {
    double tick;
    Snap snap;
    model::Meter m;
    model::Ticks nearest, down;
  };
  const Case cases[] = {
      {5000, Snap::Bar, four, 3840, 3840}, {6000, Snap::Bar, four, 7680, 3840},
      {700, Snap::Step, six8, 720, 480},   {1000, Snap::Beat, six8, 960, 960},
      {1300, Snap::Beat, six8, 1440, 960}, {240.5, Snap::Off, four, 241, 241},
      {120, Snap::Step, four, 240, 0},     {-130, Snap::Step, four, -240, -240},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(snap_nearest(c.tick, c.snap, c.m), c.nearest) << c.tick;
    EXPECT_EQ(snap_down(c.tick, c.snap, c.m), c.down) << c.tick;
  }
  // With snapping off, nudging falls back to one beat and the grid to one step, so neither is
  // zero.
  EXPECT_EQ(nudge_step(Snap::Off, four), 960);
  EXPECT_EQ(grid_or_step(Snap::Off, four), 240);
  EXPECT_EQ(position_text(0, four), "1:1");
  EXPECT_EQ(position_text(3840 + 960 + 5, four), "2:2 +5");
  EXPECT_EQ(position_text(-5, four), "1:1");
}

// Three doublings from 64 would reach 512 and three halvings 8, so the expected 256 and 16 are the
// zoom limits.
TEST(Geometry, ZoomWheelAndAutoscroll) {
  View v;
  for (int i = 0; i < 3; ++i) zoom_at(v, 2, 500);
  EXPECT_EQ(v.px_per_bar, 256);
  v = {};
  for (int i = 0; i < 3; ++i) zoom_at(v, 0.5, 500);
  EXPECT_EQ(v.px_per_bar, 16);
  // The bar under the anchor stays under it.
  v = {};
  v.view_start = 10;
  // The anchor is at bar 10 + 300 / 64 = 14.6875. At 96 px per bar 300 px is 3.125 bars, so the
  // view must start at 11.5625.
  const double bar = v.view_start + 300 / v.px_per_bar;
  zoom_at(v, 1.5, 300);
  EXPECT_NEAR(v.view_start + 300 / v.px_per_bar, bar, 1e-6);
  // One wheel notch with cmd zooms by at most e^0.5.
  v = {};
  wheel(v, {0, 1000, true, false, 0});
  EXPECT_NEAR(v.px_per_bar, 64 * std::exp(0.5), 1e-3);
  // Shift with no horizontal delta scrolls sideways only.
  v = {};
  v.view_start = 4;
  wheel(v, {0, 64, false, true, 0});
  EXPECT_EQ(v.view_start, 3);
  EXPECT_EQ(v.scroll_y, 0);
  wheel(v, {0, -44, false, false, 0});
  EXPECT_EQ(v.scroll_y, 44);

  const Layout l{1224, 700, false};
  // The step grows with nearness to the edge: 12 px inside the left edge gives -5, and beyond it
  // the full -10 applies. The last argument switches vertical scrolling on or off.
  auto [dx, dy] = autoscroll_step(l, 144 + 12, 300, true);
  EXPECT_NEAR(dx, -5, 1e-4);
  EXPECT_EQ(dy, 0);
  EXPECT_NEAR(autoscroll_step(l, 100, 300, true).first, -10, 1e-4);
  EXPECT_NEAR(autoscroll_step(l, 600, 700 - 24 - 12, true).second, 5, 1e-4);
  EXPECT_EQ(autoscroll_step(l, 600, 700 - 24 - 12, false).second, 0);
}

TEST(Geometry, MarkerFlags) {
  const View v;
  std::vector<model::Marker> ms = {{0, "段落 1", {}, {}}, {0, "A", {}, {}}, {1920, "Intro", {}, {}}};
  const auto f = marker_flags(ms, v);
  // Two markers at one pixel: the first reaches to 1 px before the next marker right of it.
  EXPECT_EQ(f[0], (std::pair<float, float>{0, 31}));
  // The one-letter name needs 6.5 + 12 = 18.5 px, so the flag takes the minimum width of 24.
  EXPECT_EQ(f[1], (std::pair<float, float>{0, 24}));
  EXPECT_EQ(f[2].second, 32 + 6.5f * 5 + 12);
  EXPECT_EQ(marker_at(ms, v, 10), 1u);  // the later one wins
  EXPECT_EQ(marker_at(ms, v, 28), 2u);  // 4 px left of the third flag
  EXPECT_EQ(marker_at(ms, v, 27.9f), 0u);
  EXPECT_EQ(marker_at(ms, v, -5), std::nullopt);
}

}  // namespace
}  // namespace tavrin::app::playlist
