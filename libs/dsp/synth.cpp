#include "dsp/synth.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

#include "base/cpu.hpp"
#include "dsp/lanes.hpp"
#include "dsp/synth_common.hpp"
#include "dsp/synth_env.hpp"
#include "dsp/synth_mix.hpp"

namespace tavrin::dsp {

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr double kLnAttack = 1.4663370687934272;  // ln(1.3 / 0.3)
constexpr double kLnDecay = 9.210440366976517;    // ln(10001)

float round_half_away(float v) noexcept {
  return std::round(v);
}
int rounded_count(float v) noexcept {
  const float r = round_half_away(std::max(v, 0.0f));
  return r > 1000.0f ? 1000 : static_cast<int>(r);
}
float level_gain(float db) noexcept {
  if (db <= -60.0f) return 0.0f;
  return std::pow(10.0f, std::min(db, 6.0f) / 20.0f);
}
using synth_common::plain_spans;
using synth_common::unit;
using synth_common::xorshift;
// Voices render and filter side by side in lanes from this many at a time: the four lanes compute however
// many are filled, so two cost more in lanes than each alone.
constexpr int lanes_from = 3;

}  // namespace

void synth_plain_spans(bool on) noexcept {
  plain_spans.store(on, std::memory_order_relaxed);
}

Synth::EnvCoefs Synth::EnvCoefs::make(float a_ms, float d_ms, float s_pct, float r_ms,
                                      double internal_rate) noexcept {
  EnvCoefs c;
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
  for (const auto& d : model::synth_params()) set_param(d.id, d.default_value);
  amp_env_ = EnvCoefs::make(amp_a_, amp_d_, amp_s_, amp_r_, internal_rate_);
  mod_env_ = EnvCoefs::make(mod_a_, mod_d_, mod_s_, mod_r_, internal_rate_);
  derive();
  for (auto& s : smooth_) s.snap();
  out_gain_.snap();
}

void Synth::derive() noexcept {
  ++pitch_terms_;
  const float w = width_ * 0.01f;
  osc_[0].derive(w);
  osc_[1].derive(w);
  stereo_unison_ = w > 0.0f && ((osc_[0].on && osc_[0].voices > 1) || (osc_[1].on && osc_[1].voices > 1));
  phase_path_ = osc_[0].wave == osc::kWavetable || osc_[1].wave == osc::kWavetable ||
                smooth_[kFm].target > 0.0f || smooth_[kFmFb].target > 0.0f || fm_env_ != 0.0f;
}

void Synth::set_param(std::string_view id, float value) noexcept {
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
    flt_type_ = t == 0 ? svf::kLowpass : (t == 1 ? svf::kHighpass : svf::kBandpass);
    formant_ = t == 3;
  } else if (id == "flt_slope") {
    slope24_ = round_half_away(v) != 0.0f;
  } else if (id == "flt_cutoff") {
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
    const float db = pct(-120, 12);
    out_gain_.set_target(db <= -60.0f ? 0.0f : std::pow(10.0f, db / 20.0f));
  } else if (id == "voices") {
    polyphony_ = std::clamp(rounded_count(v), 1, 16);
  }
  // "lfo_sync", "lfo_div" and unknown identifiers: nothing.
}

// ---- notes ----

int Synth::free_slot() const noexcept {
  for (int i = 0; i < kSlots; ++i) {
    if (!voices_[i].active) return i;
  }
  int best = 0;
  float best_gain = 3.0f;
  for (int i = 0; i < kSlots; ++i) {
    const float g = voices_[i].fading ? voices_[i].fade_gain : 2.0f;
    if (g < best_gain) {
      best_gain = g;
      best = i;
    }
  }
  return best;
}

void Synth::begin_fade(Voice& v) noexcept {
  v.fading = true;
  v.held = false;
  v.fade_rate = static_cast<float>(-1.0 / (internal_rate_ * 0.003));
}

void Synth::release(Voice& v) noexcept {
  v.held = false;
  if (v.amp.stage != kIdle) v.amp.stage = kRelease;
  if (v.mod.stage != kIdle) v.mod.stage = kRelease;
}

void Synth::retrigger(Voice& v, std::uint8_t velocity) noexcept {
  v.held = true;
  v.velocity = static_cast<float>(velocity) / 127.0f;
  const float s = vel_sens_ / 100.0f;
  v.vel_gain = (1.0f - s) + v.velocity * v.velocity * s;
  v.amp.stage = kAttack;
  v.mod.stage = kAttack;
}

void Synth::glide_to(Voice& v, float target) noexcept {
  v.target = target;
  const auto steps = static_cast<std::uint32_t>(std::round(internal_rate_ * glide_ * 0.001 / 32.0));
  if (steps == 0 || v.pitch == target) {
    v.pitch = target;
    v.glide_steps = 0;
    v.glide_inc = 0.0f;
  } else {
    v.glide_steps = steps;
    v.glide_inc = (target - v.pitch) / static_cast<float>(steps);
  }
}

