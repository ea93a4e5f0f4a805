// A synthesizer voice's control step (every 32 samples at the internal rate): the LFO, glide and pitch,
// then the targets and ramps over the step of the phase modulation, the oscillators, the filter and the
// volume. The step's pieces are inlined into it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "dsp/synth.hpp"
#include "dsp/synth_common.hpp"

namespace tavrin::dsp {

namespace {

constexpr float kTwoPi = 6.2831853f;
using synth_common::unit;
using synth_common::xorshift;

}  // namespace

// The LFO at a control step: its output times its depth (`value`) and that depth after the delay's fade-in
// (`depth`).
[[gnu::always_inline]] inline void Synth::step_lfo(Voice& v, float& value, float& depth) noexcept {
  const double R = internal_rate_;
  const double ph = v.lfo_phase;
  float raw;
  switch (lfo_wave_) {
    case 0:
      raw = std::sin(kTwoPi * static_cast<float>(ph));
      break;
    case 1:
      raw = std::fabs(static_cast<float>(osc::wrap1_near(ph + 0.75)) - 0.5f) * 4.0f - 1.0f;
      break;
    case 2:
      raw = ph < 0.5 ? 1.0f : -1.0f;
      break;
    case 3:
      raw = static_cast<float>(1.0 - 2.0 * ph);
      break;
    case 4:
      raw = static_cast<float>(2.0 * ph - 1.0);
      break;
    default:
      raw = v.lfo_rand;
      break;
  }
  v.lfo_phase += lfo_step_;
  if (v.lfo_phase >= 1.0) {
    v.lfo_phase -= std::floor(v.lfo_phase);
    v.lfo_rand = 2.0f * unit(xorshift(v.lfo_rng)) - 1.0f;
  }
  float d = lfo_depth_frac_;
  // (the fade grows with the steps, so once full under this delay it stays full: d times 1)
  if (lfo_delay_ > 0.0f &&
      std::bit_cast<std::uint32_t>(lfo_delay_) != std::bit_cast<std::uint32_t>(v.lfo_full_delay)) {
    const double fade = static_cast<double>(v.steps) * 32.0 * 1000.0 / R / lfo_delay_;
    d *= static_cast<float>(std::min(fade, 1.0));
    if (fade >= 1.0) v.lfo_full_delay = lfo_delay_;
  }
  ++v.steps;
  if (v.first_step)
    v.lfo_smooth = raw;
  else
    v.lfo_smooth += (raw - v.lfo_smooth) * 0.2f;
  value = d * v.lfo_smooth;
  depth = d;
}

// The phase modulation's index and feedback at a control step (in radians, `idx` and `fb`) and their ramps
// over the step.
[[gnu::always_inline]] inline void Synth::step_pm(Voice& v, const float* sm, float modl, float L, float& idx,
                                                  float& fb) noexcept {
  idx = 0.0f, fb = 0.0f;
  if (osc_[0].on) {
    float m = fm_env_ * modl + sm[kFm];
    if (lfo_target_ == 6) m += L;
    m = std::clamp(m, 0.0f, 1.0f);
    if (!osc_[1].on) m = 0.0f;
    idx = 10.0f * m * m;
    fb = sm[kFmFb] * 1.8f;
  }
  const float idx_n = idx / kTwoPi, fb_n = fb / kTwoPi;
  if (v.first_step) {
    v.pm_idx = idx_n, v.pm_fb = fb_n, v.pm_idx_ramp = 0.0f, v.pm_fb_ramp = 0.0f;
  } else {
    // The previous ramp lands exactly on its target before the next one starts.
    v.pm_idx = v.pm_idx_target;
    v.pm_fb = v.pm_fb_target;
    v.pm_idx_ramp = (idx_n - v.pm_idx) / 32.0f;
    v.pm_fb_ramp = (fb_n - v.pm_fb) / 32.0f;
  }
  v.pm_idx_target = idx_n;
  v.pm_fb_target = fb_n;
  if (v.pm_idx == 0.0f && v.pm_fb == 0.0f && v.pm_idx_ramp == 0.0f && v.pm_fb_ramp == 0.0f) {
    v.osc[0].y1.fill(0.0f);
    v.osc[0].y2.fill(0.0f);
  }
}

// Oscillator increments, mip levels, positions and pulse widths. The pitch and settings of the last
// step (a pitch that holds) give its increments' targets again.
[[gnu::always_inline]] inline void Synth::step_oscillators(Voice& v, const float* sm, float P, float idx,
                                                           float fb, float L) noexcept {
  const double R = internal_rate_;
  const bool held = std::bit_cast<std::uint32_t>(P) == std::bit_cast<std::uint32_t>(v.held_pitch) &&
                    v.held_terms == pitch_terms_;
  v.held_pitch = P;
  v.held_terms = pitch_terms_;
  double freq[2] = {0.0, 0.0};
  for (int o = 0; o < 2; ++o) {
    const auto& op = osc_[o];
    if (!held) {
      // The same argument as at the last step gives the same power of two.
      const double x =
          (static_cast<double>(P) + 12.0 * op.octave + op.semitone + fine_frac_[o] - 69.0) / 12.0;
      if (std::bit_cast<std::uint64_t>(x) != std::bit_cast<std::uint64_t>(v.pow_arg[o])) {
        v.pow_arg[o] = x;
        v.pow_val[o] = std::exp2(x);
      }
    }
    freq[o] = 440.0 * v.pow_val[o];
  }
  for (int o = 1; o >= 0; --o) {
    const auto& op = osc_[o];
    if (!op.on) continue;
    auto& ov = v.osc[o];
    // (the bandwidth the phase modulation adds, which only the wavetable's mip levels read)
    const bool table = op.wave == osc::kWavetable;
    const double extra = o == 0 && table ? (osc_[1].on ? freq[1] / R * idx : 0.0) + freq[0] / R * fb : 0.0;
    for (int j = 0; j < op.voices; ++j) {
      if (!held) ov.target[j] = std::min(op.ratio[j] * freq[o] / R, 0.45);
      const double target = ov.target[j];
      if (v.first_step) {
        ov.inc[j] = target;
        ov.ramp[j] = 0.0;
      } else {
        ov.ramp[j] = (target - ov.inc[j]) / 32.0;
      }
      if (table) ov.mip[j] = static_cast<std::uint8_t>(osc::mip_level(std::fabs(target + extra)));
    }
    float wt = sm[o == 0 ? kWt1 : kWt2];
    if (lfo_target_ == 4) wt += 0.5f * L;
    wt = std::clamp(wt, 0.0f, 1.0f);
    float pw = sm[o == 0 ? kPw1 : kPw2] / 100.0f;
    if (lfo_target_ == 3) pw += 0.45f * L;
    pw = std::clamp(pw, 0.05f, 0.95f);
    if (v.first_step) {
      ov.wt = wt, ov.wt_ramp = 0.0f, ov.pw = pw, ov.pw_ramp = 0.0f;
    } else {
      ov.wt_ramp = (wt - ov.wt) / 32.0f;
      ov.pw_ramp = (pw - ov.pw) / 32.0f;
    }
    // A shape that does not read the table position or the pulse width holds it at this step's value
    // (walking it would be a chain of 32 additions per step whose only use is the next step's ramp); should
    // the shape change, its ramp starts from there.
    if (op.wave != osc::kWavetable) ov.wt = wt, ov.wt_ramp = 0.0f;
    if (op.wave != osc::kSquare) ov.pw = pw, ov.pw_ramp = 0.0f;
  }
}

// The filter's coefficients at a control step and their ramps over the step: the cutoff's g and the
// dampings, or with the formant filter its three bands.
[[gnu::always_inline]] inline void Synth::step_filter(Voice& v, const float* sm, float modl,
                                                      float L) noexcept {
  const double R = internal_rate_;
  const float ceiling = std::min(0.45f * rate_, 20000.0f);
  const float vf = 1.0f - flt_vel_frac_ * (1.0f - v.velocity);
  const float envamt = flt_env_frac_ * vf * modl;
  const float q = sm[kQ];
  if (!formant_) {
    float n = 72.0f * envamt + sm[kCutoff] + flt_key_frac_ * (v.pitch - 60.0f);
    if (lfo_target_ == 1) n += 48.0f * L;
    n = std::clamp(n, 0.0f, 140.0f);
    // The same note as at the last step (a cutoff that holds) gives the same g.
    if (std::bit_cast<std::uint32_t>(n) != std::bit_cast<std::uint32_t>(v.g_note)) {
      const float f = std::clamp(440.0f * std::exp2((n - 69.0f) / 12.0f), 16.0f, ceiling);
      v.g_note = n;
      v.g_of_note = static_cast<float>(std::tan(std::numbers::pi * f / R));
    }
    const float g = v.g_of_note;
    if (v.first_step) {
      v.g = g, v.g_ramp = 0.0f;
    } else {
      v.g_ramp = (g - v.g) / 32.0f;
    }
    // (the dampings of the last q, for a q that holds)
    if (std::bit_cast<std::uint32_t>(q) != std::bit_cast<std::uint32_t>(q_of_damping_)) {
      q_of_damping_ = q;
      inv_q_ = 1.0f / q;
      inv_butter_q_ = 1.0f / (svf::kButterK1 * q);
    }
    if (!slope24_) {
      v.k1 = inv_q_;
    } else if (flt_type_ == svf::kBandpass) {
      v.k1 = v.k2 = inv_q_;
    } else {
      v.k1 = svf::kButterK1;
      v.k2 = inv_butter_q_;
    }
  } else {
    float vowel = sm[kVowel] + 4.0f * envamt;
    if (lfo_target_ == 5) vowel += 2.0f * L;
    vowel = std::clamp(vowel, 0.0f, 4.0f);
    const auto fm = svf::vowel_formants(vowel);
    for (int j = 0; j < 3; ++j) {
      const float F = fm[j].freq;
      const float g =
          static_cast<float>(std::tan(std::numbers::pi * std::min(std::max(F, 16.0f), ceiling) / R));
      const float qf = std::clamp(q * (F / fm[j].bandwidth) * 0.25f, 0.5f, 60.0f);
      v.fk[j] = 1.0f / qf;
      const float w = 4.0f * fm[j].gain_db;
      if (v.first_step) {
        v.fg[j] = g, v.fg_ramp[j] = 0.0f, v.fw[j] = w, v.fw_ramp[j] = 0.0f;
      } else {
        v.fg_ramp[j] = (g - v.fg[j]) / 32.0f;
        v.fw_ramp[j] = (w - v.fw[j]) / 32.0f;
      }
    }
  }
}

void Synth::control_step(Voice& v, const float* sm) noexcept {
  float L, d;
  step_lfo(v, L, d);

  // Glide.
  if (v.glide_steps > 0) {
    --v.glide_steps;
    v.pitch = v.glide_steps == 0 ? v.target : v.pitch + v.glide_inc;
  }
  const float modl = static_cast<float>(v.mod.level);
  float P = v.pitch + penv_ * modl;
  if (lfo_target_ == 0) P += 2.0f * L;

  float idx, fb;
  step_pm(v, sm, modl, L, idx, fb);
  step_oscillators(v, sm, P, idx, fb, L);
  step_filter(v, sm, modl, L);

  // Volume.
  const float vol = lfo_target_ == 2 ? 1.0f - 0.5f * d + 0.5f * L : 1.0f;
  if (v.first_step) {
    v.vol = vol, v.vol_ramp = 0.0f;
  } else {
    v.vol_ramp = (vol - v.vol) / 32.0f;
  }

  if (stereo_unison_ && !v.prev_stereo) {
    for (auto& s : v.sec) s[1] = s[0];
    for (auto& s : v.fst) s[1] = s[0];
    v.dc_x[1] = v.dc_x[0];
    v.dc_y[1] = v.dc_y[0];
  }
  v.prev_stereo = stereo_unison_;
  v.first_step = false;
}

}  // namespace tavrin::dsp
