// The voice's blocks: envelopes, LFOs, pitch and filter coefficients before the oscillator, and the
// block's end, filter state and gains after it.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/soundfont/voice.hpp"

namespace tavrin::dsp::corvane {

bool Voice::make_block(const ChannelTerms& ch, float master) {
  std::int64_t step = 0;
  if (!prepare(ch, step)) return false;
  if (silent_) return finish(ch, master, skip_wave(step), true);
  return finish(ch, master, oscillate_into(step));
}

bool Voice::prepare(const ChannelTerms& ch, std::int64_t& step) {
  if (note_gain < 0.001) return false;
  if (finished_) return false;
  if (frames_played >= min_note_length_ && state == NoteState::ReleaseRequested && !ch.hold_pedal) {
    vol.start_release();
    mod_env_.start_release();
    state = NoteState::Released;
    if (loop_mode_ == LoopMode::UntilRelease) looping_ = false;
  }
  if (!vol.advance(n_)) return false;
  mod_env_.advance(n_, env_to_pitch_ != 0 || env_to_fc_ != 0);
  vib_lfo_.advance(n_);
  mod_lfo_.advance(n_);
  if (vib_to_pitch_ != 0 || ch.modulated) vib_lfo_.evaluate();
  if (mod_to_pitch_ != 0 || mod_to_fc_ != 0 || tremolo_) mod_lfo_.evaluate();
  if (glide_blocks_ > 0) {
    --glide_blocks_;
    glide_offset_ = glide_blocks_ == 0 ? 0.0 : glide_offset_ + glide_step_;
  }
  const double pitch = tune_ + scale_ * (ch.pitch + vib_lfo_.value * (vib_to_pitch_ + ch.vibrato) +
                                         mod_lfo_.value * mod_to_pitch_ + mod_env_.value * env_to_pitch_ +
                                         glide_offset_ + key - root_key_);
  if (!(pitch == last_pitch_)) {  // the same pitch gives the same step (NaN is never reused)
    last_pitch_ = pitch;
    last_step_d_ = std::floor(ratio_ * std::exp2(pitch / 12.0) * 16777216.0);
  }
  const double step_d = last_step_d_;
  // At most 65536 sample points per output frame; NaN and negatives hold the position.
  step = step_d > 0.0 ? static_cast<std::int64_t>(std::min(step_d, 1099511627776.0)) : 0;

  // Filter coefficients for this block (a silent voice's filter no longer runs).
  if (dynamic_cutoff_ && !silent_) {
    double fc = cutoff_ * std::exp2((mod_lfo_.value * mod_to_fc_ + mod_env_.value * env_to_fc_) / 1200.0);
    fc = std::clamp(fc, prev_cutoff_ * 0.5, prev_cutoff_ * 2.0);
    prev_cutoff_ = fc;
    if (fc != filter_.cutoff) filter_.set(fc, resonance_, rate_);  // the same cutoff, the same coefficients
  }
  return true;
}

bool Voice::finish(const ChannelTerms& ch, float master, int got, bool filtered) {
  if (got == 0) return false;
  if (got < n_) {
    finished_ = true;
    if (!filtered) {
      std::fill(next_.begin() + got, next_.end(), 0.0f);
      if (filter_.on) {
        for (int k = got; k < n_; ++k) next_[static_cast<std::size_t>(k)] = filter_.step(0.0f);
      }
    }
  }
  if (!filter_.on) filter_.process(next_);  // keeps the last two frames as its state

  // Gains.
  const double cv = ch.cv;
  double gain = vol.value * note_gain * cv * cv;
  if (tremolo_) gain *= std::pow(10.0, tremolo_db_ * mod_lfo_.value / 20.0);
  const double theta = (pan_ + ch.pan + 50.0) * std::numbers::pi / 200.0;
  double gl, gr;
  if (theta <= 0) {
    gl = gain, gr = 0;
  } else if (theta >= std::numbers::pi / 2) {
    gl = 0, gr = gain;
  } else {
    if (!(theta == last_theta_)) {  // the pan rarely moves: keep its cosine and sine
      last_theta_ = theta;
      last_cos_ = std::cos(theta);
      last_sin_ = std::sin(theta);
    }
    gl = gain * last_cos_, gr = gain * last_sin_;
  }
  gl *= master;
  gr *= master;
  if (first_block_) {
    prev_gain_[0] = gl, prev_gain_[1] = gr;
    first_block_ = false;
  }
  auto& m = next_mix_;
  m.new_gain[0] = gl, m.new_gain[1] = gr;
  m.block_prev = prev_gain_;
  for (int s = 0; s < 2; ++s) {
    if (prev_gain_[s] < 0.001 && m.new_gain[s] < 0.001) {
      m.mode[s] = 0;
    } else if (std::fabs(m.new_gain[s] - prev_gain_[s]) < 0.001) {
      m.mode[s] = 1;
    } else {
      m.mode[s] = 2;
      m.ramp[s] = (m.new_gain[s] - prev_gain_[s]) / n_;
    }
  }
  prev_gain_ = m.new_gain;
  frames_played += static_cast<std::uint64_t>(n_);
  // From the decay on the envelope only falls; without a tremolo, and with the channel's volume and
  // expression factor and the pan's cosine and sine at most 1, no later gain of either side exceeds this
  // product (every factor of it at most 1 rounds it no higher). Below the mixing's threshold, with a
  // margin far above the exponential's rounding, every later block of this voice adds nothing: its
  // oscillator and filter need not run again (their values would never be heard), only the envelope and
  // the wave position, which end the voice, still advance.
  if (!tremolo_ && (vol.stage == Stage::Decay || vol.stage == Stage::Release) &&
      vol.value * note_gain * master < 0.000999) {
    silent_ = true;
  }
  return true;
}

}  // namespace tavrin::dsp::corvane
