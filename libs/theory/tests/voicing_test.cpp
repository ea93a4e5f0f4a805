/*
 * Checks the voicing code against hand-worked pitch lists and, for the free search, against a slow
 * reference that visits every voicing. Most expected values use a root pitch class of 0, so an
 * interval can be read straight off as an offset from 48 or 60. The progression test reuses one
 * settings object and changes its leading mode step by step, so the order of its blocks matters.
 * The last test covers a search that runs out of steps and the fallback that follows.
 */
#include "theory/voicing.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace tavrin::theory;

namespace {
using V = Voicing;
using Iv = std::vector<std::uint8_t>;
// Dereferences the parse result without a check, so the text passed in has to be a chord the
// parser accepts.
Chord chord(const char* text) {
  return *parse_chord(text);
}

// Exhaustive reference for the free search without any pruning, to pin the pruned search's result.
std::optional<V> brute_free(const V& prev, const Chord& c, FreeSearchSettings s) {
  // These limits have to mirror the ones in free_search, or the two would search different
  // candidate sets.
  s.radius = std::clamp(s.radius, 0, 24);
  s.center = std::clamp(s.center, 0, 127);
  auto pcs = c.pcs();
  std::size_t n = prev.size();
  std::vector<std::vector<int>> cand(n);
  for (std::size_t i = 0; i < n; ++i)
    for (int x = std::max(prev[i] - s.radius, s.low); x <= std::min(prev[i] + s.radius, s.high); ++x)
      if (std::find(pcs.begin(), pcs.end(), mod12(x)) != pcs.end()) cand[i].push_back(x);
  // Pitch classes that must sound: the third, else the fourth, else the second, followed by the
  // seventh, else the root. For G this is 11 and 7.
  std::vector<int> req;
  auto role_iv = [&](ToneRole r) -> std::optional<int> {
    for (auto v : c.intervals)
      if (tone_role(c.intervals, v) == r) return v;
    return std::nullopt;
  };
  auto g = role_iv(ToneRole::Third);
  if (!g) g = role_iv(ToneRole::Fourth);
  if (!g) g = role_iv(ToneRole::Second);
  if (g) req.push_back(mod12(c.root.pc() + *g));
  auto sv = role_iv(ToneRole::Seventh);
  req.push_back(sv ? mod12(c.root.pc() + *sv) : c.root.pc());
  // A single voice can hold one class only, so the guide tone, which was added first, is the one
  // kept.
  if (req.size() > n) req.resize(n);
  std::optional<std::tuple<long, long, V>> best;
  V cur(n);
  std::function<void(std::size_t)> rec = [&](std::size_t d) {
    if (d == n) {
      for (int pc : req) {
        bool f = false;
        for (auto x : cur) f |= mod12(x) == pc;
        if (!f) return;
      }
      if (s.check_low && !check_low_intervals(cur).empty()) return;
      long sum = 0, mv = 0, big = 0, par = 0;
      for (std::size_t k = 0; k < n; ++k) {
        sum += cur[k];
        mv += std::abs(cur[k] - prev[k]);
        big = std::max<long>(big, std::abs(cur[k] - prev[k]));
      }
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
          int di = cur[i] - prev[i], dj = cur[j] - prev[j];
          // A pair counts as parallel when both voices move the same way and keep an interval
          // class of 7 or 0; a repeated pair does not count.
          if (di && dj && (di > 0) == (dj > 0) && mod12(prev[j] - prev[i]) == mod12(cur[j] - cur[i]) &&
              (mod12(cur[j] - cur[i]) == 7 || mod12(cur[j] - cur[i]) == 0))
            ++par;
        }
      long nn = static_cast<long>(n);
      long cost =
          s.center_weight * std::labs(sum - nn * s.center) +
          nn * (10 * mv + s.top_weight * std::abs(cur[n - 1] - prev[n - 1]) + s.parallel_weight * par);
      // Tuples compare by cost, then largest single move, then pitches from the lowest voice up.
      // This is the same total order the real search uses, so ties have one answer.
      std::tuple<long, long, V> t{cost, big, cur};
      if (!best || t < *best) best = t;
      return;
    }
    for (int x : cand[d]) {
      if (d >= 1 && x <= cur[d - 1]) continue;
      // The 12-semitone limit starts with the third voice; the gap between the two lowest voices
      // is free.
      if (d >= 2 && x > cur[d - 1] + 12) continue;
      cur[d] = x;
      rec(d + 1);
    }
  };
  rec(0);
  if (!best) return std::nullopt;
  return std::get<2>(*best);
}
}  // namespace

