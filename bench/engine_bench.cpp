// bench-deps: tavrin_engine tavrin_dsp tavrin_model tavrin_base
// Engine speed: compiling a large project into a play plan (target: under 20 ms for 100 channels,
// 64 mixer strips and 50,000 notes), and the offline render speed of a 16-channel project as a
// real-time factor (seconds of audio per second of work).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "dsp/synth.hpp"
#include "engine/plan.hpp"
#include "engine/render.hpp"
#include "model/project.hpp"

namespace {

using namespace tavrin;

// Builds synthetic projects and times two stages on them: compiling a project into a plan, and
// rendering it offline to audio. One generator makes the input for both benchmarks from a few
// sizes and no randomness, so runs are comparable. The render benchmark hands the engine a factory
// that supplies either the real synthesizer or a cheap sine, with effects that do nothing in both
// cases. Comparing its two results separates the synthesizer's cost from the engine's.
model::Note make_note(std::int64_t start, std::int64_t length, std::uint8_t pitch, std::uint8_t velocity) {
  model::Note n;
  n.start = start;
  n.length = length;
  n.pitch = pitch;
  n.velocity = velocity;
  return n;
}

// channels × patterns × notes_per_row notes in patterns, each pattern played once on the playlist.
model::Project big_project(int channels, int strips, int patterns, int notes_per_row, int bars) {
  model::Project p = model::Project::create("Bench");
  p.mixer.tracks.resize(static_cast<std::size_t>(strips));
  for (int s = 0; s < strips; ++s) {
    auto& t = p.track_mut(static_cast<std::size_t>(s));
    t.name = "Insert " + std::to_string(s + 1);
    // Strips are chained in groups of four: 0 feeds 1, 1 and 2 feed 3, and 3 keeps its default
    // output. Targets have higher indices than their sources, so the routing has no cycle. A strip
    // count divisible by four keeps the targets in range.
    if (s % 4 != 3 && s + 1 < strips) t.output = static_cast<std::size_t>(s + 1 + (s % 2));
    if (s % 8 == 0 && s + 3 < strips)
      t.sends = {model::MixerSend{static_cast<std::size_t>(s + 3), -6.0f, s % 16 == 0}};
    model::EffectSlot fx;
    fx.id = model::EffectId("fx" + std::to_string(s + 1));
    fx.kind = s % 3 == 0 ? model::EffectKind::Compressor : model::EffectKind::Eq;
    t.effects = {fx};
  }
  for (int c = 0; c < channels; ++c) {
    model::Channel ch;
    ch.id = model::ChannelId("ch" + std::to_string(c + 1));
    ch.name = "Channel " + std::to_string(c + 1);
    ch.instrument = model::Instrument::synth();
    // Channels wrap around the strips: with 100 channels on 64 strips, channels at index 64 to 99
    // share strips 0 to 35.
    ch.mixer_track = static_cast<std::size_t>(c % strips);
    p.channels.push_back(std::move(ch));
  }
  p.patterns.clear();
  const std::int64_t bar = 3840;
  for (int i = 0; i < patterns; ++i) {
    model::Pattern pat;
    pat.id = model::PatternId("p" + std::to_string(i + 1));
    pat.length_bars = static_cast<std::uint32_t>(bars);
    for (int c = 0; c < channels; ++c) {
      // The key must be spelled exactly like the channel id built above, since that text is what
      // ties a row to its channel.
      auto& row = pat.rows[model::ChannelId("ch" + std::to_string(c + 1))];
      for (int n = 0; n < notes_per_row; ++n) {
        // Multiplying before dividing keeps rounding from adding up: 50 notes over 4 bars (15360
        // ticks) start at 0, 307, 614 and so on, while 64 notes fall exactly 240 ticks apart.
        const std::int64_t start = (n * bars * bar / notes_per_row);
        // Pitches stay within 48 to 83 and velocities within 60 to 119, so the 8-bit casts lose
        // nothing. Channel index 1, note 2 gets pitch 65 and velocity 86.
        row.notes.push_back(make_note(start, 240 + (n % 3) * 120,
                                      static_cast<std::uint8_t>(48 + (c * 7 + n * 5) % 36),
                                      static_cast<std::uint8_t>(60 + (n * 13) % 60)));
      }
    }
    model::AutomationLane lane;
    lane.target = model::ParamTarget::mixer_track(
        model::MixerTrackRef::track(static_cast<std::size_t>(i % strips)), "fader_db");
    lane.points = {model::AutomationPoint{0, -6.0f, model::CurveShape::Linear, 0.0f},
                   model::AutomationPoint{bars * bar, 0.0f, model::CurveShape::Curve, 0.5f}};
    pat.automation = {lane};
    p.patterns.push_back(std::move(pat));
    model::PatternClip clip;
    clip.id = model::ClipId("c" + std::to_string(i + 1));
    clip.pattern = model::PatternId("p" + std::to_string(i + 1));
    clip.track = static_cast<std::size_t>(i % 8);
    // Clips follow one another without overlap: at 4 bars each, the second starts at tick 15360.
    clip.start = i * bars * bar;
    clip.length = bars * bar;
    p.playlist.clips.push_back(clip);
  }
  return p;
}

void BM_CompilePlan(benchmark::State& state) {
  // 100 channels × 10 patterns × 50 notes = 50,000 notes on 64 strips.
  const model::Project p = big_project(100, 64, 10, 50, 4);
  std::size_t events = 0;
  for (auto _ : state) {
    engine::Plan plan = engine::compile(p, 48000, std::nullopt);
    events = plan.song.events.size();
    benchmark::DoNotOptimize(plan);
  }
  state.counters["song_notes"] = static_cast<double>(events);
}
BENCHMARK(BM_CompilePlan)->Unit(benchmark::kMillisecond);

// A factory with the real synthesizer and pass-through effects.
// A cheap instrument (one decaying sine per note) that shows the engine's own share of the work.
class Beep final : public dsp::InstrumentDsp {
 public:
  explicit Beep(std::uint32_t rate) : rate_(rate) {}
  void note_on(std::uint8_t key, std::uint8_t velocity) noexcept override {
    // Equal temperament around key 69 at 440 Hz, as radians per frame: about 0.0576 at 48 kHz,
    // doubling for every 12 keys. A new note replaces the sounding one, and the phase runs on.
    inc_ = 6.283185307179586 * 440.0 * std::pow(2.0, (key - 69) / 12.0) / rate_;
    level_ = velocity / 127.0f;
  }
  void note_off(std::uint8_t) noexcept override {}
  void all_notes_off() noexcept override { level_ = 0.0f; }
  void set_param(std::string_view, float) noexcept override {}
  void process(std::span<dsp::StereoFrame> frames) noexcept override {
    for (auto& f : frames) {
      const float s = level_ * static_cast<float>(std::sin(phase_));
      phase_ += inc_;
      // One subtraction is enough because a step is far below a full turn: even key 127 advances
      // about 1.64 radians at 48 kHz.
      if (phase_ > 6.283185307179586) phase_ -= 6.283185307179586;
      // The level halves about every 6,900 frames, or 0.14 s at 48 kHz. This is what fades a note,
      // as note-off does nothing.
      level_ *= 0.9999f;
      f = {s, s};
    }
  }
  void reset() noexcept override { level_ = 0.0f; }
  void slide(std::uint8_t, std::uint8_t, std::uint32_t) noexcept override {}
  std::uint32_t active_voices() const noexcept override { return level_ > 0.0f ? 1 : 0; }

