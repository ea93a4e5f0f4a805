/*
 * Renders recipes of the different kinds from JSON and checks the notes, warnings and refusals
 * that come back. recipe_of supplies the recipe and context the bars, meter and seed; try_render
 * combines the two. Running through the tests is one rule: notes end no later than the number of
 * bars times the ticks in a bar, even with odd meters, huge rates or distant chords. Repeating a
 * render with the same inputs must give the same result.
 */
#include <gtest/gtest.h>

#include "base/json_read.hpp"
#include "theory/recipe.hpp"

using namespace tavrin::theory;
using namespace tavrin::theory::recipe;

namespace {

// For recipes expected to decode, so that the tests below deal with failures of try_render alone.
Recipe recipe_of(std::string_view json) {
  auto r = Recipe::read(*tavrin::base::parse_json(json));
  EXPECT_TRUE(r) << json;
  return *r;
}

// The seed is fixed by default, so two renders differ only when a test passes another one.
Context context(std::uint32_t bars, Meter meter = {4, 4}, std::uint64_t seed = 11) {
  Context c;
  c.bars = bars;
  c.meter = meter;
  c.seed = seed;
  return c;
}

// Draws note starts on a grid of the given step, whatever their pitch or velocity. Starts off the
// grid or past count are silently left out, so it suits renders without humanizing.
std::string cycle_text(const Rendered& r, std::int64_t step, std::size_t count) {
  std::string s(count, '.');
  for (const auto& n : r.notes)
    if (n.start % step == 0 && static_cast<std::size_t>(n.start / step) < count)
      s[static_cast<std::size_t>(n.start / step)] = 'x';
  return s;
}

}  // namespace

TEST(RecipeRender, BarLimitAndEmptyRenders) {
  // 1025 is the first bar count refused and 1024 the last accepted. One hit in 16 sixteenths gives
  // one note per bar, which makes the accepted render easy to count.
  auto limit = recipe_of(R"({"type":"euclid"})").try_render(context(1025));
  ASSERT_FALSE(limit);
  EXPECT_EQ(limit.error(), "bars = 1025 太大，一次最多渲染 1024 小节");
  auto most = recipe_of(R"({"type":"euclid","hits":1,"steps":16})").try_render(context(1024));
  ASSERT_TRUE(most);
  EXPECT_EQ(most->notes.size(), 1024u);

  // Zero bars is a valid request for each of the eight kinds: it succeeds with no notes.
  for (std::string_view json :
       {R"({"type":"euclid"})", R"({"type":"drums"})", R"({"type":"chords","progression":"C"})",
        R"({"type":"arp","progression":"C"})", R"({"type":"bass","progression":"C"})",
        R"({"type":"comp","progression":"C"})", R"({"type":"melody","text":"C4 D4"})",
        R"({"type":"steps","rows":"K: x..."})"}) {
    auto r = recipe_of(json).try_render(context(0));
    ASSERT_TRUE(r) << json;
    EXPECT_TRUE(r->notes.empty()) << json;
  }
  // Faults that do not depend on the length still arise.
  EXPECT_FALSE(recipe_of(R"({"type":"euclid","steps":0})").try_render(context(0)));
  // Neither a bad accent pattern nor missing chords may be hidden by a shortcut for empty renders,
  // so validation has to come before any early return.
  EXPECT_FALSE(recipe_of(R"({"type":"arp","progression":"C","accent":"?"})").try_render(context(0)));
  EXPECT_FALSE(recipe_of(R"({"type":"chords"})").try_render(context(0)));
}

