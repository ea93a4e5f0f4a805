// The synthesizer's oscillator pieces: per-oscillator settings with their unison layout, and the
// band-limited waveform functions (polynomial step corrections, wavetable reads). Real-time safe.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "base/cpu.hpp"
#include "dsp/lanes.hpp"
#include "dsp/wavetable.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tavrin::dsp::osc {

enum Wave : std::uint8_t { kSaw = 0, kSquare = 1, kTriangle = 2, kSine = 3, kWavetable = 4 };

inline constexpr int kMaxUnison = 7;

// One oscillator's settings and its derived unison layout.
struct OscParams {
  int voices = 1;            // unison copies 1..7
  int table = 0;             // wavetable index 0..9
  float octave = 0.0f;       // whole octaves
  float semitone = 0.0f;     // whole semitones
  float fine = 0.0f;         // cents
  float spread = 20.0f;      // unison detune in cents
  std::uint8_t wave = kSaw;  // Wave
  bool on = true;
  std::array<double, kMaxUnison> ratio{};
  std::array<float, kMaxUnison> gain_l{};
  std::array<float, kMaxUnison> gain_r{};

  // Detune ratios and equal-power pan gains of the copies for stereo width w (0..1).
  void derive(float w) noexcept {
    const int n = voices;
    for (int i = 0; i < kMaxUnison; ++i) {
      const double s = n < 2 ? 0.0 : 2.0 * i / (n - 1) - 1.0;
      ratio[i] = std::exp2(s * spread / 1200.0);
      double p = w * s;
      if (n % 2 == 1 && i % 2 == 1) p = -p;
      const double angle = (p + 1.0) * std::numbers::pi / 4.0;
      const double norm = std::numbers::sqrt2 / std::sqrt(static_cast<double>(n));
      gain_l[i] = static_cast<float>(std::cos(angle) * norm);
      gain_r[i] = static_cast<float>(std::sin(angle) * norm);
    }
  }
};

// Two-sample polynomial step correction at phase t for increment dt.
inline float blep(double t, double dt) noexcept {
  if (t < dt) {
    const double x = t / dt;
    return static_cast<float>(2.0 * x - x * x - 1.0);
  }
  if (t > 1.0 - dt) {
    const double x = (t - 1.0) / dt;
    return static_cast<float>(x * x + 2.0 * x + 1.0);
  }
  return 0.0f;
}

// Integrated correction for the triangle's slope change.
inline float blamp(double t, double dt) noexcept {
  if (t < dt) {
    const double y = 1.0 - t / dt;
    return static_cast<float>(y * y * y / 6.0);
  }
  if (t > 1.0 - dt) {
    const double y = (t - 1.0) / dt + 1.0;
    return static_cast<float>(y * y * y / 6.0);
  }
  return 0.0f;
}

inline double wrap1(double x) noexcept {
  return x - std::floor(x);
}

// wrap1 for x in [0, 2), where the floor is 0 or 1 (the same result without the floor); other values take
// the general path.
inline double wrap1_near(double x) noexcept {
  if (x >= 0.0 && x < 2.0) return x >= 1.0 ? x - 1.0 : x;
  return wrap1(x);
}

// A band-limited sample of the analogue shapes at phase p (0..1) with increment dt; pw is the pulse width.
inline float analog(std::uint8_t wave, double p, double dt, float pw) noexcept {
  switch (wave) {
    case kSaw:
      return static_cast<float>(2.0 * p - 1.0) - blep(p, dt);
    case kSquare: {
      const double lo = std::min(std::max(0.02, 2.0 * dt), 0.5);
      const double w = std::clamp(static_cast<double>(pw), lo, 1.0 - lo);
      return static_cast<float>((p < w ? 1.0 : -1.0) - (2.0 * w - 1.0)) + blep(p, dt) -
             blep(wrap1_near(p + 1.0 - w), dt);
    }
    case kTriangle:
      return static_cast<float>(std::fabs(p - 0.5) * 4.0 - 1.0) +
             static_cast<float>(8.0 * dt) * (blamp(wrap1_near(p + 0.5), dt) - blamp(p, dt));
    default:
      return static_cast<float>(std::sin(2.0 * std::numbers::pi * p));
  }
}