void Synth::start_voice(int slot, std::uint8_t key, std::uint8_t velocity, bool may_glide,
                        float source) noexcept {
  ++note_counter_;
  Voice& v = voices_[slot];
  v = Voice{};
  v.active = true;
  active_mask_ |= std::uint32_t{1} << slot;
  v.held = true;
  v.key = key;
  v.age = note_counter_;
  v.part = static_cast<std::uint8_t>(note_counter_ % static_cast<std::uint64_t>(parts_));
  retrigger(v, velocity);
  v.amp.level = 0.0;
  v.mod.level = 0.0;
  const std::uint32_t x = (static_cast<std::uint32_t>(v.age) * 2654435761u + key) * 2654435769u;
  v.rng = x == 2246822507u ? 305419896u : (x ^ 2246822507u);
  xorshift(v.rng);
  xorshift(v.rng);
  for (int o = 0; o < 2; ++o) {
    const int n = osc_[o].voices;
    if (n >= 2) {
      for (int j = 0; j < n; ++j) v.osc[o].phase[j] = static_cast<double>(xorshift(v.rng) >> 8) / 16777216.0;
    }
  }
  v.lfo_rng = 3364976775u;
  v.lfo_rand = 2.0f * unit(xorshift(v.lfo_rng)) - 1.0f;
  const float pitch = key;
  v.pitch = v.target = pitch;
  if (may_glide) {
    const auto steps = static_cast<std::uint32_t>(std::trunc(internal_rate_ * glide_ * 0.001 / 32.0));
    if (steps != 0 && source != pitch) {
      v.pitch = source;
      v.glide_steps = steps;
      v.glide_inc = (pitch - source) / static_cast<float>(steps);
    }
  }
}

void Synth::stack_remove(std::uint8_t key) noexcept {
  int w = 0;
  for (int i = 0; i < stack_len_; ++i) {
    if (stack_[i] != key) stack_[w++] = stack_[i];
  }
  stack_len_ = w;
}

void Synth::note_on(std::uint8_t key, std::uint8_t velocity) noexcept {
  if (part_ >= 0) catch_up();
  key = std::min<std::uint8_t>(key, 127);
  velocity = std::min<std::uint8_t>(velocity, 127);
  if (velocity == 0) {
    note_off(key);
    return;
  }
  const bool can_glide = glide_ > 0.0f && last_note_;
  if (polyphony_ > 1) {
    bool any_held = false;
    for (const auto& v : voices_) any_held = any_held || (v.active && v.held);
    for (auto& v : voices_) {
      if (v.active && !v.fading && v.key == key) {
        retrigger(v, velocity);
        last_note_ = true;
        last_pitch_ = key;
        return;
      }
    }
    int sounding = 0;
    for (const auto& v : voices_) sounding += (v.active && !v.fading) ? 1 : 0;
    if (sounding >= polyphony_) {
      int victim = -1;
      for (int i = 0; i < kSlots; ++i) {
        const auto& v = voices_[i];
        if (v.active && !v.fading && !v.held && (victim < 0 || v.amp.level < voices_[victim].amp.level)) {
          victim = i;
        }
      }
      if (victim < 0) {
        for (int i = 0; i < kSlots; ++i) {
          const auto& v = voices_[i];
          if (v.active && !v.fading && v.held && (victim < 0 || v.age < voices_[victim].age)) victim = i;
        }
      }
      if (victim >= 0) begin_fade(voices_[victim]);
    }
    const bool may_glide = can_glide && !(legato_ && !any_held);
    start_voice(free_slot(), key, velocity, may_glide, last_pitch_);
  } else {
    stack_remove(key);
    const bool was_empty = stack_len_ == 0;
    if (stack_len_ == kStackSize) {
      std::copy(stack_.begin() + 1, stack_.end(), stack_.begin());
      --stack_len_;
    }
    stack_[stack_len_++] = key;
    int mono = -1;
    for (int i = 0; i < kSlots && mono < 0; ++i) {
      if (voices_[i].active && !voices_[i].fading) mono = i;
    }
    if (mono < 0) {
      start_voice(free_slot(), key, velocity, can_glide && !legato_, last_pitch_);
    } else {
      Voice& v = voices_[mono];
      if (legato_) {
        if (was_empty || !v.held) {
          retrigger(v, velocity);
          v.key = key;
          v.pitch = v.target = key;
          v.glide_steps = 0;
          v.glide_inc = 0.0f;
        } else {
          v.key = key;
          glide_to(v, key);
        }
      } else {
        retrigger(v, velocity);
        v.key = key;
        glide_to(v, key);
      }
    }
  }
  last_note_ = true;
  last_pitch_ = key;
}

void Synth::note_off(std::uint8_t key) noexcept {
  if (part_ >= 0) catch_up();
  key = std::min<std::uint8_t>(key, 127);
  if (polyphony_ > 1) {
    for (auto& v : voices_) {
      if (v.active && v.held && v.key == key) release(v);
    }
    return;
  }
  stack_remove(key);
  for (auto& v : voices_) {
    if (v.active && v.held && !v.fading && v.key == key) {
      if (stack_len_ > 0) {
        v.key = stack_[stack_len_ - 1];
        glide_to(v, v.key);
      } else {
        release(v);
      }
      return;
    }
  }
}

