/*
 * Pins the conversion between tick counts and bar:beat:tick text. Fixed tables cover parsing,
 * refusals and formatting, and a round trip then runs both directions against each other over the
 * 64-bit tick range. The expected numbers rest on 3840 ticks to a whole note, which a meter
 * divides by its denominator to get the beat.
 */
#include "model/time.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace tavrin::model;

namespace {
constexpr Meter k44{4, 4};
// The beat follows the denominator even in 6/8: six beats of 3840 / 8 = 480 ticks, 2880 to the
// bar.
constexpr Meter k68{6, 8};
constexpr Meter k34{3, 4};
constexpr Meter k716{7, 16};
constexpr Meter k32{3, 2};
}  // namespace

TEST(Time, BeatAndBarLengths) {
  EXPECT_EQ(k44.beat_ticks(), 960);
  EXPECT_EQ(k68.beat_ticks(), 480);
  EXPECT_EQ(k32.beat_ticks(), 1920);
  EXPECT_EQ(k716.beat_ticks(), 240);
  EXPECT_EQ(k44.bar_ticks(), 3840);
  EXPECT_EQ(k68.bar_ticks(), 2880);
  EXPECT_EQ(k716.bar_ticks(), 1680);
  EXPECT_EQ((Meter{4, 0}).beat_ticks(), 3840);  // a denominator of 0 counts as 1
}

TEST(Time, ParsesPositions) {
  struct Case {
    Meter meter;
    const char* text;
    Ticks ticks;
  };
  // Bars and beats count from 1 and ticks from 0, so 3:4:480 is 2 * 3840 + 3 * 960 + 480 = 11040.
  // Parts left out mean beat 1 and tick 0. Bar 0 is the bar before bar 1, so negative positions
  // need no special notation.
  const Case cases[] = {
      {k44, "1:1:0", 0},
      {k44, "2", 3840},
      {k44, "1:2", 960},
      {k44, "3:4:480", 11040},
      {k44, "0:1:0", -3840},
      {k44, "-1:1:0", -7680},
      {k44, "  3 : 2 :\t480  ", 3 * 3840 - 3840 + 960 + 480},
      {k44, "+2:+1:+0", 3840},
      {k44, "\u30003:2:480\u3000", 9120},  // Unicode white space is trimmed too
      {k68, "1:2:479", 959},
      {k34, "2", 2880},
      {k44, "2401919801264265", 9223372036854773760},  // the last bar start inside the tick range
  };
  for (const auto& c : cases) {
    auto r = parse_position(c.meter, c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(*r, c.ticks) << c.text;
  }
}

TEST(Time, RefusesPositions) {
  struct Case {
    Meter meter;
    std::string text;
    std::string message;
  };
  // Readable numbers outside the meter name the allowed range, while other failures quote the
  // input untrimmed and escaped. Beat 4294967296 is 2^32 and counts as unreadable, not as out of
  // range.
  const Case cases[] = {
      {k44, "1:5", "beat 5 is outside 1..=4"},
      {k44, "1:0", "beat 0 is outside 1..=4"},
      {k44, "1:1:960", "tick 960 is outside 0..960"},
      {k68, "1:7", "beat 7 is outside 1..=6"},
      {k68, "1:1:480", "tick 480 is outside 0..480"},
      {k44, "", "cannot read \"\" as bar:beat:tick"},
      {k44, "1:", "cannot read \"1:\" as bar:beat:tick"},
      {k44, ":", "cannot read \":\" as bar:beat:tick"},
      {k44, "1:1:1:1", "cannot read \"1:1:1:1\" as bar:beat:tick"},
      {k44, "1.5", "cannot read \"1.5\" as bar:beat:tick"},
      {k44, "1:-1", "cannot read \"1:-1\" as bar:beat:tick"},
      {k44, "a:1", "cannot read \"a:1\" as bar:beat:tick"},
      {k44, " 1:x ", "cannot read \" 1:x \" as bar:beat:tick"},
      {k44, "12345678901234567890", "cannot read \"12345678901234567890\" as bar:beat:tick"},
      {k44, "1:4294967296", "cannot read \"1:4294967296\" as bar:beat:tick"},
      {k44, "say \"1\"", "cannot read \"say \\\"1\\\"\" as bar:beat:tick"},
      // Bar numbers come from agents: a position past the 64-bit tick range is refused, not wrapped.
      {k44, "9223372036854775807", "cannot read \"9223372036854775807\" as bar:beat:tick"},
      {k44, "-9223372036854775808", "cannot read \"-9223372036854775808\" as bar:beat:tick"},
      {k44, "2401919801264266", "cannot read \"2401919801264266\" as bar:beat:tick"},
  };
  for (const auto& c : cases) {
    auto r = parse_position(c.meter, c.text);
    ASSERT_FALSE(r) << c.text << " gave " << *r;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
  // Callers can get the kind and the raw text without taking the message apart, and the text keeps
  // its spaces.
  auto unreadable = parse_position(k44, " x ");
  EXPECT_EQ(unreadable.error().kind(), TimeError::Kind::Unreadable);
  EXPECT_EQ(unreadable.error().text(), " x ");
}

TEST(Time, FormatsPositions) {
  struct Case {
    Meter meter;
    Ticks ticks;
    const char* text;
  };
  // Division rounds down, not towards zero: tick -1 is the last tick of bar 0, and -3841 the last
  // of bar -1. In 6/8, 1000 is two beats of 480 plus 40, hence 1:3:40.
  const Case cases[] = {
      {k44, 0, "1:1:0"},     {k44, 3839, "1:4:959"},      {k44, 3840, "2:1:0"}, {k44, -1, "0:4:959"},
      {k44, -3840, "0:1:0"}, {k44, -3841, "-1:4:959"},    {k68, 2880, "2:1:0"}, {k68, 1000, "1:3:40"},
      {k716, 1680, "2:1:0"}, {Meter{0, 4}, 960, "2:1:0"},  // a numerator of 0 does not divide by zero
  };
  for (const auto& c : cases) EXPECT_EQ(c.meter.format(c.ticks), c.text) << c.ticks;
}

TEST(Time, FormattingAndParsingAreInverse) {
  const Meter meters[] = {k44, k68, k34, k716, k32, Meter{32, 16}, Meter{1, 1}, Meter{5, 4}};
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 rng(7);
  // The smallest value is the hard one. In 4/4 it prints as -2401919801264264:2:832, whose bar
  // start lies below the 64-bit range although the position itself fits, so parsing must not
  // refuse or wrap on the bar alone.
  std::vector<Ticks> values{0,
                            1,
                            -1,
                            std::numeric_limits<Ticks>::max(),
                            std::numeric_limits<Ticks>::min(),
                            std::numeric_limits<Ticks>::max() - 1,
                            std::numeric_limits<Ticks>::min() + 1};
  // Shifting by 0 to 59 bits spreads the sizes and keeps the sign. Unshifted values would nearly
  // all be huge.
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<Ticks>(rng()) >> (rng() % 60));
  for (const Meter& m : meters) {
    for (Ticks t : values) {
      const std::string text = m.format(t);
      auto back = parse_position(m, text);
      ASSERT_TRUE(back) << text << ": " << back.error().message();
      EXPECT_EQ(*back, t) << text;
    }
  }
}

TEST(Time, BarBeatTickDefaults) {
  // No meter is passed here, so the defaults of beat 1 and tick 0 cannot depend on one.
  auto b = BarBeatTick::from_str("5");
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (BarBeatTick{5, 1, 0}));
}
