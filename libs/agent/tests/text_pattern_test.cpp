// Step strings with rolls, the score notation of melodic notes, chord lines and the pattern view.
#include "agent/text/text_pattern.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/tests/text_fixture.hpp"

namespace tavrin::agent {
namespace {

using namespace testing;
using base::Json;

// Checks how a pattern is put into words at each level: step strings, score notation, chord lines,
// then the full text and JSON views that combine them. The lower levels are fed bare rows or note
// lists, and the views a small project with three channels. Times are in ticks, 960 to a quarter
// note, so a 4/4 bar is 3840 and a step 240. Expected texts are compared whole, so a change in
// spacing or spelling at a low level shows up in the view tests as well.
model::PatternRow notes_row(std::vector<model::Note> notes, std::size_t steps = 0) {
  model::PatternRow row;
  row.steps.resize(steps);
  row.notes = std::move(notes);
  return row;
}

// Pitch 60 at velocity 90 without slide is the form a roll note must have; the cases below change
// one of these at a time and the roll is no longer recognised.
model::Note roll(std::uint64_t id, model::Ticks start, model::Ticks length) {
  return note(id, 60, start, length, 90);
}

// ---------------------------------------------------------------------------------------------------
// Step strings

TEST(TextSteps, RollsAndLetters) {
  // A roll splits one 240-tick step into equal parts: two of 120, three of 80 or four of 60. Tick
  // 480 is step 2 counted from 0, so the digit stands third. Notes that form no full group, or
  // double one of its hits, give no digit. Two groups on one step add up, but the digit stops at
  // 4, even for five notes. A row with nothing to show gives an empty string, not sixteen dots.
  const model::Meter m44{4, 4};
  struct Case {
    std::string name;
    model::PatternRow row;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"pair", notes_row({roll(1, 480, 120), roll(2, 600, 120)}), "..2............."},
      {"triplet", notes_row({roll(1, 480, 80), roll(2, 560, 80), roll(3, 640, 80)}), "..3............."},
      {"four", notes_row({roll(1, 480, 60), roll(2, 540, 60), roll(3, 600, 60), roll(4, 660, 60)}),
       "..4............."},
      {"velocity 91", notes_row({note(1, 60, 480, 120, 91), roll(2, 600, 120)}), ""},
      {"pitch 61", notes_row({note(1, 61, 480, 120, 90), roll(2, 600, 120)}), ""},
      {"slide", notes_row({note(1, 60, 480, 120, 90, true), roll(2, 600, 120)}), ""},
      {"one missing", notes_row({roll(1, 480, 120)}), ""},
      {"doubled", notes_row({roll(1, 480, 120), roll(2, 600, 120), roll(3, 600, 120)}), ""},
      {"two groups count five",
       notes_row(
           {roll(1, 480, 120), roll(2, 600, 120), roll(3, 480, 80), roll(4, 560, 80), roll(5, 640, 80)}),
       "..4............."},
      {"step on wins",
       [] {
         // The step at index 2 and the roll at tick 480 fall on the same cell. The step's letter
         // is written and the roll's digit is not.
         model::PatternRow r = step_row(16, {2}, 127);
         r.notes = {roll(1, 480, 120), roll(2, 600, 120)};
         return r;
       }(),
       "..X............."},
      {"letters", step_row(16, {0}, 110), "X..............."},
      {"letters x", step_row(16, {0}, 60), "x..............."},
      {"letters g", step_row(16, {0}, 59), "g..............."},
      {"all off", step_row(16, {}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(step_string(c.row, 1, 1, m44), c.text) << c.name;
}

TEST(TextSteps, BarsPiecesAndMeters) {
  // The two numbers passed are the first and last bar, counted from 1 and both included. Bars that
  // are all equal are written once with a repeat count; otherwise each is written out, with "|"
  // between them.
  const model::PatternRow quarters = step_row(32, {0, 4, 8, 12, 16, 20, 24, 28});
  EXPECT_EQ(step_string(quarters, 1, 2, {4, 4}), "x...x...x...x... *2");
  EXPECT_EQ(step_string(quarters, 1, 1, {4, 4}), "x...x...x...x...");
  EXPECT_EQ(step_string(quarters, 2, 2, {4, 4}), "x...x...x...x...");
  // More bars shown than the row has steps: the missing steps are dots.
  EXPECT_EQ(step_string(quarters, 1, 3, {4, 4}), "x...x...x...x...|x...x...x...x...|................");
  // The meter sets the steps per bar: 12 in 3/4 and 6/8, 14 in 7/8. The 24 steps here are
  // therefore two equal bars.
  EXPECT_EQ(step_string(step_row(24, {0, 12}), 1, 2, {3, 4}), "x........... *2");
  EXPECT_EQ(step_string(step_row(14, {0}), 1, 1, {7, 8}), "x.............");
  EXPECT_EQ(step_string(step_row(12, {0}), 1, 1, {6, 8}), "x...........");
  // A bar shorter than one step counts one step per piece.
  EXPECT_EQ(step_string(step_row(4, {0, 1}), 1, 1, {1, 32}), "");
  // Returns the ids of the notes that make up rolls, so the long note 9 is left out. The result is
  // a set, so the order of the notes does not matter.
  EXPECT_EQ(roll_notes({roll(7, 480, 120), roll(3, 600, 120), note(9, 64, 0, 960)}),
            (std::set<model::NoteId>{model::NoteId(3), model::NoteId(7)}));
}

// ---------------------------------------------------------------------------------------------------
// Score notation and chords

std::vector<theory::TNote> tn(std::initializer_list<std::tuple<int, std::int64_t, std::int64_t, int>> list,
                              bool slide = false) {
  // The lists give the pitch first for easy reading, while TNote takes start and length first. The
  // slide flag goes to every note of the list.
  std::vector<theory::TNote> out;
  for (const auto& [pitch, start, length, velocity] : list) {
    out.push_back(theory::TNote{start, length, static_cast<std::uint8_t>(pitch),
                                static_cast<std::uint8_t>(velocity), slide});
  }
  return out;
}

TEST(TextScore, Notation) {
  struct Case {
    std::string name;
    std::vector<theory::TNote> notes;
    std::string text;
  };
  // A length is written as a fraction of a whole note and holds until the next one; at the start
  // it is a quarter. A closing "|" appears when the music ends exactly on a bar line. "≈" marks a
  // text that is not exact: a start 7 ticks off or a dropped duplicate, while 5 ticks pass
  // unmarked. A new velocity is written once it is more than 8 from the last one written, not from
  // the note before: 92 after 108 stays under v100, 91 does not. Notes that start together but
  // differ in length become separate voices.
  const std::vector<Case> cases = {
      {"melody", tn({{60, 0, 960, 100}, {64, 960, 960, 100}, {67, 1920, 1920, 100}}), "v100 C4 E4 G4:2 |"},
      {"chord", tn({{60, 0, 3840, 100}, {64, 0, 3840, 100}, {67, 0, 3840, 100}}), "v100 [C4 E4 G4]:1 |"},
      {"rest first", tn({{60, 960, 960, 100}}), "r v100 C4"},
      {"moved 7 ticks", tn({{60, 7, 960, 100}}), "≈ v100 C4"},
      {"moved 5 ticks", tn({{60, 5, 960, 100}}), "v100 C4"},
      {"duplicate", tn({{60, 0, 960, 100}, {60, 0, 960, 100}}), "≈ v100 C4"},
      {"two voices", tn({{60, 0, 960, 100}, {64, 0, 1920, 100}}), "v100 C4 ; v100 E4:2"},
      {"velocities",
       tn({{60, 0, 960, 100},
           {60, 960, 960, 105},
           {60, 1920, 960, 108},
           {60, 2880, 960, 92},
           {60, 3840, 960, 91}}),
       "v100 C4 C4 C4 C4 | v91 C4"},
      {"rests stop at bar lines", tn({{60, 0, 960, 100}, {60, 4800, 960, 100}}), "v100 C4 r:2. | r:4 C4"},
      {"glide", tn({{48, 0, 480, 100}}, true), "v100 ~C3:8"},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(score_text(c.notes, 4, 4, std::nullopt), c.text) << c.name;
}

TEST(TextScore, MeterNormalisationAndKeySpelling) {
  // A quarter note fills a 1/4 bar, so the closing "|" shows which meter was really used.
  const auto one = tn({{60, 0, 960, 100}});
  EXPECT_EQ(score_text(one, 0, 4, std::nullopt), "v100 C4 |");  // numerator 0 reads as 1
  EXPECT_EQ(score_text(one, 33, 4, std::nullopt), "v100 C4");   // 33 reads as 32
  EXPECT_EQ(score_text(one, 1, 3, std::nullopt), "v100 C4 |");  // denominator 3 reads as 4
  // Pitch 66 has two names. Without a key it is F#; in a key with flats, such as Eb harmonic
  // minor, it is Gb.
  const auto fs = tn({{66, 0, 960, 100}});
  EXPECT_EQ(score_text(fs, 4, 4, std::nullopt), "v100 F#4");
  EXPECT_EQ(score_text(fs, 4, 4, model::Key{3, model::KeyMode::HarmonicMinor}), "v100 Gb4");
  EXPECT_EQ(theory_key(model::KeyMode::HarmonicMinor, 3).display(),
            theory::Key::parse("Eb harmonic minor")->display());
  // 21 modulo 12 is 9, the pitch class of A.
  EXPECT_EQ(theory_key(model::KeyMode::Minor, 21).root_pc(), 9);  // the tonic is taken modulo 12
}

TEST(TextScore, ChordLines) {
  // Bar 1: C major throughout; bar 2: A minor, then F major.
  const auto notes = tn({{60, 0, 3840, 100},
                         {64, 0, 3840, 100},
                         {67, 0, 3840, 100},
                         {57, 3840, 1920, 100},
                         {60, 3840, 1920, 100},
                         {64, 3840, 1920, 100},
                         {53, 5760, 1920, 100},
                         {57, 5760, 1920, 100},
                         {60, 5760, 1920, 100}});
  // Each bar is read in two halves. The same chord in both is written once, as with C, and two
  // different ones side by side.
  EXPECT_EQ(chord_line(notes, 4, 4, std::nullopt, 2), "C | Am F");
  // Nothing recognised in the first half of the bar: "-" and the second half's chord.
  EXPECT_EQ(chord_line(tn({{55, 1920, 1920, 100}, {59, 1920, 1920, 100}, {62, 1920, 1920, 100}}), 4, 4,
                       std::nullopt, 1),
            "- G");
  // No notes, or no bars to cover, gives no line at all rather than an empty one.
  EXPECT_EQ(chord_line({}, 4, 4, std::nullopt, 2), std::nullopt);
  EXPECT_EQ(chord_line(tn({{60, 0, 960, 100}}), 4, 4, std::nullopt, 0), std::nullopt);
}

// ---------------------------------------------------------------------------------------------------
// Pattern view

model::Project view_project() {
  // The project most view tests start from: a drum row of steps, a bass line of chord roots and a
  // row of full chords. Callers copy it before changing it.
  model::Project p = model::Project::create("V");
  p.channels = {make_channel("ch1", "Kick", drum("kick")), make_channel("ch2", "Bass", synth("Sub Bass")),
                make_channel("ch3", "Keys", gm_program(0, 0))};
  model::Pattern& verse = p.pattern_mut(0);
  verse.name = "Verse";
  verse.length_bars = 2;
  verse.rows[model::ChannelId("ch1")] = step_row(32, {0, 4, 8, 12, 16, 20, 24, 28});
  model::PatternRow bass =
      notes_row({note(1, 36, 0, 3840), note(2, 33, 3840, 1920), note(3, 29, 5760, 1920)});
  bass.recipe = model::Recipe{
      "theory_render", Json::parse(R"({"recipe":{"type":"bass","style":"root"},"progression":"C Am"})")};
  verse.rows[model::ChannelId("ch2")] = bass;
  model::PatternRow keys =
      notes_row({note(4, 60, 0, 3840), note(5, 64, 0, 3840), note(6, 67, 0, 3840), note(7, 57, 3840, 1920),
                 note(8, 60, 3840, 1920), note(9, 64, 3840, 1920), note(10, 53, 5760, 1920),
                 note(11, 57, 5760, 1920), note(12, 60, 5760, 1920)});
  // The same recipe as the bass row with its keys in another order. The view must treat the two as
  // equal and join the channels in one recipe line, "ch2,ch3", with the keys sorted.
  keys.recipe = model::Recipe{
      "theory_render", Json::parse(R"({"progression":"C Am","recipe":{"style":"root","type":"bass"}})")};
  verse.rows[model::ChannelId("ch3")] = keys;
  return p;
}

TEST(TextPatternView, WholePattern) {
  const model::Project p = view_project();
  EXPECT_EQ(pattern_view_text(p, *p.patterns[0], {}),
            "p1 \"Verse\" 2 bars\n"
            "ch1 Kick steps: x...x...x...x... *2\n"
            "ch2 Bass notes: v100 C2:1 | A1:2 F1 |\n"
            "ch3 Keys notes: v100 [C4 E4 G4]:1 | [A3 C4 E4]:2 [F3 A3 C4] |\n"
            "recipe ch2,ch3: {\"style\":\"root\",\"type\":\"bass\"} progression=\"C Am\"\n"
            "chords: C | Am F");
}

TEST(TextPatternView, BarsAndChannels) {
  const model::Project p = view_project();
  const model::Pattern& verse = *p.patterns[0];
  // The last bar is cut to the pattern's length, so 2 to 9 shows 2-2. The notation starts afresh
  // at the first shown bar, which is why v100 is written again there.
  EXPECT_EQ(pattern_view_text(p, verse, {.channels = std::nullopt, .bars = std::pair{2u, 9u}}),
            "p1 \"Verse\" 2 bars (showing 2-2)\n"
            "ch1 Kick steps: x...x...x...x...\n"
            "ch2 Bass notes: v100 A1:2 F1 |\n"
            "ch3 Keys notes: v100 [A3 C4 E4]:2 [F3 A3 C4] |\n"
            "recipe ch2,ch3: {\"style\":\"root\",\"type\":\"bass\"} progression=\"C Am\"\n"
            "chords: Am F");
  // An empty channel list selects no rows, while nullopt selects all of them.
  EXPECT_EQ(pattern_view_text(p, verse, {.channels = std::vector<model::ChannelId>{}, .bars = std::nullopt}),
            "p1 \"Verse\" 2 bars\n(empty)");
  // A name with a line break of its own does not count as a line below the header.
  model::Project broken = p;
  broken.pattern_mut(0).name = "Ver\nse";
  EXPECT_EQ(pattern_view_text(broken, *broken.patterns[0],
                              {.channels = std::vector<model::ChannelId>{}, .bars = std::nullopt}),
            "p1 \"Ver\nse\" 2 bars\n(empty)");
  // A sampler's notes are written but never join the chords.
  model::Project drums = p;
  // The drum row now holds the same notes as the keys, which did give a chord line above. Asking
  // for ch1 alone shows that on a sampler they give none.
  drums.pattern_mut(0).rows.erase(model::ChannelId("ch2"));
  drums.pattern_mut(0).rows[model::ChannelId("ch1")].notes =
      drums.pattern_mut(0).rows[model::ChannelId("ch3")].notes;
  EXPECT_EQ(pattern_view_text(
                drums, *drums.patterns[0],
                {.channels = std::vector<model::ChannelId>{model::ChannelId("ch1")}, .bars = std::nullopt}),
            "p1 \"Verse\" 2 bars\n"
            "ch1 Kick steps: x...x...x...x... *2\n"
            "ch1 Kick notes: v100 [C4 E4 G4]:1 | [A3 C4 E4]:2 [F3 A3 C4] |");
  // A row with nothing in the shown bars still gives its recipe line; a row of a removed channel is left out.
  model::Project late = p;
  late.pattern_mut(0).rows.erase(model::ChannelId("ch3"));
  late.pattern_mut(0).rows[model::ChannelId("ch2")].notes = {note(1, 36, 3840, 960)};
  late.pattern_mut(0).rows[model::ChannelId("ch9")] = step_row(16, {0});
  EXPECT_EQ(pattern_view_text(late, *late.patterns[0],
                              {.channels = std::vector<model::ChannelId>{model::ChannelId("ch2")},
                               .bars = std::pair{1u, 1u}}),
            "p1 \"Verse\" 2 bars (showing 1-1)\n"
            "recipe ch2: {\"style\":\"root\",\"type\":\"bass\"} progression=\"C Am\"");
}

TEST(TextPatternView, DrumHitsAsNotesAreWrittenOnTheStepGrid) {
  model::Project p = view_project();
  p.channels.push_back(make_channel("ch4", "Snare", drum("snare")));
  p.channels.push_back(
      make_channel("ch5", "Vox", model::Instrument::Sampler{.sample_ref = "user:vox.wav", .params = {}}));
  model::Pattern& verse = p.pattern_mut(0);
  // Leaves only the two sampler channels added above with rows, so the expected text holds nothing
  // else.
  verse.rows.clear();
  // Humanized backbeat: late, early (rounds up into the beat) and an accent, over the two bars.
  verse.rows[model::ChannelId("ch4")] = notes_row({note(1, 60, 986, 240, 98), note(2, 60, 2875, 240, 117),
                                                   note(3, 60, 4809, 240, 96), note(4, 60, 6743, 200, 107)});
  // Exact hits on a sampler without a drum letter: named by the channel, no "≈".
  verse.rows[model::ChannelId("ch5")] = notes_row({note(5, 60, 0, 240, 100), note(6, 60, 3840, 240, 120)});
  struct Case {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> bars;
    std::string text;
  };
  // Each hit goes to the nearest step: 986 / 240 is about 4.1, so step 4, and 2875 / 240 is just
  // under 12, so step 12. Ticks 4809 and 6743 give steps 20 and 28, which are 4 and 12 of the
  // second bar. Only velocity 117 is strong enough for X. The moved starts earn the snare its "≈",
  // while ticks 0 and 3840 lie exactly on the grid. With only bar 2 shown, the same cells come out
  // of the second half.
  const std::vector<Case> cases = {
      {std::nullopt,
       "p1 \"Verse\" 2 bars\n"
       "ch4 Snare notes: ≈ S: ....|x...|....|X...|....|x...|....|x...\n"
       "ch5 Vox notes: ch5: x...|....|....|....|X...|....|....|...."},
      {std::pair{2u, 2u},
       "p1 \"Verse\" 2 bars (showing 2-2)\n"
       "ch4 Snare notes: ≈ S: ....|x...|....|x...\n"
       "ch5 Vox notes: ch5: X...|....|....|...."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pattern_view_text(p, verse, {.channels = std::nullopt, .bars = c.bars}), c.text);
  }
  // A pitched note on the sampler keeps the score notation for the whole row.
  verse.rows[model::ChannelId("ch5")].notes.push_back(note(7, 62, 960, 240, 100));
  // The gaps become rests. From 240 to 960 is 720 ticks, a dotted eighth; from 1200 to the bar
  // line is 2640, a half plus a dotted eighth, written 2+8. with a dot. The second bar's hit needs
  // a new velocity mark, 120 against 100.
  EXPECT_EQ(pattern_view_text(p, verse, {.channels = std::vector<model::ChannelId>{model::ChannelId("ch5")}}),
            "p1 \"Verse\" 2 bars\nch5 Vox notes: v100 C4:16 r:8. D4:16 r:2+8. | v120 C4:16");
}

TEST(TextPatternView, Json) {
  model::Project p = model::Project::create("J");
  p.channels = {make_channel("ch2", "Lead", synth("Pluck"))};
  model::Pattern& pat = p.pattern_mut(0);
  pat.length_bars = 4;
  model::PatternRow lead = step_row(64, {1, 40});
  // One note in bar 1, one in bar 2 and one at tick 15360, where bar 5 would begin, just after the
  // pattern's four bars.
  lead.notes = {note(5, 61, 0, 480, 100), note(6, 62, 3840 + 240, 480, 90, true), note(7, 64, 4 * 3840, 480)};
  pat.rows[model::ChannelId("ch2")] = lead;
  pat.rows[model::ChannelId("ch10")] = step_row(16, {});  // its channel was removed: still listed
  // The bar range picks notes by their start: note 5 in bar 1 is dropped and note 7 is kept. Steps
  // are not cut by it, so index 1 from bar 1 stays in the list. Tick 4080 is 3840 + 240, written
  // as bar 2, beat 1, tick 240. The slide key appears only on the note that has it, and ch10 comes
  // before ch2 because ids are ordered as text.
  const Json doc = pattern_view_json(p, pat, {.channels = std::nullopt, .bars = std::pair{2u, 9u}});
  EXPECT_EQ(
      doc.dump(),
      R"({"pattern":"p1","name":"Pattern 1","bars":4,"ticks_per_quarter":960,"rows":{)"
      R"("ch10":{"steps":[],"notes":[],"recipe":null},)"
      R"("ch2":{"steps":[{"index":1,"velocity":100},{"index":40,"velocity":100}],"notes":[)"
      R"({"id":6,"pitch":62,"name":"D4","start":"2:1:240","start_ticks":4080,"length_ticks":480,"velocity":90,"slide":true},)"
      R"({"id":7,"pitch":64,"name":"E4","start":"5:1:0","start_ticks":15360,"length_ticks":480,"velocity":100}],)"
      R"("recipe":null}}})");
  // The channel filter applies to the JSON as well, and a row can be asked for by id even though
  // its channel is gone.
  const Json only =
      pattern_view_json(p, pat, {.channels = std::vector<model::ChannelId>{model::ChannelId("ch10")}});
  EXPECT_EQ(only["rows"].size(), 1u);
  EXPECT_TRUE(only["rows"].contains("ch10"));
}

}  // namespace
}  // namespace tavrin::agent
