/*
 * Pins how chord text is read, stored and printed. Suffixes become interval lists above the root,
 * and symbols are rebuilt from those lists, so different spellings of one chord print alike. The
 * first tests check the quality table against itself and against an independent listing; later
 * ones cover combined suffixes, slash basses, Roman numerals in a key, and the message and
 * position of each refusal. Most tests run a list of cases through one loop and attach the case
 * text to failures.
 */
#include "theory/chord.hpp"

#include <gtest/gtest.h>

using namespace tavrin::theory;

namespace {
using Iv = std::vector<std::uint8_t>;
// The text must be a valid key, since a failed parse is dereferenced unchecked.
Key key(const char* text) {
  return *Key::parse(text);
}
}  // namespace

TEST(ChordTable, EveryQualityNameAndAliasReadsAndPrintsBack) {
  const auto& rows = chord_qualities();
  // A count that differs ends the test here, before the rows are walked.
  ASSERT_EQ(rows.size(), 55u);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    auto name = std::string(rows[r].name);
    // The flat in the root also checks that the accidental is split from the suffix: "Eb5" is a
    // power chord on Eb, not E with a lowered fifth.
    auto c = parse_chord("Eb" + name);
    ASSERT_TRUE(c.has_value()) << name << ": " << c.error().message;
    EXPECT_EQ(c->intervals, rows[r].intervals) << name;
    // Two rows can hold the same intervals, and printing uses the first. 7alt has the set of 7#5#9
    // and so prints as 7#5#9, which is why the expected name comes from this lookup and not from
    // row r.
    auto first = *quality_row(rows[r].intervals);
    EXPECT_EQ(c->symbol(), "Eb" + std::string(rows[first].name)) << name;
    for (auto a : rows[r].aliases) {
      auto ca = parse_chord("Eb" + std::string(a));
      ASSERT_TRUE(ca.has_value()) << a;
      EXPECT_EQ(ca->intervals, rows[r].intervals) << a;
    }
  }
  EXPECT_EQ(parse_chord("C7alt")->symbol(), "C7#5#9");
}

