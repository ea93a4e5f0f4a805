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

// Read and written with relaxed order because it guards no other data: a loop that still sees the
// old value takes the other build, which makes the same bits.
std::atomic<bool> wide_loops{true};  // see synth_wide_loops

// W samples at a time from sample k on while W fit.
template <int W, bool kRight>
[[gnu::always_inline]] inline int pan_sum_lanes(const float (*out)[32], int n, const float* gl,
                                                const float* gr, int k, int m, float* left,
                                                float* right) noexcept {
  using F = lanes<float, W>;
  // A block is taken only if it fits whole, so nothing is read or written past m. The rows are 32
  // floats long, so m may be at most 32.
  for (; k + W <= m; k += W) {
    F l{}, r{};
    for (int j = 0; j < n; ++j) {
      F x;
      // Copying the bytes loads the lanes from any k, as the rows need not be aligned for the
      // vector type.
      std::memcpy(&x, out[j] + k, sizeof x);
      // The products are added in the order of j from zero, as the one-by-one loop below adds
      // them. Float sums depend on their order, so both must keep it for a sample to have the same
      // bits wherever it falls.
      l = l + x * gl[j];
      if constexpr (kRight) r = r + x * gr[j];
    }
    // The finished sums replace what left held, so with n = 0 the span becomes zeros.
    std::memcpy(left + k, &l, sizeof l);
    if constexpr (kRight) std::memcpy(right + k, &r, sizeof r);
  }
  // The first sample not yet made, from which the next narrower loop goes on.
  return k;
}

