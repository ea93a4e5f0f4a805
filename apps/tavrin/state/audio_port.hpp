// The one way from the application to the audio engine: transport, notes and parameter values go to the
// live engine; `poll` reads its status and estimates the playhead between engine updates; sound previews
// ("audition") run on a private engine in the "daw-audition" thread.
//
// Threads: every AudioPort operation runs on the UI thread. The audition thread touches only its own engine
// and the preview channel.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/control.hpp"
#include "engine/device.hpp"
#include "model/project.hpp"
#include "state/clock.hpp"

namespace tavrin::app {

// 0 loops the current pattern, 1 plays the song (the engine takes the same values).
enum class TransportMode : std::uint8_t { Pattern = 0, Song = 1 };

struct AudioStatus {
  std::vector<std::pair<float, float>> peaks;             // per insert track, since the previous poll
  std::vector<std::pair<std::string, float>> reductions;  // compressor and limiter effects
  std::vector<std::pair<std::string, std::array<float, 8>>> bands;  // multiband and sweeten effects
  std::string device;
  std::vector<std::string> warnings;
  std::int64_t position = 0;  // ticks
  std::pair<float, float> master_peak{0.0f, 0.0f};
  std::uint32_t sample_rate = 1;
  bool playing = false;
  std::uint8_t device_state = 0;  // 1 while an output device stream is open and live, else 0
};

// How long a preview sounds: whole seconds and nanoseconds.
struct PreviewLength {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
};

class AudioPort {
 public:
  virtual ~AudioPort() = default;
  virtual std::vector<std::string> set_project(const model::Project& project) = 0;
  virtual void set_pattern(const std::optional<model::PatternId>& pattern) = 0;
  virtual void set_mode(TransportMode mode) = 0;
  virtual void play(std::optional<std::int64_t> start) = 0;
  virtual void stop() = 0;
  virtual void seek(std::int64_t tick) = 0;
  virtual void set_loop(bool on) = 0;
  virtual void set_metronome(bool on) = 0;
  virtual void note_on(const model::ChannelId& channel, std::uint8_t pitch, std::uint8_t velocity) = 0;
  virtual void note_off(const model::ChannelId& channel, std::uint8_t pitch) = 0;
  virtual void set_param(const model::ParamTarget& target, float value) = 0;
  virtual void audition(const model::Instrument& instrument, const std::vector<std::uint8_t>& pitches,
                        PreviewLength duration) = 0;
  virtual void stop_audition() = 0;
  virtual AudioStatus poll() = 0;
};

// A port that plays nothing: for views that edit a project no one hears (the widget gallery, frame
// benchmarks). Every operation is accepted and dropped; `poll` reports a stopped transport. Tests derive
// from it to record the one operation they look at.
class SilentAudio : public AudioPort {
 public:
  std::vector<std::string> set_project(const model::Project&) override { return {}; }
  void set_pattern(const std::optional<model::PatternId>&) override {}
  void set_mode(TransportMode) override {}
  void play(std::optional<std::int64_t>) override {}
  void stop() override {}
  void seek(std::int64_t) override {}
  void set_loop(bool) override {}
  void set_metronome(bool) override {}
  void note_on(const model::ChannelId&, std::uint8_t, std::uint8_t) override {}
  void note_off(const model::ChannelId&, std::uint8_t) override {}
  void set_param(const model::ParamTarget&, float) override {}
  void audition(const model::Instrument&, const std::vector<std::uint8_t>&, PreviewLength) override {}
  void stop_audition() override {}
  AudioStatus poll() override { return {}; }
};

// What the port needs of an engine: the live engine (`live_engine_link`) or a test's fake.
class EngineLink {
 public:
  virtual ~EngineLink() = default;
  virtual std::vector<std::string> set_project(const model::Project& project) = 0;
  virtual std::expected<void, engine::CommandError> send(const engine::Command& command) = 0;
  virtual engine::EngineStatus poll() = 0;
  // Sets the controller's current pattern under the controller lock.
  virtual void set_pattern(std::optional<std::string> pattern) = 0;
};

std::unique_ptr<EngineLink> live_engine_link(engine::Engine engine);

// Starts the audition thread's private engine for an assets folder.
using EngineMaker = std::function<std::unique_ptr<EngineLink>(const std::optional<std::filesystem::path>&)>;
// A live engine with buffer 256, rate 48000 and the real output device.
EngineMaker live_engine_maker();

class EngineAudio final : public AudioPort {
 public:
  EngineAudio(std::unique_ptr<EngineLink> engine, std::optional<std::filesystem::path> assets,
              std::shared_ptr<Clock> clock, EngineMaker audition_engines = live_engine_maker());
  ~EngineAudio() override;
  EngineAudio(const EngineAudio&) = delete;
  EngineAudio& operator=(const EngineAudio&) = delete;

  std::vector<std::string> set_project(const model::Project& project) override;
  void set_pattern(const std::optional<model::PatternId>& pattern) override;
  void set_mode(TransportMode mode) override;
  void play(std::optional<std::int64_t> start) override;
  void stop() override;
  void seek(std::int64_t tick) override;
  void set_loop(bool on) override;
  void set_metronome(bool on) override;
  void note_on(const model::ChannelId& channel, std::uint8_t pitch, std::uint8_t velocity) override;
  void note_off(const model::ChannelId& channel, std::uint8_t pitch) override;
  void set_param(const model::ParamTarget& target, float value) override;
  void audition(const model::Instrument& instrument, const std::vector<std::uint8_t>& pitches,
                PreviewLength duration) override;
  void stop_audition() override;
  AudioStatus poll() override;

  // Whether the audition thread has been started (the first `audition` starts it).
  bool audition_started() const noexcept { return tx_ != nullptr; }
  double tempo() const noexcept { return tempo_; }

  struct Channel;

 private:
  Channel& audition_tx();

  std::unique_ptr<EngineLink> engine_;
  std::shared_ptr<Clock> clock_;
  EngineMaker audition_engines_;
  double tempo_ = 120.0;
  std::int64_t anchor_samples_ = 0;
  std::optional<Instant> anchor_time_;
  std::vector<std::string> warnings_;
  std::optional<std::filesystem::path> assets_;
  std::shared_ptr<Channel> tx_;
};

}  // namespace tavrin::app
