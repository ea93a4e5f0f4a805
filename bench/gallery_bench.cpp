// bench-deps: tavrin_gallery_view tavrin_widgets tavrin_ui
// The widget gallery page at 1440×900, with its popup menu open: a full frame (build, layout, paint)
// and a frame that only moves the live values (two meters and a playhead), which repaints those
// canvases without a rebuild. Counter "budget_ratio" is the budget divided by the measured time per
// frame (above 1 meets it): 8 ms for the full frame, 1 ms for the live-values frame.
#include <benchmark/benchmark.h>

#include <chrono>

#include "gallery.hpp"
#include "ui/application.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"

namespace {

using namespace tavrin;

struct Page {
  ui::testing::Harness h{1440, 900};
  ui::Entity<gallery::Gallery> page;
  Page() {
    app::setup();
    app::install_key_bindings(h.window().keymap());
    page = gallery::Gallery::create(h.window());
    h.window().set_root(page);
    h.frame();
    h.tick();  // the popup menu is placed once the page has been laid out
    h.mouse_move({1439, 899});
  }
};

void BM_GalleryFullFrame(benchmark::State& state) {
  Page p;
  double total = 0;
  for (auto _ : state) {
    p.h.window().refresh();
    const auto t0 = std::chrono::steady_clock::now();
    p.h.frame();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double per = total / static_cast<double>(state.iterations());
  state.counters["ms_per_frame"] = per * 1e3;
  state.counters["budget_ratio"] = per > 0 ? 0.008 / per : 0.0;
}
BENCHMARK(BM_GalleryFullFrame)->Unit(benchmark::kMillisecond);

void BM_GalleryLiveValues(benchmark::State& state) {
  Page p;
  double total = 0;
  double t = 0;
  const auto builds = p.h.window().stats().builds;
  for (auto _ : state) {
    t += 0.016;
    gallery::Gallery::set_live(p.h.window(), t);
    const auto t0 = std::chrono::steady_clock::now();
    p.h.frame();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double per = total / static_cast<double>(state.iterations());
  state.counters["ms_per_frame"] = per * 1e3;
  state.counters["budget_ratio"] = per > 0 ? 0.001 / per : 0.0;
  state.counters["rebuilds"] = static_cast<double>(p.h.window().stats().builds - builds);
}
BENCHMARK(BM_GalleryLiveValues)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
