// The SoundFont player instrument: one program of a SoundFont 2 bank on the SoundFont core's voice engine,
// with an output level glide, tuning, a short fade for all_notes_off and per-voice glides for slides.
//
// Threads: built on the control side (make_soundfont_player loads the bank through the SoundFont cache);
// every InstrumentDsp operation runs on the owning thread and never allocates, locks or throws.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "dsp/dsp.hpp"
#include "dsp/samples.hpp"
#include "dsp/soundfont/synthesizer.hpp"
#include "model/project.hpp"

namespace tavrin::dsp {

class SoundFontPlayer final : public InstrumentDsp {
 public:
  static constexpr std::size_t kChunk = 256;

  // Fails with the synthesizer's error (the rate must be 16000..192000 Hz).
  static std::expected<std::unique_ptr<SoundFontPlayer>, corvane::SynthesizerError> create(
      std::shared_ptr<const corvane::SoundFont> soundfont, std::uint16_t bank, std::uint8_t program,
      std::uint32_t rate);

  void note_on(std::uint8_t key, std::uint8_t velocity) noexcept override;
  void note_off(std::uint8_t key) noexcept override;
  void all_notes_off() noexcept override;
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;
  void slide(std::uint8_t from_key, std::uint8_t to_key, std::uint32_t glide) noexcept override;
  std::uint32_t active_voices() const noexcept override { return synth_->active_voices(); }

  int channel() const noexcept { return channel_; }
  int block_size() const noexcept { return synth_->block_size(); }
  float target_level() const noexcept { return target_level_; }
  const corvane::Synthesizer& synthesizer() const noexcept { return *synth_; }

 private:
  SoundFontPlayer() = default;
  void setup_channel() noexcept;
  void apply_tune() noexcept;

  std::unique_ptr<corvane::Synthesizer> synth_;
  std::array<float, kChunk> left_{}, right_{};
  float level_ = 1.0f, target_level_ = 1.0f, coef_ = 0.0f, snap_ = 1e-6f;
  int channel_ = 0;
  float tune_ = 0.0f, fine_ = 0.0f;
  std::uint32_t fade_ = 0, fade_length_ = 1;
  std::uint16_t bank_ = 0;
  std::uint8_t program_ = 0;
  bool level_applied_ = false;
};

// Builds a SoundFont player for `rate` Hz from a SoundFont instrument: resolves its reference (default
// extension "sf2"), loads the bank through the SoundFont cache, selects bank and program and applies the
// parameters in descriptor order, each cleaned by its descriptor. A synthesizer failure becomes an unusable
// asset "SoundFont synthesizer: {}". Control side only.
std::expected<InstrumentPtr, AssetError> make_soundfont_player(
    const model::Instrument::SoundFont& instrument, std::uint32_t rate,
    const std::optional<std::filesystem::path>& assets);

}  // namespace tavrin::dsp