void Synth::all_notes_off() noexcept {
  if (part_ >= 0) catch_up();
  for (auto& v : voices_) {
    if (v.active && !v.fading) begin_fade(v);
  }
  stack_len_ = 0;
}

void Synth::slide(std::uint8_t from, std::uint8_t to, std::uint32_t glide) noexcept {
  if (part_ >= 0) catch_up();
  from = std::min<std::uint8_t>(from, 127);
  to = std::min<std::uint8_t>(to, 127);
  bool moved = false;
  for (auto& v : voices_) {
    if (!(v.active && v.held && !v.fading && v.key == from)) continue;
    v.key = to;
    v.target = to;
    if (glide < 8) {
      v.pitch = to;
      v.glide_steps = 0;
      v.glide_inc = 0.0f;
    } else {
      const std::uint32_t steps = (2u * std::min<std::uint32_t>(glide, 0x7FFFFFF0u) + 16u) >> 5;
      v.glide_steps = steps;
      v.glide_inc = (static_cast<float>(to) - v.pitch) / static_cast<float>(steps);
    }
    moved = true;
  }
  if (!moved) return;
  if (from != to) {
    const std::uint8_t* begin = stack_.data();
    const std::uint8_t* end = begin + stack_len_;
    if (std::find(begin, end, from) != end) {
      stack_remove(to);
      for (int i = 0; i < stack_len_; ++i) {
        if (stack_[i] == from) {
          stack_[i] = to;
          break;
        }
      }
    }
  }
  last_note_ = true;
  last_pitch_ = to;
}

void Synth::reset() noexcept {
  for (auto& v : voices_) v = Voice{};
  active_mask_ = 0;
  stack_len_ = 0;
  note_counter_ = 0;
  decim_.clear();
  last_note_ = false;
  first_block_ = false;
}

std::uint32_t Synth::active_voices() const noexcept {
  return static_cast<std::uint32_t>(std::popcount(active_mask_));
}

Synth::VoiceView Synth::voice(int slot) const noexcept {
  const Voice& v = voices_[static_cast<std::size_t>(std::clamp(slot, 0, kSlots - 1))];
  return {v.active,    v.held,      v.fading,    v.key,      v.pitch, v.target,
          v.amp.level, v.amp.stage, v.fade_gain, v.vel_gain, v.age};
}

// ---- sound ----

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

namespace {

// One section's sample for one channel, computed as one lane of SvfLanes::run computes it (doubled
// terms, the flush told by the bits): the same values as svf::State::run.
// From the doubled coefficients (a1d = a1 + a1 and so on) and the damping k.
[[gnu::always_inline]] inline float section_step(svf::State& st, float a1d, float a2d, float a3d, float k,
                                                 std::uint8_t type, float x) noexcept {
  const auto flush_bits = [](float n) {
    const auto bits = std::bit_cast<std::uint32_t>(n);
    return (bits & 0x7fffffffu) < std::bit_cast<std::uint32_t>(1e-15f) ? 0.0f : n;
  };
  const float d = x - st.ic2;
  const float band2 = a1d * st.ic1 + a2d * d;
  const float low2 = (st.ic2 + st.ic2) + a2d * st.ic1 + a3d * d;
  st.ic1 = flush_bits(band2 - st.ic1);
  st.ic2 = flush_bits(low2 - st.ic2);
  const float band = 0.5f * band2, low = 0.5f * low2;
  switch (type) {
    case svf::kLowpass:
      return low;
    case svf::kHighpass:
      return x - k * band - low;
    default:
      return k * band;
  }
}
[[gnu::always_inline]] inline float section_step(svf::State& st, const svf::Coefs& c, std::uint8_t type,
                                                 float x) noexcept {
  return section_step(st, c.a1 + c.a1, c.a2 + c.a2, c.a3 + c.a3, c.k, type, x);
}

// A section's doubled coefficients for samples from..to-1 of a voice's work (g and damping k per sample),
// as svf::Coefs::make and section_step make them, in a loop over the samples that runs in vector lanes.
struct DoubledCoefs {
  float a1d[64], a2d[64], a3d[64];

  void make(const float* g, const float* k, int from, int to) noexcept {
    for (int i = from; i < to; ++i) {
      const float a1 = 1.0f / (g[i] * (g[i] + k[i]) + 1.0f);
      const float a2 = g[i] * a1;
      const float a3 = g[i] * a2;
      a1d[i] = a1 + a1;
      a2d[i] = a2 + a2;
      a3d[i] = a3 + a3;
    }
  }
};

}  // namespace