// One sample's move of an oscillator copy: the phase by the increment (wrapped below 1), the increment by
// its ramp.
[[gnu::always_inline]] inline void advance_phase(double& ph, double& dt, double ramp) noexcept {
  double np = ph + dt;
  if (np >= 1.0) np -= 1.0;
  ph = np;
  dt = dt + ramp;
}

// Whether every copy's phase stays in [0, 1) over a run of m: it starts there and the increment, which
// moves by its ramp each sample, stays positive (a margin covers the rounding of the sums), so that
// advance_phase wraps it back below 1 whenever it passes (for increments below 1, as the square runs have).
inline bool phases_in_cycle(const double* phase, const double* inc, const double* ramp, int n,
                            int m) noexcept {
  for (int j = 0; j < n; ++j) {
    const double reach = static_cast<double>(m) * std::fabs(ramp[j]);
    if (!(phase[j] >= 0.0 && phase[j] < 1.0 && inc[j] - reach * 1.001 - 1e-12 > 0.0)) return false;
  }
  return true;
}

// One copy's sample of the square at width w, its phase and increment moving on.
template <bool kInCycle>
[[gnu::always_inline]] inline void square_copy_sample(double& ph, double& dt, double ramp, double w,
                                                      float& out) noexcept {
  const double offset = 2.0 * w - 1.0;
  const double p = ph, d = dt;
  const double x = p + 1.0 - w;
  const double q = kInCycle ? (x >= 1.0 ? x - 1.0 : x) : wrap1_near(x);
  const float level = static_cast<float>((p < w ? 1.0 : -1.0) - offset);
  const double top = 1.0 - d;
  if (p >= d && p <= top && q >= d && q <= top) [[likely]]
    out = level;
  else
    out = level + blep(p, d) - blep(q, d);
  advance_phase(ph, dt, ramp);
}

// One sample k of square_run's G copies at width w (the phases and increments moving on).
template <int G, bool kInCycle>
[[gnu::always_inline]] inline void square_sample(double* ph, double* dt, const double* ramp, double w,
                                                 float (*out)[32], int k) noexcept {
  for (int g = 0; g < G; ++g) square_copy_sample<kInCycle>(ph[g], dt[g], ramp[g], w, out[g][k]);
}

// G copies of the square side by side over a run of m samples (out[g][k]: copy g's sample k, the phase
// and increment moving on by advance_phase), for a run where every copy's pulse-width bounds are 0.02 and
// 0.98 (square_bounds_hold): the clamped width is then the same for every copy; width(k), called once per
// sample in order, gives sample k's. Where neither edge of a copy is within one increment of the phase,
// both step corrections are zero and one test stands for their four (the level is never zero, so adding
// the zeros would leave it as it is). With kInCycle (phases_in_cycle) the falling edge's phase p + 1 - w
// lies in [0, 2) and wraps by one test. The same values as analog(kSquare, ...) per sample.
template <int G, bool kInCycle, class Width>
[[gnu::always_inline]] inline void square_run(double* phase, double* inc, const double* ramp, int m,
                                              float (*out)[32], Width&& width) noexcept {
  double ph[G], dt[G];
  for (int g = 0; g < G; ++g) {
    ph[g] = phase[g];
    dt[g] = inc[g];
  }
  for (int k = 0; k < m; ++k) {
    square_sample<G, kInCycle>(ph, dt, ramp, width(k), out, k);
  }
  for (int g = 0; g < G; ++g) {
    phase[g] = ph[g];
    inc[g] = dt[g];
  }
}

// Whether saw_group may run its copies in the lanes of 256-bit registers where the processor has AVX2 (on
// by default; off takes the scalar loop, for tests that compare the two bit for bit). Any thread.
inline std::atomic<bool> wide_saw_allowed{true};
inline void use_wide_saw(bool on) noexcept {
  wide_saw_allowed.store(on, std::memory_order_relaxed);
}

#if defined(__x86_64__)
inline bool has_avx2() noexcept {
  return base::cpu::avx2();
}
inline bool wide_saw() noexcept {
  return has_avx2() && wide_saw_allowed.load(std::memory_order_relaxed);
}

