/*
 * Passes transport, note and parameter calls to the live engine and ignores failed sends; `poll`
 * turns the engine's stepwise position reports into a moving playhead. Previews take another path:
 * `audition` puts a message in the channel, and a thread started on first use builds a one-channel
 * project from it and plays that on its own engine. The tempo stored by `set_project` and the
 * anchor (a sample position and the time it was first seen) are shared between calls: `poll` needs
 * both, and the calls that move the playhead clear the anchor time.
 */
#include "state/audio_port.hpp"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <variant>

#include "model/ops.hpp"

namespace tavrin::app {

namespace {

class LiveEngineLink final : public EngineLink {
 public:
  explicit LiveEngineLink(engine::Engine engine) : engine_(std::move(engine)) {}
  std::vector<std::string> set_project(const model::Project& project) override {
    return engine_.set_project(project);
  }
  std::expected<void, engine::CommandError> send(const engine::Command& command) override {
    return engine_.send(command);
  }
  engine::EngineStatus poll() override { return engine_.poll(); }
  void set_pattern(std::optional<std::string> pattern) override {
    auto guard = engine_.lock();
    guard->set_pattern(std::move(pattern));
  }

 private:
  engine::Engine engine_;
};

struct Preview {
  model::Instrument instrument;
  std::vector<std::uint8_t> pitches;
  PreviewLength duration;
};
struct StopMsg {};
using AuditionMsg = std::variant<Preview, StopMsg>;

}  // namespace

// The preview channel: the port sends, the audition thread receives. It keeps only the newest message: a
// preview or a stop makes every message still waiting before it pointless, so a burst of clicks never
// piles up previews behind the one being built. Closed when the port drops its sending end; a message sent
// before that is still received.
struct EngineAudio::Channel {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<AuditionMsg> queue;
  bool closed = false;

  void send(AuditionMsg msg) {
    {
      std::lock_guard lock(mutex);
      // Clearing and pushing under one lock means the receiver finds either the old message or the
      // new one, and the queue never holds more than one.
      queue.clear();
      queue.push_back(std::move(msg));
    }
    cv.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      // The queue is left alone, so `take` can still hand out a waiting message before the
      // receiver learns of the end.
      closed = true;
    }
    cv.notify_all();
  }
  // The next message; none when the channel is closed and empty.
  std::optional<AuditionMsg> recv() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return !queue.empty() || closed; });
    return take(lock);
  }
  enum class Wait : std::uint8_t { Message, Timeout, Closed };
  // Waits until `deadline` (none: without limit).
  Wait recv_until(std::optional<std::chrono::steady_clock::time_point> deadline,
                  std::optional<AuditionMsg>& out) {
    std::unique_lock lock(mutex);
    auto ready = [&] { return !queue.empty() || closed; };
    if (deadline) {
      // `wait_until` returns the predicate's value at the deadline, so a message that arrives just
      // as time runs out counts as Message, not Timeout.
      if (!cv.wait_until(lock, *deadline, ready)) return Wait::Timeout;
    } else {
      cv.wait(lock, ready);
    }
    out = take(lock);
    return out ? Wait::Message : Wait::Closed;
  }

 private:
  // The body does not use the lock; the parameter makes a caller show that it holds the mutex.
  std::optional<AuditionMsg> take(std::unique_lock<std::mutex>&) {
    if (queue.empty()) return std::nullopt;
    AuditionMsg m = std::move(queue.front());
    queue.pop_front();
    return m;
  }
};