// Runs a voice's filters alone over its work from sample `from` on and turns the work's filter input into
// the filter's output (the mix takes it times the level).
void Synth::filter_from(VoiceWork& w, int from) noexcept {
  // The filter type and slope are fixed for the loop (no per-sample tests on them, the sections' state
  // and both coefficient sets in registers). With the plain spans on, each section steps as one lane of
  // SvfLanes does (the same values as svf::State::run, on a shorter chain); off, by svf::State::run.
  const bool lane_form = plain_spans.load(std::memory_order_relaxed);
  const auto run = [&]<int chans, bool fixed, std::uint8_t type, bool slope24>() {
    auto sec = w.voice->sec;  // in locals for the loop
    svf::Coefs c1 = svf::Coefs::make(w.g[0], w.k1[0]), c2 = svf::Coefs::make(w.g[0], w.k2[0]);
    // With coefficients per sample, the lane form makes them for the whole run first (their divisions in
    // vector lanes, off the sections' chains).
    DoubledCoefs d1, d2;
    if constexpr (!fixed) {
      if (lane_form) {
        d1.make(w.g, w.k1, from, w.done);
        if constexpr (slope24) d2.make(w.g, w.k2, from, w.done);
      }
    }
    const auto loop = [&]<bool kLane>() {
      for (int k = from; k < w.done; ++k) {
        if constexpr (kLane && !fixed) {
          for (int c = 0; c < chans; ++c) {
            float s = w.x[c][k];
            s = section_step(sec[0][c], d1.a1d[k], d1.a2d[k], d1.a3d[k], w.k1[k], type, s);
            if constexpr (slope24)
              s = section_step(sec[1][c], d2.a1d[k], d2.a2d[k], d2.a3d[k], w.k2[k], type, s);
            w.x[c][k] = s;
          }
          continue;
        }
        if constexpr (!fixed) c1 = svf::Coefs::make(w.g[k], w.k1[k]);
        if constexpr (slope24 && !fixed) c2 = svf::Coefs::make(w.g[k], w.k2[k]);
        for (int c = 0; c < chans; ++c) {
          float s = w.x[c][k];
          if constexpr (kLane) {
            s = section_step(sec[0][c], c1, type, s);
            if constexpr (slope24) s = section_step(sec[1][c], c2, type, s);
          } else {
            s = sec[0][c].run(c1, type, s);
            if constexpr (slope24) s = sec[1][c].run(c2, type, s);
          }
          w.x[c][k] = s;
        }
      }
    };
    lane_form ? loop.template operator()<true>() : loop.template operator()<false>();
    w.voice->sec = sec;
  };
  const auto with_type = [&]<int chans, bool fixed, bool slope24>() {
    switch (flt_type_) {
      case svf::kLowpass:
        return run.template operator()<chans, fixed, svf::kLowpass, slope24>();
      case svf::kHighpass:
        return run.template operator()<chans, fixed, svf::kHighpass, slope24>();
      default:
        return run.template operator()<chans, fixed, svf::kBandpass, slope24>();
    }
  };
  const auto with_slope = [&]<int chans, bool fixed>() {
    slope24_ ? with_type.template operator()<chans, fixed, true>()
             : with_type.template operator()<chans, fixed, false>();
  };
  if (stereo_unison_) {
    w.fixed ? with_slope.template operator()<2, true>() : with_slope.template operator()<2, false>();
  } else {
    w.fixed ? with_slope.template operator()<1, true>() : with_slope.template operator()<1, false>();
  }
  finish_work(w);
}

// The filter states made safe.
void Synth::finish_work(VoiceWork& w) noexcept {
  for (auto& sec : w.voice->sec) {
    for (auto& st : sec) {
      if (!st.finite()) st.clear();
    }
  }
}

namespace {

// The filter sections of four voices (and their channels) in the lanes of one register: lane 2i + c is voice
// i's channel c (stereo), lane i voice i's only channel (mono). Each lane computes what svf::State::run
// computes, operation for operation, so each voice's samples are its own.
template <int Lanes>
struct SvfLanes {
  using V = lanes<float, Lanes>;
  using M = lanes<std::int32_t, Lanes>;
  V ic1, ic2;

