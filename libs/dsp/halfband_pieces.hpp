// The half-band filters over blocks cut into pieces, with a shaper between up- and down-sampling and a
// finisher after (the oversampled shapers' passes), and the filters' pairs of chains in eight- and
// sixteen-lane registers that these loops use. Real-time safe.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dsp/halfband.hpp"

namespace tavrin::dsp {

// Chains A and B of a four-lane filter of three sections side by side in eight-lane AVX2 registers
// (lanes 0..3 chain A, 4..7 chain B): ChainOfThree for both chains at once, operation for operation. Only
// for code built for AVX2 (the functions carry the target, so they inline into such code alone).
namespace wide_halfband {

#define TAVRIN_AVX2_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

typedef float Lanes8 __attribute__((vector_size(32)));
typedef std::int32_t Mask8 __attribute__((vector_size(32)));

// flush_tiny in eight lanes.
TAVRIN_AVX2_INLINE Lanes8 flush_tiny8(Lanes8 y) noexcept {
  constexpr std::int32_t kLimitBits = 0x26901d7d;
  const Mask8 bits = reinterpret_cast<Mask8>(y);
  return reinterpret_cast<Lanes8>(bits & ((bits & 0x7fffffff) >= kLimitBits));
}
TAVRIN_AVX2_INLINE Lanes8 join(Lanes4 lo, Lanes4 hi) noexcept {
  return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}
TAVRIN_AVX2_INLINE Lanes4 low_half(Lanes8 v) noexcept {
  return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}
TAVRIN_AVX2_INLINE Lanes4 high_half(Lanes8 v) noexcept {
  return __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

struct PairOfThree {
  Lanes8 x1, y1[3], c[3];

  TAVRIN_AVX2_INLINE static PairOfThree load(const AllpassChain4& a, const AllpassChain4& b,
                                             const HalfbandCoefs& h) noexcept {
    PairOfThree p;
    p.x1 = join(a.x1[0], b.x1[0]);
    for (int i = 0; i < 3; ++i) {
      p.y1[i] = join(a.y1[i], b.y1[i]);
      p.c[i] = join(Lanes4{} + h.a[i], Lanes4{} + h.b[i]);
    }
    return p;
  }
  TAVRIN_AVX2_INLINE void store(AllpassChain4& a, AllpassChain4& b) const noexcept {
    a.x1[0] = low_half(x1), b.x1[0] = high_half(x1);
    for (int i = 0; i < 3; ++i) a.y1[i] = low_half(y1[i]), b.y1[i] = high_half(y1[i]);
    a.x1[1] = a.y1[0], a.x1[2] = a.y1[1];
    b.x1[1] = b.y1[0], b.x1[2] = b.y1[1];
  }
  TAVRIN_AVX2_INLINE Lanes8 run(Lanes8 x) noexcept {
    const Lanes8 y0 = flush_tiny8(x1 + c[0] * (x - y1[0]));
    const Lanes8 y1_ = flush_tiny8(y1[0] + c[1] * (y0 - y1[1]));
    const Lanes8 y2 = flush_tiny8(y1[1] + c[2] * (y1_ - y1[2]));
    x1 = x;
    y1[0] = y0, y1[1] = y1_, y1[2] = y2;
    return y2;
  }
  // HalfbandUp4::process of x: chain A's output in out1, chain B's in out2.
  TAVRIN_AVX2_INLINE void up(Lanes4 x, Lanes4& out1, Lanes4& out2) noexcept {
    const Lanes8 y = run(join(x, x));
    out1 = low_half(y);
    out2 = high_half(y);
  }
  // HalfbandDown4::process of the pair (u1, u2).
  TAVRIN_AVX2_INLINE Lanes4 down(Lanes4 u1, Lanes4 u2) noexcept {
    const Lanes8 z = run(join(u2, u1));
    return 0.5f * (low_half(z) + high_half(z));
  }

  // The down-sampler the other way round, chain B in lanes 0..3 and chain A in 4..7, so that it takes a
  // frame's pair as the up-sampler gives it: join(u1, u2).
  TAVRIN_AVX2_INLINE static PairOfThree load_turned(const HalfbandDown4& d, const HalfbandCoefs& h) noexcept {
    HalfbandCoefs turned = h;
    std::swap(turned.a, turned.b);
    return load(d.b, d.a, turned);
  }
  TAVRIN_AVX2_INLINE void store_turned(HalfbandDown4& d) const noexcept { store(d.b, d.a); }
  // down(u1, u2) of the pair join(u1, u2), for a down-sampler loaded with load_turned.
  TAVRIN_AVX2_INLINE Lanes4 down_turned(Lanes8 pair) noexcept {
    const Lanes8 z = run(pair);
    return 0.5f * (high_half(z) + low_half(z));
  }
};

#define TAVRIN_AVX512_INLINE [[gnu::target("avx2,avx512f,avx512vl"), gnu::always_inline]] inline

typedef float Lanes16 __attribute__((vector_size(64)));
typedef std::int32_t Mask16 __attribute__((vector_size(64)));

// flush_tiny in sixteen lanes: the magnitude's bits compared with the limit's into a mask register, which
// zeroes the lanes below it in one move (two instructions beside the and).
TAVRIN_AVX512_INLINE Lanes16 flush_tiny16(Lanes16 y) noexcept {
  constexpr std::int32_t kLimitBits = 0x26901d7d;
  const __m512i bits = __builtin_bit_cast(__m512i, y);
  const __mmask16 keep = _mm512_cmpge_epi32_mask(_mm512_and_si512(bits, _mm512_set1_epi32(0x7fffffff)),
                                                 _mm512_set1_epi32(kLimitBits));
  return __builtin_bit_cast(Lanes16, _mm512_maskz_mov_epi32(keep, bits));
}

// Two PairOfThree (an up-sampler's and a down-sampler's) in one sixteen-lane register: lanes 0..7 the
// first, 8..15 the second, each lane computing what it computes in its PairOfThree.
struct QuadOfThree {
  Lanes16 x1, y1[3], c[3];

  TAVRIN_AVX512_INLINE static Lanes16 join(Lanes8 lo, Lanes8 hi) noexcept {
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  }
  TAVRIN_AVX512_INLINE static QuadOfThree join(const PairOfThree& p, const PairOfThree& q) noexcept {
    QuadOfThree s;
    s.x1 = join(p.x1, q.x1);
    for (int i = 0; i < 3; ++i) s.y1[i] = join(p.y1[i], q.y1[i]), s.c[i] = join(p.c[i], q.c[i]);
    return s;
  }
  TAVRIN_AVX512_INLINE void split(PairOfThree& p, PairOfThree& q) const noexcept {
    p.x1 = __builtin_shufflevector(x1, x1, 0, 1, 2, 3, 4, 5, 6, 7);
    q.x1 = __builtin_shufflevector(x1, x1, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int i = 0; i < 3; ++i) {
      p.y1[i] = __builtin_shufflevector(y1[i], y1[i], 0, 1, 2, 3, 4, 5, 6, 7);
      q.y1[i] = __builtin_shufflevector(y1[i], y1[i], 8, 9, 10, 11, 12, 13, 14, 15);
    }
  }
  TAVRIN_AVX512_INLINE Lanes16 run(Lanes16 x) noexcept {
    const Lanes16 y0 = flush_tiny16(x1 + c[0] * (x - y1[0]));
    const Lanes16 y1_ = flush_tiny16(y1[0] + c[1] * (y0 - y1[1]));
    const Lanes16 y2 = flush_tiny16(y1[1] + c[2] * (y1_ - y1[2]));
    x1 = x;
    y1[0] = y0, y1[1] = y1_, y1[2] = y2;
    return y2;
  }
  // PairOfThree::up of x in the first half and PairOfThree::down of (u1, u2) in the second, at once. The
  // input comes together from a broadcast of x and one insertion of the pair (from memory, when the
  // arguments are array elements): fewer shuffles than joining halves.
  TAVRIN_AVX512_INLINE Lanes4 up_and_down(Lanes4 x, Lanes4& out1, Lanes4& out2, Lanes4 u1,
                                          Lanes4 u2) noexcept {
    // (The masked forms with every lane set: the plain ones start from an undefined vector, which GCC
    // warns about.)
    const __m256 pair = _mm256_insertf128_ps(_mm256_castps128_ps256(__builtin_bit_cast(__m128, u2)),
                                             __builtin_bit_cast(__m128, u1), 1);
    const __m512d xs = _mm512_castps_pd(
        _mm512_mask_broadcast_f32x4(_mm512_setzero_ps(), 0xffff, __builtin_bit_cast(__m128, x)));
    const Lanes16 both =
        __builtin_bit_cast(Lanes16, _mm512_mask_insertf64x4(xs, 0xff, xs, _mm256_castps_pd(pair), 1));
    const Lanes16 z = run(both);
    out1 = __builtin_shufflevector(z, z, 0, 1, 2, 3);
    out2 = __builtin_shufflevector(z, z, 4, 5, 6, 7);
    return 0.5f *
           (__builtin_shufflevector(z, z, 8, 9, 10, 11) + __builtin_shufflevector(z, z, 12, 13, 14, 15));
  }
  // The same with the second half a turned down-sampler (PairOfThree::load_turned) and the pairs as the
  // up-sampler gives them, join(out1, out2): the up-sampled pair is the output's first half as it is, and
  // the pair to down-sample goes in with one insertion.
  TAVRIN_AVX512_INLINE Lanes4 up_and_down_turned(Lanes4 x, Lanes8& out, Lanes8 pair) noexcept {
    const __m512d xs = _mm512_castps_pd(
        _mm512_mask_broadcast_f32x4(_mm512_setzero_ps(), 0xffff, __builtin_bit_cast(__m128, x)));
    const Lanes16 both = __builtin_bit_cast(
        Lanes16, _mm512_mask_insertf64x4(xs, 0xff, xs, __builtin_bit_cast(__m256d, pair), 1));
    const Lanes16 z = run(both);
    out = __builtin_shufflevector(z, z, 0, 1, 2, 3, 4, 5, 6, 7);
    return 0.5f *
           (__builtin_shufflevector(z, z, 12, 13, 14, 15) + __builtin_shufflevector(z, z, 8, 9, 10, 11));
  }
};

// A PairOfThree for loops that wait on its steps alone (an up-sampler running by itself, say): the same
// values, with the flushes off the way from frame to frame. A section's step is y = flush(x1 + c·(x − y1)),
// and the flush of y1 would sit on that way. Each section carries its raw (unflushed) output r1 instead,
// with the mask of the lanes the flush keeps: those take c·(x − r1), the lanes it zeroes take c·x (which is
// c·(x − 0) bit for bit). The mask is made beside the next frame's subtraction and only picks a product,
// so a section's way from frame to frame is the subtraction, the multiply and the addition. The flushed
// outputs, which the next section and the stored state take, come off it.
struct RawPairOfThree {
  Lanes8 x1, y1[3], r1[3], c[3];  // y1: the flushed outputs
  __mmask8 keep1[3];

  TAVRIN_AVX512_INLINE static __mmask8 keep_of(Lanes8 r) noexcept {
    constexpr std::int32_t kLimitBits = 0x26901d7d;  // flush_tiny's
    const __m256i bits = __builtin_bit_cast(__m256i, r);
    return _mm256_cmpge_epi32_mask(_mm256_and_si256(bits, _mm256_set1_epi32(0x7fffffff)),
                                   _mm256_set1_epi32(kLimitBits));
  }
  TAVRIN_AVX512_INLINE static RawPairOfThree of(const PairOfThree& p) noexcept {
    RawPairOfThree s;
    s.x1 = p.x1;
    for (int i = 0; i < 3; ++i) {
      s.y1[i] = s.r1[i] = p.y1[i], s.c[i] = p.c[i];  // flushed values: their own raw ones
      s.keep1[i] = keep_of(p.y1[i]);
    }
    return s;
  }
  TAVRIN_AVX512_INLINE void store(PairOfThree& p) const noexcept {
    p.x1 = x1;
    for (int i = 0; i < 3; ++i) p.y1[i] = y1[i];
  }
  TAVRIN_AVX512_INLINE Lanes8 run(Lanes8 x) noexcept {
    Lanes8 in = x, prev = x1;
    for (int i = 0; i < 3; ++i) {
      const __m256 cs = __builtin_bit_cast(__m256, c[i]), ins = __builtin_bit_cast(__m256, in);
      const __m256 product =
          _mm256_mask_mul_ps(_mm256_mul_ps(cs, ins), keep1[i], cs, __builtin_bit_cast(__m256, in - r1[i]));
      const Lanes8 r = prev + __builtin_bit_cast(Lanes8, product);
      const __mmask8 keep = keep_of(r);
      const Lanes8 y = __builtin_bit_cast(Lanes8, _mm256_maskz_mov_ps(keep, __builtin_bit_cast(__m256, r)));
      prev = y1[i];
      r1[i] = r, keep1[i] = keep, y1[i] = y;
      in = y;
    }
    x1 = x;
    return in;
  }
  // PairOfThree::up.
  TAVRIN_AVX512_INLINE void up(Lanes4 x, Lanes4& out1, Lanes4& out2) noexcept {
    const Lanes8 y = run(join(x, x));
    out1 = low_half(y);
    out2 = high_half(y);
  }
};

// oversample_in_pieces (below) for chains of three sections, with the finisher in the down-sampling loop:
// built for AVX-512, whose 32 vector registers hold the filters' and the finisher's states through the loop
// (with AVX2's 16 some would go through memory at every frame, which costs more than the overlap gains), and
// whose sixteen-lane registers take the up-sampler's and the down-sampler's steps in one instruction each.
// The finisher is copied into a local for the run (and back), so that the state it keeps in its members
// stays in registers too.
template <std::size_t kPiece, class Shape, class Finish>
[[gnu::target("avx2,avx512f,avx512vl")]] void oversample_in_pieces(HalfbandUp4& up, HalfbandDown4& down,
                                                                   const HalfbandCoefs& c, const Lanes4* in,
                                                                   Lanes4* u1, Lanes4* u2, std::size_t n,
                                                                   Shape& shape,
                                                                   Finish& finish_out) noexcept {
  Finish finish = finish_out;
  PairOfThree p = PairOfThree::load(up.a, up.b, c);
  PairOfThree q = PairOfThree::load(down.a, down.b, c);
  std::size_t at = 0, m = std::min(kPiece, n);
  {
    // The first piece's up-sampling runs by itself: its loop waits on the filter's steps alone.
    RawPairOfThree r = RawPairOfThree::of(p);
    for (std::size_t k = 0; k < m; ++k) r.up(in[k], u1[k], u2[k]);
    r.store(p);
  }
  shape(at, m);
  while (at + m < n) {
    const std::size_t next = at + m, next_m = std::min(kPiece, n - next);
    QuadOfThree s = QuadOfThree::join(p, q);
    for (std::size_t k = 0; k < next_m; ++k) {
      finish(at + k, s.up_and_down(in[next + k], u1[next + k], u2[next + k], u1[at + k], u2[at + k]));
    }
    s.split(p, q);
    for (std::size_t k = next_m; k < m; ++k) finish(at + k, q.down(u1[at + k], u2[at + k]));
    shape(next, next_m);
    at = next, m = next_m;
  }
  for (std::size_t k = 0; k < m; ++k) finish(at + k, q.down(u1[at + k], u2[at + k]));
  p.store(up.a, up.b);
  q.store(down.a, down.b);
  finish_out = finish;
}

// oversample_in_pieces above with each frame's two up-sampled values in one pair, pairs[k] = join(u1, u2),
// as the up-sampler's register gives them and the down-sampler takes them (it runs turned, see
// PairOfThree::load_turned): fewer shuffles and stores per frame. shape(begin, count) changes the pairs of
// its piece. The same values.
template <std::size_t kPiece, class Shape, class Finish>
[[gnu::target("avx2,avx512f,avx512vl")]] void oversample_pairs_in_pieces(HalfbandUp4& up, HalfbandDown4& down,
                                                                         const HalfbandCoefs& c,
                                                                         const Lanes4* in, Lanes8* pairs,
                                                                         std::size_t n, Shape& shape,
                                                                         Finish& finish_out) noexcept {
  if (n == 0) return;
  Finish finish = finish_out;
  PairOfThree p = PairOfThree::load(up.a, up.b, c);
  PairOfThree q = PairOfThree::load_turned(down, c);
  std::size_t at = 0, m = std::min(kPiece, n);
  {
    // The first piece's up-sampling runs by itself: its loop waits on the filter's steps alone.
    RawPairOfThree r = RawPairOfThree::of(p);
    for (std::size_t k = 0; k < m; ++k) pairs[k] = r.run(join(in[k], in[k]));
    r.store(p);
  }
  shape(at, m);
  while (at + m < n) {
    const std::size_t next = at + m, next_m = std::min(kPiece, n - next);
    QuadOfThree s = QuadOfThree::join(p, q);
    for (std::size_t k = 0; k < next_m; ++k) {
      finish(at + k, s.up_and_down_turned(in[next + k], pairs[next + k], pairs[at + k]));
    }
    s.split(p, q);
    for (std::size_t k = next_m; k < m; ++k) finish(at + k, q.down_turned(pairs[at + k]));
    shape(next, next_m);
    at = next, m = next_m;
  }
  for (std::size_t k = 0; k < m; ++k) finish(at + k, q.down_turned(pairs[at + k]));
  p.store(up.a, up.b);
  q.store_turned(down);
  finish_out = finish;
}

// One stretch of oversample_pipelined's passes (below), the stages given, each pass's steps one after
// another in eight-lane registers.
template <bool kUp, bool kShape, bool kDown, std::size_t kLag, class Input, class ShapeFrame, class Finish>
TAVRIN_AVX2_INLINE void pipeline_passes_of_eight(PairOfThree& p, PairOfThree& q, const Input& in,
                                                 Lanes8* pairs, std::size_t from, std::size_t to,
                                                 ShapeFrame& shape, Finish& finish) noexcept {
  std::size_t t = from;
  if constexpr (kUp && kShape && kDown && requires { shape.two(t, pairs[t], pairs[t]); }) {
    // Two passes at a time for a shaper that shapes two frames at once (see pipeline_passes).
    for (; t + 1 < to; t += 2) {
      const Lanes4 x = in(t);
      pairs[t] = p.run(join(x, x));
      const Lanes4 x_next = in(t + 1);
      pairs[t + 1] = p.run(join(x_next, x_next));
      shape.two(t - kLag, pairs[t - kLag], pairs[t + 1 - kLag]);
      finish(t - 2 * kLag, q.down_turned(pairs[t - 2 * kLag]));
      finish(t + 1 - 2 * kLag, q.down_turned(pairs[t + 1 - 2 * kLag]));
    }
  }
  for (; t < to; ++t) {
    if constexpr (kUp) {
      const Lanes4 x = in(t);
      pairs[t] = p.run(join(x, x));
    }
    if constexpr (kShape) shape(t - kLag, pairs[t - kLag]);
    if constexpr (kDown) finish(t - 2 * kLag, q.down_turned(pairs[t - 2 * kLag]));
  }
}

// The stretches of oversample_pipelined's passes t in [0, n + 2·kLag): the up-sampling runs while t < n,
// the shaping for kLag <= t < n + kLag and the down-sampling from 2·kLag on. Between two neighbouring
// bounds the same stages run: stages has 4 for the up-sampling, 2 for the shaping and 1 for the
// down-sampling. Returns the number of stretches.
struct PipelineStretch {
  std::size_t from, to;
  int stages;
};
inline int pipeline_stretches(std::size_t n, std::size_t lag, PipelineStretch (&out)[5]) noexcept {
  std::size_t bounds[6] = {0, lag, 2 * lag, n, n + lag, n + 2 * lag};
  if (n < 2 * lag) std::sort(bounds, bounds + 6);  // (in order already for chunks of 2·lag and more)
  int count = 0;
  for (int i = 0; i < 5; ++i) {
    const std::size_t from = bounds[i], to = bounds[i + 1];
    if (from == to) continue;
    const bool up_on = from < n, shape_on = from >= lag && from < n + lag, down_on = from >= 2 * lag;
    out[count++] = {from, to, (up_on ? 4 : 0) | (shape_on ? 2 : 0) | (down_on ? 1 : 0)};
  }
  return count;
}

// One stretch of oversample_pipelined's passes (below), the stages given.
template <bool kUp, bool kShape, bool kDown, std::size_t kLag, class ShapeFrame, class Finish>
TAVRIN_AVX512_INLINE void pipeline_passes(PairOfThree& p, PairOfThree& q, const Lanes4* in, Lanes8* pairs,
                                          std::size_t from, std::size_t to, ShapeFrame& shape,
                                          Finish& finish) noexcept {
  if constexpr (kUp && kShape && kDown) {
    QuadOfThree w = QuadOfThree::join(p, q);
    std::size_t t = from;
    if constexpr (requires { shape.two(t, pairs[t], pairs[t]); }) {
      // Two passes at a time for a shaper that shapes two frames at once (shape.two(k, pairs[k],
      // pairs[k + 1]), the same as shape of k and of k + 1). The frames it shapes were up-sampled kLag
      // passes before and are down-sampled kLag passes after.
      for (; t + 1 < to; t += 2) {
        const std::size_t s = t - kLag, d = t - 2 * kLag;
        const Lanes4 y0 = w.up_and_down_turned(in[t], pairs[t], pairs[d]);
        const Lanes4 y1 = w.up_and_down_turned(in[t + 1], pairs[t + 1], pairs[d + 1]);
        shape.two(s, pairs[s], pairs[s + 1]);
        finish(d, y0);
        finish(d + 1, y1);
      }
    }
    for (; t < to; ++t) {
      const std::size_t s = t - kLag, d = t - 2 * kLag;
      const Lanes4 y = w.up_and_down_turned(in[t], pairs[t], pairs[d]);
      shape(s, pairs[s]);
      finish(d, y);
    }
    w.split(p, q);
  } else {
    for (std::size_t t = from; t < to; ++t) {
      if constexpr (kUp) pairs[t] = p.run(join(in[t], in[t]));
      if constexpr (kShape) shape(t - kLag, pairs[t - kLag]);
      if constexpr (kDown) finish(t - 2 * kLag, q.down_turned(pairs[t - 2 * kLag]));
    }
  }
}

// Up-sampling, a shaper frame by frame and down-sampling with finishing as a pipeline of three stages,
// kLag frames apart: one loop pass up-samples frame t, shapes frame t − kLag and down-samples and finishes
// frame t − 2·kLag. The stages work on different frames, so nothing in one pass waits on another stage's
// step of the same pass: the loop costs about as much as its longest recursion, with the shaper's work
// (square roots and divisions, say) in its shadow. Only the first and the last 2·kLag passes run with
// stages left out (filling and draining the pipeline), so a short lag leaves few passes without the
// overlap, as long as it still covers the time from a frame's up-sampling to its shaped value. Frame k's
// two up-sampled values are pairs[k] = join(u1, u2) (see HalfbandUp4::process), the way the up-sampler's
// register gives them and the down-sampler takes them (it runs turned, see PairOfThree::load_turned).
// shape(k, pair) changes frame k's pair in place and runs for the frames in order, as finish(k, y) does;
// the values are those of oversample_in_pieces with the same shaper. Both are copyable objects whose
// members are the state they keep, run as local copies and copied back at the end. AVX-512 only.
template <std::size_t kLag, class ShapeFrame, class Finish>
[[gnu::target("avx2,avx512f,avx512vl")]] void oversample_pipelined(HalfbandUp4& up, HalfbandDown4& down,
                                                                   const HalfbandCoefs& c, const Lanes4* in,
                                                                   Lanes8* pairs, std::size_t n,
                                                                   ShapeFrame& shape_out,
                                                                   Finish& finish_out) noexcept {
  ShapeFrame shape = shape_out;
  Finish finish = finish_out;
  PairOfThree p = PairOfThree::load(up.a, up.b, c);
  PairOfThree q = PairOfThree::load_turned(down, c);
  PipelineStretch stretches[5];
  const int count = pipeline_stretches(n, kLag, stretches);
  for (int i = 0; i < count; ++i) {
    const auto [from, to, stages] = stretches[i];
    switch (stages) {
      case 7:
        pipeline_passes<true, true, true, kLag>(p, q, in, pairs, from, to, shape, finish);
        break;
      case 6:
        pipeline_passes<true, true, false, kLag>(p, q, in, pairs, from, to, shape, finish);
        break;
      case 4:
        pipeline_passes<true, false, false, kLag>(p, q, in, pairs, from, to, shape, finish);
        break;
      case 3:
        pipeline_passes<false, true, true, kLag>(p, q, in, pairs, from, to, shape, finish);
        break;
      case 2:
        pipeline_passes<false, true, false, kLag>(p, q, in, pairs, from, to, shape, finish);
        break;
      case 1:
        pipeline_passes<false, false, true, kLag>(p, q, in, pairs, from, to, shape, finish);
        break;
      default:  // none (a gap in a chunk shorter than the lag) or up and down alone (never: n > t >= 2·kLag
        break;  // means shaping too)
    }
  }
  p.store(up.a, up.b);
  q.store_turned(down);
  shape_out = shape;
  finish_out = finish;
}

// oversample_pipelined for AVX2 alone: the same passes and values, each pass's up-sampling, shaping and
// down-sampling in eight-lane registers one after another (they work on different frames, so the
// processor still overlaps them). The up-sampler's inputs come from in(t), frame t's in[t] of
// oversample_pipelined, computed as the pass takes it (no pass over the chunk to store them first).
template <std::size_t kLag, class Input, class ShapeFrame, class Finish>
[[gnu::target("avx2")]] void oversample_pipelined_of_eight(HalfbandUp4& up, HalfbandDown4& down,
                                                           const HalfbandCoefs& c, const Input& in,
                                                           Lanes8* pairs, std::size_t n,
                                                           ShapeFrame& shape_out,
                                                           Finish& finish_out) noexcept {
  ShapeFrame shape = shape_out;
  Finish finish = finish_out;
  PairOfThree p = PairOfThree::load(up.a, up.b, c);
  PairOfThree q = PairOfThree::load_turned(down, c);
  PipelineStretch stretches[5];
  const int count = pipeline_stretches(n, kLag, stretches);
  for (int i = 0; i < count; ++i) {
    const auto [from, to, stages] = stretches[i];
    switch (stages) {
      case 7:
        pipeline_passes_of_eight<true, true, true, kLag>(p, q, in, pairs, from, to, shape, finish);
        break;
      case 6:
        pipeline_passes_of_eight<true, true, false, kLag>(p, q, in, pairs, from, to, shape, finish);
        break;
      case 4:
        pipeline_passes_of_eight<true, false, false, kLag>(p, q, in, pairs, from, to, shape, finish);
        break;
      case 3:
        pipeline_passes_of_eight<false, true, true, kLag>(p, q, in, pairs, from, to, shape, finish);
        break;
      case 2:
        pipeline_passes_of_eight<false, true, false, kLag>(p, q, in, pairs, from, to, shape, finish);
        break;
      case 1:
        pipeline_passes_of_eight<false, false, true, kLag>(p, q, in, pairs, from, to, shape, finish);
        break;
      default:  // see oversample_pipelined
        break;
    }
  }
  p.store(up.a, up.b);
  q.store_turned(down);
  shape_out = shape;
  finish_out = finish;
}

#undef TAVRIN_AVX512_INLINE
#undef TAVRIN_AVX2_INLINE

}  // namespace wide_halfband

// Up-samples in[0, n) into u1, u2, gives each piece of up to kPiece frames to shape(begin, count) once it is
// up-sampled (shape changes u1 and u2 there), down-samples the shaped pieces and gives each frame's output y
// to finish(k, y), in order: the same values as up-sampling all, shaping all in order, down-sampling all and
// finishing all in order. The down-sampling of each piece runs beside the up-sampling of the next (the
// filters' steps wait on their own previous results, so two filters take little longer than one), and with
// AVX-512 the finishing of its frames in the same loop (see wide_halfband::oversample_in_pieces); otherwise a
// piece's finishing runs beside the next one's shaping. Smaller pieces overlap more, larger ones give the
// shaper longer runs. Every piece but the last is kPiece long, so no piece is longer than the one before
// it, whose down-sampling its up-sampling runs beside. The finisher is a copyable object whose members are
// the state it keeps; it runs as a local copy, copied back at the end.
template <std::size_t kPiece, class Shape, class Finish>
void oversample_in_pieces(HalfbandUp4& up, HalfbandDown4& down, const HalfbandCoefs& c, const Lanes4* in,
                          Lanes4* u1, Lanes4* u2, std::size_t n, Shape&& shape, Finish& finish_out) noexcept {
  if (n == 0) return;
  if (c.count_a == 3 && c.count_b == 3 && cpu::avx512()) {
    return wide_halfband::oversample_in_pieces<kPiece>(up, down, c, in, u1, u2, n, shape, finish_out);
  }
  Finish finish = finish_out;
  std::size_t at = 0, m = std::min(kPiece, n);
  up.process_many(c, in, u1, u2, m);
  shape(at, m);
  while (at + m < n) {
    const std::size_t next = at + m, next_m = std::min(kPiece, n - next);
    up_and_down(up, down, c, in + next, u1 + next, u2 + next, u1 + at, u2 + at, u1 + at, next_m);
    if (m > next_m) down.process_many(c, u1 + at + next_m, u2 + at + next_m, u1 + at + next_m, m - next_m);
    for (std::size_t k = at; k < at + m; ++k) finish(k, u1[k]);
    shape(next, next_m);
    at = next, m = next_m;
  }
  down.process_many(c, u1 + at, u2 + at, u1 + at, m);
  for (std::size_t k = at; k < at + m; ++k) finish(k, u1[k]);
  finish_out = finish;
}

}  // namespace tavrin::dsp
