// The command-line tool's audio back end: offline renders into files, and MIDI export straight through
// the engine's functions, and playback for the human on a live engine that the first play starts and
// that then lives as long as the back end. With audio switched off (TAVRIN_NO_AUDIO) no sound card is
// ever opened and playing is refused.
//
// Threads: any thread may call every operation; the live engine is looked up and started under one lock.
// A non-looping play that does not block leaves a detached stop-watcher thread that sleeps for the
// played length plus one second and then stops the engine unless a later play or stop came first.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "agent/host.hpp"
#include "engine/device.hpp"

namespace tavrin::agent {

// The ticks a play covers when no range is given: a found pattern's length, else the song up to the end
// of its last pattern clip (0 without clips).
std::pair<model::Ticks, model::Ticks> play_range_of(const model::Project& project,
                                                    const std::optional<model::PatternId>& pattern);
// The length in seconds of a tick range at a tempo (beats per minute, 960 ticks per beat).
double range_seconds(std::pair<model::Ticks, model::Ticks> range, double tempo_bpm);

// The offline work both back ends share, on the calling thread: a render in blocks of 1024 frames with
// the assets folder (a request without a tail of its own gets the automatic tail, -90 dB, at most 10 s)
// into the files of `place` (see RenderedAudio), and MIDI file bytes (one pattern, or the song).
std::expected<std::shared_ptr<const RenderedAudio>, std::string> render_offline(
    const model::Project& project, const RenderRequest& request,
    const std::optional<std::filesystem::path>& assets, const RenderPlace& place);
std::expected<std::string, std::string> midi_bytes(const model::Project& project,
                                                   const std::optional<model::PatternId>& pattern);

class EngineBackend final : public AudioBackend {
 public:
  // The automatic tail of a render that asks for none of its own: until the output stays below this
  // level, at most this long after the range.
  static constexpr float kAutoTailThresholdDb = -90.0f;
  static constexpr double kAutoTailMaxSeconds = 10.0;
  // The refusal of play with audio switched off.
  static constexpr std::string_view kNoAudio =
      "这个会话不开声卡（无人值守或测试模式），没法放给人听。用 render 得到 WAV 文件，请人打开听。";

  EngineBackend(std::optional<std::filesystem::path> assets, bool audio_enabled);
  ~EngineBackend() override;

  std::string name() const override { return "engine"; }
  std::expected<std::shared_ptr<const RenderedAudio>, std::string> render(const model::Project& project,
                                                                          const RenderRequest& request,
                                                                          const RenderPlace& place) override;
  std::expected<std::string, std::string> export_midi(
      const model::Project& project, const std::optional<model::PatternId>& pattern) override;
  std::expected<PlayInfo, std::string> play(const model::Project& project,
                                            std::optional<std::pair<model::Ticks, model::Ticks>> range,
                                            const std::optional<model::PatternId>& pattern,
                                            bool loop) override;
  std::expected<void, std::string> stop() override;
  std::optional<std::filesystem::path> assets_root() const override { return assets_; }

  // Whether a non-looping play waits on the calling thread until the range has played (the host's
  // blocking-playback setting).
  void set_blocking(bool blocking) { blocking_.store(blocking); }
  bool blocking() const { return blocking_.load(); }
  bool audio_enabled() const { return audio_enabled_; }
  // What the last successful play reported; none before one.
  std::optional<PlayInfo> last_play() const;
  // Whether a live engine was started.
  bool engine_started() const;
  std::uint64_t play_token() const { return token_->load(); }

 private:
  std::optional<std::filesystem::path> assets_;
  bool audio_enabled_;
  std::atomic<bool> blocking_{false};
  std::shared_ptr<std::atomic<std::uint64_t>> token_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  mutable std::mutex mutex_;  // guards engine_ and last_
  std::shared_ptr<engine::Engine> engine_;
  // Serialises the owner-side engine calls (poll, install, commands) of tool threads and stop watchers.
  std::shared_ptr<std::mutex> use_ = std::make_shared<std::mutex>();
  std::optional<PlayInfo> last_;
};

}  // namespace tavrin::agent
