/*
 * Checks keys, pitch names, note sorting and the table of scale modes. Key text is parsed to a
 * mode, a letter and an accidental, and its display form must parse back to the same key. Spelling
 * is tested on three levels: by key, by nearness on the line of fifths, and by a fixed default
 * without a key. The mode table repeats the library's intervals in enum order, so a new or moved
 * mode has to be entered here too.
 */
#include <gtest/gtest.h>

#include "theory/scale.hpp"

using namespace tavrin::theory;

TEST(Key, ParsesRootsAccidentalsAndModeSpellings) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // A root alone means major. Case matters for the short form, where Am is minor and CM is major,
  // but not for written-out names. Spaces, hyphens and underscores separate alike, outer blanks
  // are dropped, and the sign ♯ is read as #. Aliases, including the Chinese ones, are shown under
  // one name, so D 宫调式 becomes major_pentatonic.
  const Case cases[] = {
      {"C", "C major"},
      {"C#", "C# major"},
      {"Cbb m", "Cbb minor"},
      {"   F# Dorian  ", "F# dorian"},
      {"Am", "A minor"},
      {"A min", "A minor"},
      {"A Minor", "A minor"},
      {"A-minor", "A minor"},
      {"A natural minor", "A minor"},
      {"A aeolian", "A minor"},
      {"C Whole Tone", "C whole_tone"},
      {"B blues", "B blues"},
      {"D 宫调式", "D major_pentatonic"},
      {"E yu", "E minor_pentatonic"},
      {"G zhi", "G zhi"},
      {"A diminished", "A diminished_wh"},
      {"D 商调式", "D shang"},
      {"CM", "C major"},
      {"C♯♯", "C## major"},
      {"Bbb", "Bbb major"},
      {"Eb_major", "Eb major"},
      {"C 大调", "C major"},
      {"F super locrian", "F altered"},
      {"C bebop", "C bebop_dominant"},
  };
  for (const auto& c : cases) {
    auto k = Key::parse(c.text);
    // The error is read only if the assertion fails, when there is one to read.
    ASSERT_TRUE(k.has_value()) << c.text << ": " << k.error().display();
    EXPECT_EQ(k->display(), c.shown) << c.text;
  }
}

TEST(Key, RefusesWithPositionedMessages) {
  const std::string hint = "不是调名；写法是主音加音阶，例如 \"A minor\"、\"C major\"、\"F# dorian\"";
  struct Case {
    const char* text;
    // Only the start is compared, because the full message goes on to list the modes.
    std::string message_start;
    std::size_t pos;
  };
  // The position is where the scale name begins, directly after the root, so it includes a leading
  // space: 1 for C lydianx and 2 for Eb foo. A root takes at most two accidentals of one kind, so
  // in C### the third sharp is read as a scale name. In Bblues the first b is taken as a flat,
  // which leaves lues; B blues needs its space.
  const Case cases[] = {
      {"H major", "「H major」" + hint, 0},
      {"", "「」" + hint, 0},
      {"a minor", "「a minor」" + hint, 0},
      {"C lydianx", "不认识的音阶「lydianx」；可用的有：major、minor、harmonic_minor", 1},
      {"Eb foo", "不认识的音阶「foo」", 2},
      {"C###", "不认识的音阶「#」", 3},
      {"Bblues", "不认识的音阶「lues」", 2},
      {"C#b", "不认识的音阶「b」", 2},
  };
  for (const auto& c : cases) {
    auto k = Key::parse(c.text);
    ASSERT_FALSE(k.has_value()) << c.text;
    EXPECT_EQ(k.error().message.substr(0, c.message_start.size()), c.message_start) << c.text;
    EXPECT_EQ(k.error().pos, c.pos) << c.text;
  }
  auto e = Key::parse("C x");
  // kumoi is the last mode in the list, so it is present but has no separator after it.
  EXPECT_NE(e.error().message.find("kumoi"), std::string::npos);
  EXPECT_EQ(e.error().message.find("kumoi、"), std::string::npos);
  // The stored position counts from 0 and the shown one from 1.
  EXPECT_EQ(e.error().display().substr(0, std::string("第 2 个字符处：").size()), "第 2 个字符处：");
}

TEST(Key, EveryModeRoundTripsThroughItsText) {
  // Runs 31 modes, 7 letters and 5 accidentals from double flat to double sharp, 1085 keys in all.
  // Letters count from 0 for C to 6 for B.
  for (std::size_t m = 0; m < kModeCount; ++m)
    for (std::uint8_t l = 0; l < 7; ++l)
      for (int a = -2; a <= 2; ++a) {
        Key k{static_cast<ScaleMode>(m), l, static_cast<std::int8_t>(a)};
        auto back = Key::parse(k.display());
        ASSERT_TRUE(back.has_value()) << k.display();
        EXPECT_EQ(*back, k) << k.display();
      }
}

