// bench-deps: tavrin_dsp tavrin_model tavrin_base
// Cost of the equalizer, delay, reverb, distortion, saturation, width and dynamics effects: noise processed
// in 64-frame blocks at 48 kHz with parameters gliding now and then (the soft distortion, tape saturation,
// compressor and multiband with their default parameters, as a mix's strips have them). Counters: "rt_factor"
// is audio seconds processed per CPU second for one instance; "allocs" counts heap allocations inside the
// timed loop (must stay 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/fx/compressor.hpp"
#include "dsp/fx/delay.hpp"
#include "dsp/fx/distortion.hpp"
#include "dsp/fx/eq.hpp"
#include "dsp/fx/multiband.hpp"
#include "dsp/fx/reverb.hpp"
#include "dsp/fx/saturation.hpp"
#include "dsp/fx/width.hpp"

namespace {

using tavrin::dsp::EffectDsp;
using tavrin::dsp::StereoFrame;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 64;

struct Glide {
  const char* id;
  float a, b;
};

template <class Fx>
void run(benchmark::State& state, std::vector<Glide> glides) {
  tavrin::dsp::DenormalGuard ftz;
  auto fx = std::make_unique<Fx>(kRate);
  std::vector<StereoFrame> noise(kRate);
  std::uint32_t s = 1;
  for (auto& f : noise) {
    s = s * 1664525u + 1013904223u;
    f.left = static_cast<float>((s >> 8) * (1.0 / 8388608.0) - 1.0) * 0.5f;
    s = s * 1664525u + 1013904223u;
    f.right = static_cast<float>((s >> 8) * (1.0 / 8388608.0) - 1.0) * 0.5f;
  }
  for (const auto& g : glides) fx->set_param(g.id, g.a);
  std::vector<StereoFrame> buf(kBlock);
  std::size_t at = 0, blocks = 0;
  const std::size_t allocs_before = g_allocs.load();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) buf[i] = noise[(at + i) % noise.size()];
    at += kBlock;
    if (++blocks % 400 == 0) {  // a parameter change about twice a second
      for (const auto& g : glides) fx->set_param(g.id, (blocks / 400) % 2 ? g.b : g.a);
    }
    fx->process(buf);
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["allocs"] = static_cast<double>(g_allocs.load() - allocs_before);
  state.counters["rt_factor"] = benchmark::Counter(static_cast<double>(kBlock) / kRate * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

void BM_Eq(benchmark::State& state) {
  run<tavrin::dsp::ParametricEq>(
      state,
      {{"b1_gain", 6, -6}, {"b2_gain", 3, 9}, {"b3_gain", -4, 2}, {"b4_gain", 5, -3}, {"b2_freq", 300, 900}});
}
void BM_Delay(benchmark::State& state) {
  run<tavrin::dsp::Delay>(state, {{"time", 250, 375}, {"feedback", 60, 40}, {"highcut", 4000, 8000}});
}
void BM_Reverb(benchmark::State& state) {
  run<tavrin::dsp::Reverb>(state, {{"room", 60, 70}, {"decay", 2, 3}, {"mix", 30, 40}});
}
void BM_ReverbSettled(benchmark::State& state) {  // no parameter moves: the chunks most of a song runs
  run<tavrin::dsp::Reverb>(state, {});
}
void BM_Distortion(benchmark::State& state) {
  run<tavrin::dsp::Distortion>(state, {{"drive", 18, 24}, {"tone", 3000, 5000}, {"mix", 80, 100}});
}
void BM_Saturation(benchmark::State& state) {
  run<tavrin::dsp::Saturation>(state,
                               {{"type", 1, 1}, {"drive", 9, 12}, {"tone", 30, -30}, {"bias", 10, 20}});
}
void BM_Width(benchmark::State& state) {
  run<tavrin::dsp::StereoWidth>(state, {{"width", 150, 120}, {"mono_bass", 1, 1}, {"mono_freq", 120, 200}});
}

void BM_DistortionSoft(benchmark::State& state) {
  run<tavrin::dsp::Distortion>(state, {});
}
void BM_SaturationTape(benchmark::State& state) {
  run<tavrin::dsp::Saturation>(state, {});
}
void BM_Compressor(benchmark::State& state) {
  run<tavrin::dsp::Compressor>(state, {});
}
void BM_Multiband(benchmark::State& state) {
  run<tavrin::dsp::Multiband>(state, {});
}

BENCHMARK(BM_Eq);
BENCHMARK(BM_Delay);
BENCHMARK(BM_Reverb);
BENCHMARK(BM_ReverbSettled);
BENCHMARK(BM_Distortion);
BENCHMARK(BM_Saturation);
BENCHMARK(BM_Width);
BENCHMARK(BM_DistortionSoft);
BENCHMARK(BM_SaturationTape);
BENCHMARK(BM_Compressor);
BENCHMARK(BM_Multiband);

}  // namespace

BENCHMARK_MAIN();
