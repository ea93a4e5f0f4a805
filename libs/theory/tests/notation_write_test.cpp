/*
 * Checks the score writer, first against exact texts and then by reading its output back. The
 * writer has to choose voices, durations, bar lines and spellings, and it sets a flag when the
 * text cannot carry the notes exactly. The random test runs writer and reader in sequence with the
 * same meter and compares notes, not text, because several texts can describe the same notes.
 * Velocity gets a tolerance there, since the writer leaves out small changes.
 */
#include <gtest/gtest.h>

#include <random>

#include "theory/notation.hpp"

using namespace tavrin::theory;

namespace {
// Velocity 100 differs from the reader's default of 96, so the expected texts have to start with
// v100.
TNote n(std::int64_t start, std::int64_t length, int pitch, int vel = 100, bool slide = false) {
  return TNote{start, length, static_cast<std::uint8_t>(pitch), static_cast<std::uint8_t>(vel), slide};
}
std::string text(const std::vector<TNote>& notes, std::uint8_t num = 4, std::uint8_t den = 4) {
  return write_score(notes, num, den, std::nullopt).text;
}
}  // namespace

TEST(ScoreWriter, WritesTheCompactForm) {
  struct Case {
    std::vector<TNote> notes;
    const char* text;
    std::size_t voices;
  };
  // Notes of equal start and length join into a chord, sorted by pitch; a different length or a
  // slide opens another voice. Velocity 105 is not written because it is close to 100, but 110 is.
  // Lengths are built as sums: 1000 is 960 + 40, so 4+64t, and 8640 is two whole notes and a
  // quarter. Durations are written only when they change, so the rests after C4:2 are half notes
  // too. A bar line appears where the music reaches the end of a bar.
  const Case cases[] = {
      {{n(0, 960, 60), n(960, 960, 64), n(1920, 960, 67)}, "v100 C4 E4 G4", 1},
      {{n(0, 960, 67), n(0, 960, 60), n(0, 960, 64)}, "v100 [C4 E4 G4]", 1},
      {{n(0, 960, 60), n(0, 960, 64), n(0, 1920, 67)}, "v100 [C4 E4] ; v100 G4:2", 2},
      {{n(960, 960, 60)}, "r v100 C4", 1},
      {{n(0, 3840, 60)}, "v100 C4:1 |", 1},
      {{n(0, 1920, 60), n(5760, 1920, 60)}, "v100 C4:2 r | r C4 |", 1},
      {{n(0, 960, 60, 100), n(960, 960, 62, 105), n(1920, 960, 64, 110)}, "v100 C4 D4 v110 E4", 1},
      {{n(0, 1000, 60)}, "v100 C4:4+64t", 1},
      {{n(0, 2000, 60)}, "v100 C4:2+32t", 1},
      {{n(0, 8640, 60)}, "v100 C4:1+1+4", 1},
      {{n(0, 960, 36), n(960, 960, 43, 100, true)}, "v100 C2 ~G2", 1},
      {{n(0, 960, 60), n(0, 960, 67, 100, true)}, "v100 C4 ; v100 ~G4", 2},
      {{n(0, 320, 60), n(320, 320, 62), n(640, 320, 64)}, "v100 C4:8t D4 E4", 1},
      {{}, "", 0},
  };
  for (const auto& c : cases) {
    auto w = write_score(c.notes, 4, 4, std::nullopt);
    EXPECT_EQ(w.text, c.text);
    EXPECT_EQ(w.voices, c.voices) << c.text;
    EXPECT_FALSE(w.approximate) << c.text;
  }
  // In 3/4 a bar is 2880 ticks, so the dotted half fills it and the bar line follows.
  EXPECT_EQ(text({n(0, 2880, 60)}, 3, 4), "v100 C4:2. |");
  // The key decides the spelling of pitch 61: Db in F major, C# when no key is given.
  EXPECT_EQ(write_score({n(0, 960, 61)}, 4, 4, *Key::parse("F major")).text, "v100 Db4");
  EXPECT_EQ(write_score({n(0, 960, 61)}, 4, 4, std::nullopt).text, "v100 C#4");
}

TEST(ScoreWriter, MarksApproximateResults) {
  // Start 17 is moved to 0, so the text looks normal and only the flag tells of the change.
  auto w = write_score({n(17, 960, 60)}, 4, 4, std::nullopt);
  EXPECT_TRUE(w.approximate);
  EXPECT_EQ(w.text, "v100 C4");
  // Two identical notes collapse into one, which counts as a loss.
  EXPECT_TRUE(write_score({n(0, 960, 60), n(0, 960, 60)}, 4, 4, std::nullopt).approximate);
  // One tick is too short for any duration, while 963 is near enough to 960 to pass without the
  // flag.
  EXPECT_TRUE(write_score({n(0, 1, 60)}, 4, 4, std::nullopt).approximate);
  EXPECT_FALSE(write_score({n(0, 963, 60)}, 4, 4, std::nullopt).approximate);
  // Values outside the notation are clamped: velocity 0 to 1 and pitch 200 to 127, which is G9.
  EXPECT_EQ(write_score({n(0, 960, 60, 0), n(960, 960, 200, 100)}, 4, 4, std::nullopt).text, "v1 C4 v100 G9");
}