// The quality table pinned row by row (order, names, classes, pitch sets, written out here independently of
// the code), and every alias, also the spellings read but never printed, reads as its row's pitch set.
TEST(ChordTable, RowsNamesClassesAndPitchSetsAsWrittenOut) {
  struct Row {
    const char* name;
    std::vector<const char*> aliases;
    // Semitones above the root, not folded into one octave: 14 is a ninth, while 2 is a second as
    // in sus2.
    Iv intervals;
    // The rows use 0 for triads and the power chord, 1 for sixths and added tones, 2 for four-note
    // sevenths and 3 for ninths and beyond.
    int cls;
  };
  // Row order is part of what is pinned, since a set listed twice prints by its earlier row. Some
  // sets leave out tones on purpose: 11 has no third, and 13 has no eleventh.
  const std::vector<Row> listing{
      {"", {"M", "maj"}, {0, 4, 7}, 0},
      {"m", {"min", "-"}, {0, 3, 7}, 0},
      {"dim", {"°", "o"}, {0, 3, 6}, 0},
      {"aug", {"+"}, {0, 4, 8}, 0},
      {"sus2", {}, {0, 2, 7}, 0},
      {"sus4", {"sus"}, {0, 5, 7}, 0},
      {"5", {}, {0, 7}, 0},
      {"(b5)", {"Mb5"}, {0, 4, 6}, 0},
      {"6", {"M6", "add6"}, {0, 4, 7, 9}, 1},
      {"m6", {"-6"}, {0, 3, 7, 9}, 1},
      {"6/9", {"69", "6add9"}, {0, 4, 7, 9, 14}, 1},
      {"m6/9", {"m69"}, {0, 3, 7, 9, 14}, 1},
      {"add9", {"add2"}, {0, 4, 7, 14}, 1},
      {"madd9", {}, {0, 3, 7, 14}, 1},
      {"add4", {}, {0, 4, 5, 7}, 1},
      {"madd4", {}, {0, 3, 5, 7}, 1},
      {"maj7", {"M7", "Δ", "Δ7", "ma7"}, {0, 4, 7, 11}, 2},
      {"7", {"dom7"}, {0, 4, 7, 10}, 2},
      {"m7", {"min7", "-7"}, {0, 3, 7, 10}, 2},
      {"mMaj7", {"mM7", "m(maj7)", "-Δ"}, {0, 3, 7, 11}, 2},
      {"m7b5", {"ø", "ø7"}, {0, 3, 6, 10}, 2},
      {"dim7", {"°7", "o7"}, {0, 3, 6, 9}, 2},
      {"7#5", {"aug7", "+7", "7+"}, {0, 4, 8, 10}, 2},
      {"maj7#5", {"M7#5"}, {0, 4, 8, 11}, 2},
      {"7b5", {}, {0, 4, 6, 10}, 2},
      {"7sus4", {"7sus"}, {0, 5, 7, 10}, 2},
      {"maj7sus4", {"M7sus4"}, {0, 5, 7, 11}, 2},
      {"maj9", {"M9", "Δ9"}, {0, 4, 7, 11, 14}, 3},
      {"9", {}, {0, 4, 7, 10, 14}, 3},
      {"m9", {"-9"}, {0, 3, 7, 10, 14}, 3},
      {"mMaj9", {"mM9"}, {0, 3, 7, 11, 14}, 3},
      {"9sus4", {"9sus"}, {0, 5, 7, 10, 14}, 3},
      {"11", {}, {0, 7, 10, 14, 17}, 3},
      {"m11", {"-11"}, {0, 3, 7, 10, 14, 17}, 3},
      {"maj9#11", {}, {0, 4, 7, 11, 14, 18}, 3},
      {"13", {}, {0, 4, 7, 10, 14, 21}, 3},
      {"m13", {"-13"}, {0, 3, 7, 10, 14, 21}, 3},
      {"maj13", {"M13"}, {0, 4, 7, 11, 14, 21}, 3},
      {"13sus4", {"13sus"}, {0, 5, 7, 10, 14, 21}, 3},
      {"7b9", {}, {0, 4, 7, 10, 13}, 3},
      {"7#9", {}, {0, 4, 7, 10, 15}, 3},
      {"7#11", {}, {0, 4, 7, 10, 18}, 3},
      {"7b13", {}, {0, 4, 7, 10, 20}, 3},
      {"9#11", {}, {0, 4, 7, 10, 14, 18}, 3},
      {"13#11", {}, {0, 4, 7, 10, 14, 18, 21}, 3},
      {"7#5b9", {}, {0, 4, 8, 10, 13}, 3},
      {"7#5#9", {}, {0, 4, 8, 10, 15}, 3},
      {"7b9#11", {}, {0, 4, 7, 10, 13, 18}, 3},
      {"7#9#11", {}, {0, 4, 7, 10, 15, 18}, 3},
      {"7b9b13", {}, {0, 4, 7, 10, 13, 20}, 3},
      {"7#9b13", {}, {0, 4, 7, 10, 15, 20}, 3},
      {"13b9", {}, {0, 4, 7, 10, 13, 21}, 3},
      {"13#9", {}, {0, 4, 7, 10, 15, 21}, 3},
      {"7alt", {}, {0, 4, 8, 10, 15}, 3},
      {"7b9#9", {}, {0, 4, 7, 10, 13, 15}, 3},
  };
  const auto& rows = chord_qualities();
  // The sizes must match before the loop, because it indexes both lists with the same r.
  ASSERT_EQ(rows.size(), listing.size());
  for (std::size_t r = 0; r < listing.size(); ++r) {
    const Row& want = listing[r];
    EXPECT_EQ(rows[r].name, want.name) << "row " << r;
    EXPECT_EQ(rows[r].intervals, want.intervals) << "row " << r;
    EXPECT_EQ(rows[r].cls, want.cls) << "row " << r;
    for (const char* a : want.aliases) {
      // Names were compared as text above; aliases are checked by what they read as, here on a
      // sharp root.
      auto c = parse_chord(std::string("F#") + a);
      ASSERT_TRUE(c.has_value()) << a << ": " << c.error().message;
      EXPECT_EQ(c->intervals, want.intervals) << a;
    }
  }
}

