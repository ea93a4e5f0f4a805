/*
 * Renders, exports and plays projects through the engine. Rendering and MIDI export keep no state
 * here, while play and stop share one live engine. play starts that engine on first use, waits for
 * a device, installs the project and its commands under use_, then draws a new number from token_.
 * watch_and_stop later stops the engine only if the token still holds that number. mutex_ guards
 * the engine pointer and last_, use_ the calls on the engine; where both are held, mutex_ is taken
 * first.
 */
#include "agent/backend.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "agent/cancel.hpp"
#include "agent/kept_audio.hpp"
#include "engine/factory.hpp"
#include "engine/midi.hpp"
#include "engine/render.hpp"
#include "engine/wav.hpp"

namespace tavrin::agent {

namespace {

// The poll loop in play makes one poll more than this, with 20 pauses of 50 ms between them, so a
// missing device is reported after about one second.
constexpr int kDevicePolls = 20;
constexpr auto kDevicePollPause = std::chrono::milliseconds(50);

// Waits for the played length plus one second, then stops the engine unless the token moved on. With a
// cancel token (a blocking play of a tool call) the wait ends early once the call is cancelled.
void watch_and_stop(std::shared_ptr<std::atomic<std::uint64_t>> token, std::shared_ptr<engine::Engine> live,
                    std::shared_ptr<std::mutex> use, double seconds, std::uint64_t mine,
                    std::shared_ptr<CallCancel> cancel) {
  // A negative or NaN length fails the comparison and counts as 0, which leaves the one-second
  // margin alone.
  const double wait = (seconds > 0.0 ? seconds : 0.0) + 1.0;
  const auto until =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(wait));
  if (!cancel) {
    std::this_thread::sleep_until(until);
  } else {
    constexpr auto kCancelPoll = std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < until && !cancel->cancelled())
      std::this_thread::sleep_until(std::min(until, std::chrono::steady_clock::now() + kCancelPoll));
  }
  if (token->load() != mine) return;
  std::lock_guard lock(*use);
  // Asked again under the lock, because a play or stop can raise the token while this thread waits
  // for it.
  if (token->load() != mine) return;
  (void)live->send(engine::Command::Stop{});
}

}  // namespace

std::pair<model::Ticks, model::Ticks> play_range_of(const model::Project& project,
                                                    const std::optional<model::PatternId>& pattern) {
  if (pattern) {
    if (const model::Pattern* p = project.pattern(*pattern)) {
      const std::int64_t den = project.meter.denominator <= 1 ? 1 : project.meter.denominator;
      // 3840 ticks are four beats of 960. Two bars of 3/4 give 3840 / 4 = 960 per beat and 3 * 2 *
      // 960 = 5760 ticks.
      const std::int64_t per_beat = 3840 / den;
      const std::int64_t end = static_cast<std::int64_t>(project.meter.numerator) *
                               static_cast<std::int64_t>(p->length_bars) * per_beat;
      return {0, end};
    }
  }
  // Also reached when the given pattern is not in the project: the range then falls back to the
  // whole song.
  model::Ticks end = 0;
  for (const auto& clip : project.playlist.clips) end = std::max(end, clip.start + clip.length);
  return {0, end};
}

double range_seconds(std::pair<model::Ticks, model::Ticks> range, double tempo_bpm) {
  // At 120 bpm a tick lasts 60 / 115200 s, so 3840 ticks take 2 seconds.
  const double per_tick = 60.0 / (tempo_bpm * 960.0);
  return static_cast<double>(range.second) * per_tick - static_cast<double>(range.first) * per_tick;
}

EngineBackend::EngineBackend(std::optional<std::filesystem::path> assets, bool audio_enabled)
    : assets_(std::move(assets)), audio_enabled_(audio_enabled) {}

EngineBackend::~EngineBackend() = default;

std::expected<std::shared_ptr<const RenderedAudio>, std::string> render_offline(
    const model::Project& project, const RenderRequest& request,
    const std::optional<std::filesystem::path>& assets, const RenderPlace& place) {
  // Works on a copy; the block size and assets folder of the request are overridden whatever the
  // caller set.
  RenderRequest options = request;
  options.block = 1024;
  options.assets = assets;
  if (options.tail == engine::TailMode::Auto) {
    // A render without a tail of its own rings out until the output stays below -90 dB, for at most
    // 10 seconds after the range.
    options.threshold_db = EngineBackend::kAutoTailThresholdDb;
    options.tail_seconds = EngineBackend::kAutoTailMaxSeconds;
  }
  return render_files(project, options, std::make_unique<engine::DefaultFactory>(assets), place);
}