TEST(RecipeRender, EuclideanRhythms) {
  struct Case {
    std::string_view json;
    std::uint32_t bars;
    std::int64_t step;
    std::string cycle;
  };
  // Default is 3 hits in 8 steps. A rotation of 1 begins the cycle one step later, moving the
  // pattern left, and counts modulo the steps, so 9 acts like 1. More hits than steps fill each
  // step. The cycle runs on regardless of bar lines: with 12 steps, a bar holds one cycle and the
  // first 4 steps of the next.
  const Case cases[] = {
      {R"({"type":"euclid"})", 1, 240, "x..x..x.x..x..x."},
      {R"({"type":"euclid","hits":5})", 1, 240, "x.xx.xx.x.xx.xx."},
      {R"({"type":"euclid","rotation":1})", 1, 240, "..x..x.x..x..x.x"},
      {R"({"type":"euclid","rotation":9})", 1, 240, "..x..x.x..x..x.x"},
      {R"({"type":"euclid","hits":7,"steps":16})", 1, 240, "x..x.x.x..x.x.x."},
      {R"({"type":"euclid","hits":0})", 1, 240, "................"},
      {R"({"type":"euclid","hits":9})", 1, 240, "xxxxxxxxxxxxxxxx"},
      {R"({"type":"euclid","hits":8,"rotation":3})", 1, 240, "xxxxxxxxxxxxxxxx"},
      {R"({"type":"euclid","hits":2,"steps":5,"step":"1/8"})", 1, 480, "x.x..x.x"},  // restarts mid-bar
      {R"({"type":"euclid","hits":4,"steps":12})", 1, 240, "x..x..x..x..x..x"},
  };
  for (const auto& c : cases) {
    auto r = recipe_of(c.json).try_render(context(c.bars));
    ASSERT_TRUE(r) << c.json;
    EXPECT_EQ(cycle_text(*r, c.step, c.cycle.size()), c.cycle) << c.json;
  }

  // Pitch 200 is lowered to 127 and velocity 0 raised to 1, since MIDI reads a note-on with
  // velocity 0 as a note-off. Neither gives a warning; only the excess hits do. Gate 0.5 turns the
  // 240-tick step into a note of 120.
  auto clamp =
      recipe_of(R"({"type":"euclid","hits":9,"pitch":200,"velocity":0,"gate":0.5})").try_render(context(1));
  ASSERT_TRUE(clamp);
  ASSERT_EQ(clamp->warnings.size(), 1u);
  EXPECT_EQ(clamp->warnings[0], Warning::make("euclid_clamped", "hits = 9 大于 steps = 8，按每一步都打处理"));
  EXPECT_EQ(clamp->notes.front(), (TNote{0, 120, 127, 1, false}));

  auto wide = recipe_of(R"({"type":"euclid","hits":1,"steps":1,"gate":4})").try_render(context(1));
  EXPECT_EQ(wide->notes.back().length, 240);  // 960 ticks, cut at the render's end

  // 0 and 257 lie just outside the permitted range on either side.
  for (std::string_view json : {R"({"type":"euclid","steps":0})", R"({"type":"euclid","steps":257})"}) {
    auto r = recipe_of(json).try_render(context(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "欧几里得节奏的 steps 必须在 1–256 之间，例如 hits = 3、steps = 8");
  }
}

TEST(RecipeRender, MeterWithZerosActsAsOne) {
  auto zero =
      recipe_of(R"({"type":"euclid","hits":1,"steps":1,"step":"1/4"})").try_render(context(2, {0, 0}));
  ASSERT_TRUE(zero);
  // 1/1: a bar of 3840 ticks.
  EXPECT_EQ(zero->notes.size(), 8u);
  // A 7/8 bar lasts 7 * 480 = 3360 ticks, so the eighths fill it exactly.
  auto seven =
      recipe_of(R"({"type":"euclid","hits":1,"steps":1,"step":"1/8"})").try_render(context(1, {7, 8}));
  EXPECT_EQ(seven->notes.size(), 7u);
  for (std::string_view json :
       {R"({"type":"melody","text":"C4:4 D4 | E4:1","humanize":"tight"})",
        R"({"type":"steps","rows":"K: x.x.x.x."})",
        R"({"type":"bass","progression":"C | F","pattern":"walking"})",
        R"({"type":"comp","progression":"C F","texture":"waltz"})", R"({"type":"arp","progression":"C F"})",
        R"({"type":"drums","humanize":"natural"})",
        R"({"type":"chords","progression":"C F","humanize":"loose"})"}) {
    // Covers a zero in either place and in both. The limit below comes from bar_ticks, so
    // rendering and bar_ticks must treat a zero alike.
    for (Meter m : {Meter{0, 0}, Meter{0, 4}, Meter{4, 0}}) {
      auto r = recipe_of(json).try_render(context(2, m));
      ASSERT_TRUE(r) << json << " " << int(m.numerator) << "/" << int(m.denominator);
      for (const auto& n : r->notes) EXPECT_LE(n.start + n.length, bar_ticks(m) * 2) << json;
    }
  }
}

TEST(RecipeRender, Melodies) {
  // The whole note fills the only bar and the two halves would make a second, so the warning
  // speaks of 2 bars written for 1 rendered. Transposing past the top of the range clamps to 127
  // and does not drop the note.
  auto r = recipe_of(R"({"type":"melody","text":"C4:1 D4:2 E4:2","transpose":100})").try_render(context(1));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->notes.size(), 1u);
  EXPECT_EQ(r->notes[0].pitch, 127);
  EXPECT_EQ(r->notes[0].length, 3840);
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_EQ(r->warnings[0],
            Warning::make("melody_truncated", "记谱写了 2 小节多的内容，超出 1 小节的部分被截掉了"));

  // The dotted half rest lasts 2880 ticks, so the half note starts there and is cut from 1920 to
  // the 960 left in the bar. D4 would start after the end and disappears. Transposing down clamps
  // at 0.
  auto cut = recipe_of(R"({"type":"melody","text":"r:2. C4:2 D4","transpose":-70})").try_render(context(1));
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->notes.size(), 1u);
  // The velocity is taken from the note itself, so this comparison says nothing about it.
  EXPECT_EQ(cut->notes[0], (TNote{2880, 960, 0, cut->notes[0].velocity, false}));

  // Errors are gathered across lines and reported together, each with line and column. Only the
  // beginning is compared, leaving the explanation of each error free to change.
  auto bad = recipe_of(R"({"type":"melody","text":"C4 Q\nZ9"})").try_render(context(1));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("简写记谱有 2 处错误：\n第 1 行第 4 列「Q」：")) << bad.error();

  auto empty = recipe_of(R"({"type":"melody"})").try_render(context(2));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->notes.empty());
}