TEST(Key, ContainsAndSpells) {
  auto am = *Key::parse("A minor");
  // Membership depends on the pitch class alone: 69 is A and 67 is G, both in A minor, while 68 is
  // G#.
  EXPECT_TRUE(am.contains(69));
  EXPECT_TRUE(am.contains(67));
  EXPECT_FALSE(am.contains(68));
  EXPECT_TRUE(Key::parse("D major")->contains(66));
  EXPECT_TRUE(Key::parse("C chromatic")->contains(61));
  EXPECT_EQ(Key::parse("F major")->spell(10).display(), "Bb");
  EXPECT_EQ(Key::parse("E major")->spell(8).display(), "G#");
  EXPECT_EQ(Key::parse("C harmonic_minor")->spell(11).display(), "B");
  EXPECT_EQ(Key::parse("C harmonic_minor")->spell(8).display(), "Ab");
  // Tones outside the scale get a name as well: 6 is Gb in F major, and 5 is plain F in A major.
  EXPECT_EQ(Key::parse("F major")->spell(6).display(), "Gb");
  EXPECT_EQ(Key::parse("A major")->spell(5).display(), "F");
  // The octave goes with the letter. Pitch 60 sounds like C4, but as a B# it belongs to octave 3;
  // in the same way 59 as a Cb belongs to octave 4.
  EXPECT_EQ(Key::parse("C# major")->pitch_name(60), "B#3");
  EXPECT_EQ(Key::parse("Gb major")->pitch_name(59), "Cb4");
}

TEST(Pitch, NamesAndLineOfFifths) {
  EXPECT_EQ(pitch_name(60), "C4");
  // Without a key the black keys use a fixed mix, C# but Eb.
  EXPECT_EQ(pitch_name(61), "C#4");
  EXPECT_EQ(pitch_name(63), "Eb4");
  EXPECT_EQ(pitch_name(0), "C-1");
  EXPECT_EQ(pitch_name(127), "G9");
  // The position on the line of fifths: C is 0, each step up is a fifth higher and each step down
  // a fifth lower, so B# at 12 and C are different names for one pitch class.
  struct F {
    int n;
    const char* name;
  };
  for (auto f : {F{0, "C"}, F{-1, "F"}, F{5, "B"}, F{6, "F#"}, F{-2, "Bb"}, F{12, "B#"}}) {
    EXPECT_EQ(fifths_name(f.n).display(), f.name);
    EXPECT_EQ(fifths_position(fifths_name(f.n)), f.n);
  }
  std::string around_c, around_a;
  // The pitch classes are listed in order of fifths. Around C the names cover positions -5 to 6,
  // from Db to F#.
  for (int pc : {1, 8, 3, 10, 5, 0, 7, 2, 9, 4, 11, 6}) around_c += spell_pc_near(pc, 0).display() + " ";
  EXPECT_EQ(around_c, "Db Ab Eb Bb F C G D A E B F# ");
  // Moving the centre to A at 3 moves the range to -2 to 9, so Db, Ab and Eb turn into C#, G# and
  // D#, while Bb at -2 just stays.
  for (int pc : {1, 8, 3, 10}) around_a += spell_pc_near(pc, 3).display() + " ";
  EXPECT_EQ(around_a, "C# G# D# Bb ");
  EXPECT_EQ((Meter{6, 8}).display(), "6/8");
  EXPECT_EQ((NoteName{6, -2}).display(), "Bbb");
}

TEST(Pitch, SortNotesIsStableByStartPitchLengthVelocity) {
  // Four notes share start 0, so the later criteria decide: pitch 60 before 62, then length 4
  // before 5, then velocity 2 before 9.
  std::vector<TNote> n = {{10, 5, 60, 1, false},
                          {0, 5, 62, 1, false},
                          {0, 5, 60, 9, false},
                          {0, 5, 60, 2, true},
                          {0, 4, 60, 3, false}};
  sort_notes(n);
  EXPECT_EQ(n[0], (TNote{0, 4, 60, 3, false}));
  EXPECT_EQ(n[1], (TNote{0, 5, 60, 2, true}));
  EXPECT_EQ(n[2], (TNote{0, 5, 60, 9, false}));
  EXPECT_EQ(n[3].pitch, 62);
  EXPECT_EQ(n[4].start, 10);
}