  // Zero where -1e-15 < n < 1e-15, told by the bits without the sign (a NaN's are above the bound too,
  // as its comparisons are false): two integer steps rather than two comparisons on the states' chains.
  [[gnu::always_inline]] static V flush(V n) {
    const M bits = reinterpret_cast<M>(n);
    const M tiny = (bits & 0x7fffffff) < std::bit_cast<std::int32_t>(1e-15f);
    return reinterpret_cast<V>(bits & ~tiny);
  }
  // The doubled band and low pass come as sums of doubled terms: doubling is exact and commutes with the
  // rounding of products and sums (the values stay far from the float range's ends), so 2·band and 2·low
  // are the same bits while the states' chains lose a step; band and low are then the halves.
  [[gnu::always_inline]] V run(V a1, V a2, V a3, V k, std::uint8_t type, V x) {
    return run_doubled(a1 + a1, a2 + a2, a3 + a3, k, type, x);
  }
  // From the doubled coefficients (a1d = a1 + a1 and so on).
  [[gnu::always_inline]] V run_doubled(V a1d, V a2d, V a3d, V k, std::uint8_t type, V x) {
    const V d = x - ic2;
    const V band2 = a1d * ic1 + a2d * d;
    const V low2 = (ic2 + ic2) + a2d * ic1 + a3d * d;
    const V n1 = band2 - ic1;
    const V n2 = low2 - ic2;
    ic1 = flush(n1);
    ic2 = flush(n2);
    const V band = 0.5f * band2, low = 0.5f * low2;
    switch (type) {
      case svf::kLowpass:
        return low;
      case svf::kHighpass:
        return x - k * band - low;
      default:
        return k * band;
    }
  }
};

// What run_four reads and writes of the four voices: per voice its channels' samples, its coefficients per
// sample of both sections and its sections' states.
// A voice's work is one block of floats: its channels' samples, then its g and dampings per sample, each
// 64 long (so that the loop keeps one pointer per voice).
struct FourVoices {
  static constexpr int kRight = 64, kG = 128, kK1 = 192, kK2 = 256;
  float* x[4];  // each voice's left channel; its right one and its coefficients at the offsets above
  svf::State* state[4][2][2];  // [voice][section][channel]
  // Coefficients per sample: each voice's doubled ones per section, made ahead of the loop.
  const DoubledCoefs* doubled[2][4];  // [section][voice]
};

// `Fixed`: every voice's coefficients hold for every sample (only the first are read); they are put in lanes
// once. Else every voice's are read per sample.
template <int Chans, bool Fixed, std::uint8_t Type, bool Slope24>
[[gnu::always_inline]] inline void run_four_kernel(const FourVoices& f, int n) {
  constexpr int L = 4 * Chans;
  using S = SvfLanes<L>;
  using V = typename S::V;
  using Q = lanes<float, 4>;
  S sec[2];
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 4; ++i) {
      for (int c = 0; c < Chans; ++c) {
        sec[s].ic1[i * Chans + c] = f.state[i][s][c]->ic1;
        sec[s].ic2[i * Chans + c] = f.state[i][s][c]->ic2;
      }
    }
  }
  struct LaneCoefs {
    V a1, a2, a3, k;
  };
  // Each lane's svf::Coefs::make(g, k), by the same operations.
  // (The lambdas that take or give vectors are inlined: built apart, they would not be built for the
  // kernel's registers, and a vector passed between the two builds is read wrongly.)
  const auto make = [](V g, V k) __attribute__((always_inline)) {
    LaneCoefs l;
    l.k = k;
    l.a1 = 1.0f / (g * (g + k) + 1.0f);
    l.a2 = g * l.a1;
    l.a3 = g * l.a2;
    return l;
  };
  // The four voices' values at sample k, each in its voice's lanes (one shuffle spreads the four).
  const auto at = [&](int offset, int k) __attribute__((always_inline)) {
    const Q q = {f.x[0][offset + k], f.x[1][offset + k], f.x[2][offset + k], f.x[3][offset + k]};
    if constexpr (Chans == 2)
      return V(__builtin_shufflevector(q, q, 0, 0, 1, 1, 2, 2, 3, 3));
    else
      return V(q);
  };
  // The four voices' doubled coefficients of section s at sample k, and its damping where the output reads
  // it (only the low pass does not).
  const auto doubled_at = [&](int s, int k) __attribute__((always_inline)) {
    const auto spread = [&](auto row) __attribute__((always_inline)) {
      const auto one = [&](int i) __attribute__((always_inline)) {
        return (f.doubled[s][i]->*row)[k];
      };
      const Q q = {one(0), one(1), one(2), one(3)};
      if constexpr (Chans == 2)
        return V(__builtin_shufflevector(q, q, 0, 0, 1, 1, 2, 2, 3, 3));
      else
        return V(q);
    };
    LaneCoefs l{};
    l.a1 = spread(&DoubledCoefs::a1d);
    l.a2 = spread(&DoubledCoefs::a2d);
    l.a3 = spread(&DoubledCoefs::a3d);
    if constexpr (Type != svf::kLowpass) l.k = at(s == 0 ? FourVoices::kK1 : FourVoices::kK2, k);
    return l;
  };
  LaneCoefs first{}, second{};
  if constexpr (Fixed) {
    const V g = at(FourVoices::kG, 0);
    first = make(g, at(FourVoices::kK1, 0));
    if constexpr (Slope24) second = make(g, at(FourVoices::kK2, 0));
  }
  for (int k = 0; k < n; ++k) {
    V x;
    for (int i = 0; i < 4; ++i) {
      for (int c = 0; c < Chans; ++c) x[i * Chans + c] = f.x[i][c * FourVoices::kRight + k];
    }
    V y;
    if constexpr (Fixed) {
      y = sec[0].run(first.a1, first.a2, first.a3, first.k, Type, x);
    } else {
      first = doubled_at(0, k);
      y = sec[0].run_doubled(first.a1, first.a2, first.a3, first.k, Type, x);
    }
    if constexpr (Slope24) {
      if constexpr (Fixed) {
        y = sec[1].run(second.a1, second.a2, second.a3, second.k, Type, y);
      } else {
        second = doubled_at(1, k);
        y = sec[1].run_doubled(second.a1, second.a2, second.a3, second.k, Type, y);
      }
    }
    for (int i = 0; i < 4; ++i) {
      for (int c = 0; c < Chans; ++c) f.x[i][c * FourVoices::kRight + k] = y[i * Chans + c];
    }
  }
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 4; ++i) {
      for (int c = 0; c < Chans; ++c) {
        f.state[i][s][c]->ic1 = sec[s].ic1[i * Chans + c];
        f.state[i][s][c]->ic2 = sec[s].ic2[i * Chans + c];
      }
    }
  }
}

