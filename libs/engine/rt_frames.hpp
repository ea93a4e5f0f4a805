// Passes over a sub-block's frames for the mixing: gain ramps applied in place, into a copy or into a sum,
// the peak meter, silence tests and sums. Each computes the same values, operation for operation, as a
// plain loop over the frames one at a time, whatever it does several frames at once. Audio thread only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "dsp/lanes.hpp"
#include "engine/rtstate.hpp"

namespace tavrin::engine::frames {

// Two frames as one vector: left, right, left, right.
using Pair = dsp::lanes<float, 4>;
using PairBits = dsp::lanes<std::int32_t, 4>;

inline Pair load_pair(const StereoFrame* at) noexcept {
  Pair v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
inline void store_pair(StereoFrame* at, Pair v) noexcept {
  std::memcpy(static_cast<void*>(at), &v, sizeof v);
}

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

// dst (set, first or add) src times a stereo gain ramp. The products and sums are those of ramping the
// frames in place and then adding them. (The gains are kept in locals: the frames' stores could otherwise
// alias them.)
template <Into How>
inline void mix_ramped(StereoFrame* dst, const StereoFrame* src, std::size_t n, float& cur_l, float tgt_l,
                       float& cur_r, float tgt_r, float coef) noexcept {
  float l = cur_l, r = cur_r;
  if (l == tgt_l && r == tgt_r) {
    for (std::size_t i = 0; i < n; ++i) {
      dst[i].left = land<How>(dst[i].left, src[i].left * l);
      dst[i].right = land<How>(dst[i].right, src[i].right * r);
    }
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

// Applies a stereo gain ramp to the frames in place and raises the peak meter to their magnitudes.
// The largest magnitude is the same whatever order the frames are compared in (a NaN never wins: it
// fails every comparison), so the steady case compares two frames at a time.
inline void ramp_peak(std::span<StereoFrame> buf, float& cur_l, float tgt_l, float& cur_r, float tgt_r,
                      float coef, MeterPair& peak) noexcept {
  float l = cur_l, r = cur_r;
  float peak_l = peak.left, peak_r = peak.right;
  const std::size_t n = buf.size();
  StereoFrame* const f = buf.data();
  std::size_t i = 0;
  if (l == tgt_l && r == tgt_r) {
    const Pair g{l, r, l, r};
    const PairBits magnitude{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    // Four running maxima, so that the comparisons of one pair need not wait for the pair before.
    Pair top[4];
    for (Pair& t : top) t = Pair{peak_l, peak_r, peak_l, peak_r};
    const auto take = [&](std::size_t at, Pair& t) {
      const Pair v = load_pair(f + at) * g;
      store_pair(f + at, v);
      const Pair a = reinterpret_cast<Pair>(reinterpret_cast<PairBits>(v) & magnitude);
      t = a > t ? a : t;
    };
    for (; i + 8 <= n; i += 8)
      for (int q = 0; q < 4; ++q) take(i + 2 * static_cast<std::size_t>(q), top[q]);
    for (; i + 2 <= n; i += 2) take(i, top[0]);
    for (int q = 1; q < 4; ++q) top[0] = top[q] > top[0] ? top[q] : top[0];
    peak_l = std::max(top[0][0], top[0][2]);
    peak_r = std::max(top[0][1], top[0][3]);
  }
  for (; i < n; ++i) {
    l = ramp_step(l, tgt_l, coef);
    r = ramp_step(r, tgt_r, coef);
    f[i].left *= l;
    f[i].right *= r;
    peak_l = std::max(peak_l, std::fabs(f[i].left));
    peak_r = std::max(peak_r, std::fabs(f[i].right));
  }
  cur_l = l;
  cur_r = r;
  peak.left = peak_l;
  peak.right = peak_r;
}

// dst = src times a mono gain ramp.
inline void copy_ramped(StereoFrame* dst, const StereoFrame* src, std::size_t n, float& cur, float tgt,
                        float coef) noexcept {
  float g = cur;
  if (g == tgt) {
    for (std::size_t i = 0; i < n; ++i) {
      dst[i].left = src[i].left * g;
      dst[i].right = src[i].right * g;
    }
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

// Whether every sample is zero (either sign). Sounding audio answers at its first sample.
inline bool silent(std::span<const StereoFrame> buf) noexcept {
  for (const auto& f : buf) {
    if (f.left != 0.0f || f.right != 0.0f) return false;
  }
  return true;
}

// dst = 0 + src (the first signal summed into a cleared bus: a negative zero becomes a positive one).
inline void copy_into(std::span<StereoFrame> dst, std::span<const StereoFrame> src) noexcept {
  for (std::size_t i = 0; i < dst.size(); ++i) {
    dst[i].left = 0.0f + src[i].left;
    dst[i].right = 0.0f + src[i].right;
  }
}

inline void add_into(std::span<StereoFrame> dst, std::span<const StereoFrame> src) noexcept {
  for (std::size_t i = 0; i < dst.size(); ++i) {
    dst[i].left += src[i].left;
    dst[i].right += src[i].right;
  }
}

}  // namespace tavrin::engine::frames
