// bench-deps: tavrin_device_pages tavrin_app_state tavrin_dsp tavrin_model tavrin_base
// The page cores on a repaint: a sampler page's waveform once its peaks are cached (the column quads of a
// 860 px card; target well under 1 ms of an 8 ms frame), the one-time peak pass of a 60-second sample on
// the cache's worker, and the curves the equalizer, filter and compressor graphs recompute on every paint.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "device_pages/dynamics.hpp"
#include "device_pages/eq.hpp"
#include "device_pages/filter_graph.hpp"
#include "device_pages/instrument_pages.hpp"
#include "device_pages/peaks.hpp"

namespace {

namespace pages = tavrin::app::pages;

tavrin::dsp::SampleData minute_sample() {
  std::vector<tavrin::dsp::StereoFrame> f(48000 * 60);
  for (std::size_t i = 0; i < f.size(); ++i) {
    const float v =
        static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 220 * static_cast<double>(i) / 48000));
    f[i] = {v, -0.5f * v};
  }
  return tavrin::dsp::SampleData::from_frames(f);
}

void BM_MinutePeakPass(benchmark::State& state) {
  const auto sample = minute_sample();
  const auto layout = pages::instrument::sampler_layout(1224 - 32);
  for (auto _ : state) benchmark::DoNotOptimize(pages::instrument::peaks(sample, layout.columns).data());
}
BENCHMARK(BM_MinutePeakPass)->Unit(benchmark::kMillisecond);

void BM_CachedWaveformRepaint(benchmark::State& state) {
  const auto layout = pages::instrument::sampler_layout(1224 - 32);
  const auto sample = std::make_shared<const tavrin::dsp::SampleData>(minute_sample());
  pages::instrument::PeakCache cache([sample](std::string_view, std::uint32_t) { return sample; });
  const pages::instrument::PeakKey key{"loop.wav", 1, 1, 48000, layout.columns};
  cache.get(key);
  cache.wait_idle();
  cache.poll();
  const pages::Rect canvas{0, 0, layout.plot, layout.wave_height};
  for (auto _ : state) {
    const auto wave = cache.get(key);
    auto cols = pages::instrument::columns(canvas, wave->peaks, 25);
    benchmark::DoNotOptimize(cols.data());
  }
}
BENCHMARK(BM_CachedWaveformRepaint)->Unit(benchmark::kMicrosecond);

void BM_GraphCurves(benchmark::State& state) {
  const pages::Rect eq = pages::eq::plot(1192);
  const tavrin::model::ParamMap params{{"b1_gain", 3}, {"b2_gain", -4}, {"b3_gain", 6}, {"b4_gain", -2}};
  const pages::Rect filter = pages::filter::plot(1192, 120);
  const auto shape = pages::filter::Shape::from_values(pages::filter::Ids::effect(), 0, 1, 1200, 4, 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(pages::eq::sum_curve(eq, params, 48000).data());
    for (std::size_t b = 0; b < 4; ++b) benchmark::DoNotOptimize(pages::eq::band_curve(eq, params, b, 48000));
    benchmark::DoNotOptimize(pages::filter::curve(filter, shape, 48000).stroke.data());
    benchmark::DoNotOptimize(pages::comp::curve(pages::comp::plot(300), -18, 4).data());
  }
}
BENCHMARK(BM_GraphCurves)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
