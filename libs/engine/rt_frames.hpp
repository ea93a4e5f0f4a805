// Passes over a sub-block's frames for the mixing: gain ramps applied in place, into a copy or into a sum,
// the peak meter, silence tests and sums. Each computes the same values, operation for operation, as a
// plain loop over the frames one at a time, whatever it does several frames at once (and in whatever
// registers). Audio thread only.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "dsp/lanes.hpp"
#include "engine/rtstate.hpp"

namespace tavrin::engine::frames {

// The steady passes below are always inlined, so that a caller compiled for wider registers (rt_mix.cpp's
// AVX2 passes) runs them in its own registers. Each frame gets the same operations at any width.
#define TAVRIN_PASS [[gnu::always_inline]] inline

// The next gain of a ramp toward `tgt` (it snaps once within 1e-4).
inline float ramp_step(float g, float tgt, float coef) noexcept {
  if (std::fabs(tgt - g) >= 1e-4f) return g + coef * (tgt - g);
  return tgt;
}

// How a ramped signal lands in its destination: replacing it, as the first signal summed into a cleared
// bus (0 + the signal: a negative zero becomes a positive one) or added to it.
enum class Into { Set, First, Add };

template <Into How>
inline float land(float dst, float v) noexcept {
  if constexpr (How == Into::Set)
    return v;
  else if constexpr (How == Into::First)
    return 0.0f + v;
  else
    return dst + v;
}

// dst (set, first or add) src times a steady stereo gain.
template <Into How>
TAVRIN_PASS void mix_steady(StereoFrame* dst, const StereoFrame* src, std::size_t n, float l,
                            float r) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    dst[i].left = land<How>(dst[i].left, src[i].left * l);
    dst[i].right = land<How>(dst[i].right, src[i].right * r);
  }
}

// dst (set, first or add) src times a stereo gain ramp. The products and sums are those of ramping the
// frames in place and then adding them. (The gains are kept in locals: the frames' stores could otherwise
// alias them.)
template <Into How>
inline void mix_ramped(StereoFrame* dst, const StereoFrame* src, std::size_t n, float& cur_l, float tgt_l,
                       float& cur_r, float tgt_r, float coef) noexcept {
  float l = cur_l, r = cur_r;
  if (l == tgt_l && r == tgt_r) {
    mix_steady<How>(dst, src, n, l, r);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    l = ramp_step(l, tgt_l, coef);
    r = ramp_step(r, tgt_r, coef);
    dst[i].left = land<How>(dst[i].left, src[i].left * l);
    dst[i].right = land<How>(dst[i].right, src[i].right * r);
  }
  cur_l = l;
  cur_r = r;
}

// L / 2 frames at `at` times the gains g in place, their magnitudes into the running maxima t.
template <int L>
TAVRIN_PASS void peak_take(StereoFrame* at, const dsp::lanes<float, L>& g,
                           const dsp::lanes<std::int32_t, L>& magnitude, dsp::lanes<float, L>& t) noexcept {
  using V = dsp::lanes<float, L>;
  using Bits = dsp::lanes<std::int32_t, L>;
  V v;
  std::memcpy(&v, at, sizeof v);
  v *= g;
  std::memcpy(static_cast<void*>(at), &v, sizeof v);
  const V a = reinterpret_cast<V>(reinterpret_cast<Bits>(v) & magnitude);
  t = a > t ? a : t;
}

// Raises peak_l, peak_r to the running maxima t of interleaved frames (left lanes even, right lanes odd).
template <int L>
TAVRIN_PASS void fold_peaks(const dsp::lanes<float, L>& t, float& peak_l, float& peak_r) noexcept {
  float pl = peak_l, pr = peak_r;
  for (int k = 0; k < L; k += 2) {
    pl = std::max(pl, t[k]);
    pr = std::max(pr, t[k + 1]);
  }
  peak_l = pl;
  peak_r = pr;
}

