/*
 * Pins down the drum step notation in both directions, from a step string to steps, from named
 * lines to rows, from rows back to text, and from timed notes to rows on a sixteenth grid. The
 * parsers return either a value or errors with exact positions, so the tests check the result
 * state before reading either side. The note tests feed their rows through the writer, which makes
 * the expected grid readable as text.
 */
#include <gtest/gtest.h>

#include "theory/drum_notation.hpp"

using namespace tavrin::theory;
using drums::Step;
using drums::StepKind;

namespace {
// Times are in ticks with 960 to a quarter, so the default length of 240 is one sixteenth step.
// Pitch and velocity are narrowed to 8 bits and must fit in 0 to 255.
TNote hit(std::int64_t start, int pitch, int vel = 100, std::int64_t len = 240) {
  return TNote{start, len, static_cast<std::uint8_t>(pitch), static_cast<std::uint8_t>(vel), false};
}
const std::string kStepMessageStart = "步进字符串里不认识字符「";
}  // namespace

TEST(DrumSteps, ReadsEveryStepCharacter) {
  // Eleven characters give eight steps because the bar, the space and the tab only separate. A dot
  // and a dash both mean a rest, and a digit becomes a Repeat that carries its count.
  auto s = drums::parse_steps("x.-X|g 2\t34");
  ASSERT_TRUE(s.has_value());
  const std::vector<Step> want = {{StepKind::Hit, 0},    {StepKind::Rest, 0},  {StepKind::Rest, 0},
                                  {StepKind::Accent, 0}, {StepKind::Ghost, 0}, {StepKind::Repeat, 2},
                                  {StepKind::Repeat, 3}, {StepKind::Repeat, 4}};
  EXPECT_EQ(*s, want);
  EXPECT_TRUE(drums::parse_steps(" | ")->empty());
  // The index counts separators too: x, the dot and the bar come before the bad character, hence
  // 3. Reading ends at that character, so the later y is not reported.
  auto e = drums::parse_steps("x.|鼓y");
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().index, 3u);
  EXPECT_EQ(e.error().message,
            "步进字符串里不认识字符「鼓」。可用的字符：. 或 - 空，x 普通，X 重音，g 鬼音，2 / 3 / 4 "
            "表示这一步里均匀打几下；| "
            "和空格只是分隔，可以随便加。一个字符是一步（默认十六分音符），16 个字符是 4/4 的一小节");
}

TEST(DrumRows, ReadsRowsAndReportsEveryFaultyLine) {
  // Blank and whitespace-only lines make no row. Names keep their case, so K and k stay apart, and
  // rows may differ in length.
  auto rows = parse_drum_rows("K: x...|x...|x...|x...\n\n   \nk:X.g.");
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].name, "K");
  ASSERT_EQ((*rows)[0].steps.size(), 16u);
  EXPECT_EQ((*rows)[0].steps[4].kind, StepKind::Hit);
  EXPECT_EQ((*rows)[0].steps[5].kind, StepKind::Rest);
  EXPECT_EQ((*rows)[1].name, "k");
  EXPECT_TRUE(parse_drum_rows("")->empty());

  auto e = parse_drum_rows("K x...\n  : x...\n\nS: x.y.\n H: x\u3000");
  ASSERT_FALSE(e.has_value());
  ASSERT_EQ(e.error().size(), 3u);  // the last line is fine: the ideographic space is trimmed
  EXPECT_EQ(e.error()[0].text, "K x...");
  EXPECT_EQ(e.error()[0].line, 1u);
  EXPECT_EQ(e.error()[0].column, 1u);
  EXPECT_EQ(e.error()[0].message,
            "鼓的每一行要写成「行名: 步进字符串」，例如 K: x...|x...|x...|x...（行名：K 底鼓、S 军鼓、C "
            "拍手、H 闭镲、O 开镲……）");
  EXPECT_EQ(e.error()[1].message, "冒号前面要有行名，例如 K: x...x...");
  EXPECT_EQ(e.error()[1].column, 3u);
  EXPECT_EQ(e.error()[1].offset, 9u);
  EXPECT_EQ(e.error()[1].text, ": x...");
  EXPECT_EQ(e.error()[2].text, "y");
  EXPECT_EQ(e.error()[2].line, 4u);
  EXPECT_EQ(e.error()[2].column, 6u);
  // The first three lines take 7, 9 and 1 bytes with their newlines, and y is 5 bytes into the
  // fourth, so the offset is 22.
  EXPECT_EQ(e.error()[2].offset, 7u + 9u + 1u + 5u);
  EXPECT_TRUE(e.error()[2].message.starts_with(kStepMessageStart + "y」"));
}