// saw_group's loop for two to four copies, one per lane of a 256-bit register (spare lanes hold a phase
// that never wraps and never nears an edge): each lane does the scalar loop's steps, and a sample where
// some copy nears an edge, or some phase wraps, takes a branch for that. The phase chain stays one
// addition per sample, and one instruction does each step for every copy.
template <int G>
__attribute__((target("avx2"))) void saw_group_avx2(double* phase, double* inc, const double* ramp, int m,
                                                    float (*out)[32]) noexcept {
  static_assert(G >= 2 && G <= 4);
  constexpr int kUsed = (1 << G) - 1;
  // (the lanes set from the copies' values in registers: 256-bit loads of values just stored one by one
  // would wait for the stores)
  const auto lanes_of = [](const double* x, double spare) {
    return std::array<double, 4>{x[0], x[1], G > 2 ? x[2 % G] : spare, G > 3 ? x[3 % G] : spare};
  };
  const auto pa = lanes_of(phase, 0.5), da = lanes_of(inc, 0.0), ra = lanes_of(ramp, 0.0);
  __m256d ph = _mm256_set_pd(pa[3], pa[2], pa[1], pa[0]), dt = _mm256_set_pd(da[3], da[2], da[1], da[0]);
  const __m256d rp = _mm256_set_pd(ra[3], ra[2], ra[1], ra[0]);
  double p0[4], d0[4];
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
  for (int k = 0; k < m; ++k) {
    const __m256d p = ph, d = dt;
    const __m128 s = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(two, p), one));
    out[0][k] = _mm_cvtss_f32(s);
    out[1][k] = std::bit_cast<float>(_mm_extract_ps(s, 1));
    if constexpr (G > 2) out[2][k] = std::bit_cast<float>(_mm_extract_ps(s, 2));
    if constexpr (G > 3) out[3][k] = std::bit_cast<float>(_mm_extract_ps(s, 3));
    const __m256d inside =
        _mm256_and_pd(_mm256_cmp_pd(p, d, _CMP_GE_OQ), _mm256_cmp_pd(p, _mm256_sub_pd(one, d), _CMP_LE_OQ));
    const int near = ~_mm256_movemask_pd(inside) & kUsed;
    if (near != 0) [[unlikely]] {
      double pv[4], dv[4];
      float sv[4];
      _mm256_storeu_pd(pv, p);
      _mm256_storeu_pd(dv, d);
      _mm_storeu_ps(sv, s);
      for (int g = 0; g < G; ++g) {
        if ((near >> g & 1) != 0) out[g][k] = sv[g] - blep(pv[g], dv[g]);
      }
    }
    __m256d np = _mm256_add_pd(p, d);
    const __m256d over = _mm256_cmp_pd(np, one, _CMP_GE_OQ);
    // (subtracting zero leaves the lanes that do not wrap as they are)
    if ((_mm256_movemask_pd(over) & kUsed) != 0) [[unlikely]]
      np = _mm256_sub_pd(np, _mm256_and_pd(over, one));
    ph = np;
    dt = _mm256_add_pd(d, rp);
  }
  _mm256_storeu_pd(p0, ph);
  _mm256_storeu_pd(d0, dt);
  for (int g = 0; g < G; ++g) {
    phase[g] = p0[g];
    inc[g] = d0[g];
  }
}
#endif

// G copies of the saw side by side over a run of m samples (out[g][k]: copy g's sample k, the phase and
// increment moving on by advance_phase). Where the phase is not within one increment of either end of the
// cycle, the step correction is zero and the sample is 2p - 1; one test stands for blep's two. The same
// values as analog(kSaw, ...) per sample (two to four copies in vector lanes where wide_saw allows).
template <int G>
void saw_group(double* phase, double* inc, const double* ramp, int m, float (*out)[32]) noexcept {
#if defined(__x86_64__)
  if constexpr (G >= 2) {
    if (wide_saw()) {
      saw_group_avx2<G>(phase, inc, ramp, m, out);
      return;
    }
  }
#endif
  double ph[G], dt[G];
  for (int g = 0; g < G; ++g) {
    ph[g] = phase[g];
    dt[g] = inc[g];
  }
  for (int k = 0; k < m; ++k) {
    for (int g = 0; g < G; ++g) {
      const double p = ph[g], d = dt[g];
      float s = static_cast<float>(2.0 * p - 1.0);
      if (!(p >= d && p <= 1.0 - d)) [[unlikely]]
        s -= blep(p, d);
      out[g][k] = s;
      advance_phase(ph[g], dt[g], ramp[g]);
    }
  }
  for (int g = 0; g < G; ++g) {
    phase[g] = ph[g];
    inc[g] = dt[g];
  }
}

