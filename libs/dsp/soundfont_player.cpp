/*
 * Maps instrument calls onto one synthesizer channel and applies an output gain to what it
 * renders. Notes go straight to the synthesizer, while set_param stores a target level that
 * process glides towards. The fade_ countdown links the calls: all_notes_off starts it, process
 * runs it down and then stops the voices, and note_on or reset cancels it. make_soundfont_player
 * loads the bank, creates the player and applies the stored parameters before handing it out.
 */
#include "dsp/soundfont_player.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/soundfont_file.hpp"
#include "model/params.hpp"

namespace tavrin::dsp {

std::expected<std::unique_ptr<SoundFontPlayer>, corvane::SynthesizerError> SoundFontPlayer::create(
    std::shared_ptr<const corvane::SoundFont> soundfont, std::uint16_t bank, std::uint8_t program,
    std::uint32_t rate) {
  // The steps keep a block between about 1 and 2.2 ms at the accepted rates: 64 frames at 48000 Hz
  // last 1.33 ms, as do 128 at 96000 Hz.
  const int block = rate <= 30000 ? 32 : rate <= 60000 ? 64 : rate <= 120000 ? 128 : 256;
  // Capped so that a huge rate stays a large int instead of turning negative.
  const int r = rate > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(rate);
  auto synth = corvane::Synthesizer::create(std::move(soundfont), r, block, 64);
  if (!synth) return std::unexpected(synth.error());
  std::unique_ptr<SoundFontPlayer> p(new SoundFontPlayer());
  p->synth_ = std::move(*synth);
  // A one-pole glide with a 10 ms time constant: at 48000 Hz each frame covers about 0.2% of the
  // remaining gap.
  p->coef_ = 1.0f - std::exp(-1.0f / (0.01f * static_cast<float>(rate)));
  // 5 ms, 220 frames at 44100 Hz; at least 1, because process divides by it.
  p->fade_length_ = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(0.005 * rate));
  p->bank_ = bank;
  p->program_ = std::min<std::uint8_t>(program, 127);
  p->channel_ = bank > 127 ? corvane::Synthesizer::kPercussionChannel : 0;
  p->setup_channel();
  return p;
}

void SoundFontPlayer::setup_channel() noexcept {
  corvane::Channel& ch = synth_->channel(channel_);
  if (channel_ == corvane::Synthesizer::kPercussionChannel) {
    // Bank 130 selects 2 here. Bank 128 sets nothing and keeps the bank the channel has after
    // creation or reset_channels, which is why this runs right after either.
    if (bank_ > 128) ch.set_bank(bank_ - 128);
  } else {
    ch.set_bank(bank_);
  }
  ch.patch = program_;
  apply_tune();
}

void SoundFontPlayer::apply_tune() noexcept {
  // fine_ counts hundredths: a tune of 2 with a fine of 50 gives 2.5.
  synth_->channel(channel_).tune = tune_ + fine_ * 0.01f;
}

void SoundFontPlayer::note_on(std::uint8_t key, std::uint8_t velocity) noexcept {
  // Ends a running fade at once; otherwise the new note would start at the fade's reduced gain and
  // be cut by the stop_all at its end.
  if (fade_ > 0) {
    fade_ = 0;
    synth_->stop_all();
  }
  key = std::min<std::uint8_t>(key, 127);
  velocity = std::min<std::uint8_t>(velocity, 127);
  if (velocity == 0) {
    synth_->note_off(channel_, key);
    return;
  }
  synth_->note_on(channel_, key, velocity);
}

void SoundFontPlayer::note_off(std::uint8_t key) noexcept {
  synth_->note_off(channel_, std::min<std::uint8_t>(key, 127));
}

void SoundFontPlayer::all_notes_off() noexcept {
  // A repeated call must not restart the countdown, or the gain would jump back up.
  if (fade_ > 0) return;
  if (synth_->any_active()) fade_ = fade_length_;
}

