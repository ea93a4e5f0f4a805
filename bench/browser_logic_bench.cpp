// bench-deps: tavrin_app_browser tavrin_app_state tavrin_dsp tavrin_model tavrin_base
// The sound browser's work per render without drawing: the search over every entry of the factory
// library (all programs of the General MIDI SoundFont) and the folder tree built from its hits, for an
// empty search with the SoundFont folders closed, with every folder open, and for two typed searches.
// Counter "frame_share" is the time per render over the 8 ms frame budget (the lower the better; the
// drawing of the visible rows comes on top).
//
// The SoundFont is assets/soundfonts/GeneralUser-GS.sf2 under TAVRIN_ASSETS, or under the source tree.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "base/asset_dir.hpp"
#include "browser/library.hpp"
#include "browser/tree.hpp"

namespace {

using namespace tavrin;
namespace fs = std::filesystem;

const app::FactoryLibrary& library() {
  static const app::FactoryLibrary lib = [] {
    return app::FactoryLibrary::load(base::find_asset_dir().value_or(fs::path(TAVRIN_SOURCE_DIR) / "assets"));
  }();
  return lib;
}

void render(benchmark::State& state, std::string_view query, bool closed_soundfont) {
  const auto sounds = library().sounds();
  const std::set<std::string> collapsed =
      closed_soundfont ? app::browser::initial_collapsed(sounds) : std::set<std::string>{};
  double total = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string text = app::browser::search_text(query);
    const auto hits = app::search(sounds, text);
    const auto tree = app::browser::build_tree(sounds, hits, text, collapsed);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rows = tree.rows.size();
    benchmark::DoNotOptimize(tree);
  }
  const double per = total / static_cast<double>(state.iterations());
  state.counters["entries"] = static_cast<double>(sounds.size());
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["ms_per_render"] = per * 1e3;
  state.counters["frame_share"] = per / 0.008;
}

void BM_BrowserFirstShow(benchmark::State& s) {
  render(s, "", true);
}
void BM_BrowserAllOpen(benchmark::State& s) {
  render(s, "", false);
}
void BM_BrowserSearchBass(benchmark::State& s) {
  render(s, "  Bass ", true);
}
void BM_BrowserSearchPiano(benchmark::State& s) {
  render(s, "钢琴", true);
}
BENCHMARK(BM_BrowserFirstShow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrowserAllOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrowserSearchBass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrowserSearchPiano)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
