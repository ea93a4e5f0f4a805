// The engine port over a fake engine: commands, the playhead estimate, and the audition thread.
#include "state/audio_port.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "fakes.hpp"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;

// What a fake engine did, shared with the test (the audition thread writes it from its own thread).
struct EngineLog {
  // Every access to `lines` in this struct takes this mutex, as the audition thread appends while
  // a test reads.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> lines;
  engine::EngineStatus status;
  std::vector<std::string> warnings;

  void add(std::string line) {
    {
      std::lock_guard lock(mutex);
      lines.push_back(std::move(line));
    }
    cv.notify_all();
  }
  // Waits until at least `n` lines are there (the audition thread is asynchronous); the lines so far.
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    // The wait is bounded: after ten seconds it returns whatever is there, so a missing line shows
    // up as a failed check rather than a hang. More than `n` lines may come back.
    cv.wait_for(lock, 10s, [&] { return lines.size() >= n; });
    return lines;
  }
  // Waits until a line equal to `line` appears at an index of at least `from`; the lines up to it.
  std::vector<std::string> wait_for_line(const std::string& line, std::size_t from = 0) {
    std::unique_lock lock(mutex);
    // Stays 0 when the line does not come in time, which makes the result empty. A match at index
    // 3 sets it to 4, so the matching line itself is included.
    std::size_t at = 0;
    cv.wait_for(lock, 10s, [&] {
      for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i] == line) {
          at = i + 1;
          return true;
        }
      }
      return false;
    });
    return std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(at));
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// Turns a command into one line that tests compare as text. The last branch takes every type not
// named above it and reads `level_db` and `on`, so a new command type needs a branch of its own.
std::string command_text(const engine::Command& c) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, engine::Command::Play>)
          return v.tick ? fmt::format("play {}", *v.tick) : "play";
        else if constexpr (std::is_same_v<T, engine::Command::Stop>)
          return "stop";
        else if constexpr (std::is_same_v<T, engine::Command::Seek>)
          return fmt::format("seek {}", v.tick);
        else if constexpr (std::is_same_v<T, engine::Command::SetLoop>)
          return fmt::format("loop {} {}", v.region ? "region" : "none", v.on);
        else if constexpr (std::is_same_v<T, engine::Command::SetMode>)
          return fmt::format("mode {}", v.mode);
        else if constexpr (std::is_same_v<T, engine::Command::NoteOn>)
          return fmt::format("note_on {} {} {}", v.channel, v.key, v.velocity);
        else if constexpr (std::is_same_v<T, engine::Command::NoteOff>)
          return fmt::format("note_off {} {}", v.channel, v.key);
        else if constexpr (std::is_same_v<T, engine::Command::SetParam>)
          return fmt::format("param {} {}", v.target.param(), v.value);
        else
          return fmt::format("metronome {} {}", v.level_db, v.on);
      },
      c.value);
}

class FakeEngine final : public EngineLink {
 public:
  explicit FakeEngine(std::shared_ptr<EngineLog> log) : log_(std::move(log)) {}
  // Logs its own end, which lets a test see when the port's thread has let go of the engine.
  ~FakeEngine() override { log_->add("dropped"); }
  std::vector<std::string> set_project(const model::Project& p) override {
    // `add` locks the same mutex, so it has to finish before the lock below; the other order would
    // lock a non-recursive mutex twice.
    log_->add(fmt::format("set_project {} ({} channels)", p.name, p.channels.size()));
    std::lock_guard lock(log_->mutex);
    return log_->warnings;
  }
  std::expected<void, engine::CommandError> send(const engine::Command& c) override {
    log_->add(command_text(c));
    return {};
  }
  engine::EngineStatus poll() override {
    log_->add("poll");
    std::lock_guard lock(log_->mutex);
    return log_->status;
  }
  void set_pattern(std::optional<std::string> p) override { log_->add("set_pattern " + p.value_or("none")); }

 private:
  std::shared_ptr<EngineLog> log_;
};

