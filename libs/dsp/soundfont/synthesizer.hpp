// The SoundFont core's voice engine: presets layered over instruments, generators added preset over
// instrument, a volume and a modulation envelope, a vibrato and a modulation LFO (triangles), a resonant
// low-pass filter and looped sample playback, computed per voice block of N frames.
//
// Threads: created on the control side (it allocates every voice and buffer up front); afterwards owned by
// one thread and never allocates, locks or throws. The SoundFont it reads is shared and immutable.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dsp/soundfont/soundfont.hpp"

namespace tavrin::dsp::corvane {

struct SynthesizerError {
  std::string text;
  const std::string& message() const { return text; }
};

struct Channel {
  bool percussion = false;
  std::int32_t bank = 0;
  std::int32_t patch = 0;
  float pitch_bend = 0.0f;      // -1..1
  float tune = 0.0f;            // semitones
  std::int16_t modulation = 0;  // 0..16383
  std::int16_t volume = 12800;  // 0..16383
  std::int16_t pan = 8192;      // 0..16383, centre 8192
  std::int16_t expression = 16256;
  std::int16_t bend_range = 256;  // semitones × 128 + cents
  std::int16_t coarse_tune = 0;
  std::uint16_t fine_tune = 8192;  // 8192 = none
  bool hold_pedal = false;

  explicit Channel(bool is_percussion = false);
  // Banks on the percussion channel are 128 and above.
  void set_bank(std::int32_t value) noexcept { bank = value + (percussion ? 128 : 0); }
};

class Voice;

class Synthesizer {
 public:
  static constexpr int kChannels = 16;
  static constexpr int kPercussionChannel = 9;

  // Fails when the rate is outside 16000..192000, the block size outside 8..1024 or the polyphony outside
  // 8..256.
  static std::expected<std::unique_ptr<Synthesizer>, SynthesizerError> create(
      std::shared_ptr<const SoundFont> soundfont, int sample_rate, int block_size, int max_polyphony);
  ~Synthesizer();
  Synthesizer(const Synthesizer&) = delete;
  Synthesizer& operator=(const Synthesizer&) = delete;

  void note_on(int channel, int key, int velocity) noexcept;
  void note_off(int channel, int key) noexcept;
  // Moves the playing voices of `from` on the channel to `to`, gliding over `blocks` voice blocks.
  void slide(int channel, int from, int to, std::uint32_t glide_frames) noexcept;
  // Stops every voice at once.
  void stop_all() noexcept;
  // Restores the channel table's values on all channels.
  void reset_channels() noexcept;
  // Clears `left` and `right` (same length, at most kMaxChunk) and adds every active voice.
  void render(std::span<float> left, std::span<float> right) noexcept;

  std::uint32_t active_voices() const noexcept;
  // Active voices of a channel that sound on `key` (releasing ones included).
  std::uint32_t voices_on_key(int channel, int key) const noexcept;
  bool any_active() const noexcept { return active_voices() > 0; }
  Channel& channel(int index) noexcept { return channels_[static_cast<std::size_t>(index & 15)]; }
  int block_size() const noexcept { return block_size_; }
  int sample_rate() const noexcept { return sample_rate_; }
  const SoundFont& soundfont() const noexcept { return *soundfont_; }
  // The preset a channel's bank and patch select, or null when the bank has no usable preset.
  const Preset* find_preset(std::int32_t bank, std::int32_t patch) const noexcept;

 private:
  Synthesizer() = default;
  Voice* voice_for(int channel, const InstrumentRegion& region) noexcept;

  std::shared_ptr<const SoundFont> soundfont_;
  std::map<std::int64_t, std::size_t> preset_map_;
  std::size_t default_preset_ = 0;
  std::array<Channel, kChannels> channels_;
  std::vector<std::unique_ptr<Voice>> voices_;
  std::vector<Voice*> live_;  // the sounding voices in slot order (room for every voice is reserved)
  std::vector<float> spare_;  // the block of the idle lanes of a group of filters (zeros, then ones)
  int block_size_ = 64;
  int max_polyphony_ = 64;
  int sample_rate_ = 48000;
  float master_volume_ = 1.0f;
};

}  // namespace tavrin::dsp::corvane