TEST(RecipeRender, WrittenDrumSteps) {
  // One 4/4 bar of sixteenths is 16 steps. K has 8 and is played twice, giving 4 kicks; S has 7
  // and is padded, giving 1 snare; Q names no drum; H has 20 and is cut.
  auto r = recipe_of(R"({"type":"steps","rows":"K: x...x...\nS: ....x..\nQ: x\nH: x.x.x.x.x.x.x.x.x.x."})")
               .try_render(context(1));
  ASSERT_TRUE(r);
  std::vector<std::string> codes, messages;
  for (const auto& w : r->warnings) {
    codes.push_back(w.code);
    messages.push_back(w.message);
  }
  // Warnings about length come before those about row names: Q is written ahead of H, yet its
  // warning is last.
  EXPECT_EQ(codes, (std::vector<std::string>{"steps_padded", "steps_truncated", "unknown_drum_row"}));
  EXPECT_EQ(messages[0], "S 行：步进字符串有 7 步，Pattern 有 16 步，不能整除，右边补了 9 个空步");
  EXPECT_EQ(messages[1], "H 行：步进字符串有 20 步，超过 Pattern 的 16 步，多出的 4 步被截掉了");
  EXPECT_EQ(std::count_if(r->notes.begin(), r->notes.end(), [](const TNote& n) { return n.pitch == 36; }), 4);
  EXPECT_EQ(std::count_if(r->notes.begin(), r->notes.end(), [](const TNote& n) { return n.pitch == 38; }), 1);

  // Two eighths last 960 ticks, so the pattern fits 7680 / 960 = 8 times into two bars, and each
  // hit lasts one whole step of 480.
  auto eighths = recipe_of(R"({"type":"steps","rows":"K: x.","step":"1/8"})").try_render(context(2));
  ASSERT_TRUE(eighths);
  EXPECT_EQ(eighths->notes.size(), 8u);
  EXPECT_EQ(eighths->notes[1].start, 960);
  EXPECT_EQ(eighths->notes[1].length, 480);

  // One line lacks its colon and the other holds an unknown step; both are counted in a single
  // refusal.
  auto bad = recipe_of(R"({"type":"steps","rows":"K x...\nS: y"})").try_render(context(1));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("步进字符串有 2 处错误：\n第 1 行第 1 列「K x...」：")) << bad.error();
}

