/*
 * Follows block chords from recipe or context to notes. The chord source is settled first, by
 * resolve_chords, which repeats and cuts the events to the render's length; voice_chords then
 * gives them pitches, and the recipe adds gate and velocity. Some tests run the whole recipe,
 * others call the two stages directly. Warnings gather in a list along the way, and the tests pin
 * their codes, their wording and that they are not repeated.
 */
#include <gtest/gtest.h>

#include "base/json_read.hpp"
#include "theory/recipe.hpp"

using namespace tavrin::theory;
using namespace tavrin::theory::recipe;

namespace {

// The JSON must parse and must be a readable recipe, as both results are dereferenced.
Recipe recipe_of(std::string_view json) {
  auto r = Recipe::read(*tavrin::base::parse_json(json));
  EXPECT_TRUE(r) << json;
  return *r;
}

ChordEvent event(std::string_view symbol, std::int64_t start, std::int64_t length) {
  auto c = parse_chord(symbol);
  EXPECT_TRUE(c) << symbol;
  return ChordEvent{*c, start, length};
}

// The meter stays at its default of 4/4, so the render is bars x 3840 ticks long.
Context context(std::uint32_t bars) {
  Context c;
  c.bars = bars;
  return c;
}

// Pitches sounding at `start`, ascending.
std::vector<int> pitches_at(const Rendered& r, std::int64_t start) {
  // Nothing is sorted here: the order is that of the rendered notes, so comparing with a list
  // checks their order too.
  std::vector<int> out;
  for (const auto& n : r.notes)
    if (n.start == start) out.push_back(n.pitch);
  return out;
}

const char* kNoChords =
    "没有和弦可用：请在配方里写 progression（例如 \"i–VI–III–VII\" 或 \"Am F C "
    "G\"），或者在上下文里提供和弦序列";

}  // namespace

TEST(RecipeChords, ResolutionFailures) {
  struct Case {
    std::string_view json;
    std::vector<ChordEvent> chords;
    std::uint32_t bars;
    std::string error;
  };
  // Chords of zero length count as no chords, since a cycle without length could not be repeated.
  // The last case has a progression that does not parse, and only the start of its message is
  // checked.
  const Case cases[] = {
      {R"({"type":"chords"})", {}, 4, kNoChords},
      {R"({"type":"arp"})", {event("C", 0, 0), event("F", 0, 0)}, 4, kNoChords},
      {R"({"type":"comp"})", {}, 0, kNoChords},  // raised even when nothing would sound
      {R"({"type":"bass","progression":"I – IV –  Q"})", {}, 2, ""},
  };
  for (const auto& c : cases) {
    Context ctx = context(c.bars);
    ctx.chords = c.chords;
    auto r = recipe_of(c.json).try_render(ctx);
    ASSERT_FALSE(r) << c.json;
    // A failed progression is quoted exactly as written, double space included.
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error);
    } else
      EXPECT_TRUE(r.error().starts_with("进行「I – IV –  Q」有问题：第 ")) << r.error();
  }
}

TEST(RecipeChords, ContextChordsRepeatOverTheRender) {
  Context ctx = context(5);
  // The events are given out of order on purpose. Sorted, C and F make a cycle of 7680 ticks, and
  // five bars end on a C.
  ctx.chords = {event("F", 3840, 3840), event("C", 0, 3840)};
  auto events = resolve_chords(ctx, std::nullopt, 1);
  ASSERT_TRUE(events);
  std::vector<std::pair<std::int64_t, std::int64_t>> got;
  for (const auto& e : *events) got.emplace_back(e.start, e.length);
  const std::vector<std::pair<std::int64_t, std::int64_t>> want = {
      {0, 3840}, {3840, 3840}, {7680, 3840}, {11520, 3840}, {15360, 3840}};
  EXPECT_EQ(got, want);
  EXPECT_EQ((*events)[0].chord.symbol(), "C");
  EXPECT_EQ((*events)[4].chord.symbol(), "C");

  // A cycle that starts late keeps its gap; the crossing chord is cut at the end.
  ctx = context(3);
  // The cycle runs from tick 0 to the last chord's end, 7680. The second pass would put Am at
  // 11520, exactly where three bars end, so only one event remains.
  ctx.chords = {event("Am", 3840, 3840)};
  events = resolve_chords(ctx, std::nullopt, 1);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].start, 3840);
  ctx = context(3);
  // The starts are 1920, 5840 and 9760. The third would end at 11760 and loses the 240 ticks past
  // the render's end.
  ctx.chords = {event("Am", 1920, 2000)};  // cycle 3920
  events = resolve_chords(ctx, std::nullopt, 1);
  ASSERT_EQ(events->size(), 3u);
  EXPECT_EQ((*events)[2].start, 1920 + 2 * 3920);
  EXPECT_EQ((*events)[2].length, 11520 - 9760);
}

