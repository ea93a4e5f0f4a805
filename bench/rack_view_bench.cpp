// bench-deps: tavrin_app_rack_view tavrin_app_shell tavrin_ui
// The channel rack at 1440×900, offscreen, with 128 channels and a 64-step pattern whose every other
// step is lit: a full frame after the project changed (rebuild, layout, paint; target ≤ 8 ms), and the
// frame of a playhead step while playing (the playing cell's overlay alone; target ≤ 1 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "frame_budget.hpp"
#include "rack/view/rack_view.hpp"
#include "shell/root_view.hpp"
#include "state/app_state.hpp"
#include "state/audio_port.hpp"
#include "ui/application.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"

namespace {

using namespace tavrin;

struct Rack {
  ui::testing::Harness h{1440, 900};
  ui::Entity<app::AppState> state;
  ui::Entity<app::rack::RackView> rack;
  Rack() {
    ui::ensure_application();
    app::setup();
    state =
        ui::Entity<app::AppState>::make(model::Project::create("Bench"), std::make_unique<app::SilentAudio>(),
                                        std::make_shared<app::ManualClock>());
    state.update([](app::AppState& s) {
      const model::PatternId p = s.project().patterns.front()->id;
      (void)s.edit(model::op::SetPattern{p, std::nullopt, 4u}, "x");
      for (int i = 0; i < 128; ++i) {
        auto id = s.add_channel("通道", model::Instrument::synth());
        if (!id) continue;
        std::vector<model::Step> steps(64);
        for (std::size_t k = 0; k < steps.size(); ++k) steps[k] = model::Step{k % 2 == 0, 100};
        (void)s.edit(model::op::SetSteps{p, *id, steps, std::nullopt}, "x");
      }
    });
    rack = app::rack::RackView::create(state, h.window());
    h.window().set_root_fn([this](ui::Window& w) {
      return rack.update([&](app::rack::RackView& r) { return r.render(w, 1440, 900); });
    });
    h.frame();
    h.frame();
    // TAVRIN_BENCH_PNG=path keeps the measured frame as a picture, to compare the look across changes.
    if (const char* png = std::getenv("TAVRIN_BENCH_PNG")) (void)h.save_png(png);
  }
};

void BM_RackFullFrame(benchmark::State& st) {
  Rack r;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    r.state.notify();
    r.h.frame();
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 8.0);
}
BENCHMARK(BM_RackFullFrame)->Unit(benchmark::kMillisecond);

void BM_RackPlayheadStep(benchmark::State& st) {
  Rack r;
  r.state.update([](app::AppState& s) { s.playing = true; });
  r.rack.update([](app::rack::RackView& v) { v.follow = false; });
  r.h.window().live().set(app::shell::kLivePlaying, 1);
  r.h.frame();
  std::int64_t step = 0;
  const auto builds = r.h.window().stats().builds;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    step = (step + 1) % 16;
    const double t = static_cast<double>(step * 240 + 10);
    r.state.update([&](app::AppState& s) { s.position = static_cast<model::Ticks>(t); });
    r.h.window().live().set(app::shell::kLivePosition, t);
    r.h.frame();
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 1.0);
  st.counters["rebuilds"] = static_cast<double>(r.h.window().stats().builds - builds);
}
BENCHMARK(BM_RackPlayheadStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