TEST(ChordSymbol, StructuredSuffixesAndBass) {
  struct Case {
    const char* text;
    Iv intervals;
    const char* symbol;
  };
  // The pairs show input against printed form. A minus after the root means minor, so A-7 prints
  // Am7. "Cb11" is an eleventh chord on Cb, because the root takes its accidental first. C9b13 and
  // Cdim9 have no row in the table and are built from a base plus changes. C7sus2 replaces the
  // third with 2, and Cno3 removes it and so prints as C5.
  const Case cases[] = {
      {"Am7", {0, 3, 7, 10}, "Am7"},
      {"A-7", {0, 3, 7, 10}, "Am7"},
      {"Amin7", {0, 3, 7, 10}, "Am7"},
      {"AM7", {0, 4, 7, 11}, "Amaj7"},
      {"AΔ", {0, 4, 7, 11}, "Amaj7"},
      {"Ama7", {0, 4, 7, 11}, "Amaj7"},
      {"C", {0, 4, 7}, "C"},
      {"C5", {0, 7}, "C5"},
      {"C(b5)", {0, 4, 6}, "C(b5)"},
      {"Cm6/9", {0, 3, 7, 9, 14}, "Cm6/9"},
      {"Cmaj9/E", {0, 4, 7, 11, 14}, "Cmaj9/E"},
      {"C/Bb", {0, 4, 7}, "C/Bb"},
      {"C/Bbb", {0, 4, 7}, "C/Bbb"},
      {"C7+", {0, 4, 8, 10}, "C7#5"},
      {"Cb11", {0, 7, 10, 14, 17}, "Cb11"},
      {"C9b13", {0, 4, 7, 10, 14, 20}, "C9b13"},
      {"C7#11", {0, 4, 7, 10, 18}, "C7#11"},
      {"C9#11", {0, 4, 7, 10, 14, 18}, "C9#11"},
      {"C7(b9,#11)", {0, 4, 7, 10, 13, 18}, "C7b9#11"},
      {"Cm(add9)", {0, 3, 7, 14}, "Cmadd9"},
      {"C7sus2", {0, 2, 7, 10}, "C7sus2"},
      {"Calt", {0, 4, 8, 10, 15}, "C7#5#9"},
      {"C9b5", {0, 4, 6, 10, 14}, "C9b5"},
      {"C13b9", {0, 4, 7, 10, 13, 21}, "C13b9"},
      {"Bb-7", {0, 3, 7, 10}, "Bbm7"},
      {"F#ø", {0, 3, 6, 10}, "F#m7b5"},
      {"CM7", {0, 4, 7, 11}, "Cmaj7"},
      {"Cm11", {0, 3, 7, 10, 14, 17}, "Cm11"},
      {"Cdim9", {0, 3, 6, 9, 14}, "Cdim9"},
      {"Cmaj13#11", {0, 4, 7, 11, 14, 18, 21}, "Cmaj13#11"},
      {"Cadd#11", {0, 4, 7, 18}, "Cadd#11"},
      {"Cno3", {0, 7}, "C5"},
      {"Comit5", {0, 4}, "Comit5"},
      {"C7((b9))", {0, 4, 7, 10, 13}, "C7b9"},
      {"  G7  ", {0, 4, 7, 10}, "G7"},
  };
  for (const auto& c : cases) {
    auto ch = parse_chord(c.text);
    // Stops at the first case that fails to parse, since ch is dereferenced below.
    ASSERT_TRUE(ch.has_value()) << c.text << ": " << ch.error().display();
    EXPECT_EQ(ch->intervals, c.intervals) << c.text;
    EXPECT_EQ(ch->symbol(), c.symbol) << c.text;
  }
  // Letters count from C = 0, so E is 2 and B is 6; the second number is the accidental, -2 for a
  // double flat.
  EXPECT_EQ(parse_chord("Cmaj9/E")->bass, (NoteName{2, 0}));
  // The stored suffix leaves out both the root and the slash bass.
  EXPECT_EQ(parse_chord("Cmaj9/E")->suffix, "maj9");
  EXPECT_EQ(parse_chord("C/Bbb")->bass, (NoteName{6, -2}));
}