TEST(RecipeChords, VoicingOptionsAndTheirWarnings) {
  struct Case {
    std::string_view json;
    std::vector<int> first;
    std::vector<std::string> codes;
  };
  // Bass octave 2 puts C at 36 and E at 40. In C/E the voicing is turned so that E is lowest, but
  // in C/D the D is no chord tone, so an extra note goes in just below the voicing, at 50.
  const Case cases[] = {
      {R"({"type":"chords","progression":"C"})", {60, 64, 67}, {}},
      {R"({"type":"chords","progression":"C","bass_octave":2})", {36, 60, 64, 67}, {}},
      {R"({"type":"chords","progression":"C/E","bass_octave":2})", {40, 52, 55, 60}, {}},
      {R"({"type":"chords","progression":"C/E"})",
       {52, 55, 60},
       {}},  // the bass is a chord tone: nothing added
      {R"({"type":"chords","progression":"C/D"})", {50, 60, 64, 67}, {}},  // D below the voicing
      {R"({"type":"chords","progression":"C","voices":0})",
       {64},
       {"voices_clamped"}},  // one voice: the third
  };
  for (const auto& c : cases) {
    auto r = recipe_of(c.json).try_render(context(1));
    ASSERT_TRUE(r) << r.error();
    std::vector<std::string> codes;
    for (const auto& w : r->warnings) codes.push_back(w.code);
    // The whole list is compared, so an unexpected warning fails the case as well.
    EXPECT_EQ(codes, c.codes) << c.json;
    EXPECT_EQ(pitches_at(*r, 0), c.first) << c.json;
  }

  auto high =
      recipe_of(R"({"type":"chords","progression":"C","center":200,"voices":9})").try_render(context(1));
  ASSERT_TRUE(high);
  ASSERT_EQ(high->warnings.size(), 2u);
  EXPECT_EQ(high->warnings[0], Warning::make("center_clamped", "center = 200 超出 0–127，已夹到范围内"));
  EXPECT_EQ(high->warnings[1], Warning::make("voices_clamped", "voices 超出 1–8，已夹到范围内"));
  // Voices that land on the same clamped pitch are not merged, so the count stays at eight.
  EXPECT_EQ(high->notes.size(), 8u);  // eight voices around 127, the ones above clamped to 127
  EXPECT_EQ(high->notes.back().pitch, 127);

  auto low = recipe_of(R"({"type":"chords","progression":"C","center":-5})").try_render(context(1));
  ASSERT_TRUE(low);
  EXPECT_EQ(low->warnings.at(0).message, "center = -5 超出 0–127，已夹到范围内");
  EXPECT_LT(low->notes.front().pitch, 12);
}

TEST(RecipeChords, VoiceCountFollowsTheFirstChord) {
  // The first chord sets the number of voices for the whole render: after a triad, Dm7 and G7 are
  // cut to three notes, and after Dm7 the triad C is filled up to four.
  auto triad = recipe_of(R"({"type":"chords","progression":"C Dm7 G7 C"})").try_render(context(4));
  auto seventh = recipe_of(R"({"type":"chords","progression":"Dm7 G7 C"})").try_render(context(3));
  ASSERT_TRUE(triad && seventh);
  // Three bars are compared because the shorter render has only three.
  for (std::int64_t bar = 0; bar < 3; ++bar) {
    EXPECT_EQ(pitches_at(*triad, bar * 3840).size(), 3u) << bar;
    EXPECT_EQ(pitches_at(*seventh, bar * 3840).size(), 4u) << bar;
  }
}

