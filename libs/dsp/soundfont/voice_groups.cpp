#include "dsp/soundfont/voice_groups.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "dsp/lanes.hpp"

namespace tavrin::dsp::corvane {

namespace {

// W lanes of each element type a group needs.
template <int W>
struct GroupLanes {
  using D = lanes<double, W>;
  using M = lanes<std::int64_t, W>;
  using F = lanes<float, W>;
  using I = lanes<std::int32_t, W>;
};

// N voices in N/W vectors of W lanes.
template <int N, int W>
[[gnu::always_inline]] inline void run_group_frames(GroupRun<N>& g, std::int64_t r) {
  using D = typename GroupLanes<W>::D;
  using M = typename GroupLanes<W>::M;
  using F = typename GroupLanes<W>::F;
  using I = typename GroupLanes<W>::I;
  constexpr int G = N / W;
  D b0[G], b1[G], b2[G], a1[G], a2[G], x1[G], x2[G], y1[G], y2[G], tiny;
  M abs_mask;
  for (int j = 0; j < W; ++j) {
    tiny[j] = 1e-20;
    abs_mask[j] = 0x7FFFFFFFFFFFFFFF;
  }
  for (int q = 0; q < G; ++q) {
    for (int j = 0; j < W; ++j) {
      const int i = q * W + j;
      b0[q][j] = g.b0[i], b1[q][j] = g.b1[i], b2[q][j] = g.b2[i], a1[q][j] = g.a1[i], a2[q][j] = g.a2[i];
      x1[q][j] = g.x1[i], x2[q][j] = g.x2[i], y1[q][j] = g.y1[i], y2[q][j] = g.y2[i];
    }
  }
  std::int64_t pos[N];
  for (int i = 0; i < N; ++i) pos[i] = g.pos[i];
  // The positions also run in vectors, for the fractions: a 24-bit fraction placed in the mantissa of
  // 2^52 and 2^52 taken away is the fraction exactly.
  M posv[G], stepv[G], frac_mask, exponent;
  for (int j = 0; j < W; ++j) {
    frac_mask[j] = 0xFFFFFF;
    exponent[j] = 0x4330000000000000;
  }
  for (int q = 0; q < G; ++q) {
    for (int j = 0; j < W; ++j) posv[q][j] = pos[q * W + j], stepv[q][j] = g.step[q * W + j];
  }
  const std::int16_t* const wave = g.wave;
  for (std::int64_t k = 0; k < r; ++k) {
    for (int q = 0; q < G; ++q) {
      // A voice's point and the next are read together as one 32-bit word (the next point in its high
      // half, the machine being little-endian), split in the vector and widened together (exactly).
      I pair;
      for (int j = 0; j < W; ++j) {
        const int i = q * W + j;
        const std::int64_t at = pos[i] >> 24;
        std::memcpy(&pair[j], wave + at, sizeof(std::int32_t));
      }
      const I i0 = (pair << 16) >> 16;
      const I i1 = pair >> 16;
      const D frac =
          (reinterpret_cast<D>((posv[q] & frac_mask) | exponent) - 4503599627370496.0) / 16777216.0;
      posv[q] += stepv[q];
      const D p0 = __builtin_convertvector(i0, D);
      const D p1 = __builtin_convertvector(i1, D);
      const F narrow = __builtin_convertvector((p0 + (p1 - p0) * frac) / 32768.0, F);
      const D x = __builtin_convertvector(narrow, D);
      D y = b0[q] * x + b1[q] * x1[q] + b2[q] * x2[q] - a2[q] * y2[q] - a1[q] * y1[q];
      const M small = reinterpret_cast<D>(reinterpret_cast<M>(y) & abs_mask) < tiny;
      y = reinterpret_cast<D>(reinterpret_cast<M>(y) & ~small);
      x2[q] = x1[q], x1[q] = x, y2[q] = y1[q], y1[q] = y;
      const F o = __builtin_convertvector(y, F);
      for (int j = 0; j < W; ++j) g.out[q * W + j][k] = o[j];
    }
    for (int i = 0; i < N; ++i) pos[i] += g.step[i];
  }
  for (int i = 0; i < N; ++i) g.pos[i] = pos[i];
  for (int q = 0; q < G; ++q) {
    for (int j = 0; j < W; ++j) {
      const int i = q * W + j;
      g.x1[i] = x1[q][j], g.x2[i] = x2[q][j], g.y1[i] = y1[q][j], g.y2[i] = y2[q][j];
    }
  }
}

}  // namespace

void run_group2(GroupRun<2>& g, std::int64_t r) {
  run_group_frames<2, 2>(g, r);
}
void run_group4(GroupRun<4>& g, std::int64_t r) {
  run_group_frames<4, 4>(g, r);
}
void run_group8(GroupRun<8>& g, std::int64_t r) {
  run_group_frames<8, 4>(g, r);
}

namespace {

#define TAVRIN_AVX2 __attribute__((target("avx2")))

// Four frames from their points, the next points and the fractions (as doubles of 24-bit integers), as
// Voice::wave_frame computes them: the difference of two 16-bit points is taken in integers and converted
// once, the same value as the difference of the two points converted (exact either way).
TAVRIN_AVX2 [[gnu::always_inline]] inline __m128 four_frames(__m128i i0, __m128i i1, __m256d fraction) {
  const __m256d p0 = _mm256_cvtepi32_pd(i0);
  const __m256d d = _mm256_cvtepi32_pd(_mm_sub_epi32(i1, i0));
  const __m256d frac = _mm256_mul_pd(fraction, _mm256_set1_pd(1.0 / 16777216.0));
  const __m256d x = _mm256_add_pd(p0, _mm256_mul_pd(d, frac));
  return _mm256_cvtpd_ps(_mm256_mul_pd(x, _mm256_set1_pd(1.0 / 32768.0)));
}

// Eight frames from their point pairs (a point in the low half of each 32-bit lane, the next one in the high
// half; frames 0-3 in the low 128 bits) and their 24-bit fractions, as Voice::wave_frame computes them,
// without converting the points: a + (b − a) × f / 2^24 is exact in doubles (40 bits at most), and so is the
// same value divided by 32768, N / 2^39 for the integer N = a × 2^24 + (b − a) × f. With both points biased
// by 32768 the integer is N + 2^39, in [0, 2^40); added to the bits of 8192.0, whose last place is 2^-39,
// it gives the double 8193 + N / 2^39 exactly, and 8193 taken away leaves N / 2^39 exactly: the value
// Voice::wave_frame rounds to a float. Even frames are made in the low halves of 64-bit lanes, odd ones
// moved there, and the two interleaved after the rounding.
TAVRIN_AVX2 [[gnu::always_inline]] inline void eight_frames(__m256i pair, __m256i fraction, float* out) {
  const __m256i biased = _mm256_xor_si256(pair, _mm256_set1_epi32(static_cast<int>(0x80008000u)));
  const __m256i a = _mm256_and_si256(biased, _mm256_set1_epi32(0xFFFF));
  const __m256i d = _mm256_sub_epi32(_mm256_srli_epi32(biased, 16), a);
  const __m256i d_f_even = _mm256_mul_epi32(d, fraction);
  const __m256i d_f_odd = _mm256_mul_epi32(_mm256_srli_epi64(d, 32), _mm256_srli_epi64(fraction, 32));
  const __m256i a_even = _mm256_slli_epi64(_mm256_and_si256(biased, _mm256_set1_epi64x(0xFFFF)), 24);
  const __m256i a_odd = _mm256_srli_epi64(_mm256_and_si256(biased, _mm256_set1_epi64x(0xFFFF00000000)), 8);
  const __m256i base = _mm256_set1_epi64x(0x40C0000000000000);  // 8192.0
  const __m256d offset = _mm256_set1_pd(8193.0);
  const __m128 even = _mm256_cvtpd_ps(
      _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(_mm256_add_epi64(a_even, d_f_even), base)), offset));
  const __m128 odd = _mm256_cvtpd_ps(
      _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(_mm256_add_epi64(a_odd, d_f_odd), base)), offset));
  _mm_storeu_ps(out, _mm_unpacklo_ps(even, odd));
  _mm_storeu_ps(out + 4, _mm_unpackhi_ps(even, odd));
}

