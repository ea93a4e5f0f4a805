// Test instruments, effects, a factory and project builders for the engine tests.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/dsp.hpp"
#include "engine/rt.hpp"
#include "model/project.hpp"

namespace tavrin::engine::test {

using dsp::StereoFrame;

// A fixed-capacity event log that never allocates (instruments write to it on the audio thread).
struct Event {
  // The letter decides how the fields below are read: a slide keeps the source key in key, the
  // glide in value and the target key in param.
  char what = 0;  // 'n' note_on, 'f' note_off, 'a' all_notes_off, 'c' choke, 's' slide, 'p' set_param
  int instrument = 0;
  // Frames the instrument had rendered when the event arrived, so an event logged before a block
  // carries the number of that block's first frame.
  std::uint64_t frame = 0;
  int key = 0;
  int value = 0;
  float param = 0.0f;
  // A view, not a copy: the characters belong to the caller of set_param and must still exist when
  // a test reads the log.
  std::string_view id;
};
struct Log {
  std::array<Event, 1 << 16> events;
  std::atomic<std::size_t> count{0};
  std::atomic<int> destroyed_on_audio{0};
  std::atomic<int> destroyed{0};
  // Only the counters go back to zero. Old events stay in the array but are out of reach, because
  // of() stops at count.
  void clear() {
    count = 0;
    destroyed_on_audio = 0;
    destroyed = 0;
  }
  void add(const Event& e) {
    // fetch_add hands each caller its own slot, so two threads never write the same entry. The
    // count keeps rising past 65536 while the extra events are dropped.
    const std::size_t i = count.fetch_add(1);
    if (i < events.size()) events[i] = e;
  }
  // Builds a vector and so allocates: call it from the test's thread, once the writers have
  // stopped, since a slot is counted before it is filled.
  std::vector<Event> of(char what) const {
    std::vector<Event> out;
    // count can exceed the capacity after an overflow, hence the min.
    for (std::size_t i = 0; i < std::min(count.load(), events.size()); ++i)
      if (events[i].what == what) out.push_back(events[i]);
    return out;
  }
};
// One log for the whole test program. Counts carry over from one test to the next until clear() is
// called.
inline Log& log() {
  static Log l;
  return l;
}

// Sampler stand-in: an impulse of velocity/127 at the first frame of each note. Synth stand-in: a sine
// at the key's frequency with a short attack and an exponential release.
class TestInstrument : public dsp::InstrumentDsp {
 public:
  TestInstrument(bool impulse, std::uint32_t rate, int id) : impulse_(impulse), rate_(rate), id_(id) {}
  ~TestInstrument() override {
    log().destroyed.fetch_add(1);
    // Lets a test prove that the engine hands old instruments to another thread instead of
    // destroying them inside the audio callback.
    if (in_audio_callback()) log().destroyed_on_audio.fetch_add(1);
  }
  void note_on(std::uint8_t key, std::uint8_t velocity) noexcept override {
    log().add({'n', id_, frames_, key, velocity});
    // Velocity 0 acts as a note off, as in MIDI; the log then holds an 'n' followed by an 'f' for
    // the same key.
    if (velocity == 0) return note_off(key);
    for (auto& v : voices_)
      if (!v.on) {
        // Takes the first free voice. With all 16 in use the note makes no sound, though it is
        // already logged. Velocity 127 gives level 1.0, 64 gives about 0.504.
        v = Voice{true, false, key, velocity / 127.0f, 0.0, 0.0f, true};
        return;
      }
  }
  void note_off(std::uint8_t key) noexcept override {
    log().add({'f', id_, frames_, key, 0});
    // Releases each voice holding this key, so a key struck twice needs one note off. The voice
    // stays on until process() ends it.
    for (auto& v : voices_)
      if (v.on && v.key == key) v.released = true;
  }
  void all_notes_off() noexcept override {
    log().add({'a', id_, frames_, 0, 0});
    // Cuts the voices at once, without the release that note_off leads to.
    for (auto& v : voices_) v.on = false;
  }
  void set_param(std::string_view id, float value) noexcept override {
    log().add({'p', id_, frames_, 0, 0, value, id});
  }
  void process(std::span<StereoFrame> frames) noexcept override {
    for (auto& f : frames) {
      float s = 0.0f;
      for (auto& v : voices_) {
        if (!v.on) continue;
        if (impulse_) {
          // The impulse is added before the release is looked at, so a note released before its
          // first block still gives its one impulse.
          if (v.fresh) s += v.level;
          v.fresh = false;
          if (v.released) v.on = false;
          continue;
        }
        // Equal temperament around key 69 = 440 Hz; key 81 gives 880 Hz.
        const double freq = 440.0 * std::pow(2.0, (v.key - 69) / 12.0);
        // The attack reaches full level in about 100 frames. A release from full level falls below
        // 1e-4 after roughly 9200 frames, and only then is the voice free again.
        v.env = v.released ? v.env * 0.999f : std::min(v.env + 0.01f, 1.0f);
        if (v.released && v.env < 1e-4f) v.on = false;
        s += v.level * v.env * static_cast<float>(std::sin(v.phase));
        v.phase += 2.0 * M_PI * freq / rate_;
        if (v.phase > 2.0 * M_PI) v.phase -= 2.0 * M_PI;
      }
      f = StereoFrame{s, s};
    }
    // Advanced after the whole block, and left alone by reset(), so event frames keep counting
    // over the instrument's lifetime.
    frames_ += frames.size();
  }
  void reset() noexcept override {
    for (auto& v : voices_) v.on = false;
  }
  // Only recorded; the voices play on.
  void choke() noexcept override { log().add({'c', id_, frames_, 0, 0}); }
  void slide(std::uint8_t from, std::uint8_t to, std::uint32_t glide) noexcept override {
    log().add({'s', id_, frames_, from, static_cast<int>(glide), static_cast<float>(to)});
    // The pitch jumps at once, whatever the glide, while phase and envelope carry on. Released
    // voices keep their old key.
    for (auto& v : voices_)
      if (v.on && v.key == from && !v.released) v.key = to;
  }
  std::uint32_t active_voices() const noexcept override {
    std::uint32_t n = 0;
    for (const auto& v : voices_) n += v.on ? 1 : 0;
    return n;
  }

