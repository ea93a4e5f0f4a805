// HalfbandDownPair's block loops for four sections per chain: one built for AVX-512 (for its 32 registers:
// the vectors stay 128 bits wide), one for 16 registers built for AVX2 and for any x86-64. Each section
// computes what HalfbandDownPair::process computes, operation for operation; only the order in which the
// sections' steps are taken and what the chain carries differ.
#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "dsp/halfband.hpp"

namespace tavrin::dsp {

namespace {

#define TAVRIN_AVX512_INLINE [[gnu::target("avx512f,avx512vl"), gnu::always_inline]] inline

using Mask = std::int32_t __attribute__((vector_size(16)));

// The sections are skewed: in one step section i takes frame t - kSkew·i, the output section i - 1 gave
// kSkew steps before. A step's sections do not wait on each other, and a frame's way through all four
// spreads over several steps instead of lying end to end in each frame.
//
// A section's step is y = flush(x1 + c * (x - y1)), and the flush of y1 would sit on the chain from one
// frame to the next. The chain carries the raw (unflushed) r1 instead, with the mask of the lanes the
// flush keeps: those take c * (x - r1), the lanes it zeroes take c * x (which is c * (x - 0) bit for bit).
// The mask is made beside the subtraction and the multiplies and only picks a product, so the chain is the
// subtraction, the multiply, the pick and the addition. The flushed values, which the next section and
// the stored state take, come off it.
constexpr int kSkew = 2;
constexpr int kLag = 3 * kSkew;  // steps from a frame's entry to its output

struct Skewed {
  Lanes4 x1[4], r1[4], keep1[4], c[4];
  Lanes4 given[4][kSkew];  // given[i][j]: section i's flushed output of j steps before (0: this step)

  TAVRIN_AVX512_INLINE static Lanes4 keep_of(Lanes4 r) noexcept {
    constexpr std::int32_t kLimitBits = 0x26901d7d;  // flush_tiny's
    const Mask bits = reinterpret_cast<Mask>(r);
    return reinterpret_cast<Lanes4>((bits & 0x7fffffff) >= kLimitBits);
  }
  TAVRIN_AVX512_INLINE static Lanes4 pick(Lanes4 mask, Lanes4 a, Lanes4 b) noexcept {  // mask ? a : b
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
  }
  // Sections kFirst..kLast step, from the last to the first (each takes what the one before gave kSkew
  // steps ago before that one steps); every section's outputs move on a step.
  template <int kFirst, int kLast>
  TAVRIN_AVX512_INLINE void step(Lanes4 x) noexcept {
    for (int i = 3; i >= 0; --i) {
      for (int j = kSkew - 1; j > 0; --j) given[i][j] = given[i][j - 1];
      if (i < kFirst || i > kLast) continue;
      const Lanes4 in = i == 0 ? x : given[i > 0 ? i - 1 : 0][kSkew - 1];
      const Lanes4 r = x1[i] + pick(keep1[i], c[i] * (in - r1[i]), c[i] * in);
      const Lanes4 keep = keep_of(r);
      x1[i] = in;
      r1[i] = r;
      keep1[i] = keep;
      given[i][0] = _mm_and_ps(keep, r);
    }
  }
};

TAVRIN_AVX512_INLINE Lanes4 input(const float* left, const float* right, std::size_t k) noexcept {
  return Lanes4{left[2 * k + 1], right[2 * k + 1], left[2 * k], right[2 * k]};
}

TAVRIN_AVX512_INLINE void output(const Skewed& s, float* out_left, float* out_right, std::size_t k) noexcept {
  const Lanes4 y = s.given[3][0];
  out_left[k] = 0.5f * (y[0] + y[2]);
  out_right[k] = 0.5f * (y[1] + y[3]);
}

// The first kLag steps: the sections join one by one.
template <int... kT>
TAVRIN_AVX512_INLINE void fill(Skewed& s, const float* left, const float* right,
                               std::integer_sequence<int, kT...>) noexcept {
  (s.step<0, kT / kSkew>(input(left, right, kT)), ...);
}

// The last kLag steps: the sections leave one by one, the last frames coming out.
template <int... kT>
TAVRIN_AVX512_INLINE void drain(Skewed& s, float* out_left, float* out_right, std::size_t n,
                                std::integer_sequence<int, kT...>) noexcept {
  ((s.step<(kT + kSkew) / kSkew, 3>(Lanes4{}), output(s, out_left, out_right, n - kLag + kT)), ...);
}

}  // namespace

[[gnu::target("avx512f,avx512vl")]] void down_pair_of_four_avx512(HalfbandDownPair& d, const float* left,
                                                                  const float* right, float* out_left,
                                                                  float* out_right, std::size_t n) noexcept {
  Skewed s;
  for (std::size_t i = 0; i < 4; ++i) {
    s.x1[i] = d.chain.x1[i], s.r1[i] = d.chain.y1[i], s.c[i] = d.c[i];  // flushed values: their own raw ones
    s.keep1[i] = Skewed::keep_of(s.r1[i]);
  }
  fill(s, left, right, std::make_integer_sequence<int, kLag>{});
  for (std::size_t t = kLag; t < n; ++t) {
    s.step<0, 3>(input(left, right, t));
    output(s, out_left, out_right, t - kLag);
  }
  drain(s, out_left, out_right, n, std::make_integer_sequence<int, kLag>{});
  for (std::size_t i = 0; i < 4; ++i) {
    d.chain.x1[i] = s.x1[i];
    d.chain.y1[i] = _mm_and_ps(s.keep1[i], s.r1[i]);
  }
}

namespace {

// With 16 registers the sections skew by one step: in one step section i takes frame t - i, the output
// section i - 1 gave the step before, and the chain carries the flushed outputs (the raw values and masks
// would not fit beside them). A frame's four sections then come in the order they can run: the frame
// loop's way through all four, each section waiting on the one before, filled the processor's queues with
// waiting steps (about a third slower). The state is the loop's own: each section's previous input and
// output.
struct SkewedByOne {
  Lanes4 x1[4], y1[4];
  const Lanes4* c;

