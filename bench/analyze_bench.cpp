// bench-deps: tavrin_analyze tavrin_base
// Cost of the audio measurements and the picture on a minute of rendered stereo audio at 48 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analyze/activity.hpp"
#include "analyze/image.hpp"
#include "analyze/report.hpp"

namespace {

using namespace tavrin::analyze;

// Built on the first call and kept for the life of the program, so the benchmarks all measure the
// same 2,880,000 frames.
const std::vector<Frame>& minute() {
  static const std::vector<Frame> audio = [] {
    const std::size_t n = 60 * 48000;
    std::vector<Frame> out(n);
    std::uint32_t x = 1;
    for (std::size_t i = 0; i < n; ++i) {
      // Unsigned arithmetic wraps, so the fixed seed gives the same noise in every run. The shift
      // below keeps 24 bits, which a float holds exactly, and the noise stays within ±0.025.
      x = x * 1664525u + 1013904223u;
      const double t = static_cast<double>(i) / 48000.0;
      const float noise = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * 0.05f;
      // A hit every half second: 2400 frames (50 ms) that decay from 0.5 to about 0.009 before the
      // cut to zero.
      const float beat = (i % 24000) < 2400 ? 0.5f * std::exp(-static_cast<float>(i % 24000) / 600.0f) : 0.0f;
      const auto tone = static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * 220.0 * t));
      // The noise enters the right channel inverted, so the two channels differ and the stereo
      // measurements have a side signal.
      out[i] = Frame{tone + noise + beat, tone - noise + beat};
    }
    return out;
  }();
  return audio;
}

void BM_Report(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(report::analyze(minute(), 48000));
  // Counts frames, so the reported rate is audio frames per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(minute().size()));
}
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond);

void BM_BandEnvelopes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(activity::band_envelopes(minute(), 48000));
}
BENCHMARK(BM_BandEnvelopes)->Unit(benchmark::kMillisecond);

void BM_LowEndStereo(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(activity::low_end_stereo(minute(), 48000));
}
BENCHMARK(BM_LowEndStereo)->Unit(benchmark::kMillisecond);

void BM_Picture(benchmark::State& state) {
  PictureOptions o;
  o.width = static_cast<std::uint32_t>(state.range(0));
  // Half the width: 800 gives 800×400, and 1600 gives four times as many pixels.
  o.height = o.width / 2;
  for (auto _ : state) benchmark::DoNotOptimize(render_png(minute(), 48000, o));
}
BENCHMARK(BM_Picture)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