TEST(ScoreWriter, ReadingTheTextBackGivesTheSameNotes) {
  // The seed is fixed and the raw output is used without a distribution, so the standard
  // guarantees the same notes on every platform and a failing round can be repeated.
  std::mt19937 rng(12345);
  const std::pair<std::uint8_t, std::uint8_t> meters[] = {{4, 4}, {3, 4}, {6, 8}, {7, 8}, {5, 4}, {0, 0}};
  // Each length is a multiple of 40 ticks, the 64th triplet, and so can be written exactly; 5000
  // is 3840 + 960 + 160 + 40.
  const std::int64_t lengths[] = {40,  80,   120,  160,  240,  320,  360,  480,  640,  720,
                                  960, 1000, 1280, 1440, 1920, 2000, 2880, 3840, 5000, 8640};
  for (int round = 0; round < 300; ++round) {
    auto [num, den] = meters[round % 6];
    std::vector<TNote> notes;
    int count = 1 + static_cast<int>(rng() % 24);
    std::int64_t t = 0;
    for (int i = 0; i < count; ++i) {
      // About one time in three the start stays put, which produces overlaps, chords and extra
      // voices. Steps are multiples of 40 to stay on the writable grid.
      if (rng() % 3) t += 40 * static_cast<std::int64_t>(rng() % 60);
      int pitch = static_cast<int>(rng() % 128);
      bool slide = rng() % 7 == 0;
      int vel = 1 + static_cast<int>(rng() % 127);
      std::int64_t len = lengths[rng() % std::size(lengths)];
      notes.push_back(n(t, len, pitch, vel, slide));
      if (rng() % 4 == 0) notes.push_back(n(t, len, (pitch + 7) % 128, vel, false));  // chords
    }
    std::optional<Key> key;
    // These keys have names that cross the octave, such as Cb4 and B#3. As the meter follows round
    // modulo 6 and the key round modulo 3, each meter always meets the same key, for example 3/4
    // with Gb major.
    if (round % 3 == 1) key = *Key::parse("Gb major");
    if (round % 3 == 2) key = *Key::parse("C# major");
    auto w = write_score(notes, num, den, key);
    ScoreOptions o;
    // The reader needs the writer's meter, or its bar checks would move notes to other bar lines.
    o.meter = {num, den};
    auto back = parse_score(w.text, o);
    // The streamed text is evaluated only on failure, so error() is not called on a good result.
    ASSERT_TRUE(back.has_value()) << w.text << "\n" << format_errors(back.error());
    // The expected notes: sorted, duplicates of (start, pitch, length) removed.
    std::vector<TNote> want = notes;
    // std::unique removes only neighbours, so sorting must come first. It also puts the lowest
    // velocity first among equal notes, and that one is kept.
    sort_notes(want);
    want.erase(std::unique(want.begin(), want.end(),
                           [](const TNote& a, const TNote& b) {
                             return a.start == b.start && a.pitch == b.pitch && a.length == b.length;
                           }),
               want.end());
    ASSERT_EQ(back->notes.size(), want.size()) << w.text;
    auto got = back->notes;
    // Velocity is left out because it may differ a little after the round trip.
    auto key_of = [](const TNote& x) { return std::tuple(x.start, x.pitch, x.length, x.slide); };
    std::vector<std::tuple<std::int64_t, int, std::int64_t, bool>> a, b;
    for (const auto& x : got) a.push_back(key_of(x));
    for (const auto& x : want) b.push_back(key_of(x));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << w.text;
    for (const auto& x : got) {
      auto it =
          std::find_if(want.begin(), want.end(), [&](const TNote& y) { return key_of(x) == key_of(y); });
      ASSERT_NE(it, want.end());
      if (!x.slide && it->velocity != x.velocity) {
        // Within 8 of the note's own unless it joined a chord that another note opened.
        bool in_chord = std::count_if(got.begin(), got.end(), [&](const TNote& y) {
                          return y.start == x.start && y.length == x.length && !y.slide;
                        }) > 1;
        if (!in_chord) {
          EXPECT_LE(std::abs(x.velocity - it->velocity), 8) << w.text;
        }
      }
    }
    // Every start and length fits the grid, so a removed duplicate is the only reason left for the
    // flag.
    EXPECT_EQ(w.approximate, want.size() != notes.size()) << w.text;
  }
}
