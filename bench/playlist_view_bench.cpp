// bench-deps: tavrin_app_playlist_view tavrin_app_shell tavrin_ui
// The playlist at 1440×900, offscreen and expanded, with 8,192 pattern clips and 2,048 automation clips
// on 64 tracks: a full frame after the project changed (rebuild, layout, scene, paint; target ≤ 8 ms), a
// pointer move over the lanes (hit test on the cached boxes and the frame after it; ≤ 1 ms), a playhead
// frame while playing (the overlay alone; ≤ 1 ms), and a playback step in which the view pages to the
// playhead (≤ 2 ms for the step's own work: the follow rule and the frame's live repaint).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "frame_budget.hpp"
#include "playlist/view/playlist_view.hpp"
#include "state/app_state.hpp"
#include "state/audio_port.hpp"
#include "ui/application.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"

namespace {

using namespace tavrin;

model::Project big_song() {
  model::Project p = model::Project::create("Bench");
  p.playlist.tracks.resize(64);
  for (int i = 2; i <= 8; ++i) {
    model::Pattern pat;
    pat.id = p.ids.issue_pattern();
    pat.name = "Pattern";
    pat.length_bars = 1;
    p.patterns.push_back(std::move(pat));
  }
  for (int c = 0; c < 8; ++c) {
    model::Channel ch;
    ch.id = p.ids.issue_channel();
    ch.name = "通道";
    ch.color = model::Color(0x5fa8e0 + static_cast<std::uint32_t>(c) * 0x101000);
    ch.mixer_track = 0;
    for (auto& pat : p.patterns) {
      model::PatternRow row;
      row.steps.resize(16);
      for (std::size_t k = 0; k < 16; k += 2) row.steps[k].on = true;
      for (int n = 0; n < 8; ++n)
        row.notes.push_back(
            {model::NoteId(p.ids.note++), static_cast<model::Pitch>(48 + n * 3), n * 480, 240, 100, false});
      pat.mut().rows.emplace(ch.id, std::move(row));
    }
    p.channels.push_back(std::move(ch));
  }
  // 128 one-bar clips per track, and 32 four-bar automation clips per track.
  for (std::int64_t bar = 0; bar < 128; ++bar)
    for (std::size_t t = 0; t < 64; ++t)
      p.playlist.clips.push_back(
          {p.ids.issue_clip(),
           p.patterns[static_cast<std::size_t>(bar + static_cast<std::int64_t>(t)) % p.patterns.size()]->id,
           t, bar * 3840, 3840});
  for (std::int64_t k = 0; k < 32; ++k)
    for (std::size_t t = 0; t < 64; ++t) {
      model::AutomationClip a;
      a.id = p.ids.issue_clip();
      a.track = t;
      a.start = k * 4 * 3840 + 1920;
      a.length = 4 * 3840;
      a.target = model::ParamTarget::mixer_track(model::MixerTrackRef::master(), "fader_db");
      a.points = {{0, -12, model::CurveShape::Linear, 0},
                  {7680, 0, model::CurveShape::Curve, 0.5f},
                  {15360, -6, model::CurveShape::Stairs, 0}};
      p.playlist.automation.push_back(std::move(a));
    }
  return p;
}

struct Playlist {
  ui::testing::Harness h{1440, 900};
  ui::Entity<app::AppState> state;
  ui::Entity<app::playlist::PlaylistView> view;
  Playlist() {
    ui::ensure_application();
    app::setup();
    state = ui::Entity<app::AppState>::make(big_song(), std::make_unique<app::SilentAudio>(),
                                            std::make_shared<app::ManualClock>());
    state.update([](app::AppState& s) { s.expanded_editor = app::EditorKind::Playlist; });
    view = app::playlist::PlaylistView::create(state, h.window());
    h.window().set_root_fn([this](ui::Window& w) {
      return view.update([&](app::playlist::PlaylistView& v) { return v.render(w, 1440, 900); });
    });
    h.frame();
    h.frame();
    h.frame();
    if (const char* png = std::getenv("TAVRIN_BENCH_PNG")) (void)h.save_png(png);
  }
};

void BM_PlaylistFullFrame(benchmark::State& st) {
  Playlist r;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    r.state.notify();
    r.h.frame();
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 8.0);
}
BENCHMARK(BM_PlaylistFullFrame)->Unit(benchmark::kMillisecond);