// Whether the square's runs make their levels in the lanes of 256-bit registers where the processor has
// AVX2 (on by default; off takes the same loops in 128-bit lanes, for tests that compare the two bit for
// bit). Any thread.
inline std::atomic<bool> wide_square_allowed{true};
inline void use_wide_square(bool on) noexcept {
  wide_square_allowed.store(on, std::memory_order_relaxed);
}

// square_run with kInCycle, four samples at a time, each copy at its own width: each copy's phases and
// increments (and the widths, widths(k, w) called once per sample in order and giving copy g's in w[g]) step
// on their serial chains, and the four samples' levels and edge tests run in vector lanes from them; where a
// copy's sample nears an edge, its step corrections follow per sample. The same values and end state.
template <int G, class Out, class Widths>
[[gnu::always_inline]] inline void square_run_in_cycle_body(double* phase, double* inc, const double* ramp,
                                                            int m, Out out, Widths& widths) noexcept {
  using V = lanes<double, 4>;
  using M = lanes<std::int64_t, 4>;
  using F = lanes<float, 4>;
  const M one_bits = reinterpret_cast<M>(V{1.0, 1.0, 1.0, 1.0});
  const M neg_bits = reinterpret_cast<M>(V{-1.0, -1.0, -1.0, -1.0});
  double ph[G], dt[G];
  for (int g = 0; g < G; ++g) {
    ph[g] = phase[g];
    dt[g] = inc[g];
  }
  int k = 0;
  for (; k + 4 <= m; k += 4) {
    double ws[4][G], ps[4][G], ds[4][G];
    for (int j = 0; j < 4; ++j) {
      widths(k + j, ws[j]);
      for (int g = 0; g < G; ++g) {
        ps[j][g] = ph[g];
        ds[j][g] = dt[g];
        advance_phase(ph[g], dt[g], ramp[g]);
      }
    }
    for (int g = 0; g < G; ++g) {
      const V wk = {ws[0][g], ws[1][g], ws[2][g], ws[3][g]};
      const V offset = 2.0 * wk - 1.0;
      const V p = {ps[0][g], ps[1][g], ps[2][g], ps[3][g]}, d = {ds[0][g], ds[1][g], ds[2][g], ds[3][g]};
      const V x = p + 1.0 - wk;
      // (the wrap as a subtraction of 1 or 0, which leaves x as it is)
      const V q = x - reinterpret_cast<V>(one_bits & (x >= 1.0));
      const V top = 1.0 - d;
      const M below = p < wk;
      const V sign = reinterpret_cast<V>((one_bits & below) | (neg_bits & ~below));
      const F level = __builtin_convertvector(sign - offset, F);
      std::memcpy(out[g] + k, &level, sizeof level);
      const M inside = (p >= d) & (p <= top) & (q >= d) & (q <= top);
      // (the lanes' tests folded in halves)
      M all = inside & __builtin_shufflevector(inside, inside, 2, 3, 0, 1);
      all = all & __builtin_shufflevector(all, all, 1, 0, 3, 2);
      if (all[0] == 0) [[unlikely]] {
        for (int j = 0; j < 4; ++j) {
          if (inside[j] == 0) out[g][k + j] = out[g][k + j] + blep(p[j], d[j]) - blep(q[j], d[j]);
        }
      }
    }
  }
  for (; k < m; ++k) {
    double w[G];
    widths(k, w);
    for (int g = 0; g < G; ++g) square_copy_sample<true>(ph[g], dt[g], ramp[g], w[g], out[g][k]);
  }
  for (int g = 0; g < G; ++g) {
    phase[g] = ph[g];
    inc[g] = dt[g];
  }
}
#if defined(__x86_64__)
template <int G, class Out, class Widths>
__attribute__((target("avx2"))) void square_run_in_cycle_avx2(double* phase, double* inc, const double* ramp,
                                                              int m, Out out, Widths& widths) noexcept {
  square_run_in_cycle_body<G>(phase, inc, ramp, m, out, widths);
}
#endif
// The body in 256-bit lanes where the processor has them and the wide square is allowed.
template <int G, class Out, class Widths>
void square_run_in_cycle_lanes(double* phase, double* inc, const double* ramp, int m, Out out,
                               Widths& widths) noexcept {
#if defined(__x86_64__)
  if (has_avx2() && wide_square_allowed.load(std::memory_order_relaxed)) {
    square_run_in_cycle_avx2<G>(phase, inc, ramp, m, out, widths);
    return;
  }
#endif
  square_run_in_cycle_body<G>(phase, inc, ramp, m, out, widths);
}
// (Measured: a lone copy gains by a third; with two or more at one width, the chains already overlap in the
// scalar loop, which those keep.)
template <int G, class Width>
void square_run_in_cycle(double* phase, double* inc, const double* ramp, int m, float (*out)[32],
                         Width&& width) noexcept {
  if constexpr (G > 1) {
    square_run<G, true>(phase, inc, ramp, m, out, width);
  } else {
    auto widths = [&](int k, double* w) { w[0] = width(k); };
    square_run_in_cycle_lanes<1>(phase, inc, ramp, m, out, widths);
  }
}

