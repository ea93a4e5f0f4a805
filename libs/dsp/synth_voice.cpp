// A synthesizer voice over a block, span by span between its control steps: its envelopes and fade, the
// phase-modulation amounts, the oscillators, then the mix, noise, drive, DC blocker and level per sample
// with the filter's coefficients (the filter itself runs afterwards, beside other voices').
#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/synth.hpp"
#include "dsp/synth_common.hpp"
#include "dsp/synth_env.hpp"
#include "dsp/synth_mix.hpp"

namespace tavrin::dsp {

// The stages of a span are taken inline where the voice loops call them (their values stay in registers
// from stage to stage, as in one loop body).
#define TAVRIN_STAGE [[gnu::always_inline]] inline

namespace {

using synth_common::flush;
using synth_common::plain_spans;
using synth_common::unit;
using synth_common::xorshift;
using synth_env::EnvRun;

using osc::advance_phase;

// Up to four oscillator copies side by side over a run of samples: out[g][k] is copy g's sample k, each
// the value osc::analog gives as the copy's phase and increment move on sample by sample; the copies'
// chains are independent and overlap.
template <std::uint8_t Wave, int G>
void run_analog_group(double* phase, double* inc, const double* ramp, const float* pw, int m,
                      float (*out)[32]) noexcept {
  double ph[G], dt[G];
  for (int g = 0; g < G; ++g) {
    ph[g] = phase[g];
    dt[g] = inc[g];
  }
  for (int k = 0; k < m; ++k) {
    for (int g = 0; g < G; ++g) {
      out[g][k] = osc::analog(Wave, ph[g], dt[g], Wave == osc::kSquare ? pw[k] : 0.5f);
      advance_phase(ph[g], dt[g], ramp[g]);
    }
  }
  for (int g = 0; g < G; ++g) {
    phase[g] = ph[g];
    inc[g] = dt[g];
  }
}

// The n copies of a square in groups of up to four, for a run where osc::square_bounds_hold.
template <bool kHeld>
void square_copies(double* phase, double* inc, const double* ramp, const float* pw, int m, int n,
                   float (*out)[32]) noexcept {
  for (int j = 0; j < n; j += 4) {
    switch (std::min(n - j, 4)) {
      case 1:
        osc::square_group<1, kHeld>(phase + j, inc + j, ramp + j, pw, m, out + j);
        break;
      case 2:
        osc::square_group<2, kHeld>(phase + j, inc + j, ramp + j, pw, m, out + j);
        break;
      case 3:
        osc::square_group<3, kHeld>(phase + j, inc + j, ramp + j, pw, m, out + j);
        break;
      default:
        osc::square_group<4, kHeld>(phase + j, inc + j, ramp + j, pw, m, out + j);
        break;
    }
  }
}

// The n copies of one oscillator in groups of up to four.
template <std::uint8_t Wave>
void run_analog_copies(double* phase, double* inc, const double* ramp, const float* pw, int m, int n,
                       float (*out)[32]) noexcept {
  if constexpr (Wave == osc::kSquare) {
    if (m > 0 && osc::square_bounds_hold(inc, ramp, n, m)) {
      const bool held = std::all_of(pw + 1, pw + m, [pw](float x) { return x == pw[0]; });
      held ? square_copies<true>(phase, inc, ramp, pw, m, n, out)
           : square_copies<false>(phase, inc, ramp, pw, m, n, out);
      return;
    }
  }
  if constexpr (Wave == osc::kSaw) {
    for (int j = 0; j < n; j += 4) {
      switch (std::min(n - j, 4)) {
        case 1:
          osc::saw_group<1>(phase + j, inc + j, ramp + j, m, out + j);
          break;
        case 2:
          osc::saw_group<2>(phase + j, inc + j, ramp + j, m, out + j);
          break;
        case 3:
          osc::saw_group<3>(phase + j, inc + j, ramp + j, m, out + j);
          break;
        default:
          osc::saw_group<4>(phase + j, inc + j, ramp + j, m, out + j);
          break;
      }
    }
    return;
  }
  for (int j = 0; j < n; j += 4) {
    switch (std::min(n - j, 4)) {
      case 1:
        run_analog_group<Wave, 1>(phase + j, inc + j, ramp + j, pw, m, out + j);
        break;
      case 2:
        run_analog_group<Wave, 2>(phase + j, inc + j, ramp + j, pw, m, out + j);
        break;
      case 3:
        run_analog_group<Wave, 3>(phase + j, inc + j, ramp + j, pw, m, out + j);
        break;
      default:
        run_analog_group<Wave, 4>(phase + j, inc + j, ramp + j, pw, m, out + j);
        break;
    }
  }
}

}  // namespace

// A span's values from stage to stage of the voice's render.
struct Synth::Span {
  static constexpr int kLen = 32;
  int m = 0;  // the samples the voice sounds in the span (fewer than its length where the voice ends)
  // The amplitude envelope per sample (in amp_buf, or made ahead) and the fade per sample; a fade that
  // holds over the span is fade_value, written out per sample only where a loop reads it so.
  const float* amp = nullptr;
  float amp_buf[kLen], fade[kLen];
  bool fade_held = false;
  float fade_value = 1.0f;
  // The phase-modulation amounts per sample (pm: they are not all zero).
  bool pm = false;
  float pm_idx[kLen], pm_fb[kLen];
  // The sum of each oscillator's copies per channel, the second one's copies for the modulation, the first
  // one's copies, and the pulse width and table position per sample.
  float sum[2][2][kLen];  // [osc][channel][sample]
  float s2[osc::kMaxUnison][kLen];
  float ones[osc::kMaxUnison][kLen], pw[kLen], wt[kLen];
};

// The envelopes, the fade and where the voice stops over a span of `span` samples from sample i, and the
// filter's g where it ramps; s.m is then the samples it sounds.
TAVRIN_STAGE void Synth::envelope_span(Voice& v, VoiceWork& w, int i, int span, const EnvBlock* env,
                                       Span& s) noexcept {
  s.amp = s.amp_buf;
  s.fade_held = false;
  s.fade_value = v.fade_gain;
  int m = span;
  // Both envelopes holding exactly at their sustain level stay there (and a voice that is not fading
  // and not silent goes on): the span's values are all the same.
  const bool steady = !v.fading && v.amp.stage == kSustain && v.amp.level == amp_env_.sustain &&
                      v.amp.level != 0.0 && v.mod.stage == kSustain && v.mod.level == mod_env_.sustain;
  // A ramping filter g is walked (and stored per sample) with the envelopes; see mix_span.
  const bool walk_g = !formant_ && v.g_ramp != 0.0f;
  // The ramping g over `count` samples, where the envelopes need no loop of their own to walk it in.
  const auto walk_g_alone = [&](int count) {
    if (!walk_g) return;
    float g = v.g;
    const float g_ramp = v.g_ramp;
    for (int k = 0; k < count; ++k) {
      w.g[i + k] = g;
      g += g_ramp;
    }
    v.g = g;
  };
  if (env != nullptr) {
    // Made ahead (envelope_lanes), with where the voice stops; it is not fading.
    m = std::min(span, env->end - i);
    s.amp = env->amp + i;
    s.fade_held = true;
    walk_g_alone(m);
    if (i + m == env->end && !env->active) v.active = false;
  } else if (steady) {
    std::fill_n(s.amp_buf, span, static_cast<float>(v.amp.level));
    s.fade_held = true;
    walk_g_alone(span);
  }
  if (!steady && env == nullptr) {
    // The envelopes and the fade in locals (the voice's fields and the coefficients could alias each
    // other through the references, which would keep them in memory).
    const EnvCoefs ac = amp_env_, mc = mod_env_;
    double al = v.amp.level, ml = v.mod.level;
    std::uint8_t as = v.amp.stage, ms = v.mod.stage;
    EnvRun ar = EnvRun::of(as, ac), mr = EnvRun::of(ms, mc);
    float fade_gain = v.fade_gain;
    const float fade_rate = v.fade_rate;
    const bool fading = v.fading;
    bool active = v.active;
    // The filter's g walks here too where it ramps (its chain overlaps the envelopes').
    float g = v.g;
    const float g_ramp = v.g_ramp;
    float* g_at = w.g + i;
    float* amp_buf = s.amp_buf;
    float* fade = s.fade;
    for (int k = 0; k < span; ++k) {
      // (a moving amplitude envelope that does not land is neither idle nor in its sustain)
      const bool settle = ar.step(al, as, ac);
      mr.step(ml, ms, mc);
      amp_buf[k] = static_cast<float>(al);
      fade[k] = fade_gain;
      if (walk_g) {
        g_at[k] = g;
        g += g_ramp;
      }
      if (fading) {
        fade_gain += fade_rate;
        if (fade_gain <= 0.0f) {
          fade_gain = 0.0f;
          active = false;
        }
      }
      if (settle && (as == kIdle || (as == kSustain && al == 0.0 && !fading))) active = false;
      if (!active) {
        m = k + 1;
        break;
      }
    }
    if (walk_g) v.g = g;
    v.amp.level = al, v.mod.level = ml, v.amp.stage = as, v.mod.stage = ms;
    v.fade_gain = fade_gain;
    v.active = active;
  }
  v.counter = (v.counter + static_cast<std::uint32_t>(m)) & 31u;
  s.m = m;
}

// The phase-modulation amounts per sample over the span (constant when neither ramps).
TAVRIN_STAGE void Synth::modulation_span(Voice& v, Span& s) noexcept {
  const int m = s.m;
  s.pm = v.pm_idx != 0.0f || v.pm_fb != 0.0f || v.pm_idx_ramp != 0.0f || v.pm_fb_ramp != 0.0f;
  float a = v.pm_idx, b = v.pm_fb;
  const float ar = v.pm_idx_ramp, br = v.pm_fb_ramp;
  if (!s.pm && m > 0) {
    // Zero amounts that do not ramp: the first step's sums are where every later one stays, and
    // nothing reads the per-sample values.
    a += ar;
    b += br;
  }
  for (int k = 0; k < (s.pm ? m : 0); ++k) {
    s.pm_idx[k] = a;
    s.pm_fb[k] = b;
    a += ar;
    b += br;
  }
  v.pm_idx = a;
  v.pm_fb = b;
}

// Oscillator o's table position and pulse width over the span. Without a ramp a value stays where its
// first step puts it (adding zero and clamping into 0..1 leave it unchanged from then on), so only the
// ramping ones walk the span. Only the square reads the pulse width per sample, and only the wavetable the
// position; for the other shapes just where the walk ends matters (the next span starts there). A square
// whose loop walks its pulse width itself (walk_in_square) leaves it to that loop.
TAVRIN_STAGE void Synth::shape_span(int o, OscVoice& ov, bool walk_in_square, Span& s) noexcept {
  const auto& op = osc_[o];
  const int m = s.m;
  float w = ov.wt, p = ov.pw;
  const float wr = ov.wt_ramp, pr = ov.pw_ramp;
  const bool want_wt = op.wave == osc::kWavetable;
  const bool want_pw = op.wave == osc::kSquare && !walk_in_square;
  float* wt = s.wt;
  float* pw = s.pw;
  if (m > 0) {
    if (wr == 0.0f) {
      if (want_wt) wt[0] = w;
      w = std::clamp(w + wr, 0.0f, 1.0f);
      if (want_wt) std::fill_n(wt + 1, m - 1, w);
    } else {
      for (int k = 0; k < m; ++k) {
        if (want_wt) wt[k] = w;
        w = std::clamp(w + wr, 0.0f, 1.0f);
      }
    }
    if (pr == 0.0f) {
      if (want_pw) pw[0] = p;
      p += pr;
      if (want_pw) std::fill_n(pw + 1, m - 1, p);
    } else if (!walk_in_square) {  // (else the square's loop walks it)
      for (int k = 0; k < m; ++k) {
        if (want_pw) pw[k] = p;
        p += pr;
      }
    }
  }
  ov.wt = w;
  ov.pw = p;
}

// Oscillator o's copies over the span, into s.s2 (the second) or s.ones (the first), then their sum per
// channel at their pan gains. The analogue shapes without phase modulation run all copies at once.
void Synth::oscillator_span(Voice& v, int o, Span& s) noexcept {
  const auto& op = osc_[o];
  const int m = s.m;
  if (!op.on) {
    std::fill_n(s.sum[o][0], m, 0.0f);
    std::fill_n(s.sum[o][1], m, 0.0f);
    if (o == 1) {
      for (auto& row : s.s2) std::fill_n(row, m, 0.0f);
    }
    return;
  }
  auto& ov = v.osc[o];
  const int n = op.voices;
  const bool pm = s.pm;
  const bool grouped = !(o == 0 && pm) && op.wave != osc::kWavetable;
  // A moving pulse width of up to four square copies walks inside their loop (below).
  const bool walk_in_square = grouped && op.wave == osc::kSquare && ov.pw_ramp != 0.0f && m > 0 && n <= 4 &&
                              osc::square_bounds_hold(ov.inc.data(), ov.ramp.data(), n, m);
  shape_span(o, ov, walk_in_square, s);
  const float* pw = s.pw;
  const float* wt = s.wt;
  float(*outs)[Span::kLen] = o == 1 ? s.s2 : s.ones;
  if (walk_in_square) {
    double* ph = ov.phase.data();
    double* inc = ov.inc.data();
    const double* ramp = ov.ramp.data();
    float& p = ov.pw;
    const float pr = ov.pw_ramp;
    switch (n) {
      case 1:
        osc::square_group_walking<1>(ph, inc, ramp, p, pr, m, outs);
        break;
      case 2:
        osc::square_group_walking<2>(ph, inc, ramp, p, pr, m, outs);
        break;
      case 3:
        osc::square_group_walking<3>(ph, inc, ramp, p, pr, m, outs);
        break;
      default:
        osc::square_group_walking<4>(ph, inc, ramp, p, pr, m, outs);
        break;
    }
  } else if (grouped) {
    double* ph = ov.phase.data();
    double* inc = ov.inc.data();
    const double* ramp = ov.ramp.data();
    switch (op.wave) {
      case osc::kSaw:
        run_analog_copies<osc::kSaw>(ph, inc, ramp, pw, m, n, outs);
        break;
      case osc::kSquare:
        run_analog_copies<osc::kSquare>(ph, inc, ramp, pw, m, n, outs);
        break;
      case osc::kTriangle:
        run_analog_copies<osc::kTriangle>(ph, inc, ramp, pw, m, n, outs);
        break;
      default:
        run_analog_copies<osc::kSine>(ph, inc, ramp, pw, m, n, outs);
        break;
    }
  }
  // The bank (one for every synthesizer) is made when a wavetable first sounds; the live engine has it
  // made on the control side as it starts.
  if (op.wave == osc::kWavetable && bank_ == nullptr) bank_ = &wavetables();
  const Wavetables* bank = bank_;
  for (int j = 0; j < n; ++j) {
    float* out = outs[j];
    if (grouped) {
      // (computed above)
    } else if (o == 0 && pm) {
      const float* mod = s.s2[std::min(j, osc_[1].voices - 1)];
      double ph = ov.phase[j], dt = ov.inc[j];
      const double ramp = ov.ramp[j];
      float y1 = ov.y1[j], y2 = ov.y2[j], prev_off = ov.prev_off[j];
      for (int k = 0; k < m; ++k) {
        const float off = s.pm_idx[k] * mod[k] + s.pm_fb[k] * 0.5f * (y1 + y2);
        const double rp = osc::wrap1(ph + static_cast<double>(off));
        float x;
        if (op.wave == osc::kWavetable) {
          x = osc::wavetable(*bank, op.table, wt[k], ov.mip[j], rp);
        } else {
          const double d2 = std::clamp(std::fabs(dt + static_cast<double>(off) - prev_off), 1e-9, 0.5);
          x = osc::analog(op.wave, rp, d2, pw[k]);
        }
        prev_off = off;
        y2 = y1;
        y1 = x;
        out[k] = x;
        advance_phase(ph, dt, ramp);
      }
      ov.phase[j] = ph;
      ov.inc[j] = dt;
      ov.y1[j] = y1;
      ov.y2[j] = y2;
      ov.prev_off[j] = prev_off;
    } else {
      // The wavetable.
      double ph = ov.phase[j], dt = ov.inc[j];
      const double ramp = ov.ramp[j];
      const int mip = ov.mip[j];
      for (int k = 0; k < m; ++k) {
        out[k] = osc::wavetable(*bank, op.table, wt[k], mip, ph);
        advance_phase(ph, dt, ramp);
      }
      ov.phase[j] = ph;
      ov.inc[j] = dt;
    }
  }
  finish_oscillator(v, o, outs, s);
}

// Oscillator o's copies made (outs[j]: copy j's samples): the first one's last two samples kept for its
// feedback, and the copies' sum per channel at their pan gains.
TAVRIN_STAGE void Synth::finish_oscillator(Voice& v, int o, const float (*outs)[32], Span& s) noexcept {
  const auto& op = osc_[o];
  const int m = s.m, n = op.voices;
  auto& ov = v.osc[o];
  if (o == 0 && !s.pm && m > 0) {
    for (int j = 0; j < n; ++j) {
      ov.y2[j] = m > 1 ? outs[j][m - 2] : ov.y1[j];
      ov.y1[j] = outs[j][m - 1];
    }
  }
  // (a mono voice's mix reads the left sums only)
  synth_mix::pan_sum(outs, n, op.gain_l.data(), op.gain_r.data(), m, s.sum[o][0],
                     stereo_unison_ ? s.sum[o][1] : nullptr);
}

// The copies of oscillator o (a saw, triangle or sine) of `count` voices over a span of the same m samples
// for each, side by side in lanes (each copy's samples are those of its voice's own loop: the copies do not
// meet), then each voice's sum of its copies.
void Synth::analog_across(Voice* const* v, Span* const* s, int count, int o) noexcept {
  constexpr int kMax = 4 * osc::kMaxUnison;
  const int n = osc_[o].voices, m = s[0]->m;
  double phase[kMax], inc[kMax],
      ramp[kMax]{};  // (zeroed: the compiler cannot tell that every read one is set)
  float out[kMax][Span::kLen];
  for (int k = 0; k < count; ++k) {
    auto& ov = v[k]->osc[o];
    shape_span(o, ov, false, *s[k]);
    std::copy_n(ov.phase.data(), n, phase + k * n);
    std::copy_n(ov.inc.data(), n, inc + k * n);
    std::copy_n(ov.ramp.data(), n, ramp + k * n);
  }
  switch (osc_[o].wave) {
    case osc::kSaw:
      run_analog_copies<osc::kSaw>(phase, inc, ramp, nullptr, m, count * n, out);
      break;
    case osc::kTriangle:
      run_analog_copies<osc::kTriangle>(phase, inc, ramp, nullptr, m, count * n, out);
      break;
    default:
      run_analog_copies<osc::kSine>(phase, inc, ramp, nullptr, m, count * n, out);
      break;
  }
  for (int k = 0; k < count; ++k) {
    auto& ov = v[k]->osc[o];
    std::copy_n(phase + k * n, n, ov.phase.data());
    std::copy_n(inc + k * n, n, ov.inc.data());
    finish_oscillator(*v[k], o, out + k * n, *s[k]);
  }
}

// The copies of square oscillators over spans of the same m samples, side by side in lanes: entry k is
// oscillator o[k] of voice v[k] (on, not phase-modulated) with its span s[k]. Each copy walks its own pulse
// width, so the copies of different oscillators and voices meet nowhere and each gets the samples its own
// loop gives (oscillator_span). Only where every one's pulse-width bounds hold and its phases stay in the
// cycle, with up to four copies in all.
bool Synth::squares_across(Voice* const* v, Span* const* s, const int* o, int count) noexcept {
  constexpr int kMax = 4;
  const int m = s[0]->m;
  int total = 0;
  for (int k = 0; k < count; ++k) {
    const auto& ov = v[k]->osc[o[k]];
    const int n = osc_[o[k]].voices;
    total += n;
    if (total > kMax || m <= 0 || !osc::square_bounds_hold(ov.inc.data(), ov.ramp.data(), n, m) ||
        !osc::phases_in_cycle(ov.phase.data(), ov.inc.data(), ov.ramp.data(), n, m)) {
      return false;
    }
  }
  double phase[kMax], inc[kMax], ramp[kMax];
  float pw[kMax], pw_ramp[kMax];
  float* out[kMax];
  for (int k = 0, at = 0; k < count; ++k) {
    auto& ov = v[k]->osc[o[k]];
    shape_span(o[k], ov, true, *s[k]);  // (the pulse width walks in the copies' loop)
    float(*rows)[Span::kLen] = o[k] == 1 ? s[k]->s2 : s[k]->ones;
    for (int j = 0; j < osc_[o[k]].voices; ++j, ++at) {
      phase[at] = ov.phase[j];
      inc[at] = ov.inc[j];
      ramp[at] = ov.ramp[j];
      pw[at] = ov.pw;
      pw_ramp[at] = ov.pw_ramp;
      out[at] = rows[j];
    }
  }
  switch (total) {
    case 1:
      osc::square_copies_walking<1>(phase, inc, ramp, pw, pw_ramp, m, out);
      break;
    case 2:
      osc::square_copies_walking<2>(phase, inc, ramp, pw, pw_ramp, m, out);
      break;
    case 3:
      osc::square_copies_walking<3>(phase, inc, ramp, pw, pw_ramp, m, out);
      break;
    default:
      osc::square_copies_walking<4>(phase, inc, ramp, pw, pw_ramp, m, out);
      break;
  }
  for (int k = 0, at = 0; k < count; ++k) {
    auto& ov = v[k]->osc[o[k]];
    const int n = osc_[o[k]].voices;
    ov.pw = pw[at];  // (every copy of one oscillator walks the same width)
    for (int j = 0; j < n; ++j, ++at) {
      ov.phase[j] = phase[at];
      ov.inc[j] = inc[at];
    }
    float(*rows)[Span::kLen] = o[k] == 1 ? s[k]->s2 : s[k]->ones;
    finish_oscillator(*v[k], o[k], rows, *s[k]);
  }
  return true;
}

TAVRIN_STAGE void Synth::voice_oscillators(Voice& v, Span& s) noexcept {
  if (osc_[0].on && osc_[1].on && osc_[0].wave == osc::kSquare && osc_[1].wave == osc::kSquare && !s.pm &&
      plain_spans.load(std::memory_order_relaxed)) {
    Voice* const both_v[2] = {&v, &v};
    Span* const both_s[2] = {&s, &s};
    const int both_o[2] = {1, 0};
    if (squares_across(both_v, both_s, both_o, 2)) return;
  }
  oscillator_span(v, 1, s);
  oscillator_span(v, 0, s);
}

// The filter's g and dampings per sample over the span's m samples from sample i. While every sample's are
// the first sample's, only those are stored (w.fixed); the first span that brings others fills in the
// samples before it and stores per sample from then on. (Equal g and damping make equal coefficients.)
TAVRIN_STAGE void Synth::coefficient_span(const Voice& v, VoiceWork& w, int i, int m) noexcept {
  if (formant_) return;
  const bool slope24 = slope24_;
  const float g = v.g, k1 = v.k1, k2 = v.k2;
  const bool fixed_g = v.g_ramp == 0.0f;
  bool store = !w.fixed;
  if (w.fixed) {
    const auto same = [](float a, float b) {
      return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    };
    if (!fixed_g) {
      store = true;
    } else if (i == 0) {
      w.g[0] = g;
      w.k1[0] = k1;
      w.k2[0] = k2;
    } else if (!same(g, w.g[0]) || !same(k1, w.k1[0]) || (slope24 && !same(k2, w.k2[0]))) {
      store = true;
    }
    if (store) {
      std::fill(w.g + 1, w.g + std::max(i, 1), w.g[0]);
      std::fill(w.k1 + 1, w.k1 + std::max(i, 1), w.k1[0]);
      if (slope24) std::fill(w.k2 + 1, w.k2 + std::max(i, 1), w.k2[0]);
      w.fixed = false;
    }
  }
  if (store) {
    // Without a ramp every sample's coefficients are made from the span's first g.
    if (fixed_g) std::fill_n(w.g + i, m, g);
    std::fill_n(w.k1 + i, m, k1);
    if (slope24) std::fill_n(w.k2 + i, m, k2);  // (only the second section reads it)
  }
}

// Mix, noise, drive and DC blocker per sample over the span's m samples from sample i, with the level;
// the filter runs afterwards (filter_four beside other voices', or filter_from). The formant filter runs
// here.
TAVRIN_STAGE void Synth::mix_span(Voice& v, VoiceWork& w, int i, const SmoothBlock& sm,
                                  const Span& s) noexcept {
  const int m = s.m;
  const float* amp = s.amp;
  const bool fade_held = s.fade_held;
  const float fade_value = s.fade_value;
  float fade_buf[Span::kLen];
  const float* fade = s.fade;
  const auto& sum = s.sum;
  const float ka = v.vel_gain;
  const bool formant = formant_, phase_path = phase_path_;
  const float dc_coef = dc_coef_;
  float g = v.g, vol = v.vol;
  const float g_ramp = v.g_ramp, vol_ramp = v.vol_ramp;
  const bool fixed_g = g_ramp == 0.0f;
  // The channel count is a constant inside (so that the per-channel state stays in registers). The noise,
  // DC blocker and formant states are taken in here (the plain loops below neither read nor change them).
  const auto run = [&]<int chans>() {
    std::uint32_t rng = v.rng;
    float dc_x[2] = {v.dc_x[0], v.dc_x[1]}, dc_y[2] = {v.dc_y[0], v.dc_y[1]};
    auto fst = v.fst;
    auto fg = v.fg, fw = v.fw;
    const auto fk = v.fk, fg_ramp = v.fg_ramp, fw_ramp = v.fw_ramp;
    for (int k = 0; k < m; ++k) {
      const int at = i + k;
      const int fi = at >> 1;
      const float g1 = sm[kGain1][fi], g2 = sm[kGain2][fi];
      float x[2] = {sum[0][0][k] * g1 + sum[1][0][k] * g2,
                    chans == 2 ? sum[0][1][k] * g1 + sum[1][1][k] * g2 : 0.0f};
      const float noise_gain = sm[kNoise][fi];
      if (noise_gain > 0.0f) {
        const float nz = (2.0f * unit(xorshift(rng)) - 1.0f) * noise_gain;
        x[0] += nz;
        x[1] += nz;
      }
      const float drive = sm[kDrive][fi];
      if (drive > 0.0f) {
        const float pre = 1.0f + 9.0f * drive;
        const float post = 1.0f / std::sqrt(pre);
        for (int c = 0; c < chans; ++c) {
          const float a = std::clamp(x[c] * pre, -3.0f, 3.0f);
          x[c] = a * (a * a + 27.0f) / (9.0f * a * a + 27.0f) * post;
        }
      }
      if (phase_path) {
        // A loop over the channels with a constant count (g++ 12 at -O3 miscompiled this as a loop
        // whose count was the run-time channel count: the voice loop was dropped for mono voices).
        for (int c = 0; c < chans; ++c) {
          const float y = x[c] - dc_x[c] + dc_coef * dc_y[c];
          dc_x[c] = x[c];
          dc_y[c] = flush(y);
          x[c] = y;
        }
      }
      w.gain[at] = ka * amp[k] * vol * fade[k] * 0.5f;
      vol += vol_ramp;
      if (!formant) {
        for (int c = 0; c < chans; ++c) w.x[c][at] = x[c];
        if (fixed_g) g += g_ramp;  // (a ramping one walked with the envelopes)
      } else {
        float y[2];
        for (int c = 0; c < chans; ++c) {
          float acc = 0.0f;
          for (int j = 0; j < 3; ++j) {
            const auto cf = svf::Coefs::make(fg[j], fk[j]);
            float band, low;
            fst[j][c].tick(cf.a1, cf.a2, cf.a3, x[c], band, low);
            acc += fw[j] * fk[j] * band;
          }
          y[c] = acc;
        }
        for (int j = 0; j < 3; ++j) {
          fg[j] += fg_ramp[j];
          fw[j] += fw_ramp[j];
        }
        if (chans == 1) y[1] = y[0];
        w.x[0][at] = w.gain[at] * y[0];
        w.x[1][at] = w.gain[at] * y[1];
      }
    }
    v.rng = rng;
    v.dc_x[0] = dc_x[0], v.dc_x[1] = dc_x[1], v.dc_y[0] = dc_y[0], v.dc_y[1] = dc_y[1];
    v.fst = fst;
    v.fg = fg;
    v.fw = fw;
  };
  // The plain case (no formant filter, noise, drive, DC blocker or volume ramp in the span) in loops
  // over the span that run in vector lanes; each value is computed as in `run`.
  const auto plain = [&]<int chans>() {
    if (gains_held_) {
      // (every frame's gains are the first's)
      const float g1 = sm[kGain1][0], g2 = sm[kGain2][0];
      for (int c = 0; c < chans; ++c) synth_mix::two_gains(sum[0][c], sum[1][c], g1, g2, w.x[c] + i, m);
    } else {
      float g1[Span::kLen], g2[Span::kLen];
      for (int k = 0; k < m; ++k) {
        g1[k] = sm[kGain1][(i + k) >> 1];
        g2[k] = sm[kGain2][(i + k) >> 1];
      }
      for (int c = 0; c < chans; ++c) {
        float* x = w.x[c] + i;
        for (int k = 0; k < m; ++k) x[k] = sum[0][c][k] * g1[k] + sum[1][c][k] * g2[k];
      }
    }
    // The level: the first sample at the span's volume, the others at that plus its zero ramp.
    float* gain = w.gain + i;
    gain[0] = ka * amp[0] * vol * (fade_held ? fade_value : fade[0]) * 0.5f;
    vol += vol_ramp;
    const float vol1 = vol;
    if (fade_held)
      synth_mix::levels_held(ka, amp + 1, vol1, fade_value, gain + 1, m - 1);
    else
      synth_mix::levels(ka, amp + 1, vol1, fade + 1, gain + 1, m - 1);
    if (fixed_g) g += g_ramp;  // (where every later step leaves it; a ramping one walked with the envelopes)
  };
  bool is_plain = !formant && !phase_path && vol_ramp == 0.0f && plain_spans.load(std::memory_order_relaxed);
  // (a chunk without noise or drive anywhere leaves nothing to look for)
  for (int f = i >> 1; is_plain && !chunk_without_extras_ && f <= (i + m - 1) >> 1; ++f) {
    if (sm[kNoise][f] > 0.0f || sm[kDrive][f] > 0.0f) is_plain = false;
  }
  if (!is_plain && fade_held) {
    std::fill_n(fade_buf, m, fade_value);
    fade = fade_buf;
  }
  if (is_plain) {
    stereo_unison_ ? plain.template operator()<2>() : plain.template operator()<1>();
  } else if (stereo_unison_) {
    run.template operator()<2>();
  } else {
    run.template operator()<1>();
  }
  v.g = g;
  v.vol = vol;
}

TAVRIN_STAGE void Synth::begin_work(Voice& v, VoiceWork& w) noexcept {
  w.voice = &v;
  w.fixed = true;
}

// A span from sample i: the control step where one falls, then the envelopes and the phase-modulation
// amounts.
TAVRIN_STAGE void Synth::start_span(Voice& v, VoiceWork& w, int i, int samples, const SmoothBlock& sm,
                                    const EnvBlock* env, Span& s) noexcept {
  if (v.counter == 0) {
    float frame_vals[kSmoothCount];
    for (int k = 0; k < kSmoothCount; ++k) frame_vals[k] = sm[k][i >> 1];
    if (env != nullptr) v.mod.level = env->mod_before(i);  // (where its own steps would have left it)
    control_step(v, frame_vals);
  }
  const int span = std::min(samples - i, Span::kLen - static_cast<int>(v.counter));
  envelope_span(v, w, i, span, env, s);
  modulation_span(v, s);
}

// The span's oscillators made: its filter coefficients and mix; the sample after it.
TAVRIN_STAGE int Synth::end_span(Voice& v, VoiceWork& w, int i, const SmoothBlock& sm,
                                 const Span& s) noexcept {
  coefficient_span(v, w, i, s.m);
  mix_span(v, w, i, sm, s);
  return i + s.m;
}

TAVRIN_STAGE void Synth::end_work(Voice& v, VoiceWork& w, int done, const EnvBlock* env) noexcept {
  w.done = done;
  if (env != nullptr) {
    v.amp.level = env->amp_level, v.mod.level = env->mod_level;
    v.amp.stage = env->amp_stage, v.mod.stage = env->mod_stage;
  }
  // (the formant and DC blocker states change only where those run, and are made safe in the same call)
  if (formant_) {
    for (auto& f : v.fst) {
      for (auto& st : f) {
        if (!st.finite()) st.clear();
      }
    }
  }
  if (phase_path_) {
    for (int c = 0; c < 2; ++c) {
      if (!std::isfinite(v.dc_x[c]) || !std::isfinite(v.dc_y[c])) v.dc_x[c] = v.dc_y[c] = 0.0f;
    }
  }
}

// The voice runs in spans between control steps: first its envelopes (which decide where a finished voice
// stops), then each oscillator copy over the whole span, then the mix, drive, filter and level per sample.
// Every value is computed by the same operations in the same order as a sample-by-sample loop would, so
// the output is the same bits; the per-sample branches on settings that cannot change within a span are
// taken once per span.
void Synth::render_voice(Voice& v, int samples, VoiceWork& w, const SmoothBlock& sm,
                         const EnvBlock* env) noexcept {
  begin_work(v, w);
  Span s;
  int i = 0;
  while (i < samples) {
    start_span(v, w, i, samples, sm, env, s);
    voice_oscillators(v, s);
    i = end_span(v, w, i, sm, s);
    if (!v.active) break;
  }
  end_work(v, w, i, env);
}

// Up to four voices over `samples` each, span by span together: each voice's stages as render_voice takes
// them, with the copies (saw, triangle or sine) of the voices whose spans have the same length side by side
// in lanes (a copy's
// samples are those of its voice's own loop: the copies do not meet), so each voice's samples are those
// render_voice gives.
void Synth::render_group(Voice* const* v, int count, int samples, VoiceWork* const* w, const SmoothBlock& sm,
                         const EnvBlock* const* env) noexcept {
  Span s[4];
  int at[4];
  bool stopped[4];
  for (int k = 0; k < count; ++k) {
    begin_work(*v[k], *w[k]);
    at[k] = 0;
    stopped[k] = samples <= 0;
  }
  for (;;) {
    Voice* lv[4];
    Span* ls[4];
    int lanes = 0;
    bool same = true, pm = false;
    for (int k = 0; k < count; ++k) {
      if (stopped[k]) continue;
      start_span(*v[k], *w[k], at[k], samples, sm, env[k], s[k]);
      pm = pm || s[k].pm;
      same = same && s[k].m > 0 && (lanes == 0 || s[k].m == ls[0]->m);
      lv[lanes] = v[k];
      ls[lanes] = &s[k];
      ++lanes;
    }
    if (lanes == 0) break;
    if (lanes == 1) {
      voice_oscillators(*lv[0], *ls[0]);
    } else {
      // The second oscillator first (the first one's phase modulation reads it).
      for (int o = 1; o >= 0; --o) {
        const std::uint8_t wave = osc_[o].wave;
        if (same && !pm && osc_[o].on &&
            (wave == osc::kSaw || wave == osc::kTriangle || wave == osc::kSine)) {
          analog_across(lv, ls, lanes, o);
          continue;
        }
        if (same && !(o == 0 && pm) && osc_[o].on && wave == osc::kSquare) {
          const int os[4] = {o, o, o, o};
          if (squares_across(lv, ls, os, lanes)) continue;
        }
        for (int k = 0; k < lanes; ++k) oscillator_span(*lv[k], o, *ls[k]);
      }
    }
    for (int k = 0; k < count; ++k) {
      if (stopped[k]) continue;
      at[k] = end_span(*v[k], *w[k], at[k], sm, s[k]);
      stopped[k] = !v[k]->active || at[k] >= samples;
    }
  }
  for (int k = 0; k < count; ++k) end_work(*v[k], *w[k], at[k], env[k]);
}

}  // namespace tavrin::dsp
