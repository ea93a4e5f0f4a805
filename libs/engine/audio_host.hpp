// The engine's view of the platform's audio output: the default output device (identity, name, current
// format), output streams of 32-bit float samples with a render callback and a fault callback, and the
// monotonic clock the device thread and the silent clock are paced by. The live engine only talks to these
// interfaces, so tests drive it with a scripted host and a fake clock and never touch audio hardware.
//
// Threads: an `AudioHost` is called from one device thread at a time (it serializes its own platform
// calls). A `StreamCallback` is called on the platform's render thread while its stream runs and is
// destroyed on the thread that destroys the stream. `Clock::now_ns` may be called from any thread,
// including the render thread (it never blocks or allocates).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace tavrin::engine {

struct DeviceInfo {
  std::string id;                   // stable identity, compared to find a change of default device
  std::optional<std::string> name;  // none when it cannot be read
  std::int64_t handle = -1;         // the host's own index of the device
};

struct OutputFormat {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t buffer_min = 1;  // buffer frame size range
  std::uint32_t buffer_max = 8192;
  std::uint32_t buffer_default = 0;  // the device's default size (0: let the platform choose)
};

struct StreamConfig {
  std::uint32_t channels = 2;
  std::uint32_t sample_rate = 48000;
  std::uint32_t buffer_frames = 0;  // 0: the device's default size
};

enum class StreamFault : std::uint8_t { Underrun, Overrun, Other };

// Owned by a stream while it exists. `render` and `fault` run on the render thread: no allocation, no lock.
class StreamCallback {
 public:
  virtual ~StreamCallback() = default;
  // Fills `frames` × `channels` interleaved samples. `latency_seconds` is the time from now until the
  // first frame of this buffer is heard (playback time − callback time), 0 when unknown.
  virtual void render(float* out, std::uint32_t frames, std::uint32_t channels,
                      double latency_seconds) noexcept = 0;
  virtual void fault(StreamFault fault) noexcept = 0;
};

// A running output stream. Destroying it stops the stream and then destroys its callback object.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Frames per buffer as the stream reports them, or none when it cannot tell.
  virtual std::optional<std::uint32_t> buffer_frames() const = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The current default output device; none when there is none; an error text when the query failed.
  virtual std::expected<std::optional<DeviceInfo>, std::string> default_output() = 0;
  // The device's current output format and buffer frame size range.
  virtual std::expected<OutputFormat, std::string> format(const DeviceInfo& device) = 0;
  // Builds and starts a stream that owns `callback`. On failure the callback object is destroyed before
  // this returns and the error text says what failed.
  virtual std::expected<std::unique_ptr<OutputStream>, std::string> open(
      const DeviceInfo& device, const StreamConfig& config, std::unique_ptr<StreamCallback> callback) = 0;
};

// A host without any output device (every query answers "none").
class NullHost final : public AudioHost {
 public:
  std::expected<std::optional<DeviceInfo>, std::string> default_output() override { return std::nullopt; }
  std::expected<OutputFormat, std::string> format(const DeviceInfo&) override {
    return std::unexpected(std::string("no device"));
  }
  std::expected<std::unique_ptr<OutputStream>, std::string> open(const DeviceInfo&, const StreamConfig&,
                                                                 std::unique_ptr<StreamCallback>) override {
    return std::unexpected(std::string("no device"));
  }
};

// The system's output devices through PortAudio. Never throws; a PortAudio that cannot start behaves like
// a host whose queries fail.
std::shared_ptr<AudioHost> portaudio_host();

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic nanoseconds from an arbitrary origin. Any thread, real-time safe.
  virtual std::uint64_t now_ns() noexcept = 0;
  // Sleeps about `ns` nanoseconds (callers sleep in short slices and check their stop flag in between).
  virtual void sleep_ns(std::uint64_t ns) = 0;
  // The engine is stopping: any sleep in progress or to come may end early.
  virtual void interrupt() noexcept {}
};

// std::chrono::steady_clock and std::this_thread::sleep_for.
std::shared_ptr<Clock> steady_clock();

}  // namespace tavrin::engine
