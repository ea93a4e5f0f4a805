/*
 * Renders bass lines from JSON recipes and compares note starts, lengths and pitches. Chords come
 * from the recipe's progression or, when it has none, from the context, and a pattern then decides
 * where the root, fifth, octave or walking notes fall. Most expected pitches follow from two
 * rules: stay inside the range, and move to the nearest fitting pitch. Those rules are also tested
 * alone at the end through nearest_in_range and step_toward. Problems with the range or the kick
 * steps show up as warnings beside a usable line, so the tests check both.
 */
#include <gtest/gtest.h>

#include "base/json_read.hpp"
#include "theory/bass.hpp"
#include "theory/recipe.hpp"

using namespace tavrin::theory;
using namespace tavrin::theory::bass;

namespace {

ChordEvent event(std::string_view symbol, std::int64_t start, std::int64_t length) {
  auto c = parse_chord(symbol);
  EXPECT_TRUE(c) << symbol;
  return ChordEvent{*c, start, length};
}

// Outcome of one render: either notes with warnings, or the error text of a refused recipe.
struct Rendering {
  std::vector<TNote> notes;
  std::vector<Warning> warnings;
  std::string error;
};

// Leave chords empty when the JSON has a progression. The fixed default seed keeps patterns that
// draw random numbers repeatable.
Rendering render(std::string_view json, std::uint32_t bars, Meter meter = {4, 4},
                 std::vector<ChordEvent> chords = {}, std::uint64_t seed = 3) {
  auto r = recipe::Recipe::read(*tavrin::base::parse_json(json));
  EXPECT_TRUE(r) << json;
  recipe::Context ctx;
  ctx.bars = bars;
  ctx.meter = meter;
  ctx.chords = std::move(chords);
  ctx.seed = seed;
  auto out = r->try_render(ctx);
  if (!out) return {{}, {}, out.error()};
  return {out->notes, out->warnings, ""};
}

using Triple = std::tuple<std::int64_t, std::int64_t, int>;
// Velocity is left out, so the pattern tables do not depend on accents.
std::vector<Triple> triples(const std::vector<TNote>& notes) {
  std::vector<Triple> out;
  for (const auto& n : notes) out.emplace_back(n.start, n.length, n.pitch);
  return out;
}

}  // namespace

TEST(BassLine, NoChordsNoNotes) {
  auto line = generate_bass({}, Key{}, 4, 4, BassParams{});
  EXPECT_TRUE(line.notes.empty());
  EXPECT_TRUE(line.warnings.empty());
}

TEST(BassLine, StepPatternsAndTokens) {
  struct Case {
    std::string_view json;
    std::uint32_t bars;
    std::vector<Triple> want;
  };
  // Root and fifth: with lowest 45 the root is 48 and the fifth below, 43, is out of range, so 55
  // is played; in the default range 36 has room for 31. Gate scales the time to the next hit: with
  // gate 2, the syncopated hit at 720 has 1200 ticks of room and lasts 2400, overlapping the next,
  // while the last one is cut from 1440 to 720 at the end of the render. Gate 0 still leaves 5
  // ticks, about a hundredth of the step, so no note has zero length.
  const Case cases[] = {
      // The tonic once per bar, over chords with other roots.
      {R"({"type":"bass","progression":"F G","pattern":"pedal","gate":0.5})",
       2,
       {{0, 1920, 36}, {3840, 1920, 36}}},
      // The fifth below falls under the lowest pitch: the fifth above.
      {R"({"type":"bass","progression":"C","pattern":"root_fifth","lowest":45,"highest":60,"center":45})",
       1,
       {{0, 1920, 48}, {1920, 1920, 55}}},
      {R"({"type":"bass","progression":"C","pattern":"root_fifth"})", 1, {{0, 1920, 36}, {1920, 1920, 31}}},
      // Near the top the octave goes down; when neither fits the root repeats.
      {R"({"type":"bass","progression":"G","pattern":"octave","highest":45,"center":43})",
       1,
       {{0, 480, 43},
        {480, 480, 31},
        {960, 480, 43},
        {1440, 480, 31},
        {1920, 480, 43},
        {2400, 480, 31},
        {2880, 480, 43},
        {3360, 480, 31}}},
      {R"({"type":"bass","progression":"C","pattern":"octave","lowest":30,"highest":41})",
       1,
       {{0, 480, 36},
        {480, 480, 36},
        {960, 480, 36},
        {1440, 480, 36},
        {1920, 480, 36},
        {2400, 480, 36},
        {2880, 480, 36},
        {3360, 480, 36}}},
      {R"({"type":"bass","progression":"C7","pattern":"syncopated","gate":2})",
       1,
       {{0, 1440, 36}, {720, 2400, 36}, {1920, 960, 36}, {2400, 1440, 48}, {3120, 720, 34}}},
      {R"({"type":"bass","progression":"C","pattern":"root_eighths","gate":0})",
       1,
       {{0, 5, 36},
        {480, 5, 36},
        {960, 5, 36},
        {1440, 5, 36},
        {1920, 5, 36},
        {2400, 5, 36},
        {2880, 5, 36},
        {3360, 5, 36}}},
  };
  for (const auto& c : cases) {
    auto r = render(c.json, c.bars);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(triples(r.notes), c.want) << c.json;
    EXPECT_TRUE(r.warnings.empty()) << c.json;
  }
}