void BM_PlaylistHoverMove(benchmark::State& st) {
  Playlist r;
  const auto b = r.h.find("pl:body").value();
  int i = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    // Along one clip's body: the hit test runs on every move, the hover stays, nothing rebuilds.
    r.h.mouse_move({b.x + 144 + 70 + static_cast<float>(i % 40), b.y + 80 + 72 * 3 + 20});
    ++i;
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 1.0);
}
BENCHMARK(BM_PlaylistHoverMove)->Unit(benchmark::kMicrosecond);

void BM_PlaylistHoverHitTest(benchmark::State& st) {
  Playlist r;
  const auto b = r.h.find("pl:body").value();
  int i = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    // From clip to clip: the handler's own work (hit test and overlap spans on the cached boxes).
    const bool changed = r.view.update([&](app::playlist::PlaylistView& v) {
      return v.panel.hover_move(r.state.read().project(), 144 + 20 + static_cast<float>((i * 37) % 1200),
                                80 + static_cast<float>((i * 13) % 500), false);
    });
    benchmark::DoNotOptimize(changed);
    ++i;
  }
  (void)b;
  report_budget(st, std::chrono::steady_clock::now() - t0, 1.0);
}
BENCHMARK(BM_PlaylistHoverHitTest)->Unit(benchmark::kMicrosecond);

// Song mode, playing.
void play_song(Playlist& r) {
  r.state.update([](app::AppState& s) {
    s.mode = app::TransportMode::Song;
    s.playing = true;
  });
  r.state.notify();
  r.h.window().live().set(app::shell::kLivePlaying, 1);
  r.h.frame();
}

void BM_PlaylistPlayheadFrame(benchmark::State& st) {
  Playlist r;
  play_song(r);
  std::int64_t t = 0;
  const auto builds = r.h.window().stats().builds;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    t = (t + 60) % (3840 * 12);
    r.h.window().live().set(app::shell::kLivePosition, static_cast<double>(t));
    r.h.frame();
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 1.0);
  st.counters["rebuilds"] = static_cast<double>(r.h.window().stats().builds - builds);
}
BENCHMARK(BM_PlaylistPlayheadFrame)->Unit(benchmark::kMicrosecond);

void BM_PlaylistPlaybackStep(benchmark::State& st) {
  Playlist r;
  play_song(r);
  std::int64_t t = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    // The frame tick's share for the playlist: the transport moves, the follow rule runs, the playhead
    // repaints (the rare frames that turn a page rebuild, as any view change does).
    t = (t + 960) % (3840 * 100);
    r.state.update([&](app::AppState& s) { s.position = t; });
    r.view.update([&](app::playlist::PlaylistView& v) { v.frame(r.h.window()); });
    r.h.window().live().set(app::shell::kLivePosition, static_cast<double>(t));
    r.h.frame();
  }
  report_budget(st, std::chrono::steady_clock::now() - t0, 2.0);
}
BENCHMARK(BM_PlaylistPlaybackStep)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
void BM_PlaylistSceneBuild(benchmark::State& st) {
  Playlist r;
  for (auto _ : st) {
    r.view.update([&](app::playlist::PlaylistView& v) {
      auto in = v.panel.scene_input(r.state.read(), v.looks, 1440 - 216, 700, 1);
      auto scene = app::playlist::build(in);
      benchmark::DoNotOptimize(scene);
    });
  }
}
BENCHMARK(BM_PlaylistSceneBuild)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
