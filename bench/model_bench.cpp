// bench-deps: tavrin_model tavrin_base
// Automation curve evaluation as the engine does it on the audio thread: one lane of 64 points of mixed
// shapes, evaluated at positions spread over the whole lane (and past both ends). "allocs" counts heap
// allocations inside the timed loop and must stay 0.
#include <benchmark/benchmark.h>

#include <vector>

#include "alloc_counter.hpp"
#include "model/automation.hpp"

using namespace tavrin::model;
using namespace tavrin::model::automation;

namespace {

constexpr int kPoints = 64;
constexpr double kSpacing = 240.0;  // a sixteenth note between points

std::vector<CurvePoint> lane() {
  std::vector<CurvePoint> pts;
  const CurveShape shapes[] = {CurveShape::Linear, CurveShape::Curve, CurveShape::Stairs, CurveShape::Hold};
  for (int i = 0; i < kPoints; ++i) {
    const float v = static_cast<float>((i * 37) % 101) / 100.0f;
    const float tension = static_cast<float>((i * 13) % 21 - 10) / 10.0f;
    pts.push_back(CurvePoint{i * kSpacing, v, tension, shapes[i % 4]});
  }
  return pts;
}

std::vector<double> positions(std::size_t count) {
  std::vector<double> xs;
  const double span = kSpacing * (kPoints + 1);
  for (std::size_t i = 0; i < count; ++i) xs.push_back(-kSpacing / 2 + span * static_cast<double>(i) / count);
  return xs;
}

void BM_CurveValue(benchmark::State& state) {
  const auto pts = lane();
  const auto xs = positions(1024);
  const std::span<const CurvePoint> view(pts);
  std::size_t i = 0;
  const std::size_t allocs_before = g_allocs.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(curve_value(view, xs[i]));
    i = (i + 1) & 1023;
  }
  state.counters["allocs"] = static_cast<double>(g_allocs.load() - allocs_before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurveValue);

// The stored form, as the engine reads a lane straight from a project snapshot.
void BM_CurveValueStored(benchmark::State& state) {
  std::vector<AutomationPoint> pts;
  for (const CurvePoint& p : lane())
    pts.push_back(AutomationPoint{static_cast<Ticks>(p.at), p.value, p.shape, p.tension});
  const auto xs = positions(1024);
  const std::span<const AutomationPoint> view(pts);
  std::size_t i = 0;
  const std::size_t allocs_before = g_allocs.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(curve_value(view, xs[i]));
    i = (i + 1) & 1023;
  }
  state.counters["allocs"] = static_cast<double>(g_allocs.load() - allocs_before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurveValueStored);

void BM_CurveNextChange(benchmark::State& state) {
  const auto pts = lane();
  const auto xs = positions(1024);
  const std::span<const CurvePoint> view(pts);
  std::size_t i = 0;
  const std::size_t allocs_before = g_allocs.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(curve_next_change(view, xs[i]));
    i = (i + 1) & 1023;
  }
  state.counters["allocs"] = static_cast<double>(g_allocs.load() - allocs_before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurveNextChange);

}  // namespace

BENCHMARK_MAIN();