TEST(BassLine, RootWholeRestrikesAtEveryChordChange) {
  // Half of each chord's length is kept. The repeated C has 7680 - 5840 = 1840 ticks left before
  // the render ends, hence 920.
  auto r = render(R"({"type":"bass","pattern":"root_whole","gate":0.5})", 2, {4, 4},
                  {event("C", 0, 1920), event("G", 1920, 1920), event("Am", 3840, 2000)});
  // The 5840-tick cycle of the context's chords starts again at 5840, cut to the render's end.
  EXPECT_EQ(triples(r.notes),
            (std::vector<Triple>{{0, 960, 36}, {1920, 960, 31}, {3840, 1000, 33}, {5840, 920, 36}}));
}

TEST(BassLine, ThreeFourFitsTheRhythmSilentlyExceptFollowKick) {
  // A 3/4 bar holds 12 steps of 240 ticks. The hits left are steps 0, 3, 6, 8 and 11, and the
  // second bar repeats them from 2880.
  auto tresillo = render(R"({"type":"bass","progression":"C","pattern":"tresillo"})", 2, {3, 4});
  ASSERT_TRUE(tresillo.error.empty());
  EXPECT_TRUE(tresillo.warnings.empty());
  std::vector<std::int64_t> starts;
  std::vector<int> pitches;
  for (const auto& n : tresillo.notes) {
    starts.push_back(n.start);
    pitches.push_back(n.pitch);
  }
  EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 720, 1440, 1920, 2640, 2880, 3600, 4320, 4800, 5520}));
  EXPECT_EQ(pitches, (std::vector<int>{36, 36, 43, 36, 36, 36, 36, 43, 36, 36}));  // tokens restart each bar

  // The same shortening is reported here, unlike for the tresillo.
  auto kick = render(R"({"type":"bass","progression":"C","pattern":"follow_kick"})", 1, {3, 4});
  ASSERT_EQ(kick.warnings.size(), 1u);
  EXPECT_EQ(kick.warnings[0].code, "steps_truncated");

  // A bad kick string is only a warning and the default rhythm takes over, so the line still
  // sounds. The hits at 0, 1440 and 3120 are steps 0, 6 and 13.
  auto bad = render(R"({"type":"bass","progression":"C","pattern":"follow_kick","kick":"xy"})", 1);
  ASSERT_EQ(bad.warnings.size(), 1u);
  EXPECT_EQ(bad.warnings[0].code, "bad_kick_steps");
  EXPECT_EQ(bad.warnings[0].message,
            "kick 步进字符串有问题（第 2 个字符处：步进字符串里不认识字符「y」。可用的字符：. 或 - 空，x "
            "普通，X 重音，g "
            "鬼音，2 / 3 / 4 表示这一步里均匀打几下；| "
            "和空格只是分隔，可以随便加。一个字符是一步（默认十六分音符），16 "
            "个字符是 4/4 的一小节），改用默认节奏");
  std::vector<std::int64_t> bad_starts;
  for (const auto& n : bad.notes) bad_starts.push_back(n.start);
  EXPECT_EQ(bad_starts, (std::vector<std::int64_t>{0, 1440, 3120}));

  auto own = render(R"({"type":"bass","progression":"C","pattern":"follow_kick","kick":"x..x"})", 1);
  EXPECT_TRUE(own.warnings.empty());
  EXPECT_EQ(own.notes.size(), 8u);  // four steps tiled over the bar
}

