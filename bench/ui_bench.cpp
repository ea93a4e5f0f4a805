// bench-deps: tavrin_ui
// The window toolkit at 1440×900: a full frame (build, layout, paint) of about 2,000 elements with text,
// and a frame that repaints only live-value canvases (meters and a playhead). Counter "budget_ratio" is
// the budget divided by the measured time per frame (above 1 meets it): 8 ms for the full frame, 1 ms
// for the live-values frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "ui/element.hpp"
#include "ui/paint.hpp"
#include "ui/testing.hpp"
#include "ui/window.hpp"

namespace {

using namespace tavrin::ui;

// Builds the same tree on every call, and both benchmarks draw it. It fits the 1440 by 900 window:
// 40 rows of 20 plus 39 gaps of 2 plus 16 of padding make 894 high, and 24 cells of 56 with their
// gaps and padding make 1406 wide.
Element grid() {
  Element root = div()
                     .size_full()
                     .bg(Color::rgb(0x171b20))
                     .flex_col()
                     .gap(2)
                     .p(8)
                     .text_size(12)
                     .line_height(18)
                     .text_color(Color::rgb(0xedf1f4));
  for (int r = 0; r < 40; ++r) {
    Element row = div().flex().gap(2).h(20).items_center();
    for (int c = 0; c < 24; ++c) {
      // Ids stay unique while a row has at most 100 cells: row 3, column 7 gives 307.
      row.child(div()
                    .id("cell", static_cast<std::size_t>(r * 100 + c))
                    .w(56)
                    .h(18)
                    .px(4)
                    .bg(Color::rgb((r + c) % 2 ? 0x29313a : 0x20262d))
                    .border(1, Color::rgb(0x36414c))
                    .rounded(2)
                    .hover([](Style& s) { s.background = Color::rgb(0x333e49); })
                    .truncate()
                    .child(std::to_string(r) + ":" + std::to_string(c)));
    }
    root.child(row);
  }
  return root;
}

void BM_FullFrame(benchmark::State& state) {
  testing::Harness h(1440, 900);
  h.window().set_root_fn([](Window&) { return grid(); });
  // One frame before the loop keeps first-frame work out of the total.
  h.frame();
  double total = 0;
  for (auto _ : state) {
    // Asks for a rebuild before the clock starts, so the total covers the frame alone.
    h.window().refresh();
    const auto t0 = std::chrono::steady_clock::now();
    h.frame();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double per = total / static_cast<double>(state.iterations());
  // Both times are in seconds: a mean frame of 4 ms gives 0.008 / 0.004 = 2.
  state.counters["budget_ratio"] = per > 0 ? 0.008 / per : 0.0;
  state.counters["elements"] = 40 * 25 * 2 + 1;
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);

void BM_LiveValuesFrame(benchmark::State& state) {
  testing::Harness h(1440, 900);
  h.window().set_root_fn([](Window&) {
    Element root = grid();
    Element meters = div().absolute().top(700).left(20).flex().gap(6);
    for (int i = 0; i < 16; ++i) {
      const std::string key = "meter:" + std::to_string(i);
      // The key is captured by value because painting happens in a later frame, after this loop's
      // string is gone. It must match the key set in the timed loop.
      meters.child(canvas(nullptr,
                          [key](Bounds b, Painter& p, Window& w) {
                            const auto level = static_cast<float>(w.live().read(key));
                            // The bar grows up from the bottom edge: level 0.2 in a canvas 120
                            // high fills the lowest 24.
                            p.fill_rect({b.x, b.bottom() - level * b.height, b.width, level * b.height},
                                        Color::rgb(0x5ad17a));
                          })
                       .live()
                       .w(8)
                       .h(120));
    }
    root.child(meters);
    root.child(canvas(nullptr,
                      [](Bounds b, Painter& p, Window& w) {
                        const auto x = static_cast<float>(w.live().read("playhead"));
                        const Bounds line{b.x + x, b.y, 1, b.height};
                        p.fill_rect(line, Color::rgb(0xf17f84));
                        // Takes the same one-pixel-wide rectangle that was just filled, not the
                        // whole 1400 by 600 canvas.
                        p.mark_drawn(line);
                      })
                   .live()
                   .absolute()
                   .top(40)
                   .left(8)
                   .w(1400)
                   .h(600));
    return root;
  });
  h.frame();
  double total = 0;
  int n = 0;
  for (auto _ : state) {
    ++n;
    // Every meter changes on every iteration, with levels from 0.0 to 0.9: n = 7, i = 5 gives 12 %
    // 10 = 2, so 0.2. No refresh is requested here, unlike in BM_FullFrame.
    for (int i = 0; i < 16; ++i) h.window().live().set("meter:" + std::to_string(i), ((n + i) % 10) / 10.0);
    // Wraps at the canvas width, so the line stays within x 0 to 1399.
    h.window().live().set("playhead", n % 1400);
    const auto t0 = std::chrono::steady_clock::now();
    h.frame();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double per = total / static_cast<double>(state.iterations());
  state.counters["budget_ratio"] = per > 0 ? 0.001 / per : 0.0;
  // Read it beside the ratio: a count that grows with the iterations means the frames were not
  // live-only.
  state.counters["full_paints"] = static_cast<double>(h.window().stats().full_paints);
}
BENCHMARK(BM_LiveValuesFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
