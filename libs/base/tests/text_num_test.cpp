/*
 * Pins the exact results of the text, number-to-text, parsing and arithmetic helpers at their
 * edges. Non-ASCII text is spelled as byte escapes, so the comparisons are on exact UTF-8 bytes.
 * The parsers report a refused text as nullopt, which keeps it apart from a parsed zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/num.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"

using namespace tavrin::base;

TEST(Text, CountsAndTrimsUnicode) {
  // The sequences take 1, 3 and 4 bytes, so 8 bytes count as 3.
  EXPECT_EQ(count_chars("a\xE4\xB8\xAD\xF0\x9F\x8E\xB5"), 3u);  // a, 中, 🎵
  EXPECT_EQ(trim("\xE3\x80\x80 x y\t\xC2\xA0"), "x y");         // U+3000 and U+00A0 are White_Space
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "x"),
            "\xE2\x80\x8B"
            "x");  // U+200B is not
  EXPECT_EQ(trim(""), "");
  // Spaces at the end, ASCII and not, in any mix; a lone byte that is not UTF-8 is no space.
  EXPECT_EQ(trim_end("x\xE3\x80\x80 \r\n"), "x");
  EXPECT_EQ(trim_end("x \xC2\xA0\t"), "x");
  EXPECT_EQ(trim_end(" \t\r\n"), "");
  EXPECT_EQ(trim_end("a b\x0B"), "a b");
  // The lone \xC2 decodes as U+FFFD, which ends the trim, but the result is cut from the input and
  // keeps the original byte.
  EXPECT_EQ(trim_end("x\xC2 "), "x\xC2");
  // The literal is split because a, b and c are hex digits and would otherwise be read as part of
  // the \x87 escape.
  EXPECT_EQ(take_chars("\xE4\xB8\xAD\xE6\x96\x87"
                       "abc",
                       3),
            "\xE4\xB8\xAD\xE6\x96\x87"
            "a");
  EXPECT_EQ(to_lower("ABC \xC3\x84"), "abc \xC3\xA4");
  EXPECT_EQ(ascii_lower("ABC \xC3\x84"), "abc \xC3\x84");
}

TEST(Text, QuotedEscapesLikeADiagnostic) {
  EXPECT_EQ(quoted("ch3"), "\"ch3\"");
  EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quoted("x\ny\t\x01"), "\"x\\ny\\t\\u{1}\"");
}

TEST(NumText, ShortestFloatAtItsOwnWidth) {
  EXPECT_EQ(float_text(0.1f), "0.1");
  // Widening keeps the float's value, but telling it from neighbouring doubles takes more digits.
  EXPECT_EQ(float_text(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(float_text(1.0), "1");
  EXPECT_EQ(float_text(0.0), "0");
  EXPECT_EQ(float_text(-0.0), "-0");
  // Small and large values are written out in full, without an exponent.
  EXPECT_EQ(float_text(1.5e-7), "0.00000015");
  EXPECT_EQ(float_text(123.25f), "123.25");
  EXPECT_EQ(float_text(-0.5f), "-0.5");
  EXPECT_EQ(float_text(1e20f), "100000000000000000000");
  EXPECT_EQ(float_text(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(float_text(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(fixed_text(2.345, 2), "2.35");  // 2.345 is stored just above .345
  // The sign stays even when the digits round to zero.
  EXPECT_EQ(fixed_text(-0.004, 2), "-0.00");
  EXPECT_EQ(fixed_text(120.0, 1), "120.0");
}

TEST(NumText, StrictIntegers) {
  EXPECT_EQ(parse_u64("18446744073709551615"), 18446744073709551615ull);
  // One above the largest value is refused, not wrapped to 0.
  EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_u64("+7"), 7u);
  EXPECT_EQ(parse_u64("007"), 7u);
  // The whole text has to be the number: one optional plus sign, then decimal digits and nothing
  // else.
  for (const char* bad : {"", "+", "-1", " 1", "1 ", "1x", "0x10", "++1"})
    EXPECT_EQ(parse_u64(bad), std::nullopt) << bad;
  // The lowest value's magnitude is one more than the highest value, so its digits alone would not
  // fit.
  EXPECT_EQ(parse_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse_i64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parse_i64("-"), std::nullopt);
  EXPECT_EQ(parse_u8("255"), 255);
  EXPECT_EQ(parse_u8("256"), std::nullopt);
  EXPECT_EQ(parse_u32("-0"), std::nullopt);
}

TEST(NumText, Floats) {
  EXPECT_EQ(parse_f64("1.5"), 1.5);
  EXPECT_EQ(parse_f64("-2e3"), -2000.0);
  EXPECT_EQ(parse_f64(".5"), 0.5);
  EXPECT_EQ(parse_f64("5."), 5.0);
  // A value too large for the type parses as infinity; only malformed text gives nullopt.
  EXPECT_TRUE(std::isinf(*parse_f64("1e999")));
  EXPECT_TRUE(std::isnan(*parse_f32("NaN")));
  for (const char* bad : {"", ".", "e5", "1e", "1.5x", " 1", "0x1p3"})
    EXPECT_EQ(parse_f64(bad), std::nullopt) << bad;
}

TEST(Num, SaturatingCastsAndCheckedArithmetic) {
  // NaN becomes 0, values out of range stop at the nearest limit, and fractions are cut toward
  // zero.
  EXPECT_EQ(sat_cast<std::int32_t>(std::nan("")), 0);
  EXPECT_EQ(sat_cast<std::int32_t>(1e30), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(sat_cast<std::uint8_t>(-3.0), 0);
  EXPECT_EQ(sat_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(sat_cast<std::int64_t>(-2.7), -2);
  // Halves round away from zero on both sides.
  EXPECT_EQ(round_sat<std::int32_t>(2.5), 3);
  EXPECT_EQ(round_sat<std::int32_t>(-2.5), -3);
  EXPECT_EQ(checked_mul<std::int64_t>(1ll << 62, 2), std::nullopt);
  EXPECT_EQ(checked_add<std::int64_t>(1, 2), 3);
  // The true product is -2^64, below the range, so the result stops at the lowest value.
  EXPECT_EQ(saturating_mul<std::int64_t>(-(1ll << 62), 4), std::numeric_limits<std::int64_t>::min());
  // Floor division rounds down: -1 = -1 * 3840 + 3839, which keeps the remainder in 0..3839.
  EXPECT_EQ(div_floor(-1, 3840), -1);
  EXPECT_EQ(mod_floor(-1, 3840), 3839);
  // The remainder near the lowest value must not overflow on the way.
  EXPECT_EQ(mod_floor(std::numeric_limits<std::int64_t>::min(), 3840), 1792);
}