TEST(DrumRows, WritesGroupsOfFour) {
  std::vector<Step> six(6, Step{StepKind::Hit, 0});
  std::vector<Step> sixteen(16, Step{StepKind::Rest, 0});
  sixteen[0] = {StepKind::Accent, 0};
  // A count of 9 has no character of its own; the writer caps it and prints 4.
  sixteen[5] = {StepKind::Repeat, 9};
  sixteen[15] = {StepKind::Ghost, 0};
  // A bar goes between groups of four and not after the last one, so six steps end in a short
  // group.
  EXPECT_EQ(write_drum_rows({{"H", six}, {"K", sixteen}}), "H: xxxx|xx\nK: X...|.4..|....|...g");
  EXPECT_EQ(write_drum_rows({}), "");
  auto back = parse_drum_rows(write_drum_rows({{"H", six}}));
  EXPECT_EQ((*back)[0].steps, six);
}

TEST(DrumRows, FromNotes) {
  // Starts 0, 960 and 1920 divided by 240 land on steps 0, 4 and 8. Velocity picks the character:
  // 100 is a plain hit, 120 an accent and 40 a ghost.
  auto r = drum_rows_from_notes({hit(0, 36), hit(960, 36, 120), hit(1920, 36, 40)}, 16);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_FALSE(r.approximate);
  EXPECT_EQ(write_drum_rows(r.rows), "K: x...|X...|g...|....");

  // A lone hit goes to the nearest step: 130 is past the middle of step 0 and moves to step 1,
  // while exactly 120 stays on step 0.
  r = drum_rows_from_notes({hit(130, 36)}, 16);
  EXPECT_EQ(r.rows[0].steps[1].kind, StepKind::Hit);
  EXPECT_TRUE(r.approximate);
  r = drum_rows_from_notes({hit(120, 36)}, 16);
  EXPECT_EQ(r.rows[0].steps[0].kind, StepKind::Hit);

  // Two hits at 0 and 120 split the 240 tick step evenly, so Repeat 2 is exact. The lengths 10 and
  // 999 play no part in that.
  r = drum_rows_from_notes({hit(0, 42, 90, 10), hit(120, 42, 90, 999)}, 4);
  EXPECT_EQ(r.rows[0].steps[0], (Step{StepKind::Repeat, 2}));
  EXPECT_FALSE(r.approximate);
  // Still two hits in the step, but 100 is not the even position 120, so the same Repeat is
  // flagged as approximate.
  r = drum_rows_from_notes({hit(0, 42, 90), hit(100, 42, 90)}, 4);
  EXPECT_EQ(r.rows[0].steps[0], (Step{StepKind::Repeat, 2}));
  EXPECT_TRUE(r.approximate);
  // Five hits crowd a single step, and the count stops at 4, the largest the notation can write.
  r = drum_rows_from_notes(
      {hit(0, 42, 90), hit(40, 42, 90), hit(80, 42, 90), hit(120, 42, 90), hit(160, 42, 90)}, 1);
  EXPECT_EQ(r.rows[0].steps[0], (Step{StepKind::Repeat, 4}));
  EXPECT_TRUE(r.approximate);

  // Tick 3840 is 16 times 240, the first position past the grid. The row is still made, but it
  // holds only rests and the loss shows in the flag.
  r = drum_rows_from_notes({hit(3840, 36)}, 16);
  EXPECT_TRUE(r.approximate);
  EXPECT_EQ(write_drum_rows(r.rows), "K: ....|....|....|....");
  // Row order does not follow the input. Pitches with a letter come first, then the others by
  // rising number, with the number as their name.
  r = drum_rows_from_notes({hit(0, 46), hit(0, 36), hit(0, 60), hit(0, 44)}, 1);
  ASSERT_EQ(r.rows.size(), 4u);
  EXPECT_EQ(r.rows[0].name, "K");
  EXPECT_EQ(r.rows[1].name, "O");
  EXPECT_EQ(r.rows[2].name, "44");
  EXPECT_EQ(r.rows[3].name, "60");
  EXPECT_TRUE(drum_rows_from_notes({hit(-240, 36)}, 4).approximate);
}
