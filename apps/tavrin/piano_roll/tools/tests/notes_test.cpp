// The note tools over small fixed rows: quantize, humanize, arpeggio, chord voicing and "变成和弦".
#include "piano_roll/tools/notes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::app::piano_roll {
namespace {

using theory::arp::ArpMode;

// Builds an unslid note from the fields a test cares about. The defaults (120 ticks, pitch 60,
// velocity 100) matter where a result derives from them, so changing one shifts expected values
// further down.
Note note(std::uint64_t id, Ticks start, Ticks length = 120, std::uint8_t pitch = 60,
          std::uint8_t velocity = 100) {
  return Note{NoteId(id), pitch, start, length, velocity, false};
}

TEST(Quantize, StrengthGridAndPatternEnd) {
  struct Case {
    Ticks grid;
    // In thousandths of the distance to the nearest line: at 500, a note at 100 with grid 240 goes
    // half the way to 0 and lands on 50.
    std::uint16_t strength;
    Ticks length;
    Ticks start;
    std::optional<Ticks> want;  // none: no edit
  };
  // The nearest line wins, then the strength scales the move. At 250 a note at 241 would move a
  // quarter of a tick, which rounds to nothing, so no edit comes out. With grid 960, 3800 is
  // nearest to 3840, but a start must lie below the pattern length, so it goes back one line to
  // 2880.
  const std::vector<Case> cases = {
      {240, 1000, 3840, 130, 240},
      {240, 1000, 3840, 120, 240},  // exactly between two lines: the later one
      {240, 500, 3840, 100, 50},
      {240, 250, 3840, 241, std::nullopt},  // a tick off at 25 % stays
      {240, 1000, 3840, 480, std::nullopt},
      {960, 1000, 3840, 3800, 2880},     // past the end: the last line inside the pattern
      {0, 1000, 3840, 7, std::nullopt},  // a grid below 1 counts as 1
      {240, 2000, 3840, 130, 240},       // strength at most 1000
  };
  for (const Case& c : cases) {
    const std::vector<Note> notes{note(1, c.start)};
    const auto out = tools::quantize(notes, c.grid, c.strength, c.length);
    if (!c.want) {
      EXPECT_TRUE(out.empty()) << c.start;
      continue;
    }
    // Fatal on purpose: the next line reads out[0], which does not exist if this fails.
    ASSERT_EQ(out.size(), 1u) << c.start;
    // Comparing the whole edit also proves that pitch, length and velocity stay unset, so
    // quantizing moves a start and touches nothing else.
    EXPECT_EQ(out[0], (NoteEdit{.id = NoteId(1), .start = *c.want})) << c.start;
  }
}

TEST(Edits, ClampIntoThePatternAndCarryOnlyChanges) {
  // The moved list below pairs with this row by index; its entries carry no id.
  const std::vector<Note> notes{note(1, 0, 100), note(2, 100, 100), note(3, 200, 100, 60, 90)};
  const std::vector<theory::TNote> moved{
      {-50, 100, 60, 100, false}, {990, 100, 72, 100, true}, {200, 100, 60, 0, false}};
  // With a length of 1000, the start of −50 becomes 0. The note at 990 keeps 10 of its 100 ticks,
  // as 990 + 100 would pass the end. The velocity of 0 is raised to 1, the lowest a note may have
  // here.
  const auto out = tools::edits(notes, moved, 1000);
  ASSERT_EQ(out.size(), 2u);  // the first clamps back onto itself
  EXPECT_EQ(out[0], (NoteEdit{.id = NoteId(2), .start = 990, .length = 10}));  // never a pitch or slide
  EXPECT_EQ(out[1], (NoteEdit{.id = NoteId(3), .velocity = 1}));
  // An empty result list means no edits; the notes it lacks are neither changed nor an error.
  EXPECT_TRUE(tools::edits(notes, {}, 1000).empty());
}

TEST(Humanize, SeededAndReproducible) {
  std::vector<Note> notes;
  // Sixteen starts from 0 to 3600 fill the 3840-tick pattern. The first sits at 0, so an early
  // shift there would go negative without a clamp.
  for (std::uint64_t i = 0; i < 16; ++i) notes.push_back(note(i + 1, Ticks(i) * 240, 200, 60 + i % 5, 90));
  // Fixes everything but the seed and the level, so a difference between two runs can come from
  // those two alone.
  auto run = [&](std::uint64_t seed, theory::HumanizeLevel level) {
    return tools::humanize(notes, level, 4, 4, seed, 3840, 120);
  };
  const auto a = run(1, theory::HumanizeLevel::Natural);
  EXPECT_FALSE(a.empty());
  // The same seed must give the same edits, otherwise a preview and a later apply with that seed
  // would disagree.
  EXPECT_EQ(a, run(1, theory::HumanizeLevel::Natural));
  EXPECT_NE(a, run(2, theory::HumanizeLevel::Natural));
  EXPECT_NE(a, run(1, theory::HumanizeLevel::Loose));
  EXPECT_TRUE(run(1, theory::HumanizeLevel::Off).empty());
  // An odd meter is read as 4/4 and a zero numerator as 1 rather than refused.
  EXPECT_EQ(tools::humanize(notes, theory::HumanizeLevel::Natural, 4, 5, 1, 3840, 120), a);
  // An edit carries only the fields that changed, so the start is tested for presence before it is
  // read.
  for (const NoteEdit& e : a) {
    EXPECT_FALSE(e.pitch);
    if (e.start) {
      EXPECT_GE(*e.start, 0);
    }
  }
}

TEST(Arpeggio, HeldTriadBecomesStepsAtTheAverageVelocity) {
  const std::vector<Note> triad{note(1, 0, 960, 60, 90), note(2, 0, 960, 64, 100), note(3, 0, 960, 67, 111)};
  // Default settings: 960 held ticks at 240 per step give four steps, and a gate of 800
  // thousandths makes each 192 long.
  const auto out = tools::arpeggiate(triad, {}, 3840);
  ASSERT_EQ(out.size(), 4u);
  // Three pitches for four steps, so the pattern wraps round to the lowest.
  const std::vector<std::uint8_t> want_pitches{60, 64, 67, 60};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].start, Ticks(i) * 240);
    EXPECT_EQ(out[i].length, 192);
    EXPECT_EQ(out[i].velocity, 100);  // (90 + 100 + 111) / 3
    EXPECT_EQ(out[i].pitch, want_pitches[i]);
    EXPECT_FALSE(out[i].slide);
  }
}

