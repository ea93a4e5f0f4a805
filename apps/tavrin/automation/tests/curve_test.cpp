// Curve drawing, handles, hit tests and point-list edits over small fixed frames.
#include "automation/curve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace tavrin::app::automation {
namespace {

using model::CurveShape;

// A plain 0..1 parameter, so stored values equal normalised ones.
const ParamDesc kUnit{
    .id = "x", .label = "X", .choices = {}, .min = 0, .max = 1, .default_value = 0.5f, .step = 0.01f};
// One pixel per tick, values over a 100 px band from y = 0.
const CurveFrame kFrame{1.0, 0, 0, 100};

AutomationPoint pt(Ticks at, float v, CurveShape s = CurveShape::Linear, float k = 0) {
  return {at, v, s, k};
}

std::vector<ScreenPoint> columns_before(const std::vector<ScreenPoint>& line, float x_end) {
  std::vector<ScreenPoint> out;
  for (const auto& p : line)
    if (p.x < x_end) out.push_back(p);
  return out;
}

TEST(Polyline, EmptyRangesAndEmptyLists) {
  const std::vector<AutomationPoint> two{pt(0, 0), pt(100, 1)};
  EXPECT_TRUE(polyline(kFrame, kUnit, two, 50, 50, 0).empty());
  EXPECT_TRUE(polyline(kFrame, kUnit, two, 80, 20, 0).empty());
  EXPECT_TRUE(polyline(CurveFrame{0.0, 0, 0, 100}, kUnit, two, 0, 100, 0).empty());   // no width at all
  EXPECT_TRUE(polyline(CurveFrame{-1.0, 0, 0, 100}, kUnit, two, 100, 0, 0).empty());  // a mirrored frame
  const auto flat = polyline(kFrame, kUnit, {}, 10, 30, 0.25f);
  ASSERT_EQ(flat.size(), 2u);
  EXPECT_EQ(flat[0], (ScreenPoint{10, 75}));
  EXPECT_EQ(flat[1], (ScreenPoint{30, 75}));
}

TEST(Polyline, HoldDrawsFlatThenJumpsAtTheNextPoint) {
  const std::vector<AutomationPoint> pts{pt(0, 0, CurveShape::Hold), pt(100, 1)};
  const auto line = polyline(kFrame, kUnit, pts, 0, 200, 0);
  ASSERT_EQ(line.size(), 200u + 2u + 1u);  // a vertex per column, the jump's pair, the end vertex
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(line[i], (ScreenPoint{float(i), 100})) << i;
  EXPECT_EQ(line[100], (ScreenPoint{100, 100}));  // just before the jump
  EXPECT_EQ(line[101], (ScreenPoint{100, 0}));    // at the jump
  EXPECT_EQ(line[102], (ScreenPoint{100, 0}));    // the column at the point
  EXPECT_EQ(line.back(), (ScreenPoint{200, 0}));
}

TEST(Polyline, StairsStepCountFollowsTension) {
  struct Case {
    float tension;
    std::size_t steps;
  };
  for (const Case c :
       {Case{0, 4}, Case{1, 32}, Case{-1, 2}, Case{std::numeric_limits<float>::quiet_NaN(), 4}}) {
    const std::vector<AutomationPoint> pts{pt(0, 0, CurveShape::Stairs, c.tension), pt(320, 1)};
    const auto line = polyline(kFrame, kUnit, pts, 0, 320, 0);
    std::set<float> levels;
    for (const auto& p : columns_before(line, 320)) levels.insert(p.y);
    EXPECT_EQ(levels.size(), c.steps) << c.tension;
    // Every step boundary is a vertical pair: two vertices at the same x.
    std::size_t pairs = 0;
    for (std::size_t i = 1; i < line.size(); ++i)
      if (line[i].x == line[i - 1].x && line[i].y != line[i - 1].y) ++pairs;
    EXPECT_EQ(pairs, c.steps - 1) << c.tension;
  }
}

TEST(Polyline, CurveWithoutTensionIsStraight) {
  for (float k : {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    const std::vector<AutomationPoint> pts{pt(0, 0, CurveShape::Curve, k), pt(100, 1)};
    for (const auto& p : polyline(kFrame, kUnit, pts, 0, 100, 0)) EXPECT_NEAR(p.y, 100 - p.x, 1e-3) << k;
  }
  // A positive tension starts slowly: below the straight line in value, so lower on screen.
  const std::vector<AutomationPoint> bent{pt(0, 0, CurveShape::Curve, 0.5f), pt(100, 1)};
  EXPECT_GT(polyline(kFrame, kUnit, bent, 0, 100, 0)[50].y, 50.0f);
}

TEST(Polyline, ValuesAreNormalisedThroughTheDescriptor) {
  const ParamDesc db{.id = "gain_db",
                     .label = "Gain",
                     .choices = {},
                     .min = -96,
                     .max = 6,
                     .default_value = 0,
                     .step = 0.1f};
  const std::vector<AutomationPoint> pts{pt(0, 6), pt(10, -96)};
  const auto line = polyline(kFrame, db, pts, 0, 10, 0);
  EXPECT_FLOAT_EQ(line.front().y, 0);
  EXPECT_FLOAT_EQ(line.back().y, 100);
}

// Deep zoom far into a long clip: the visible span bounds the work, not the distance from tick 0.
TEST(Polyline, DeepZoomSamplesOnlyTheVisibleColumns) {
  const CurveFrame deep{2000.0, -4.0e9f, 0, 100};  // 2000 px per tick, tick 2,000,000 near x = 0
  const std::vector<AutomationPoint> pts{pt(0, 0), pt(4'000'000, 1)};
  const auto range = visible_ticks(deep, 0, 800, 4'000'000);
  ASSERT_TRUE(range);
  EXPECT_NEAR(range->first, 2'000'000, 1);
  const auto line = polyline(deep, kUnit, pts, range->first, range->second, 0);
  EXPECT_GE(line.size(), 700u);  // 32-bit x positions this far out step by 256 px
  EXPECT_LE(line.size(), 810u);
  EXPECT_NEAR(line.front().y, 50, 0.01);

  EXPECT_FALSE(visible_ticks(kFrame, 500, 900, 400));  // right of the clip
  EXPECT_FALSE(visible_ticks(kFrame, 100, 100, 400));  // no width
  const auto clipped = visible_ticks(kFrame, -50, 900, 400);
  ASSERT_TRUE(clipped);
  EXPECT_EQ(*clipped, (std::pair<double, double>{0, 400}));
}

TEST(Handles, WhereSegmentsShowThem) {
  const std::vector<AutomationPoint> pts{pt(0, 0), pt(100, 1, CurveShape::Hold),
                                         pt(200, 0, CurveShape::Curve, 0.5f), pt(213, 1), pt(227, 0)};
  const auto lin = handle_at(kFrame, kUnit, pts, 0);
  ASSERT_TRUE(lin);
  EXPECT_EQ(*lin, (ScreenPoint{50, 50}));
  EXPECT_FALSE(handle_at(kFrame, kUnit, pts, 1));  // hold
  const auto bent = handle_at(kFrame, kUnit, pts, 2);
  EXPECT_FALSE(bent);                              // 13 px wide
  EXPECT_TRUE(handle_at(kFrame, kUnit, pts, 3));   // exactly 14 px
  EXPECT_FALSE(handle_at(kFrame, kUnit, pts, 4));  // last point
  EXPECT_FALSE(handle_at(kFrame, kUnit, pts, 99));

  const std::vector<AutomationPoint> curve{pt(0, 0, CurveShape::Curve, 0.5f), pt(101, 1)};
  const auto h = handle_at(kFrame, kUnit, curve, 0);
  ASSERT_TRUE(h);
  EXPECT_FLOAT_EQ(h->x, 50.5f);  // half ticks allowed
  EXPECT_GT(h->y, 50.0f);        // on the shaped curve, below the straight midpoint
}

TEST(Hit, PointsBeforeHandlesNearestAndEarlierOnTies) {
  const std::vector<AutomationPoint> pts{pt(0, 0.5f), pt(14, 0.5f), pt(100, 0.5f)};
  struct Case {
    float x, y;
    CurveHit want;
  };
  const std::vector<Case> cases = {
      {7, 50, CurveHit::point(0)},      // equally far from points 0 and 1: the earlier
      {8, 50, CurveHit::point(1)},      // nearer to point 1
      {107, 57, CurveHit::point(2)},    // exactly 7 px
      {107.01f, 50, CurveHit::none()},  // just beyond
      {57, 50, CurveHit::handle(1)},    // the handle of 14..100 at x = 57
      {57, 57.5f, CurveHit::none()},   {50, 10, CurveHit::none()},
  };
  for (const Case& c : cases) EXPECT_EQ(hit(kFrame, kUnit, pts, c.x, c.y), c.want) << c.x << "," << c.y;
  EXPECT_EQ(hit(kFrame, kUnit, {}, 0, 0), CurveHit::none());
  const std::vector<AutomationPoint> one{pt(0, 0.5f)};
  EXPECT_EQ(hit(kFrame, kUnit, one, 20, 50), CurveHit::none());  // a single point has no handle
}

TEST(Edits, MoveKeepsPointsBetweenNeighbours) {
  const std::vector<AutomationPoint> pts{pt(100, 0), pt(200, 0.5f), pt(300, 1)};
  struct Case {
    std::size_t index;
    Ticks at, limit;
    Ticks want;
  };
  const std::vector<Case> cases = {
      {0, -50, 1000, 0},                           // never before tick 0
      {0, 150, 1000, 150},   {0, 250, 1000, 200},  // stops at the right neighbour
      {1, 50, 1000, 100},                          // stops at the left neighbour
      {1, 300, 1000, 300},                         // may share a neighbour's tick
      {2, 5000, 1000, 1000}, {2, 5000, 150, 200},  // a limit before the left neighbour: the neighbour wins
  };
  for (const Case& c : cases) {
    const auto out = moved(pts, c.index, c.at, c.limit, 0.75f);
    EXPECT_EQ(out[c.index].at, c.want) << c.index << " " << c.at;
    EXPECT_EQ(out[c.index].value, 0.75f);
  }
  EXPECT_EQ(moved(pts, 3, 0, 100, 1), pts);
  EXPECT_EQ(pts[0].at, 100);  // the input is left alone
}

TEST(Edits, RemoveAndAdd) {
  const std::vector<AutomationPoint> pts{pt(0, 0, CurveShape::Stairs, 0.5f),
                                         pt(100, 1, CurveShape::Curve, -0.25f)};
  EXPECT_EQ(removed(pts, 0), (std::vector{pts[1]}));
  EXPECT_EQ(removed(pts, 2), pts);

  const auto [at_same, i1] = added(pts, 100, 0.5f);  // after the point at that tick, with its look
  EXPECT_EQ(i1, 2u);
  EXPECT_EQ(at_same[2], pt(100, 0.5f, CurveShape::Curve, -0.25f));
  const auto [inside, i2] = added(pts, 50, 0.5f);
  EXPECT_EQ(i2, 1u);
  EXPECT_EQ(inside[1], pt(50, 0.5f, CurveShape::Stairs, 0.5f));
  const std::vector<AutomationPoint> late{pt(10, 1, CurveShape::Hold)};
  const auto [front, i3] = added(late, 5, 0.25f);
  EXPECT_EQ(i3, 0u);
  EXPECT_EQ(front[0], pt(5, 0.25f));
  EXPECT_EQ(added({}, 7, 1).first, (std::vector{pt(7, 1)}));
}

TEST(Frames, ClipFrameAndPointerValues) {
  const CurveFrame roomy = clip_frame(96, 3840, 40, 100, 60, true);
  EXPECT_DOUBLE_EQ(roomy.px_per_tick, 96.0 / 3840);
  EXPECT_EQ(roomy.x0, 40);
  EXPECT_EQ(roomy.top, 121);    // 100 + 18 + 3
  EXPECT_EQ(roomy.height, 36);  // 160 − 3 − 121
  const CurveFrame tiny = clip_frame(96, 0, 0, 0, 10, false);
  EXPECT_DOUBLE_EQ(tiny.px_per_tick, 96.0);
  EXPECT_EQ(tiny.top, 13);  // 0 + min(10, 14) + 3
  EXPECT_EQ(tiny.height, 1);

  const ParamDesc steps{.id = "n",
                        .label = "N",
                        .choices = {},
                        .min = 0,
                        .max = 4,
                        .default_value = 0,
                        .step = 1,
                        .unit = model::params::ParamUnit::None,
                        .kind = model::params::ParamKind::Integer};
  EXPECT_EQ(value_at(kFrame, steps, 0), 4);
  EXPECT_EQ(value_at(kFrame, steps, 40), 2);  // 0.6 × 4 = 2.4 → 2
  EXPECT_EQ(value_at(kFrame, steps, 500), 0);
  EXPECT_EQ(value_at(kFrame, kUnit, -20), 1);
}

}  // namespace
}  // namespace tavrin::app::automation
