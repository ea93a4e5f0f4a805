// bench-deps: tavrin_theory tavrin_base
// Speed of the theory core's heaviest calls: reading a score of 100,000 events, and the free
// voice-leading search at its widest (8 voices, radius 24, every pitch class a chord tone).
#include <benchmark/benchmark.h>

#include <string>

#include "theory/notation.hpp"
#include "theory/voicing.hpp"

using namespace tavrin::theory;

namespace {

std::string big_score() {
  // One voice of 20 events per bar of 4/4; 5,000 bars make 100,000 events (the most one voice may
  // hold), chords, rests, slides, bar checks and voice-led chord symbols included.
  const std::string bar =
      "v90 C4:16 D4 E4 F#4 [G4 B4 D5]:8 r A4:16 Bb4 C5 D5 {Am7}:8 E5:16 F5 G5 A5 r:8 ~B5:16 C6 D6 E6 |";
  std::string text;
  text.reserve(bar.size() * 5000 + 16);
  for (int i = 0; i < 5000; ++i) {
    text += bar;
    text += " ";
  }
  return text;
}

void BM_ReadScore100kEvents(benchmark::State& state) {
  auto text = big_score();
  ScoreOptions o;
  std::size_t notes = 0;
  for (auto _ : state) {
    auto r = parse_score(text, o);
    if (!r)
      state.SkipWithError("score did not read");
    else
      notes = r->notes.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["notes"] = static_cast<double>(notes);
}
BENCHMARK(BM_ReadScore100kEvents)->Unit(benchmark::kMillisecond);

// The widest search the settings allow: 8 voices, radius 24, a chord holding all twelve pitch
// classes, the whole MIDI range and the low-interval check on, under the recipe's weights and under
// weights chosen against the search's bound (those stop at the search's step budget and fall back).
void BM_FreeSearchWidest(benchmark::State& state) {
  Chord cluster = Chord::from_intervals(0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  const Voicing previous = {40, 47, 52, 55, 59, 62, 64, 67};
  FreeSearchSettings s{0,
                       127,
                       24,
                       60,
                       static_cast<int>(state.range(0)),
                       static_cast<int>(state.range(1)),
                       static_cast<int>(state.range(2)),
                       true};
  for (auto _ : state) {
    auto v = free_search(previous, cluster, s);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_FreeSearchWidest)
    ->Args({5, 1, 0})
    ->Args({0, 0, 0})
    ->Args({-1000, -1000, -1000})
    ->Args({1000, 1000, 1000})
    ->Args({-1000, 1, -1000})
    ->Args({1000, -1000, 1000})
    ->Unit(benchmark::kMillisecond);

// The chord recipe's own settings over a jazz progression of 8-voice chords.
void BM_FreeSearchRecipe(benchmark::State& state) {
  std::vector<Chord> chords;
  for (const char* c : {"Dm9", "G13b9", "Cmaj9#11", "A7alt", "Dm11", "G7#9#11", "Cmaj13", "F#m7b5"})
    chords.push_back(*parse_chord(c));
  VoicingSettings vs;
  vs.leading = VoiceLeading::Free;
  vs.voices = 8;
  FreeSearchSettings fs;
  fs.radius = 24;
  fs.low = 24;
  fs.high = 108;
  for (auto _ : state) {
    auto v = voice_progression(chords, vs, fs, 0);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_FreeSearchRecipe)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