TEST(Voicing, CloseAndKinds) {
  EXPECT_EQ(close(0, {0, 4, 7}, 0, 60), (V{60, 64, 67}));
  EXPECT_EQ(close(0, {0, 4, 7}, 1, 60), (V{64, 67, 72}));
  // The first C at or above 61 is 72, so the base is a floor and not the nearest pitch.
  EXPECT_EQ(close(0, {0, 4, 7}, 0, 61), (V{72, 76, 79}));
  EXPECT_EQ(close(0, {0, 12}, 0, 60), (V{60, 72}));
  const Iv c7 = {0, 4, 7, 10};
  struct Case {
    VoicingKind kind;
    Iv intervals;
    V expected;
  };
  // The rows include the fallbacks: Drop24 on a triad lowers one voice only, ShellA on a sixth
  // chord puts the sixth (57) in the seventh's place, and on a plain triad it leaves that place
  // out.
  const Case cases[] = {
      {VoicingKind::Close, c7, {48, 52, 55, 58}},
      {VoicingKind::Open, c7, {48, 55, 58, 64}},
      {VoicingKind::Drop2, c7, {43, 48, 52, 58}},
      {VoicingKind::Drop3, c7, {40, 48, 55, 58}},
      {VoicingKind::Drop24, c7, {36, 43, 52, 58}},
      {VoicingKind::Drop24, {0, 4, 7}, {40, 48, 55}},
      {VoicingKind::ShellA, c7, {48, 52, 58}},
      {VoicingKind::ShellB, c7, {48, 58, 64}},
      {VoicingKind::RootlessA, c7, {52, 55, 58, 62}},
      {VoicingKind::RootlessB, c7, {58, 62, 64, 67}},
      {VoicingKind::Power, c7, {48, 55, 60}},
      {VoicingKind::Spread, {0, 4, 7, 11}, {48, 64, 67, 71}},
      {VoicingKind::ShellA, {0, 4, 7, 9}, {48, 52, 57}},
      {VoicingKind::ShellA, {0, 4, 7}, {48, 52}},
      {VoicingKind::RootlessA, {0, 4, 7}, {52, 55, 62}},
      {VoicingKind::Close, {}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(build_voicing(0, c.intervals, c.kind, 0, 48), c.expected) << voicing_kind_name(c.kind);
}

TEST(Voicing, FitCentreAndNames) {
  EXPECT_EQ(fit_voices({0, 4, 7, 10, 14}, 4, false), (Iv{0, 4, 10, 14}));
  EXPECT_EQ(fit_voices({0, 4, 7, 10, 14}, 3, false), (Iv{0, 4, 10}));
  EXPECT_EQ(fit_voices({0, 4, 7, 10, 14}, 3, true), (Iv{4, 10, 14}));
  EXPECT_EQ(fit_voices({0, 4, 7}, 5, false), (Iv{0, 4, 7, 12, 19}));
  // With no entry of the removal list present, the root goes first although drop_root is false,
  // and then the last of the protected tones, which leaves 3 and 10.
  EXPECT_EQ(fit_voices({0, 3, 10, 11}, 2, false), (Iv{3, 10}));
  // Padding ends at 48, so one tone yields five voices and not the eight asked for.
  EXPECT_EQ(fit_voices({0}, 8, false), (Iv{0, 12, 24, 36, 48}));
  EXPECT_EQ(center_voicing({48, 52, 55}, 60), (V{60, 64, 67}));
  EXPECT_EQ(center_voicing({54, 60}, 63), (V{54, 60}));  // mean 57 vs 69: halfway goes down
  EXPECT_EQ(center_voicing({}, 60), V{});
  for (int i = 0; i < 11; ++i) {
    auto k = static_cast<VoicingKind>(i);
    EXPECT_EQ(voicing_kind_from_name(voicing_kind_name(k)), k);
  }
  EXPECT_EQ(voice_leading_from_name("parallel"), VoiceLeading::Parallel);
  EXPECT_FALSE(voicing_kind_from_name("Close").has_value());
}

TEST(Voicing, LowIntervalWarnings) {
  // The lowest three distinct pitches are 40, 43 and 47. The thirds 40-43 and 43-47 lie below
  // their limits of 48 and 46, but the fifth 40-47 is above its limit of 34.
  auto w = check_low_intervals({60, 47, 43, 40, 40});
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].low, 40);
  EXPECT_EQ(w[0].high, 43);
  EXPECT_EQ(w[0].limit, 48);
  EXPECT_EQ(w[0].message,
            "低音区音程过密：E2 与 G2 相距小三度，下方音低于建议下限 C3；建议把上方音升八度或删掉");
  EXPECT_EQ(w[1].interval, 4);
  EXPECT_EQ(w[1].limit, 46);
  EXPECT_TRUE(check_low_intervals({30, 42, 54}).empty());
}

