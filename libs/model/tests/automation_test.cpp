/*
 * These tests pin down how an automation curve is evaluated at a position and where it next
 * changes. A point's shape and tension govern the stretch from that point to the next, so the
 * helper varies only the first of its two points. Most checks are on stored points; the last test
 * turns them into normalised curve points and asks the same two questions of those. An empty curve
 * has neither a value nor a next change.
 */
#include "model/automation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/params.hpp"

using namespace tavrin::model;
using namespace tavrin::model::automation;

namespace {
// Rises from 0 at position 0 to 1 at position 960, so a linear value is simply x / 960. The last
// point's shape is never reached, because no segment follows it.
std::vector<AutomationPoint> segment(CurveShape shape, float tension = 0) {
  return {{0, 0.0f, shape, tension}, {960, 1.0f, CurveShape::Linear, 0}};
}
// Needs at least one point: an empty curve gives no value to dereference.
float value(const std::vector<AutomationPoint>& pts, double x) {
  return *curve_value(pts, x);
}
}  // namespace

TEST(Automation, EmptyAndSinglePoint) {
  const std::vector<AutomationPoint> none;
  EXPECT_FALSE(curve_value(none, 0));
  EXPECT_FALSE(curve_next_change(none, 0));
  const std::vector<AutomationPoint> one{{480, 0.25f, CurveShape::Stairs, 0}};
  for (double x : {-1e9, 0.0, 480.0, 481.0, 1e12}) EXPECT_EQ(value(one, x), 0.25f) << x;
  // The next change lies strictly after the asked position: from 0 it is the point at 480, from
  // 480 itself there is none.
  EXPECT_EQ(curve_next_change(one, 0), 480.0);
  EXPECT_FALSE(curve_next_change(one, 480));
  EXPECT_FALSE(curve_next_change(one, 9999));
}

TEST(Automation, LinearAndHold) {
  const auto lin = segment(CurveShape::Linear);
  EXPECT_EQ(value(lin, 480), 0.5f);
  EXPECT_EQ(value(lin, -10), 0.0f);
  EXPECT_EQ(value(lin, 960), 1.0f);
  EXPECT_EQ(value(lin, 5000), 1.0f);
  const auto hold = segment(CurveShape::Hold);
  // Hold keeps the left value right up to the next point and jumps exactly on it, so 959.999 still
  // gives 0.
  for (double x : {0.0, 1.0, 480.0, 959.999}) EXPECT_EQ(value(hold, x), 0.0f) << x;
  EXPECT_EQ(value(hold, 960), 1.0f);
  EXPECT_EQ(value(hold, 2000), 1.0f);
}

TEST(Automation, CurveTension) {
  struct Case {
    float tension;
    double x;
    float expected;
  };
  // The values fit (e^(6t) - 1) / (e^6 - 1) with t = x / 960: at 480 that is 19.09 / 402.43 =
  // 0.0474. Negative tension mirrors the curve, so -1 at 240 gives 1 - 0.2212 = 0.7788.
  const Case cases[] = {
      {1, 240, 0.0087f},  {1, 480, 0.0474f},  {1, 720, 0.2212f}, {-1, 240, 0.7788f},
      {-1, 480, 0.9526f}, {-1, 720, 0.9914f}, {5, 480, 0.0474f},  // tension is clamped to 1
  };
  for (const auto& c : cases)
    EXPECT_NEAR(value(segment(CurveShape::Curve, c.tension), c.x), c.expected, 1e-4);
  // Compared exactly: at tension 0 the exponential form would be 0 / 0, so the result has to be
  // the linear one.
  for (double x : {0.0, 100.0, 240.0, 480.0, 777.0, 960.0})
    EXPECT_EQ(value(segment(CurveShape::Curve, 0), x), value(segment(CurveShape::Linear), x)) << x;
  EXPECT_EQ(value(segment(CurveShape::Curve, std::numeric_limits<float>::quiet_NaN()), 240), 0.25f);
  EXPECT_EQ(value(segment(CurveShape::Curve, 1e-9f), 240), 0.25f);
}

