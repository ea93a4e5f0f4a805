// bench-deps: tavrin_dsp tavrin_model tavrin_base
// The synthesizer's cost as voices per core in real time: N held voices rendered in 64-frame blocks at
// 48 kHz, for a simple patch (the default saw pair) and for the heaviest factory preset (Supersaw Lead:
// seven plus three unison copies at full stereo width). Counters: "rt_factor" is audio seconds rendered
// per CPU second, "voices_per_core" that times the voice count; "allocs" counts heap allocations inside
// the timed loop (must stay 0). Also the one-time build of the wavetable bank.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/presets.hpp"
#include "dsp/synth.hpp"
#include "dsp/wavetable.hpp"

namespace {

using tavrin::dsp::StereoFrame;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 64;

void run_voices(benchmark::State& state, const tavrin::model::ParamMap& params) {
  const int voices = static_cast<int>(state.range(0));
  tavrin::dsp::DenormalGuard ftz;
  auto made = tavrin::dsp::make_synth("", params, kRate);
  if (!made) {
    state.SkipWithError(made.error().c_str());
    return;
  }
  auto& synth = **made;
  synth.set_param("voices", 16);
  synth.set_param("amp_s", 100);
  std::vector<StereoFrame> buf(kBlock);
  const std::size_t allocs_before = g_allocs.load();
  for (int v = 0; v < voices; ++v) synth.note_on(static_cast<std::uint8_t>(36 + 2 * v), 100);
  std::size_t frames = 0;
  for (auto _ : state) {
    synth.process(buf);
    benchmark::DoNotOptimize(buf.data());
    frames += kBlock;
  }
  const std::size_t allocs = g_allocs.load() - allocs_before;
  const double audio_seconds = static_cast<double>(frames) / kRate;
  state.counters["rt_factor"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
  state.counters["voices_per_core"] = benchmark::Counter(audio_seconds * voices, benchmark::Counter::kIsRate);
  state.counters["sounding"] = static_cast<double>(synth.active_voices());
  state.counters["allocs"] = static_cast<double>(allocs);
}

void BM_SynthSimplePatch(benchmark::State& state) {
  run_voices(state, {});
}
BENCHMARK(BM_SynthSimplePatch)->Arg(1)->Arg(8)->Arg(16);

void BM_SynthSupersawLead(benchmark::State& state) {
  run_voices(state, tavrin::dsp::find_synth_preset("Supersaw Lead")->param_map());
}
BENCHMARK(BM_SynthSupersawLead)->Arg(1)->Arg(8)->Arg(16);

void BM_SynthIdle(benchmark::State& state) {
  run_voices(state, {});
}
BENCHMARK(BM_SynthIdle)->Arg(0);

void BM_WavetableBankBuild(benchmark::State& state) {
  for (auto _ : state) {
    auto bank = tavrin::dsp::Wavetables::build();
    benchmark::DoNotOptimize(bank.data().data());
  }
}
BENCHMARK(BM_WavetableBankBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