namespace {

// now + duration on the steady clock; none when the sum does not fit.
std::optional<std::chrono::steady_clock::time_point> deadline_after(PreviewLength d) {
  using namespace std::chrono;
  const auto now = steady_clock::now();
  const auto max_rep = std::numeric_limits<steady_clock::rep>::max();
  const auto ns_per_s = duration_cast<steady_clock::duration>(seconds(1)).count();
  // The ticks left between now and the clock's largest value. Whole seconds are compared with it
  // first, so that the multiplication below cannot overflow. With nanosecond ticks, 2 s and
  // 500,000,000 ns add up to 2,500,000,000. A length that does not fit gives none, which
  // `recv_until` takes as a wait without limit.
  const auto room = max_rep - now.time_since_epoch().count();
  if (d.secs > static_cast<std::uint64_t>(room / ns_per_s)) return std::nullopt;
  const auto add = static_cast<steady_clock::rep>(d.secs) * ns_per_s +
                   duration_cast<steady_clock::duration>(nanoseconds(d.nanos)).count();
  if (add > room) return std::nullopt;
  return now + steady_clock::duration(add);
}

// Plays one preview at a time. A message that interrupts a preview becomes the next `msg`
// directly, without another `recv`. The loop ends when the channel is closed and empty; the engine
// is owned here, so it is destroyed on return.
void audition_body(std::shared_ptr<EngineAudio::Channel> rx, std::unique_ptr<EngineLink> engine) {
  using Wait = EngineAudio::Channel::Wait;
  std::optional<AuditionMsg> msg = rx->recv();
  while (msg) {
    // The preview that a stop interrupts has already been silenced at the end of the previous
    // round, so only the next message is left to wait for.
    if (std::holds_alternative<StopMsg>(*msg)) {
      msg = rx->recv();
      continue;
    }
    Preview preview = std::get<Preview>(std::move(*msg));
    model::Project project = model::Project::create("audition");
    model::op::AddChannel add;
    add.name = "audition";
    add.instrument = std::move(preview.instrument);
    auto added = model::apply(project, std::move(add));
    const model::ChannelId* channel = nullptr;
    if (added) {
      // The new channel's id is found only in the list of touched objects. A project that could
      // not take the instrument leaves `channel` null, and the preview is skipped without ending
      // the thread.
      for (const auto& t : added->touched) {
        if (const auto* c = std::get_if<model::objref::Channel>(&t.v)) {
          channel = &c->id;
          break;
        }
      }
    }
    if (channel == nullptr) {
      msg = rx->recv();
      continue;
    }
    const model::ChannelId id = *channel;
    model::op::SetChannel gain;
    gain.channel = id;
    // -12 dB scales the amplitude to about a quarter: 10^(-12/20) is roughly 0.25.
    gain.gain_db = -12.0f;
    if (!model::apply(project, std::move(gain))) {
      msg = rx->recv();
      continue;
    }
    (void)engine->send(engine::Command::Stop{});
    (void)engine->set_project(project);
    // The notes must follow `set_project`, because they name a channel that exists only in this
    // new project.
    for (std::uint8_t p : preview.pitches) (void)engine->send(engine::Command::NoteOn{id.text(), p, 100});
    std::optional<AuditionMsg> next;
    Wait w = rx->recv_until(deadline_after(preview.duration), next);
    if (w == Wait::Closed) return;
    for (std::uint8_t p : preview.pitches) (void)engine->send(engine::Command::NoteOff{id.text(), p});
    // After a full-length preview the note-offs are enough, and the thread sleeps until the next
    // message. A preview cut short also gets a Stop.
    if (w == Wait::Timeout) {
      next = rx->recv();
    } else {
      (void)engine->send(engine::Command::Stop{});
    }
    (void)engine->poll();
    msg = std::move(next);
  }
}

}  // namespace

std::unique_ptr<EngineLink> live_engine_link(engine::Engine engine) {
  return std::make_unique<LiveEngineLink>(std::move(engine));
}

EngineMaker live_engine_maker() {
  return [](const std::optional<std::filesystem::path>& assets) -> std::unique_ptr<EngineLink> {
    engine::EngineConfig config;
    config.assets = assets;
    // 256 frames at 48000 per second make a buffer of about 5.3 ms.
    config.buffer_frames = 256;
    config.sample_rate = 48000;
    config.silent_clock = false;
    return live_engine_link(engine::Engine::start(std::move(config)));
  };
}

EngineAudio::EngineAudio(std::unique_ptr<EngineLink> engine, std::optional<std::filesystem::path> assets,
                         std::shared_ptr<Clock> clock, EngineMaker audition_engines)
    : engine_(std::move(engine)),
      clock_(std::move(clock)),
      audition_engines_(std::move(audition_engines)),
      assets_(std::move(assets)) {}

EngineAudio::~EngineAudio() {
  // The live engine goes first, then the channel is closed so that the audition thread can leave
  // its loop. That thread is detached and not waited for; its own shared pointer keeps the channel
  // alive until it is done.
  engine_.reset();
  if (tx_) tx_->close();
}

std::vector<std::string> EngineAudio::set_project(const model::Project& project) {
  tempo_ = project.tempo_bpm;
  warnings_ = engine_->set_project(project);
  return warnings_;
}

void EngineAudio::set_pattern(const std::optional<model::PatternId>& pattern) {
  engine_->set_pattern(pattern ? std::optional<std::string>(pattern->text()) : std::nullopt);
}