struct PortFixture {
  std::shared_ptr<EngineLog> live = std::make_shared<EngineLog>();
  std::shared_ptr<EngineLog> preview = std::make_shared<EngineLog>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<int> makes = std::make_shared<int>(0);
  std::unique_ptr<EngineAudio> port;

  PortFixture() {
    port = std::make_unique<EngineAudio>(std::make_unique<FakeEngine>(live), std::nullopt, clock,
                                         [log = preview, makes = makes](const auto&) {
                                           ++*makes;
                                           return std::make_unique<FakeEngine>(log);
                                         });
  }
};

TEST(AudioPort, CommandsReachTheEngine) {
  PortFixture f;
  auto& p = *f.port;
  model::Project song = model::Project::create("Song");
  song.tempo_bpm = 140;
  f.live->warnings = {"ch2 plays silence"};
  EXPECT_EQ(p.set_project(song), f.live->warnings);
  EXPECT_EQ(p.tempo(), 140);
  p.set_pattern(model::PatternId("p2"));
  p.set_mode(TransportMode::Song);
  p.play(std::nullopt);
  p.play(480);
  p.stop();
  p.seek(960);
  p.set_loop(true);
  p.set_metronome(true);
  p.note_on(model::ChannelId("ch1"), 60, 90);
  p.note_off(model::ChannelId("ch1"), 60);
  p.set_param(model::ParamTarget::channel(model::ChannelId("ch1"), "pan"), 0.25f);
  // One line for each call, in call order. No loop region is set, hence "loop none"; the metronome
  // line carries a level of -12 that the test did not pass.
  const std::vector<std::string> expected = {"set_project Song (0 channels)",
                                             "set_pattern p2",
                                             "mode 1",
                                             "play",
                                             "play 480",
                                             "stop",
                                             "seek 960",
                                             "loop none true",
                                             "metronome -12 true",
                                             "note_on ch1 60 90",
                                             "note_off ch1 60",
                                             "param pan 0.25"};
  // Read without waiting: the lines must be there as soon as the calls return. The poll comes
  // after this, so the list holds no "poll".
  EXPECT_EQ(f.live->snapshot(), expected);
  EXPECT_EQ(p.poll().warnings, f.live->warnings);
}

TEST(AudioPort, PlayheadEstimateBetweenEngineUpdates) {
  PortFixture f;
  auto& p = *f.port;
  f.live->status.playing = true;
  f.live->status.sample_rate = 48000;
  f.live->status.position = 48000;  // 1 s at 120 BPM = 1920 ticks
  EXPECT_EQ(p.poll().position, 1920);
  f.clock->advance(10ms);
  auto st = p.poll();
  EXPECT_EQ(st.position, 1939);  // 480 samples more: 19.2 ticks
  EXPECT_TRUE(st.playing);
  EXPECT_EQ(st.sample_rate, 48000u);
  f.clock->advance(1s);  // stalled audio side: at most 60 ms past the last change
  // 60 ms at 1920 ticks a second is 115.2 ticks, cut to 115; without the limit the 1010 ms since
  // the anchor would count in full.
  EXPECT_EQ(p.poll().position, 1920 + 115);

  // A new engine position anchors afresh.
  f.live->status.position = 96000;
  EXPECT_EQ(p.poll().position, 3840);
  // After a seek the next poll anchors at the engine position even if unchanged.
  f.clock->advance(30ms);
  // Without the seek the 30 ms would add 57.6 ticks and give 3897. The fake only logs the seek, so
  // its position stays at 96000.
  p.seek(0);
  EXPECT_EQ(p.poll().position, 3840);

  // A clock reading earlier than the anchor gives no negative elapsed time.
  f.clock->advance(-1s);
  EXPECT_EQ(p.poll().position, 3840);

  // The output delay is taken off; below zero counts as zero.
  f.live->status.position = 100;
  f.live->status.device_latency = 512;
  // 100 samples less 512 is -412, so the estimate stops at 0.
  EXPECT_EQ(p.poll().position, 0);
}

