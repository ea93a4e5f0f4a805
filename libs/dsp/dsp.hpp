// Instrument and effect interfaces shared by every DSP object, the factory interface through which the
// engine builds them, and the small real-time helpers they all use.
//
// Threads: objects are built on the control side, then owned by exactly one thread at a time. Every
// operation marked "audio thread" never allocates, locks, blocks or throws.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::model {
struct Instrument;  // model/project.hpp
struct EffectSlot;  // model/project.hpp
}  // namespace tavrin::model

namespace tavrin::dsp {

// One stereo sample instant. Buffers are contiguous lists of frames; full scale is ±1.0.
struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;

  friend bool operator==(const StereoFrame&, const StereoFrame&) = default;
};

// The song position an effect learns once per processing block.
struct TransportInfo {
  std::uint64_t position = 0;     // play position in frames at the start of the block
  double samples_per_beat = 0.0;  // rate × 60 / bpm
  double samples_per_bar = 0.0;   // samples_per_beat × beats per bar
  bool playing = false;
};

// Accepts the rates of `info` into the receiver's own pair when they are usable: samples_per_beat finite and
// at least 1, samples_per_bar finite; samples_per_bar is then kept at least samples_per_beat. Returns false
// (and leaves the pair untouched) otherwise. Audio thread.
bool accept_transport_rates(const TransportInfo& info, double& samples_per_beat,
                            double& samples_per_bar) noexcept;

// Eight meter values that an effect with meters of its own fills in.
using MeterReadout = std::array<float, 8>;

// A channel's instrument. All operations except construction and destruction run on the owning thread
// (the audio thread once installed) and never allocate, lock or throw.
class InstrumentDsp {
 public:
  virtual ~InstrumentDsp() = default;

  // Starts a note; key and velocity above 127 count as 127; velocity 0 releases the key.
  virtual void note_on(std::uint8_t key, std::uint8_t velocity) noexcept = 0;
  // Releases every sounding voice of the key (the envelope goes to release).
  virtual void note_off(std::uint8_t key) noexcept = 0;
  // Fades every voice out quickly without a click.
  virtual void all_notes_off() noexcept = 0;
  // Stores a parameter; unknown identifiers and NaN values are ignored.
  virtual void set_param(std::string_view id, float value) noexcept = 0;
  // Overwrites every frame (1 to 64 per call; 0 does nothing).
  virtual void process(std::span<StereoFrame> frames) noexcept = 0;
  // Back to the silent state of a new object; parameters are kept.
  virtual void reset() noexcept = 0;
  // Another instrument of the same choke group started a note. Default: nothing.
  virtual void choke() noexcept {}
  // Moves every unreleased voice on from_key to to_key, gliding over `glide` frames (0 jumps).
  virtual void slide(std::uint8_t from_key, std::uint8_t to_key, std::uint32_t glide) noexcept = 0;
  // Voices that currently sound, releasing voices included.
  virtual std::uint32_t active_voices() const noexcept = 0;

  // For offline renders on several threads: splits the voices' work into `parts` pieces that may run on
  // other threads, while this object from then on only sums what they render and finishes the output.
  // Each of the parts + 1 objects must then get every call the instrument would have had (notes,
  // parameters and process, with the same frame counts), in the same order, where:
  // - a part's process call of a number comes before this object's call of that number, and at most
  //   `split_lead` calls ahead of it;
  // - a part's note call (note_on, note_off, slide, choke, all_notes_off) after its process call N comes
  //   once every other part has finished its call N (the parts learn how the others' voices are left).
  // A part leaves the frames it is given as they are. The output is the same bits as without the split.
  // Empty (the default): the instrument does not split. Control side, before the object is installed.
  virtual std::vector<std::unique_ptr<InstrumentDsp>> split_voices(std::size_t /*parts*/) { return {}; }
};

// How many process calls a part of a split instrument may run ahead of the object it feeds (the parts'
// buffers hold this many calls). With 8 the parts and the object feeding on them took turns a few calls
// at a time, each take a stage moved between threads; 64 lets each run two groups of sub-blocks at once.
inline constexpr std::size_t split_lead = 64;

