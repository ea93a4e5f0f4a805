// bench-deps: tavrin_app_browser tavrin_app_shell tavrin_ui
// The sound browser in the main window at 1440×900, offscreen, with every SoundFont program listed (all
// folders open): one wheel step down the list and the frame it causes (rebuild, layout, paint; target
// ≤ 8 ms), and the same with a search typed. Only the rows in view are built, so the cost does not grow
// with the list.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "browser/attach.hpp"
#include "browser/library.hpp"
#include "frame_budget.hpp"
#include "shell/root_view.hpp"
#include "state/audio_port.hpp"
#include "state/demo.hpp"
#include "ui/application.hpp"
#include "ui/testing.hpp"
#include "widgets/assets.hpp"
#include "widgets/setup.hpp"

namespace {

using namespace tavrin;

struct Window {
  ui::testing::Harness h{1440, 900};
  ui::Entity<app::shell::RootView> view;
  ui::Entity<app::browser::BrowserView> browser;
  Window() {
    ui::ensure_application();
    app::setup();
    auto library = std::make_shared<const app::FactoryLibrary>(app::FactoryLibrary::load(app::assets_dir()));
    auto root = std::make_unique<app::shell::RootState>(
        app::demo::night_flight(), std::make_unique<app::SilentAudio>(), std::make_shared<app::ManualClock>(),
        std::filesystem::temp_directory_path() / "tavrin-bench-presets");
    root->screens.home = false;
    view = ui::Entity<app::shell::RootView>::make(std::move(root));
    app::shell::install(view, h.window());
    browser = app::browser::attach(view, h.window(), library);
    browser.get().set_collapsed({});
    browser.notify();
    h.frame();
    h.frame();
  }
};

void scroll_through(benchmark::State& st, Window& w) {
  const ui::Point over = w.h.center("browser-tree");
  float dir = -84;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    const ui::ScrollHandle s = w.browser.read().scroll();
    if (s.offset().y >= s.max_offset().y && dir < 0) dir = 84;
    if (s.offset().y <= 0 && dir > 0) dir = -84;
    w.h.wheel(over, 0, dir);  // the wheel event and the frame it causes
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 8.0);
  st.counters["rows"] = static_cast<double>(w.browser.read().sounds().size());
}

void BM_BrowserScrollFrame(benchmark::State& st) {
  Window w;
  scroll_through(st, w);
}
BENCHMARK(BM_BrowserScrollFrame)->Unit(benchmark::kMillisecond);

void BM_BrowserScrollFrameSearching(benchmark::State& st) {
  Window w;
  w.h.click(w.h.center("search"));
  w.h.type("a");
  w.h.tick(200);
  scroll_through(st, w);
}
BENCHMARK(BM_BrowserScrollFrameSearching)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