TEST(BassLine, RangeNarrowerThanAnOctaveFallsBack) {
  // 40 to 45 has no C at all. A range of a full octave holds every pitch class, which is why a
  // narrower one is replaced.
  auto r = render(R"({"type":"bass","progression":"C","lowest":40,"highest":45,"center":90})", 1);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], Warning::make("bass_range", "贝斯音域 40–45 不足一个八度，改用默认的 28–55"));
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_EQ(r.notes[0].pitch, 48);  // center 90 clamped to 55: the C nearest it in 28..55
  // Limits beyond the MIDI range 0 to 127 are accepted without a warning.
  auto clamped = render(R"({"type":"bass","progression":"C","lowest":-20,"highest":300})", 1);
  EXPECT_TRUE(clamped.warnings.empty());
}

TEST(BassLine, WalkingLines) {
  auto four = render(R"({"type":"bass","progression":"C F G C","pattern":"walking"})", 4);
  ASSERT_EQ(four.notes.size(), 16u);
  // F is 41 (5 up from 36) rather than 29 (7 down), G is 43, and C is then 48 (5 up) rather than
  // 36 (7 down).
  const int targets[] = {36, 41, 43, 48};  // each the nearest to the one before
  for (int bar = 0; bar < 4; ++bar) {
    const auto& first = four.notes[static_cast<std::size_t>(bar * 4)];
    const auto& last = four.notes[static_cast<std::size_t>(bar * 4 + 3)];
    EXPECT_EQ(first.start, bar * 3840);
    EXPECT_EQ(first.pitch, targets[bar]) << bar;
    EXPECT_EQ(last.start, bar * 3840 + 2880);
    // The last bar leads back to the first target, so the line can loop.
    const int next = targets[(bar + 1) % 4];
    // The last beat must come within a fifth of the next target without already being on it, so
    // the line still moves over the bar line.
    EXPECT_LE(std::abs(last.pitch - next), 7) << bar;
    EXPECT_NE(last.pitch, next) << bar;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(four.notes[static_cast<std::size_t>(bar * 4 + k)].length, 960);
  }

  // On a chord that does not change, the first beats alternate between the root 36 and the third
  // 40, so the bars are not all alike.
  auto same = render(R"({"type":"bass","progression":"C","pattern":"walking"})", 4);
  ASSERT_EQ(same.notes.size(), 16u);
  EXPECT_EQ(same.notes[0].pitch, 36);
  EXPECT_EQ(same.notes[4].pitch, 40);
  EXPECT_EQ(same.notes[8].pitch, 36);
  EXPECT_EQ(same.notes[12].pitch, 40);

  // 6/8 walks in two dotted quarters of 1440 ticks a bar, while 7/8 walks in seven eighths of 480.
  auto six = render(R"({"type":"bass","progression":"C","pattern":"walking"})", 2, {6, 8});
  ASSERT_EQ(six.notes.size(), 4u);
  EXPECT_EQ(six.notes[1].start, 1440);
  auto seven = render(R"({"type":"bass","progression":"C","pattern":"walking"})", 1, {7, 8});
  ASSERT_EQ(seven.notes.size(), 7u);
  EXPECT_EQ(seven.notes[6].start, 2880);
}