// An insert effect. Same threading as InstrumentDsp.
class EffectDsp {
 public:
  virtual ~EffectDsp() = default;

  virtual void set_param(std::string_view id, float value) noexcept = 0;
  // Processes the frames in place (1 to 64 per call; 0 does nothing).
  virtual void process(std::span<StereoFrame> frames) noexcept = 0;
  // Clears all delay lines, filter and detector states.
  virtual void reset() noexcept = 0;
  virtual std::uint32_t latency_samples() const noexcept { return 0; }
  // Largest gain reduction since the previous call; restarts the maximum from the current reduction.
  virtual float gain_reduction_db() noexcept { return 0.0f; }
  virtual void set_transport(const TransportInfo& /*info*/) noexcept {}
  // Fills the readout and returns true when the effect has meters of its own.
  virtual bool meters(MeterReadout& /*out*/) noexcept { return false; }
  // `side` has the same length as `main`. Default: the side signal is ignored.
  virtual void process_sidechain(std::span<StereoFrame> main,
                                 std::span<const StereoFrame> /*side*/) noexcept {
    process(main);
  }
  // Idle skipping, for a caller about to process `frames` (1 to 64) frames of silence (±0.0): when the
  // effect has rung out so that processing them would output +0.0 frames and leave it exactly as cheap
  // bookkeeping can (its tails have ended and its parameters have settled), it does that bookkeeping and
  // returns true, and the caller uses +0.0 frames without calling `process`. Otherwise it changes nothing
  // and returns false. Default: never.
  virtual bool idle_skip(std::size_t /*frames*/) noexcept { return false; }
};

// Plays silence in place of an instrument that could not be built.
class Silent final : public InstrumentDsp {
 public:
  void note_on(std::uint8_t, std::uint8_t) noexcept override {}
  void note_off(std::uint8_t) noexcept override {}
  void all_notes_off() noexcept override {}
  void set_param(std::string_view, float) noexcept override {}
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override {}
  void slide(std::uint8_t, std::uint8_t, std::uint32_t) noexcept override {}
  std::uint32_t active_voices() const noexcept override { return 0; }
};

using InstrumentPtr = std::unique_ptr<InstrumentDsp>;
using EffectPtr = std::unique_ptr<EffectDsp>;

// Builds DSP objects for the engine. Control side only; may block on file input and process-wide caches.
// The factory keeps nothing: ownership of every result passes to the caller.
class DspFactory {
 public:
  virtual ~DspFactory() = default;
  // A fresh instrument for `rate` Hz with every parameter applied, or the reason it cannot be built.
  virtual std::expected<InstrumentPtr, std::string> instrument(const model::Instrument& instrument,
                                                               std::uint32_t rate) = 0;
  // A fresh effect for `rate` Hz with every parameter applied. Never fails.
  virtual EffectPtr effect(const model::EffectSlot& slot, std::uint32_t rate) = 0;
};

// ---- small real-time helpers shared by the DSP objects ----

// dB to gain: 0 at or below −96 dB, else 10^(dB/20).
inline float db_to_gain(float db) noexcept {
  if (!(db > -96.0f)) return 0.0f;
  return std::pow(10.0f, db / 20.0f);
}

// Recursive states are stored as 0 below 1e-15 (32-bit) and 1e-20 (64-bit).
inline float flush_small(float x) noexcept {
  return std::fabs(x) < 1e-15f ? 0.0f : x;
}
inline double flush_small(double x) noexcept {
  return std::fabs(x) < 1e-20 ? 0.0 : x;
}

// A choice parameter read as a rounded, non-negative index.
inline std::uint32_t choice_index(float value) noexcept {
  if (!(value > 0.0f)) return 0;
  const float r = std::round(value);
  return r >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<std::uint32_t>(r);
}

// Switches the floating-point unit's flush-to-zero (and denormals-are-zero) mode on for the current thread
// while it lives and restores the previous mode afterwards. Audio thread and offline renders.
class DenormalGuard {
 public:
  DenormalGuard() noexcept;
  ~DenormalGuard();
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
  std::uint32_t saved_ = 0;
};

}  // namespace tavrin::dsp