// A strip's fader and peak meter, the steady case: the frames times the gains (l, r) in place, L / 2 at a
// time, with four running maxima (so that the comparisons of one vector need not wait for the vector before).
// Returns how many frames it took (the rest are fewer than L / 2) and raises peak_l, peak_r to their
// magnitudes.
template <int L>
TAVRIN_PASS std::size_t peak_steady(StereoFrame* f, std::size_t n, float l, float r, float& peak_l,
                                    float& peak_r) noexcept {
  using V = dsp::lanes<float, L>;
  using Bits = dsp::lanes<std::int32_t, L>;
  constexpr std::size_t step = L / 2;
  V g, t0;
  for (int k = 0; k < L; k += 2) g[k] = l, g[k + 1] = r, t0[k] = peak_l, t0[k + 1] = peak_r;
  V t1 = t0, t2 = t0, t3 = t0;
  const Bits magnitude = Bits{} + 0x7FFFFFFF;
  std::size_t i = 0;
  for (; i + 4 * step <= n; i += 4 * step) {
    peak_take<L>(f + i, g, magnitude, t0);
    peak_take<L>(f + i + step, g, magnitude, t1);
    peak_take<L>(f + i + 2 * step, g, magnitude, t2);
    peak_take<L>(f + i + 3 * step, g, magnitude, t3);
  }
  for (; i + step <= n; i += step) peak_take<L>(f + i, g, magnitude, t0);
  t0 = t1 > t0 ? t1 : t0;
  t2 = t3 > t2 ? t3 : t2;
  t0 = t2 > t0 ? t2 : t0;
  fold_peaks<L>(t0, peak_l, peak_r);
  return i;
}

// A strip's fader ramp and peak meter from frame i on (after peak_steady, or all of the frames in a ramp),
// one frame at a time. The largest magnitude is the same whatever order the frames are compared in (a NaN
// never wins: it fails every comparison), so peak_steady may compare several at once.
inline void ramp_peak_rest(StereoFrame* f, std::size_t i, std::size_t n, float& cur_l, float tgt_l,
                           float& cur_r, float tgt_r, float coef, float& peak_l, float& peak_r) noexcept {
  float l = cur_l, r = cur_r;
  float pl = peak_l, pr = peak_r;
  for (; i < n; ++i) {
    l = ramp_step(l, tgt_l, coef);
    r = ramp_step(r, tgt_r, coef);
    f[i].left *= l;
    f[i].right *= r;
    pl = std::max(pl, std::fabs(f[i].left));
    pr = std::max(pr, std::fabs(f[i].right));
  }
  cur_l = l;
  cur_r = r;
  peak_l = pl;
  peak_r = pr;
}

// dst = src times a steady mono gain.
TAVRIN_PASS void scale_copy(StereoFrame* dst, const StereoFrame* src, std::size_t n, float g) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    dst[i].left = src[i].left * g;
    dst[i].right = src[i].right * g;
  }
}

// dst = src times a mono gain ramp.
inline void copy_ramped(StereoFrame* dst, const StereoFrame* src, std::size_t n, float& cur, float tgt,
                        float coef) noexcept {
  float g = cur;
  if (g == tgt) {
    scale_copy(dst, src, n, g);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    g = ramp_step(g, tgt, coef);
    dst[i].left = src[i].left * g;
    dst[i].right = src[i].right * g;
  }
  cur = g;
}

// Applies a stereo gain ramp to the frames in place.
inline void ramp(std::span<StereoFrame> buf, float& cur_l, float tgt_l, float& cur_r, float tgt_r,
                 float coef) noexcept {
  mix_ramped<Into::Set>(buf.data(), buf.data(), buf.size(), cur_l, tgt_l, cur_r, tgt_r, coef);
}

