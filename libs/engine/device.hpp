// The live engine: the controller behind its lock, a device thread that keeps the real-time processor
// running on the system's default output device (reconnecting when the device stops calling back,
// reports an error or is replaced as the default), a silent clock that drives the processor when no device
// can be used, and the status the application polls.
//
// Threads: the owner's thread calls `set_project`, `send`, `poll` and `lock`. The device thread (named
// "daw-audio-devic", the 15-byte cut of "daw-audio-device") opens streams, watches them and runs the
// silent clock; the platform's render thread runs the stream callbacks. The processor moves between them
// by ownership only. The controller lock is taken by the owner and by the device thread while it adapts
// the sample rate; never on the render thread. The device status lock is never held together with it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/audio_host.hpp"
#include "engine/control.hpp"

namespace tavrin::engine {

struct EngineConfig {
  std::optional<std::filesystem::path> assets;  // handed to the DefaultFactory
  std::uint32_t buffer_frames = 256;            // requested device buffer size
  std::uint32_t sample_rate = 48000;            // initial rate of the controller and processor (at least 1)
  bool silent_clock = false;                    // never open a device: the silent clock drives the processor
};

// What the engine runs on; every part left empty takes the system's own (PortAudio, the steady clock, the
// DefaultFactory with the config's assets folder).
struct EnginePlatform {
  std::shared_ptr<AudioHost> host;
  std::shared_ptr<Clock> clock;
  std::unique_ptr<dsp::DspFactory> factory;
  // Do not start the device thread; the owner runs its loop with `Engine::run_device_loop` (tests).
  bool manual = false;
};

// The controller behind its lock.
struct ControlLock {
  std::mutex mutex;
  std::unique_ptr<Controller> controller;
};

// The controller, locked while this guard lives.
class ControlGuard {
 public:
  explicit ControlGuard(ControlLock& lock) : lock_(lock.mutex), controller_(lock.controller.get()) {}
  Controller& operator*() const noexcept { return *controller_; }
  Controller* operator->() const noexcept { return controller_; }

 private:
  std::unique_lock<std::mutex> lock_;
  Controller* controller_;
};

struct DeviceStatus {
  std::string state;  // "starting", the device's name, "reconnecting ({})", "null device ({})", ...
  std::uint32_t sample_rate = 0;
  std::uint32_t buffer_frames = 0;  // 0 when unknown
  std::uint32_t latency = 0;        // output latency in frames
  std::uint64_t connections = 0;
  bool connected = false;  // a device stream runs
};

// Shared by the engine, the device thread and the stream callbacks.
struct DeviceShared {
  std::uint64_t start_ns = 0;  // clock time of the engine's start; "ms since start" counts from here
  std::mutex status_mutex;
  DeviceStatus status;
  std::atomic<std::uint32_t> connections{0};
  std::atomic<bool> stop{false};
};

struct EngineStatus {
  std::vector<std::pair<float, float>> peaks;  // one pair per insert strip (at most 64), read and reset
  std::pair<float, float> master_peak{0.0f, 0.0f};
  std::vector<std::pair<std::string, float>> gain_reductions;             // compressor and limiter slots (dB)
  std::vector<std::pair<std::string, std::array<float, 8>>> band_meters;  // multiband and sweeten slots
  std::vector<std::string> warnings;
  bool playing = false;
  bool song_mode = true;
  std::int64_t position = 0;
  std::int64_t position_ticks = 0;
  std::uint64_t total_frames = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t latency = 0;
  std::uint64_t revision = 0;
  bool current = false;
  std::size_t pending_commands = 0;
  std::uint64_t loops = 0, callbacks = 0, xruns = 0, overruns = 0, near_misses = 0;
  double max_callback_us = 0.0, mean_callback_us = 0.0;
  double peak_load = 0.0;
  std::uint32_t callback_frames = 0;
  std::uint64_t non_finite = 0, stolen_notes = 0, deferred_installs = 0;
  std::size_t freed_installs = 0;
  std::string device_state;
  std::uint32_t device_rate = 0, device_buffer = 0, device_latency = 0;
  std::uint64_t connections = 0;
  bool connected = false;
};

class Engine {
 public:
  // Builds the controller and processor at config.sample_rate and starts the device thread. Never fails:
  // when the thread cannot be started, commands and polls still work and nothing is rendered.
  static Engine start(EngineConfig config, EnginePlatform platform = {});

  Engine(Engine&&) noexcept;
  Engine& operator=(Engine&&) noexcept;
  // Sets the stop flag and waits for the device thread to end.
  ~Engine();

  // Installs the project, keeps a copy as the current project and returns the controller's warnings.
  std::vector<std::string> set_project(const model::Project& project);
  // Hands a command to the controller.
  std::expected<void, CommandError> send(const Command& command);
  // Frees spent installs, flushes queued commands and reads meters, transport, counters and device state.
  EngineStatus poll();
  // Locks the controller for operations that are not commands (e.g. `set_pattern`).
  ControlGuard lock();

  // Whether a device thread runs (false when it could not be started, or in manual mode).
  bool has_device_thread() const noexcept;
  // Manual mode: runs the device thread's loop on the calling thread until `stop_device` (or a lost
  // processor) ends it. Does nothing when the loop already ran or a thread owns it.
  void run_device_loop();
  // Sets the stop flag (the device loop ends within one sleep slice).
  void stop_device() noexcept;

  struct Impl;

 private:
  explicit Engine(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Adds one rendered buffer (a device callback or a silent clock block) to the statistics in `Shared`:
// callback count, busy time total and maximum, frames of the last buffer, peak load in per mille of the
// buffer period (frames × 10^9 ÷ rate ns), and an overrun (load above 1000) or near miss (above 700).
// Real-time safe.
void record_buffer(Shared& shared, std::uint64_t busy_ns, std::uint32_t frames, std::uint32_t rate) noexcept;

// The silent clock's block size for a requested buffer size: clamp(frames, 16, 4096).
std::uint32_t silent_block_frames(std::uint32_t buffer_frames) noexcept;

}  // namespace tavrin::engine
