/*
 * Follows drum patterns from step text to rendered notes: parsing and fitting of step strings, row
 * names, rows turned into notes, template lookup, and finally whole drum recipes rendered from
 * JSON. The helpers turn rendered notes back into strings of sixteen characters, so an expected
 * bar reads like the pattern that produced it. Positions assume 240 ticks to a step and 3840 to a
 * 4/4 bar. Random choices depend on the seed handed to render, which lets tests compare equal and
 * different seeds.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/json_read.hpp"
#include "theory/drum_render.hpp"
#include "theory/drum_templates.hpp"
#include "theory/drums.hpp"
#include "theory/recipe.hpp"

using namespace tavrin::theory;
using namespace tavrin::theory::drums;

namespace {

// For texts expected to parse. A failure is recorded and an empty pattern returned, so the calling
// test carries on; tests of parse errors call parse_steps themselves.
std::vector<Step> steps(std::string_view text) {
  auto s = parse_steps(text);
  EXPECT_TRUE(s) << text;
  return s ? *s : std::vector<Step>{};
}

// Turns steps back into their text without bar separators. A repeat is written as one digit, so
// its count must stay below 10.
std::string text_of(const std::vector<Step>& s) {
  std::string out;
  for (const auto& x : s) {
    switch (x.kind) {
      case StepKind::Rest:
        out += '.';
        break;
      case StepKind::Hit:
        out += 'x';
        break;
      case StepKind::Accent:
        out += 'X';
        break;
      case StepKind::Ghost:
        out += 'g';
        break;
      case StepKind::Repeat:
        out += static_cast<char>('0' + x.count);
        break;
    }
  }
  return out;
}

// Step positions (start / 240 within each bar) of the notes on one pitch in one bar.
std::string grid(const std::vector<TNote>& notes, int pitch, std::int64_t bar = 0) {
  // Holds sixteen cells whatever the meter; a shorter bar or render just leaves the tail as dots.
  std::string g(16, '.');
  for (const auto& n : notes)
    if (n.pitch == pitch && n.start >= bar * 3840 && n.start < (bar + 1) * 3840) {
      // Integer division floors, so a note starting inside a step shows in that step. The range
      // check above keeps the offset below 3840 and the index at 15 or less. Several notes in one
      // cell, as in a roll, show as one character chosen by the last of them.
      auto i = static_cast<std::size_t>((n.start - bar * 3840) / 240);
      // Only a velocity of exactly 40 counts as a ghost, and 120 or more as an accent; a soft fill
      // note of 70 still shows as x.
      g[i] = n.velocity == 40 ? 'g' : n.velocity >= 120 ? 'X' : 'x';
    }
  return g;
}

// For recipes expected to render. A refusal fails the test and yields an empty Rendered, so later
// checks still run; tests of error texts call try_render directly.
recipe::Rendered render(std::string_view json, std::uint32_t bars, std::uint64_t seed = 1,
                        Meter meter = {4, 4}) {
  auto r = recipe::Recipe::read(*tavrin::base::parse_json(json));
  EXPECT_TRUE(r) << json;
  recipe::Context ctx;
  ctx.bars = bars;
  ctx.seed = seed;
  ctx.meter = meter;
  auto out = r->try_render(ctx);
  EXPECT_TRUE(out) << (out ? "" : out.error());
  return out ? *out : recipe::Rendered{};
}

}  // namespace

TEST(DrumSteps, ParseErrorShowsTheOneBasedPosition) {
  // Bars and spaces separate steps and are not counted: 19 characters give 16 steps.
  EXPECT_EQ(steps("x...|x...|x...|x...").size(), 16u);
  EXPECT_EQ(steps("x... x...").size(), 8u);
  // A newline is no separator but an unknown character. The stored index counts from 0, the
  // displayed position from 1, so index 2 shows as 3.
  auto e = parse_steps("x.\nx");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().index, 2u);
  EXPECT_TRUE(e.error().display().starts_with("第 3 个字符处：步进字符串里不认识字符「\n」"))
      << e.error().display();
  // 1 and 5 lie just outside the repeat counts 2 to 4 that these tests use.
  EXPECT_FALSE(parse_steps("1"));
  EXPECT_FALSE(parse_steps("5"));
  EXPECT_EQ(steps("2"), (std::vector<Step>{{StepKind::Repeat, 2}}));
}

TEST(DrumSteps, FitToALength) {
  struct Case {
    std::string_view in;
    std::size_t target;
    std::string out;
    std::string code, message;
  };
  // A pattern is repeated only when its length divides the target: 4 goes into 16 four times.
  // Three steps do not, so they appear once and 16 - 3 = 13 rests follow. A longer pattern loses
  // its tail. An empty one becomes all rests without a warning, and a target of 0 cuts everything.
  // Empty code and message in a case stand for no warning.
  const Case cases[] = {
      {"x.g.", 16, "x.g.x.g.x.g.x.g.", "", ""},
      {"x.x", 16, "x.x.............", "steps_padded",
       "步进字符串有 3 步，Pattern 有 16 步，不能整除，右边补了 13 个空步"},
      {"x...x...x...x...x..X", 16, "x...x...x...x...", "steps_truncated",
       "步进字符串有 20 步，超过 Pattern 的 16 步，多出的 4 步被截掉了"},
      {"", 16, "................", "", ""},
      {"x.2.", 4, "x.2.", "", ""},
      {"x.x.", 0, "", "steps_truncated", "步进字符串有 4 步，超过 Pattern 的 0 步，多出的 4 步被截掉了"},
  };
  for (const auto& c : cases) {
    auto f = fit_steps(steps(c.in), c.target);
    EXPECT_EQ(text_of(f.steps), c.out) << c.in;
    EXPECT_EQ(f.warning ? f.warning->code : "", c.code) << c.in;
    EXPECT_EQ(f.warning ? f.warning->message : "", c.message) << c.in;
  }
}

TEST(DrumRowNames, GeneralMidiNotes) {
  struct Case {
    std::string_view name;
    int note;  // -1: none
  };
  // Names ignore case and surrounding blanks. Anything else must be a decimal number up to 127,
  // with leading zeros and a single plus sign allowed. The minus sign, a second plus and inner
  // blanks are refused.
  const Case cases[] = {{" k ", 36},   {"S", 38},     {"c", 39},   {"H", 42},   {"o", 46},  {"R", 37},
                        {"T1", 50},    {"t2", 47},    {"T3", 43},  {"cr", 49},  {"rd", 51}, {"P", 56},
                        {"+38", 38},   {"127", 127},  {"128", -1}, {"009", 9},  {"60", 60}, {"0", 0},
                        {"0127", 127}, {"snare", -1}, {"-5", -1},  {"++1", -1}, {"x", -1},  {"", -1},
                        {"+", -1},     {"1 2", -1}};
  for (const auto& c : cases) {
    auto n = row_to_gm(c.name);
    EXPECT_EQ(n ? static_cast<int>(*n) : -1, c.note) << "[" << c.name << "]";
  }
}

TEST(DrumRowNotes, RollsChokesAndRingingOpenHats) {
  // Starting at tick 960, the 3 splits its 240-tick step into notes of 80 and the 4 splits its own
  // into notes of 60. The rest keeps its full step, so the second roll starts at 960 + 2 * 240 =
  // 1440 and the accent at 1680.
  auto rolls = rows_to_notes({DrumRow{"S", steps("3.4X")}}, 240, 960);
  ASSERT_EQ(rolls.notes.size(), 8u);
  EXPECT_EQ(rolls.notes[0], (TNote{960, 80, 38, 90, false}));
  EXPECT_EQ(rolls.notes[1], (TNote{1040, 80, 38, 90, false}));
  EXPECT_EQ(rolls.notes[2], (TNote{1120, 80, 38, 90, false}));
  EXPECT_EQ(rolls.notes[3], (TNote{1440, 60, 38, 90, false}));
  EXPECT_EQ(rolls.notes[7], (TNote{1680, 240, 38, 120, false}));

  // Both rows hit step 1, but only the open hat sounds there, which leaves four notes instead of
  // five. The result is ordered by start across the rows.
  auto hats = rows_to_notes({DrumRow{"H", steps("xxxx")}, DrumRow{"O", steps(".x..")}}, 240, 0);
  ASSERT_EQ(hats.notes.size(), 4u);
  EXPECT_EQ(hats.notes[0], (TNote{0, 240, 42, 100, false}));
  EXPECT_EQ(hats.notes[1], (TNote{240, 240, 46, 100, false}));  // stopped by the closed hat on step 2
  EXPECT_EQ(hats.notes[2], (TNote{480, 240, 42, 100, false}));
  EXPECT_EQ(hats.notes[3], (TNote{720, 240, 42, 100, false}));

  // Rows of unequal length are not repeated here: the hat rows stop after 4 steps while the kick
  // row sets the pattern length to 8. No closed hat follows step 2, so the open hat rings for 8 -
  // 2 = 6 steps.
  auto ring = rows_to_notes(
      {DrumRow{"h", steps("x...")}, DrumRow{"o", steps("..x.")}, DrumRow{"K", steps("x.......")}}, 240, 0);
  ASSERT_EQ(ring.notes.size(), 3u);
  EXPECT_EQ(ring.notes[2], (TNote{480, 6 * 240, 46, 100, false}));  // to the end of the 8-step pattern

  // The letter g is a ghost inside a step string but no row name. Each unknown row gives its own
  // warning, in row order.
  auto unknown = rows_to_notes({DrumRow{"snare", steps("x")}, DrumRow{"g", steps("x")}}, 240, 0);
  EXPECT_TRUE(unknown.notes.empty());
  ASSERT_EQ(unknown.warnings.size(), 2u);
  EXPECT_EQ(unknown.warnings[0],
            Warning::make("unknown_drum_row",
                          "鼓的行名「snare」没有对应的声音，这一行被跳过；可用的行名：K S C H O R T1 "
                          "T2 T3 CR RD P，或直接写 MIDI 音符号"));
}

TEST(DrumTemplates, StylesAndAliases) {
  struct Case {
    std::string_view style;
    std::string_view name;  // empty: none
  };
  // Lookup tolerates case, outer blanks and the usual ways of joining words. The aliases two_step
  // and 2step look alike but lead to different styles.
  const Case cases[] = {{" Lo-Fi ", "lofi"},
                        {"two_step", "dnb"},
                        {"2step", "uk_garage_2step"},
                        {"pop", "rock"},
                        {"jazz", ""},
                        {"Deep House", "house"},
                        {"Drum-and-Bass", "dnb"},
                        {"UK Garage", "uk_garage_2step"},
                        {"d&b", "dnb"},
                        {"4x4", "uk_garage_4x4"},
                        {"DUBSTEP", "half_time"},
                        {"hip hop", "boom_bap"},
                        {"", ""}};
  for (const auto& c : cases) {
    const auto* t = drum_template(c.style);
    EXPECT_EQ(t ? t->name : "", c.name) << c.style;
  }
  ASSERT_EQ(drum_templates().size(), 13u);
  for (const auto& t : drum_templates()) {
    // Pointers are compared, so lookup must return the entry in the shared table and not a copy,
    // and no alias may capture another template's own name.
    EXPECT_EQ(drum_template(t.name), &t);
    for (const auto& r : t.rows) EXPECT_EQ(steps(r.steps).size(), 16u) << t.name << " " << r.name;
    for (const auto& v : t.variants) EXPECT_EQ(steps(v.steps).size(), 16u) << t.name << " " << v.name;
  }
}

TEST(DrumsRecipe, HouseAsWrittenWithChokedHats) {
  // At density 0.5 the template plays as written, neither thinned nor filled with ghosts, which
  // makes it the baseline for the density test below.
  auto r = render(R"({"type":"drums","style":"House","density":0.5})", 2);
  EXPECT_TRUE(r.warnings.empty());
  for (std::int64_t bar = 0; bar < 2; ++bar) {
    EXPECT_EQ(grid(r.notes, 36, bar), "x...x...x...x...");
    EXPECT_EQ(grid(r.notes, 39, bar), "....x.......x...");
    EXPECT_EQ(grid(r.notes, 42, bar), "x...x...x...x...");
    EXPECT_EQ(grid(r.notes, 46, bar), "..x...x...x...x.");
  }
  for (const auto& n : r.notes)
    if (n.pitch == 46) {
      // An open hat on step 2 is stopped by the closed hat on step 4: two steps of 240. The last
      // one in each bar has the bar line's closed hat or the end of the render.
      EXPECT_EQ(n.length, 480);
    }
  EXPECT_EQ(r.notes.size(), 2u * (4 + 2 + 4 + 4));
}

TEST(DrumsRecipe, DensityThinsAndThickens) {
  // Density 0 strips the hats completely but leaves kick and clap whole, so the beat survives at
  // the thinnest setting.
  auto sparse = render(R"({"type":"drums","style":"house","density":0})", 1);
  EXPECT_EQ(grid(sparse.notes, 42), "................");
  EXPECT_EQ(grid(sparse.notes, 46), "................");
  EXPECT_EQ(grid(sparse.notes, 36), "x...x...x...x...");
  EXPECT_EQ(grid(sparse.notes, 39), "....x.......x...");

  auto funk = render(R"({"type":"drums","style":"funk","density":0})", 1);
  EXPECT_EQ(grid(funk.notes, 38), "....X.......X...");  // ghosts gone, accents kept

  auto full = render(R"({"type":"drums","style":"house","density":1.0})", 1);
  EXPECT_EQ(grid(full.notes, 42), "xx.xxx.xxx.xxx.x");  // odd steps added; 2 6 10 14 still choked
  EXPECT_EQ(grid(full.notes, 39), ".gggxggg.gggxggg");  // ghosts off the beats

  // Halfway towards thin: the weakest positions go first, chosen by the seed.
  auto a = render(R"({"type":"drums","style":"house","density":0.25})", 1, 1);
  auto b = render(R"({"type":"drums","style":"house","density":0.25})", 1, 1);
  EXPECT_EQ(a.notes, b.notes);
  EXPECT_EQ(grid(a.notes, 36), "x...x...x...x...");
  int seeds_differing = 0;
  // Two seeds may happen to thin the same steps, so the test asks only that at least one of ten
  // differs from seed 1.
  for (std::uint64_t seed = 2; seed < 12; ++seed)
    seeds_differing += render(R"({"type":"drums","style":"house","density":0.25})", 1, seed).notes != a.notes;
  EXPECT_GT(seeds_differing, 0);
}

TEST(DrumsRecipe, FillsEveryFewBarsWithACrashAfter) {
  // Bars count from 0, so a fill every 4 bars falls in bars 3 and 7. It takes over steps 8 to 15,
  // where the hats go silent. The crash lands on the bar after a fill: bar 4 gets one, while the
  // one due after bar 7 would lie outside the 8 bars.
  auto r = render(R"({"type":"drums","style":"house","fill_every":4})", 8);
  for (std::int64_t bar = 0; bar < 8; ++bar) {
    const bool fill = bar == 3 || bar == 7;
    EXPECT_EQ(grid(r.notes, 38, bar), fill ? "........xxxxxxxX" : "................") << bar;
    EXPECT_EQ(grid(r.notes, 42, bar), fill ? "x...x..........." : "x...x...x...x...") << bar;
    EXPECT_EQ(grid(r.notes, 49, bar), bar == 4 ? "x..............." : "................") << bar;
  }
  std::vector<int> ramp;
  for (const auto& n : r.notes)
    if (n.pitch == 38 && n.start >= 3 * 3840 && n.start < 4 * 3840) ramp.push_back(n.velocity);
  // A straight line from 70 to 120 over seven intervals, rounded down: the fifth note is 70 + 50 *
  // 4 / 7 = 98.57, hence 98.
  EXPECT_EQ(ramp, (std::vector<int>{70, 77, 84, 91, 98, 105, 112, 120}));

  // With a fill in each bar the crash opens each bar but the first, which has no fill before it.
  auto every = render(R"({"type":"drums","style":"rock","fill_every":1,"fill":"snare_triplet"})", 3);
  for (std::int64_t bar = 0; bar < 3; ++bar) {
    EXPECT_EQ(grid(every.notes, 38, bar), "....x.......x.xx") << bar;
    EXPECT_EQ(grid(every.notes, 49, bar), bar == 0 ? "................" : "x...............") << bar;
  }

  // The first half of the bar keeps its groove, the snare on 4 and hats up to step 6. The second
  // half steps down the three toms, two hits each, and ends on two snares.
  auto toms = render(R"({"type":"drums","style":"boom_bap","fill_every":1,"fill":"toms_down"})", 1);
  EXPECT_EQ(grid(toms.notes, 50), "........xx......");
  EXPECT_EQ(grid(toms.notes, 47), "..........xx....");
  EXPECT_EQ(grid(toms.notes, 43), "............xx..");
  EXPECT_EQ(grid(toms.notes, 38), "....x.........xx");
  EXPECT_EQ(grid(toms.notes, 42), "x.x.x.x.........");

  auto trap = render(R"({"type":"drums","style":"trap","fill_every":2})", 2);
  EXPECT_EQ(grid(trap.notes, 46, 1), "................");
  // The grid would merge a roll into one character per step, so the starts are collected relative
  // to beat 4 of bar 1. Six hits 80 ticks apart fill the first 480 ticks and eight hits 60 apart
  // fill the rest.
  std::vector<std::int64_t> rolls;
  for (const auto& n : trap.notes)
    if (n.pitch == 42 && n.start >= 3840 + 12 * 240) rolls.push_back(n.start - 3840 - 12 * 240);
  EXPECT_EQ(rolls,
            (std::vector<std::int64_t>{0, 80, 160, 240, 320, 400, 480, 540, 600, 660, 720, 780, 840, 900}));
}

TEST(DrumsRecipe, VariantsStylesAndMeter) {
  auto alt = render(R"({"type":"drums","style":"boom bap","variant":"alt_kick"})", 1);
  EXPECT_EQ(grid(alt.notes, 36), "x......x..x..g..");
  // An empty variant counts as none given and is not looked up as a name.
  auto none = render(R"({"type":"drums","style":"house","variant":""})", 1);
  EXPECT_FALSE(none.notes.empty());

  struct Case {
    std::string_view json;
    std::string error;
  };
  // Style aliases resolve before the variant is checked, so Deep House is reported as house.
  // Variant names, unlike styles, must match in case: Alt_Kick is refused although alt_kick
  // exists.
  const Case cases[] = {
      {R"({"type":"drums","style":"jazz"})",
       "没有叫「jazz」的鼓型；可用的有：house、techno、disco、boom_"
       "bap、lofi、trap、funk、rock、dnb、reggaeton、"
       "uk_garage_2step、uk_garage_4x4、half_time"},
      {R"({"type":"drums","style":"Deep House","variant":"alt_kick"})", "鼓型「house」没有变体"},
      {R"({"type":"drums","style":"boom_bap","variant":"Alt_Kick"})",
       "鼓型「boom_bap」没有变体「Alt_Kick」；可用的变体：alt_kick"},
      {R"({"type":"drums","style":"trap","variant":"x"})",
       "鼓型「trap」没有变体「x」；可用的变体：alt_kick、alt_hat"},
  };
  for (const auto& c : cases) {
    auto r = recipe::Recipe::read(*tavrin::base::parse_json(c.json));
    recipe::Context ctx;
    ctx.meter = {3, 4};
    auto out = r->try_render(ctx);
    ASSERT_FALSE(out) << c.json;
    EXPECT_EQ(out.error(), c.error);
  }

  // Two 3/4 bars make 2 * 2880 = 5760 ticks, yet the template keeps its own bars of 3840. The
  // second pattern therefore gets only 5760 - 3840 = 1920 ticks, or 8 steps. The mismatch is a
  // warning, not an error.
  auto waltz = render(R"({"type":"drums","style":"house"})", 2, 1, Meter{3, 4});
  ASSERT_EQ(waltz.warnings.size(), 1u);
  EXPECT_EQ(waltz.warnings[0],
            Warning::make("drum_meter", "鼓型模板是 4/4 的 16 步，工程拍号是 3/4，小节线会对不上"));
  EXPECT_EQ(grid(waltz.notes, 36, 0), "x...x...x...x...");
  EXPECT_EQ(grid(waltz.notes, 36, 1), "x...x...........");  // the second 4/4 bar is cut at tick 5760
  for (const auto& n : waltz.notes) EXPECT_LE(n.start + n.length, 5760);
}

TEST(DrumsRecipe, HumanizeKeepsTheKicksOnTheGrid) {
  // The same seed is used with and without humanizing, so a difference between these two comes
  // from humanizing alone.
  auto plain = render(R"({"type":"drums","style":"disco"})", 2, 9);
  auto human = render(R"({"type":"drums","style":"disco","humanize":"loose"})", 2, 9);
  auto again = render(R"({"type":"drums","style":"disco","humanize":"loose"})", 2, 9);
  auto other = render(R"({"type":"drums","style":"disco","humanize":"loose"})", 2, 10);
  EXPECT_EQ(human.notes, again.notes);
  EXPECT_NE(human.notes, other.notes);
  EXPECT_NE(human.notes, plain.notes);
  EXPECT_EQ(grid(human.notes, 36, 0), "x...x...x...x...");
  // Kicks must keep both timing and velocity exactly; the notes that differ from the plain render
  // are therefore on other drums.
  for (const auto& n : human.notes)
    if (n.pitch == 36) {
      EXPECT_EQ(n.start % 960, 0);
      EXPECT_EQ(n.velocity, 100);
    }
}