TEST(ChordSymbol, RefusesWithPositionedMessages) {
  struct Case {
    const char* text;
    // Only the beginning is compared, so the examples and lists at the end of a message can change
    // without breaking the case.
    std::string message_start;
    std::size_t pos;
  };
  // Positions are zero-based character offsets into the original text, leading blanks included: "
  // c7" fails at 2. A missing part is reported where it was expected, so the open bracket in
  // "C7(b9" gives 5, the end of the text. In "Caddb" the flat is taken as an accidental and the
  // number is missing at 5, while in "Cadd7" the refused number itself stands at 4.
  const Case cases[] = {
      {"", "和弦符号是空的", 0},
      {"   ", "和弦符号是空的", 0},
      {"c7", "和弦符号「c7」必须以大写的根音字母 A–G 开头（根音必须大写），例如", 0},
      {"  c7", "和弦符号「  c7」必须以大写的根音字母 A–G 开头（根音必须大写）", 2},
      {"H7", "和弦符号「H7」必须以大写的根音字母 A–G 开头，例如", 0},
      {"C/H", "斜线后面应是低音的音名", 1},
      {"C/E7", "斜线后面应是低音的音名", 1},
      {"C7-9", "不接受用 - 表示降音；请把「-9」写成「b9」（例如 C7b9）", 2},
      {"C7+9", "不接受用 + 表示升音；请把「+9」写成「#9」（例如 C7#9）", 2},
      {"C7b11", "不支持 b11（它和大三度是同一个音）；升十一度写 #11", 2},
      {"C7#13", "不支持 #13（它和小七度是同一个音）；降十三度写 b13", 2},
      {"C7(b9", "括号没有闭合，缺少 )", 5},
      {"C7b10", "变化音只能写 b5、#5、b9、#9、#11、b13", 2},
      {"Cadd7", "add 后面只能跟 2、4、6、9、11、13", 4},
      {"Caddb", "add 后面只能跟 2、4、6、9、11、13", 5},
      {"Cno7", "no / omit 后面只能跟 3 或 5", 3},
      {"Cxyz", "看不懂和弦后缀里的「xyz」。可用的写法：m、maj7", 1},
      {"C7,9", "看不懂和弦后缀里的「,9」", 2},
      {" Dbmaj7)", "看不懂和弦后缀里的「)」", 7},
  };
  for (const auto& c : cases) {
    auto ch = parse_chord(c.text);
    ASSERT_FALSE(ch.has_value()) << c.text;
    EXPECT_EQ(ch.error().message.substr(0, c.message_start.size()), c.message_start)
        << c.text << " -> " << ch.error().message;
    EXPECT_EQ(ch.error().pos, c.pos) << c.text;
  }
  // The displayed position counts from 1, so offset 2 reads as the third character. The prefix is
  // 21 bytes long: six Chinese characters or marks of three bytes each, plus a digit and two
  // spaces.
  EXPECT_EQ(parse_chord("  c7").error().display().substr(0, 21), "第 3 个字符处：");
}