TEST(RecipeRender, HumanizeIsDeterministicPerSeedAndKind) {
  const std::string_view plain = R"({"type":"euclid","hits":8})";
  const std::string_view loose = R"({"type":"euclid","hits":8,"humanize":"loose"})";
  auto off = recipe_of(plain).try_render(context(2));
  auto a = recipe_of(loose).try_render(context(2));
  auto b = recipe_of(loose).try_render(context(2));
  auto other_seed = recipe_of(loose).try_render(context(2, {4, 4}, 12));
  // Checked together first, because the lines below dereference all four results.
  ASSERT_TRUE(off && a && b && other_seed);
  EXPECT_EQ(a->notes, b->notes);
  EXPECT_NE(a->notes, off->notes);
  EXPECT_NE(a->notes, other_seed->notes);
  // Without humanizing, 8 hits in 8 steps put note i exactly at i * 240 with the default velocity.
  for (std::size_t i = 0; i < off->notes.size(); ++i) {
    EXPECT_EQ(off->notes[i].start, static_cast<std::int64_t>(i) * 240);
    EXPECT_EQ(off->notes[i].velocity, 100);
  }
  // Another kind with the same seed and the same notes humanizes differently.
  auto steps = recipe_of(R"({"type":"steps","rows":"36: x","humanize":"loose"})").try_render(context(2));
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->notes.size(), a->notes.size());
  EXPECT_NE(steps->notes, a->notes);
  // Shifted notes must stay inside the two bars of 3840 ticks: none may start before 0 or end
  // after 7680.
  for (const auto& n : a->notes) {
    EXPECT_GE(n.start, 0);
    EXPECT_LE(n.start + n.length, 7680);
  }
}

TEST(RecipeRender, NotesComeSortedAndInsideTheRender) {
  // These recipes mix what tends to disturb order or overrun the end: strummed chords, gates of 2,
  // random arpeggios, fills and humanizing.
  for (std::string_view json :
       {R"({"type":"comp","progression":"Am F C G","texture":"strum","humanize":"natural"})",
        R"({"type":"bass","progression":"Am F C G","pattern":"walking","gate":2,"humanize":"tight"})",
        R"({"type":"arp","progression":"Am7 D9","mode":"random","octaves":3,"gate":2})",
        R"({"type":"drums","style":"trap","fill_every":2,"density":0.8,"humanize":"loose"})"}) {
    auto r = recipe_of(json).try_render(context(3, {3, 4}));
    ASSERT_TRUE(r) << json;
    ASSERT_FALSE(r->notes.empty()) << json;
    // Sorting a copy must change nothing, so the renderer has to deliver notes already in the
    // order of sort_notes, even after humanizing has moved them.
    auto sorted = r->notes;
    sort_notes(sorted);
    EXPECT_EQ(sorted, r->notes) << json;
    for (const auto& n : r->notes) {
      EXPECT_GE(n.start, 0) << json;
      EXPECT_GE(n.length, 1) << json;
      EXPECT_LE(n.start + n.length, 3 * 2880) << json;
      EXPECT_GE(n.velocity, 1) << json;
      EXPECT_LE(n.pitch, 127) << json;
    }
    auto again = recipe_of(json).try_render(context(3, {3, 4}));
    EXPECT_EQ(again->notes, r->notes) << json;
    EXPECT_EQ(again->warnings, r->warnings) << json;
  }
}

