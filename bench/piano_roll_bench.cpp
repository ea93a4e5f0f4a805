// bench-deps: tavrin_app_piano_roll_view tavrin_app_shell tavrin_ui
// The piano roll at 1440×900, offscreen, editing a 64-bar row of 16,384 notes with 127 other channels'
// notes shown as ghosts: a full frame after the panel changed (paint input, scene, layout and paint;
// target ≤ 8 ms), one pointer move of a drag of a selected group (≤ 4 ms), the playhead's frame while
// playing (the live overlay alone; ≤ 1 ms), and a playback step (the state's notify on a new step with
// the piano roll shown; ≤ 2 ms). Each reports `of_budget`, the time spent over its target.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "frame_budget.hpp"
#include "piano_roll/view/roll_view.hpp"
#include "shell/root_view.hpp"
#include "state/app_state.hpp"
#include "state/audio_port.hpp"
#include "ui/application.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"

namespace {

using namespace tavrin;
using app::piano_roll::RollView;

struct Roll {
  ui::testing::Harness h{1440, 900};
  ui::Entity<app::AppState> state;
  ui::Entity<RollView> view;
  Roll() {
    ui::ensure_application();
    app::setup();
    state =
        ui::Entity<app::AppState>::make(model::Project::create("Bench"), std::make_unique<app::SilentAudio>(),
                                        std::make_shared<app::ManualClock>());
    state.update([](app::AppState& s) {
      const model::PatternId p = s.project().patterns.front()->id;
      (void)s.edit(model::op::SetPattern{p, std::nullopt, 64u}, "x");
      std::optional<model::ChannelId> lead;
      for (int c = 0; c < 128; ++c) {
        auto id = s.add_channel("通道", model::Instrument::synth());
        if (!id) continue;
        if (!lead) lead = id;
        std::vector<model::NoteSpec> specs;
        const int count = c == 0 ? 16384 : 64;
        const model::Ticks step = 64 * 3840 / count;
        for (int i = 0; i < count; ++i)
          specs.push_back({static_cast<model::Pitch>(36 + (i * 7 + c) % 48), i * step, step,
                           static_cast<std::uint8_t>(40 + i % 80)});
        (void)s.edit(model::op::AddNotes{p, *id, std::move(specs)}, "x");
      }
      s.selection.channel = lead;
      s.expanded_editor = app::EditorKind::PianoRoll;
    });
    app::piano_roll::bind_keys(h.window().keymap());
    view = RollView::create(state, h.window(), nullptr);
    // TAVRIN_BENCH_NO_GHOSTS=1 measures the same frames without the other channels' notes.
    if (std::getenv("TAVRIN_BENCH_NO_GHOSTS")) view.update([](RollView& v) { v.panel.ghosts = false; });
    h.window().set_root_fn(
        [this](ui::Window& w) { return view.update([&](RollView& r) { return r.render(w, 1440, 900); }); });
    h.frame();
    h.frame();
    if (const char* png = std::getenv("TAVRIN_BENCH_PNG")) (void)h.save_png(png);
  }
};

void BM_PianoRollFullFrame(benchmark::State& st) {
  Roll r;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    r.view.update([](RollView& v) { v.changed(); });
    r.view.notify();
    r.h.frame();
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 8.0);
}
BENCHMARK(BM_PianoRollFullFrame)->Unit(benchmark::kMillisecond);

void BM_PianoRollDragMove(benchmark::State& st) {
  Roll r;
  // Select every note, then grab one and move it back and forth.
  r.h.key("cmd-a");
  const ui::Bounds b = *r.h.find("pr:body");
  const auto& p = r.view.read().panel;
  // The first note on a visible row.
  const auto [lo, hi] = app::piano_roll::visible_pitches(p.view, app::piano_roll::area_of(p.canvas).gh);
  model::Note first;
  for (const model::Note& n : app::piano_roll::Target::of(r.state.read())->notes(r.state.read().project())) {
    if (n.pitch >= lo + 2 && n.pitch <= hi - 2) {
      first = n;
      break;
    }
  }
  const ui::Point grab{b.x + app::piano_roll::tick_x(p.view, static_cast<double>(first.start) + 30),
                       b.y + app::piano_roll::pitch_top(p.view, first.pitch) + p.view.row_h / 2};
  r.h.mouse_down(grab);
  int k = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    const float dx = (k++ % 2 == 0) ? 40.0f : 80.0f;
    r.h.mouse_move({grab.x + dx, grab.y - dx / 4}, {});
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 4.0);
  // TAVRIN_BENCH_DRAG_PNG=path keeps a picture of the window at a fixed drag step.
  if (const char* png = std::getenv("TAVRIN_BENCH_DRAG_PNG")) {
    r.h.mouse_move({grab.x + 60, grab.y - 15}, {});
    (void)r.h.save_png(png);
  }
  st.counters["dragging"] = r.view.read().panel.drag ? 1 : 0;
  st.counters["selected"] = static_cast<double>(r.view.read().panel.selection.size());
  r.h.mouse_up(grab);
}
BENCHMARK(BM_PianoRollDragMove)->Unit(benchmark::kMillisecond);

void BM_PianoRollPlayheadFrame(benchmark::State& st) {
  Roll r;
  // Playback starts as the frame tick starts it: the state's notify, then the live values.
  r.state.update([](app::AppState& s) { s.playing = true; });
  r.state.notify();
  r.h.window().live().set(app::shell::kLivePlaying, 1);
  r.h.frame();
  double pos = 0;
  const auto builds = r.h.window().stats().builds;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    pos += 16;
    r.h.window().live().set(app::shell::kLivePosition, pos);
    r.h.frame();
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 1.0);
  st.counters["rebuilds"] = static_cast<double>(r.h.window().stats().builds - builds);
}
BENCHMARK(BM_PianoRollPlayheadFrame)->Unit(benchmark::kMillisecond);

void BM_PianoRollPlaybackStep(benchmark::State& st) {
  Roll r;
  r.state.update([](app::AppState& s) { s.playing = true; });
  r.h.frame();
  const auto builds0 = r.view.read().paint_builds();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    r.state.update([](app::AppState& s) { s.position = (s.position + 240) % (4 * 3840); });
    r.state.notify();
    r.h.frame();
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 2.0);
  st.counters["paint_inputs_built"] = static_cast<double>(r.view.read().paint_builds() - builds0);
}
BENCHMARK(BM_PianoRollPlaybackStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