TEST(Roman, ReadsNumeralsInKeys) {
  struct Case {
    const char* key;
    const char* text;
    const char* symbol;
    Iv intervals;
  };
  // A slash before a numeral changes the key: V/V/V in C is the fifth of the fifth of G, which is
  // A. A slash before 3, 5 or 7 picks a bass tone, so V7/7 is G7/F, yet 6/9 stays one suffix.
  // Numeral case sets the third, so iimaj7 keeps its minor third. In A minor, VII is G but vii° is
  // built on the raised G#, and bVI is F, the same root as the scale's own sixth degree. In Gb
  // major, bII is printed as G instead of Abb.
  const Case cases[] = {
      {"C major", "V7/V", "D7", {0, 4, 7, 10}},
      {"C major", "V/V/V", "A", {0, 4, 7}},
      {"C major", "viiø7", "Bm7b5", {0, 3, 6, 10}},
      {"C major", "I/3", "C/E", {0, 4, 7}},
      {"C major", "ii7", "Dm7", {0, 3, 7, 10}},
      {"C major", "V/ii", "A", {0, 4, 7}},
      {"C major", "bVII", "Bb", {0, 4, 7}},
      {"C major", "iv", "Fm", {0, 3, 7}},
      {"C major", "V7/7", "G7/F", {0, 4, 7, 10}},
      {"C major", "III+", "Eaug", {0, 4, 8}},
      {"C major", "I6/9", "C6/9", {0, 4, 7, 9, 14}},
      {"C major", "IV+", "Faug", {0, 4, 8}},
      {"C major", "I+M7", "Cmaj7#5", {0, 4, 8, 11}},
      {"C major", "iim7", "Dm7", {0, 3, 7, 10}},
      {"C major", "iimaj7", "DmMaj7", {0, 3, 7, 11}},
      {"C major", "V6", "G6", {0, 4, 7, 9}},
      {"A minor", "iM7", "AmMaj7", {0, 3, 7, 11}},
      {"A minor", "i", "Am", {0, 3, 7}},
      {"A minor", "v", "Em", {0, 3, 7}},
      {"A minor", "V", "E", {0, 4, 7}},
      {"A minor", "V7", "E7", {0, 4, 7, 10}},
      {"A minor", "VII", "G", {0, 4, 7}},
      {"A minor", "vii°7", "G#dim7", {0, 3, 6, 9}},
      {"A minor", "vii°", "G#dim", {0, 3, 6}},
      {"A minor", "viø7", "F#m7b5", {0, 3, 6, 10}},
      {"A minor", "bVI", "F", {0, 4, 7}},
      {"A minor", "#VI", "F#", {0, 4, 7}},
      {"D shang", "i", "Dm", {0, 3, 7}},
      {"Gb major", "bII", "G", {0, 4, 7}},
  };
  for (const auto& c : cases) {
    auto ch = roman_to_chord(c.text, key(c.key));
    ASSERT_TRUE(ch.has_value()) << c.text << ": " << ch.error().display();
    EXPECT_EQ(ch->symbol(), c.symbol) << c.key << " " << c.text;
    EXPECT_EQ(ch->intervals, c.intervals) << c.text;
  }
  // The slash in 6/9 must not be taken for a bass or a target degree with a minor numeral either.
  EXPECT_EQ(roman_to_chord("vi6/9", key("C major"))->symbol(), "Am6/9");
}

TEST(Roman, RefusesWithPositionedMessages) {
  struct Case {
    const char* text;
    std::string message_start;
    std::size_t pos;
  };
  // I/7 is refused because a triad has no seventh to put in the bass. In V65 the 6 is read as an
  // added sixth and the 5 is left over; the suffix message is wrapped in one naming the numeral,
  // and the position is the start of the suffix, 1.
  const Case cases[] = {
      {"X7", "「X7」不是级数；级数写成罗马数字 I–VII", 0},
      {"I/7", "级数「I/7」的和弦里没有 7 音，不能把它放在低音", 0},
      {"ii/9", "斜线后面的「9」看不懂：/3、/5、/7", 3},
      {"V7/V/x", "斜线后面的「x」看不懂", 5},
      {"V65", "级数「V65」的后缀有问题：看不懂和弦后缀里的「5」", 1},
  };
  for (const auto& c : cases) {
    auto ch = roman_to_chord(c.text, key("C major"));
    ASSERT_FALSE(ch.has_value()) << c.text;
    EXPECT_EQ(ch.error().message.substr(0, c.message_start.size()), c.message_start)
        << c.text << " -> " << ch.error().message;
    EXPECT_EQ(ch.error().pos, c.pos) << c.text;
  }
}

