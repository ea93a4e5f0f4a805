// The synthesizer's parameters: the envelopes' coefficients, the construction with every parameter at its
// default, the terms made from the oscillators' settings, each parameter's handler, and make_synth.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "dsp/synth.hpp"

namespace tavrin::dsp {

namespace {

// Used as exponents over a stage's length in samples: the distance to the stage's goal shrinks to
// 0.3 / 1.3 of itself over an attack, and to 1 / 10001 over a decay or release.
constexpr double kLnAttack = 1.4663370687934272;  // ln(1.3 / 0.3)
constexpr double kLnDecay = 9.210440366976517;    // ln(10001)

float round_half_away(float v) noexcept {
  return std::round(v);
}
// Negative values become 0, and the cap is applied while the value is still a float, because
// converting one too large for an int is undefined. 2.5 becomes 3.
int rounded_count(float v) noexcept {
  const float r = round_half_away(std::max(v, 0.0f));
  return r > 1000.0f ? 1000 : static_cast<int>(r);
}
// At -60 dB and below the gain is exactly zero rather than 0.001, so tests such as mix_span's
// noise_gain > 0 can skip the work. The top is +6 dB, about 1.995.
float level_gain(float db) noexcept {
  if (db <= -60.0f) return 0.0f;
  return std::pow(10.0f, std::min(db, 6.0f) / 20.0f);
}

}  // namespace

Synth::EnvCoefs Synth::EnvCoefs::make(float a_ms, float d_ms, float s_pct, float r_ms,
                                      double internal_rate) noexcept {
  EnvCoefs c;
  // Each time has its own floor (0.5, 1 and 3 ms), and the inner max keeps the divisor at one
  // sample or more. A decay of 100 ms at 96000 Hz is 9600 samples, giving exp(-9.2103 / 9600),
  // about 0.99904 per sample.
  const double a = std::max(static_cast<double>(a_ms), 0.5);
  c.attack = std::exp(-kLnAttack / std::max(a * 0.001 * internal_rate, 1.0));
  const double d = std::max(static_cast<double>(d_ms), 1.0);
  c.decay = std::exp(-kLnDecay / std::max(d * 0.001 * internal_rate, 1.0));
  const double r = std::max(static_cast<double>(r_ms), 3.0);
  c.release = std::exp(-kLnDecay / std::max(r * 0.001 * internal_rate, 1.0));
  c.sustain = std::clamp(static_cast<double>(s_pct) / 100.0, 0.0, 1.0);
  return c;
}

Synth::Synth(std::uint32_t rate)
    : rate_(static_cast<float>(rate)),
      internal_rate_(2.0 * rate),
      dc_coef_(1.0f - 31.415928f / static_cast<float>(2.0 * rate)) {
  const double fs = rate;
  // Smoothers run at the output rate, not the doubled internal one: mix_span reads one value for
  // every two internal samples (index i >> 1).
  auto make = [&](double seconds, float threshold) {
    return SmoothedParam::make(0.0f, seconds, fs, threshold);
  };
  smooth_[kGain1] = make(0.01, 0.000001f);
  smooth_[kGain2] = make(0.01, 0.000001f);
  smooth_[kNoise] = make(0.01, 0.000001f);
  out_gain_ = make(0.01, 0.000001f);
  smooth_[kCutoff] = make(0.01, 0.001f);
  smooth_[kQ] = make(0.02, 0.0001f);
  smooth_[kPw1] = make(0.01, 0.001f);
  smooth_[kPw2] = make(0.01, 0.001f);
  smooth_[kDrive] = make(0.02, 0.00001f);
  smooth_[kWt1] = make(0.01, 0.00001f);
  smooth_[kWt2] = make(0.01, 0.00001f);
  smooth_[kFm] = make(0.01, 0.00001f);
  smooth_[kFmFb] = make(0.01, 0.00001f);
  smooth_[kVowel] = make(0.01, 0.0001f);
  decim_ = HalfbandDownPair::make(HalfbandCoefs::design(8, 0.06));  // four sections in each chain
  // The smoothers must exist by now, since the handlers set their targets and derive() reads them.
  for (const auto& d : model::synth_params()) set_param(d.id, d.default_value);
  amp_env_ = EnvCoefs::make(amp_a_, amp_d_, amp_s_, amp_r_, internal_rate_);
  mod_env_ = EnvCoefs::make(mod_a_, mod_d_, mod_s_, mod_r_, internal_rate_);
  derive();
  // Snapping after the defaults are set makes every smoother start at its default instead of
  // ramping up from 0.
  for (auto& s : smooth_) s.snap();
  out_gain_.snap();
}

void Synth::derive() noexcept {
  ++pitch_terms_;
  const float w = width_ * 0.01f;
  osc_[0].derive(w);
  osc_[1].derive(w);
  // Two channels are needed only when some width is set and a sounding oscillator has several
  // copies to spread; otherwise voices are mixed from the left sums alone.
  stereo_unison_ = w > 0.0f && ((osc_[0].on && osc_[0].voices > 1) || (osc_[1].on && osc_[1].voices > 1));
  // This turns on the DC blocker in mix_span. It tests the smoothers' targets, so a modulation
  // amount that has yet to ramp up from zero already counts, as does an envelope amount of either
  // sign.
  phase_path_ = osc_[0].wave == osc::kWavetable || osc_[1].wave == osc::kWavetable ||
                smooth_[kFm].target > 0.0f || smooth_[kFmFb].target > 0.0f || fm_env_ != 0.0f;
}

void Synth::set_param(std::string_view id, float value) noexcept {
  // NaN has to stop here: every comparison with it is false, so std::clamp would let it through
  // into the settings.
  if (std::isnan(value)) return;
  set_param_value(id, value);
  sm_quiet_ = 0;
  // The control steps' terms that only the parameters make.
  lfo_step_ = static_cast<double>(lfo_rate_) * 32.0 / internal_rate_;
  lfo_depth_frac_ = lfo_depth_ / 100.0f;
  flt_env_frac_ = flt_env_ / 100.0f;
  flt_key_frac_ = flt_key_ / 100.0f;
  flt_vel_frac_ = flt_vel_ / 100.0f;
  for (int o = 0; o < 2; ++o) fine_frac_[o] = osc_[o].fine / 100.0;
}

void Synth::set_param_value(std::string_view id, float value) noexcept {
  const float v = value;
  auto pct = [&](float lo, float hi) { return std::clamp(v, lo, hi); };
  // Oscillator parameters share one handler per oscillator.
  if (id.size() > 5 && id.substr(0, 3) == "osc" && (id[3] == '1' || id[3] == '2') && id[4] == '_') {
    // For "osc2_fine" the digit gives o = 1 and the name starts at position 5. The length test
    // above makes these index reads valid.
    const int o = id[3] - '1';
    auto& op = osc_[o];
    const std::string_view name = id.substr(5);
    if (name == "on")
      op.on = v >= 0.5f;
    else if (name == "wave")
      op.wave = static_cast<std::uint8_t>(std::min(rounded_count(v), 4));
    else if (name == "level")
      smooth_[o == 0 ? kGain1 : kGain2].set_target(level_gain(v));
    else if (name == "oct")
      op.octave = round_half_away(std::clamp(v, -4.0f, 4.0f));
    else if (name == "semi")
      op.semitone = round_half_away(std::clamp(v, -24.0f, 24.0f));
    else if (name == "fine")
      op.fine = std::clamp(v, -100.0f, 100.0f);
    else if (name == "voices")
      op.voices = std::clamp(rounded_count(v), 1, 7);
    else if (name == "spread")
      op.spread = std::clamp(v, 0.0f, 100.0f);
    else if (name == "pw")
      smooth_[o == 0 ? kPw1 : kPw2].set_target(std::clamp(v, 5.0f, 95.0f));
    else if (name == "table")
      op.table = std::min(rounded_count(v), 9);
    else if (name == "wt_pos")
      smooth_[o == 0 ? kWt1 : kWt2].set_target(std::clamp(v, 0.0f, 100.0f) * 0.01f);
    else
      return;
    // Reached only for a known name; it refreshes the flags and terms that depend on either
    // oscillator.
    derive();
    return;
  }
  if (id == "fm_amount") {
    smooth_[kFm].set_target(pct(0, 100) * 0.01f);
    derive();
  } else if (id == "fm_env") {
    fm_env_ = pct(-100, 100) * 0.01f;
    derive();
  } else if (id == "fm_feedback") {
    smooth_[kFmFb].set_target(pct(0, 100) * 0.01f);
    derive();
  } else if (id == "width") {
    width_ = pct(0, 100);
    derive();
  } else if (id == "noise_level") {
    smooth_[kNoise].set_target(level_gain(v));
  } else if (id == "flt_type") {
    const int t = rounded_count(v);
    // Type 3 selects the bandpass here as well, but formant_ makes mix_span run its own three-band
    // filter and coefficient_span store nothing.
    flt_type_ = t == 0 ? svf::kLowpass : (t == 1 ? svf::kHighpass : svf::kBandpass);
    formant_ = t == 3;
  } else if (id == "flt_slope") {
    slope24_ = round_half_away(v) != 0.0f;
  } else if (id == "flt_cutoff") {
    // The cutoff is held as a note number, so it is smoothed in semitones: 440 Hz becomes 69 and
    // 880 Hz becomes 81. Clamping first keeps the logarithm away from zero and negative input.
    smooth_[kCutoff].set_target(12.0f * std::log2(std::clamp(v, 16.0f, 22000.0f) / 440.0f) + 69.0f);
  } else if (id == "flt_q") {
    smooth_[kQ].set_target(pct(0.1f, 30.0f));
  } else if (id == "flt_env") {
    flt_env_ = pct(-100, 100);
  } else if (id == "flt_key") {
    flt_key_ = pct(0, 100);
  } else if (id == "flt_vel") {
    flt_vel_ = pct(0, 100);
  } else if (id == "flt_vowel") {
    smooth_[kVowel].set_target(pct(0, 4));
  } else if (id == "drive") {
    smooth_[kDrive].set_target(pct(0, 100) * 0.01f);
  } else if (id.size() == 5 && (id.substr(0, 4) == "amp_" || id.substr(0, 4) == "mod_")) {
    const bool amp = id[0] == 'a';
    const char which = id[4];
    // Sustain is a percentage; the other three are times in milliseconds.
    const float t = which == 's' ? pct(0, 100) : pct(0.1f, 60000.0f);
    float* a = amp ? &amp_a_ : &mod_a_;
    float* d = amp ? &amp_d_ : &mod_d_;
    float* s = amp ? &amp_s_ : &mod_s_;
    float* r = amp ? &amp_r_ : &mod_r_;
    switch (which) {
      case 'a':
        *a = t;
        break;
      case 'd':
        *d = t;
        break;
      case 's':
        *s = t;
        break;
      case 'r':
        *r = t;
        break;
      // An unknown letter leaves before the coefficients are rebuilt. A known one rebuilds all
      // four, and sounding voices use them from their next span, since envelope_span reads the
      // shared set.
      default:
        return;
    }
    (amp ? amp_env_ : mod_env_) = EnvCoefs::make(*a, *d, *s, *r, internal_rate_);
  } else if (id == "penv") {
    penv_ = pct(-48, 48);
  } else if (id == "lfo_rate") {
    lfo_rate_ = pct(0.005f, 50.0f);
  } else if (id == "lfo_depth") {
    lfo_depth_ = pct(0, 100);
  } else if (id == "lfo_wave") {
    lfo_wave_ = static_cast<std::uint8_t>(std::min(rounded_count(v), 5));
  } else if (id == "lfo_target") {
    lfo_target_ = static_cast<std::uint8_t>(std::min(rounded_count(v), 6));
  } else if (id == "lfo_delay") {
    lfo_delay_ = pct(0, 10000);
  } else if (id == "glide") {
    glide_ = pct(0, 10000);
  } else if (id == "legato") {
    legato_ = v >= 0.5f;
  } else if (id == "vel_sens") {
    vel_sens_ = pct(0, 100);
  } else if (id == "out_level") {
    // Unlike level_gain this allows up to +12 dB, a gain of about 3.98, with the same cut to exact
    // zero at -60 dB.
    const float db = pct(-120, 12);
    out_gain_.set_target(db <= -60.0f ? 0.0f : std::pow(10.0f, db / 20.0f));
  } else if (id == "voices") {
    // A value of 1 switches note_on and note_off to the monophonic key stack, and makes
    // split_voices decline to split.
    polyphony_ = std::clamp(rounded_count(v), 1, 16);
  }
  // "lfo_sync", "lfo_div" and unknown identifiers: nothing.
}

std::expected<InstrumentPtr, std::string> make_synth(std::string_view /*preset*/,
                                                     const model::ParamMap& params, std::uint32_t rate) {
  if (rate < 8000 || rate > 768000) {
    return std::unexpected(fmt::format("unsupported sample rate {} Hz for the synthesizer", rate));
  }
  auto synth = std::make_unique<Synth>(rate);
  for (const auto& d : model::synth_params()) {
    // Every parameter is set, stored or not, and each handler limits the value to its range. A
    // stored NaN is ignored by set_param, which leaves the constructor's default in place.
    const float* v = model::find_stored(params, d.id);
    synth->set_param(d.id, v != nullptr ? *v : d.default_value);
  }
  return InstrumentPtr(std::move(synth));
}

}  // namespace tavrin::dsp
