// bench-deps: tavrin_model tavrin_base
// ParamDesc::denormalized, the conversion the engine runs on the audio thread for every automated
// parameter, on a linear, a log and a fader descriptor; plus normalized and sanitize for comparison.
// Each run also counts heap allocations made inside the timed loop ("allocs" must stay 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "alloc_counter.hpp"
#include "model/effect_kind.hpp"
#include "model/params.hpp"

namespace {

using tavrin::model::EffectKind;
using tavrin::model::params::ParamDesc;

const ParamDesc& linear_desc() {
  return tavrin::model::params::channel_pan_desc();
}
const ParamDesc& log_desc() {
  return *tavrin::model::params::find_param(tavrin::model::params::effect_params(EffectKind::Eq), "b1_freq");
}
const ParamDesc& fader_desc() {
  return tavrin::model::params::mixer_fader_desc();
}
const ParamDesc& choice_desc() {
  return *tavrin::model::params::find_param(tavrin::model::params::synth_params(), "lfo_div");
}

// Positions sweep 0..1 in 1024 steps so every segment of the fader curve is visited.
template <const ParamDesc& (*Desc)()>
void BM_Denormalized(benchmark::State& state) {
  const ParamDesc& d = Desc();
  float p = 0;
  const std::size_t before = g_allocs.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.denormalized(p));
    p += 1.0f / 1024;
    if (p > 1) p = 0;
  }
  state.counters["allocs"] = static_cast<double>(g_allocs.load() - before);
}

template <const ParamDesc& (*Desc)()>
void BM_Normalized(benchmark::State& state) {
  const ParamDesc& d = Desc();
  const float lo = d.min;
  const float span = d.max - d.min;
  float t = 0;
  const std::size_t before = g_allocs.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.normalized(lo + t * span));
    t += 1.0f / 1024;
    if (t > 1) t = 0;
  }
  state.counters["allocs"] = static_cast<double>(g_allocs.load() - before);
}

void BM_SanitizeChoice(benchmark::State& state) {
  const ParamDesc& d = choice_desc();
  float v = -2;
  const std::size_t before = g_allocs.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.sanitize(v));
    v += 0.37f;
    if (v > 16) v = -2;
  }
  state.counters["allocs"] = static_cast<double>(g_allocs.load() - before);
}

void BM_FindParamLastOfSynth(benchmark::State& state) {
  const auto table = tavrin::model::params::synth_params();
  const std::size_t before = g_allocs.load();
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::model::params::find_param(table, "voices"));
  state.counters["allocs"] = static_cast<double>(g_allocs.load() - before);
}

BENCHMARK_TEMPLATE(BM_Denormalized, linear_desc)->Name("denormalized/linear");
BENCHMARK_TEMPLATE(BM_Denormalized, log_desc)->Name("denormalized/log");
BENCHMARK_TEMPLATE(BM_Denormalized, fader_desc)->Name("denormalized/fader");
BENCHMARK_TEMPLATE(BM_Denormalized, choice_desc)->Name("denormalized/choice");
BENCHMARK_TEMPLATE(BM_Normalized, linear_desc)->Name("normalized/linear");
BENCHMARK_TEMPLATE(BM_Normalized, log_desc)->Name("normalized/log");
BENCHMARK_TEMPLATE(BM_Normalized, fader_desc)->Name("normalized/fader");
BENCHMARK(BM_SanitizeChoice)->Name("sanitize/choice");
BENCHMARK(BM_FindParamLastOfSynth)->Name("find_param/synth_last");

}  // namespace

BENCHMARK_MAIN();