TEST(Arpeggio, GroupsModesOctavesAndThePatternEnd) {
  // 60 ticks apart: one held chord; 61: two.
  const std::vector<Note> near{note(1, 0, 480, 60), note(2, 60, 480, 67)};
  const std::vector<Note> far{note(1, 0, 480, 60), note(2, 61, 480, 67)};
  const tools::ArpSettings slow{.step = 480, .gate = 1000, .octaves = 1, .mode = ArpMode::Up};
  EXPECT_EQ(tools::arpeggiate(near, slow, 3840).size(), 2u);  // 0..540: steps at 0 and 480
  // A gap of 61 ticks splits the notes into two groups. Each is held for 480 ticks, one step long,
  // and its steps count from its own start, so the second note stays at 61 rather than joining a
  // common grid.
  const auto two = tools::arpeggiate(far, slow, 3840);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].start, 61);
  EXPECT_EQ(two[1].pitch, 67);

  const std::vector<Note> held{note(1, 0, 960, 60), note(2, 0, 960, 64)};
  // Collects pitches as int so that they compare with plain lists and print as numbers when a
  // check fails.
  auto pitches = [&](tools::ArpSettings s) {
    std::vector<int> out;
    for (const auto& n : tools::arpeggiate(held, s, 3840)) out.push_back(n.pitch);
    return out;
  };
  // Four steps over two notes: the second octave adds 12 to each, giving 72 and 76 after 60 and
  // 64. With one octave the two notes repeat instead.
  EXPECT_EQ(pitches({.step = 240, .gate = 800, .octaves = 2, .mode = ArpMode::Up}),
            (std::vector<int>{60, 64, 72, 76}));
  EXPECT_EQ(pitches({.step = 240, .gate = 800, .octaves = 1, .mode = ArpMode::Down}),
            (std::vector<int>{64, 60, 64, 60}));
  // Played order: the later note first in time leads.
  const std::vector<Note> played{note(1, 10, 950, 67), note(2, 0, 960, 60)};
  std::vector<int> as_played;
  for (const auto& n :
       tools::arpeggiate(played, {.step = 480, .gate = 500, .octaves = 1, .mode = ArpMode::AsPlayed}, 3840))
    as_played.push_back(n.pitch);
  EXPECT_EQ(as_played, (std::vector<int>{60, 67}));

  // A chord held past the pattern's end is cut there.
  const std::vector<Note> late{note(1, 3600, 960, 60)};
  // The hold would run to 4560, but from 3600 to 3840 there is room for one 240-tick step, which a
  // full gate fills.
  const auto cut =
      tools::arpeggiate(late, {.step = 240, .gate = 1000, .octaves = 1, .mode = ArpMode::Up}, 3840);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].length, 240);
}