TEST(Chord, RolesAndPitchClasses) {
  // Nine semitones is a seventh only in the diminished seventh chord. With a perfect fifth, or
  // with 11 also present, the same tone is a sixth.
  EXPECT_EQ(tone_role({0, 3, 6, 9}, 9), ToneRole::Seventh);
  EXPECT_EQ(tone_role({0, 4, 7, 9}, 9), ToneRole::Sixth);
  EXPECT_EQ(tone_role({0, 3, 6, 9, 11}, 9), ToneRole::Sixth);
  // Intervals are folded by octaves first: 16 becomes 4, a third, and 23 becomes 11, a seventh
  // although the chord has none.
  EXPECT_EQ(tone_role({0, 4, 7}, 16), ToneRole::Third);
  EXPECT_EQ(tone_role({0, 4, 7}, 23), ToneRole::Seventh);
  EXPECT_EQ(tone_role({0, 4, 7}, 12), ToneRole::Root);
  // The input is unsorted and repeats 4; the stored list must be ascending without duplicates.
  auto eb = Chord::from_intervals(2, -1, {14, 0, 7, 4, 4});
  EXPECT_EQ(eb.intervals, (Iv{0, 4, 7, 14}));
  // Classes follow interval order and are not sorted: on Eb, class 3, the ninth gives 3 + 14 = 17,
  // which folds to 5 and stays last.
  EXPECT_EQ(eb.pcs(), (Iv{3, 7, 10, 5}));
  EXPECT_EQ(eb.suffix, "add9");
  // A set that matches no known quality still makes a chord, with "?" as its suffix.
  EXPECT_EQ(Chord::from_intervals(0, 0, {0, 1, 2}).suffix, "?");
  // The degree is zero-based, so 3 prints as iv; the first field selects upper case and the second
  // is the accidental.
  EXPECT_EQ((RomanDegree{false, 1, 3}).display(), "#iv");
  EXPECT_EQ((RomanDegree{true, -1, 6}).display(), "bVII");
}

TEST(Roman, EveryModeReadsNumeralsOnItsBaseScale) {
  // The roots of III and VI above C show which seven-tone scale each mode's numerals use.
  const std::pair<int, int> roots[31] = {
      {4, 9}, {3, 8}, {3, 8}, {3, 9}, {3, 9}, {3, 8}, {4, 9}, {4, 9}, {3, 8},  // major .. locrian
      {4, 9}, {3, 8}, {3, 9}, {3, 8}, {4, 9}, {3, 8}, {4, 9}, {4, 9}, {3, 8},  // pentatonics .. diminished_wh
      {4, 9}, {4, 9}, {4, 8}, {4, 8}, {4, 8}, {3, 8}, {4, 9}, {3, 8},          // diminished_hw .. altered
      {4, 9}, {4, 9}, {3, 8}, {4, 9}, {4, 9},                                  // bebop .. kumoi
  };
  for (std::size_t m = 0; m < kModeCount; ++m) {
    // With C as the root, a degree's pitch class equals its distance above the root, so the pairs
    // can be read directly as intervals.
    Key k{static_cast<ScaleMode>(m), 0, 0};
    EXPECT_EQ(roman_to_chord("III", k)->root.pc(), roots[m].first) << k.display();
    EXPECT_EQ(roman_to_chord("VI", k)->root.pc(), roots[m].second) << k.display();
  }
}
