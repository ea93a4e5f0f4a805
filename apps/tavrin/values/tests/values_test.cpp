// The shared level and pan laws: texts, the typed-text parsers, drags, the fader law and the dial.
#include "values/values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace tavrin::app::values {
namespace {

constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

TEST(ParseDb, Table) {
  struct Case {
    std::string_view text;
    float expected;  // NaN: no value
  };
  const Case cases[] = {
      {"-6", -6.0f},
      {"\u22126 dB", -6.0f},
      {"3,5db", 3.5f},
      {"3，5 DB", 3.5f},
      {"+12", 6.0f},
      {"-70", -96.0f},
      {"-60", -60.0f},
      {"-60.01", -96.0f},
      {"6dbdb", 6.0f},
      {"  -12.5 dB ", -12.5f},
      {"inf", -96.0f},
      {"∞", -96.0f},
      {"-oo", -96.0f},
      {"\u2212∞", -96.0f},
      {"-inf", -96.0f},
      {"-∞", -96.0f},
      {"-∞ dB", -96.0f},
      {"-INF", -96.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"-1e1", -10.0f},
      {"1e50", 6.0f},
      {"-1e50", -96.0f},
      {"1e-50", 0.0f},
      {"\u3000-3\u3000", -3.0f},
      {"", kNone},
      {"-", kNone},
      {"abc", kNone},
      {"nan", kNone},
      {"infinity", kNone},
      {"+inf", kNone},
      {".", kNone},
      {"1e", kNone},
      {"- 6", kNone},
      {"0x10", kNone},
      {"1_000", kNone},
      {"6 d b", kNone},
  };
  for (const auto& c : cases) {
    const auto got = parse_db(c.text);
    if (std::isnan(c.expected)) {
      EXPECT_FALSE(got) << c.text << " gave " << got.value_or(0);
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_FLOAT_EQ(*got, c.expected) << c.text;
    }
  }
}

TEST(ParseKnob, PanTable) {
  struct Case {
    std::string_view text;
    float expected;
  };
  const Case cases[] = {
      {"L 30", -30},     {"30r", 30},       {"右 12.6", 13}, {"-25%", -25},     {"中", 0},
      {"Center", 0},     {"centre", 0},     {"c", 0},        {"150", 100},      {"1,5", 2},
      {"1，5", 2},       {"左20", -20},     {"20 左", -20},  {"\u221240", -40}, {"r", kNone},
      {"abc", kNone},    {"inf", kNone},    {"1e50", kNone}, {"", kNone},       {"l-", kNone},
      {"-150 %%", -100}, {"R\u300030", 30}, {"-0.4", 0},     {"2.5", 3},        {"-2.5", -3},
  };
  for (const auto& c : cases) {
    const auto got = parse_knob(Knob::Pan, c.text);
    if (std::isnan(c.expected)) {
      EXPECT_FALSE(got) << c.text << " gave " << got.value_or(0);
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_FLOAT_EQ(*got, c.expected) << c.text;
    }
  }
}

TEST(ParseKnob, GainClampsToTheDial) {
  EXPECT_EQ(parse_knob(Knob::Gain, "-70"), -60.0f);
  EXPECT_EQ(parse_knob(Knob::Gain, "12"), 6.0f);
  EXPECT_EQ(parse_knob(Knob::Gain, "-∞"), -60.0f);
  EXPECT_EQ(parse_knob(Knob::Gain, "-6"), -6.0f);
  EXPECT_FALSE(parse_knob(Knob::Gain, "xyz"));
}

// The knob control sends a typed value only when it differs from the shown one: every text that means
// the dial's bottom shows as an audible −60 dB and as silence alike, so none of them changes either.
TEST(KnobEdit, TextsOfTheDialsBottomShowAsTheFloor) {
  for (const char* text : {"-60", "-∞", "-inf", "-75", "-60 dB"}) {
    EXPECT_EQ(parse_knob(Knob::Gain, text), knob_display(Knob::Gain, -60.0f)) << text;
    EXPECT_EQ(parse_knob(Knob::Gain, text), knob_display(Knob::Gain, kSilenceDb)) << text;
  }
  EXPECT_EQ(parse_knob(Knob::Pan, "L 30"), knob_display(Knob::Pan, -0.3f));
  EXPECT_EQ(parse_knob(Knob::Pan, "中"), knob_display(Knob::Pan, 0.0f));
}

TEST(KnobDrag, StepsAndClamping) {
  struct Case {
    Knob knob;
    float start, start_y, y;
    bool fine;
    float expected;
  };
  const Case cases[] = {
      {Knob::Gain, -60, 100, 99, false, -59.5f},  // one pixel up from the bottom
      {Knob::Gain, 0, 100, 80, true, 1.0f},       // Shift: 0.05 per pixel
      {Knob::Gain, 0, 100, 80, false, 6.0f},      // clamped from 10
      {Knob::Gain, 0, 100, 300, false, -60.0f},  {Knob::Pan, 0, 100, 130, false, -30.0f},  // 30 px down: 30 L
      {Knob::Pan, 0, 100, 70, true, 3.0f},                                                 // Shift: a tenth
      {Knob::Pan, 95, 100, 80, false, 100.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(knob_drag_value(c.knob, c.start, c.start_y, c.y, c.fine), c.expected)
        << static_cast<int>(c.knob) << " " << c.start << " " << c.y;
  }
  EXPECT_EQ(knob_stored(Knob::Pan, knob_drag_value(Knob::Pan, 0, 100, 130, false)), -0.3f);
  EXPECT_EQ(send_level(-60.0f), -96.0f);
  EXPECT_EQ(send_level(-59.5f), -59.5f);
}

TEST(FaderLaw, RoundTripsAndRounding) {
  EXPECT_FLOAT_EQ(db_to_position(0), 0.8f);
  EXPECT_EQ(position_to_db(0.8f), 0.0f);
  EXPECT_FLOAT_EQ(db_to_position(-60), 0.02f);
  EXPECT_EQ(db_to_position(-96), 0.0f);
  EXPECT_EQ(db_to_position(kNone), 0.0f);
  EXPECT_FLOAT_EQ(db_to_position(12), 1.0f);
  EXPECT_EQ(position_to_db(0), -96.0f);
  EXPECT_EQ(position_to_db(0.01f), -96.0f);
  EXPECT_EQ(position_to_db(0.015f), -60.0f);
  EXPECT_FLOAT_EQ(position_to_db(0.9f), 3.0f);
  EXPECT_FLOAT_EQ(position_to_db(0.1f), -49.3f);
  EXPECT_EQ(position_to_db(1.5f), 6.0f);
  EXPECT_EQ(position_to_db(kNone), -96.0f);
  for (float db : {-60.0f, -48.0f, -36.0f, -24.0f, -18.0f, -12.0f, -6.0f, -3.0f, 0.0f, 3.5f, 6.0f}) {
    EXPECT_FLOAT_EQ(position_to_db(db_to_position(db)), db) << db;
  }
}

TEST(FaderLaw, DragSnapsToZeroOnlyInNormalMode) {
  const float start = db_to_position(-6.0f);  // 0.65
  // 100 px travel: the 0 dB mark is 15 px above; 13 px lands within 3.01 px and snaps.
  EXPECT_EQ(fader_drag_db(start, 200, 187, 100, false), 0.0f);
  EXPECT_EQ(fader_drag_db(start, 200, 185, 100, false), 0.0f);
  EXPECT_NE(fader_drag_db(start, 200, 180, 100, false), 0.0f);
  // Fine mode: 100 px on a 100 px travel moves by 0.1; no snap.
  EXPECT_FLOAT_EQ(fader_drag_db(0.7f, 200, 100, 100, true), 0.0f);
  EXPECT_FLOAT_EQ(fader_drag_db(0.8f, 200, 198, 100, true), 0.1f);
  EXPECT_FLOAT_EQ(fader_drag_db(0.8f, 200, 202, 100, true), -0.1f);
  // Positions clamp to the fader in normal mode.
  EXPECT_EQ(fader_drag_db(0.5f, 0, -1000, 300, false), 6.0f);
  EXPECT_EQ(fader_drag_db(0.5f, 0, 1000, 300, false), -96.0f);
  // A fader never painted has a 1 px travel, on which every position is within the snap distance.
  EXPECT_EQ(fader_drag_db(0.5f, 0, -1000, 0, false), 0.0f);
}

TEST(FaderText, ReadoutsAndSends) {
  EXPECT_EQ(fader_readout(-96), "-∞ dB");
  EXPECT_EQ(fader_readout(-60), "-60.0 dB");
  EXPECT_EQ(fader_readout(3.5f), "+3.5 dB");
  EXPECT_EQ(fader_readout(-0.04f), "0.0 dB");
  EXPECT_EQ(fader_readout(0.049f), "0.0 dB");
  EXPECT_EQ(fader_readout(-6), "-6.0 dB");
  EXPECT_EQ(fader_typing_text(-96), "-∞");
  EXPECT_EQ(fader_typing_text(3.5f), "3.5");
  EXPECT_EQ(fader_typing_text(0), "0.0");
  EXPECT_EQ(send_value_text(std::nullopt, false), "—");
  EXPECT_EQ(send_value_text(-96.0f, true), "-∞前");
  EXPECT_EQ(send_value_text(-6.0f, true), "-6前");
  EXPECT_EQ(send_value_text(-12.5f, false), "-12.5");
}

TEST(KnobDial, Geometry) {
  // A 22 px dial in a 36 px wide canvas at (10, 20): centre (28, 32), radius 9; the track runs 270°
  // from the lower left (135°) over the top.
  const Dial pan_centre = knob_dial(Knob::Pan, 10, 20, 36, 22, 0);
  EXPECT_EQ(pan_centre.centre, (Point{28, 32}));
  EXPECT_FLOAT_EQ(pan_centre.radius, 9);
  EXPECT_FLOAT_EQ(pan_centre.track_start, 135);
  EXPECT_FLOAT_EQ(pan_centre.track_sweep, 270);
  EXPECT_EQ(pan_centre.value_sweep, 0);            // at rest
  EXPECT_NEAR(pan_centre.pointer[0].x, 28, 1e-4);  // straight up (270°)
  EXPECT_NEAR(pan_centre.pointer[0].y, 32 - 4, 1e-4);
  EXPECT_NEAR(pan_centre.pointer[1].y, 32 - 10, 1e-4);

  struct Case {
    Knob knob;
    float value, start, sweep;
  };
  for (const Case& c : {Case{Knob::Gain, 6, 135, 270},  // the whole sweep from the bottom
                        Case{Knob::Gain, -60, 0, 0},    // silence: no arc
                        Case{Knob::Gain, 0, 135, 270 * 60.0f / 66},
                        Case{Knob::Pan, 50, 270, 67.5f},  // from the top, a quarter of the way right
                        Case{Knob::Pan, -100, 135, 135},  // hard left: from the lower left up to the top
                        Case{Knob::Pan, 0.5f, 0, 0}}) {   // within 0.004 of the centre: at rest
    const Dial d = knob_dial(c.knob, 10, 20, 36, 22, c.value);
    EXPECT_NEAR(d.value_start, c.start, 1e-3) << c.value;
    EXPECT_NEAR(d.value_sweep, c.sweep, 1e-3) << c.value;
  }
  // The pointer follows the value: hard right points to the lower right (45°).
  const Dial right = knob_dial(Knob::Pan, 10, 20, 36, 22, 100);
  EXPECT_NEAR(right.pointer[1].x, 28 + 10 * std::cos(std::numbers::pi / 4), 1e-4);
  EXPECT_NEAR(right.pointer[1].y, 32 + 10 * std::sin(std::numbers::pi / 4), 1e-4);
}

}  // namespace
}  // namespace tavrin::app::values
