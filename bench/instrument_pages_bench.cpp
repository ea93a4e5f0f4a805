// bench-deps: tavrin_instrument_pages_view tavrin_app_device_view tavrin_app_shell tavrin_ui
// The sampler page at 1240×900, offscreen, on a 60-second user WAV (44.1 kHz, 16-bit stereo): a full
// frame (rebuild, layout, paint) once the waveform's peaks are cached, target ≤ 8 ms; the file is
// decoded once, on the peak cache's worker, before the measured frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

#include "device/view/device_panel.hpp"
#include "device_pages/view/instruments/instrument_pages.hpp"
#include "shell/root_view.hpp"
#include "state/app_state.hpp"
#include "state/audio_port.hpp"
#include "ui/application.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"

namespace {

using namespace tavrin;

// Writes 2,646,000 stereo frames behind a 44-byte header and returns the path. The name is fixed,
// so each call overwrites the same file in the temporary directory.
std::filesystem::path write_minute_wav() {
  const auto path = std::filesystem::temp_directory_path() / "tavrin_bench_minute.wav";
  const std::uint32_t rate = 44100, frames = rate * 60;
  std::ofstream out(path, std::ios::binary);
  // Copies raw bytes, so the header integers and samples land in the host's byte order; WAV
  // expects little-endian.
  const auto put = [&](const void* p, std::size_t n) {
    out.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
  };
  // A frame takes 4 bytes, so the data is 10,584,000 bytes; the RIFF size adds the 36 header bytes
  // that follow its own field, giving 10,584,036.
  const std::uint32_t data_len = frames * 4, riff = 36 + data_len, fmt_len = 16, bps = rate * 4;
  const std::uint16_t tag = 1, ch = 2, align = 4, bits = 16;
  put("RIFF", 4), put(&riff, 4), put("WAVEfmt ", 8), put(&fmt_len, 4), put(&tag, 2), put(&ch, 2),
      put(&rate, 4);
  put(&bps, 4), put(&align, 2), put(&bits, 2), put("data", 4), put(&data_len, 4);
  std::vector<std::int16_t> buf;
  buf.reserve(frames * 2);
  for (std::uint32_t i = 0; i < frames; ++i) {
    // The envelope swings between 0 and 1 every 2 seconds, so the waveform has a changing outline;
    // the 20000 peak stays within 16 bits.
    const double env = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * i / (rate * 2.0));
    const auto v = static_cast<std::int16_t>(20000 * env * std::sin(2 * std::numbers::pi * 220 * i / rate));
    buf.push_back(v);
    buf.push_back(static_cast<std::int16_t>(-v / 2));
  }
  put(buf.data(), buf.size() * 2);
  return path;
}

// Builds the page and brings it to a steady state before any timing. The root callback captures
// this, so the object must stay where it was constructed.
struct SamplerPage {
  ui::testing::Harness h{1240, 900};
  ui::Entity<app::AppState> state;
  ui::Entity<app::device::DevicePanel> panel;
  ui::Entity<app::instruments::InstrumentPages> pages;
  SamplerPage() {
    ui::ensure_application();
    app::setup();
    const auto wav = write_minute_wav();
    state =
        ui::Entity<app::AppState>::make(model::Project::create("Bench"), std::make_unique<app::SilentAudio>(),
                                        std::make_shared<app::ManualClock>());
    std::optional<model::ChannelId> id;
    state.update([&](app::AppState& s) {
      id = s.add_channel("采样", model::Instrument(model::Instrument::Sampler{"file:" + wav.string(), {}}));
      s.doc.history.clear();
    });
    panel = app::device::DevicePanel::create(state, h.window());
    panel.update([&](app::device::DevicePanel& p) {
      p.state().body_width = 1224;
      // The panel is pointed at the channel only when adding it gave an id.
      if (id) p.show(app::Device::instrument(*id));
    });
    pages = app::instruments::InstrumentPages::install(panel, state, h.window());
    h.window().set_root_fn([this](ui::Window& w) {
      return panel.update([&](app::device::DevicePanel& p) { return p.render(w, {0, 0, 1224, 900}); });
    });
    // The order matters: this frame puts the page on screen, the wait lets the peak worker finish,
    // and the tick and second frame then run with the peaks ready.
    h.frame();
    pages.update([](app::instruments::InstrumentPages& p) { p.peaks().wait_idle(); });
    h.tick();
    h.frame();
    // TAVRIN_BENCH_PNG=path keeps the measured frame as a picture, to compare the look across changes.
    if (const char* png = std::getenv("TAVRIN_BENCH_PNG")) (void)h.save_png(png);
  }
};

void BM_SamplerPageMinuteWavFrame(benchmark::State& st) {
  SamplerPage page;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    // Announces a state change before each frame, so that the frame has a rebuild to do.
    page.state.notify();
    page.h.frame();
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
                    static_cast<double>(st.iterations());
  // Average frame time as a share of the 8 ms target: 6 ms gives 0.75, and above 1 the target is
  // missed.
  st.counters["of_budget"] = ms / 8.0;
}
BENCHMARK(BM_SamplerPageMinuteWavFrame)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
