/*
 * Drives the arpeggiator directly with held chords, then through JSON recipes. A held chord is a
 * pitch list with a start and a length; its pitches become a pool, a mode turns the pool into an
 * order of positions, and a counter walks that order one step at a time. The direct tests pin the
 * order, the counter and the accents, while the last one covers what the recipe adds: rate texts,
 * clamping with warnings, and refusals.
 */
#include <gtest/gtest.h>

#include "base/json_read.hpp"
#include "theory/arp.hpp"
#include "theory/recipe.hpp"

using namespace tavrin::theory;
using namespace tavrin::theory::arp;

namespace {

// The other fields keep their defaults. The default rate works out at 240 ticks, as 16 notes over
// a 3840-tick chord show.
ArpParams params(ArpMode mode, std::uint8_t octaves = 1) {
  ArpParams p;
  p.mode = mode;
  p.octaves = octaves;
  return p;
}

std::vector<int> pitches(const std::vector<TNote>& notes, std::size_t count = 64) {
  std::vector<int> out;
  for (std::size_t i = 0; i < notes.size() && i < count; ++i) out.push_back(notes[i].pitch);
  return out;
}

const std::vector<Held> kTriadBar{Held{{60, 64, 67}, 0, 3840}};

}  // namespace

TEST(Arpeggiator, OrdersOverATriad) {
  struct Case {
    ArpMode mode;
    std::uint8_t octaves;
    std::vector<int> first;
  };
  // UpDown turns without repeating the ends (positions 0 1 2 1), while UpDownIncl plays them twice
  // (0 1 2 2 1 0). With two octaves the pool is doubled before ordering, so Up reaches 79 before
  // it wraps to 60.
  const Case cases[] = {
      {ArpMode::Up, 1, {60, 64, 67, 60, 64, 67, 60}},
      {ArpMode::Down, 1, {67, 64, 60, 67}},
      {ArpMode::UpDown, 1, {60, 64, 67, 64, 60, 64, 67, 64}},
      {ArpMode::UpDownIncl, 1, {60, 64, 67, 67, 64, 60, 60, 64}},
      {ArpMode::DownUp, 1, {67, 64, 60, 64, 67, 64}},
      {ArpMode::Pinky, 1, {60, 67, 64, 67, 60, 67}},
      {ArpMode::Thumb, 1, {60, 64, 60, 67, 60, 64}},
      {ArpMode::Up, 2, {60, 64, 67, 72, 76, 79, 60}},
      {ArpMode::Converge, 1, {60, 67, 64, 60}},
      {ArpMode::Diverge, 1, {64, 67, 60, 64}},
  };
  for (const auto& c : cases) {
    auto notes = arpeggiate(kTriadBar, params(c.mode, c.octaves));
    EXPECT_EQ(notes.size(), 16u);
    EXPECT_EQ(pitches(notes, c.first.size()), c.first) << static_cast<int>(c.mode);
  }
  // Converge works from the outside in, and Diverge is the same list reversed, for odd and even
  // sizes alike.
  EXPECT_EQ(arp_order(ArpMode::Converge, 5), (std::vector<std::size_t>{0, 4, 1, 3, 2}));
  EXPECT_EQ(arp_order(ArpMode::Diverge, 5), (std::vector<std::size_t>{2, 3, 1, 4, 0}));
  EXPECT_EQ(arp_order(ArpMode::Converge, 4), (std::vector<std::size_t>{0, 3, 1, 2}));
  EXPECT_EQ(arp_order(ArpMode::Diverge, 4), (std::vector<std::size_t>{2, 1, 3, 0}));
  EXPECT_EQ(arp_order(ArpMode::UpDown, 1), (std::vector<std::size_t>{0}));
  EXPECT_EQ(arp_order(ArpMode::Pinky, 2), (std::vector<std::size_t>{0, 1}));
}

TEST(Arpeggiator, PoolsStepsAndRetrigger) {
  // AsPlayed keeps the given order and the second 60. Up sorts the pool and drops the duplicate,
  // so three pitches remain and the fourth note wraps to 48.
  const std::vector<Held> doubled{Held{{60, 48, 64, 60}, 0, 960}};
  auto as_played = arpeggiate(doubled, params(ArpMode::AsPlayed));
  EXPECT_EQ(pitches(as_played), (std::vector<int>{60, 48, 64, 60}));
  auto up = arpeggiate(doubled, params(ArpMode::Up));
  EXPECT_EQ(pitches(up), (std::vector<int>{48, 60, 64, 48}));

  ArpParams three = params(ArpMode::Up);
  // Only the first three positions of the order are used before it wraps, so 71 is never reached.
  three.steps = 3;
  auto limited = arpeggiate({Held{{60, 64, 67, 71}, 0, 1920}}, three);
  EXPECT_EQ(pitches(limited), (std::vector<int>{60, 64, 67, 60, 64, 67, 60, 64}));

  const std::vector<Held> two{Held{{60, 64, 67}, 0, 480}, Held{{62, 65, 69}, 480, 480}};
  EXPECT_EQ(pitches(arpeggiate(two, params(ArpMode::Up))), (std::vector<int>{60, 64, 62, 65}));
  ArpParams carry = params(ArpMode::Up);
  // Without retrigger the counter runs on over the chord change: the second chord starts at
  // position 2 (69), then 3 wraps to 0 (62).
  carry.retrigger = false;
  EXPECT_EQ(pitches(arpeggiate(two, carry)), (std::vector<int>{60, 64, 69, 62}));

  auto chord = arpeggiate({Held{{60, 64, 67}, 0, 480}}, params(ArpMode::Chord, 2));
  // Three pitches over two octaves make six notes a step, and 480 ticks hold two steps.
  ASSERT_EQ(chord.size(), 12u);
  EXPECT_EQ(std::count_if(chord.begin(), chord.end(), [](const TNote& n) { return n.start == 0; }), 6);
  EXPECT_TRUE(arpeggiate({Held{{}, 0, 960}}, params(ArpMode::Up)).empty());
  EXPECT_TRUE(arpeggiate({}, params(ArpMode::Up)).empty());
}

