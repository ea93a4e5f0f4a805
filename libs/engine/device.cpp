/*
 * Connects a real-time audio processor to an output device and reports its state to the
 * application. A device loop owns the processor, lends it to a stream's render callback, watches
 * the stream, and gets the processor back through a small locked slot when the callback object is
 * destroyed. When no device stream can be used, the same loop runs the processor against the clock
 * and discards the sound. Both paths feed one set of atomic statistics, which the owner's polling
 * call turns into a status snapshot. Control data has one mutex and device status another, and a
 * stop flag ends the waits in the loop. The stream must be destroyed before the loop waits for the
 * processor, since that destruction is what returns it.
 */
#include "engine/device.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "dsp/wavetable.hpp"
#include "engine/factory.hpp"
#include "engine/time.hpp"

namespace tavrin::engine {
namespace {

constexpr std::uint64_t ms_ns = 1'000'000;
// Upper bound for one processor run inside a callback; larger device buffers are split into pieces
// of this size.
constexpr std::size_t scratch_frames = 4096;
constexpr std::uint64_t processor_wait_ns = 5000 * ms_ns;
constexpr std::uint64_t watch_period_ns = 100 * ms_ns;
// Long waits are cut into slices like this one so that the stop flag is looked at between them.
constexpr std::uint64_t watch_slice_ns = 50 * ms_ns;
constexpr std::uint64_t null_slice_ns = 20 * ms_ns;
constexpr std::uint64_t null_limit_ns = 3000 * ms_ns;
constexpr std::uint64_t null_resync_ns = 500 * ms_ns;
constexpr std::uint64_t reconnect_pause_ns = 300 * ms_ns;
constexpr std::uint64_t callback_timeout_ms = 1000;
constexpr std::uint64_t default_check_ms = 2000;
constexpr std::uint64_t handback_slice_ns = 10 * ms_ns;
constexpr std::string_view thread_name = "daw-audio-device";

// The processor's way back from a stream's callback object to the device thread.
class HandBack {
 public:
  // Replaces whatever the slot holds. One processor travels back and forth, so the slot is
  // expected to be empty here.
  void give(std::unique_ptr<Processor> p) {
    std::lock_guard lock(mutex_);
    slot_ = std::move(p);
  }
  // Returns null when nothing has come back yet. Moving out of the slot empties it, so a second
  // call cannot return the same processor.
  std::unique_ptr<Processor> take() {
    std::lock_guard lock(mutex_);
    return std::move(slot_);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<Processor> slot_;
};

void atomic_max_u64(std::atomic<std::uint64_t>& a, std::uint64_t v) noexcept {
  std::uint64_t cur = a.load(std::memory_order_relaxed);
  // A failed exchange reloads cur, so the loop ends either when v is stored or when another thread
  // has stored something at least as large. Spurious failures of the weak form just cause another
  // round.
  while (cur < v && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}
void atomic_max_u32(std::atomic<std::uint32_t>& a, std::uint32_t v) noexcept {
  std::uint32_t cur = a.load(std::memory_order_relaxed);
  while (cur < v && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

}  // namespace

// Relaxed order is enough because these are independent statistics and no other data is published
// through them. A reader may therefore see the count of one buffer together with the busy time of
// the previous one.
void record_buffer(Shared& s, std::uint64_t busy_ns, std::uint32_t frames, std::uint32_t rate) noexcept {
  s.callbacks.fetch_add(1, std::memory_order_relaxed);
  s.busy_total_ns.fetch_add(busy_ns, std::memory_order_relaxed);
  atomic_max_u64(s.busy_max_ns, busy_ns);
  s.callback_frames.store(frames, std::memory_order_relaxed);
  // A rate of 0 is treated as 1 to avoid dividing by zero. For 256 frames at 48000 Hz the period
  // is about 5333333 ns, so 4000000 busy ns gives a load of 750, which counts as a near miss.
  const double period = static_cast<double>(frames) * 1e9 / static_cast<double>(std::max(rate, 1u));
  const double load = period > 0.0 ? static_cast<double>(busy_ns) * 1000.0 / period : 0.0;
  // The cap keeps the value inside 32 bits, because converting a larger double to an unsigned
  // integer would be undefined.
  const auto permille = static_cast<std::uint32_t>(std::min(load, 4.0e9));
  atomic_max_u32(s.peak_load, permille);
  if (load > 1000.0) {
    s.overruns.fetch_add(1, std::memory_order_relaxed);
  } else if (load > 700.0) {
    s.near_misses.fetch_add(1, std::memory_order_relaxed);
  }
}

namespace {

// What a running stream's render callback owns: the processor and a scratch list. Destroying it sends the
// processor back to the device thread.
class Loaned final : public StreamCallback {
 public:
  // The scratch list gets its full size here so that render does not have to allocate. The
  // handback slot is shared, so it outlives this object even if the device loop is already gone.
  Loaned(std::unique_ptr<Processor> processor, std::uint32_t channels, std::uint32_t rate,
         std::shared_ptr<Shared> shared, std::shared_ptr<Clock> clock, std::uint64_t start_ns,
         std::shared_ptr<HandBack> handback)
      : processor_(std::move(processor)),
        scratch_(scratch_frames),
        channels_(std::max(channels, 1u)),
        rate_(rate),
        shared_(std::move(shared)),
        clock_(std::move(clock)),
        start_ns_(start_ns),
        handback_(std::move(handback)) {}
  ~Loaned() override {
    // This takes a mutex, so it belongs to stream teardown and not to rendering. It also runs when
    // opening a stream fails and the host drops the callback, which is how the loop recovers the
    // processor after a failed open.
    if (processor_) handback_->give(std::move(processor_));
  }
  Loaned(const Loaned&) = delete;
  Loaned& operator=(const Loaned&) = delete;

  void render(float* out, std::uint32_t frames, std::uint32_t channels,
              double latency_seconds) noexcept override {
    AudioCallbackScope scope;  // debug hooks treat the whole callback as audio-thread code
    const std::uint64_t t0 = clock_->now_ns();
    // A callback that reports 0 channels falls back to the count the stream was configured with,
    // which the constructor raised to at least 1.
    const std::uint32_t ch = channels == 0 ? channels_ : channels;
    if (!processor_) {
      std::fill(out, out + static_cast<std::size_t>(frames) * ch, 0.0f);
    } else {
      std::size_t done = 0;
      while (done < frames) {
        // With 10000 frames the pieces are 4096, 4096 and 1808, so the scratch list is never
        // overrun.
        const std::size_t n = std::min<std::size_t>(scratch_frames, frames - done);
        processor_->run(std::span<StereoFrame>(scratch_.data(), n));
        float* o = out + done * ch;
        for (std::size_t i = 0; i < n; ++i, o += ch) {
          const StereoFrame f = scratch_[i];
          if (ch == 1) {
            // Mono output is the average of both sides: left 1.0 and right 0.5 give 0.75.
            // Averaging keeps two full-scale sides from adding up beyond full scale.
            o[0] = (f.left + f.right) * 0.5f;
          } else {
            o[0] = f.left;
            o[1] = f.right;
            // Channels past the first two are written as silence, so no old buffer contents are
            // played on them.
            for (std::uint32_t c = 2; c < ch; ++c) o[c] = 0.0f;
          }
        }
        done += n;
      }
    }
    // Converts seconds to frames: 0.01 s at 48000 Hz is 480. Zero, negative and NaN latencies all
    // fail the comparison and are stored as 0.
    const double lat = latency_seconds > 0.0 ? latency_seconds * static_cast<double>(rate_) : 0.0;
    shared_->output_latency.store(static_cast<std::uint32_t>(std::min(lat, 4.0e9)),
                                  std::memory_order_relaxed);
    const std::uint64_t t1 = clock_->now_ns();
    // This is the sign of life that watch compares with its own time. Both count milliseconds from
    // the same start time and must keep doing so.
    shared_->last_callback_ms.store((t1 - start_ns_) / ms_ns, std::memory_order_relaxed);
    record_buffer(*shared_, t1 - t0, frames, rate_);
  }

  void fault(StreamFault fault) noexcept override {
    // Other makes watch tear the stream down at its next look. The remaining faults are just
    // counted and the stream keeps running.
    if (fault == StreamFault::Other) {
      shared_->stream_error.store(true, std::memory_order_release);
    } else {
      shared_->xruns.fetch_add(1, std::memory_order_relaxed);
    }
  }

 private:
  std::unique_ptr<Processor> processor_;
  std::vector<StereoFrame> scratch_;
  std::uint32_t channels_;
  std::uint32_t rate_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Clock> clock_;
  std::uint64_t start_ns_;
  std::shared_ptr<HandBack> handback_;
};

struct OpenError {
  std::string text;
  bool retry = false;  // failed in configuring, building or starting: worth a retry at the default size
};

// The id is kept beside the stream so that watch can tell when the system's default output has
// become another device.
struct Opened {
  std::unique_ptr<OutputStream> stream;
  std::string device_id;
};

// The device thread's loop.
class DeviceLoop {
 public:
  DeviceLoop(EngineConfig config, std::shared_ptr<ControlLock> control, std::shared_ptr<DeviceShared> device,
             std::shared_ptr<Shared> shared, std::shared_ptr<AudioHost> host, std::shared_ptr<Clock> clock)
      : config_(std::move(config)),
        control_(std::move(control)),
        device_(std::move(device)),
        shared_(std::move(shared)),
        host_(std::move(host)),
        clock_(std::move(clock)),
        handback_(std::make_shared<HandBack>()) {}

  // Takes ownership for the whole life of the loop. The local proc is null while a stream has the
  // processor, and each path has to get it back before going round again.
  void run(std::unique_ptr<Processor> processor) {
    std::unique_ptr<Processor> proc = std::move(processor);
    if (config_.silent_clock) {
      if (!proc) return lost();
      null_status("silent clock", proc->rate());
      // Without the limit this returns when the stop flag is set, so a silent-clock engine never
      // reaches the code that opens devices.
      run_null(*proc, false);
      return;
    }
    std::uint32_t no_callbacks = 0;
    while (!stopped()) {
      // A processor that did not come back within the wait cannot be replaced here, so the loop
      // ends for good and leaves that state in the status.
      if (!proc) return lost();
      auto opened = open_stream(proc, true);
      if (!opened && opened.error().retry && !stopped()) {
        // The first attempt may have failed before or after the processor was moved into the
        // callback. A null proc means after, and then it has to be fetched from the handback slot.
        if (!proc) proc = wait_processor();
        if (proc) opened = open_stream(proc, false);
      }
      if (opened) {
        const std::string reason = watch(*opened->stream, opened->device_id);
        // The order matters: the callback object returns the processor from its destructor, so
        // waiting before this reset would just run into the timeout.
        opened->stream.reset();
        proc = wait_processor();
        // Counts failures in a row; any other reason sets it back to 0. The third silent stream in
        // succession is followed by about three seconds of the null clock instead of the short
        // pause, so the song keeps advancing between attempts.
        no_callbacks = reason == "no callbacks" ? no_callbacks + 1 : 0;
        if (reason == "quit") return;
        {
          std::lock_guard lock(device_->status_mutex);
          device_->status.state = "reconnecting (" + reason + ")";
          device_->status.connected = false;
          device_->status.connections = device_->connections.load();
        }
        if (!proc || no_callbacks < 3) {
          sleep_sliced(reconnect_pause_ns, watch_slice_ns);
        } else {
          run_null(*proc, true);
        }
        continue;
      }
      if (!proc) proc = wait_processor();
      null_status(opened.error().text, proc ? proc->rate() : config_.sample_rate);
      // The limited run returns after about three seconds and the loop then tries the device
      // again, so a device plugged in later is picked up.
      if (proc) run_null(*proc, true);
    }
  }

 private:
  bool stopped() const noexcept { return device_->stop.load(std::memory_order_acquire); }
  std::uint64_t since_start_ns() const noexcept {
    const std::uint64_t now = clock_->now_ns();
    // Returns 0 instead of wrapping around if the clock reads earlier than the start time.
    return now > device_->start_ns ? now - device_->start_ns : 0;
  }
  std::uint64_t now_ms() const noexcept { return since_start_ns() / ms_ns; }

  // Sleeps `ns` in slices of at most `slice`; returns early when the stop flag is set.
  void sleep_sliced(std::uint64_t ns, std::uint64_t slice) {
    const std::uint64_t end = clock_->now_ns() + ns;
    for (;;) {
      if (stopped()) return;
      const std::uint64_t now = clock_->now_ns();
      if (now >= end) return;
      clock_->sleep_ns(std::min(end - now, slice));
    }
  }

  // Waits up to 5 seconds for the processor to come back from a torn-down stream.
  std::unique_ptr<Processor> wait_processor() {
    const std::uint64_t end = clock_->now_ns() + processor_wait_ns;
    for (;;) {
      // The slot is tried before the deadline and the stop flag, so a processor that is already
      // back is returned even during shutdown.
      if (auto p = handback_->take()) return p;
      const std::uint64_t now = clock_->now_ns();
      if (now >= end || stopped()) return nullptr;
      clock_->sleep_ns(std::min(end - now, handback_slice_ns));
    }
  }

  void lost() {
    std::lock_guard lock(device_->status_mutex);
    device_->status.state = "audio processor lost";
    device_->status.connected = false;
    device_->status.connections = device_->connections.load();
  }

  void null_status(const std::string& text, std::uint32_t rate) {
    std::lock_guard lock(device_->status_mutex);
    device_->status.state = "null device (" + text + ")";
    device_->status.sample_rate = rate;
    device_->status.buffer_frames = config_.buffer_frames;
    device_->status.connected = false;
    device_->status.connections = device_->connections.load();
  }

  // Needs a non-null proc. On failures before the callback object is built, proc is untouched; on
  // a later failure it is null and the processor comes back through the handback slot. The first
  // attempt asks for the configured buffer size, the second for the device's default.
  std::expected<Opened, OpenError> open_stream(std::unique_ptr<Processor>& proc, bool first) {
    auto found = host_->default_output();
    if (!found || !found->has_value()) return std::unexpected(OpenError{"no default output device", false});
    const DeviceInfo dev = **found;
    auto format = host_->format(dev);
    if (!format) return std::unexpected(OpenError{"no output format: " + format.error(), false});
    const std::string name = dev.name.value_or("output");
    const std::uint32_t rate = format->sample_rate;
    const std::uint32_t channels = format->channels;
    // A device format the engine cannot run at fails like a stream that cannot be built.
    if (channels == 0) return std::unexpected(OpenError{"channel count must be at least 1", true});
    if (rate == 0) return std::unexpected(OpenError{"sample rate must be at least 1 Hz", true});

    // The rate must be changed while this thread still owns the processor; after the move below,
    // the render thread may be using it. The rate stays in force afterwards, so a later null run
    // continues at the last device's rate.
    if (proc->rate() != rate) proc->set_rate(rate);
    {
      // The guard ends before the host is asked to open the stream, so a slow open does not block
      // the owner's calls.
      ControlGuard c(*control_);
      if (c->sample_rate() != rate) c->set_sample_rate(rate);
    }

    StreamConfig cfg;
    cfg.channels = channels;
    cfg.sample_rate = rate;
    if (first) {
      // std::clamp requires its lower bound not to exceed the upper. If a host reports a minimum
      // above its maximum, both bounds become the maximum. In the normal case, 256 requested from
      // a range of 512 to 2048 gives 512.
      const std::uint32_t lo = std::min(format->buffer_min, format->buffer_max);
      cfg.buffer_frames = std::clamp(config_.buffer_frames, lo, format->buffer_max);
      if (cfg.buffer_frames == 0)
        return std::unexpected(OpenError{"buffer size must be greater than 0", true});
    } else {
      cfg.buffer_frames = format->buffer_default;
    }

    // Cleared before opening, because clearing later could wipe out an error the new stream has
    // already reported.
    shared_->stream_error.store(false, std::memory_order_release);
    // Gives the new stream a full timeout to make its first callback. The time left by the
    // previous stream could otherwise look like a stall at once.
    shared_->last_callback_ms.store(now_ms(), std::memory_order_release);

    auto loaned = std::make_unique<Loaned>(std::move(proc), channels, rate, shared_, clock_,
                                           device_->start_ns, handback_);
    auto stream = host_->open(dev, cfg, std::move(loaned));
    if (!stream) return std::unexpected(OpenError{name + ": " + stream.error(), true});

    // The counter rises after a successful open, so failed attempts do not count and the first
    // connection is number 1.
    const std::uint32_t connections = device_->connections.fetch_add(1) + 1;
    {
      std::lock_guard lock(device_->status_mutex);
      device_->status.state = name;
      device_->status.sample_rate = rate;
      device_->status.buffer_frames = (*stream)->buffer_frames().value_or(0);
      device_->status.connections = connections;
      device_->status.connected = true;
    }
    return Opened{std::move(*stream), dev.id};
  }

  // Watches a running stream every 100 ms until there is a reason to tear it down.
  std::string watch(OutputStream& stream, const std::string& device_id) {
    std::uint64_t last_check = now_ms();
    for (;;) {
      sleep_sliced(watch_period_ns, watch_slice_ns);
      if (stopped()) return "quit";
      if (shared_->stream_error.load(std::memory_order_acquire)) return "stream error";
      const std::uint64_t now = now_ms();
      const std::uint64_t last = shared_->last_callback_ms.load(std::memory_order_acquire);
      // The first comparison protects the unsigned subtraction, since a callback may store a newer
      // time after now was read. With the last callback at 5000 ms, the stream is given up from
      // 6001 ms on.
      if (now > last && now - last > callback_timeout_ms) return "no callbacks";
      {
        std::lock_guard lock(device_->status_mutex);
        device_->status.latency = shared_->output_latency.load(std::memory_order_relaxed);
        if (auto frames = stream.buffer_frames()) device_->status.buffer_frames = *frames;
        device_->status.connections = device_->connections.load();
      }
      // The default device is looked up about every two seconds instead of on each 100 ms round. A
      // failed lookup or a missing default leaves the running stream alone.
      if (now - last_check > default_check_ms) {
        last_check = now;
        auto current = host_->default_output();
        if (current && current->has_value() && ((*current)->id != device_id || device_id.empty()))
          return "default output device changed";
      }
    }
  }

  // Renders blocks nobody hears, paced by the clock; `limited`: returns after about 3 seconds.
  void run_null(Processor& proc, bool limited) {
    const std::uint32_t frames = silent_block_frames(config_.buffer_frames);
    std::vector<StereoFrame> scratch(frames);
    const std::uint32_t rate = proc.rate();
    // Nanoseconds per block: 256 frames at 48000 Hz give 5333333. The block size is at least 16,
    // so the scratch list is never empty.
    const auto period =
        static_cast<std::uint64_t>(static_cast<double>(frames) * 1e9 / static_cast<double>(rate));
    const std::uint64_t begin = clock_->now_ns();
    std::uint64_t next = begin;
    for (;;) {
      if (stopped()) return;
      const std::uint64_t t0 = clock_->now_ns();
      if (limited && t0 - begin >= null_limit_ns) return;
      proc.run(scratch);
      const std::uint64_t t1 = clock_->now_ns();
      record_buffer(*shared_, t1 - t0, frames, rate);
      // The deadline advances by whole periods from the previous deadline, not from the current
      // time, so small sleep errors do not add up.
      next += period;
      // After a lag of up to 500 ms the missed blocks are rendered back to back until the clock is
      // caught up. Beyond that, as after a system suspend, the backlog is dropped and pacing
      // restarts from now.
      if (t1 > next && t1 - next > null_resync_ns) next = t1;
      for (;;) {
        if (stopped()) return;
        const std::uint64_t now = clock_->now_ns();
        if (now >= next) break;
        clock_->sleep_ns(std::min(next - now, null_slice_ns));
      }
    }
  }

  EngineConfig config_;
  std::shared_ptr<ControlLock> control_;
  std::shared_ptr<DeviceShared> device_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<AudioHost> host_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<HandBack> handback_;
};

void name_this_thread() {
  // Linux thread names hold at most 15 bytes.
  const std::string name(thread_name.substr(0, 15));
  // Linux rejects a longer name with an error instead of shortening it, so the cut above is what
  // lets the name take effect.
  pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace

// For example, 0 becomes 16, 256 stays 256 and 10000 becomes 4096.
std::uint32_t silent_block_frames(std::uint32_t buffer_frames) noexcept {
  return std::clamp<std::uint32_t>(buffer_frames, 16, 4096);
}

struct Engine::Impl {
  EngineConfig config;
  std::shared_ptr<ControlLock> control = std::make_shared<ControlLock>();
  std::shared_ptr<DeviceShared> device = std::make_shared<DeviceShared>();
  std::shared_ptr<Shared> shared;
  std::shared_ptr<AudioHost> host;
  std::shared_ptr<Clock> clock;
  std::unique_ptr<Processor> processor;  // until the device loop takes it
  std::thread thread;
  // Set once the processor has been handed to a loop or lost with a failed thread start, so that
  // no second loop is started without one.
  bool loop_ran = false;

  // The loop gets a copy of the config and shares of the other objects, so host, clock and control
  // must be in place before this is called.
  DeviceLoop loop() { return DeviceLoop(config, control, device, shared, host, clock); }

  ~Impl() {
    // The flag is set before the interrupt so that a loop woken by it finds the flag and ends. The
    // clock can still be null here if start threw before assigning it.
    device->stop.store(true, std::memory_order_release);
    if (clock) clock->interrupt();
    if (thread.joinable()) thread.join();
  }
};

Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Engine::Engine(Engine&&) noexcept = default;
// Assigning over a running engine destroys its old Impl, which stops and joins that engine's
// device thread first. The engine moved from has no Impl, so its methods must not be called.
Engine& Engine::operator=(Engine&&) noexcept = default;
Engine::~Engine() = default;

Engine Engine::start(EngineConfig config, EnginePlatform platform) {
  config.sample_rate = std::max(config.sample_rate, 1u);
  auto impl = std::make_unique<Impl>();
  impl->config = config;
  impl->host = platform.host ? std::move(platform.host) : nullptr;
  impl->clock = platform.clock ? std::move(platform.clock) : steady_clock();
  std::unique_ptr<dsp::DspFactory> factory =
      platform.factory ? std::move(platform.factory) : std::make_unique<DefaultFactory>(config.assets);
  // The synthesizers' wavetables are made here, on the control side, so that a synthesizer turned to a
  // wavetable while playing never makes them on the audio thread (offline renders make them when needed).
  (void)dsp::wavetables();
  EnginePair pair = engine_pair(config.sample_rate, std::move(factory));
  // The shared statistics are taken from the controller before it is moved into the lock structure
  // on the next line.
  impl->shared = pair.controller->shared();
  impl->control->controller = std::move(pair.controller);
  impl->processor = std::move(pair.processor);
  // Written before the thread exists, because start_ns is a plain field that the device thread and
  // the callbacks read without a lock.
  impl->device->start_ns = impl->clock->now_ns();
  {
    std::lock_guard lock(impl->device->status_mutex);
    impl->device->status = DeviceStatus{"starting", config.sample_rate, 0, 0, 0, false};
  }
  // The system host is not created for a silent clock. The null host fills the pointer in that
  // case, so the loop is built with a host either way.
  if (!impl->host && !config.silent_clock) impl->host = portaudio_host();
  if (!impl->host) impl->host = std::make_shared<NullHost>();
  if (!platform.manual) {
    try {
      impl->thread = std::thread([loop = impl->loop(), p = std::move(impl->processor)]() mutable {
        name_this_thread();
        loop.run(std::move(p));
      });
      impl->loop_ran = true;
    } catch (...) {
      // No device thread: commands and polls still work, nothing is rendered. (When the thread object
      // could not be made the lambda, and the processor in it, are gone with it.)
      impl->loop_ran = true;
    }
  }
  return Engine(std::move(impl));
}

bool Engine::has_device_thread() const noexcept {
  return impl_->thread.joinable();
}

void Engine::run_device_loop() {
  // Marked before running because the call blocks until the loop ends, and the processor is gone
  // afterwards, so a second run could not work.
  if (impl_->loop_ran) return;
  impl_->loop_ran = true;
  impl_->loop().run(std::move(impl_->processor));
}

void Engine::stop_device() noexcept {
  // Does not wait for the loop to finish; joining the thread is left to the destructor.
  impl_->device->stop.store(true, std::memory_order_release);
  impl_->clock->interrupt();
}

ControlGuard Engine::lock() {
  return ControlGuard(*impl_->control);
}

std::vector<std::string> Engine::set_project(const model::Project& project) {
  // One guard covers all three calls, so the device thread cannot change the sample rate between
  // installing the project and reading its warnings.
  ControlGuard c(*impl_->control);
  c->install(project);
  c->keep_project(project);
  return c->warnings();
}

std::expected<void, CommandError> Engine::send(const Command& command) {
  ControlGuard c(*impl_->control);
  return c->send(command);
}

EngineStatus Engine::poll() {
  EngineStatus st;
  Shared& s = *impl_->shared;
  {
    ControlGuard c(*impl_->control);
    st.freed_installs = c->collect_garbage();
    c->flush();
    const Plan& plan = *c->plan();
    // True when the audio side reports the same generation as the controller. Meter slots are
    // matched to effects by their index in the plan, so until then a slot's value may belong to
    // another effect.
    st.current = s.generation.load(std::memory_order_acquire) == c->generation();
    const std::size_t strips = std::min<std::size_t>(64, plan.strips.size());
    st.peaks.reserve(strips);
    for (std::size_t i = 0; i < strips; ++i)
      st.peaks.emplace_back(atomic_take(s.peaks[2 * i]), atomic_take(s.peaks[2 * i + 1]));
    st.master_peak = {atomic_take(s.peaks[2 * (peak_pairs - 1)]),
                      atomic_take(s.peaks[2 * (peak_pairs - 1) + 1])};
    const std::size_t fx = std::min(plan.effects.size(), effect_meter_slots);
    for (std::size_t i = 0; i < fx; ++i) {
      const EffectPlan& e = plan.effects[i];
      if (e.kind == model::EffectKind::Compressor || e.kind == model::EffectKind::Limiter) {
        // The value is taken before the check, so a reading from a disabled effect or an older
        // plan is used up here and reported as 0.
        const float v = atomic_take(s.gain_reductions[i]);
        st.gain_reductions.emplace_back(e.id, e.enabled && st.current ? v : 0.0f);
      } else if ((e.kind == model::EffectKind::Multiband || e.kind == model::EffectKind::Sweeten) &&
                 e.enabled && st.current) {
        std::array<float, 8> bands{};
        for (std::size_t b = 0; b < 8; ++b)
          bands[b] = bits_float(s.band_meters[i * 8 + b].load(std::memory_order_relaxed));
        st.band_meters.emplace_back(e.id, bands);
      }
    }
    st.playing = s.playing.load(std::memory_order_relaxed);
    st.song_mode = s.mode.load(std::memory_order_relaxed) == 1;
    st.latency = s.latency.load(std::memory_order_relaxed);
    const std::int64_t pos = s.position.load(std::memory_order_relaxed);
    // While playing, the engine's latency is subtracted to give the position being heard: 48000
    // with a latency of 512 gives 47488, and early positions stop at 0. When stopped, the stored
    // position is returned as it is.
    st.position = st.playing ? std::max<std::int64_t>(0, pos - static_cast<std::int64_t>(st.latency)) : pos;
    st.position_ticks =
        sample_to_tick(st.position, sanitize_tempo(plan.tempo_bpm), std::max(plan.sample_rate, 1u));
    st.total_frames = s.total_frames.load(std::memory_order_relaxed);
    st.sample_rate = c->sample_rate();
    st.revision = plan.revision;
    st.pending_commands = c->pending();
    st.loops = s.loops.load(std::memory_order_relaxed);
    st.callbacks = s.callbacks.load(std::memory_order_relaxed);
    st.xruns = s.xruns.load(std::memory_order_relaxed);
    st.overruns = s.overruns.load(std::memory_order_relaxed);
    st.near_misses = s.near_misses.load(std::memory_order_relaxed);
    st.max_callback_us = static_cast<double>(s.busy_max_ns.load(std::memory_order_relaxed)) / 1000.0;
    // The mean is 0 before the first buffer, which avoids a division by zero. Totals are in
    // nanoseconds, so the last division gives microseconds.
    st.mean_callback_us = st.callbacks == 0
                              ? 0.0
                              : static_cast<double>(s.busy_total_ns.load(std::memory_order_relaxed)) /
                                    static_cast<double>(st.callbacks) / 1000.0;
    // Turns per mille into a fraction of the buffer period, so 750 becomes 0.75 and values above 1
    // mean an overrun.
    st.peak_load = static_cast<double>(s.peak_load.load(std::memory_order_relaxed)) / 1000.0;
    st.callback_frames = s.callback_frames.load(std::memory_order_relaxed);
    st.non_finite = s.non_finite.load(std::memory_order_relaxed);
    st.stolen_notes = s.stolen_notes.load(std::memory_order_relaxed);
    st.deferred_installs = s.deferred_installs.load(std::memory_order_relaxed);
    st.warnings = c->warnings();
  }
  // Taken after the block above has released the controller lock. Holding both would add a lock
  // order that the device thread would have to follow too.
  std::lock_guard lock(impl_->device->status_mutex);
  const DeviceStatus& d = impl_->device->status;
  st.device_state = d.state;
  st.device_rate = d.sample_rate;
  st.device_buffer = d.buffer_frames;
  st.device_latency = d.latency;
  st.connections = d.connections;
  st.connected = d.connected;
  return st;
}

}  // namespace tavrin::engine