TAVRIN_AVX2 std::int64_t wave_frames_four(const std::int16_t* wave, std::int64_t count, std::int64_t pos,
                                          std::int64_t step, float* out, std::int64_t r) {
  std::int64_t k = 0;
  const std::int64_t tiles = r & ~std::int64_t{7};
  if (tiles > 0 && step >= 0 && step <= (std::int64_t{2} << 24) &&
      ((pos + (tiles - 1) * step) >> 24) + 8 <= count) {
    // At steps up to two points a frame, four frames and their next points lie within the eight points
    // from the first: one 16-byte load per four frames and a byte shuffle take the pairs (the position
    // inside the window, its first point's fraction plus a lane's steps, fits 32 bits).
    const __m128i steps = _mm_mullo_epi32(_mm_set1_epi32(static_cast<int>(step)), _mm_setr_epi32(0, 1, 2, 3));
    const __m256i spread = _mm256_set_m128i(steps, steps);
    const __m256i fraction = _mm256_set1_epi32(0xFFFFFF);
    // Byte 4j + b of a register's pair j is byte b of the window from point 2 × the lane's offset.
    const __m256i spread_bytes = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0,
                                                  0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i pair_bytes = _mm256_set1_epi32(0x03020100);
    // The fractions of each register's first frame, moved on by eight steps a round in the vector (the low
    // 24 bits of a sum depend on the low 24 bits of its terms alone).
    __m256i start = _mm256_set_m128i(_mm_set1_epi32(static_cast<int>((pos + 4 * step) & 0xFFFFFF)),
                                     _mm_set1_epi32(static_cast<int>(pos & 0xFFFFFF)));
    const __m256i eight_steps = _mm256_set1_epi32(static_cast<int>(8 * step));
    for (; k < tiles; k += 8) {
      const std::int64_t first = pos + k * step, second = first + 4 * step;
      const __m256i rel = _mm256_add_epi32(start, spread);
      start = _mm256_and_si256(_mm256_add_epi32(start, eight_steps), fraction);
      const __m256i bytes = _mm256_slli_epi32(_mm256_srli_epi32(rel, 24), 1);
      const __m256i index = _mm256_add_epi8(_mm256_shuffle_epi8(bytes, spread_bytes), pair_bytes);
      const __m256i window = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(wave + (second >> 24)),
                                                 reinterpret_cast<const __m128i*>(wave + (first >> 24)));
      eight_frames(_mm256_shuffle_epi8(window, index), _mm256_and_si256(rel, fraction), out + k);
    }
  }
  // The rest (and every frame at larger steps) four at a time with gathers; the last, partial register
  // reads and writes only its frames. A 24-bit fraction placed in the mantissa of 2^52 and 2^52 taken
  // away is the fraction exactly.
  if (k >= r) return pos + r * step;
  __m256i at =
      _mm256_add_epi64(_mm256_set1_epi64x(pos + k * step), _mm256_setr_epi64x(0, step, 2 * step, 3 * step));
  const __m256i four_steps = _mm256_set1_epi64x(4 * step);
  const __m256i fraction = _mm256_set1_epi64x(0xFFFFFF), exponent = _mm256_set1_epi64x(0x4330000000000000);
  const __m256d two_52 = _mm256_set1_pd(4503599627370496.0);
  const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
  for (; k < r; k += 4) {
    const __m128i lanes =
        _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(std::min<std::int64_t>(r - k, 4))), lane);
    const __m128i pair = _mm256_mask_i64gather_epi32(_mm_setzero_si128(), reinterpret_cast<const int*>(wave),
                                                     _mm256_srli_epi64(at, 24), lanes, 2);
    const __m256d frac =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(at, fraction), exponent)), two_52);
    const __m128 x =
        four_frames(_mm_srai_epi32(_mm_slli_epi32(pair, 16), 16), _mm_srai_epi32(pair, 16), frac);
    _mm_maskstore_ps(out + k, lanes, x);
    at = _mm256_add_epi64(at, four_steps);
  }
  return pos + r * step;
}