TEST(Arpeggiator, AccentsCycleWithTheNoteCounter) {
  ArpParams p = params(ArpMode::Up);
  p.rate = 480;
  // Eight steps of 480 fit, and the pattern silences the odd ones. Steps 0, 2, 4 and 6 taken
  // modulo 3 give positions 0, 2, 1 and 0. The accent X adds 24 to the velocity.
  p.accent = "x.X.";
  p.velocity = 100;
  auto notes = arpeggiate({Held{{60, 64, 67}, 0, 3840}}, p);
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].start, 0);
  EXPECT_EQ(notes[1].start, 960);
  EXPECT_EQ(notes[0].velocity, 100);
  EXPECT_EQ(notes[1].velocity, 124);
  EXPECT_EQ(pitches(notes), (std::vector<int>{60, 67, 64, 60}));  // the rests use up order positions too
  p.accent = "gx";
  p.velocity = 30;
  auto ghost = arpeggiate({Held{{60}, 0, 960}}, p);
  // The ghost stops at 1 because MIDI reads a note-on with velocity 0 as a note-off.
  EXPECT_EQ(ghost[0].velocity, 1);
  EXPECT_EQ(ghost[1].velocity, 30);
}

TEST(Arpeggiator, RandomIsSeededAndAvoidsRepeats) {
  ArpParams p = params(ArpMode::Random);
  p.seed = 5;
  const std::vector<Held> held{Held{{60, 64, 67}, 0, 3840}, Held{{62, 65, 69}, 3840, 3840}};
  auto a = arpeggiate(held, p);
  EXPECT_EQ(a, arpeggiate(held, p));
  p.seed = 6;
  EXPECT_NE(a, arpeggiate(held, p));
  p.no_repeat = true;
  // No repeat is about pool positions, not pitches: going from 60 to 62 over the chord change
  // would count as a repeat, since both are position 0. The pitches are listed ascending and
  // octaves is 1, so the index in the held list is the pool position.
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    p.seed = seed;
    auto notes = arpeggiate(held, p);
    for (std::size_t i = 1; i < notes.size(); ++i) {
      // Pool positions: the index of the pitch in its chord's sorted pool.
      auto pos = [&](const TNote& n) {
        const auto& pool = held[n.start < 3840 ? 0 : 1].pitches;
        return std::find(pool.begin(), pool.end(), n.pitch) - pool.begin();
      };
      EXPECT_NE(pos(notes[i]), pos(notes[i - 1])) << seed << " " << i;
    }
  }
}

TEST(Arpeggiator, RateTextsAndRecipeChecks) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> ticks;
  };
  // A quarter is 960 ticks. T takes two thirds (480 to 320) and one dot adds half (480 to 720).
  // Outer spaces are ignored; a second dot or a bare tick count is refused.
  for (const auto& c : {Case{" 1/8T ", 320}, Case{" 1/16 ", 240}, Case{"1/4", 960}, Case{"1/8.", 720},
                        Case{"1/16T", 160}, Case{"1/32", 120}, Case{"1/8..", std::nullopt},
                        Case{"1/64", std::nullopt}, Case{"1/2", std::nullopt}, Case{"240", std::nullopt}}) {
    EXPECT_EQ(rate_ticks(c.text), c.ticks) << c.text;
  }

  // EXPECT is used because a gtest ASSERT returns without a value and so cannot stand in a lambda
  // that yields a result.
  auto render = [](std::string_view json) {
    auto r = recipe::Recipe::read(*tavrin::base::parse_json(json));
    EXPECT_TRUE(r) << json;
    recipe::Context ctx;
    return r->try_render(ctx);
  };
  auto bad = render(R"({"type":"arp","progression":"C","accent":"x.Z"})");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("accent 步进字符串有问题：第 3 个字符处：步进字符串里不认识字符「Z」"))
      << bad.error();

  // An octave count out of range is clamped with a warning and still renders, unlike the bad
  // accent string above, which refuses the whole recipe.
  auto wide = render(R"({"type":"arp","progression":"C","octaves":9})");
  ASSERT_TRUE(wide);
  ASSERT_EQ(wide->warnings.size(), 1u);
  EXPECT_EQ(wide->warnings[0], Warning::make("octaves_clamped", "octaves = 9 超出 1–4，已改为 4"));
  auto none = render(R"({"type":"arp","progression":"C","octaves":0})");
  EXPECT_EQ(none->warnings.at(0).message, "octaves = 0 超出 1–4，已改为 1");

  // A gate of 0.05 would leave 6 of the step's 120 ticks, but the note comes out at 12, a tenth of
  // the step.
  auto short_gate = render(R"({"type":"arp","progression":"C","rate":"1/32","gate":0.05})");
  ASSERT_TRUE(short_gate);
  EXPECT_EQ(short_gate->notes.size(), 32u);
  EXPECT_EQ(short_gate->notes[0].length, 12);
  auto nan_gate = render(R"({"type":"arp","progression":"C","gate":1e40})");  // infinite: the default 0.8
  EXPECT_EQ(nan_gate->notes[0].length, 192);
}
