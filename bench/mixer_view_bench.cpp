// bench-deps: tavrin_app_mixer_view tavrin_app_shell tavrin_ui
// The expanded mixer at 1440×900, offscreen, with 64 insert strips (each fed by a channel, two effects
// and a send): a full frame after the project changed (rebuild, layout, paint; target ≤ 8 ms), and a
// meter frame while playing (the ballistics and the meter canvases alone; target ≤ 1 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "frame_budget.hpp"
#include "mixer/view/mixer_view.hpp"
#include "state/app_state.hpp"
#include "state/audio_port.hpp"
#include "ui/application.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"

namespace {

using namespace tavrin;
namespace op = model::op;

struct Mixer {
  ui::testing::Harness h{1440, 900};
  std::shared_ptr<app::ManualClock> clock = std::make_shared<app::ManualClock>();
  ui::Entity<app::AppState> state;
  ui::Entity<app::mixer::MixerView> view;
  app::Live live;
  ui::Subscription tick;
  Mixer() {
    ui::ensure_application();
    app::setup();
    state = ui::Entity<app::AppState>::make(model::Project::create("Bench"),
                                            std::make_unique<app::SilentAudio>(), clock);
    state.update([](app::AppState& s) {
      while (s.project().mixer.tracks.size() < 64) (void)s.edit(op::AddMixerTrack{}, "x");
      for (std::size_t i = 0; i < 64; ++i) {
        if (auto id = s.add_channel("通道", model::Instrument::synth())) {
          (void)s.edit(op::SetChannel{.channel = *id, .mixer_track = i}, "x");
        }
        const auto t = model::MixerTrackRef::track(i);
        (void)s.edit(op::AddEffect{.track = t, .kind = model::EffectKind::Eq}, "x");
        (void)s.edit(op::AddEffect{.track = t, .kind = model::EffectKind::Compressor}, "x");
        if (i != 63) (void)s.edit(op::SetSend{.track = t, .to = 63, .level_db = -12.0f}, "x");
      }
      s.expanded_editor = app::EditorKind::Mixer;
    });
    view = app::mixer::MixerView::create(state, h.window(), [this] { return &live; });
    h.window().set_root_fn([this](ui::Window& w) {
      return view.update([&](app::mixer::MixerView& v) { return v.render(w, 1440, 900); });
    });
    tick = h.window().on_frame(
        [this](ui::Window& w) { view.update([&](app::mixer::MixerView& v) { v.frame(w); }); });
    // One meter period with levels, so the meters show in the picture.
    live.track_peaks.assign(64, {0.3f, 0.25f});
    live.master_peak = {0.5f, 0.45f};
    h.frame();
    clock->advance(std::chrono::milliseconds(33));
    h.frame();
    h.frame();
    if (const char* png = std::getenv("TAVRIN_BENCH_PNG")) (void)h.save_png(png);
  }
};

void BM_MixerFullFrame(benchmark::State& st) {
  Mixer m;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    m.state.notify();
    m.h.frame();
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 8.0);
}
BENCHMARK(BM_MixerFullFrame)->Unit(benchmark::kMillisecond);

void BM_MixerMeterFrame(benchmark::State& st) {
  Mixer m;
  m.live.track_peaks.assign(64, {0.5f, 0.5f});
  const auto builds = m.h.window().stats().builds;
  const auto full = m.h.window().stats().full_paints;
  int k = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    // A new level every meter period: each iteration is one 33 ms ballistics step and its repaint.
    const float p = 0.1f + 0.05f * static_cast<float>(k++ % 16);
    for (auto& pk : m.live.track_peaks) pk = {p, p};
    m.live.master_peak = {p, p};
    m.clock->advance(std::chrono::milliseconds(33));
    m.h.frame();
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 1.0);
  st.counters["rebuilds"] = static_cast<double>(m.h.window().stats().builds - builds);
  st.counters["full_paints"] = static_cast<double>(m.h.window().stats().full_paints - full);
}
BENCHMARK(BM_MixerMeterFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