// The kernel built for any x86-64 processor and for AVX2, the same bits; base::cpu picks one.
template <int Chans, bool Fixed, std::uint8_t Type, bool Slope24>
void run_four_portable(const FourVoices& f, int n) {
  run_four_kernel<Chans, Fixed, Type, Slope24>(f, n);
}

template <int Chans, bool Fixed, std::uint8_t Type, bool Slope24>
[[gnu::target("avx2")]] void run_four_avx2(const FourVoices& f, int n) {
  run_four_kernel<Chans, Fixed, Type, Slope24>(f, n);
}

template <int Chans, bool Fixed, std::uint8_t Type, bool Slope24>
void run_four(const FourVoices& f, int n) {
  if (base::cpu::avx2())
    run_four_avx2<Chans, Fixed, Type, Slope24>(f, n);
  else
    run_four_portable<Chans, Fixed, Type, Slope24>(f, n);
}

template <int Chans, bool Fixed>
void run_four_of(const FourVoices& f, int n, std::uint8_t type, bool slope24) {
  const auto with = [&]<std::uint8_t Type>() {
    slope24 ? run_four<Chans, Fixed, Type, true>(f, n) : run_four<Chans, Fixed, Type, false>(f, n);
  };
  switch (type) {
    case svf::kLowpass:
      return with.template operator()<svf::kLowpass>();
    case svf::kHighpass:
      return with.template operator()<svf::kHighpass>();
    default:
      return with.template operator()<svf::kBandpass>();
  }
}

}  // namespace

// The filters of the first `count` (2 to 4) voices' work side by side (in vector lanes) up to the shortest
// one, then each on alone; then the outputs times the levels. With fewer than four, the last voice takes
// the spare lanes too: its copies compute and write the same values.
void Synth::filter_four(VoiceWork* const* w, int count) noexcept {
  static_assert(offsetof(VoiceWork, x[1]) - offsetof(VoiceWork, x) == FourVoices::kRight * sizeof(float));
  static_assert(offsetof(VoiceWork, g) - offsetof(VoiceWork, x) == FourVoices::kG * sizeof(float));
  static_assert(offsetof(VoiceWork, k1) - offsetof(VoiceWork, x) == FourVoices::kK1 * sizeof(float));
  static_assert(offsetof(VoiceWork, k2) - offsetof(VoiceWork, x) == FourVoices::kK2 * sizeof(float));
  const std::uint8_t type = flt_type_;
  const bool slope24 = slope24_;
  int both = w[0]->done;
  for (int i = 1; i < count; ++i) both = std::min(both, w[i]->done);
  FourVoices f;
  for (int i = 0; i < 4; ++i) {
    VoiceWork& x = *w[std::min(i, count - 1)];
    f.x[i] = x.x[0];
    for (int c = 0; c < 2; ++c) {
      for (int s = 0; s < 2; ++s) f.state[i][s][c] = &x.voice->sec[s][c];
    }
  }
  bool fixed = true;
  for (int i = 0; i < count; ++i) fixed = fixed && w[i]->fixed;
  DoubledCoefs doubled[2][4];
  if (!fixed) {
    // The lanes read every voice's coefficients per sample: a voice whose first hold has them written out,
    // then each voice's made for the run ahead of the loop (their divisions in vector lanes, off the
    // sections' chains).
    for (int i = 0; i < count; ++i) {
      VoiceWork& x = *w[i];
      if (x.fixed) {
        const int to = std::max(both, 1);
        std::fill(x.g + 1, x.g + to, x.g[0]);
        std::fill(x.k1 + 1, x.k1 + to, x.k1[0]);
        if (slope24) std::fill(x.k2 + 1, x.k2 + to, x.k2[0]);
      }
      doubled[0][i].make(x.g, x.k1, 0, both);
      if (slope24) doubled[1][i].make(x.g, x.k2, 0, both);
    }
  }
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 4; ++i) f.doubled[s][i] = &doubled[s][std::min(i, count - 1)];
  }
  if (stereo_unison_) {
    fixed ? run_four_of<2, true>(f, both, type, slope24) : run_four_of<2, false>(f, both, type, slope24);
  } else {
    fixed ? run_four_of<1, true>(f, both, type, slope24) : run_four_of<1, false>(f, both, type, slope24);
  }
  for (int i = 0; i < count; ++i) filter_from(*w[i], both);
}

// The filters of the first `count` voices' work: side by side in lanes from `lanes_from` voices, else (or,
// with the plain spans off, each voice, which tests compare the lanes with) each alone by svf::State. The
// formant filter ran in render_voice.
void Synth::filter_group(VoiceWork* const* w, int count) noexcept {
  if (formant_ || count == 0) return;
  if (count >= lanes_from && plain_spans.load(std::memory_order_relaxed)) {
    filter_four(w, count);
  } else {
    for (int i = 0; i < count; ++i) filter_from(*w[i], 0);
  }
}

bool Synth::decimator_silent() const noexcept {
  return decim_.silent();
}