void EngineAudio::set_mode(TransportMode mode) {
  // Without this, a `poll` that sees an unchanged sample position would go on counting from the
  // time before the change.
  anchor_time_.reset();
  (void)engine_->send(engine::Command::SetMode{static_cast<std::uint8_t>(mode)});
}

void EngineAudio::play(std::optional<std::int64_t> start) {
  anchor_time_.reset();
  (void)engine_->send(engine::Command::Play{start});
}

// The anchor needs no reset here, since `poll` clears it once the engine reports that it no longer
// plays.
void EngineAudio::stop() {
  (void)engine_->send(engine::Command::Stop{});
}

void EngineAudio::seek(std::int64_t tick) {
  anchor_time_.reset();
  (void)engine_->send(engine::Command::Seek{tick});
}

void EngineAudio::set_loop(bool on) {
  (void)engine_->send(engine::Command::SetLoop{std::nullopt, on});
}

void EngineAudio::set_metronome(bool on) {
  (void)engine_->send(engine::Command::Metronome{-12.0f, on});
}

void EngineAudio::note_on(const model::ChannelId& channel, std::uint8_t pitch, std::uint8_t velocity) {
  (void)engine_->send(engine::Command::NoteOn{channel.text(), pitch, velocity});
}

void EngineAudio::note_off(const model::ChannelId& channel, std::uint8_t pitch) {
  (void)engine_->send(engine::Command::NoteOff{channel.text(), pitch});
}

void EngineAudio::set_param(const model::ParamTarget& target, float value) {
  (void)engine_->send(engine::Command::SetParam{target, value});
}

EngineAudio::Channel& EngineAudio::audition_tx() {
  if (!tx_) {
    tx_ = std::make_shared<Channel>();
    try {
      // The thread may outlive this object, so it captures copies and not `this`. The engine is
      // made inside the thread, which keeps its start-up off the UI thread.
      std::thread thread([rx = tx_, maker = audition_engines_, assets = assets_] {
        pthread_setname_np(pthread_self(), "daw-audition");
        std::unique_ptr<EngineLink> engine = maker ? maker(assets) : nullptr;
        if (!engine) return;
        audition_body(rx, std::move(engine));
      });
      thread.detach();
    } catch (...) {
      // Without the thread, later previews are dropped.
    }
  }
  return *tx_;
}

void EngineAudio::audition(const model::Instrument& instrument, const std::vector<std::uint8_t>& pitches,
                           PreviewLength duration) {
  audition_tx().send(Preview{instrument, pitches, duration});
}

void EngineAudio::stop_audition() {
  // With no earlier `audition` there is nothing to stop, and no thread is started for it.
  if (tx_) tx_->send(StopMsg{});
}

AudioStatus EngineAudio::poll() {
  engine::EngineStatus st = engine_->poll();
  // Keeps the divisor below from being zero.
  const std::uint32_t rate = st.sample_rate < 2 ? 1 : st.sample_rate;
  AudioStatus out;
  if (!st.playing) {
    anchor_time_.reset();
    out.position = st.position_ticks;
    out.playing = false;
  } else {
    const Instant now = clock_->now();
    // A changed position sets a new anchor. While it stays the same, the time since the anchor
    // fills the gap.
    if (!anchor_time_ || st.position != anchor_samples_) {
      anchor_samples_ = st.position;
      anchor_time_ = now;
    }
    // The cap stops the estimate at most 60 ms ahead (2880 samples at 48000) when the engine's
    // position no longer moves.
    const double elapsed = std::min(seconds_since(*anchor_time_, now), 0.06);
    const double extra = std::trunc(elapsed * static_cast<double>(rate));
    double samples = static_cast<double>(anchor_samples_) + extra - static_cast<double>(st.device_latency);
    if (samples < 0.0) samples = 0.0;
    // Samples over rate and 60 give minutes, times tempo gives beats, at 960 ticks each. For
    // example, anchor 48000, 10 ms elapsed (+480) and latency 480 leave 48000 samples; at rate
    // 48000 and tempo 120 that is 1920 ticks.
    const double ticks = std::round(tempo_ * samples * 960.0 / (static_cast<double>(rate) * 60.0));
    out.position =
        ticks >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(ticks);
    out.playing = true;
  }
  out.peaks = std::move(st.peaks);
  out.reductions = std::move(st.gain_reductions);
  out.bands = std::move(st.band_meters);
  out.device = std::move(st.device_state);
  out.warnings = warnings_;
  out.master_peak = st.master_peak;
  out.sample_rate = rate;
  out.device_state = st.connected ? 1 : 0;
  return out;
}

}  // namespace tavrin::app
