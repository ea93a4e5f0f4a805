// The SoundFont voices' AVX-512 loops (see wide_voices.hpp).
#include "dsp/soundfont/wide_voices.hpp"

#include <immintrin.h>

#include <cstring>

#include "dsp/lanes.hpp"
#include "dsp/soundfont/synthesizer.hpp"

namespace tavrin::dsp::corvane {

namespace {

#define TAVRIN_WIDE __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw")))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // the intrinsics headers' undefined merge sources

// W lanes to a register of doubles (8 in 512 bits, 4 in 256, 2 in 128), with the conversions and the
// flush test of that width (the compiler's own conversions of whole vectors split them in halves): the
// filters take all three widths, the oscillator the widest. The floats of two lanes sit in the low half of
// their register.
template <int W>
struct WideLanes;
template <>
struct WideLanes<8> {
  using D = __m512d;
  using L = __m512i;
  using F = __m256;
  using I = lanes<std::int32_t, 8>;
  TAVRIN_WIDE static D from_words(I v) { return _mm512_cvtepi32_pd(reinterpret_cast<__m256i>(v)); }
  TAVRIN_WIDE static D from_floats(F v) { return _mm512_cvtps_pd(v); }
  TAVRIN_WIDE static D from_int64(L v) { return _mm512_cvtepi64_pd(v); }
  TAVRIN_WIDE static F to_floats(D v) { return _mm512_cvtpd_ps(v); }
  TAVRIN_WIDE static D magnitude(D v) { return _mm512_abs_pd(v); }
  TAVRIN_WIDE static __mmask8 less(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  TAVRIN_WIDE static D pick(__mmask8 k, D a, D b) { return _mm512_mask_blend_pd(k, a, b); }
};
template <>
struct WideLanes<4> {
  using D = __m256d;
  using F = __m128;
  TAVRIN_WIDE static D from_floats(F v) { return _mm256_cvtps_pd(v); }
  TAVRIN_WIDE static F to_floats(D v) { return _mm256_cvtpd_ps(v); }
  TAVRIN_WIDE static D magnitude(D v) {
    return _mm256_and_pd(v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
  }
  TAVRIN_WIDE static __mmask8 less(D a, D b) { return _mm256_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  TAVRIN_WIDE static D pick(__mmask8 k, D a, D b) { return _mm256_mask_blend_pd(k, a, b); }
};
template <>
struct WideLanes<2> {
  using D = __m128d;
  using F = __m128;
  TAVRIN_WIDE static D from_floats(F v) { return _mm_cvtps_pd(v); }
  TAVRIN_WIDE static F to_floats(D v) { return _mm_cvtpd_ps(v); }
  TAVRIN_WIDE static D magnitude(D v) {
    return _mm_and_pd(v, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
  }
  TAVRIN_WIDE static __mmask8 less(D a, D b) { return _mm_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  TAVRIN_WIDE static D pick(__mmask8 k, D a, D b) { return _mm_mask_blend_pd(k, a, b); }
};

// The 32-bit words at `base` + 2 × index, one per lane; lanes outside `lanes` read nothing and stay zero.
// A gather merges into its destination; the compiler, seeing the mask full, would put any free register
// there, often one the previous frame's chain wrote last, and the gather would wait for that chain. Here
// it starts from a fresh zero.
TAVRIN_WIDE [[gnu::always_inline]] inline WideLanes<8>::I gather_words(const void* base,
                                                                       WideLanes<8>::L index,
                                                                       __mmask8 lanes) {
  WideLanes<8>::I out;
  asm("vpxord %x0, %x0, %x0\n\tvpgatherqd (%2,%3,2), %0%{%1%}"
      : "=&v"(out), "+Yk"(lanes)
      : "r"(base), "v"(index)
      : "memory");
  return out;
}

// W rows of W floats (a row a frame, a lane a voice) turned into W columns (a voice's frames).
TAVRIN_WIDE inline void transpose(WideLanes<8>::F (&t)[8]) {
  __m256 u[8], v[8];
  for (int i = 0; i < 8; i += 2) {
    u[i] = _mm256_unpacklo_ps(t[i], t[i + 1]);
    u[i + 1] = _mm256_unpackhi_ps(t[i], t[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    v[i] = _mm256_shuffle_ps(u[i], u[i + 2], 0x44);
    v[i + 1] = _mm256_shuffle_ps(u[i], u[i + 2], 0xEE);
    v[i + 2] = _mm256_shuffle_ps(u[i + 1], u[i + 3], 0x44);
    v[i + 3] = _mm256_shuffle_ps(u[i + 1], u[i + 3], 0xEE);
  }
  for (int i = 0; i < 4; ++i) {
    t[i] = _mm256_permute2f128_ps(v[i], v[i + 4], 0x20);
    t[i + 4] = _mm256_permute2f128_ps(v[i], v[i + 4], 0x31);
  }
}
TAVRIN_WIDE inline void transpose(WideLanes<2>::F (&t)[2]) {
  const __m128 u = _mm_unpacklo_ps(t[0], t[1]);
  t[0] = u, t[1] = _mm_movehl_ps(u, u);
}
TAVRIN_WIDE inline void transpose(WideLanes<4>::F (&t)[4]) {
  const __m128 u0 = _mm_unpacklo_ps(t[0], t[1]), u1 = _mm_unpackhi_ps(t[0], t[1]);
  const __m128 u2 = _mm_unpacklo_ps(t[2], t[3]), u3 = _mm_unpackhi_ps(t[2], t[3]);
  t[0] = _mm_movelh_ps(u0, u2), t[1] = _mm_movehl_ps(u2, u0);
  t[2] = _mm_movelh_ps(u1, u3), t[3] = _mm_movehl_ps(u3, u1);
}

// Eight frames from their points, the next points and the fractions (24 bits), as Voice::wave_frame
// computes them, stored at `out` for the frames of `lanes`.
TAVRIN_WIDE [[gnu::always_inline]] inline void store_wave_frames(float* out, __mmask8 lanes, __m256i i0,
                                                                 __m256i i1, __m256i fraction) {
  using Op = WideLanes<8>;
  const Op::D p0 = _mm512_cvtepi32_pd(i0);
  const Op::D p1 = _mm512_cvtepi32_pd(i1);
  const Op::D frac = _mm512_cvtepi32_pd(fraction) * (1.0 / 16777216.0);
  _mm256_mask_storeu_ps(out, lanes, Op::to_floats((p0 + (p1 - p0) * frac) * (1.0 / 32768.0)));
}

// The unfiltered frames of one voice from `pos` (r frames, every point and the next inside the wave of
// `count` points), eight frames to a register: each lane computes what Voice::wave_frame computes,
// operation for operation. Returns the position after them.
TAVRIN_WIDE std::int64_t wave_frames_lanes(const std::int16_t* wave, std::int64_t count, std::int64_t pos,
                                           std::int64_t step, float* out, std::int64_t r) {
  using Op = WideLanes<8>;
  // The last, partial register reads and writes only its frames (the lanes after them may lie past the
  // wave).
  const auto last_lanes = [](std::int64_t left) {
    return left >= 8 ? static_cast<__mmask8>(0xFF) : static_cast<__mmask8>((1u << left) - 1);
  };
  const bool near = step >= 0 && 7 * step <= (std::int64_t{30} << 24);
  const bool window_inside = r > 0 && ((pos + (r - 1) * step) >> 24) + 32 <= count;
  if (window_inside && step >= 0 && 15 * step <= (std::int64_t{30} << 24)) {
    // At steps up to two points a frame, sixteen frames and their next points lie within the 32 points
    // from the first: one permutation takes the pairs of two registers of frames, and the integer work
    // runs on sixteen lanes at once.
    const __m512i spread =
        _mm512_mullo_epi32(_mm512_set1_epi32(static_cast<int>(step)),
                           _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m512i fraction = _mm512_set1_epi32(0xFFFFFF);
    const __m512i next_word = _mm512_set1_epi32(0x10000);
    for (std::int64_t k = 0; k < r; k += 16) {
      const std::int64_t first = pos + k * step;
      const __m512i rel = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(first & 0xFFFFFF)), spread);
      const __m512i off = _mm512_srli_epi32(rel, 24);
      const __m512i words = _mm512_add_epi32(_mm512_or_si512(off, _mm512_slli_epi32(off, 16)), next_word);
      const __m512i pair = _mm512_permutexvar_epi16(words, _mm512_loadu_si512(wave + (first >> 24)));
      const __m512i i0 = _mm512_srai_epi32(_mm512_slli_epi32(pair, 16), 16);
      const __m512i i1 = _mm512_srai_epi32(pair, 16);
      const __m512i f = _mm512_and_si512(rel, fraction);
      store_wave_frames(out + k, last_lanes(r - k), _mm512_castsi512_si256(i0), _mm512_castsi512_si256(i1),
                        _mm512_castsi512_si256(f));
      if (r - k > 8) {
        store_wave_frames(out + k + 8, last_lanes(r - k - 8), _mm512_extracti64x4_epi64(i0, 1),
                          _mm512_extracti64x4_epi64(i1, 1), _mm512_extracti64x4_epi64(f, 1));
      }
    }
    return pos + r * step;
  }
  if (window_inside && near) {
    // At steps up to 30/7 points a frame, a register's eight frames and their next points lie within the
    // 32 points from its first one: a load of those and a permutation of words take the pairs (a gather
    // costs several times more). The positions inside the window, its first point's fraction plus a
    // lane's steps, fit 32 bits.
    const __m256i spread = _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(step)),
                                              _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i fraction = _mm256_set1_epi32(0xFFFFFF);
    const __m256i next_word = _mm256_set1_epi32(0x10000);
    for (std::int64_t k = 0; k < r; k += 8) {
      const __mmask8 lanes = last_lanes(r - k);
      const std::int64_t first = pos + k * step;
      const __m256i rel = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first & 0xFFFFFF)), spread);
      const __m256i off = _mm256_srli_epi32(rel, 24);
      // Word 2j takes the lane's point, word 2j + 1 the next one.
      const __m256i words = _mm256_add_epi32(_mm256_or_si256(off, _mm256_slli_epi32(off, 16)), next_word);
      const __m512i window = _mm512_loadu_si512(wave + (first >> 24));
      const Op::I pair = reinterpret_cast<Op::I>(
          _mm512_castsi512_si256(_mm512_permutexvar_epi16(_mm512_castsi256_si512(words), window)));
      const Op::D p0 = Op::from_words((pair << 16) >> 16);
      const Op::D p1 = Op::from_words(pair >> 16);
      const Op::D frac = _mm512_cvtepi32_pd(_mm256_and_si256(rel, fraction)) * (1.0 / 16777216.0);
      _mm256_mask_storeu_ps(out + k, lanes, Op::to_floats((p0 + (p1 - p0) * frac) * (1.0 / 32768.0)));
    }
    return pos + r * step;
  }
  Op::L at = _mm512_set1_epi64(pos) + _mm512_set1_epi64(step) * Op::L{0, 1, 2, 3, 4, 5, 6, 7};
  const Op::L eight_steps = _mm512_set1_epi64(8 * step);
  for (std::int64_t k = 0; k < r; k += 8) {
    const __mmask8 lanes = last_lanes(r - k);
    const Op::I pair = gather_words(wave, at >> 24, lanes);
    const Op::D p0 = Op::from_words((pair << 16) >> 16);
    const Op::D p1 = Op::from_words(pair >> 16);
    const Op::D frac = Op::from_int64(at & 0xFFFFFF) * (1.0 / 16777216.0);
    at += eight_steps;
    _mm256_mask_storeu_ps(out + k, lanes, Op::to_floats((p0 + (p1 - p0) * frac) * (1.0 / 32768.0)));
  }
  return pos + r * step;
}

// W frames of a voice's block into a register and back (two voices' pairs of frames move as 64-bit words).
template <int W>
TAVRIN_WIDE [[gnu::always_inline]] inline typename WideLanes<W>::F load_frames(const float* at) {
  if constexpr (W == 2) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
  } else if constexpr (W == 4) {
    return _mm_loadu_ps(at);
  } else {
    return _mm256_loadu_ps(at);
  }
}
template <int W>
TAVRIN_WIDE [[gnu::always_inline]] inline void store_frames(float* at, typename WideLanes<W>::F v) {
  if constexpr (W == 2) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_castps_si128(v));
  } else if constexpr (W == 4) {
    _mm_storeu_ps(at, v);
  } else {
    _mm256_storeu_ps(at, v);
  }
}

// Eight voices' blocks of eight frames (a row a voice) turned into eight frames of eight lanes, and back:
// the rows sit two to a 512-bit register, and two rounds of two-register permutations transpose them (a
// third of the shuffles of the eight-row transpose in 256-bit registers).
struct TransposeIndices {
  alignas(64) std::int32_t low[16], high[16], first[16], second[16];
};
constexpr TransposeIndices transpose_indices() {
  TransposeIndices t{};
  for (int p = 0; p < 16; ++p) {
    // Round one: position p holds column p / 4 (or 4 + p / 4) of row p % 4; rows 0-1 are in the first
    // register, rows 2-3 in the second (index bit 4).
    const int row = p % 4;
    t.low[p] = (row / 2) * 16 + (row % 2) * 8 + p / 4;
    t.high[p] = t.low[p] + 4;
    // Round two: position q holds column q / 8 (of the pair) of row q % 8; rows 0-3 come from the first
    // register's positions, rows 4-7 from the second's.
    const int col = p / 8, r = p % 8;
    t.first[p] = (r / 4) * 16 + col * 4 + r % 4;
    t.second[p] = t.first[p] + 8;
  }
  return t;
}
constexpr TransposeIndices kTranspose = transpose_indices();

struct Transpose8 {
  __m512i low, high, first, second;
  TAVRIN_WIDE Transpose8()
      : low(_mm512_load_si512(kTranspose.low)),
        high(_mm512_load_si512(kTranspose.high)),
        first(_mm512_load_si512(kTranspose.first)),
        second(_mm512_load_si512(kTranspose.second)) {}
  // z[m] holds rows 2m and 2m + 1 on entry and columns 2m and 2m + 1 on return.
  TAVRIN_WIDE [[gnu::always_inline]] void run(__m512 (&z)[4]) const {
    const __m512 a0 = _mm512_permutex2var_ps(z[0], low, z[1]), a1 = _mm512_permutex2var_ps(z[0], high, z[1]);
    const __m512 a2 = _mm512_permutex2var_ps(z[2], low, z[3]), a3 = _mm512_permutex2var_ps(z[2], high, z[3]);
    z[0] = _mm512_permutex2var_ps(a0, first, a2), z[1] = _mm512_permutex2var_ps(a0, second, a2);
    z[2] = _mm512_permutex2var_ps(a1, first, a3), z[3] = _mm512_permutex2var_ps(a1, second, a3);
  }
};

// W frames from each of W blocks at `k`, as W registers of W lanes (a register a frame, a lane a block).
template <int W>
TAVRIN_WIDE [[gnu::always_inline]] inline void load_lanes(float* const* block, int k,
                                                          typename WideLanes<W>::F (&t)[W],
                                                          const Transpose8& t8) {
  if constexpr (W == 8) {
    __m512 z[4];
    for (int m = 0; m < 4; ++m) {
      z[m] = _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(block[2 * m] + k)),
                                _mm256_loadu_ps(block[2 * m + 1] + k), 1);
    }
    t8.run(z);
    for (int m = 0; m < 4; ++m) {
      t[2 * m] = _mm512_castps512_ps256(z[m]);
      t[2 * m + 1] = _mm512_extractf32x8_ps(z[m], 1);
    }
  } else {
    for (int i = 0; i < W; ++i) t[i] = load_frames<W>(block[i] + k);
    transpose(t);
  }
}
// Eight registers of eight lanes turned back into the eight blocks' rows, two rows to a register, and the
// rows stored.
TAVRIN_WIDE [[gnu::always_inline]] inline void rows_of(WideLanes<8>::F (&t)[8], __m512 (&z)[4],
                                                       const Transpose8& t8) {
  for (int m = 0; m < 4; ++m) z[m] = _mm512_insertf32x8(_mm512_castps256_ps512(t[2 * m]), t[2 * m + 1], 1);
  t8.run(z);
}
TAVRIN_WIDE [[gnu::always_inline]] inline void store_rows(float* const* block, int k, const __m512 (&z)[4]) {
  for (int m = 0; m < 4; ++m) {
    _mm256_storeu_ps(block[2 * m] + k, _mm512_castps512_ps256(z[m]));
    _mm256_storeu_ps(block[2 * m + 1] + k, _mm512_extractf32x8_ps(z[m], 1));
  }
}
template <int W>
TAVRIN_WIDE [[gnu::always_inline]] inline void store_lanes(float* const* block, int k,
                                                           typename WideLanes<W>::F (&t)[W],
                                                           const Transpose8& t8) {
  if constexpr (W == 8) {
    __m512 z[4];
    rows_of(t, z, t8);
    store_rows(block, k, z);
  } else {
    transpose(t);
    for (int i = 0; i < W; ++i) store_frames<W>(block[i] + k, t[i]);
  }
}