TEST(BassLine, WalkingGhostNotesAndSeeds) {
  // Density 1 fills every place open to a ghost: the second half of beats 1 and 3, that is 480 and
  // 2400 in each bar. Velocity 40 is how the loops below tell ghosts from walking notes.
  auto ghosts = render(R"({"type":"bass","progression":"C F","pattern":"walking","ghost_density":1})", 2);
  std::vector<std::int64_t> ghost_starts;
  for (const auto& n : ghosts.notes)
    if (n.velocity == 40) {
      EXPECT_EQ(n.length, 480);
      ghost_starts.push_back(n.start);
    }
  EXPECT_EQ(ghost_starts, (std::vector<std::int64_t>{480, 2400, 4320, 6240}));
  for (const auto& n : ghosts.notes)
    if (n.velocity != 40 && (n.start % 1920) == 0) {
      EXPECT_EQ(n.length, 480);
    }  // shortened before the ghost

  auto a = render(R"({"type":"bass","progression":"C C F","pattern":"walking","ghost_density":0.5})", 6,
                  {4, 4}, {}, 1);
  auto b = render(R"({"type":"bass","progression":"C C F","pattern":"walking","ghost_density":0.5})", 6,
                  {4, 4}, {}, 1);
  EXPECT_EQ(a.notes, b.notes);
  bool differs = false;
  // One other seed could give the same line by chance, so up to eight are tried and a single
  // difference is enough.
  for (std::uint64_t seed = 2; seed < 10 && !differs; ++seed)
    differs = render(R"({"type":"bass","progression":"C C F","pattern":"walking","ghost_density":0.5})", 6,
                     {4, 4}, {}, seed)
                  .notes != a.notes;
  EXPECT_TRUE(differs);
}

TEST(BassLine, NearestInRangeAndStepToward) {
  struct Near {
    int pc, prev, center, lo, hi, want;
  };
  // Distance from prev decides first: from 36, G is 31 (5 away) and not 43 (7 away). For pitch
  // class 6, 30 and 42 are both 6 away, so centre 40 picks 42 and centre 33 picks 30. Raising lo
  // to 37 removes 30 altogether. When the range holds no such pitch, the range is ignored rather
  // than the call failing.
  const Near nears[] = {
      {0, 40, 40, 28, 55, 36}, {7, 36, 40, 28, 55, 31},
      {6, 36, 40, 28, 55, 42},  // tie by distance: nearer centre
      {6, 36, 33, 28, 55, 30}, {6, 36, 40, 37, 55, 42},
      {0, 40, 40, 50, 45, 36},  // an empty range: unbounded
      {6, 40, 40, 50, 45, 42}, {9, 40, 40, 50, 45, 45},
      {1, 40, 40, 41, 48, 37},  // no C# in 41..48
  };
  for (const auto& c : nears)
    EXPECT_EQ(nearest_in_range(c.pc, c.prev, c.center, c.lo, c.hi), c.want)
        << c.pc << " " << c.prev << " " << c.lo << ".." << c.hi;

  const Key c_major{};
  const std::vector<std::uint8_t> c_pcs{0, 4, 7};
  EXPECT_EQ(step_toward(36, 43, 1, 0, false, 0, c_pcs, c_major, 28, 55), 40);  // a chord tone on the way
  // The fourth argument is the least distance to keep from the target: 40 is only 3 from 43, under
  // the 5 asked for, while 37 is 6 away.
  EXPECT_EQ(step_toward(36, 43, 1, 5, false, 0, c_pcs, c_major, 28, 55), 37);  // must stay far: a half step
  EXPECT_EQ(step_toward(36, 38, 1, 0, false, 0, c_pcs, c_major, 28, 55), 37);  // chromatic in between
  EXPECT_EQ(step_toward(36, 37, 1, 0, false, 0, c_pcs, c_major, 28, 55),
            40);  // nothing between: a chord tone near
  // Without chord tones the call still returns a pitch, the one it started from.
  EXPECT_EQ(step_toward(36, 37, 1, 0, false, 0, {}, c_major, 28, 55), 36);  // nothing at all
}
