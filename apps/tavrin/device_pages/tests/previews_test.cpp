// The effect previews' point sets and bars.
#include "device_pages/previews.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrin::app::pages::preview {
namespace {

TEST(Transient, NeutralSettingsFollowTheDryHitAndBoostsRaiseTheAttack) {
  const Rect plot{1, 1, 398, 78};
  const Envelopes flat = transient(plot, 0, 0);
  ASSERT_EQ(flat.dry.size(), 64u);
  ASSERT_EQ(flat.processed.size(), flat.dry.size());
  for (std::size_t i = 0; i < flat.dry.size(); ++i)
    EXPECT_NEAR(flat.processed[i].y, flat.dry[i].y, 0.05) << i;
  EXPECT_FLOAT_EQ(flat.dry.front().x, 1);
  EXPECT_FLOAT_EQ(flat.dry.back().x, 399);
  const Envelopes punch = transient(plot, 100, -100);
  EXPECT_LT(punch.processed[0].y, flat.processed[0].y + 1e-3);  // attack louder (higher)
  EXPECT_GT(punch.processed[40].y, flat.processed[40].y);       // tail quieter
  // a 1 px plot: one chunk, one point (no line)
  EXPECT_EQ(transient({1, 1, 1, 78}, 0, 0).dry.size(), 1u);
  EXPECT_EQ(transient({1, 1, 1, 78}, NAN, NAN).processed.size(), 1u);
}

TEST(Width, FlatAtUnityAndFallsBelowTheMonoFrequency) {
  const Rect plot{1, 1, 398, 78};
  const Area flat = stereo_width(plot, 100, false, 120, 48000);
  for (const Point& p : flat.stroke) EXPECT_FLOAT_EQ(p.y, width_reference_y(plot));
  EXPECT_EQ(flat.area.size(), flat.stroke.size() + 2);
  const Area mono = stereo_width(plot, 100, true, 500, 48000);
  EXPECT_NEAR(mono.stroke.front().y, plot.y + plot.h - 1, 0.1);  // 20 Hz: side gone
  EXPECT_NEAR(mono.stroke.back().y, width_reference_y(plot), 0.1);
  EXPECT_FLOAT_EQ(stereo_width(plot, 400, false, 120, 48000).stroke[0].y, plot.y + 2);
}

TEST(Curves, SaturationAndDistortion) {
  const Rect r{1, 1, 118, 118};
  // hard distortion at 0 dB: a straight line from 2 px above the bottom-left to 2 px below the top-right
  const Points hard = distortion_curve(r, 1, 0);
  ASSERT_EQ(hard.size(), 60u);
  EXPECT_FLOAT_EQ(hard.front().x, 1);
  EXPECT_FLOAT_EQ(hard.front().y, 117);
  EXPECT_FLOAT_EQ(hard.back().x, 119);
  EXPECT_FLOAT_EQ(hard.back().y, 3);
  // bias +100 still passes through the centre
  const Points biased = saturation_curve(r, 0, 6, 100);
  EXPECT_NEAR((biased[29].y + biased[30].y) / 2, 60, 0.2);  // u = 0 lies between them
  EXPECT_NE(biased[10].y, 120 - biased[49].y);              // no longer symmetric
  for (const Point& p : saturation_curve(r, 3, 40, 0)) {
    EXPECT_GE(p.y, 2);
    EXPECT_LE(p.y, 118);
  }
  EXPECT_FLOAT_EQ(saturation_shape(1, -1), static_cast<float>(std::tanh(-0.6) / 0.6));
  EXPECT_FLOAT_EQ(distortion_shape(7, 1), 1);
}

TEST(Delay, TapsAndBars) {
  EXPECT_EQ(delay_taps(3500, 50, 50).size(), 1u);
  EXPECT_EQ(delay_taps(500, 50, 0).size(), 1u);
  const auto capped = delay_taps(10, 98, 100);
  EXPECT_EQ(capped.size(), 256u);               // dry + 255 echoes
  const auto full = delay_taps(500, 100, 100);  // 98 % feedback
  ASSERT_EQ(full.size(), 7u);
  EXPECT_NEAR(full[2].level, 0.98, 1e-9);
  const auto bars = delay_bars(403, 80, full, false);
  EXPECT_EQ(bars.size(), 14u);
  EXPECT_FLOAT_EQ(bars[2].rect.x, 67);
  EXPECT_FLOAT_EQ(bars[0].rect.h, 36);
  const auto pp = delay_bars(403, 80, full, true);
  EXPECT_EQ(pp.size(), 2u + 6u);
  EXPECT_LT(pp[2].rect.y, 40);        // echo 1 above
  EXPECT_FLOAT_EQ(pp[3].rect.y, 40);  // echo 2 below
}

TEST(Reverb, PredelayAndDecayFloor) {
  const auto bars = reverb_bars(600, 64, 0x4488cc, 200, 2, 0, 0);
  ASSERT_FALSE(bars.empty());
  EXPECT_GE(bars.front().rect.x, 20);  // 200 ms of 6 s over 600 px
  EXPECT_FLOAT_EQ(bars.front().rect.y + bars.front().rect.h, 63);
  const auto zero = reverb_bars(600, 64, 0x4488cc, 0, 0, 0, 0);
  EXPECT_EQ(zero.front().rect.h, 60);
  EXPECT_LE(zero.size(), 3u);  // 0.05 s: gone within a few bars
  const auto damped = reverb_bars(600, 64, 0x4488cc, 0, 6, 100, 100);
  EXPECT_FLOAT_EQ(damped.front().colour.t, 1);
  EXPECT_LT(damped.back().colour.t, damped.front().colour.t);
  EXPECT_FLOAT_EQ(damped[1].rect.x, 7);
}

}  // namespace
}  // namespace tavrin::app::pages::preview