TEST(AudioPort, StoppedEngineReportsItsOwnTicks) {
  PortFixture f;
  auto& p = *f.port;
  f.live->status.playing = false;
  // At a stop the sample position is ignored: 123456 must not show up in the result, while
  // `position_ticks` is passed on as it is.
  f.live->status.position = 123456;
  f.live->status.position_ticks = 777;
  f.live->status.sample_rate = 0;
  f.live->status.device_state = "null device (no output)";
  f.live->status.master_peak = {0.5f, 0.25f};
  auto st = p.poll();
  EXPECT_EQ(st.position, 777);
  EXPECT_FALSE(st.playing);
  EXPECT_EQ(st.sample_rate, 1u);
  EXPECT_EQ(st.device, "null device (no output)");
  EXPECT_EQ(st.master_peak, (std::pair{0.5f, 0.25f}));
  EXPECT_EQ(st.device_state, 0);
}

TEST(Audition, StopBeforeAnyPreviewStartsNothing) {
  PortFixture f;
  f.port->stop_audition();
  // Neither the thread nor its engine exists until a first preview asks for them.
  EXPECT_FALSE(f.port->audition_started());
  EXPECT_EQ(*f.makes, 0);
}

TEST(Audition, NewPreviewCutsTheCurrentOneShort) {
  PortFixture f;
  const model::Instrument synth = model::Instrument::synth();
  // The length is far beyond the ten-second waits, so a new message and not the timeout ends this
  // preview.
  f.port->audition(synth, {60, 64}, PreviewLength{3600, 0});
  auto lines = f.preview->wait_for(4);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "stop");
  EXPECT_EQ(lines[1], "set_project audition (1 channels)");
  EXPECT_EQ(lines[2], "note_on ch1 60 100");
  EXPECT_EQ(lines[3], "note_on ch1 64 100");

  f.port->audition(synth, {67}, PreviewLength{3600, 0});
  // Eleven lines: four from the first preview, four that end it (two note_off, stop, poll) and
  // three that start the second. The order shows that the old notes are released before the new
  // project is set.
  lines = f.preview->wait_for(11);
  const std::vector<std::string> expected = {"stop",
                                             "set_project audition (1 channels)",
                                             "note_on ch1 60 100",
                                             "note_on ch1 64 100",
                                             "note_off ch1 60",
                                             "note_off ch1 64",
                                             "stop",
                                             "poll",
                                             "stop",
                                             "set_project audition (1 channels)",
                                             "note_on ch1 67 100"};
  EXPECT_EQ(lines, expected);

  f.port->stop_audition();
  // Stopping adds note_off, stop and poll, which brings the eleven lines to fourteen.
  lines = f.preview->wait_for(14);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[11], "note_off ch1 67");
  EXPECT_EQ(lines[12], "stop");
  EXPECT_EQ(lines[13], "poll");
  // The second preview reused the engine of the first.
  EXPECT_EQ(*f.makes, 1);

  // Dropping the port closes the channel; the thread ends and drops its engine.
  f.port.reset();
  lines = f.preview->wait_for(15);
  EXPECT_EQ(lines.back(), "dropped");
}

