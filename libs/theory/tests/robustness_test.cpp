// Random and mutated texts through every theory reader: nothing may crash, hang or read out of
// bounds (the suite also runs under ASan and UBSan), and whatever the score reader accepts the
// writer prints in a form the reader accepts again.
#include <gtest/gtest.h>

#include <random>

#include "theory/analyze.hpp"
#include "theory/drum_notation.hpp"
#include "theory/notation.hpp"
#include "theory/progression.hpp"

using namespace tavrin::theory;

namespace {
// The mix joins valid notation with input that readers tend to mishandle: a number too large for
// 64 bits, multi-byte symbols, and the bytes ff, c3 and 80, which are not valid UTF-8 on their
// own.
const std::vector<std::string> kPieces = {
    "A",      "B",   "C",   "D",  "E",    "F",    "G",
    "a",      "b",   "c",   "g",  "h",    "r",    "R",
    "v",      "x",   "X",   "t",  "m",    "M",    "maj",
    "dim",    "sus", "add", "no", "omit", "alt",  "0",
    "1",      "2",   "3",   "4",  "5",    "6",    "7",
    "8",      "9",   "11",  "13", "64",   "999",  "99999999999999999999",
    "#",      "b",   "♯",   "♭",  "-",    "+",    "_",
    ".",      ":",   "!",   "~",  "(",    ")",    "*",
    "[",      "]",   "{",   "}",  "|",    ";",    ",",
    "/",      "'",   " ",   "\t", "\r",   "\n",   "\u3000",
    "\u00a0", "°",   "ø",   "Δ",  "I",    "V",    "i",
    "v",      "%",   "–",   "宫", "调",   "\xff", "\xc3",
    "\x80",
};

std::string random_text(std::mt19937& rng, std::size_t pieces) {
  std::string s;
  for (std::size_t i = 0; i < pieces; ++i) s += kPieces[rng() % kPieces.size()];
  return s;
}
}  // namespace

TEST(Robustness, RandomTextsThroughEveryReader) {
  // The standard fixes the output of mt19937 for a given seed, and the pieces are picked with a
  // plain remainder, so a failure repeats with the same texts.
  std::mt19937 rng(2024);
  ScoreOptions o;
  auto key = *Key::parse("Eb dorian");
  for (int i = 0; i < 4000; ++i) {
    auto text = random_text(rng, 1 + rng() % 24);
    (void)Key::parse(text);
    (void)parse_chord(text);
    (void)roman_to_chord(text, key);
    auto prog = parse_progression(text, key);
    if (prog) (void)layout_progression(*prog, 7, 8, 5, 2);
    (void)parse_drum_rows(text);
    auto score = parse_score(text, o);
    if (!score) {
      for (const auto& e : score.error()) {
        // Positions in errors count from 1, so a 0 would mean that an error was reported without a
        // place.
        EXPECT_GE(e.line, 1u);
        EXPECT_GE(e.column, 1u);
      }
      (void)format_errors(score.error());
      continue;
    }
    auto written = write_score(score->notes, 4, 4, key);
    auto again = parse_score(written.text, o);
    // Only acceptance is compared, not the notes, because the writer may print an accepted score
    // differently from its source text.
    ASSERT_TRUE(again.has_value()) << text << " -> " << written.text;
    if (!score->notes.empty()) {
      AnalyzeOptions ao;
      ao.key = key;
      ao.parallels = true;
      ao.range = PitchRange{40, 80};
      (void)analyze(score->notes, ao);
    }
  }
}

TEST(Robustness, ExtremeNotesThroughAnalysisAndWriting) {
  // The starts and lengths are a quarter or an eighth of the 64-bit limits, so start plus length
  // still fits while the spans are huge. The other fields break the usual ranges: pitch 255,
  // velocity 0 and 255, and lengths of 0 and -5.
  std::vector<TNote> notes = {{INT64_MIN / 4, INT64_MAX / 8, 255, 0, true},
                              {0, -5, 0, 255, false},
                              {INT64_MAX / 8, 1, 127, 127, true},
                              {5, 0, 60, 1, false}};
  AnalyzeOptions ao;
  ao.key = *Key::parse("C major");
  ao.swing = Swing{480, 600};
  auto r = analyze(notes, ao);
  // The analysis has to report such notes as errors, not merely survive them.
  EXPECT_FALSE(r.errors.empty());
  (void)humanize(notes, {1'000'000, 127'000, 10'000'000, 127}, 0, 0, ~0ull, 1e300);
  (void)drum_rows_from_notes(notes, 64);
  (void)check_low_intervals({-50, 0, 300});
  (void)center_voicing({-1000, 1000}, 60);
}