inline double square_width(float pw) noexcept {
  return std::clamp(static_cast<double>(pw), 0.02, 1.0 - 0.02);
}

// square_run at pulse width pw[k]; with kHeld (pw[k] == pw[0] for every k) the width is made once.
template <int G, bool kHeld>
void square_group(double* phase, double* inc, const double* ramp, const float* pw, int m,
                  float (*out)[32]) noexcept {
  const double w0 = square_width(pw[0]);
  const auto width = [&](int k) { return kHeld ? w0 : square_width(pw[k]); };
  phases_in_cycle(phase, inc, ramp, G, m) ? square_run_in_cycle<G>(phase, inc, ramp, m, out, width)
                                          : square_run<G, false>(phase, inc, ramp, m, out, width);
}

// square_run at a pulse width that starts at pw and moves by pw_ramp each sample (pw is left where the
// run's last step puts it): the width's walk overlaps the oscillator's work.
template <int G>
void square_group_walking(double* phase, double* inc, const double* ramp, float& pw, float pw_ramp, int m,
                          float (*out)[32]) noexcept {
  float p = pw;
  // The walk moves one way by steps of pw_ramp, each rounded by less than a ten-millionth: where its ends
  // lie inside 0.02..0.98 with a margin for that, clamping changes no width.
  const double end = static_cast<double>(pw) + static_cast<double>(m) * static_cast<double>(pw_ramp);
  const bool unclamped = std::min<double>(pw, end) - 1e-5 >= 0.02 && std::max<double>(pw, end) + 1e-5 <= 0.98;
  const auto walk = [&]<bool kClamp>() {
    return [&](int) {
      const float now = p;
      p += pw_ramp;
      return kClamp ? square_width(now) : static_cast<double>(now);
    };
  };
  if (phases_in_cycle(phase, inc, ramp, G, m) && unclamped)
    square_run_in_cycle<G>(phase, inc, ramp, m, out, walk.template operator()<false>());
  else
    square_run<G, false>(phase, inc, ramp, m, out, walk.template operator()<true>());
  pw = p;
}

