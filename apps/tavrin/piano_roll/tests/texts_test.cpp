/*
 * Checks the exact display strings of the piano roll's text functions, with 4/4 as the meter, so
 * that a beat is 960 ticks and a bar 3840.
 */
#include "piano_roll/texts.hpp"

#include <gtest/gtest.h>

namespace tavrin::app::piano_roll {
namespace {

TEST(Texts, ReadoutStartAndLength) {
  const model::Meter four{4, 4};
  EXPECT_EQ(start_text(0, four), "1:1");
  // 1000 ticks are one whole beat of 960 and 40 more, so this reads as beat 2 with an offset.
  EXPECT_EQ(start_text(1000, four), "1:2 +40");
  EXPECT_EQ(start_text(3840 + 1920, four), "2:3");
  EXPECT_EQ(beats_text(960, four), "1 拍");
  EXPECT_EQ(beats_text(1440, four), "1.5 拍");
  EXPECT_EQ(beats_text(320, four), "0.33 拍");
  EXPECT_EQ(bars_text(4), "4 小节");
  EXPECT_EQ(channel_row_text("Lead", 0), "Lead");
  EXPECT_EQ(channel_row_text("Lead", 3), "Lead · 3 个音符");
}

TEST(Texts, PanReadsFromTheMiddle) {
  model::Project p = model::Project::create("x");
  const auto pan = model::ParamTarget::channel(model::ChannelId("ch1"), "pan");
  model::ParamDesc d;
  d.min = -1;
  d.max = 1;
  EXPECT_EQ(lane_value_text(p, pan, d, 0.001f), "中");
  EXPECT_EQ(lane_value_text(p, pan, d, -0.25f), "左 25");
  EXPECT_EQ(lane_value_text(p, pan, d, 1), "右 100");
}

}  // namespace
}  // namespace tavrin::app::piano_roll
