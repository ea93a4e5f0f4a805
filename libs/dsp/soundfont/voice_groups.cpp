#include "dsp/soundfont/voice_groups.hpp"

#include <cstring>

#include "base/cpu.hpp"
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

// The same in 256-bit vectors where base::cpu gives AVX2 (the same bits: no fused multiply-adds).
#define TAVRIN_GROUP(N, W)                                                           \
  [[gnu::target("avx2")]] void run_group##N##_avx2(GroupRun<N>& g, std::int64_t r) { \
    run_group_frames<N, W>(g, r);                                                    \
  }                                                                                  \
  void run_group##N##_portable(GroupRun<N>& g, std::int64_t r) {                     \
    run_group_frames<N, W>(g, r);                                                    \
  }                                                                                  \
  void run_group##N(GroupRun<N>& g, std::int64_t r) {                                \
    if (base::cpu::avx2()) return run_group##N##_avx2(g, r);                         \
    run_group##N##_portable(g, r);                                                   \
  }
TAVRIN_GROUP(4, 4)
TAVRIN_GROUP(8, 4)
TAVRIN_GROUP(2, 2)
#undef TAVRIN_GROUP

}  // namespace tavrin::dsp::corvane