void SoundFontPlayer::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "level") {
    // Decibels to a linear factor: -6 gives about 0.5, and -60 or less is full silence.
    target_level_ = value <= -60.0f ? 0.0f : std::pow(10.0f, std::min(value, 24.0f) / 20.0f);
  } else if (id == "tune") {
    tune_ = std::clamp(value, -48.0f, 48.0f);
    apply_tune();
  } else if (id == "fine") {
    fine_ = std::clamp(value, -100.0f, 100.0f);
    apply_tune();
  }
}

void SoundFontPlayer::slide(std::uint8_t from_key, std::uint8_t to_key, std::uint32_t glide) noexcept {
  synth_->slide(channel_, std::min<std::uint8_t>(from_key, 127), std::min<std::uint8_t>(to_key, 127), glide);
}

void SoundFontPlayer::process(std::span<StereoFrame> frames) noexcept {
  // The first block after creation or reset starts at the target, so a level set beforehand does
  // not glide in.
  if (!level_applied_) {
    level_ = target_level_;
    level_applied_ = true;
  }
  std::size_t at = 0;
  while (at < frames.size()) {
    const std::size_t n = std::min(kChunk, frames.size() - at);
    synth_->render(std::span(left_).first(n), std::span(right_).first(n));
    if (fade_ == 0 && level_ == target_level_) {
      // The level has arrived: every frame of the chunk takes it as it is.
      const float g = level_;
      for (std::size_t j = 0; j < n; ++j) frames[at + j] = {g * left_[j], g * right_[j]};
      at += n;
      continue;
    }
    for (std::size_t j = 0; j < n; ++j) {
      const float next = level_ + (target_level_ - level_) * coef_;
      // The second test catches a step too small to change the float. Near 15.8 at 48000 Hz that
      // happens with a gap of about 0.0002 left, far above snap_; without it the level would stall
      // and the steady path above would not be reached.
      if (std::fabs(target_level_ - next) <= snap_ || next == level_) {
        level_ = target_level_;
      } else {
        level_ = next;
      }
      float g = level_;
      StereoFrame& out = frames[at + j];
      if (fade_ > 0) {
        g = level_ * static_cast<float>(fade_) / static_cast<float>(fade_length_);
        out = {g * left_[j], g * right_[j]};
        if (fade_ == 1) {
          fade_ = 0;
          synth_->stop_all();
          // These frames were rendered before stop_all and still hold the old voices, so they are
          // silenced.
          for (std::size_t k = j + 1; k < n; ++k) frames[at + k] = {};
          break;
        }
        --fade_;
        continue;
      }
      out = {g * left_[j], g * right_[j]};
    }
    at += n;
  }
}

void SoundFontPlayer::reset() noexcept {
  synth_->stop_all();
  synth_->reset_channels();
  fade_ = 0;
  level_applied_ = false;
  // Must follow reset_channels, to put bank, program and tuning back on the channel; the target
  // level and tuning values themselves survive a reset.
  setup_channel();
}

std::expected<InstrumentPtr, AssetError> make_soundfont_player(
    const model::Instrument::SoundFont& instrument, std::uint32_t rate,
    const std::optional<std::filesystem::path>& assets) {
  auto path = resolve_soundfont(instrument.sf_ref, assets);
  if (!path) return std::unexpected(path.error());
  auto file = load_soundfont(*path);
  if (!file) return std::unexpected(file.error());
  auto player = SoundFontPlayer::create(file->soundfont(), std::min<std::uint16_t>(instrument.bank, 16383),
                                        instrument.program, rate);
  if (!player)
    return std::unexpected(AssetError::unusable("SoundFont synthesizer: " + player.error().message()));
  const model::ParamTable table = model::soundfont_params();
  for (const model::ParamDesc& d : table) {
    const float stored = *model::stored_param(std::span(&d, 1), instrument.params, d.id);
    (*player)->set_param(d.id, d.sanitize(stored));
  }
  return InstrumentPtr(std::move(*player));
}

}  // namespace tavrin::dsp
