/*
 * Runs the engine's device loop against a scripted sound device and a clock that moves only when
 * the loop sleeps, so seconds of reconnecting and waiting pass at once and the same way each time.
 * In most tests the loop runs on the test's own thread: each sleep advances the time and calls a
 * hook, which renders the buffers due by then, polls the engine and runs the test's script. The
 * device states seen by those polls, with their times, are what the tests compare. Separate tests
 * use a real device thread and, when asked for, the system's own host and clock.
 */
#include "engine/device.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "engine/tests/fixtures.hpp"

namespace tavrin::engine {
namespace {

constexpr std::uint64_t ms = 1'000'000;

// Time moves only when someone sleeps; every sleep then runs the test's hook.
class FakeClock final : public Clock {
 public:
  std::atomic<std::uint64_t> now{1000 * ms};
  std::function<void()> on_sleep;
  std::atomic<bool> interrupted{false};
  std::uint64_t now_ns() noexcept override { return now.load(); }
  // The time moves before the hook runs, so the hook sees the moment at which the sleeper wakes.
  // Without a hook the thread yields, because a loop whose sleeps return at once would otherwise
  // starve the thread that polls it.
  void sleep_ns(std::uint64_t ns) override {
    now += ns;
    if (on_sleep) {
      on_sleep();
    } else {
      std::this_thread::yield();
    }
  }
  // No sleep ever blocks here, so there is nothing to wake; the flag only records that the engine
  // asked.
  void interrupt() noexcept override { interrupted = true; }
};

// A stereo device at 48 kHz that accepts 64 to 1024 frames per buffer and prefers 512. The
// engine's default of 256 fits the range, so a test that changes nothing gets exactly that size.
struct FakeDevice {
  std::string id = "dev-a";
  std::optional<std::string> name = "Speakers";
  OutputFormat format{48000, 2, 64, 1024, 512};
};

class FakeHost;

// Owns the callback like a real stream, but has no thread: FakeHost::pump calls the callback. The
// members are public because the host, and one test, render through them directly.
class FakeStream final : public OutputStream {
 public:
  FakeStream(FakeHost& host, std::unique_ptr<StreamCallback> cb, StreamConfig cfg, std::uint64_t start)
      : host_(host), cb_(std::move(cb)), cfg_(cfg), start_(start) {}
  // Defined after FakeHost, whose members it uses.
  ~FakeStream() override;
  std::optional<std::uint32_t> buffer_frames() const override {
    // A size of 0 asks for the platform's own choice, which this stream cannot name.
    if (cfg_.buffer_frames == 0) return std::nullopt;
    return cfg_.buffer_frames;
  }
  FakeHost& host_;
  std::unique_ptr<StreamCallback> cb_;
  StreamConfig cfg_;
  std::uint64_t start_;
  // Frames handed out since start_. Together with the clock it tells how many buffers are due.
  std::uint64_t rendered_ = 0;
};

// A scripted platform: one default device (or none), streams that render only when `pump` is called.
class FakeHost final : public AudioHost {
 public:
  explicit FakeHost(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}

  std::expected<std::optional<DeviceInfo>, std::string> default_output() override {
    // Counted before the failure checks, so failed queries count too.
    ++queries;
    if (query_fails) return std::unexpected(std::string("query failed"));
    if (!device) return std::nullopt;
    return DeviceInfo{device->id, device->name, 0};
  }
  std::expected<OutputFormat, std::string> format(const DeviceInfo&) override {
    if (format_fails) return std::unexpected(std::string("format unreadable"));
    return device->format;
  }
  std::expected<std::unique_ptr<OutputStream>, std::string> open(
      const DeviceInfo&, const StreamConfig& cfg, std::unique_ptr<StreamCallback> cb) override {
    // Recorded before the scripted failure, so a test sees failed attempts as well. On failure the
    // callback, passed by value, is destroyed on return, and with it goes its hold on the
    // processor.
    configs.push_back(cfg);
    if (fail_opens > 0) {
      --fail_opens;
      return std::unexpected(std::string("cannot start"));
    }
    auto s = std::make_unique<FakeStream>(*this, std::move(cb), cfg, clock_->now.load());
    // The caller owns the stream; this is a plain pointer that the stream's destructor clears.
    active = s.get();
    return std::unique_ptr<OutputStream>(std::move(s));
  }

  // Renders the buffers that are due by now on the running stream (unless the device is hung).
  void pump() {
    if (active == nullptr || hung) return;
    FakeStream& s = *active;
    // For a stream of unknown size the fake platform picks 512 frames.
    const std::uint32_t buffer = s.cfg_.buffer_frames == 0 ? 512 : s.cfg_.buffer_frames;
    // Multiplied before dividing, so that parts of a second count. After 100 ms at 48 kHz 4800
    // frames are due: 18 buffers of 256 are rendered and the remaining 192 frames wait for the
    // next call.
    const std::uint64_t due = (clock_->now.load() - s.start_) * s.cfg_.sample_rate / 1'000'000'000;
    std::vector<float> buf(static_cast<std::size_t>(buffer) * s.cfg_.channels);
    while (s.rendered_ + buffer <= due) {
      // The last argument is the output latency in seconds. 0.01 at 48 kHz is the 480 frames that
      // the status reports.
      s.cb_->render(buf.data(), buffer, s.cfg_.channels, 0.01);
      s.rendered_ += buffer;
      if (record) output.insert(output.end(), buf.begin(), buf.end());
    }
  }
  void fault(StreamFault f) {
    // A fault without an open stream is dropped, as there is nobody to tell.
    if (active != nullptr) active->cb_->fault(f);
  }