 private:
  struct Voice {
    bool on = false;
    bool released = false;
    std::uint8_t key = 0;
    float level = 0.0f;
    double phase = 0.0;
    float env = 0.0f;
    // True until the first rendered frame; it limits an impulse voice to a single non-zero sample.
    bool fresh = false;
  };
  bool impulse_;
  std::uint32_t rate_;
  int id_;
  std::uint64_t frames_ = 0;
  std::array<Voice, 16> voices_{};
};

// Test effects by kind: limiter = 64-frame delay reporting its latency; distortion = ×0.5; compressor =
// main + side, reporting 3 dB of reduction; reverb = a long one-pole ring; filter = NaN output;
// anything else passes through.
class TestEffect : public dsp::EffectDsp {
 public:
  explicit TestEffect(model::EffectKind kind) : kind_(kind) {}
  ~TestEffect() override {
    log().destroyed.fetch_add(1);
    if (in_audio_callback()) log().destroyed_on_audio.fetch_add(1);
  }
  void set_param(std::string_view id, float value) noexcept override {
    // Instrument -1 tells effect parameters from instrument ones, whose ids start at 1 when the
    // factory builds them. Effects keep no frame count, so frame is 0.
    log().add({'p', -1, 0, 0, 0, value, id});
  }
  void process(std::span<StereoFrame> frames) noexcept override {
    using K = model::EffectKind;
    for (auto& f : frames) {
      switch (kind_) {
        case K::Limiter: {
          // The swap stores the input and takes out what was stored 64 frames earlier; the first
          // 64 outputs are silent. The ring size must equal latency_samples().
          std::swap(f, ring_[pos_]);
          pos_ = (pos_ + 1) % 64;
          break;
        }
        case K::Distortion:
          f = {f.left * 0.5f, f.right * 0.5f};
          break;
        case K::Reverb:
          // Only the left input feeds the ring. An impulse of 1.0 needs about 13800 frames to fall
          // to a thousandth.
          state_ = f.left + 0.9995f * state_;
          f = {state_, state_};
          break;
        case K::Filter:
          f = {NAN, NAN};
          break;
        default:
          break;
      }
    }
  }
  void process_sidechain(std::span<StereoFrame> main, std::span<const StereoFrame> side) noexcept override {
    // The other kinds ignore the side signal. A compressor run through plain process() passes its
    // input on unchanged.
    if (kind_ != model::EffectKind::Compressor) return process(main);
    // side must hold at least as many frames as main.
    for (std::size_t i = 0; i < main.size(); ++i) {
      main[i].left += side[i].left;
      main[i].right += side[i].right;
    }
  }
  void reset() noexcept override {
    resets_++;
    state_ = 0.0f;
    // pos_ can stay where it is: with the ring all zero, the delay is 64 frames from any position.
    ring_ = {};
  }
  std::uint32_t latency_samples() const noexcept override {
    return kind_ == model::EffectKind::Limiter ? 64 : 0;
  }
  float gain_reduction_db() noexcept override { return kind_ == model::EffectKind::Compressor ? 3.0f : 0.0f; }
  int resets_ = 0;

