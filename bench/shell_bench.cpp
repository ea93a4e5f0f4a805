// bench-deps: tavrin_app_shell tavrin_ui
// The main window's shell with the example song at 1440×900, offscreen: one whole frame (render, layout,
// paint; target ≤ 8 ms) and a frame that only moves the playhead (live repaint; target ≤ 1 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "frame_budget.hpp"
#include "shell/root_view.hpp"
#include "state/audio_port.hpp"
#include "state/demo.hpp"
#include "ui/live.hpp"
#include "ui/testing.hpp"

namespace {

using namespace tavrin;

struct Shell {
  ui::testing::Harness h{1440, 900};
  ui::Entity<app::shell::RootView> view;
  Shell() {
    auto root = std::make_unique<app::shell::RootState>(app::demo::night_flight(),
                                                        std::make_unique<app::SilentAudio>(),
                                                        std::make_shared<app::ManualClock>());
    root->screens.home = false;
    view = ui::Entity<app::shell::RootView>::make(std::move(root));
    app::shell::install(view, h.window());
    h.frame();
    h.frame();
  }
};

// Reports the mean time of one iteration as a share of its budget ("of_budget" 0.25 = a quarter of it).
void BM_ShellFullFrame(benchmark::State& st) {
  Shell s;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    s.view.notify();
    s.h.frame();
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 8.0);
  st.counters["builds"] = static_cast<double>(s.h.window().stats().builds);
}
BENCHMARK(BM_ShellFullFrame)->Unit(benchmark::kMillisecond);

void BM_ShellPlayheadOnly(benchmark::State& st) {
  Shell s;
  double pos = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    pos += 40;
    s.h.window().live().set(app::shell::kLivePosition, pos);
    s.h.frame();
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 1.0);
  st.counters["live_paints"] = static_cast<double>(s.h.window().stats().live_paints);
}
BENCHMARK(BM_ShellPlayheadOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