void Synth::smooth_chunk(SmoothBlock& sm, int n) noexcept {
  // Every row settled and held for n frames (no parameter set since): the rows, the gains' hold and the
  // extras stay as the last chunk left them.
  if (n <= sm_quiet_) return;
  gains_held_ = smooth_[kGain1].settled() && smooth_[kGain2].settled();
  int quiet = 32;
  for (int k = 0; k < kSmoothCount; ++k) {
    const std::size_t at = static_cast<std::size_t>(k);
    if (smooth_[k].settled()) {
      // What step() would return n times; a row that holds it for n frames already stays as it is.
      const auto bits = std::bit_cast<std::uint32_t>(smooth_[k].current);
      if (!(sm_held_[at] >= n && sm_held_bits_[at] == bits)) {
        std::fill_n(sm[k].begin(), n, smooth_[k].current);
        sm_held_[at] = sm_held_bits_[at] == bits ? std::max(sm_held_[at], n) : n;
        sm_held_bits_[at] = bits;
      }
      quiet = std::min(quiet, sm_held_[at]);
    } else {
      for (int f = 0; f < n; ++f) sm[k][f] = smooth_[k].step();
      sm_held_[at] = 0;
      quiet = 0;
    }
  }
  sm_quiet_ = quiet;
  // Noise or drive in some frame of the chunk (one test per chunk, not per span; one per held row).
  const auto above_zero = [&](int k) {
    if (sm_held_[static_cast<std::size_t>(k)] >= n) return sm[k][0] > 0.0f;
    bool any = false;
    for (int f = 0; f < n; ++f) any |= sm[k][f] > 0.0f;
    return any;
  };
  chunk_without_extras_ = !(above_zero(kNoise) || above_zero(kDrive));
}

bool Synth::render_voices(int n, const SmoothBlock& sm, float* buf_l, float* buf_r, VoiceRing::Chunk* store,
                          std::uint32_t* rendered_slots) noexcept {
  // The sounding voices in slot order (a voice starts sounding only between calls, and stops only
  // while it renders); a part takes its own.
  int slots[kSlots];
  int count = 0;
  for (std::uint32_t mask = active_mask_; mask != 0; mask &= mask - 1) {
    const int slot = std::countr_zero(mask);
    if (owns(voices_[static_cast<std::size_t>(slot)])) slots[count++] = slot;
  }
  // Four at a time: their envelopes made together, then each rendered up to its filter.
  const bool lanes_on = plain_spans.load(std::memory_order_relaxed);
  const auto envelopes = [&](int from, int group) {
    Voice* v[4];
    for (int i = 0; i < group; ++i) v[i] = &voices_[static_cast<std::size_t>(slots[from + i])];
    if (lanes_on) {
      envelope_lanes(v, group, 2 * n, env_.data());
    } else {
      for (int i = 0; i < group; ++i) env_[static_cast<std::size_t>(i)].ready = false;
    }
  };
  const auto env_of = [&](int i) {
    const EnvBlock& e = env_[static_cast<std::size_t>(i)];
    return e.ready ? &e : nullptr;
  };
  // Four at a time, up to their filters: from `lanes_from` together (their saws in lanes) with the plain
  // spans on, else each alone.
  VoiceWork* group_work[4] = {&work_[0], &work_[1], &work_[2], &work_[3]};
  const auto render = [&](int from, int group) {
    envelopes(from, group);
    Voice* v[4];
    const EnvBlock* env[4];
    for (int i = 0; i < group; ++i) {
      v[i] = &voices_[static_cast<std::size_t>(slots[from + i])];
      env[i] = env_of(i);
    }
    if (lanes_on && group >= lanes_from) {
      render_group(v, group, 2 * n, group_work, sm, env);
    } else {
      for (int i = 0; i < group; ++i) render_voice(*v[i], 2 * n, *group_work[i], sm, env[i]);
    }
    for (int i = 0; i < group; ++i) {
      if (!v[i]->active) active_mask_ &= ~(std::uint32_t{1} << slots[from + i]);
    }
  };
  if (store != nullptr) {
    // A part: its own voices rendered and filtered as the whole synthesizer does them, then each one's
    // output times its level into its slot's place (the same products the mix would make), for the
    // finisher to add up.
    std::uint32_t rendered = 0;
    const bool leveled = formant_;
    const bool mono = !leveled && !stereo_unison_;
    for (int from = 0; from < count; from += 4) {
      const int group = std::min(4, count - from);
      // The finisher read these lines on its own thread: they are asked for now, for writing, so that
      // they arrive while the voices render rather than stall the stores below.
      const std::size_t bytes = ring_row_bytes();
      for (int i = 0; i < group; ++i) {
        const auto* to =
            reinterpret_cast<const char*>(&store->out[static_cast<std::size_t>(slots[from + i])]);
        for (std::size_t at = 0; at < bytes; at += 64) base::cpu::prefetch_for_write(to + at);
      }
      render(from, group);
      filter_group(group_work, group);
      for (int i = 0; i < group; ++i) {
        const VoiceWork& w = work_[static_cast<std::size_t>(i)];
        VoiceRing::Out& to = store->out[static_cast<std::size_t>(slots[from + i])];
        const int m = w.done;
        to.done = m;
        to.mono = mono;
        if (leveled) {
          std::copy_n(w.x[0], m, to.l);
          std::copy_n(w.x[1], m, to.r);
        } else {
          for (int k = 0; k < m; ++k) to.l[k] = w.gain[k] * w.x[0][k];
          if (!mono)
            for (int k = 0; k < m; ++k) to.r[k] = w.gain[k] * w.x[1][k];
        }
        rendered |= std::uint32_t{1} << slots[from + i];
      }
    }
    *rendered_slots = rendered;
    return false;
  }
  // All four are rendered up to their filters, the filters run side by side, then the four are added to
  // the mix, in slot order.
  bool empty = true;
  for (int from = 0; from < count; from += 4) {
    const int group = std::min(4, count - from);
    render(from, group);
    mix_group(group_work, group, buf_l, buf_r, 2 * n, empty);
  }
  return !empty;
}