  std::optional<FakeDevice> device = FakeDevice{};
  bool query_fails = false;
  bool format_fails = false;
  bool hung = false;
  bool record = false;
  bool keep_callbacks = false;  // a broken platform that never lets go of a stream's callback object
  std::vector<std::unique_ptr<StreamCallback>> kept;
  int fail_opens = 0;
  int queries = 0;
  std::vector<StreamConfig> configs;
  std::vector<float> output;
  FakeStream* active = nullptr;

 private:
  std::shared_ptr<FakeClock> clock_;
};

FakeStream::~FakeStream() {
  // Only the stream that is still current clears the pointer, in case a newer one has taken its
  // place.
  if (host_.active == this) host_.active = nullptr;
  // Keeping the callback alive keeps the processor from returning to the engine, the situation of
  // the test with a lost processor.
  if (host_.keep_callbacks) host_.kept.push_back(std::move(cb_));
}

// An engine in manual mode whose device loop runs on the test's thread: after each of the loop's sleeps
// the fake device renders what is due, the engine is polled and the script runs.
struct Rig {
  explicit Rig(EngineConfig config = {}) {
    EnginePlatform platform;
    platform.host = host;
    platform.clock = clock;
    platform.factory = test::factory();
    // Manual mode starts no device thread. The test calls run_device_loop itself, so that loop,
    // script and checks share one thread and need no locking between them.
    platform.manual = true;
    engine.emplace(Engine::start(config, std::move(platform)));
    // The hook holds the address of this Rig, so a Rig must stay where it was made.
    clock->on_sleep = [this] { step(); };
  }
  std::uint64_t now_ms() const { return (clock->now.load() - start) / ms; }
  // The order matters: the device renders first, so that the poll sees the new counters, and the
  // script runs last, so that rig.last is the state at the time it is given.
  void step() {
    host->pump();
    last = engine->poll();
    // Only changes are kept, so states is the list of transitions. Polling happens during sleeps,
    // so a state that comes and goes without one in between is not recorded.
    if (states.empty() || states.back() != last.device_state) {
      states.push_back(last.device_state);
      times.push_back(now_ms());
    }
    if (script) script(now_ms());
  }
  // Runs the loop until the script stops it (or `limit_ms` passes).
  void run(std::uint64_t limit_ms) {
    // The test's script is copied out before the member is replaced; calling the member from the
    // wrapper would make it call itself.
    auto user = script;
    script = [this, user, limit_ms](std::uint64_t t) {
      if (user) user(t);
      // The limit is checked after the test's script, so a step scheduled for the last moment
      // still runs.
      if (t >= limit_ms) engine->stop_device();
    };
    engine->run_device_loop();
  }
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  // Initializers run in the order of declaration, so this needs clock above it, and host below
  // needs it as well.
  std::uint64_t start = clock->now.load();
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(clock);
  std::optional<Engine> engine;
  std::function<void(std::uint64_t)> script;
  EngineStatus last;
  std::vector<std::string> states;
  std::vector<std::uint64_t> times;
};

// One row holds a single note from tick 0, so playback from the start is audible soon enough for
// the peak checks.
model::Project song() {
  model::Project p = test::project(1, 4, false);
  test::row(p, "ch1").notes = {test::note(0, 1920, 69, 100)};
  return p;
}

TEST(Device, StartsWithStartingStatus) {
  Rig rig;
  const EngineStatus st = rig.engine->poll();
  // The loop has not run yet, so the status shows the configured rate and no connection.
  EXPECT_EQ(st.device_state, "starting");
  EXPECT_EQ(st.device_rate, 48000u);
  EXPECT_FALSE(st.connected);
  EXPECT_EQ(st.connections, 0u);
  EXPECT_EQ(st.sample_rate, 48000u);
  EXPECT_FALSE(rig.engine->has_device_thread());
}

TEST(Device, PlaysOnTheDeviceWithTransportAndStatus) {
  Rig rig;
  ASSERT_TRUE(rig.engine->set_project(song()).empty());
  std::vector<EngineStatus> seen;
  rig.script = [&](std::uint64_t t) {
    // The status was polled before the script ran, so seen[0] shows the engine before Play takes
    // effect.
    if (t == 200) {
      seen.push_back(rig.last);
      ASSERT_TRUE(rig.engine->send(Command::Play{}).has_value());
    }
    if (t == 700) {
      seen.push_back(rig.last);
      ASSERT_TRUE(rig.engine->send(Command::Seek{960}).has_value());
    }
    if (t == 800) {
      seen.push_back(rig.last);
      ASSERT_TRUE(rig.engine->send(Command::Stop{}).has_value());
    }
    if (t == 900) seen.push_back(rig.last);
  };
  rig.run(1000);
  // The script waits for exact times, which works because the loop's sleeps land on them here. A
  // missed time shows up as a missing entry, before anything is indexed.
  ASSERT_EQ(seen.size(), 4u);
  const EngineStatus& a = seen[0];
  EXPECT_EQ(a.device_state, "Speakers");
  EXPECT_TRUE(a.connected);
  EXPECT_EQ(a.connections, 1u);
  EXPECT_EQ(a.device_rate, 48000u);
  EXPECT_EQ(a.device_buffer, 256u);
  EXPECT_EQ(a.device_latency, 480u);  // 10 ms at 48 kHz
  EXPECT_EQ(a.callback_frames, 256u);
  EXPECT_GT(a.callbacks, 30u);
  EXPECT_TRUE(a.current);
  EXPECT_FALSE(a.playing);
  EXPECT_EQ(a.peaks.size(), rig.engine->lock()->plan()->strips.size());
  const EngineStatus& b = seen[1];  // half a second of play
  EXPECT_TRUE(b.playing);
  // From 200 to 700 ms is half a second, 24000 frames. Playback moves in buffers of 256, so the
  // tolerance covers a little over two of them.
  EXPECT_NEAR(static_cast<double>(b.position), 24000.0, 600.0);
  EXPECT_NEAR(static_cast<double>(b.position_ticks), 960.0, 30.0);  // 120 BPM: a beat per half second
  EXPECT_GT(b.master_peak.first, 0.1f);
  const EngineStatus& c = seen[2];  // 100 ms after seeking to beat 2
  // Play runs at 1920 ticks per second at 120 BPM, so 100 ms after the seek to 960 adds 192.
  EXPECT_NEAR(static_cast<double>(c.position_ticks), 960.0 + 192.0, 30.0);
  EXPECT_FALSE(seen[3].playing);
  // the device-side view of the rig: everything rendered went through callbacks
  EXPECT_EQ(seen[3].total_frames, seen[3].callbacks * 256u);
  // A single open means that the stream was neither retried nor reconnected.
  EXPECT_EQ(rig.host->configs.size(), 1u);
  EXPECT_EQ(rig.host->configs[0].buffer_frames, 256u);
}

TEST(Device, BufferSizeIsClampedToTheDeviceRange) {
  struct Case {
    std::uint32_t asked, lo, hi, got;
  };
  // 8192 frames are rendered in two chunks of the 4096-frame scratch list.
  for (const Case& c : {Case{256, 64, 1024, 256}, Case{16, 64, 1024, 64}, Case{4096, 64, 1024, 1024},
                        Case{8192, 64, 8192, 8192}}) {
    EngineConfig cfg;
    cfg.buffer_frames = c.asked;
    Rig rig(cfg);
    // The device is changed after the engine was built. That is early enough, because the device
    // is first asked for when the loop runs.
    rig.host->device->format.buffer_min = c.lo;
    rig.host->device->format.buffer_max = c.hi;
    rig.run(400);
    ASSERT_EQ(rig.host->configs.size(), 1u);
    EXPECT_EQ(rig.host->configs[0].buffer_frames, c.got);
    EXPECT_EQ(rig.last.callback_frames, c.got);
    EXPECT_GT(rig.last.callbacks, 0u);
    // A buffer counts as one callback even when it is rendered in chunks, so 8192 frames also give
    // one callback each.
    EXPECT_EQ(rig.last.total_frames, rig.last.callbacks * c.got);
  }
}

TEST(Device, BufferStatistics) {
  Shared s;
  // 256 frames at 48 kHz: a period of 5,333,333 ns.
  record_buffer(s, 1'000'000, 256, 48000);  // 187 per mille
  record_buffer(s, 4'000'000, 256, 48000);  // 750: a near miss
  record_buffer(s, 6'000'000, 256, 48000);  // 1125: an overrun
  record_buffer(s, 2'000'000, 128, 48000);  // 750 of a shorter period: a near miss
  EXPECT_EQ(s.callbacks.load(), 4u);
  EXPECT_EQ(s.busy_total_ns.load(), 13'000'000u);
  EXPECT_EQ(s.busy_max_ns.load(), 6'000'000u);
  EXPECT_EQ(s.callback_frames.load(), 128u);
  // Per mille of the period: 6,000,000 / 5,333,333 gives 1125. The peak keeps the highest value,
  // while callback_frames keeps the latest buffer's size.
  EXPECT_EQ(s.peak_load.load(), 1125u);
  // An overrun is not counted as a near miss too: the two are the buffers at 750, and the one at
  // 1125 goes to overruns alone.
  EXPECT_EQ(s.near_misses.load(), 2u);
  EXPECT_EQ(s.overruns.load(), 1u);

  // The status turns them into microseconds and a share of the period.
  Rig rig;
  Shared& live = *rig.engine->lock()->shared();
  record_buffer(live, 4'000'000, 256, 48000);
  record_buffer(live, 2'000'000, 256, 48000);
  const EngineStatus st = rig.engine->poll();
  EXPECT_EQ(st.callbacks, 2u);
  EXPECT_DOUBLE_EQ(st.max_callback_us, 4000.0);
  // The mean is the total busy time over the callbacks: (4 ms + 2 ms) / 2. The second buffer used
  // 375 per mille, so only the first is a near miss.
  EXPECT_DOUBLE_EQ(st.mean_callback_us, 3000.0);
  EXPECT_DOUBLE_EQ(st.peak_load, 0.75);
  EXPECT_EQ(st.near_misses, 1u);
}

TEST(Device, HungDeviceReconnectsAndFallsBackToTheSilentClockAfterThreeTimes) {
  Rig rig;
  rig.engine->set_project(song());
  rig.script = [&](std::uint64_t t) {
    // The device stays hung for the rest of the run. Streams still open, which brings the state
    // back to "Speakers", but they never ask for a buffer, so each one stalls in turn.
    if (t == 500) rig.host->hung = true;
  };
  rig.run(9000);
  const std::vector<std::string> expected = {
      "Speakers", "reconnecting (no callbacks)", "Speakers", "reconnecting (no callbacks)",
      "Speakers", "reconnecting (no callbacks)", "Speakers"};
  ASSERT_GE(rig.states.size(), expected.size());
  // Only the first seven states are compared, as the run is long enough for the fourth stream to
  // stall as well.
  EXPECT_EQ(std::vector<std::string>(rig.states.begin(), rig.states.begin() + 7), expected);
  // The first stall is seen after more than a second without callbacks (watched every 100 ms).
  EXPECT_GT(rig.times[1], 1500u);
  EXPECT_LE(rig.times[1], 1700u);
  // A 300 ms pause before the second and third attempts.
  EXPECT_GE(rig.times[2] - rig.times[1], 300u);
  EXPECT_LE(rig.times[2] - rig.times[1], 320u);
  // After the third stall the silent clock bridges about 3 seconds, and keeps the processor running.
  EXPECT_GE(rig.times[6] - rig.times[5], 3000u);
  EXPECT_LE(rig.times[6] - rig.times[5], 3100u);
  EXPECT_EQ(rig.host->configs.size(), 4u);
  // Each successful open counts as a connection, even if the stream never renders.
  EXPECT_GT(rig.last.connections, 3u);
}

TEST(Device, SilentClockRunsTheTransportWhileNoDeviceIsThere) {
  Rig rig;
  rig.host->device.reset();
  rig.engine->set_project(song());
  std::int64_t position_at_1s = -1;
  std::uint64_t played_at = 0;
  rig.script = [&](std::uint64_t t) {
    if (played_at == 0 && t >= 100) {
      played_at = t;
      rig.engine->send(Command::Play{});
    }
    // Compared with >= rather than ==, because a block of 256 frames lasts 5.33 ms and the
    // wake-ups need not fall on whole steps of a round number.
    if (played_at != 0 && position_at_1s < 0 && t >= played_at + 1000) position_at_1s = rig.last.position;
  };
  rig.run(7000);
  ASSERT_FALSE(rig.states.empty());
  EXPECT_EQ(rig.states.front(), "null device (no default output device)");
  // The repeated searches in between do not show as a change of state.
  EXPECT_EQ(rig.states.size(), 1u);
  EXPECT_FALSE(rig.last.connected);
  EXPECT_EQ(rig.last.device_rate, 48000u);
  EXPECT_EQ(rig.last.device_buffer, 256u);
  // One second of play at 48 kHz, within about six blocks.
  EXPECT_NEAR(static_cast<double>(position_at_1s), 48000.0, 1500.0);
  EXPECT_TRUE(rig.last.playing);
  EXPECT_EQ(rig.last.callback_frames, 256u);
  // The device is asked for again about every 3 seconds.
  EXPECT_EQ(rig.host->queries, 3);
  // Without a device there is nothing to open, so the host is only queried.
  EXPECT_TRUE(rig.host->configs.empty());
}

TEST(Device, DeviceAppearingLaterIsPickedUp) {
  Rig rig;
  rig.host->device.reset();
  rig.script = [&](std::uint64_t t) {
    // The device appears at one second but is noticed only at the next search, about three seconds
    // in, so the run must last longer than that.
    if (t >= 1000 && !rig.host->device) rig.host->device = FakeDevice{};
  };
  rig.run(4000);
  EXPECT_EQ(rig.states, (std::vector<std::string>{"null device (no default output device)", "Speakers"}));
  EXPECT_TRUE(rig.last.connected);
}

TEST(Device, OpenFailureRetriesAtTheDefaultSizeThenUsesTheSilentClock) {
  Rig rig;
  rig.host->fail_opens = 2;
  rig.run(1000);
  ASSERT_EQ(rig.host->configs.size(), 2u);
  EXPECT_EQ(rig.host->configs[0].buffer_frames, 256u);
  EXPECT_EQ(rig.host->configs[1].buffer_frames, 512u);  // the device's default size
  // Both attempts fail without a sleep between them, so the first failure never appears as a state
  // of its own.
  EXPECT_EQ(rig.states, (std::vector<std::string>{"null device (Speakers: cannot start)"}));
  // The processor came back from both failed streams and runs on the silent clock.
  EXPECT_GT(rig.last.total_frames, 40000u);

  Rig once;
  once.host->fail_opens = 1;
  once.run(300);
  EXPECT_EQ(once.states, (std::vector<std::string>{"Speakers"}));
  // With one failure the second attempt, at the device's default size, succeeds and is the size
  // reported.
  EXPECT_EQ(once.last.device_buffer, 512u);
}

TEST(Device, UnusableFormatsAreReported) {
  struct Case {
    std::function<void(FakeHost&)> set;
    std::string state;
  };
  const Case cases[] = {
      {[](FakeHost& h) { h.format_fails = true; }, "null device (no output format: format unreadable)"},
      {[](FakeHost& h) { h.device->format.channels = 0; }, "null device (channel count must be at least 1)"},
      {[](FakeHost& h) { h.device->format.sample_rate = 0; },
       "null device (sample rate must be at least 1 Hz)"},
      {[](FakeHost& h) { h.query_fails = true; }, "null device (no default output device)"},
  };
  for (const Case& c : cases) {
    Rig rig;
    c.set(*rig.host);
    rig.run(500);
    // Half a second is shorter than the wait before the next search, so each case shows the result
    // of one attempt.
    EXPECT_EQ(rig.states, (std::vector<std::string>{c.state}));
    EXPECT_GT(rig.last.total_frames, 0u) << c.state;
  }
}

TEST(Device, EmptyBufferRangeRetriesAtTheDefaultSize) {
  Rig rig;
  rig.host->device->format.buffer_min = 0;
  rig.host->device->format.buffer_max = 0;
  rig.run(300);
  EXPECT_EQ(rig.states, (std::vector<std::string>{"Speakers"}));
  // No size fits a range of 0 to 0, so the engine gives up on the requested size before calling
  // open, and the one recorded attempt uses the default of 512.
  ASSERT_EQ(rig.host->configs.size(), 1u);  // the first attempt never reached the device
  EXPECT_EQ(rig.last.device_buffer, 512u);
  rig.host->device->format.buffer_default = 0;
  Rig none;
  // With a default of 0 too, the stream is opened without a fixed size. It still plays, and the
  // reported buffer is 0 because its size is unknown.
  none.host->device->format = {48000, 2, 0, 0, 0};
  none.run(300);
  EXPECT_EQ(none.states, (std::vector<std::string>{"Speakers"}));
  EXPECT_EQ(none.last.device_buffer, 0u);  // the stream cannot tell
}

TEST(Device, UnnamedDeviceShowsAsOutput) {
  Rig rig;
  rig.host->device->name.reset();
  rig.run(200);
  EXPECT_EQ(rig.states, (std::vector<std::string>{"output"}));
}

TEST(Device, DefaultDeviceChangeMovesToTheNewDeviceAndRate) {
  Rig rig;
  rig.engine->set_project(song());
  std::uint64_t changed_at = 0;
  rig.script = [&](std::uint64_t t) {
    if (t == 1000) {
      // The id differs as well as the name and the rate; the new id makes it another device.
      rig.host->device = FakeDevice{"dev-b", "Headphones", {44100, 2, 32, 2048, 256}};
      changed_at = t;
    }
  };
  rig.run(4000);
  EXPECT_EQ(rig.states, (std::vector<std::string>{"Speakers", "reconnecting (default output device changed)",
                                                  "Headphones"}));
  // The default device is checked at intervals, so the change may take a little over two seconds
  // to be seen.
  EXPECT_LE(rig.times[1] - changed_at, 2200u);
  EXPECT_EQ(rig.last.device_rate, 44100u);
  EXPECT_EQ(rig.last.sample_rate, 44100u);
  EXPECT_EQ(rig.engine->lock()->sample_rate(), 44100u);
  // The plan's positions count samples, so it has to be compiled again for the new rate before the
  // new stream plays it.
  EXPECT_EQ(rig.engine->lock()->plan()->sample_rate, 44100u);
  EXPECT_TRUE(rig.last.current);
  EXPECT_EQ(rig.last.connections, 2u);
  // A failed query or an unchanged identity changes nothing.
  Rig steady;
  steady.script = [&](std::uint64_t t) {
    // The query fails while the stream still runs. Treating that as a changed device would break
    // playback that works, so the state must stay the same over several checks.
    if (t == 1000) steady.host->query_fails = true;
  };
  steady.run(6000);
  EXPECT_EQ(steady.states, (std::vector<std::string>{"Speakers"}));
}

TEST(Device, DeviceAtAnotherRateSwitchesTheEngineAndReinstalls) {
  Rig rig;  // engine at 48 kHz
  rig.host->device->format.sample_rate = 44100;
  rig.engine->set_project(song());
  // Taken after the project was installed at 48 kHz, so a higher value later proves a second
  // install, caused by the rate of the device.
  const std::uint64_t generation = rig.engine->lock()->generation();
  rig.run(300);
  EXPECT_EQ(rig.last.sample_rate, 44100u);
  EXPECT_GT(rig.engine->lock()->generation(), generation);
  EXPECT_EQ(rig.engine->lock()->plan()->sample_rate, 44100u);
  EXPECT_EQ(rig.engine->lock()->project()->name, song().name);
  EXPECT_TRUE(rig.last.current);
  // Without a project, an empty one is installed at the device rate.
  Rig bare;
  bare.host->device->format.sample_rate = 96000;
  bare.run(200);
  EXPECT_EQ(bare.engine->lock()->plan()->sample_rate, 96000u);
}

TEST(Device, StreamErrorsReconnectAndXrunsAreOnlyCounted) {
  Rig rig;
  rig.script = [&](std::uint64_t t) {
    if (t == 300) {
      rig.host->fault(StreamFault::Underrun);
      // Two lost-buffer reports in one go: they raise the counter and leave the stream open. The
      // error at 600 ms is the one that closes it.
      rig.host->fault(StreamFault::Overrun);
    }
    if (t == 600) rig.host->fault(StreamFault::Other);
  };
  rig.run(1200);
  EXPECT_EQ(rig.states, (std::vector<std::string>{"Speakers", "reconnecting (stream error)", "Speakers"}));
  // The count survives the reconnect in between.
  EXPECT_EQ(rig.last.xruns, 2u);
  EXPECT_EQ(rig.last.connections, 2u);
}

// Renders the same note through devices of 1, 2 and 4 channels.
std::vector<float> channel_output(std::uint32_t channels) {
  Rig rig;
  rig.host->device->format.channels = channels;
  rig.host->record = true;
  rig.engine->set_project(song());
  rig.script = [&](std::uint64_t t) {
    // Sent at the same fake time in each run, so the outputs of different layouts hold the same
    // frames and can be compared sample by sample.
    if (t == 100) rig.engine->send(Command::NoteOn{"ch1", 69, 100});
  };
  rig.run(300);
  return rig.host->output;
}

TEST(Device, ChannelLayouts) {
  const std::vector<float> stereo = channel_output(2);
  const std::vector<float> mono = channel_output(1);
  const std::vector<float> quad = channel_output(4);
  ASSERT_EQ(mono.size() * 2, stereo.size());
  ASSERT_EQ(quad.size(), stereo.size() * 2);
  float loudest = 0.0f;
  for (std::size_t i = 0; i < mono.size(); ++i) {
    const float l = stereo[2 * i], r = stereo[2 * i + 1];
    // Mono is the mean of both sides, compared exactly. Devices with more channels get left and
    // right on the first two and silence on the rest.
    ASSERT_EQ(mono[i], (l + r) * 0.5f) << i;
    ASSERT_EQ(quad[4 * i], l);
    ASSERT_EQ(quad[4 * i + 1], r);
    ASSERT_EQ(quad[4 * i + 2], 0.0f);
    ASSERT_EQ(quad[4 * i + 3], 0.0f);
    loudest = std::max(loudest, std::abs(l));
  }
  // Without this, layouts that were all silent would pass every comparison above.
  EXPECT_GT(loudest, 0.1f);
}

TEST(Device, ProcessorThatNeverComesBackIsLost) {
  Rig rig;
  rig.host->keep_callbacks = true;
  rig.script = [&](std::uint64_t t) {
    if (t == 300) rig.host->fault(StreamFault::Other);
  };
  // Called without the time limit of Rig::run, since the point is that the loop gives up by
  // itself.
  rig.engine->run_device_loop();  // ends by itself
  EXPECT_EQ(rig.states, (std::vector<std::string>{"Speakers", "reconnecting (stream error)"}));
  // The new state is set only after the wait for the processor, so the first 5 seconds still show
  // "Speakers".
  EXPECT_GE(rig.times[1] - 300, 5000u);  // waited 5 seconds for the processor
  EXPECT_LE(rig.times[1] - 300, 5200u);
  EXPECT_LE(rig.now_ms() - rig.times[1], 300u);  // then the 300 ms pause, and the thread ended
  // Commands and polls still work.
  ASSERT_TRUE(rig.engine->send(Command::Play{}).has_value());
  const EngineStatus st = rig.engine->poll();
  // Read by a new poll, because the loop ended without another sleep and the recorded states stop
  // before this one.
  EXPECT_EQ(st.device_state, "audio processor lost");
  EXPECT_FALSE(st.connected);
}

TEST(Device, StoppingWhileReconnectingEndsWithinOneSlice) {
  Rig rig;
  std::uint64_t stop_at = 0;
  rig.script = [&](std::uint64_t t) {
    if (t == 300) rig.host->fault(StreamFault::Other);
    // Stops in the middle of the pause before the reconnect. The limit given to run is far away,
    // so the loop can end in time only by noticing this request.
    if (stop_at == 0 && rig.last.device_state == "reconnecting (stream error)") {
      stop_at = rig.clock->now.load();
      rig.engine->stop_device();
    }
  };
  rig.run(100000);
  ASSERT_NE(stop_at, 0u);
  // A pause is slept in slices, and the request is noticed after the current one, at most 50 ms
  // later.
  EXPECT_LE(rig.clock->now.load() - stop_at, 50 * ms);
  EXPECT_TRUE(rig.clock->interrupted);
}

TEST(Device, PollReadsAndResetsMetersAndReportsLatencyCompensatedPosition) {
  model::Project p = song();
  model::EffectSlot lim;
  lim.id = model::EffectId("fx1");
  lim.kind = model::EffectKind::Limiter;  // the test limiter delays by 64 frames
  p.track_mut(0).effects.push_back(lim);
  model::EffectSlot comp;
  comp.id = model::EffectId("fx2");
  comp.kind = model::EffectKind::Compressor;  // reports 3 dB of reduction
  p.track_mut(0).effects.push_back(comp);
  model::EffectSlot off = comp;
  off.id = model::EffectId("fx3");
  off.enabled = false;
  p.track_mut(0).effects.push_back(off);
  Rig rig;
  rig.engine->set_project(p);
  EngineStatus first, second;
  std::int64_t processor_position = 0;
  rig.clock->on_sleep = nullptr;  // the script polls itself here
  // Replaces the Rig's own hook, which polls after every sleep and would reset the meters before
  // this test reads them.
  rig.clock->on_sleep = [&] {
    rig.host->pump();
    const std::uint64_t t = rig.now_ms();
    if (t == 100) rig.engine->send(Command::Play{});
    if (t == 500) {
      first = rig.engine->poll();
      // Nothing is rendered between the two polls, so whatever differs in the second was reset by
      // the first.
      second = rig.engine->poll();
      processor_position = rig.engine->lock()->shared()->position.load();
      rig.engine->stop_device();
    }
  };
  rig.engine->run_device_loop();
  EXPECT_EQ(first.latency, 64u);
  // The reported position is that of the sound leaving the limiter, 64 frames behind the
  // processor. The compressor adds no latency.
  EXPECT_EQ(first.position, processor_position - 64);
  ASSERT_FALSE(first.peaks.empty());
  EXPECT_GT(first.peaks[0].first, 0.0f);
  EXPECT_GT(first.master_peak.first, 0.0f);
  // Every slot has an entry, the disabled one included.
  ASSERT_EQ(first.gain_reductions.size(), 3u);
  EXPECT_EQ(first.gain_reductions[0], (std::pair<std::string, float>{"fx1", 0.0f}));
  EXPECT_EQ(first.gain_reductions[1], (std::pair<std::string, float>{"fx2", 3.0f}));
  EXPECT_EQ(first.gain_reductions[2], (std::pair<std::string, float>{"fx3", 0.0f}));  // disabled
  EXPECT_EQ(second.peaks[0].first, 0.0f);
  EXPECT_EQ(second.master_peak.first, 0.0f);
  // The 3 dB were read by the first poll and no block has set them again.
  EXPECT_EQ(second.gain_reductions[1].second, 0.0f);
}

// Multiband slots publish fixed band values.
class MeterEffect final : public dsp::EffectDsp {
 public:
  void set_param(std::string_view, float) noexcept override {}
  void process(std::span<StereoFrame>) noexcept override {}
  void reset() noexcept override {}
  // Band i reads 0.1 * (i + 1), so each band can be told from the others and a shifted index would
  // be seen.
  bool meters(dsp::MeterReadout& out) noexcept override {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = 0.1f * static_cast<float>(i + 1);
    return true;
  }
};
class MeterFactory final : public test::TestFactory {
 public:
  dsp::EffectPtr effect(const model::EffectSlot& slot, std::uint32_t rate) override {
    if (slot.kind == model::EffectKind::Multiband) return std::make_unique<MeterEffect>();
    return TestFactory::effect(slot, rate);
  }
};

TEST(Device, BandMetersKeepTheirValuesAcrossPolls) {
  model::Project p = song();
  model::EffectSlot mb;
  mb.id = model::EffectId("fx7");
  mb.kind = model::EffectKind::Multiband;
  p.track_mut(0).effects.push_back(mb);
  model::EffectSlot off = mb;
  off.id = model::EffectId("fx8");
  off.enabled = false;
  p.track_mut(0).effects.push_back(off);
  auto clock = std::make_shared<FakeClock>();
  auto host = std::make_shared<FakeHost>(clock);
  // Built by hand because Rig takes the plain test factory; the final true is manual mode.
  EnginePlatform platform{host, clock, std::make_unique<MeterFactory>(), true};
  Engine engine = Engine::start({}, std::move(platform));
  engine.set_project(p);
  EngineStatus first, second;
  clock->on_sleep = [&] {
    host->pump();
    // The fake clock starts at 1000 ms, so this is 300 ms into the run.
    if (clock->now.load() >= 1300 * ms) {
      first = engine.poll();
      second = engine.poll();
      engine.stop_device();
    }
  };
  engine.run_device_loop();
  ASSERT_EQ(first.band_meters.size(), 1u);  // enabled slots only
  EXPECT_EQ(first.band_meters[0].first, "fx7");
  // Exact equality holds: the value is 0.1f times 8, and multiplying a float by a power of two
  // does not round.
  EXPECT_EQ(first.band_meters[0].second[7], 0.8f);
  // Unlike peaks and gain reductions, band values are not reset by a poll, so a second one without
  // new audio reads the same.
  EXPECT_EQ(second.band_meters, first.band_meters);
}

TEST(Device, PositionIsNeverReportedBelowZero) {
  model::Project p = song();
  model::EffectSlot lim;
  lim.id = model::EffectId("fx1");
  lim.kind = model::EffectKind::Limiter;
  p.track_mut(0).effects.push_back(lim);
  Rig rig;
  rig.engine->set_project(p);
  bool checked = false;
  rig.clock->on_sleep = [&] {
    const std::uint64_t t = rig.now_ms();
    if (t == 100) {
      // The hook has not rendered until now, so this catches up on the buffers due before Play is
      // sent.
      rig.host->pump();
      rig.engine->send(Command::Play{});
      rig.engine->poll();
      // Rendered by hand to stop inside the latency: 32 frames of two channels are 64 floats, and
      // 32 - 64 would be a position of -32.
      rig.host->active->cb_->render(std::vector<float>(64).data(), 32, 2, 0.0);  // 32 frames into play
      const EngineStatus st = rig.engine->poll();
      EXPECT_TRUE(st.playing);
      // Held at 0 until the processor is further ahead than the latency.
      EXPECT_EQ(st.position, 0);
      checked = true;
      rig.engine->stop_device();
    }
  };
  rig.engine->run_device_loop();
  EXPECT_TRUE(checked);
}

TEST(Device, SilentClockFlagNeverOpensADevice) {
  EngineConfig cfg;
  cfg.silent_clock = true;
  Rig rig(cfg);
  rig.run(500);
  EXPECT_EQ(rig.host->queries, 0);
  EXPECT_EQ(rig.states, (std::vector<std::string>{"null device (silent clock)"}));
  // Half a second is 24000 frames at most; the margin allows for the start.
  EXPECT_GT(rig.last.total_frames, 20000u);
}

TEST(Device, SilentClockRestartsItsScheduleAfterALongStall) {
  EngineConfig cfg;
  cfg.silent_clock = true;
  Rig rig(cfg);
  std::uint64_t before = 0, after = 0;
  bool jumped = false;
  rig.script = [&](std::uint64_t t) {
    if (!jumped && t >= 200) {
      jumped = true;
      before = rig.last.total_frames;
      // Moves the time without a sleep, so the loop wakes to find itself two seconds late. Done
      // once only, or the time would jump at every step.
      rig.clock->now += 2000 * ms;  // the machine stalled for two seconds
    }
    if (jumped && after == 0 && t >= 2300) after = rig.last.total_frames;
  };
  rig.run(2500);
  // About 100 ms of blocks after the stall, not the two seconds it missed.
  EXPECT_GT(after - before, 4000u);
  EXPECT_LT(after - before, 8000u);
}

TEST(Device, SilentBlockSizes) {
  // A block of 0 frames would last no time and the clock would never advance, so there is a lower
  // limit.
  EXPECT_EQ(silent_block_frames(0), 16u);
  EXPECT_EQ(silent_block_frames(256), 256u);
  EXPECT_EQ(silent_block_frames(100000), 4096u);
}

bool has_thread_named(const std::string& name) {
  // Linux lists each thread of the process as a directory here, with its name in "comm". A thread
  // that ends during the walk leaves a file that cannot be read, and it is skipped.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

// The real device thread, on a host without devices and a clock that runs as fast as the thread sleeps.
TEST(Device, ThreadedEngineRunsAndStopsOnDrop) {
  auto clock = std::make_shared<FakeClock>();
  EnginePlatform platform;
  // Having no device puts the thread on the silent clock, where the fake time passes as fast as
  // the thread can loop.
  platform.host = std::make_shared<NullHost>();
  platform.clock = clock;
  platform.factory = test::factory();
  std::optional<Engine> engine(Engine::start({}, std::move(platform)));
  EXPECT_TRUE(engine->has_device_thread());
  engine->set_project(song());
  ASSERT_TRUE(engine->send(Command::Play{}).has_value());
  EngineStatus st;
  // Bounded by a number of polls, not by time, since the fake clock says nothing about how long
  // the thread really takes. The checks after the loop fail if the bound was reached first.
  for (int i = 0; i < 2'000'000; ++i) {
    st = engine->poll();
    if (st.playing && st.position > 48000) break;
    std::this_thread::yield();
  }
  EXPECT_TRUE(st.playing);
  EXPECT_GT(st.position, 48000);
  EXPECT_EQ(st.device_state, "null device (no default output device)");
  EXPECT_TRUE(has_thread_named("daw-audio-devic"));  // the 15-byte cut of "daw-audio-device"
  engine.reset();                                    // joins the device thread
  // Checked right after the reset, which holds only because dropping the engine waits for its
  // thread to end.
  EXPECT_FALSE(has_thread_named("daw-audio-devic"));
  EXPECT_TRUE(clock->interrupted);
}

}  // namespace
}  // namespace tavrin::engine

namespace tavrin::engine {
namespace {

// Manual check on a real machine (never in CI, which has no sound card): the system's own host and clock
// for about a second. Run with --gtest_also_run_disabled_tests --gtest_filter='*RealDevice*'.
TEST(Device, DISABLED_RealDeviceSmoke) {
  Engine engine = Engine::start({});
  engine.set_project(song());
  engine.send(Command::Play{});
  EngineStatus st;
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    st = engine.poll();
  }
  // For a person to read. The casts give the 64-bit values the exact types the format names,
  // whatever the platform's own types are.
  std::printf("device: %s connected=%d rate=%u buffer=%u position=%lld callbacks=%llu\n",
              st.device_state.c_str(), st.connected ? 1 : 0, st.device_rate, st.device_buffer,
              static_cast<long long>(st.position), static_cast<unsigned long long>(st.callbacks));
  // The only check, as it also holds on a machine without a sound device, where the silent clock
  // runs the processor.
  EXPECT_GT(st.total_frames, 0u);
}

}  // namespace
}  // namespace tavrin::engine