#if defined(__x86_64__)
// square_copies_walking for two to four copies, one per lane of a 256-bit register (spare lanes hold a phase
// that never wraps and never nears an edge): each lane does square_copy_sample's steps at the width its walk
// gives (square_width of each step's value: the clamp as a maximum and a minimum whose operands are in
// std::clamp's order, the same for every value, NaN included), and a sample where some copy nears an edge,
// or some phase wraps, takes a branch for that. The phase chain stays one addition per sample.
template <int G>
__attribute__((target("avx2"))) void square_copies_avx2(double* phase, double* inc, const double* ramp,
                                                        float* pw, const float* pw_ramp, int m,
                                                        float* const* out) noexcept {
  static_assert(G >= 2 && G <= 4);
  constexpr int kUsed = (1 << G) - 1;
  const auto lanes_of = [](const auto* x, auto spare) {
    using T = decltype(spare);
    return std::array<T, 4>{x[0], x[1], G > 2 ? x[2 % G] : spare, G > 3 ? x[3 % G] : spare};
  };
  const auto pa = lanes_of(phase, 0.5), da = lanes_of(inc, 0.0), ra = lanes_of(ramp, 0.0);
  const auto wa = lanes_of(pw, 0.5f), wr = lanes_of(pw_ramp, 0.0f);
  __m256d ph = _mm256_set_pd(pa[3], pa[2], pa[1], pa[0]), dt = _mm256_set_pd(da[3], da[2], da[1], da[0]);
  const __m256d rp = _mm256_set_pd(ra[3], ra[2], ra[1], ra[0]);
  __m128 wp = _mm_set_ps(wa[3], wa[2], wa[1], wa[0]);
  const __m128 wrp = _mm_set_ps(wr[3], wr[2], wr[1], wr[0]);
  const __m256d one = _mm256_set1_pd(1.0), minus_one = _mm256_set1_pd(-1.0), two = _mm256_set1_pd(2.0);
  const __m256d lo = _mm256_set1_pd(0.02), hi = _mm256_set1_pd(1.0 - 0.02);
  for (int k = 0; k < m; ++k) {
    const __m256d p = ph, d = dt;
    const __m256d now = _mm256_cvtps_pd(wp);
    wp = _mm_add_ps(wp, wrp);
    // std::clamp(now, lo, hi): now < lo ? lo : (hi < now ? hi : now)
    const __m256d w = _mm256_min_pd(hi, _mm256_max_pd(lo, now));
    const __m256d offset = _mm256_sub_pd(_mm256_mul_pd(two, w), one);
    const __m256d x = _mm256_sub_pd(_mm256_add_pd(p, one), w);
    const __m256d q = _mm256_sub_pd(x, _mm256_and_pd(_mm256_cmp_pd(x, one, _CMP_GE_OQ), one));
    const __m256d sign = _mm256_blendv_pd(minus_one, one, _mm256_cmp_pd(p, w, _CMP_LT_OQ));
    const __m128 level = _mm256_cvtpd_ps(_mm256_sub_pd(sign, offset));
    out[0][k] = _mm_cvtss_f32(level);
    out[1][k] = std::bit_cast<float>(_mm_extract_ps(level, 1));
    if constexpr (G > 2) out[2][k] = std::bit_cast<float>(_mm_extract_ps(level, 2));
    if constexpr (G > 3) out[3][k] = std::bit_cast<float>(_mm_extract_ps(level, 3));
    const __m256d top = _mm256_sub_pd(one, d);
    const __m256d inside =
        _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(p, d, _CMP_GE_OQ), _mm256_cmp_pd(p, top, _CMP_LE_OQ)),
                      _mm256_and_pd(_mm256_cmp_pd(q, d, _CMP_GE_OQ), _mm256_cmp_pd(q, top, _CMP_LE_OQ)));
    const int near = ~_mm256_movemask_pd(inside) & kUsed;
    if (near != 0) [[unlikely]] {
      double pv[4], dv[4], qv[4];
      float lv[4];
      _mm256_storeu_pd(pv, p);
      _mm256_storeu_pd(dv, d);
      _mm256_storeu_pd(qv, q);
      _mm_storeu_ps(lv, level);
      for (int g = 0; g < G; ++g) {
        if ((near >> g & 1) != 0) out[g][k] = lv[g] + blep(pv[g], dv[g]) - blep(qv[g], dv[g]);
      }
    }
    __m256d np = _mm256_add_pd(p, d);
    const __m256d over = _mm256_cmp_pd(np, one, _CMP_GE_OQ);
    // (subtracting zero leaves the lanes that do not wrap as they are)
    if ((_mm256_movemask_pd(over) & kUsed) != 0) [[unlikely]]
      np = _mm256_sub_pd(np, _mm256_and_pd(over, one));
    ph = np;
    dt = _mm256_add_pd(d, rp);
  }
  double p0[4], d0[4];
  float w0[4];
  _mm256_storeu_pd(p0, ph);
  _mm256_storeu_pd(d0, dt);
  _mm_storeu_ps(w0, wp);
  for (int g = 0; g < G; ++g) {
    phase[g] = p0[g];
    inc[g] = d0[g];
    pw[g] = w0[g];
  }
}
#endif