TEST(RecipeChords, LowIntervalFindingsPerChordAndFallbackOnce) {
  // Two identical low voicings: the same finding, reported for chord 1 and chord 2.
  auto r = recipe_of(R"({"type":"chords","progression":"C C","center":40,"voice_leading":"none"})")
               .try_render(context(2));
  ASSERT_TRUE(r);
  std::vector<std::string> lows;
  for (const auto& w : r->warnings)
    if (w.code == "low_interval_limit") lows.push_back(w.message);
  // One voicing can break the limit in more than one interval, so only a minimum count and the two
  // ends of the list are checked.
  ASSERT_GE(lows.size(), 2u);
  EXPECT_TRUE(lows.front().starts_with("第 1 个和弦（C）：")) << lows.front();
  EXPECT_TRUE(lows.back().starts_with("第 2 个和弦（C）：")) << lows.back();

  // The list already holds a warning before the first call. voice_chords appends to the caller's
  // list, so a repeated finding has to be recognised among what is there.
  std::vector<Warning> list{
      Warning::make("voice_leading_fallback", "逐声部搜索没有找到满足条件的排列，个别和弦改用了最近转位法")};
  auto events = resolve_chords(context(2), std::string("C C"), 1);
  ASSERT_TRUE(events);
  VoicingOptions o;
  o.center = 40;
  o.voice_leading = VoiceLeading::None;
  auto once = voice_chords(*events, o, list);
  const auto size = list.size();
  voice_chords(*events, o, list);  // the same findings again: nothing new
  EXPECT_EQ(list.size(), size);
  EXPECT_EQ(once.size(), 2u);
}

TEST(RecipeChords, ChordsKindGatesEveryVoice) {
  struct Case {
    std::string_view json;
    std::int64_t length;
  };
  // Gate 0 keeps a hundredth of the chord, 38 of 3840 ticks, and gate 5 would run to 19200 without
  // the cut.
  for (auto [json, length] :
       {Case{R"({"type":"chords","progression":"C","gate":0.5})", 1920},
        Case{R"({"type":"chords","progression":"C","gate":0})", 38},
        Case{R"({"type":"chords","progression":"C","gate":5})", 3840}}) {  // trimmed to the render
    auto r = recipe_of(json).try_render(context(1));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->notes.size(), 3u);
    for (const auto& n : r->notes) EXPECT_EQ(n.length, length) << json;
  }
  auto vel = recipe_of(R"({"type":"chords","progression":"C","velocity":0})").try_render(context(1));
  // Velocity 0 is raised to 1, since MIDI takes a note-on with 0 as a note-off.
  EXPECT_EQ(vel->notes.front().velocity, 1);
}

TEST(RecipeChords, CyclicLeadingNeverCostsMoreAroundTheLoop) {
  // Sums how far each voice moves from chord to chord. The modulo adds the step from the last
  // chord back to the first, the part cyclic leading is meant to take into account.
  auto cost = [](const std::vector<VoicedChord>& v) {
    std::int64_t c = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const auto& a = v[i].pitches;
      const auto& b = v[(i + 1) % v.size()].pitches;
      for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) c += std::llabs(a[k] - b[k]);
    }
    return c;
  };
  int improved = 0;
  for (std::string_view prog :
       {"C Am F G", "C E7 Am Ab", "Dm7 G7 Cmaj7 A7", "C F Bb Eb Ab Db Gb", "Cmaj7 Fmaj7 Bbmaj7 Ebmaj7"}) {
    auto events = resolve_chords(context(8), std::string(prog), 1);
    ASSERT_TRUE(events);
    std::vector<Warning> w;
    VoicingOptions plain;
    plain.voice_leading = VoiceLeading::Free;
    VoicingOptions cyclic = plain;
    cyclic.cyclic = true;
    auto a = voice_chords(*events, plain, w);
    auto b = voice_chords(*events, cyclic, w);
    // The cyclic search may find nothing better, but it must not end up worse than the plain one.
    EXPECT_LE(cost(b), cost(a)) << prog;
    improved += cost(b) < cost(a);
    ASSERT_EQ(a.size(), b.size());
  }
  // At least one progression must improve strictly; otherwise an ignored cyclic option would pass
  // the loop.
  EXPECT_GT(improved, 0);
}