// R runs of W lanes go through the loop together, frame by frame: their recursions are independent chains,
// so the processor overlaps them and R groups of voices take about the time of one. Every lane's b2 must
// equal its b0 (as LowPass::set makes them): the product b0 × x of a frame is then the b2 × x2 of the frame
// two later, taken without multiplying again.
template <int W, int R>
TAVRIN_WIDE void filter_lanes(FilterRun<W>* g, int n) {
  using Op = WideLanes<W>;
  using D = typename Op::D;
  using F = typename Op::F;
  D b0[R], b1[R], b2[R], a1[R], a2[R], x1[R], x2[R], y1[R], y2[R];
  for (int r = 0; r < R; ++r) {
    std::memcpy(&b0[r], g[r].b0, sizeof(D)), std::memcpy(&b1[r], g[r].b1, sizeof(D));
    std::memcpy(&b2[r], g[r].b2, sizeof(D));
    std::memcpy(&a1[r], g[r].a1, sizeof(D)), std::memcpy(&a2[r], g[r].a2, sizeof(D));
    std::memcpy(&x1[r], g[r].x1, sizeof(D)), std::memcpy(&x2[r], g[r].x2, sizeof(D));
    std::memcpy(&y1[r], g[r].y1, sizeof(D)), std::memcpy(&y2[r], g[r].y2, sizeof(D));
  }
  const D zero{};
  const D tiny = zero + 1e-20;
  // The next frame's feedback product is started as soon as the output is known. Outputs flushed to zero
  // are rare and fixed up behind a branch (a flushed output's product is a1 × 0), so the test stays off
  // the chain from one frame to the next. The feed-forward products of the inputs are kept likewise: b1 × x
  // for the next frame, b0 × x (that is b2 × x) for the next two.
  D a1_zero[R], a1y1[R], b1x1[R], b2x1[R], b2x2[R];
  for (int r = 0; r < R; ++r) {
    a1_zero[r] = a1[r] * zero, a1y1[r] = a1[r] * y1[r];
    b1x1[r] = b1[r] * x1[r], b2x1[r] = b2[r] * x1[r], b2x2[r] = b2[r] * x2[r];
  }
  const auto step = [&](int r, F in) __attribute__((target("avx512f,avx512dq,avx512vl"), always_inline)) {
    const D x = Op::from_floats(in);
    const D b0x = b0[r] * x;
    D y = b0x + b1x1[r] + b2x2[r] - a2[r] * y2[r] - a1y1[r];
    a1y1[r] = a1[r] * y;
    b1x1[r] = b1[r] * x, b2x2[r] = b2x1[r], b2x1[r] = b0x;
    const __mmask8 small = Op::less(Op::magnitude(y), tiny);
    if (small != 0) [[unlikely]] {
      a1y1[r] = Op::pick(small, a1y1[r], a1_zero[r]);
      y = Op::pick(small, y, zero);
    }
    x2[r] = x1[r], x1[r] = x, y2[r] = y1[r], y1[r] = y;
    return Op::to_floats(y);
  };
  // The same without the flush test (for frames known to need none).
  const auto plain_step = [&](int r, F in)
      __attribute__((target("avx512f,avx512dq,avx512vl"), always_inline)) {
    const D x = Op::from_floats(in);
    const D b0x = b0[r] * x;
    const D y = b0x + b1x1[r] + b2x2[r] - a2[r] * y2[r] - a1y1[r];
    a1y1[r] = a1[r] * y;
    b1x1[r] = b1[r] * x, b2x2[r] = b2x1[r], b2x1[r] = b0x;
    x2[r] = x1[r], x1[r] = x, y2[r] = y1[r], y1[r] = y;
    return Op::to_floats(y);
  };
  const Transpose8 t8;  // (used by eight lanes only)
  int k = 0;
  if constexpr (W == 8) {
    // Eight frames at a time without the flush test. An output that the test flushes (magnitude below
    // 1e-20) has a float below 1.1e-20, and the first flush is where the two loops part: a tile whose
    // outputs all have at least that magnitude (or are NaN) saw no flush and holds the frame-by-frame
    // loop's bits. The smallest magnitude of the tile's rows comes from range operations, two registers
    // to one; the rare other tile is made again from its start, frame by frame with the test. Idle lanes
    // hold 1.0 (Voice::filter_group), never near zero.
    const __m512 least_kept = _mm512_set1_ps(1.1e-20f);
    for (; k + 8 <= n; k += 8) {
      D saved[8][R];
      for (int r = 0; r < R; ++r) {
        saved[0][r] = x1[r], saved[1][r] = x2[r], saved[2][r] = y1[r], saved[3][r] = y2[r];
        saved[4][r] = a1y1[r], saved[5][r] = b1x1[r], saved[6][r] = b2x1[r], saved[7][r] = b2x2[r];
      }
      F t[R][8];
      for (int r = 0; r < R; ++r) load_lanes<8>(g[r].block, k, t[r], t8);
      for (int i = 0; i < 8; ++i) {
        for (int r = 0; r < R; ++r) t[r][i] = plain_step(r, t[r][i]);
      }
      __m512 z[R][4];
      for (int r = 0; r < R; ++r) rows_of(t[r], z[r], t8);
      __m512 least[R];
      for (int r = 0; r < R; ++r) {
        least[r] = _mm512_range_ps(_mm512_range_ps(z[r][0], z[r][1], 0x0A),
                                   _mm512_range_ps(z[r][2], z[r][3], 0x0A), 0x0A);
      }
      __m512 all = least[0];
      for (int r = 1; r < R; ++r) all = _mm512_range_ps(all, least[r], 0x0A);
      if (_mm512_cmp_ps_mask(all, least_kept, _CMP_NGE_UQ) != 0) [[unlikely]] {
        for (int r = 0; r < R; ++r) {
          x1[r] = saved[0][r], x2[r] = saved[1][r], y1[r] = saved[2][r], y2[r] = saved[3][r];
          a1y1[r] = saved[4][r], b1x1[r] = saved[5][r], b2x1[r] = saved[6][r], b2x2[r] = saved[7][r];
        }
        for (int r = 0; r < R; ++r) load_lanes<8>(g[r].block, k, t[r], t8);
        for (int i = 0; i < 8; ++i) {
          for (int r = 0; r < R; ++r) t[r][i] = step(r, t[r][i]);
        }
        for (int r = 0; r < R; ++r) rows_of(t[r], z[r], t8);
      }
      for (int r = 0; r < R; ++r) store_rows(g[r].block, k, z[r]);
    }
  }
  for (; k + W <= n; k += W) {
    F t[R][W];
    for (int r = 0; r < R; ++r) load_lanes<W>(g[r].block, k, t[r], t8);
    for (int i = 0; i < W; ++i) {
      for (int r = 0; r < R; ++r) t[r][i] = step(r, t[r][i]);
    }
    for (int r = 0; r < R; ++r) store_lanes<W>(g[r].block, k, t[r], t8);
  }
  for (; k < n; ++k) {
    for (int r = 0; r < R; ++r) {
      F in = {};
      for (int i = 0; i < W; ++i) in[i] = g[r].block[i][k];
      const F out = step(r, in);
      for (int i = 0; i < W; ++i) g[r].block[i][k] = out[i];
    }
  }
  for (int r = 0; r < R; ++r) {
    std::memcpy(g[r].x1, &x1[r], sizeof(D)), std::memcpy(g[r].x2, &x2[r], sizeof(D));
    std::memcpy(g[r].y1, &y1[r], sizeof(D)), std::memcpy(g[r].y2, &y2[r], sizeof(D));
  }
}