// G copies of the square, each at a pulse width of its own that starts at pw[g] and moves by pw_ramp[g]
// each sample (pw[g] left where the run's last step puts it; a zero ramp holds it), for a run where every
// copy's pulse-width bounds hold (square_bounds_hold) and its phase stays in the cycle (phases_in_cycle);
// out[g] gets copy g's samples. The copies may be of different oscillators or voices: their chains overlap
// and their levels and edge tests share the vector lanes. Each copy's samples and end state are those that
// square_group or square_group_walking give it alone.
template <int G>
void square_copies_walking(double* phase, double* inc, const double* ramp, float* pw, const float* pw_ramp,
                           int m, float* const* out) noexcept {
  float p[G], r[G];
  for (int g = 0; g < G; ++g) {
    p[g] = pw[g];
    r[g] = pw_ramp[g];
  }
#if defined(__x86_64__)
  if constexpr (G >= 2) {
    if (has_avx2() && wide_square_allowed.load(std::memory_order_relaxed)) {
      square_copies_avx2<G>(phase, inc, ramp, pw, pw_ramp, m, out);
      return;
    }
  }
#endif
  // (a width inside the bounds clamps to itself, so the clamp serves the walks that never leave them too)
  auto widths = [&](int, double* w) {
    for (int g = 0; g < G; ++g) {
      const float now = p[g];
      p[g] += r[g];
      w[g] = square_width(now);
    }
  };
  square_run_in_cycle_lanes<G>(phase, inc, ramp, m, out, widths);
  for (int g = 0; g < G; ++g) pw[g] = p[g];
}

// Whether the square's pulse-width bounds max(0.02, 2·dt) are 0.02 for every sample of a run of m: the
// increment moves by its ramp each sample, so it stays between its first value and about dt + m·ramp (a
// margin covers the rounding of the sums).
inline bool square_bounds_hold(const double* inc, const double* ramp, int n, int m) noexcept {
  for (int j = 0; j < n; ++j) {
    const double reach = static_cast<double>(m) * std::fabs(ramp[j]);
    if (!(2.0 * (inc[j] + reach * 1.001 + 1e-12) < 0.02)) return false;
  }
  return true;
}

// Linear read of one stored cycle at phase p.
inline float read_cycle(const float* cycle, double p) noexcept {
  double idx = p * static_cast<double>(Wavetables::kCycle);
  if (idx > 2047.0) idx = 2047.0;
  if (idx < 0.0) idx = 0.0;
  const auto i = static_cast<std::size_t>(idx);
  const float f = static_cast<float>(idx - static_cast<double>(i));
  return cycle[i] + (cycle[i + 1] - cycle[i]) * f;
}

// A wavetable sample: frame position pos (0..1) blends two neighbouring frames of the table.
inline float wavetable(const Wavetables& bank, int table, float pos, int level, double p) noexcept {
  const float fp = pos * 15.0f;
  const int k = std::min(static_cast<int>(fp), 14);
  const float frac = fp - static_cast<float>(k);
  const float a = read_cycle(bank.block(table, k, level), p);
  const float b = read_cycle(bank.block(table, k + 1, level), p);
  return a + (b - a) * frac;
}

// Mip level for a phase increment x (cycles per sample): the smallest k in 0..8 with x·512/2^k ≤ 0.5,
// else 9.
inline int mip_level(double x) noexcept {
  for (int k = 0; k <= 8; ++k) {
    if (x * 512.0 / static_cast<double>(1 << k) <= 0.5) return k;
  }
  return 9;
}

}  // namespace tavrin::dsp::osc