// Whether every sample is zero (either sign). Sounding audio mostly answers at its first frame; the rest
// are tested together, their bits without the signs or-ed into one word (a NaN or any other value leaves
// bits), a loop the compiler runs several samples to a register.
inline bool silent(std::span<const StereoFrame> buf) noexcept {
  if (buf.empty()) return true;
  if (buf[0].left != 0.0f || buf[0].right != 0.0f) return false;
  const char* const bytes = reinterpret_cast<const char*>(buf.data());
  std::uint32_t any = 0;
  for (std::size_t i = 0; i < 2 * buf.size(); ++i) {
    std::uint32_t b;
    std::memcpy(&b, bytes + 4 * i, sizeof b);
    any |= b << 1;
  }
  return any == 0;
}

// dst = 0 + src (the first signal summed into a cleared bus: a negative zero becomes a positive one).
TAVRIN_PASS void copy_into(std::span<StereoFrame> dst, std::span<const StereoFrame> src) noexcept {
  for (std::size_t i = 0; i < dst.size(); ++i) {
    dst[i].left = 0.0f + src[i].left;
    dst[i].right = 0.0f + src[i].right;
  }
}

TAVRIN_PASS void add_into(std::span<StereoFrame> dst, std::span<const StereoFrame> src) noexcept {
  for (std::size_t i = 0; i < dst.size(); ++i) {
    dst[i].left += src[i].left;
    dst[i].right += src[i].right;
  }
}

// dst = (dst + a) + b, or (0 + a) + b for a bus that starts from silence (the clearing pass and two
// add_into passes in one).
template <Into How>
TAVRIN_PASS void sum_two_into(StereoFrame* dst, const StereoFrame* a, const StereoFrame* b,
                              std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    dst[i].left = land<How>(dst[i].left, a[i].left) + b[i].left;
    dst[i].right = land<How>(dst[i].right, a[i].right) + b[i].right;
  }
}

// dst = (((dst + a) + b) + c) + d, or the same from 0: four add_into passes in one.
template <Into How>
TAVRIN_PASS void sum_four_into(StereoFrame* dst, const StereoFrame* a, const StereoFrame* b,
                               const StereoFrame* c, const StereoFrame* d, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    dst[i].left = ((land<How>(dst[i].left, a[i].left) + b[i].left) + c[i].left) + d[i].left;
    dst[i].right = ((land<How>(dst[i].right, a[i].right) + b[i].right) + c[i].right) + d[i].right;
  }
}

// The master's steady fader into the output, L / 2 frames at a time, while every sample is finite (the
// frames from the first vector with one that is not are left to the caller's checks). Raises peak_l,
// peak_r to the output's magnitudes and returns how many frames it wrote.
template <int L>
TAVRIN_PASS std::size_t output_steady(StereoFrame* out, const StereoFrame* bus, std::size_t n, float l,
                                      float r, float& peak_l, float& peak_r) noexcept {
  using V = dsp::lanes<float, L>;
  using Bits = dsp::lanes<std::int32_t, L>;
  constexpr std::size_t step = L / 2;
  V g, top;
  for (int k = 0; k < L; k += 2) g[k] = l, g[k + 1] = r, top[k] = peak_l, top[k + 1] = peak_r;
  const Bits magnitude = Bits{} + 0x7FFFFFFF;
  const V largest = V{} + FLT_MAX;
  std::size_t i = 0;
  for (; i + step <= n; i += step) {
    V v;
    std::memcpy(&v, bus + i, sizeof v);
    v *= g;
    const V a = reinterpret_cast<V>(reinterpret_cast<Bits>(v) & magnitude);
    const Bits finite = a <= largest;
    std::int32_t all = -1;
    for (int k = 0; k < L; ++k) all &= finite[k];
    if (all == 0) break;
    std::memcpy(static_cast<void*>(out + i), &v, sizeof v);
    top = a > top ? a : top;
  }
  fold_peaks<L>(top, peak_l, peak_r);
  return i;
}

}  // namespace tavrin::engine::frames