// The filters of R runs of four lanes, frame by frame, as filter_wide runs them: every lane computes what
// LowPass::step computes, operation for operation. A lane keeps its last two inputs and outputs and makes
// the products where they are used (the same products, so the same sums), which leaves the registers to
// the recursion's chain, a multiply and a subtraction from one output to the next. Four frames run without
// the flush of outputs below 1e-20 to zero; the smallest magnitude they reached tells whether one might
// have come, and then (rarely: a filter ringing down to silence) the four frames are made again from the
// state before them, each flushed as it comes. Without a flush the two ways give the same values.
template <int R>
TAVRIN_AVX2 void filter_four(FilterRun<4>* g, int n) {
  __m256d x1[R], x2[R], y1[R], y2[R];
  for (int r = 0; r < R; ++r) {
    x1[r] = _mm256_loadu_pd(g[r].x1), x2[r] = _mm256_loadu_pd(g[r].x2);
    y1[r] = _mm256_loadu_pd(g[r].y1), y2[r] = _mm256_loadu_pd(g[r].y2);
  }
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d tiny = _mm256_set1_pd(1e-20);
  // One frame of run r, unflushed; the state moves on.
  const auto step = [&](int r, __m256d x) __attribute__((target("avx2"), always_inline)) {
    const FilterRun<4>& f = g[r];
    const __m256d ff = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(f.b0), x), _mm256_mul_pd(_mm256_loadu_pd(f.b1), x1[r])),
        _mm256_mul_pd(_mm256_loadu_pd(f.b2), x2[r]));
    const __m256d y = _mm256_sub_pd(_mm256_sub_pd(ff, _mm256_mul_pd(_mm256_loadu_pd(f.a2), y2[r])),
                                    _mm256_mul_pd(_mm256_loadu_pd(f.a1), y1[r]));
    x2[r] = x1[r], x1[r] = x, y2[r] = y1[r], y1[r] = y;
    return y;
  };
  // The same with the flush (outputs of magnitude below 1e-20 become +0).
  const auto flushed = [&](int r, __m256d x) __attribute__((target("avx2"), always_inline)) {
    const __m256d y = step(r, x);
    const __m256d small = _mm256_cmp_pd(_mm256_and_pd(y, magnitude), tiny, _CMP_LT_OQ);
    y1[r] = _mm256_andnot_pd(small, y);
    return y1[r];
  };
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    __m128 t[R][4];
    for (int r = 0; r < R; ++r) {
      for (int i = 0; i < 4; ++i) t[r][i] = _mm_loadu_ps(g[r].block[i] + k);
      _MM_TRANSPOSE4_PS(t[r][0], t[r][1], t[r][2], t[r][3]);
    }
    __m256d x[R][4], y[R][4], least[R];
    __m256d before[R][4];
    for (int r = 0; r < R; ++r) {
      before[r][0] = x1[r], before[r][1] = x2[r], before[r][2] = y1[r], before[r][3] = y2[r];
      for (int i = 0; i < 4; ++i) x[r][i] = _mm256_cvtps_pd(t[r][i]);
    }
    for (int i = 0; i < 4; ++i) {
      for (int r = 0; r < R; ++r) {
        y[r][i] = step(r, x[r][i]);
        // (min_pd gives its second operand where the first is NaN: a NaN output is never flushed.)
        const __m256d m = _mm256_and_pd(y[r][i], magnitude);
        least[r] = i == 0 ? m : _mm256_min_pd(m, least[r]);
      }
    }
    for (int r = 0; r < R; ++r) {
      if (_mm256_movemask_pd(_mm256_cmp_pd(least[r], tiny, _CMP_LT_OQ)) != 0) [[unlikely]] {
        x1[r] = before[r][0], x2[r] = before[r][1], y1[r] = before[r][2], y2[r] = before[r][3];
        for (int i = 0; i < 4; ++i) y[r][i] = flushed(r, x[r][i]);
      }
      for (int i = 0; i < 4; ++i) t[r][i] = _mm256_cvtpd_ps(y[r][i]);
      _MM_TRANSPOSE4_PS(t[r][0], t[r][1], t[r][2], t[r][3]);
      for (int i = 0; i < 4; ++i) _mm_storeu_ps(g[r].block[i] + k, t[r][i]);
    }
  }
  for (; k < n; ++k) {
    for (int r = 0; r < R; ++r) {
      float* const* block = g[r].block;
      const __m128 out = _mm256_cvtpd_ps(
          flushed(r, _mm256_cvtps_pd(_mm_setr_ps(block[0][k], block[1][k], block[2][k], block[3][k]))));
      for (int i = 0; i < 4; ++i) block[i][k] = out[i];
    }
  }
  for (int r = 0; r < R; ++r) {
    _mm256_storeu_pd(g[r].x1, x1[r]), _mm256_storeu_pd(g[r].x2, x2[r]);
    _mm256_storeu_pd(g[r].y1, y1[r]), _mm256_storeu_pd(g[r].y2, y2[r]);
  }
}

#undef TAVRIN_AVX2

}  // namespace

std::int64_t wave_frames_avx2(const std::int16_t* wave, std::int64_t count, std::int64_t pos,
                              std::int64_t step, float* out, std::int64_t r) {
  return wave_frames_four(wave, count, pos, step, out, r);
}

template <int R>
void filter_avx2(FilterRun<4>* g, int n) {
  filter_four<R>(g, n);
}
template void filter_avx2<1>(FilterRun<4>*, int);
template void filter_avx2<2>(FilterRun<4>*, int);

}  // namespace tavrin::dsp::corvane