// (a span's samples in lanes of W, then of four where W is wider, the last few one by one)
template <int W, bool kRight>
[[gnu::always_inline]] inline void pan_sum_body(const float (*out)[32], int n, const float* gl,
                                                const float* gr, int m, float* left, float* right) noexcept {
  // With W = 8 and m = 21, the eights make samples 0 to 15, the fours 16 to 19, and the last loop
  // sample 20.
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

// Inlined into each caller, the loop is built for that caller's instruction set. x may be a or b
// itself, since each sample is read before it is written.
[[gnu::always_inline]] inline void two_gains_body(const float* a, const float* b, float ga, float gb,
                                                  float* x, int m) noexcept {
  for (int k = 0; k < m; ++k) x[k] = a[k] * ga + b[k] * gb;
}

[[gnu::always_inline]] inline void levels_body(float ka, const float* amp, float vol, const float* fade,
                                               float* gain, int m) noexcept {
  // The products are taken from left to right, and regrouping them could change the rounding. With
  // ka 0.5, amp 0.8, vol 0.5 and fade 1, the gain goes 0.4, 0.2, 0.2 and ends at 0.1.
  for (int k = 0; k < m; ++k) gain[k] = ka * amp[k] * vol * fade[k] * 0.5f;
}

[[gnu::always_inline]] inline void levels_held_body(float ka, const float* amp, float vol, float fade,
                                                    float* gain, int m) noexcept {
  // Same order of products as levels_body, so a held fade gives the bits that an array filled with
  // that fade would. Multiplying ka, vol and fade together ahead of the loop would round
  // differently.
  for (int k = 0; k < m; ++k) gain[k] = ka * amp[k] * vol * fade * 0.5f;
}

// (the sums start from zeros where the mix held nothing: 0 + y, which is y but for -0)
template <bool kFirst>
[[gnu::always_inline]] inline float into(float to, float y) noexcept {
  if constexpr (kFirst)
    return 0.0f + y;
  else
    return to + y;
}

// Both choices are template constants, so the loop tests neither of them per sample and stays
// simple enough for vector lanes.
template <bool kFirst,
          int kKind>  // kKind: 0 output as it is, 1 mono times its level, 2 stereo times its level
[[gnu::always_inline]] inline void mix_voice_of(const float* gain, const float* x0, const float* x1, int done,
                                                float* l, float* r) noexcept {
  for (int k = 0; k < done; ++k) {
    if constexpr (kKind == 0) {
      l[k] = into<kFirst>(l[k], x0[k]);
      r[k] = into<kFirst>(r[k], x1[k]);
    } else if constexpr (kKind == 1) {
      // One product serves both sides, and x1 is not read for this kind.
      const float y = gain[k] * x0[k];
      l[k] = into<kFirst>(l[k], y);
      r[k] = into<kFirst>(r[k], y);
    } else {
      l[k] = into<kFirst>(l[k], gain[k] * x0[k]);
      r[k] = into<kFirst>(r[k], gain[k] * x1[k]);
    }
  }
}

[[gnu::always_inline]] inline void mix_voice_body(const float* gain, bool stereo, const float* x0,
                                                  const float* x1, int done, int total, float* l, float* r,
                                                  bool first) noexcept {
  // A null gain decides before stereo does: kind 0 reads both x0 and x1, so x1 must be valid then
  // even if stereo is false.
  const int kind = gain == nullptr ? 0 : (stereo ? 2 : 1);
  if (first) {
    if (kind == 0)
      mix_voice_of<true, 0>(gain, x0, x1, done, l, r);
    else if (kind == 1)
      mix_voice_of<true, 1>(gain, x0, x1, done, l, r);
    else
      mix_voice_of<true, 2>(gain, x0, x1, done, l, r);
    // The first voice also clears the samples after its own end, as later voices add onto them.
    // With done = 20 and total = 32, samples 20 to 31 become zero.
    for (int k = done; k < total; ++k) l[k] = r[k] = 0.0f;
  } else if (kind == 0) {
    // A later voice adds only its own done samples. Past them the sums so far stay as they are, so
    // total is not needed here.
    mix_voice_of<false, 0>(gain, x0, x1, done, l, r);
  } else if (kind == 1) {
    mix_voice_of<false, 1>(gain, x0, x1, done, l, r);
  } else {
    mix_voice_of<false, 2>(gain, x0, x1, done, l, r);
  }
}

#if defined(__x86_64__)
// The target names avx2 without fma, so it does not itself allow a product and sum to be fused,
// which would round once instead of twice and change bits. Call it only after wide() has said yes,
// as a processor without AVX2 cannot run it.
__attribute__((target("avx2"))) void levels_held_avx2(float ka, const float* amp, float vol, float fade,
                                                      float* gain, int m) noexcept {
  levels_held_body(ka, amp, vol, fade, gain, m);
}
__attribute__((target("avx2"))) void mix_voice_avx2(const float* gain, bool stereo, const float* x0,
                                                    const float* x1, int done, int total, float* l, float* r,
                                                    bool first) noexcept {
  mix_voice_body(gain, stereo, x0, x1, done, total, l, r, first);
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
  // The processor test must hold whatever the switch says, so switching the wide loops on cannot
  // select AVX2 where it is lacking.
  return osc::has_avx2() && wide_loops.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

}  // namespace

void synth_wide_loops(bool on) noexcept {
  // Holds for the whole process. Each call of a loop reads the switch anew, so a change takes
  // effect from a later call and not in the middle of a span.
  wide_loops.store(on, std::memory_order_relaxed);
}

// The portable loops apart from the choice (the choice then only tests and jumps, with no registers of
// its own to save).
namespace {

template <bool kRight>
[[gnu::noinline]] void pan_sum_portable(const float (*out)[32], int n, const float* gl, const float* gr,
                                        int m, float* left, float* right) noexcept {
  // Lanes of four floats fit the registers every x86-64 processor has. The second pass of fours
  // drops out at this width, leaving only the one-by-one rest.
  pan_sum_body<4, kRight>(out, n, gl, gr, m, left, right);
}
[[gnu::noinline]] void two_gains_portable(const float* a, const float* b, float ga, float gb, float* x,
                                          int m) noexcept {
  two_gains_body(a, b, ga, gb, x, m);
}
[[gnu::noinline]] void levels_portable(float ka, const float* amp, float vol, const float* fade, float* gain,
                                       int m) noexcept {
  levels_body(ka, amp, vol, fade, gain, m);
}
[[gnu::noinline]] void levels_held_portable(float ka, const float* amp, float vol, float fade, float* gain,
                                            int m) noexcept {
  levels_held_body(ka, amp, vol, fade, gain, m);
}
[[gnu::noinline]] void mix_voice_portable(const float* gain, bool stereo, const float* x0, const float* x1,
                                          int done, int total, float* l, float* r, bool first) noexcept {
  mix_voice_body(gain, stereo, x0, x1, done, total, l, r, first);
}

}  // namespace

namespace synth_mix {

void pan_sum(const float (*out)[32], int n, const float* gl, const float* gr, int m, float* left,
             float* right) noexcept {
  // A null right asks for the left sums alone, and gr is then not read. Testing it here, once per
  // call, keeps the test out of the loops.
  if (right == nullptr) {
#if defined(__x86_64__)
    if (wide()) return pan_sum_avx2<false>(out, n, gl, gr, m, left, right);
#endif
    return pan_sum_portable<false>(out, n, gl, gr, m, left, right);
  }
#if defined(__x86_64__)
  if (wide()) return pan_sum_avx2<true>(out, n, gl, gr, m, left, right);
#endif
  pan_sum_portable<true>(out, n, gl, gr, m, left, right);
}

void two_gains(const float* a, const float* b, float ga, float gb, float* x, int m) noexcept {
#if defined(__x86_64__)
  if (wide()) return two_gains_avx2(a, b, ga, gb, x, m);
#endif
  two_gains_portable(a, b, ga, gb, x, m);
}

void levels(float ka, const float* amp, float vol, const float* fade, float* gain, int m) noexcept {
#if defined(__x86_64__)
  if (wide()) return levels_avx2(ka, amp, vol, fade, gain, m);
#endif
  levels_portable(ka, amp, vol, fade, gain, m);
}

void levels_held(float ka, const float* amp, float vol, float fade, float* gain, int m) noexcept {
#if defined(__x86_64__)
  if (wide()) return levels_held_avx2(ka, amp, vol, fade, gain, m);
#endif
  levels_held_portable(ka, amp, vol, fade, gain, m);
}

// The call with first set must come before those of the other voices in a span, since it
// overwrites l and r up to total while the others add to them.
void mix_voice(const float* gain, bool stereo, const float* x0, const float* x1, int done, int total,
               float* l, float* r, bool first) noexcept {
#if defined(__x86_64__)
  if (wide()) return mix_voice_avx2(gain, stereo, x0, x1, done, total, l, r, first);
#endif
  mix_voice_portable(gain, stereo, x0, x1, done, total, l, r, first);
}

}  // namespace synth_mix

}  // namespace tavrin::dsp