void Synth::mix_group(VoiceWork* const* w, int count, float* buf_l, float* buf_r, int total,
                      bool& empty) noexcept {
  filter_group(w, count);
  // (the formant filter's voices come with their levels)
  const bool leveled = formant_;
  for (int i = 0; i < count; ++i) {
    const VoiceWork& x = *w[i];
    synth_mix::mix_voice(leveled ? nullptr : x.gain, stereo_unison_, x.x[0], x.x[1], x.done, total, buf_l,
                         buf_r, empty);
    empty = false;
  }
}

void Synth::output_chunk(const float* buf_l, const float* buf_r, StereoFrame* out, int n) noexcept {
  // The decimator over the whole chunk (its state in registers), then the output gain.
  float out_l[32], out_r[32];
  decim_.process_block(buf_l, buf_r, out_l, out_r, static_cast<std::size_t>(n));
  if (out_gain_.settled()) {
    const float g = out_gain_.current;
    for (int f = 0; f < n; ++f) out[f] = StereoFrame{g * out_l[f], g * out_r[f]};
  } else {
    for (int f = 0; f < n; ++f) {
      const float g = out_gain_.step();
      out[f] = StereoFrame{g * out_l[f], g * out_r[f]};
    }
  }
}

void Synth::process(std::span<StereoFrame> frames) noexcept {
  if (part_ == kFinisher) {
    process_finish(frames);
    return;
  }
  if (!first_block_) {
    first_block_ = true;
    for (auto& s : smooth_) s.snap();
    out_gain_.snap();
    sm_quiet_ = 0;
  }
  // A part renders its own voices into the ring, chunk by chunk, for the finisher.
  VoiceRing::Call* call = part_ >= 0 ? &ring_->calls[calls_ % split_lead] : nullptr;
  VoiceRing::Mark* mark = call != nullptr ? &call->marks[static_cast<std::size_t>(part_)] : nullptr;
  if (mark != nullptr) mark->frames = frames.size();
  SmoothBlock& sm = sm_;
  float buf_l[64], buf_r[64];
  std::size_t done = 0;
  for (int chunk = 0; done < frames.size(); ++chunk) {
    const int n = static_cast<int>(std::min<std::size_t>(32, frames.size() - done));
    smooth_chunk(sm, n);
    if (call != nullptr) {
      const auto c = static_cast<std::size_t>(chunk);
      render_voices(n, sm, nullptr, nullptr, &call->chunks[c], &mark->slots[c]);
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (active_mask_ == 0 && decimator_silent()) {
      // Nothing sounds and nothing rings: the decimator would turn zeros into zeros.
      for (int f = 0; f < n; ++f) {
        out_gain_.step();
        frames[done + f] = StereoFrame{};
      }
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (!render_voices(n, sm, buf_l, buf_r, nullptr, nullptr)) {
      std::fill(buf_l, buf_l + 2 * n, 0.0f);
      std::fill(buf_r, buf_r + 2 * n, 0.0f);
    }
    output_chunk(buf_l, buf_r, frames.data() + done, n);
    done += static_cast<std::size_t>(n);
  }
  if (call != nullptr) {
    // How this part's voices are left after the call, for the others' next notes.
    auto& left = ring_->left_of(calls_, part_).slots;
    for (int slot = 0; slot < kSlots; ++slot) {
      const Voice& v = voices_[static_cast<std::size_t>(slot)];
      if (owns(v)) left[static_cast<std::size_t>(slot)] = {v.amp.level, v.fade_gain, v.active};
    }
    ++calls_;
  }
}

std::expected<InstrumentPtr, std::string> make_synth(std::string_view /*preset*/,
                                                     const model::ParamMap& params, std::uint32_t rate) {
  if (rate < 8000 || rate > 768000) {
    return std::unexpected(fmt::format("unsupported sample rate {} Hz for the synthesizer", rate));
  }
  auto synth = std::make_unique<Synth>(rate);
  for (const auto& d : model::synth_params()) {
    const float* v = model::find_stored(params, d.id);
    synth->set_param(d.id, v != nullptr ? *v : d.default_value);
  }
  return InstrumentPtr(std::move(synth));
}

}  // namespace tavrin::dsp