TEST(Chords, PitchesByInversion) {
  struct Case {
    int root;
    std::string_view symbol;
    std::size_t inversion;
    std::vector<std::uint8_t> want;
  };
  // Each inversion lifts the lowest pitch by octaves until it tops the chord: for "maj9" on 60, 72
  // would fall below 74, so the root goes to 84. The two-note "5" gains its octave and ignores the
  // inversion. Pitches over 127 are dropped, which leaves three of five on root 120. An unknown
  // symbol yields the root alone.
  const std::vector<Case> cases = {
      {60, "", 0, {60, 64, 67}},         {60, "", 1, {64, 67, 72}},    {60, "", 2, {67, 72, 76}},
      {60, "", 3, {67, 72, 76}},  // at most size − 1
      {60, "5", 0, {60, 67, 72}},        {60, "5", 3, {60, 67, 72}},   {60, "maj9", 1, {64, 67, 71, 74, 84}},
      {120, "maj9", 0, {120, 124, 127}}, {60, "min", 0, {60, 63, 67}},  // an alias of "m"
      {60, "nonsense", 2, {60}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tools::chord_pitches(c.root, c.symbol, c.inversion), c.want) << c.symbol << " " << c.inversion;
  EXPECT_EQ(tools::chord_table().size(), tools::kChordCount);
  // From root 48 no chord tone passes 127, so the count equals the table's size. "5" is the
  // exception because of its added octave.
  for (const auto& e : tools::chord_table())
    EXPECT_EQ(tools::chord_pitches(48, e.symbol, 0).size(), e.symbol == "5" ? 3u : e.size) << e.label;
}

TEST(Chords, ToChordsNeverStacksAPitchTwiceAtOneStart) {
  // On 60 the power chord is 60, 67, 72 and on 72 it is 72, 79, 84. Both start at 0 and share 72,
  // which is kept once: five notes there and three at 480.
  const std::vector<Note> notes{note(1, 0, 480, 60, 90), note(2, 0, 480, 72, 90), note(3, 480, 240, 72, 70)};
  const auto specs = batch::to_chords(notes, "5", 0);
  std::vector<int> at_zero;
  for (const auto& s : specs)
    if (s.start == 0) at_zero.push_back(s.pitch);
  EXPECT_EQ(at_zero, (std::vector<int>{60, 67, 72, 79, 84}));
  ASSERT_EQ(specs.size(), 8u);
  // Length and velocity come from the source note, here the 240 ticks and velocity 70 of the third
  // one.
  EXPECT_EQ(specs.back(),
            (NoteSpec{.pitch = 84, .start = 480, .length = 240, .velocity = 70, .slide = false}));

  // Specs have no ids yet, so the preview numbers them by position: index 3 gets id 3.
  const auto preview = preview_notes(specs);
  EXPECT_EQ(preview[3].id, NoteId(3));
  EXPECT_EQ(preview[3].pitch, 79);
}

}  // namespace
}  // namespace tavrin::app::piano_roll
