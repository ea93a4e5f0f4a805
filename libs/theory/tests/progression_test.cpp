/*
 * Turns progression texts into bars of chords, then bars into timed events, and checks both
 * stages. Parsed bars are flattened to one bracketed string, so a table row compares the grouping
 * and the chord spelling together. Refusals are pinned by the error's position and message. The
 * layout test passes parsed progressions on to layout_progression and checks ticks, with 3840
 * ticks to a 4/4 bar.
 */
#include "theory/progression.hpp"

#include <gtest/gtest.h>

using namespace tavrin::theory;

namespace {
// The parse result is dereferenced unchecked, so pass only key texts that parse.
Key key(const char* text) {
  return *Key::parse(text);
}
std::string symbols(const Progression& p) {
  std::string s;
  for (const auto& bar : p.bars) {
    s += "[";
    for (std::size_t i = 0; i < bar.size(); ++i) s += (i ? " " : "") + bar[i].symbol();
    s += "]";
  }
  return s;
}
}  // namespace

TEST(Progression, ReadsRomanAndChordTexts) {
  struct Case {
    const char* key;
    const char* text;
    const char* bars;
    // True when the text holds a bar line; without one, a chord gets a bar to itself.
    bool barred;
  };
  const Case cases[] = {
      {"A minor", "Am F C G", "[Am][F][C][G]", false},
      {"A minor", "i VI III VII", "[Am][F][C][G]", false},
      {"A minor", "i–VI–III–VII", "[Am][F][C][G]", false},
      {"A minor", "i-VI-III-VII", "[Am][F][C][G]", false},
      {"C major", "bVII IV I", "[Bb][F][C]", false},
      {"C major", "Bb F", "[Bb][F]", false},
      {"C major", "| C | F G |", "[C][F G]", true},
      {"C major", "C | | G", "[C][C][G]", true},
      {"C major", "C | |", "[C][C]", true},
      {"C major", "C %", "[C][C]", false},
      {"C major", "Am - F - C - G", "[Am][F][C][G]", false},
      {"C major", "C-7 > F,G", "[Cm7][F][G]", false},
      {"C major", "ii7 V7 | Imaj7 | %", "[Dm7 G7][Cmaj7][Cmaj7]", true},
      {"C major", "C\u3000G", "[C][G]", false},
  };
  for (const auto& c : cases) {
    auto p = parse_progression(c.text, key(c.key));
    ASSERT_TRUE(p.has_value()) << c.text << ": " << p.error().display();
    EXPECT_EQ(symbols(*p), c.bars) << c.text;
    EXPECT_EQ(p->barred, c.barred) << c.text;
  }
}

TEST(Progression, RefusesWithPositionsInTheWholeText) {
  auto e = parse_progression("Am F x G", key("C major"));
  ASSERT_FALSE(e.has_value());
  // Positions count from 0 in the whole text, not within the chord: "Am F " takes 0 to 4.
  EXPECT_EQ(e.error().pos, 5u);
  EXPECT_TRUE(e.error().message.starts_with("和弦符号「x」"));
  e = parse_progression("% C", key("C major"));
  EXPECT_EQ(e.error().message, "% 表示重复前一个和弦，但它前面没有和弦");
  EXPECT_EQ(e.error().pos, 0u);
  e = parse_progression("  | ", key("C major"));
  EXPECT_EQ(e.error().message, "进行是空的；写级数（例如 \"i–VI–III–VII\"）或和弦名（例如 \"Am F C G\"）");
  // A tight hyphen separates numerals but not chord names, where it can belong to the chord, as in
  // "C-7" above.
  EXPECT_FALSE(parse_progression("Am-F-C-G", key("C major")).has_value());
  e = parse_progression("I IV V65", key("C major"));
  // Position 6 is the figure after the V, which itself stands at 5.
  EXPECT_EQ(e.error().pos, 6u);
}

TEST(Progression, LayoutRepeatsCutsAndSplitsBars) {
  auto four = *parse_progression("Am F C G", key("A minor"));
  auto ev = layout_progression(four, 4, 4, 8, 1);
  ASSERT_EQ(ev.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(ev[i].start, static_cast<std::int64_t>(i) * 3840);
    EXPECT_EQ(ev[i].length, 3840);
  }
  EXPECT_EQ(ev[4].chord.symbol(), "Am");
  EXPECT_EQ(layout_progression(four, 4, 4, 3, 1).size(), 3u);
  ev = layout_progression(four, 4, 4, 8, 2);
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[3].start, 3 * 7680);
  EXPECT_EQ(ev[3].length, 7680);
  EXPECT_TRUE(layout_progression(four, 4, 4, 0, 1).empty());
  // A 0/0 meter is laid out in 4/4 bars, and no bar count means one pass.
  ev = layout_progression(four, 0, 0, std::nullopt, 1);
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[1].start, 3840);

  auto split = *parse_progression("C | F G | A B E", key("C major"));
  // Written bar lines win over the four bars per chord: the bars stay 3840 long, split into 3840,
  // 2 x 1920 and 3 x 1280.
  ev = layout_progression(split, 4, 4, std::nullopt, 4);
  ASSERT_EQ(ev.size(), 6u);
  EXPECT_EQ(ev[1].start, 3840);
  EXPECT_EQ(ev[1].length, 1920);
  EXPECT_EQ(ev[2].start, 5760);
  EXPECT_EQ(ev[3].length, 1280);
  EXPECT_EQ(ev[5].start, 7680 + 2560);

  ev = layout_progression(split, 6, 8, 2, 1);  // bars of 2880, cut in the second bar
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[2].start, 4320);
  EXPECT_EQ(ev[2].length, 5760 - 4320);
  EXPECT_EQ(layout_progression(split, 7, 8, std::nullopt, 1)[1].start, 3360);
}