// A burst of clicks while the audition thread is busy must not pile up previews: only the newest waits.
TEST(Audition, BurstOfPreviewsKeepsOnlyTheNewest) {
  auto log = std::make_shared<EngineLog>();
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  EngineAudio port(std::make_unique<FakeEngine>(std::make_shared<EngineLog>()), std::nullopt,
                   std::make_shared<ManualClock>(), [log, gate](const auto&) {
                     std::unique_lock lock(gate->mutex);
                     // The factory blocks here, so no preview can reach an engine until the test
                     // opens the gate.
                     gate->cv.wait(lock, [&] { return gate->open; });
                     return std::make_unique<FakeEngine>(log);
                   });
  // The thread is held in its engine start while the clicks arrive.
  for (std::uint8_t key = 60; key < 70; ++key)
    port.audition(model::Instrument::synth(), {key}, PreviewLength{3600, 0});
  port.stop_audition();
  port.audition(model::Instrument::synth(), {72, 76}, PreviewLength{3600, 0});
  {
    // Setting the flag under the mutex keeps the change from falling between the factory's check
    // and its wait, where the notify would be lost.
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->cv.notify_all();
  // The result runs from the first line to this note. Had an older click survived, its lines (such
  // as "note_on ch1 60 100") would stand in front and break the comparison.
  const auto lines = log->wait_for_line("note_on ch1 76 100");
  EXPECT_EQ(lines, (std::vector<std::string>{"stop", "set_project audition (1 channels)",
                                             "note_on ch1 72 100", "note_on ch1 76 100"}));
}

TEST(Audition, EmptyPreviewTimesOutAndOverlongDurationsWaitForTheNextMessage) {
  PortFixture f;
  // No keys and the shortest nonzero length: the project is still set, but there is no note line.
  f.port->audition(model::Instrument::synth(), {}, PreviewLength{0, 1});
  auto lines = f.preview->wait_for(2);
  EXPECT_EQ(lines, (std::vector<std::string>{"stop", "set_project audition (1 channels)"}));
  // A duration too large to add to the clock: the preview lasts until the next message.
  f.port->audition(model::Instrument::synth(), {72}, PreviewLength{~std::uint64_t{0}, 999'999'999});
  lines = f.preview->wait_for_line("note_on ch1 72 100");
  ASSERT_EQ(lines.back(), "note_on ch1 72 100");
  // The first preview ended (timed out or cut short) with a poll before the second one started.
  ASSERT_GE(lines.size(), 6u);
  // The last three lines are the stop, set_project and note_on of the second preview, so the
  // fourth from the end is the last line of the first one. The minimum of six is two lines to
  // start the first preview, one poll and these three.
  EXPECT_EQ(lines[lines.size() - 4], "poll");
  f.port->stop_audition();
  // Starting at the current size skips the earlier "poll", which would otherwise match at once and
  // end the wait before the stop was handled.
  lines = f.preview->wait_for_line("poll", lines.size());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "note_off ch1 72");
  EXPECT_EQ(lines[lines.size() - 2], "stop");
}

}  // namespace
}  // namespace tavrin::app

namespace tavrin::app {
namespace {

// The port over the real live engine (no device: manual mode on the null host).
TEST(AudioPort, DrivesTheLiveEngine) {
  engine::EngineConfig config;
  config.silent_clock = true;
  engine::EnginePlatform platform;
  platform.host = std::make_shared<engine::NullHost>();
  platform.manual = true;
  // No preview is asked for in this test, so the factory can be null.
  EngineAudio port(live_engine_link(engine::Engine::start(config, std::move(platform))), std::nullopt,
                   std::make_shared<ManualClock>(), nullptr);
  model::Project song = model::Project::create("Live");
  model::op::AddChannel ch;
  ch.name = "Lead";
  ch.instrument = model::Instrument::synth();
  // A failed edit would leave no "ch1" for the notes below, so the test ends here.
  ASSERT_TRUE(model::apply(song, ch));
  EXPECT_TRUE(port.set_project(song).empty());
  port.set_pattern(model::PatternId("p1"));
  port.set_mode(TransportMode::Pattern);
  port.set_loop(true);
  port.set_metronome(false);
  port.note_on(model::ChannelId("ch1"), 60, 100);
  port.note_off(model::ChannelId("ch1"), 60);
  port.note_on(model::ChannelId("ch9"), 60, 100);  // refused by the engine, dropped silently
  port.seek(0);
  const AudioStatus st = port.poll();
  EXPECT_FALSE(st.playing);
  EXPECT_EQ(st.position, 0);
  EXPECT_EQ(st.sample_rate, 48000u);
  // One peak for each mixer track, counted in the song as it is after the edit.
  EXPECT_EQ(st.peaks.size(), song.mixer.tracks.size());
}

}  // namespace
}  // namespace tavrin::app
