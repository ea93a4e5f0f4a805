/*
 * Plays ready-made voicings through the comping textures and checks the rhythm, the pitches and
 * the strum timing. The voicings are written out by hand, so the expected notes do not depend on
 * the voicing search. comp takes them with a meter, the texture parameters and a tempo, and the
 * helpers then regroup the flat note list by start or reduce it to pitches. Only the last test
 * goes through a recipe, for the pattern check and the spread limits made there.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/json_read.hpp"
#include "theory/comp.hpp"
#include "theory/recipe.hpp"

using namespace tavrin::theory;
using comp::CompParams;
using comp::Texture;
using recipe::VoicedChord;

namespace {

// The symbol matters beside the pitches, because textures with a bass take the slash bass from the
// chord.
VoicedChord voiced(std::string_view symbol, std::vector<std::int32_t> pitches, std::int64_t start,
                   std::int64_t length) {
  auto c = parse_chord(symbol);
  EXPECT_TRUE(c) << symbol;
  return VoicedChord{*c, std::move(pitches), start, length};
}

// Gate is in thousandths: 500 holds a note for half its room and 1000 for all of it. Left unset,
// the texture uses its own.
CompParams texture(Texture t, std::optional<std::uint16_t> gate = std::nullopt) {
  CompParams p;
  p.texture = t;
  p.gate = gate;
  return p;
}

// start -> pitches sounding from there, with their lengths.
std::map<std::int64_t, std::vector<std::pair<int, std::int64_t>>> by_start(const std::vector<TNote>& notes) {
  // The map puts the starts in time order and keeps the notes of one start in the order they were
  // rendered.
  std::map<std::int64_t, std::vector<std::pair<int, std::int64_t>>> m;
  for (const auto& n : notes) m[n.start].emplace_back(n.pitch, n.length);
  return m;
}

std::vector<int> pitch_line(const std::vector<TNote>& notes) {
  std::vector<int> out;
  for (const auto& n : notes) out.push_back(n.pitch);
  return out;
}

const std::vector<std::int32_t> kC{60, 64, 67};

}  // namespace

TEST(Comping, BlockPadAndStabs) {
  // One C for two bars, then F and G sharing the third bar.
  const std::vector<VoicedChord> chords{voiced("C", kC, 0, 7680), voiced("F", {60, 65, 69}, 7680, 1920),
                                        voiced("G", {59, 62, 67}, 9600, 1920)};
  // Block strikes again at a bar line as well as at a chord change, so the two-bar C gives 0 and
  // 3840, followed by 7680 and 9600.
  auto block = by_start(comp::comp(chords, 4, 4, texture(Texture::Block), 120));
  ASSERT_EQ(block.size(), 4u);
  EXPECT_EQ(block[0], (std::vector<std::pair<int, std::int64_t>>{{60, 3840}, {64, 3840}, {67, 3840}}));
  EXPECT_EQ(block[3840].size(), 3u);
  EXPECT_EQ(block[9600], (std::vector<std::pair<int, std::int64_t>>{{59, 1920}, {62, 1920}, {67, 1920}}));

  // Pad strikes once per chord and ignores the bar line inside the C, hence three starts instead
  // of four.
  auto pad = by_start(comp::comp(chords, 4, 4, texture(Texture::Pad, 500), 120));
  ASSERT_EQ(pad.size(), 3u);
  EXPECT_EQ(pad[0].front(), (std::pair<int, std::int64_t>{60, 3840}));  // half of the whole 7680-tick chord

  const std::vector<VoicedChord> one{voiced("C", kC, 0, 3840)};
  // The stabs fall at 480, 1440, 2400 and 3360. Their room runs to the next stab, 960 ticks, and
  // half of it is kept; the last has only 480 left, so it lasts 240.
  auto stabs = comp::comp(one, 4, 4, texture(Texture::OffbeatStab), 120);
  auto m = by_start(stabs);
  EXPECT_EQ(m.size(), 4u);
  EXPECT_EQ(m[480].front().second, 480);
  EXPECT_EQ(m[3360].front().second, 240);
  auto legato = by_start(comp::comp(one, 4, 4, texture(Texture::OffbeatStab, 1000), 120));
  EXPECT_EQ(legato[480].front().second, 960);

  // The first hit holds until the second at 1440, which itself lasts an eighth.
  auto charleston = by_start(comp::comp(one, 4, 4, texture(Texture::Charleston), 120));
  ASSERT_EQ(charleston.size(), 2u);
  EXPECT_EQ(charleston[0].front().second, 1440);
  EXPECT_EQ(charleston[1440].front().second, 480);
}

TEST(Comping, OneVoiceFiguresAndBassNotes) {
  const std::vector<VoicedChord> triad{voiced("C", kC, 0, 3840)};
  const std::vector<VoicedChord> four{voiced("C7", {60, 64, 67, 70}, 0, 3840)};
  struct Case {
    const std::vector<VoicedChord>* chords;
    Texture texture;
    Meter meter;
    std::vector<int> pitches;
  };
  // Broken takes the lowest, second and top voice, so C7 skips 67. ArpWide starts an octave below
  // the voicing. Stride alternates the root 48 with the fifth below it, 43, and puts the full
  // chord between them. Waltz in 3/4 has bars of 2880, so a 3840-tick chord reaches into a second
  // bar and sounds the bass once more.
  const Case cases[] = {
      {&triad, Texture::Broken, {4, 4}, {60, 64, 67, 64, 60, 64, 67, 64}},
      {&four, Texture::Broken, {4, 4}, {60, 64, 70, 64, 60, 64, 70, 64}},
      {&triad, Texture::Alberti, {4, 4}, {60, 67, 64, 67, 60, 67, 64, 67}},
      {&triad, Texture::ArpWide, {4, 4}, {48, 55, 60, 64, 60, 55, 48, 55}},
      {&triad, Texture::Stride, {4, 4}, {48, 60, 64, 67, 43, 60, 64, 67}},
      {&triad, Texture::Waltz, {3, 4}, {48, 60, 64, 67, 60, 64, 67, 48}},  // the next bar begins at 2880
  };
  for (const auto& c : cases) {
    auto notes = comp::comp(*c.chords, c.meter.numerator, c.meter.denominator, texture(c.texture), 120);
    EXPECT_EQ(pitch_line(notes), c.pitches) << static_cast<int>(c.texture);
  }
  // Waltz in 4/4: its 12 steps padded to 16, so three hits per bar.
  EXPECT_EQ(by_start(comp::comp(triad, 4, 4, texture(Texture::Waltz), 120)).size(), 3u);
  // A slash bass below a voicing: E under C/E.
  auto slash = comp::comp({voiced("C/E", {60, 64, 67}, 0, 3840)}, 4, 4, texture(Texture::Stride), 120);
  // The bass is the nearest E below the lowest voice, 60, although the chord already has an E at
  // 64.
  EXPECT_EQ(slash.front().pitch, 52);
}

TEST(Comping, StrumsDownAndUp) {
  const std::vector<VoicedChord> six{voiced("C", {48, 52, 55, 60, 64, 67}, 0, 3840)};
  CompParams p = texture(Texture::Strum);
  auto notes = comp::comp(six, 4, 4, p, 120);
  // Strokes at steps 0, 4, 6, 10, 12, 14: D D U U D U.
  std::map<std::int64_t, std::vector<TNote>> strokes;
  // Strings of one stroke start up to 5 x 23 = 115 ticks late. Taking off a remainder under 120
  // brings them back to their step: 1463 leaves 23 and becomes 1440. A larger remainder is left as
  // it is and would show up as a stray stroke.
  for (const auto& n : notes) strokes[n.start - (n.start % 240 < 120 ? n.start % 240 : 0)].push_back(n);
  std::vector<std::int64_t> starts;
  for (const auto& [t, s] : strokes) starts.push_back(t);
  EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 960, 1440, 2400, 2880, 3360}));
  // A down-stroke sounds all six voices, an up-stroke only the top four.
  const std::vector<std::size_t> sizes{6, 6, 4, 4, 6, 4};
  std::size_t k = 0;
  for (const auto& [t, s] : strokes) EXPECT_EQ(s.size(), sizes[k++]) << t;

  // The first down-stroke: 23 ticks per string at 120 bpm, every string ending together.
  std::vector<TNote> down(notes.begin(), notes.begin() + 6);
  // The velocity drops by 4 a string, from 90 to 70. Later strings are shorter: the last starts at
  // 115 and lasts 845 ticks, ending at 960, where the next stroke begins.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(down[i].start, static_cast<std::int64_t>(23 * i));
    EXPECT_EQ(down[i].pitch, six[0].pitches[i]);
    EXPECT_EQ(down[i].velocity, 90 - 4 * i);
    EXPECT_EQ(down[i].start + down[i].length, 960);
  }
  // The first up-stroke: the top four from the top, 15 softer.
  std::vector<TNote> up = strokes[1440];
  // Sorting by start puts the strings in the order they are struck, whatever order the list holds.
  std::sort(up.begin(), up.end(), [](const TNote& a, const TNote& b) { return a.start < b.start; });
  EXPECT_EQ(pitch_line(up), (std::vector<int>{67, 64, 60, 55}));
  EXPECT_EQ(up[0].velocity, 75);
  EXPECT_EQ(up[3].velocity, 63);

  // Eight strings are squeezed under the 60 ms cap: 115 / 7 = 16 ticks.
  const std::vector<VoicedChord> eight{voiced("C", {36, 43, 48, 52, 55, 60, 64, 67}, 0, 3840)};
  CompParams downs = p;
  downs.strum.directions = "xyz";  // neither letter: every stroke down
  // At 23 ticks a string, seven gaps would take 161 ticks, more than the 115 that 60 ms allow at
  // 120 bpm.
  auto wide = comp::comp(eight, 4, 4, downs, 120);
  EXPECT_EQ(wide[7].start, 7 * 16);
  EXPECT_EQ(wide.size(), 6u * 8u);

  // Direction letters work in either case.
  CompParams lower = p;
  lower.strum.directions = "dduudu";
  EXPECT_EQ(comp::comp(six, 4, 4, lower, 120), notes);
}

TEST(Comping, EmptyVoicingsPlayNothingAndKeepTheStrokeOrder) {
  CompParams p = texture(Texture::Strum);
  // The hits are at 0 and 960, and the first meets a chord without pitches. Had it used up the D,
  // the second would be an up-stroke and begin with 67.
  p.strum.pattern = "x...x...........";
  p.strum.directions = "DU";
  const std::vector<VoicedChord> chords{voiced("C", {}, 0, 960), voiced("C", {60, 64, 67}, 960, 2880)};
  auto notes = comp::comp(chords, 4, 4, p, 120);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes.front().start, 960);
  EXPECT_EQ(notes.front().pitch, 60);  // the first stroke that sounds is the down-stroke
  EXPECT_TRUE(comp::comp({}, 4, 4, p, 120).empty());
}

TEST(Comping, RecipeChecksTheStrumPatternForEveryTexture) {
  // Block does not play the strum pattern, yet a bad one still refuses the recipe, so the mistake
  // shows before the texture is changed. The message counts characters from 1.
  auto r = recipe::Recipe::read(*tavrin::base::parse_json(
      R"({"type":"comp","progression":"C","texture":"block","strum_pattern":"x..q"})"));
  recipe::Context ctx;
  auto out = r->try_render(ctx);
  ASSERT_FALSE(out);
  EXPECT_TRUE(
      out.error().starts_with("strum_pattern 步进字符串有问题：第 4 个字符处：步进字符串里不认识字符「q」"))
      << out.error();

  auto strum = recipe::Recipe::read(*tavrin::base::parse_json(
      R"({"type":"comp","progression":"C","texture":"strum","strum_spread_ms":1000,"gate":0.5})"));
  auto notes = strum->try_render(ctx);
  ASSERT_TRUE(notes);
  ASSERT_GE(notes->notes.size(), 3u);
  // At 120 bpm 60 ms are 115 ticks, and 115 / 2 rounds down to 57.
  EXPECT_EQ(notes->notes[1].start, 57);  // spread clamped to 100 ms, then capped by 60 ms over two gaps
}