template <bool Left, bool Right>
TAVRIN_WIDE void mix_steady_lanes(const float* x, int n, float left_gain, float right_gain, float* left,
                                  float* right) {
  const __m512 gl = _mm512_set1_ps(left_gain), gr = _mm512_set1_ps(right_gain);
  for (int k = 0; k < n; k += 16) {
    const __mmask16 lanes =
        n - k >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << (n - k)) - 1);
    const __m512 v = _mm512_maskz_loadu_ps(lanes, x + k);
    if constexpr (Left) {
      const __m512 sum = _mm512_add_ps(_mm512_maskz_loadu_ps(lanes, left + k), _mm512_mul_ps(v, gl));
      _mm512_mask_storeu_ps(left + k, lanes, sum);
    }
    if constexpr (Right) {
      const __m512 sum = _mm512_add_ps(_mm512_maskz_loadu_ps(lanes, right + k), _mm512_mul_ps(v, gr));
      _mm512_mask_storeu_ps(right + k, lanes, sum);
    }
  }
}

#pragma GCC diagnostic pop
#undef TAVRIN_WIDE

}  // namespace

std::int64_t wave_frames_wide(const std::int16_t* wave, std::int64_t count, std::int64_t pos,
                              std::int64_t step, float* out, std::int64_t r) {
  return wave_frames_lanes(wave, count, pos, step, out, r);
}

template <int W, int R>
void filter_wide(FilterRun<W>* g, int n) {
  filter_lanes<W, R>(g, n);
}
template <bool Left, bool Right>
void mix_steady_wide(const float* x, int n, float left_gain, float right_gain, float* left, float* right) {
  mix_steady_lanes<Left, Right>(x, n, left_gain, right_gain, left, right);
}
template void mix_steady_wide<true, true>(const float*, int, float, float, float*, float*);
template void mix_steady_wide<true, false>(const float*, int, float, float, float*, float*);
template void mix_steady_wide<false, true>(const float*, int, float, float, float*, float*);

template void filter_wide<8, 2>(FilterRun<8>*, int);
template void filter_wide<8, 1>(FilterRun<8>*, int);
template void filter_wide<4, 2>(FilterRun<4>*, int);
template void filter_wide<4, 1>(FilterRun<4>*, int);
template void filter_wide<2, 1>(FilterRun<2>*, int);

}  // namespace tavrin::dsp::corvane