std::expected<std::string, std::string> midi_bytes(const model::Project& project,
                                                   const std::optional<model::PatternId>& pattern) {
  engine::MidiExportOptions options;
  options.song = !pattern.has_value();
  if (pattern) options.pattern = pattern->text();
  auto bytes = engine::export_midi(project, options);
  if (!bytes) return std::unexpected(bytes.error().text);
  return std::move(*bytes);
}

std::expected<std::shared_ptr<const RenderedAudio>, std::string> EngineBackend::render(
    const model::Project& project, const RenderRequest& request, const RenderPlace& place) {
  return render_offline(project, request, assets_, place);
}

std::expected<std::string, std::string> EngineBackend::export_midi(
    const model::Project& project, const std::optional<model::PatternId>& pattern) {
  return midi_bytes(project, pattern);
}

std::expected<PlayInfo, std::string> EngineBackend::play(
    const model::Project& project, std::optional<std::pair<model::Ticks, model::Ticks>> range,
    const std::optional<model::PatternId>& pattern, bool loop) {
  if (!audio_enabled_) return std::unexpected(std::string(kNoAudio));

  std::shared_ptr<engine::Engine> live;
  {
    // Held while the engine starts, so two first plays cannot start two engines. The pointer is
    // copied out, and the slower steps below run without this lock.
    std::lock_guard lock(mutex_);
    if (!engine_) {
      engine::EngineConfig config;
      config.assets = assets_;
      config.buffer_frames = 256;
      config.sample_rate = 48000;
      engine_ = std::make_shared<engine::Engine>(engine::Engine::start(config));
    }
    live = engine_;
  }
  auto use = use_;

  std::string device;
  {
    bool connected = false;
    for (int attempt = 0;; ++attempt) {
      engine::EngineStatus status;
      {
        // Taken for each poll alone, so other threads can use the engine during the pauses.
        std::lock_guard lock(*use);
        status = live->poll();
      }
      device = status.device_state;
      connected = status.connected;
      if (connected || attempt >= kDevicePolls) break;
      std::this_thread::sleep_for(kDevicePollPause);
    }
    if (!connected)
      return std::unexpected(
          fmt::format("没有可用的声卡（{}），没法放给人听。用 render 得到 WAV 文件，请人打开听。", device));
  }

  const auto span = range ? *range : play_range_of(project, pattern);
  {
    // Project, mode, pattern, loop and play go out under one hold, so that no other play mixes its
    // commands in. An early return leaves token_ and last_ as they were.
    std::lock_guard lock(*use);
    (void)live->set_project(project);
    if (auto r = live->send(engine::Command::SetMode{static_cast<std::uint8_t>(pattern ? 0 : 1)}); !r)
      return std::unexpected(r.error().message());
    {
      auto controller = live->lock();
      controller->set_pattern(pattern ? std::optional<std::string>(pattern->text()) : std::nullopt);
    }
    engine::Command::SetLoop loop_command;
    loop_command.on = loop;
    // Only a looping song gets an explicit region; a looping pattern is sent without one.
    if (!pattern && loop)
      loop_command.region = std::pair<std::int64_t, std::int64_t>(span.first, span.second);
    if (auto r = live->send(loop_command); !r) return std::unexpected(r.error().message());
    if (auto r = live->send(engine::Command::Play{span.first}); !r)
      return std::unexpected(r.error().message());
  }
  // fetch_add returns the old value, hence the + 1. Looping plays draw a number too, which keeps
  // the watcher of an earlier play from stopping them.
  const std::uint64_t mine = token_->fetch_add(1) + 1;
  const double seconds = range_seconds(span, project.tempo_bpm);
  const PlayInfo info{device, seconds};
  {
    std::lock_guard lock(mutex_);
    last_ = info;
  }
  if (!loop) {
    if (blocking_.load()) {
      // The cancel token is per thread, so it is fetched here on the calling thread. A cancelled
      // wait still goes on to the stop, and play still returns its info.
      watch_and_stop(token_, live, use, seconds, mine, current_cancel());
    } else {
      // The detached thread holds its own shared pointers to token, engine and lock, so it can
      // outlive this object.
      std::thread(watch_and_stop, token_, live, use, seconds, mine, nullptr).detach();
    }
  }
  return info;
}

std::expected<void, std::string> EngineBackend::stop() {
  // Raised before any lock is taken, so a watcher that wakes up meanwhile already finds its number
  // outdated.
  token_->fetch_add(1);
  std::lock_guard lock(mutex_);
  if (!engine_) return {};
  std::lock_guard guard(*use_);
  if (auto r = engine_->send(engine::Command::Stop{}); !r) return std::unexpected(r.error().message());
  return {};
}

std::optional<PlayInfo> EngineBackend::last_play() const {
  std::lock_guard lock(mutex_);
  return last_;
}

bool EngineBackend::engine_started() const {
  std::lock_guard lock(mutex_);
  return engine_ != nullptr;
}

}  // namespace tavrin::agent