 private:
  model::EffectKind kind_;
  std::array<StereoFrame, 64> ring_{};
  std::size_t pos_ = 0;
  float state_ = 0.0f;
};

class TestFactory : public dsp::DspFactory {
 public:
  std::expected<dsp::InstrumentPtr, std::string> instrument(const model::Instrument& inst,
                                                            std::uint32_t rate) override {
    // Counted before the kind is known, so a refused SoundFont uses up a number too. The count
    // doubles as the instrument's id in the log, starting at 1.
    ++built;
    switch (inst.kind()) {
      case model::Instrument::Kind::Sampler:
        return std::make_unique<TestInstrument>(true, rate, built);
      case model::Instrument::Kind::SynthPatch:
        return std::make_unique<TestInstrument>(false, rate, built);
      case model::Instrument::Kind::SoundFont:
        // Always refused, which gives tests a channel whose instrument fails to load.
        return std::unexpected("missing asset: " + std::get<model::Instrument::SoundFont>(inst.value).sf_ref);
    }
    return std::unexpected(std::string("?"));
  }
  dsp::EffectPtr effect(const model::EffectSlot& slot, std::uint32_t) override {
    return std::make_unique<TestEffect>(slot.kind);
  }
  int built = 0;
};

inline std::unique_ptr<dsp::DspFactory> factory() {
  return std::make_unique<TestFactory>();
}

// A project with `channels` impulse (sampler) channels ch1.. routed to insert tracks 0.., pattern p1 of
// one bar, and a clip of p1 over `bars` bars on playlist track 0 when bars > 0.
inline model::Project project(int channels = 1, std::int64_t bars = 1, bool impulse = true) {
  model::Project p = model::Project::create("Test");
  for (int i = 0; i < channels; ++i) {
    model::Channel c;
    c.id = model::ChannelId("ch" + std::to_string(i + 1));
    c.name = "Chan " + std::to_string(i + 1);
    c.instrument = impulse ? model::Instrument(model::Instrument::Sampler{"factory:drums/kick", {}})
                           : model::Instrument::synth();
    // Wraps round when there are more channels than insert tracks.
    c.mixer_track = static_cast<std::size_t>(i) % p.mixer.tracks.size();
    p.channels.push_back(std::move(c));
  }
  if (bars > 0) {
    model::PatternClip clip;
    clip.id = model::ClipId("c1");
    clip.pattern = model::PatternId("p1");
    clip.track = 0;
    clip.start = 0;
    // 3840 ticks are one bar of 4/4 at 960 ticks per quarter; two bars give 7680.
    clip.length = bars * 3840;
    p.playlist.clips.push_back(clip);
  }
  return p;
}

// The reference points into p, so p must outlive it.
inline model::PatternRow& row(model::Project& p, const std::string& channel, std::size_t pattern = 0) {
  return p.pattern_mut(pattern).rows[model::ChannelId(channel)];
}

inline void steps(model::Project& p, const std::string& channel, std::initializer_list<int> on,
                  std::uint8_t vel = 127) {
  auto& r = row(p, channel);
  // Replaces the whole row with 16 steps, so a second call does not add to the first. Indexes in
  // `on` must be 0 to 15.
  r.steps.assign(16, model::Step{false, 100});
  for (int i : on) r.steps[static_cast<std::size_t>(i)] = model::Step{true, vel};
}

inline model::Note note(std::int64_t start, std::int64_t length, std::uint8_t pitch = 60,
                        std::uint8_t vel = 127, bool slide = false) {
  model::Note n;
  n.start = start;
  n.length = length;
  n.pitch = pitch;
  n.velocity = vel;
  n.slide = slide;
  return n;
}

// A frame counts if either side is non-zero. NaN counts too, since it compares unequal to 0. With
// impulse instruments the result is the list of note starts.
inline std::vector<std::size_t> nonzero_frames(const std::vector<StereoFrame>& audio) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < audio.size(); ++i)
    if (audio[i].left != 0.0f || audio[i].right != 0.0f) out.push_back(i);
  return out;
}

}  // namespace tavrin::engine::test