TEST(Automation, StairCounts) {
  // The counts fit 4 * 8^k, rounded, with k clamped to -1..1 and never fewer than 2 stairs: 0.5
  // gives 11.3, so 11, and -0.5 gives 1.4, raised to 2. Infinity counts as 0 and gives 4; it is
  // not clamped to 32.
  const std::pair<float, int> cases[] = {
      {-1, 2},
      {-0.5f, 2},
      {-0.25f, 2},
      {0, 4},
      {0.1f, 5},
      {0.25f, 7},
      {1.0f / 3, 8},
      {0.5f, 11},
      {2.0f / 3, 16},
      {0.75f, 19},
      {1, 32},
      {7, 32},
      {std::numeric_limits<float>::infinity(), 4},
      {std::numeric_limits<float>::quiet_NaN(), 4},
  };
  for (auto [k, n] : cases) EXPECT_EQ(stair_count(k), n) << k;
}

TEST(Automation, Stairs) {
  const auto st = segment(CurveShape::Stairs, 0);
  // Tension 0 makes four stairs, each 240 wide, at heights 0, 1/3, 2/3 and 1. The top stair
  // already has the next point's value, yet 960 is still reported as a change.
  const std::pair<double, float> values[] = {{0, 0.0f},       {239, 0.0f},     {240, 1.0f / 3},
                                             {479, 1.0f / 3}, {480, 2.0f / 3}, {719, 2.0f / 3},
                                             {720, 1.0f},     {959, 1.0f},     {960, 1.0f}};
  for (auto [x, v] : values) EXPECT_FLOAT_EQ(value(st, x), v) << x;
  const std::pair<double, double> changes[] = {{-5, 0},    {0, 240},   {250, 480},
                                               {719, 720}, {720, 960}, {959.5, 960}};
  for (auto [x, next] : changes) EXPECT_EQ(*curve_next_change(st, x), next) << x;
  EXPECT_FALSE(curve_next_change(st, 960));
}

TEST(Automation, NextChangeOfOtherShapesIsTheNextPoint) {
  for (auto shape : {CurveShape::Linear, CurveShape::Curve, CurveShape::Hold}) {
    EXPECT_EQ(*curve_next_change(segment(shape, 0.5f), 10), 960.0);
    EXPECT_EQ(*curve_next_change(segment(shape, 0.5f), -10), 0.0);
  }
}

TEST(Automation, PointsSharingAPosition) {
  const std::vector<AutomationPoint> pts{{0, 0.0f, CurveShape::Linear, 0},
                                         {480, 0.2f, CurveShape::Linear, 0},
                                         {480, 0.8f, CurveShape::Linear, 0},
                                         {960, 0.0f, CurveShape::Linear, 0}};
  // At a shared position the later point wins. Left of it the curve heads for 0.2 (0.1 halfway),
  // right of it it starts from 0.8 (0.4 halfway).
  EXPECT_FLOAT_EQ(value(pts, 480), 0.8f);
  EXPECT_FLOAT_EQ(value(pts, 720), 0.4f);
  EXPECT_FLOAT_EQ(value(pts, 240), 0.1f);
  // Stairs over a zero-length segment jump straight to the next point.
  const std::vector<AutomationPoint> zero{{480, 0.2f, CurveShape::Stairs, 0},
                                          {480, 0.8f, CurveShape::Stairs, 0}};
  EXPECT_EQ(*curve_next_change(zero, 100), 480.0);
  EXPECT_FALSE(curve_next_change(zero, 480));
}

TEST(Automation, CurvePointsNormaliseThroughTheDescriptor) {
  const std::vector<AutomationPoint> stored{{0, -96.0f, CurveShape::Hold, 0.5f},
                                            {3840, 6.0f, CurveShape::Curve, -0.25f}};
  const ParamDesc& fader = mixer_fader_desc();
  const auto pts = curve_points(fader, stored);
  ASSERT_EQ(pts.size(), 2u);
  // Only the value is converted, through the fader's range; position, tension and shape pass
  // through unchanged. The stored -96 and 6 land on 0 and 1.
  EXPECT_EQ(pts[0], (CurvePoint{0.0, fader.normalized(-96), 0.5f, CurveShape::Hold}));
  EXPECT_EQ(pts[1], (CurvePoint{3840.0, fader.normalized(6), -0.25f, CurveShape::Curve}));
  EXPECT_EQ(pts[0].value, 0.0f);
  EXPECT_EQ(pts[1].value, 1.0f);
  EXPECT_TRUE(curve_points(fader, {}).empty());
  // Curve points evaluate like the stored ones.
  EXPECT_EQ(*curve_value(std::span<const CurvePoint>(pts), 1000), 0.0f);
  EXPECT_EQ(*curve_next_change(std::span<const CurvePoint>(pts), 1000), 3840.0);
}
