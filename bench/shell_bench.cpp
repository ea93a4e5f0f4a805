// bench-deps: tavrin_app_shell tavrin_app_rack_view tavrin_ui
// The main window's shell with the example song at 1440×900, offscreen: one whole frame (render, layout,
// paint; target ≤ 8 ms), a frame that only moves the playhead (live repaint; target ≤ 1 ms), a keystroke
// in the rack's rename box with its frame (target ≤ 2 ms), and 120 keys that come faster than frames
// (one frame for them all; "frame_ms" is that frame alone, target ≤ 8 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "frame_budget.hpp"
#include "rack/view/rack_view.hpp"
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

// The shell with the channel rack in its slot, and the rack's rename box of the first channel focused
// and holding a name.
struct Renaming : Shell {
  ui::Entity<app::rack::RackView> rack = app::rack::attach(view, h.window());
  Renaming() {
    view.notify();
    h.frame();
    h.frame();
    h.double_click("name:ch1");
    h.key("cmd-a");
    h.type("Kick");
  }
  bool ok() const { return rack.read().renaming.has_value(); }
};

void BM_ShellKeystroke(benchmark::State& st) {
  Renaming s;
  if (!s.ok()) st.SkipWithError("the rename box did not open");
  bool add = true;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    if (add)
      s.h.type("a");
    else
      s.h.key("backspace");
    add = !add;
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 2.0);
  st.counters["full_paints"] = static_cast<double>(s.h.window().stats().full_paints);
  st.counters["partial_paints"] = static_cast<double>(s.h.window().stats().partial_paints);
}
BENCHMARK(BM_ShellKeystroke)->Unit(benchmark::kMillisecond);

void BM_ShellKeyBurst(benchmark::State& st) {
  Renaming s;
  if (!s.ok()) st.SkipWithError("the rename box did not open");
  const std::string keys(120, 'x');
  // The frame starts when its callbacks run: from then to the burst's end is that frame alone.
  auto frame_start = std::chrono::steady_clock::now();
  auto tick = s.h.window().on_frame([&](ui::Window&) { frame_start = std::chrono::steady_clock::now(); });
  std::chrono::steady_clock::duration spent{}, frame_spent{};
  std::uint64_t paints = 0;
  for (auto _ : st) {
    const auto before = s.h.window().stats();
    const auto t0 = std::chrono::steady_clock::now();
    s.h.type_burst(keys);
    const auto t1 = std::chrono::steady_clock::now();
    spent += t1 - t0;
    frame_spent += t1 - frame_start;
    paints += s.h.window().stats().full_paints - before.full_paints;
    st.PauseTiming();
    s.h.key("cmd-a");
    s.h.key("backspace");
    st.ResumeTiming();
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["burst_ms"] = std::chrono::duration<double, std::milli>(spent).count() / n;
  st.counters["frame_ms"] = std::chrono::duration<double, std::milli>(frame_spent).count() / n;
  st.counters["paints_per_burst"] = static_cast<double>(paints) / n;
}
BENCHMARK(BM_ShellKeyBurst)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