 private:
  double rate_, phase_ = 0.0, inc_ = 0.0;
  float level_ = 0.0f;
};

class BenchFactory : public dsp::DspFactory {
 public:
  explicit BenchFactory(bool real_synth) : real_synth_(real_synth) {}
  std::expected<dsp::InstrumentPtr, std::string> instrument(const model::Instrument& inst,
                                                            std::uint32_t rate) override {
    if (!real_synth_) return std::make_unique<Beep>(rate);
    auto s = std::make_unique<dsp::Synth>(rate);
    for (const auto& d : model::synth_params()) {
      const auto v = inst.param(d.id);
      // Sets every listed parameter, using the table's default where the instrument holds no
      // value.
      s->set_param(d.id, v ? *v : d.default_value);
    }
    return s;
  }
  dsp::EffectPtr effect(const model::EffectSlot&, std::uint32_t) override {
    return std::make_unique<PassThrough>();
  }

 private:
  bool real_synth_;
  // Processing works in place, so an empty body passes the audio through unchanged.
  struct PassThrough : dsp::EffectDsp {
    void set_param(std::string_view, float) noexcept override {}
    void process(std::span<dsp::StereoFrame>) noexcept override {}
    void reset() noexcept override {}
  };
};

// state.range(0): 1 = the real synthesizer on every channel, 0 = the cheap instrument (engine overhead).
void BM_RenderRealTimeFactor(benchmark::State& state) {
  // 16 synth channels, 8 bars at 120 bpm (16 s of audio), 16 notes per bar per channel.
  const model::Project p = big_project(16, 8, 2, 64, 4);
  engine::RenderOptions o;
  o.block = 1024;
  o.sample_rate = 48000;
  double audio_seconds = 0.0, work_seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // The factory is handed over to the render, so each iteration needs a new one. Building the
    // instruments therefore counts as work.
    auto r = engine::render(p, o, std::make_unique<BenchFactory>(state.range(0) == 1));
    work_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    // Uses the length actually rendered, not the nominal 16 s.
    audio_seconds += static_cast<double>(r->audio.size()) / o.sample_rate;
    benchmark::DoNotOptimize(r->audio.data());
  }
  // A ratio of totals over all iterations: 48 s of audio in 1.5 s of work gives 32.
  state.counters["realtime_factor"] = work_seconds > 0 ? audio_seconds / work_seconds : 0.0;
}
BENCHMARK(BM_RenderRealTimeFactor)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
