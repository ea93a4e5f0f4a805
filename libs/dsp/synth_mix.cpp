// The synthesizer's per-span mixing loops in vector lanes: each sample's value by the same operations in
// the same order as a loop over the samples makes it, so the width of the lanes changes no bit.
#include "dsp/synth_mix.hpp"

#include <atomic>
#include <cstring>

#include "dsp/lanes.hpp"
#include "dsp/osc.hpp"
#include "dsp/synth.hpp"

namespace tavrin::dsp {

namespace {

std::atomic<bool> wide_loops{true};  // see synth_wide_loops

// W samples at a time from sample k on while W fit.
template <int W, bool kRight>
[[gnu::always_inline]] inline int pan_sum_lanes(const float (*out)[32], int n, const float* gl,
                                                const float* gr, int k, int m, float* left,
                                                float* right) noexcept {
  using F = lanes<float, W>;
  for (; k + W <= m; k += W) {
    F l{}, r{};
    for (int j = 0; j < n; ++j) {
      F x;
      std::memcpy(&x, out[j] + k, sizeof x);
      l = l + x * gl[j];
      if constexpr (kRight) r = r + x * gr[j];
    }
    std::memcpy(left + k, &l, sizeof l);
    if constexpr (kRight) std::memcpy(right + k, &r, sizeof r);
  }
  return k;
}

// (a span's samples in lanes of W, then of four where W is wider, the last few one by one)
template <int W, bool kRight>
[[gnu::always_inline]] inline void pan_sum_body(const float (*out)[32], int n, const float* gl,
                                                const float* gr, int m, float* left, float* right) noexcept {
  int k = pan_sum_lanes<W, kRight>(out, n, gl, gr, 0, m, left, right);
  if constexpr (W > 4) k = pan_sum_lanes<4, kRight>(out, n, gl, gr, k, m, left, right);
  for (; k < m; ++k) {
    float l = 0.0f, r = 0.0f;
    for (int j = 0; j < n; ++j) {
      l += out[j][k] * gl[j];
      if constexpr (kRight) r += out[j][k] * gr[j];
    }
    left[k] = l;
    if constexpr (kRight) right[k] = r;
  }
}

[[gnu::always_inline]] inline void two_gains_body(const float* a, const float* b, float ga, float gb,
                                                  float* x, int m) noexcept {
  for (int k = 0; k < m; ++k) x[k] = a[k] * ga + b[k] * gb;
}

[[gnu::always_inline]] inline void levels_body(float ka, const float* amp, float vol, const float* fade,
                                               float* gain, int m) noexcept {
  for (int k = 0; k < m; ++k) gain[k] = ka * amp[k] * vol * fade[k] * 0.5f;
}

[[gnu::always_inline]] inline void levels_held_body(float ka, const float* amp, float vol, float fade,
                                                    float* gain, int m) noexcept {
  for (int k = 0; k < m; ++k) gain[k] = ka * amp[k] * vol * fade * 0.5f;
}

[[gnu::always_inline]] inline void apply_level_body(const float* gain, bool stereo, float* x0, float* x1,
                                                    int n) noexcept {
  if (stereo) {
    for (int k = 0; k < n; ++k) {
      x0[k] = gain[k] * x0[k];
      x1[k] = gain[k] * x1[k];
    }
  } else {
    for (int k = 0; k < n; ++k) {
      const float y = x0[k];
      x0[k] = gain[k] * y;
      x1[k] = gain[k] * y;
    }
  }
}

[[gnu::always_inline]] inline void add_into_body(const float* a, const float* b, float* l, float* r,
                                                 int n) noexcept {
  for (int k = 0; k < n; ++k) {
    l[k] += a[k];
    r[k] += b[k];
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void levels_held_avx2(float ka, const float* amp, float vol, float fade,
                                                      float* gain, int m) noexcept {
  levels_held_body(ka, amp, vol, fade, gain, m);
}
__attribute__((target("avx2"))) void apply_level_avx2(const float* gain, bool stereo, float* x0, float* x1,
                                                      int n) noexcept {
  apply_level_body(gain, stereo, x0, x1, n);
}
__attribute__((target("avx2"))) void add_into_avx2(const float* a, const float* b, float* l, float* r,
                                                   int n) noexcept {
  add_into_body(a, b, l, r, n);
}
template <bool kRight>
__attribute__((target("avx2"))) void pan_sum_avx2(const float (*out)[32], int n, const float* gl,
                                                  const float* gr, int m, float* left,
                                                  float* right) noexcept {
  pan_sum_body<8, kRight>(out, n, gl, gr, m, left, right);
}
__attribute__((target("avx2"))) void two_gains_avx2(const float* a, const float* b, float ga, float gb,
                                                    float* x, int m) noexcept {
  two_gains_body(a, b, ga, gb, x, m);
}
__attribute__((target("avx2"))) void levels_avx2(float ka, const float* amp, float vol, const float* fade,
                                                 float* gain, int m) noexcept {
  levels_body(ka, amp, vol, fade, gain, m);
}
#endif

bool wide() noexcept {
#if defined(__x86_64__)
  return osc::has_avx2() && wide_loops.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

}  // namespace

void synth_wide_loops(bool on) noexcept {
  wide_loops.store(on, std::memory_order_relaxed);
}

namespace synth_mix {

void pan_sum(const float (*out)[32], int n, const float* gl, const float* gr, int m, float* left,
             float* right) noexcept {
  if (right == nullptr) {
#if defined(__x86_64__)
    if (wide()) return pan_sum_avx2<false>(out, n, gl, gr, m, left, right);
#endif
    return pan_sum_body<4, false>(out, n, gl, gr, m, left, right);
  }
#if defined(__x86_64__)
  if (wide()) return pan_sum_avx2<true>(out, n, gl, gr, m, left, right);
#endif
  pan_sum_body<4, true>(out, n, gl, gr, m, left, right);
}

void two_gains(const float* a, const float* b, float ga, float gb, float* x, int m) noexcept {
#if defined(__x86_64__)
  if (wide()) return two_gains_avx2(a, b, ga, gb, x, m);
#endif
  two_gains_body(a, b, ga, gb, x, m);
}

void levels(float ka, const float* amp, float vol, const float* fade, float* gain, int m) noexcept {
#if defined(__x86_64__)
  if (wide()) return levels_avx2(ka, amp, vol, fade, gain, m);
#endif
  levels_body(ka, amp, vol, fade, gain, m);
}

void levels_held(float ka, const float* amp, float vol, float fade, float* gain, int m) noexcept {
#if defined(__x86_64__)
  if (wide()) return levels_held_avx2(ka, amp, vol, fade, gain, m);
#endif
  levels_held_body(ka, amp, vol, fade, gain, m);
}

void apply_level(const float* gain, bool stereo, float* x0, float* x1, int n) noexcept {
#if defined(__x86_64__)
  if (wide()) return apply_level_avx2(gain, stereo, x0, x1, n);
#endif
  apply_level_body(gain, stereo, x0, x1, n);
}

void add_into(const float* a, const float* b, float* l, float* r, int n) noexcept {
#if defined(__x86_64__)
  if (wide()) return add_into_avx2(a, b, l, r, n);
#endif
  add_into_body(a, b, l, r, n);
}

}  // namespace synth_mix

}  // namespace tavrin::dsp