// Rates and chord times near the 64-bit limit once wrapped around in length arithmetic.
TEST(RecipeRender, AbsurdRatesAndChordTimesStayInsideTheRender) {
  // The rate is the largest 64-bit tick count, so multiplying it by a gate of 2 or 4, or adding a
  // start to it, would overflow without care. These rates are accepted and cut to the render, not
  // refused.
  for (std::string_view json : {R"({"type":"arp","progression":"C","rate":"9223372036854775807","gate":2})",
                                R"({"type":"euclid","step":"9223372036854775807","gate":4})",
                                R"({"type":"steps","rows":"K: x","step":"9223372036854775807"})"}) {
    auto r = recipe_of(json).try_render(context(2));
    ASSERT_TRUE(r) << json;
    for (const auto& n : r->notes) EXPECT_LE(n.start + n.length, 7680) << json;
  }
  // The recipes below carry no progression, so their chords come from the context. The second
  // chord starts near the 64-bit limit, far past the 7680 ticks rendered, where adding any length
  // could wrap.
  Context far = context(2);
  auto chord = parse_chord("C");
  far.chords = {ChordEvent{*chord, 0, 100}, ChordEvent{*chord, INT64_MAX - 10, INT64_MAX}};
  for (std::string_view json : {R"({"type":"bass","pattern":"walking"})",
                                R"({"type":"comp","texture":"strum"})", R"({"type":"chords"})"}) {
    auto r = recipe_of(json).try_render(far);
    ASSERT_TRUE(r) << json;
    for (const auto& n : r->notes) EXPECT_LE(n.start + n.length, 7680) << json;
  }
}

// A one-tick rate over a long render once filled gigabytes before anything came back.
TEST(RecipeRender, RefusesRendersOfMillionsOfNotesBeforeMakingThem) {
  struct Case {
    std::string_view json;
    std::uint32_t bars;
    Meter meter;
    std::string estimate;
  };
  // A 255/1 bar has 255 * 3840 = 979200 ticks. Five bars with a hit on each tick give 4896000
  // notes. In the second case each tick brings one K and a roll of four S, so 1958400 * 5 =
  // 9792000. The arpeggio plays 3 chord tones in 4 octaves on each of 1024 * 3840 ticks: 3932160 *
  // 12 = 47185920.
  const Case cases[] = {
      {R"({"type":"euclid","hits":8,"steps":8,"step":"1"})", 5, {255, 1}, "4896000"},
      {R"({"type":"steps","rows":"K: x\nS: 4","step":"1"})", 2, {255, 1}, "9792000"},
      {R"({"type":"arp","progression":"C","mode":"chord","octaves":4,"rate":"1"})", 1024, {4, 4}, "47185920"},
  };
  for (const auto& c : cases) {
    auto r = recipe_of(c.json).try_render(context(c.bars, c.meter));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(),
              "这个配方要生成约 " + c.estimate + " 个音符，超过一次最多 4000000 个；请减少小节数或加大步长");
  }
  // One hit in 8 one-tick steps gives 979200 / 8 = 122400 notes, well within the limit, so a
  // one-tick step alone is no reason to refuse.
  auto fits =
      recipe_of(R"({"type":"euclid","hits":1,"steps":8,"step":"1"})").try_render(context(1, {255, 1}));
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->notes.size(), 122400u);
}
