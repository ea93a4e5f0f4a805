// The envelopes of up to four voices over a chunk, made ahead of their render in vector lanes: each
// envelope's level is a chain of one multiplication and one addition per sample, which a voice alone waits
// on; side by side the voices' eight chains overlap. Each lane does EnvRun's steps (a moving stage as
// level·a + b, the landing where the level reaches the stage's end), and a stage that holds its level (a
// sustain at its level, idle) steps as level·1 + 0, which leaves the level as env_step leaves it. So each
// voice's levels are the bits its own loop makes.
#include "dsp/synth_env.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dsp/lanes.hpp"
#include "dsp/osc.hpp"
#include "dsp/synth.hpp"

namespace tavrin::dsp {

namespace {

using synth_env::EnvRun;

// Whether env_step leaves an envelope's level as level·1 + 0 would: idle, or a sustain at its level.
bool holds(double level, std::uint8_t stage, const Synth::EnvCoefs& c) noexcept {
  return stage == Synth::kIdle || (stage == Synth::kSustain && level == c.sustain);
}

// The lanes' terms for a stage: a moving one's, or the held level's.
void terms(std::uint8_t stage, const Synth::EnvCoefs& c, double& a, double& b, double& hi,
           double& lo) noexcept {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const EnvRun r = EnvRun::of(stage, c);
  if (r.moving) {
    a = r.a, b = r.b, hi = r.hi, lo = r.lo;
  } else {
    a = 1.0, b = 0.0, hi = kInf, lo = -kInf;
  }
}

#if defined(__x86_64__)
template <int R>
[[gnu::always_inline]] inline __attribute__((target("avx2"))) void load_lanes(
    const double* lvl, const double* la, const double* lb, const double* lhi, const double* llo, __m256d* lv,
    __m256d* a, __m256d* b, __m256d* hi, __m256d* lo) noexcept {
  for (int r = 0; r < R; ++r) {
    lv[r] = _mm256_load_pd(lvl + 4 * r);
    a[r] = _mm256_load_pd(la + 4 * r);
    b[r] = _mm256_load_pd(lb + 4 * r);
    hi[r] = _mm256_load_pd(lhi + 4 * r);
    lo[r] = _mm256_load_pd(llo + 4 * r);
  }
}

// L lanes over n samples in 256-bit registers, the first L/2 the voices' amplitude envelopes and the others
// their modulation envelopes (voice t's in lanes t and L/2 + t): the levels after each sample's step into
// hist[k][lane], and the first four lanes' as floats into amp[k]; a voice whose amplitude envelope ends
// (idle, or a sustain of zero) stops at end[voice] (n + 1 for one that goes on) with its levels and stages
// as they are there. (Without AVX2 the voices step their own envelopes: the lanes' masks would take scalar
// steps.)
template <int L>
__attribute__((target("avx2"))) void run_lanes(double* level, std::uint8_t* stage,
                                               const Synth::EnvCoefs* const* coefs, int n, double (*hist)[8],
                                               float (*amp)[4], int* end, double* end_level,
                                               std::uint8_t* end_stage) noexcept {
  constexpr int R = L / 4;  // registers
  constexpr int kVoices = L / 2;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  alignas(32) double lvl[L], la[L], lb[L], lhi[L], llo[L];
  for (int j = 0; j < L; ++j) {
    lvl[j] = level[j];
    terms(stage[j], *coefs[j], la[j], lb[j], lhi[j], llo[j]);
  }
  __m256d lv[R], a[R], b[R], hi[R], lo[R];
  load_lanes<R>(lvl, la, lb, lhi, llo, lv, a, b, hi, lo);
  bool all_held = true;
  for (int j = 0; j < L; ++j) all_held = all_held && la[j] == 1.0 && lb[j] == 0.0;
  if (all_held) {
    // Every lane holds its level (sustains at their levels): each step gives level·1 + 0, which after the
    // first step is the level again, and nothing lands.
    for (int r = 0; r < R; ++r) lv[r] = _mm256_add_pd(_mm256_mul_pd(lv[r], a[r]), b[r]);
    const __m128 held = _mm256_cvtpd_ps(lv[0]);
    for (int k = 0; k < n; ++k) {
      for (int r = 0; r < R; ++r) _mm256_storeu_pd(hist[k] + 4 * r, lv[r]);
      _mm_storeu_ps(amp[k], held);
    }
    for (int r = 0; r < R; ++r) _mm256_storeu_pd(level + 4 * r, lv[r]);
    return;
  }
  for (int k = 0; k < n; ++k) {
    int mask = 0;
    for (int r = 0; r < R; ++r) {
      const __m256d next = _mm256_add_pd(_mm256_mul_pd(lv[r], a[r]), b[r]);
      lv[r] = next;
      const __m256d land =
          _mm256_or_pd(_mm256_cmp_pd(next, hi[r], _CMP_GE_OQ), _mm256_cmp_pd(next, lo[r], _CMP_LE_OQ));
      mask |= _mm256_movemask_pd(land) << (4 * r);
    }
    if (mask != 0) [[unlikely]] {
      // The landings (where the lanes' sums reached a stage's end) as EnvRun makes them.
      for (int r = 0; r < R; ++r) _mm256_store_pd(lvl + 4 * r, lv[r]);
      for (int j = 0; j < L; ++j) {
        if ((mask >> j & 1) == 0) continue;
        EnvRun::env_step_land(lvl[j], stage[j], *coefs[j]);
        terms(stage[j], *coefs[j], la[j], lb[j], lhi[j], llo[j]);
      }
      for (int t = 0; t < kVoices; ++t) {
        if ((mask >> t & 1) == 0 || end[t] <= n) continue;
        if (stage[t] == Synth::kIdle || (stage[t] == Synth::kSustain && lvl[t] == 0.0)) {
          end[t] = k + 1;
          for (const int e : {t, t + kVoices}) {
            end_level[e] = lvl[e];
            end_stage[e] = stage[e];
            // (held from here on: nothing more lands for it)
            la[e] = 1.0, lb[e] = 0.0, lhi[e] = kInf, llo[e] = -kInf;
          }
        }
      }
      load_lanes<R>(lvl, la, lb, lhi, llo, lv, a, b, hi, lo);
    }
    for (int r = 0; r < R; ++r) _mm256_storeu_pd(hist[k] + 4 * r, lv[r]);
    _mm_storeu_ps(amp[k], _mm256_cvtpd_ps(lv[0]));
  }
  for (int r = 0; r < R; ++r) _mm256_storeu_pd(level + 4 * r, lv[r]);
}
#endif

}  // namespace

void Synth::envelope_lanes(Voice* const* v, int count, int samples, EnvBlock* out) noexcept {
  // The voices that take the lanes: not fading, both envelopes moving or holding, and not ending at once.
  int take[4];
  int taken = 0;
  for (int i = 0; i < count; ++i) {
    out[i].ready = false;
    const Voice& x = *v[i];
    const bool ends_at_once = x.amp.stage == kIdle || (x.amp.stage == kSustain && x.amp.level == 0.0);
    const bool amp_ok = x.amp.stage == kAttack || x.amp.stage == kDecay || x.amp.stage == kRelease ||
                        (holds(x.amp.level, x.amp.stage, amp_env_) && !ends_at_once);
    const bool mod_ok = x.mod.stage == kAttack || x.mod.stage == kDecay || x.mod.stage == kRelease ||
                        holds(x.mod.level, x.mod.stage, mod_env_);
    if (!x.fading && amp_ok && mod_ok) take[taken++] = i;
  }
#if defined(__x86_64__)
  if (taken < 2 || !osc::has_avx2()) return;  // (a voice alone: its own loop overlaps the rest of its work)
  const int lanes = taken <= 2 ? 4 : 8, voices = lanes / 2;
  double level[8], end_level[8];
  std::uint8_t stage[8], end_stage[8];
  const EnvCoefs* coefs[8];
  int end[4];
  for (int t = 0; t < voices; ++t) {
    // (spare lanes repeat the last voice)
    const Voice& x = *v[take[std::min(t, taken - 1)]];
    level[t] = x.amp.level, level[voices + t] = x.mod.level;
    stage[t] = x.amp.stage, stage[voices + t] = x.mod.stage;
    coefs[t] = &amp_env_, coefs[voices + t] = &mod_env_;
    end[t] = samples + 1;  // (not ending within the samples)
  }
  alignas(16) float amp[64][4];
  if (lanes == 4)
    run_lanes<4>(level, stage, coefs, samples, env_hist_, amp, end, end_level, end_stage);
  else
    run_lanes<8>(level, stage, coefs, samples, env_hist_, amp, end, end_level, end_stage);
  // The levels as floats per voice: blocks of four samples' rows turned into four voices' columns.
  for (int k = samples; k < ((samples + 3) & ~3); ++k) std::fill_n(amp[k], 4, 0.0f);
  float spare[4][64];
  float* to[4];
  for (int t = 0; t < 4; ++t) to[t] = t < taken ? out[take[t]].amp : spare[t];
  for (int k = 0; k < samples; k += 4) {
    __m128 r0 = _mm_load_ps(amp[k]), r1 = _mm_load_ps(amp[k + 1]), r2 = _mm_load_ps(amp[k + 2]),
           r3 = _mm_load_ps(amp[k + 3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(to[0] + k, r0);
    _mm_storeu_ps(to[1] + k, r1);
    _mm_storeu_ps(to[2] + k, r2);
    _mm_storeu_ps(to[3] + k, r3);
  }
  for (int t = 0; t < taken; ++t) {
    const Voice& x = *v[take[t]];
    EnvBlock& e = out[take[t]];
    e.ready = true;
    e.active = end[t] > samples;
    e.end = std::min(end[t], samples);
    const int j = t, jm = voices + t;
    if (e.active) {
      e.amp_level = level[j], e.mod_level = level[jm];
      e.amp_stage = stage[j], e.mod_stage = stage[jm];
    } else {
      e.amp_level = end_level[j], e.mod_level = end_level[jm];
      e.amp_stage = end_stage[j], e.mod_stage = end_stage[jm];
    }
    e.mod_start = x.mod.level;
    e.mod_after = &env_hist_[0][jm];
  }
#endif
}

}  // namespace tavrin::dsp