TEST(Voicing, NearestLeadingAndProgressions) {
  // Holding 60 and moving the others by 1 and 2 costs 3 semitones in total; F in root position at
  // 65 would cost 15.
  EXPECT_EQ(lead_nearest({60, 64, 67}, chord("F"), VoicingKind::Close, 60, 36, 84), (V{60, 65, 69}));
  EXPECT_TRUE(lead_nearest({}, chord("F"), VoicingKind::Close, 60, 36, 84).empty());
  auto shell = lead_nearest({48, 52, 58}, chord("F7"), VoicingKind::ShellA, 60, 36, 84);
  EXPECT_EQ(shell.size(), 3u);

  std::vector<Chord> chords = {chord("C"), chord("F"), chord("G7"), chord("Am")};
  VoicingSettings vs;
  vs.voices = 3;
  vs.leading = VoiceLeading::Parallel;
  auto par = voice_progression(chords, vs, {}, 0);
  ASSERT_EQ(par.voicings.size(), 4u);
  for (std::size_t k = 1; k < 4; ++k) {
    // The roots F, G and A lie 5, 7 and 9 above C, which become shifts of 5, -5 and -3.
    int u = par.voicings[k][0] - par.voicings[0][0];
    EXPECT_GE(u, -5);
    EXPECT_LE(u, 6);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(par.voicings[k][i] - par.voicings[0][i], u);
  }
  vs.leading = VoiceLeading::None;
  auto none = voice_progression({chord("C/E")}, vs, {}, 0);
  // The bass E is the second chord tone, so the chord is built in first inversion.
  EXPECT_EQ(none.voicings[0], (V{52, 55, 60}));
  vs.leading = VoiceLeading::Nearest;
  auto near = voice_progression(chords, vs, {}, 0);
  EXPECT_EQ(near.voicings[1], (V{60, 65, 69}));
  vs.leading = VoiceLeading::Free;
  vs.voices = 4;
  auto fr = voice_progression(chords, vs, {}, 0);
  EXPECT_FALSE(fr.fallback);
  FreeSearchSettings tight;
  // With a radius of 0 no voice may move, and the E and G of the first chord do not belong to F,
  // so the search finds no candidates for them.
  tight.radius = 0;
  auto fb = voice_progression(chords, vs, tight, 0);
  EXPECT_TRUE(fb.fallback);
  EXPECT_EQ(fb.voicings.size(), 4u);
}

TEST(Voicing, FreeSearchMatchesAnExhaustiveSearch) {
  struct Case {
    V prev;
    const char* chord;
    FreeSearchSettings s;
  };
  FreeSearchSettings rec;  // the chord recipe's settings
  // Negative weights reward what is normally penalised, which tests the bound where it has to
  // assume the opposite extreme.
  FreeSearchSettings odd{30, 90, 9, 70, -3, -2, 40, true};
  FreeSearchSettings low{24, 60, 12, 40, 5, 1, 7, true};
  const Case cases[] = {
      {{60, 64, 67}, "F", rec},
      {{48, 55, 64, 70}, "Fmaj7", rec},
      {{52, 55, 60, 64, 67}, "Dm9", rec},
      {{60, 64, 67}, "Bb7", odd},
      {{43, 50, 55, 59}, "C", low},
      {{40, 47, 52}, "Em", low},
      {{55, 60, 64, 67, 71}, "E7alt", odd},
      {{60}, "G", rec},
  };
  for (const auto& c : cases) {
    auto got = free_search(c.prev, chord(c.chord), c.s);
    auto want = brute_free(c.prev, chord(c.chord), c.s);
    EXPECT_EQ(got, want) << c.chord;
  }
}

// Regression: weights that defeat the search's bound made one free search run for seconds; the
// search now stops at its step budget and the progression falls back to nearest leading.
TEST(Voicing, FreeSearchGivesUpAtItsBudgetAndFallsBack) {
  // Each pitch class belongs to this chord, so a voice can have up to 49 candidates at a radius of
  // 24, and eight such voices are far too many to visit in full.
  Chord cluster = Chord::from_intervals(0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  const Voicing prev = {40, 47, 52, 55, 59, 62, 64, 67};
  FreeSearchSettings s{0, 127, 24, 60, -1000, 1, -1000, true};
  EXPECT_FALSE(free_search(prev, cluster, s).has_value());
  VoicingSettings vs;
  vs.leading = VoiceLeading::Free;
  vs.voices = 8;
  auto out = voice_progression({*parse_chord("Cmaj13#11"), cluster}, vs, s, 0);
  EXPECT_TRUE(out.fallback);
  EXPECT_EQ(out.voicings.size(), 2u);
}
