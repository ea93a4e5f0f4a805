// The sampler instrument: plays one shared sample transposed by key relative to a root note, with a linear
// attack and release, velocity sensitivity, a start offset, one-shot mode, choke groups and slides.
//
// Threads: built on the control side (make_sampler loads the sample there); every InstrumentDsp operation
// runs on the owning thread and never allocates, locks or throws.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "dsp/dsp.hpp"
#include "dsp/samples.hpp"
#include "model/project.hpp"

namespace tavrin::dsp {

class Sampler final : public InstrumentDsp {
 public:
  static constexpr std::size_t kVoices = 12;  // at most 16 (a bit each in live_)
  static constexpr std::size_t kMaxHeld = 8;

  // Parameters start at their descriptor defaults.
  Sampler(SamplePtr sample, float rate);

  void note_on(std::uint8_t key, std::uint8_t velocity) noexcept override;
  void note_off(std::uint8_t key) noexcept override;
  void all_notes_off() noexcept override { fade_all(); }
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;
  void choke() noexcept override { fade_all(); }
  void slide(std::uint8_t from_key, std::uint8_t to_key, std::uint32_t glide) noexcept override;
  std::uint32_t active_voices() const noexcept override;

  // Read-only views for tests and the device panel.
  float gain_target() const noexcept { return gain_target_; }
  double voice_increment(std::size_t slot) const noexcept { return voices_[slot].inc; }
  const SamplePtr& sample() const noexcept { return sample_; }

 private:
  struct Voice {
    std::uint64_t age = 0;
    double pos = 0.0;
    double inc = 1.0;
    float vel_gain = 0.0f;
    float env = 0.0f;
    float env_rate = 0.0f;
    double pitch = 0.0;
    double pitch_target = 0.0;
    double glide_step = 0.0;
    std::uint32_t glide_left = 0;
    std::uint8_t key = 0;
    bool active = false;
    bool released = false;
  };

  void fade_all() noexcept;
  float fade_rate() const noexcept;

  SamplePtr sample_;
  // The sample's frames and length (the shared data never changes), and a bit per sounding voice slot,
  // for the process calls to read without reaching into the sample's record or the voices' slots.
  const StereoFrame* data_ = nullptr;
  std::size_t len_ = 0;
  std::uint16_t live_ = 0;
  float rate_;
  float gain_ = 1.0f, gain_target_ = 1.0f, gain_coef_;
  std::uint64_t counter_ = 0;
  std::array<Voice, kVoices> voices_{};
  int root_ = 60;
  float tune_ = 0.0f, fine_ = 0.0f, start_ = 0.0f, attack_ = 0.0f, release_ = 50.0f, vel_sens_ = 100.0f;
  std::uint8_t choke_ = 0;
  bool one_shot_ = true;
  bool started_ = false;  // the first process call has run
  // Every point of the sample is at most 1e30 in magnitude (NaN and infinities fail): a voice at unit
  // rate and a whole position may then copy the points instead of interpolating.
  bool unit_exact_ = false;
};

// Builds a sampler for `rate` Hz: loads the instrument's sample reference (drums from the drum cache, files
// under `assets`) and applies its parameters in descriptor order, each cleaned by its descriptor.
// Control side only.
std::expected<InstrumentPtr, AssetError> make_sampler(const model::Instrument::Sampler& instrument,
                                                      std::uint32_t rate,
                                                      const std::optional<std::filesystem::path>& assets);

}  // namespace tavrin::dsp
