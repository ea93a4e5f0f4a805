// The shared parameter laws: the drag law (full range in 200 px, Shift a tenth, steps by pixels),
// snapping, the typing box's opening text, the knob's geometry and colours, knob rows and choices.
#include "device/laws.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrin::app::device {
namespace {

using model::ParamDesc;
using model::ParamKind;
using model::ParamScale;
using model::ParamUnit;

constexpr ParamDesc kCutoff{
    "cutoff", "Cutoff", {}, 20, 20000, 2400, 1, ParamUnit::Hz, ParamKind::Continuous, ParamScale::Log};
constexpr ParamDesc kRes{
    "res", "Res", {}, 0.1f, 10, 0.707f, 0.01f, ParamUnit::None, ParamKind::Continuous, ParamScale::Linear};
constexpr ParamDesc kSemi{
    "semi", "Semi", {}, -24, 24, 0, 1, ParamUnit::Semitones, ParamKind::Integer, ParamScale::Linear};
constexpr ParamDesc kToggle{
    "on", "On", {}, 0, 1, 0, 1, ParamUnit::None, ParamKind::Toggle, ParamScale::Linear};
constexpr ParamDesc kRoot{
    "root", "Root", {}, 0, 127, 60, 1, ParamUnit::Note, ParamKind::Integer, ParamScale::Linear};
constexpr ParamDesc kGain{
    "gain", "Gain", {}, -60, 12, 0, 0.1f, ParamUnit::Db, ParamKind::Continuous, ParamScale::Linear};
constexpr ParamDesc kBig{"big",          "Big", {}, 1, 100000, 10, 1, ParamUnit::Hz, ParamKind::Continuous,
                         ParamScale::Log};

TEST(DragLaw, FollowsTheRangeInPixels) {
  struct Case {
    const ParamDesc* desc;
    float start, dy;
    bool fine;
    float want;
  };
  const Case cases[] = {
      {&kCutoff, 632.4555f, 100, false, 20000},  // the middle: 100 px up is the top
      {&kCutoff, 632.4555f, -100, false, 20},
      {&kCutoff, 632.4555f, 50, false, 3560},  // 3557, then three significant digits
      {&kCutoff, 632, 50, false, 3550},        // 3554
      {&kSemi, 0, 4.17f * 3, false, 3},        // 200 / 48 px per step
      {&kSemi, 0, -4.17f * 30, true, -24},     // fine is ignored, clamped at the end
      {&kToggle, 0, 99, false, 0},             // a toggle moves every 200 px
      {&kToggle, 0, 101, false, 1},
      {&kRoot, 60, 8, false, 62},  // 0..127: 4 px per step
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(drag_value(*c.desc, c.start, c.dy, c.fine), c.want) << c.desc->id << " dy " << c.dy;
  }
  // Shift: the same 100 px moves the position by 0.05 and snaps to a tenth of the step.
  const float fine = drag_value(kCutoff, 632, 100, true);
  EXPECT_NEAR(kCutoff.normalized(fine), kCutoff.normalized(632) + 0.05f, 1e-4);
  EXPECT_FLOAT_EQ(std::round(fine * 10) / 10, fine);
  EXPECT_FLOAT_EQ(pixels_per_step(kSemi), 200.0f / 48);
  EXPECT_FLOAT_EQ(pixels_per_step(kRoot), 4);
}

TEST(DragLaw, SnapsAndFallsBackToTheDefault) {
  EXPECT_FLOAT_EQ(snapped(kBig, 12345), 12300);
  EXPECT_FLOAT_EQ(snapped(kBig, 999.4f), 999);
  EXPECT_FLOAT_EQ(snapped(kBig, std::numeric_limits<float>::quiet_NaN()), 10);
  EXPECT_FLOAT_EQ(snapped(kSemi, 30), 24);
}

TEST(TypingText, NoteNamesAndDecimalsByKind) {
  EXPECT_EQ(typing_text(kRoot, 60), "C4");
  EXPECT_EQ(typing_text(kRoot, 61), "C♯4");
  EXPECT_EQ(typing_text(kRes, 0.707f), "0.71");
  EXPECT_EQ(typing_text(kCutoff, 2400), "2400");
  EXPECT_EQ(typing_text(kGain, -18.04f), "-18.0");
}

TEST(Knob, ArcFromTheZeroPointAndPointer) {
  // Track: 49 points on radius 18 around (x + w/2, y + h/2 + 3), opening at the bottom.
  const KnobShape s = knob_shape(0, 0, 40, 40, 0.5f, 0);
  ASSERT_EQ(s.track.size(), 49u);
  EXPECT_FLOAT_EQ(s.cx, 20);
  EXPECT_FLOAT_EQ(s.cy, 23);
  EXPECT_NEAR(s.track.front().first, 20 - 18 * std::sqrt(0.5), 1e-3);  // 135°: lower left
  EXPECT_NEAR(s.track.front().second, 23 + 18 * std::sqrt(0.5), 1e-3);
  EXPECT_NEAR(s.pointer_to.second, 23 - 19, 1e-3);  // the middle points straight up
  EXPECT_EQ(s.arc.size(), 25u);                     // ceil(48 × 0.5) segments
  // A gain range that spans zero fills from 0 dB: nothing at 0 dB, short arcs either side.
  const float o = knob_origin(kGain);
  EXPECT_NEAR(o, 60.0f / 72, 1e-6);
  EXPECT_TRUE(knob_shape(0, 0, 40, 40, kGain.normalized(0), o).arc.empty());
  EXPECT_TRUE(knob_shape(0, 0, 40, 40, o + 0.003f, o).arc.empty());
  const KnobShape up = knob_shape(0, 0, 40, 40, kGain.normalized(6), o);
  ASSERT_GE(up.arc.size(), 5u);  // about 48 × 6/72 segments, clockwise from the 0 dB point
  const KnobShape at_zero = knob_shape(0, 0, 40, 40, o, 0);
  EXPECT_NEAR(up.arc.front().first, at_zero.arc.back().first, 1e-3);
  EXPECT_NEAR(up.arc.front().second, at_zero.arc.back().second, 1e-3);
  const KnobShape down = knob_shape(0, 0, 40, 40, kGain.normalized(-20), o);
  EXPECT_NEAR(down.arc.back().first, at_zero.arc.back().first, 1e-3);  // counter-clockwise from it
  EXPECT_FLOAT_EQ(knob_origin(kCutoff), 0);
  EXPECT_EQ(arc_color(0xff0000, false), 0xff0000u);
  EXPECT_EQ(arc_color(0xff0000, true), 0x79171bu);  // 40 % toward #20262D
}

TEST(Rows, KnobsPerRowAndSegments) {
  struct Case {
    float width;
    std::size_t count, per;
    float cell;
  };
  for (const Case& c :
       {Case{400, 10, 4, 100}, Case{1000, 10, 10, 100}, Case{60, 10, 1, 60}, Case{-5, 3, 1, 0}}) {
    const KnobRows r = knob_rows(c.width, c.count);
    EXPECT_EQ(r.per_row, c.per) << c.width;
    EXPECT_FLOAT_EQ(r.cell_width, c.cell) << c.width;
  }
  EXPECT_TRUE(fits_segments(200, {"四个汉字", "四个汉字", "四个汉字"}));
  EXPECT_FALSE(fits_segments(150, {"四个汉字", "四个汉字", "四个汉字"}));
  EXPECT_FALSE(fits_segments(1000, {"a", "b", "c", "d"}));
  constexpr ParamDesc kFour{"w", "W", {}, 0, 3, 1, 1, ParamUnit::None, ParamKind::Choice, ParamScale::Linear};
  EXPECT_EQ(selected_index(kFour, std::numeric_limits<float>::quiet_NaN()), 1u);
  EXPECT_EQ(selected_index(kFour, 2.6f), 3u);
  EXPECT_EQ(selected_index(kFour, 9), 3u);
  EXPECT_EQ(selected_index(kFour, -2), 0u);
  EXPECT_EQ(clamp0(-3), 0);
}

}  // namespace
}  // namespace tavrin::app::device