TEST(ScaleModes, EveryModeHasItsIntervalsAndSpelling) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> intervals;
    // True for modes whose tones are named by scale degree, one letter each.
    bool degree;
  };
  const Row rows[] = {
      {"major", {0, 2, 4, 5, 7, 9, 11}, true},
      {"minor", {0, 2, 3, 5, 7, 8, 10}, true},
      {"harmonic_minor", {0, 2, 3, 5, 7, 8, 11}, true},
      {"melodic_minor", {0, 2, 3, 5, 7, 9, 11}, true},
      {"dorian", {0, 2, 3, 5, 7, 9, 10}, true},
      {"phrygian", {0, 1, 3, 5, 7, 8, 10}, true},
      {"lydian", {0, 2, 4, 6, 7, 9, 11}, true},
      {"mixolydian", {0, 2, 4, 5, 7, 9, 10}, true},
      {"locrian", {0, 1, 3, 5, 6, 8, 10}, true},
      {"major_pentatonic", {0, 2, 4, 7, 9}, false},
      {"minor_pentatonic", {0, 3, 5, 7, 10}, false},
      {"shang", {0, 2, 5, 7, 10}, false},
      {"jue", {0, 3, 5, 8, 10}, false},
      {"zhi", {0, 2, 5, 7, 9}, false},
      {"blues", {0, 3, 5, 6, 7, 10}, false},
      {"major_blues", {0, 2, 3, 4, 7, 9}, false},
      {"whole_tone", {0, 2, 4, 6, 8, 10}, false},
      {"diminished_wh", {0, 2, 3, 5, 6, 8, 9, 11}, false},
      {"diminished_hw", {0, 1, 3, 4, 6, 7, 9, 10}, false},
      {"chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false},
      {"harmonic_major", {0, 2, 4, 5, 7, 8, 11}, true},
      {"phrygian_dominant", {0, 1, 4, 5, 7, 8, 10}, true},
      {"double_harmonic", {0, 1, 4, 5, 7, 8, 11}, true},
      {"hungarian_minor", {0, 2, 3, 6, 7, 8, 11}, true},
      {"lydian_dominant", {0, 2, 4, 6, 7, 9, 10}, true},
      {"altered", {0, 1, 3, 4, 6, 8, 10}, true},
      {"bebop_dominant", {0, 2, 4, 5, 7, 9, 10, 11}, false},
      {"bebop_major", {0, 2, 4, 5, 7, 8, 9, 11}, false},
      {"hirajoshi", {0, 2, 3, 7, 8}, false},
      {"in_sen", {0, 1, 5, 7, 10}, false},
      {"kumoi", {0, 1, 5, 7, 8}, false},
  };
  // Must be fatal, since the loop uses the mode number as an index into the rows.
  ASSERT_EQ(std::size(rows), kModeCount);
  for (std::size_t m = 0; m < kModeCount; ++m) {
    auto mode = static_cast<ScaleMode>(m);
    EXPECT_EQ(mode_name(mode), rows[m].name);
    const auto& info = mode_info(mode);
    EXPECT_EQ(info.intervals, rows[m].intervals) << rows[m].name;
    EXPECT_EQ(info.degree_spelling, rows[m].degree) << rows[m].name;
    Key d{mode, 1, 0};  // D
    // One octave covers every pitch class. Subtracting 2 makes D interval 0; pitch 60 becomes 58,
    // which is 10 modulo 12, the seventh of D minor.
    for (int p = 60; p < 72; ++p) {
      bool in = std::find(rows[m].intervals.begin(), rows[m].intervals.end(), mod12(p - 2)) !=
                rows[m].intervals.end();
      EXPECT_EQ(d.contains(p), in) << rows[m].name << " " << p;
    }
    // Degree-spelled modes name every scale tone with its own letter.
    if (rows[m].degree) {
      std::string letters;
      // Taking one character drops the accidental. In altered, the tone 4 semitones above D has to
      // be Gb and not F#, or the letter F would appear twice and G would be missing.
      for (auto iv : rows[m].intervals) letters += d.spell(mod12(2 + iv)).display().substr(0, 1);
      EXPECT_EQ(letters, "DEFGABC") << rows[m].name;
    }
  }
  EXPECT_TRUE(mode_is_minor(ScaleMode::Dorian));
  EXPECT_FALSE(mode_is_minor(ScaleMode::Mixolydian));
  // This mode contains both thirds, 3 and 4, and still counts as major.
  EXPECT_FALSE(mode_is_minor(ScaleMode::MajorBlues));
}