  // Sections kFirst..kLast step, from the last to the first (each takes what the one before gave a step
  // ago before that one steps).
  template <int kFirst, int kLast>
  [[gnu::always_inline]] void step(Lanes4 x) noexcept {
    for (int i = 3; i >= 0; --i) {
      if (i < kFirst || i > kLast) continue;
      const Lanes4 in = i == 0 ? x : y1[i > 0 ? i - 1 : 0];
      const Lanes4 y = flush_tiny(x1[i] + c[i] * (in - y1[i]));
      x1[i] = in;
      y1[i] = y;
    }
  }
  [[gnu::always_inline]] void output(float* out_left, float* out_right, std::size_t k) const noexcept {
    out_left[k] = 0.5f * (y1[3][0] + y1[3][2]);
    out_right[k] = 0.5f * (y1[3][1] + y1[3][3]);
  }
};

[[gnu::always_inline]] inline Lanes4 input_of(const float* left, const float* right, std::size_t k) noexcept {
  return Lanes4{left[2 * k + 1], right[2 * k + 1], left[2 * k], right[2 * k]};
}

// (n >= 3: the sections join one by one over the first three steps and leave over the last three)
[[gnu::always_inline]] inline void down_pair_by_one(HalfbandDownPair& d, const float* left,
                                                    const float* right, float* out_left, float* out_right,
                                                    std::size_t n) noexcept {
  SkewedByOne s;
  Lanes4 c[4];
  for (std::size_t i = 0; i < 4; ++i) s.x1[i] = d.chain.x1[i], s.y1[i] = d.chain.y1[i], c[i] = d.c[i];
  s.c = c;
  s.step<0, 0>(input_of(left, right, 0));
  s.step<0, 1>(input_of(left, right, 1));
  s.step<0, 2>(input_of(left, right, 2));
  for (std::size_t t = 3; t < n; ++t) {
    s.step<0, 3>(input_of(left, right, t));
    s.output(out_left, out_right, t - 3);
  }
  s.step<1, 3>(Lanes4{});
  s.output(out_left, out_right, n - 3);
  s.step<2, 3>(Lanes4{});
  s.output(out_left, out_right, n - 2);
  s.step<3, 3>(Lanes4{});
  s.output(out_left, out_right, n - 1);
  for (std::size_t i = 0; i < 4; ++i) d.chain.x1[i] = s.x1[i], d.chain.y1[i] = s.y1[i];
}

}  // namespace

[[gnu::target("avx2")]] void down_pair_of_four_avx2(HalfbandDownPair& d, const float* left,
                                                    const float* right, float* out_left, float* out_right,
                                                    std::size_t n) noexcept {
  down_pair_by_one(d, left, right, out_left, out_right, n);
}

void down_pair_of_four_portable(HalfbandDownPair& d, const float* left, const float* right, float* out_left,
                                float* out_right, std::size_t n) noexcept {
  down_pair_by_one(d, left, right, out_left, out_right, n);
}

}  // namespace tavrin::dsp
