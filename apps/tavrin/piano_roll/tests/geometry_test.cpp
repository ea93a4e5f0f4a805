#include "piano_roll/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrin::app::piano_roll {
namespace {

TEST(Geometry, AreasUseTheFallbackAndTheMinimums) {
  const Area unmeasured = area_of({});
  EXPECT_EQ(unmeasured.gw, 1148);
  EXPECT_EQ(unmeasured.gh, 528);
  const Area tiny = area_of({0, 0, 10, 10});
  EXPECT_EQ(tiny.w, 77);
  EXPECT_EQ(tiny.h, 173);
  EXPECT_EQ(tiny.gw, 1);
  EXPECT_EQ(tiny.gh, 1);
}

TEST(Geometry, ClampLetsAShortPatternScrollToItsEndAndFitsTheKeyboard) {
  View v;
  v.scroll_x = 100;
  clamp_view(v, area_of({}), 3840);  // one bar: Lb = 5, Ux = 5 − 96 / 48
  EXPECT_DOUBLE_EQ(v.scroll_x, 3);
  // The wheel alone does not go right of 0 while the content is narrower than the grid.
  View w;
  scroll_by(w, 3840, -500, 0, 1148, 528);
  EXPECT_DOUBLE_EQ(w.scroll_x, 0);
  View tall;
  tall.row_h = 8;  // 528 / 8 = 66 rows visible
  tall.top_row = 120;
  clamp_view(tall, area_of({}), 3840);
  EXPECT_FLOAT_EQ(tall.top_row, 62);
  View all;
  all.row_h = 8;
  clamp_view(all, area_of({0, 0, 1224, 1300}), 3840);  // 1128 px of grid: every row fits
  EXPECT_FLOAT_EQ(all.top_row, 0);
}

TEST(Geometry, ZoomKeepsThePointUnderThePointer) {
  View v;
  v.scroll_x = 2;
  const double beat = v.scroll_x + 300 / v.px_per_beat;
  zoom_x(v, 300, wheel_zoom_factor(50));
  EXPECT_NEAR(v.px_per_beat, 48 * std::exp(0.5f), 1e-3);
  EXPECT_NEAR(v.scroll_x + 300 / v.px_per_beat, beat, 1e-9);
  zoom_x(v, 0, 1000);
  EXPECT_EQ(v.px_per_beat, 768);
  View r;
  const float row = r.top_row + 100 / r.row_h;
  zoom_rows(r, 100, 0.1f);
  EXPECT_EQ(r.row_h, 8);
  EXPECT_NEAR(r.top_row + 100 / r.row_h, row, 1e-4);
}

TEST(Geometry, CentreOnTheRowsNotes) {
  View v;
  v.scroll_x = 7;
  const model::Note notes[] = {{model::NoteId(1), 40, 0, 10}, {model::NoteId(2), 80, 0, 10}};
  centre(v, area_of({}), notes);
  EXPECT_DOUBLE_EQ(v.scroll_x, 0);
  // Row 67 (pitch 60) sits at the grid's vertical centre.
  EXPECT_NEAR(pitch_top(v, 60) + v.row_h / 2, kRulerH + 528 / 2.0f, 1e-3);
  View e;
  centre(e, area_of({}), {});
  EXPECT_NEAR(pitch_top(e, 60) + e.row_h / 2, kRulerH + 264, 1e-3);
}

// The bars over the 128 rows and the pattern's beats (the thumb's own cases are the shared rule's).
TEST(Geometry, Thumbs) {
  const Area a = area_of({});
  // Every row in view, or a pattern shorter than the grid: the thumb fills its track.
  View all;
  all.row_h = 8;
  const Area tall = area_of({0, 0, 1224, 1300});
  EXPECT_EQ(v_thumb(all, tall), (Thumb{0, tall.gh}));
  EXPECT_EQ(h_thumb(View{}, a, 16 * 960), (Thumb{0, a.gw}));
  // 24 of 128 rows in view from row 54.5: 99 px long, 54.5 / 104 of the way down the free track.
  const View v;
  EXPECT_FLOAT_EQ(v_thumb(v, a).length, 528 * 24 / 128.0f);
  EXPECT_FLOAT_EQ(v_thumb(v, a).start, (528 - 99) * 54.5f / 104);
  EXPECT_NEAR(v_scroll_at(v, a, v_thumb(v, a).start), v.top_row, 1e-3);
  // Sixteen bars (65 beats with the one after the end) scrolled to beat 20.
  View h;
  h.scroll_x = 20;
  const Ticks sixteen = 64 * 960;
  const double visible = a.gw / h.px_per_beat;
  const Thumb ht = h_thumb(h, a, sixteen);
  EXPECT_NEAR(ht.length, a.gw * visible / 65, 1e-3);
  EXPECT_NEAR(ht.start, (a.gw - ht.length) * 20 / (65 - visible), 1e-3);
  EXPECT_NEAR(h_scroll_at(h, a, sixteen, ht.start), 20, 1e-3);
  EXPECT_NEAR(h_scroll_at(h, a, sixteen, a.gw), 65 - visible, 1e-3) << "dragged past the end";
}

TEST(Geometry, GridLinesThinOutByZoom) {
  struct Case {
    std::uint32_t num, den;
    int snap;
    float ppb;
    double from, to;
    std::vector<GridLine> want;
  };
  using K = LineKind;
  const std::vector<Case> cases = {
      // 48 px per beat at 1/16: 12 px steps.
      {4,
       4,
       2,
       48,
       0,
       960,
       {{K::Bar, 1, 0}, {K::Step, 1, 240}, {K::Step, 1, 480}, {K::Step, 1, 720}, {K::Beat, 1, 960}}},
      // 6 px per beat in 4/4: bars only.
      {4, 4, 2, 6, 0, 7680, {{K::Bar, 1, 0}, {K::Bar, 2, 3840}, {K::Bar, 3, 7680}}},
      // 1/4 time at 6 px per beat: every second bar.
      {1, 4, 2, 6, 0, 3840, {{K::Bar, 1, 0}, {K::Bar, 3, 1920}, {K::Bar, 5, 3840}}},
      // 1/32 at 24 px per beat: 3 px steps double to 6 (too small), then to the 12 px eighth.
      {4, 4, 3, 24, 0, 960, {{K::Bar, 1, 0}, {K::Step, 1, 480}, {K::Beat, 1, 960}}},
      // Snap off still draws sixteenths.
      {4, 4, 6, 48, 0, 480, {{K::Bar, 1, 0}, {K::Step, 1, 240}, {K::Step, 1, 480}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(grid_lines(c.num, c.den, c.snap, c.ppb, c.from, c.to), c.want) << c.ppb;
}

TEST(Geometry, VelocityBarsOfAChordSitSideBySide) {
  const model::Note notes[] = {{model::NoteId(1), 60, 0, 10, 90},
                               {model::NoteId(2), 64, 0, 10, 80},
                               {model::NoteId(3), 67, 0, 10, 70},
                               {model::NoteId(4), 60, 960, 10, 60}};
  const auto bars = vel_bars(notes, 0, 48);
  ASSERT_EQ(bars.size(), 4u);
  EXPECT_EQ(bars[0].x, 0);
  EXPECT_EQ(bars[1].x, 8);
  EXPECT_EQ(bars[2].x, 16);
  EXPECT_EQ(bars[3].x, 48);
  EXPECT_EQ(bars[3].velocity, 60);
}

TEST(Geometry, HitTestPrefersTheTopNoteAndHasAResizeZoneFrom12Px) {
  View v;  // 48 px per beat: 20 ticks per px
  const model::Note notes[] = {
      {model::NoteId(1), 60, 0, 200}, {model::NoteId(2), 60, 0, 240}, {model::NoteId(3), 62, 960, 1}};
  auto h = hit_note(notes, v, 9, 60);  // the 10 px note is under the 12 px one
  ASSERT_TRUE(h);
  EXPECT_EQ(h->index, 1u);
  EXPECT_TRUE(h->edge);
  const model::Note ten[] = {{model::NoteId(1), 60, 0, 200}};
  h = hit_note(ten, v, 9, 60);
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->edge);  // 10 px: no resize zone
  // A 1-tick note is still 4 px wide for hitting.
  EXPECT_TRUE(hit_note(notes, v, 51, 62));
  EXPECT_FALSE(hit_note(notes, v, 52, 62));
}

TEST(Geometry, Regions) {
  const Area a = area_of({});
  EXPECT_EQ(region_at(a, 10, 100), Region::Keys);
  EXPECT_EQ(region_at(a, 100, 10), Region::Ruler);
  EXPECT_EQ(region_at(a, 100, 100), Region::Grid);
  EXPECT_EQ(region_at(a, 1220, 100), Region::VScroll);
  EXPECT_EQ(region_at(a, 10, 560), Region::LaneHeader);
  EXPECT_EQ(region_at(a, 10, 600), Region::None);
  EXPECT_EQ(region_at(a, 100, 600), Region::Lane);
  EXPECT_EQ(region_at(a, 100, 690), Region::HScroll);
}

}  // namespace
}  // namespace tavrin::app::piano_roll
