#include "dsp/fx/saturation.hpp"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/halfband_pieces.hpp"
#include "dsp/lanes.hpp"

// GCC 12 takes the intrinsics headers' undefined merge sources for uninitialized values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace tavrin::dsp {

namespace {

double tube(double x) noexcept {
  return x >= 0.0 ? std::tanh(x) : std::tanh(0.6 * x) / 0.6;
}
double tube_int(double x) noexcept {
  return x >= 0.0 ? shaping::log_cosh(x) : shaping::log_cosh(0.6 * x) / 0.36;
}

bool finite(float v) noexcept {
  return std::isfinite(v);
}

// The steps after the down-sampling, frame by frame: the DC blocker, the tilt around 800 Hz (lows scaled
// by 1/b, highs by b) and the dry/wet mix. Both channels side by side in lanes 0 and 1 (the down-sampled
// wet signal; lanes 2 and 3 hold the dry one); flush_tiny flushes as flush_small does. kUnit: b, 1/b and
// the mix are 1 for the whole chunk (no tilt, all wet: the defaults), so their products, which would give
// the same values, are left out.
template <bool kUnit>
struct FinisherOf {
  Lanes4 dc_x1, dc_y1;                 // DC blocker's previous input and output
  Lanes4 tilt;                         // tilt low-pass state
  float r, g;                          // DC blocker and tilt coefficients
  const float *b, *inv_b, *mix, *out;  // per frame of the chunk
  StereoFrame* frames;

  template <bool kOther>
  FinisherOf<kOther> as() const noexcept {
    return {dc_x1, dc_y1, tilt, r, g, b, inv_b, mix, out, frames};
  }

  [[gnu::always_inline]] void operator()(std::size_t k, Lanes4 w) noexcept {
    const Lanes4 dry = __builtin_shufflevector(w, w, 2, 3, 2, 3);
    const Lanes4 y = flush_tiny(w - dc_x1 + r * dc_y1);
    dc_x1 = w;
    dc_y1 = y;
    const Lanes4 v = g * (y - tilt);
    const Lanes4 lp = tilt + v;
    tilt = flush_tiny(lp + v);
    if constexpr (kUnit) {
      const Lanes4 mixed = dry + (out[k] * (lp + (y - lp)) - dry);
      frames[k].left = mixed[0];
      frames[k].right = mixed[1];
    } else {
      const Lanes4 tilted = lp * inv_b[k] + (y - lp) * b[k];
      const Lanes4 mixed = dry + mix[k] * (out[k] * tilted - dry);
      frames[k].left = mixed[0];
      frames[k].right = mixed[1];
    }
  }
};
using Finisher = FinisherOf<false>;

// The tape shaper with its antiderivative anti-aliasing for one frame at a time, for oversample_pipelined:
// the frame's pair join(u1, u2) holds both channels' two samples (u1 left, u1 right, u1 dry, u1 dry, u2
// left, ...), whose four wet values go through the shaper in one four-lane vector (u1 left, u1 right, u2
// left, u2 right). Each lane computes what AdaaMemory::shape computes with tape and tape_int for its value,
// in the same order (u1 after the channel's previous u2, u2 after u1). The channels' memories are lanes 2
// and 3 of the previous frame's values. Frame k's bias and curve value there are bias[k & index_mask] and
// rest[k & index_mask]: a mask of 0 gives frame 0's to every frame (the bias held still through the chunk).
struct TapeFrames {
  using D4 = lanes<double, 4>;
  D4 x1, fx1;                 // the previous frame's shaper inputs and antiderivatives
  const double *bias, *rest;  // per frame of the chunk
  std::size_t index_mask;

  static TapeFrames load(const std::array<shaping::AdaaMemory, 2>& memory, const double* bias,
                         const double* rest, std::size_t index_mask) noexcept {
    return {D4{0.0, 0.0, memory[0].prev, memory[1].prev},
            D4{0.0, 0.0, memory[0].prev_int, memory[1].prev_int}, bias, rest, index_mask};
  }
  void store(std::array<shaping::AdaaMemory, 2>& memory) const noexcept {
    for (int c = 0; c < 2; ++c) memory[c] = {x1[2 + c], fx1[2 + c]};
  }

  // The lanes move with shuffles (one to take the wet values out of the pair, one to put them back) and
  // the steps under the midpoint limit show in a mask register: few instructions per frame beside the
  // filters' in the same loop.
  [[gnu::target("avx2,avx512f,avx512vl"), gnu::always_inline]] void operator()(
      std::size_t k, wide_halfband::Lanes8& pair) noexcept {
    const __m256 both = __builtin_bit_cast(__m256, pair);
    const __m128 wet =
        _mm256_castps256_ps128(_mm256_permutexvar_ps(_mm256_setr_epi32(0, 1, 4, 5, 0, 1, 4, 5), both));
    const D4 x = __builtin_bit_cast(D4, _mm256_cvtps_pd(wet)) + bias[k & index_mask];
    const D4 fx = __builtin_bit_cast(D4, _mm256_sqrt_pd(__builtin_bit_cast(__m256d, x * x + 1.0))) - 1.0;
    const D4 prev = __builtin_shufflevector(x1, x, 2, 3, 4, 5);
    const D4 prev_int = __builtin_shufflevector(fx1, fx, 2, 3, 4, 5);
    const D4 d = x - prev;
    D4 y = (fx - prev_int) / d;
    const __m256d size = _mm256_andnot_pd(_mm256_set1_pd(-0.0), __builtin_bit_cast(__m256d, d));
    const __mmask8 close = _mm256_cmp_pd_mask(size, _mm256_set1_pd(1e-5), _CMP_LT_OQ);
    if (close != 0) {
      for (int l = 0; l < 4; ++l) {
        if ((close >> l) & 1) y[l] = shaping::tape(0.5 * (x[l] + prev[l]));
      }
    }
    x1 = x;
    fx1 = fx;
    const __m128 v =
        __builtin_bit_cast(__m128, __builtin_convertvector(y - rest[k & index_mask], lanes<float, 4>));
    pair = __builtin_bit_cast(wide_halfband::Lanes8,
                              _mm256_permutex2var_ps(_mm256_castps128_ps256(v),
                                                     _mm256_setr_epi32(0, 1, 10, 11, 2, 3, 14, 15), both));
  }

  // operator() for frames k and k + 1 at once, their eight wet values in one eight-lane vector (frame k's
  // four, then frame k + 1's): the same values, in half the vector steps per frame. Frame k + 1's values
  // follow frame k's as frame k's follow the previous frame's.
  [[gnu::target("avx2,avx512f,avx512vl"), gnu::always_inline]] void two(std::size_t k,
                                                                        wide_halfband::Lanes8& pa,
                                                                        wide_halfband::Lanes8& pb) noexcept {
    using D8 = lanes<double, 8>;
    const __m256 a = __builtin_bit_cast(__m256, pa), b = __builtin_bit_cast(__m256, pb);
    const __m256 wet = _mm256_permutex2var_ps(a, _mm256_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13), b);
    const __m512d biases = _mm512_insertf64x4(_mm512_set1_pd(bias[k & index_mask]),
                                              _mm256_set1_pd(bias[(k + 1) & index_mask]), 1);
    const D8 x = __builtin_bit_cast(D8, _mm512_add_pd(_mm512_cvtps_pd(wet), biases));
    const D8 fx = __builtin_bit_cast(D8, _mm512_sqrt_pd(__builtin_bit_cast(__m512d, x * x + 1.0))) - 1.0;
    // Each value's predecessor: the previous frame's last two values, then this pair's first six.
    const __m512i before = _mm512_setr_epi64(2, 3, 8, 9, 10, 11, 12, 13);
    const D8 prev =
        __builtin_bit_cast(D8, _mm512_permutex2var_pd(_mm512_castpd256_pd512(__builtin_bit_cast(__m256d, x1)),
                                                      before, __builtin_bit_cast(__m512d, x)));
    const D8 prev_int = __builtin_bit_cast(
        D8, _mm512_permutex2var_pd(_mm512_castpd256_pd512(__builtin_bit_cast(__m256d, fx1)), before,
                                   __builtin_bit_cast(__m512d, fx)));
    const D8 d = x - prev;
    D8 y = (fx - prev_int) / d;
    const __mmask8 close =
        _mm512_cmp_pd_mask(_mm512_abs_pd(__builtin_bit_cast(__m512d, d)), _mm512_set1_pd(1e-5), _CMP_LT_OQ);
    if (close != 0) {
      for (int l = 0; l < 8; ++l) {
        if ((close >> l) & 1) y[l] = shaping::tape(0.5 * (x[l] + prev[l]));
      }
    }
    x1 = __builtin_bit_cast(D4, _mm512_extractf64x4_pd(__builtin_bit_cast(__m512d, x), 1));
    fx1 = __builtin_bit_cast(D4, _mm512_extractf64x4_pd(__builtin_bit_cast(__m512d, fx), 1));
    const __m512d rests = _mm512_insertf64x4(_mm512_set1_pd(rest[k & index_mask]),
                                             _mm256_set1_pd(rest[(k + 1) & index_mask]), 1);
    const __m256 v = _mm512_cvtpd_ps(_mm512_sub_pd(__builtin_bit_cast(__m512d, y), rests));
    pa = __builtin_bit_cast(wide_halfband::Lanes8,
                            _mm256_permutex2var_ps(v, _mm256_setr_epi32(0, 1, 10, 11, 2, 3, 14, 15), a));
    pb = __builtin_bit_cast(wide_halfband::Lanes8,
                            _mm256_permutex2var_ps(v, _mm256_setr_epi32(4, 5, 10, 11, 6, 7, 14, 15), b));
  }
};

// TapeFrames for AVX2 alone: operator() with the same values in 256-bit registers (two extra moves where
// AVX-512 has one permutation and a mask register).
struct TapeFramesOfEight : TapeFrames {
  [[gnu::target("avx2"), gnu::always_inline]] void operator()(std::size_t k,
                                                              wide_halfband::Lanes8& pair) noexcept {
    const __m256 both = __builtin_bit_cast(__m256, pair);
    const __m128 first = _mm256_castps256_ps128(both), second = _mm256_extractf128_ps(both, 1);
    const __m128 wet = _mm_shuffle_ps(first, second, _MM_SHUFFLE(1, 0, 1, 0));
    const D4 x = __builtin_bit_cast(D4, _mm256_cvtps_pd(wet)) + bias[k & index_mask];
    const D4 fx = __builtin_bit_cast(D4, _mm256_sqrt_pd(__builtin_bit_cast(__m256d, x * x + 1.0))) - 1.0;
    const D4 prev = __builtin_shufflevector(x1, x, 2, 3, 4, 5);
    const D4 prev_int = __builtin_shufflevector(fx1, fx, 2, 3, 4, 5);
    const D4 d = x - prev;
    D4 y = (fx - prev_int) / d;
    const __m256d size = _mm256_andnot_pd(_mm256_set1_pd(-0.0), __builtin_bit_cast(__m256d, d));
    const int close = _mm256_movemask_pd(_mm256_cmp_pd(size, _mm256_set1_pd(1e-5), _CMP_LT_OQ));
    if (close != 0) {
      for (int l = 0; l < 4; ++l) {
        if ((close >> l) & 1) y[l] = shaping::tape(0.5 * (x[l] + prev[l]));
      }
    }
    x1 = x;
    fx1 = fx;
    const __m128 v =
        __builtin_bit_cast(__m128, __builtin_convertvector(y - rest[k & index_mask], lanes<float, 4>));
    const __m256 spread = _mm256_insertf128_ps(_mm256_castps128_ps256(v), _mm_movehl_ps(v, v), 1);
    pair = __builtin_bit_cast(wide_halfband::Lanes8, _mm256_blend_ps(both, spread, 0x33));
  }

  // operator() for frames k and k + 1 at once: both frames' first values in one four-lane vector (frame
  // k's left and right, then frame k + 1's) and their second values in another, each lane computing what
  // operator() computes for its value. A first value's predecessor is the second value of the frame
  // before; a second value's is the first value in the same lane. x1 and fx1 then hold both frames'
  // second values, the last frame's in lanes 2 and 3, as operator() keeps them.
  [[gnu::target("avx2"), gnu::always_inline]] void two(std::size_t k, wide_halfband::Lanes8& pa,
                                                       wide_halfband::Lanes8& pb) noexcept {
    const __m256 a = __builtin_bit_cast(__m256, pa), b = __builtin_bit_cast(__m256, pb);
    const __m256 wet = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0));  // firsts | seconds
    const __m256d biases = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loaddup_pd(&bias[k & index_mask])),
                                                _mm_loaddup_pd(&bias[(k + 1) & index_mask]), 1);
    const D4 bs = __builtin_bit_cast(D4, biases);
    const D4 x = __builtin_bit_cast(D4, _mm256_cvtps_pd(_mm256_castps256_ps128(wet))) + bs;
    const D4 xs = __builtin_bit_cast(D4, _mm256_cvtps_pd(_mm256_extractf128_ps(wet, 1))) + bs;
    const D4 fx = __builtin_bit_cast(D4, _mm256_sqrt_pd(__builtin_bit_cast(__m256d, x * x + 1.0))) - 1.0;
    const D4 fxs = __builtin_bit_cast(D4, _mm256_sqrt_pd(__builtin_bit_cast(__m256d, xs * xs + 1.0))) - 1.0;
    const D4 prev = __builtin_shufflevector(x1, xs, 2, 3, 4, 5);
    const D4 prev_int = __builtin_shufflevector(fx1, fxs, 2, 3, 4, 5);
    const D4 d = x - prev, ds = xs - x;
    D4 y = (fx - prev_int) / d;
    D4 ys = (fxs - fx) / ds;
    const __m256d limit = _mm256_set1_pd(1e-5), sign = _mm256_set1_pd(-0.0);
    const int close = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, __builtin_bit_cast(__m256d, d)),
                                                       limit, _CMP_LT_OQ)) |
                      _mm256_movemask_pd(_mm256_cmp_pd(
                          _mm256_andnot_pd(sign, __builtin_bit_cast(__m256d, ds)), limit, _CMP_LT_OQ))
                          << 4;
    if (close != 0) {
      for (int l = 0; l < 4; ++l) {
        if ((close >> l) & 1) y[l] = shaping::tape(0.5 * (x[l] + prev[l]));
        if ((close >> (4 + l)) & 1) ys[l] = shaping::tape(0.5 * (xs[l] + x[l]));
      }
    }
    x1 = xs;
    fx1 = fxs;
    const __m256d rests = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loaddup_pd(&rest[k & index_mask])),
                                               _mm_loaddup_pd(&rest[(k + 1) & index_mask]), 1);
    const D4 rs = __builtin_bit_cast(D4, rests);
    const __m128 v = __builtin_bit_cast(__m128, __builtin_convertvector(y - rs, lanes<float, 4>));
    const __m128 vs = __builtin_bit_cast(__m128, __builtin_convertvector(ys - rs, lanes<float, 4>));
    // Frame k's values in lanes 0, 1, 4, 5; frame k + 1's swapped into them.
    const __m256 both = _mm256_insertf128_ps(_mm256_castps128_ps256(v), vs, 1);
    const __m256 turned = _mm256_permute_ps(both, _MM_SHUFFLE(1, 0, 3, 2));
    pa = __builtin_bit_cast(wide_halfband::Lanes8, _mm256_blend_ps(a, both, 0x33));
    pb = __builtin_bit_cast(wide_halfband::Lanes8, _mm256_blend_ps(b, turned, 0x33));
  }
};

// The up-sampler's input of frame k for oversample_pipelined_of_eight: shaping::drive_and_dry's in[k],
// with the drive of frame k & index_mask (0: frame 0's for every frame, a drive held still).
struct DrivenFrames {
  const StereoFrame* frames;
  const float* drive;
  std::size_t index_mask;

  [[gnu::always_inline]] Lanes4 operator()(std::size_t k) const noexcept {
    return shaping::driven_and_dry(frames[k], drive[k & index_mask]);
  }
};

}  // namespace

double Saturation::curve(std::uint8_t c, double x) noexcept {
  switch (c) {
    case kTape:
      return shaping::tape(x);
    case kTube:
      return tube(x);
    case kHard:
      return shaping::hard(x);
    default:
      return shaping::fold(x);
  }
}

double Saturation::curve_int(std::uint8_t c, double x) noexcept {
  switch (c) {
    case kTape:
      return shaping::tape_int(x);
    case kTube:
      return tube_int(x);
    case kHard:
      return shaping::hard_int(x);
    default:
      return shaping::fold_int(x);
  }
}

Saturation::Saturation(std::uint32_t rate) noexcept
    : hb_(HalfbandCoefs::design(6, 0.1)),
      drive_gain_(SmoothedParam::make(1.9952624f, 0.02, rate, 1e-5f)),
      out_gain_(SmoothedParam::make(0.70794576f, 0.02, rate, 1e-6f)),
      bias_(SmoothedParam::make(0.0f, 0.02, rate, 1e-5f)),
      tone_(SmoothedParam::make(0.0f, 0.02, rate, 1e-5f)),
      mix_(SmoothedParam::make(1.0f, 0.02, rate, 1e-5f)),
      r_(static_cast<float>(1.0 - 2.0 * std::numbers::pi * 5.0 / rate)),
      tilt_g_([rate] {
        // The tilt pivot stays below half the rate so that low engine rates keep a stable filter.
        const double pivot = std::min(800.0, 0.45 * static_cast<double>(rate));
        const double t = std::tan(std::numbers::pi * pivot / rate);
        return static_cast<float>(t / (1.0 + t));
      }()) {}

void Saturation::update_gain_targets() noexcept {
  drive_gain_.set_target(std::pow(10.0f, drive_db_ / 20.0f));
  out_gain_.set_target(std::pow(10.0f, (output_db_ - 0.5f * drive_db_) / 20.0f));
}

void Saturation::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "type") {
    const auto c = static_cast<std::uint8_t>(std::min<std::uint32_t>(choice_index(value), kFold));
    if (c != curve_) {
      curve_ = c;
      for (auto& ch : ch_) ch.adaa.prev_int = curve_int(curve_, ch.adaa.prev);
    }
  } else if (id == "drive") {
    drive_db_ = std::min(std::max(value, 0.0f), 36.0f);
    update_gain_targets();
  } else if (id == "tone") {
    tone_.set_target(std::clamp(value, -100.0f, 100.0f) * 0.01f);
  } else if (id == "bias") {
    bias_.set_target(std::clamp(value, -100.0f, 100.0f) * 0.005f);
  } else if (id == "mix") {
    mix_.set_target(std::min(std::max(value, 0.0f), 100.0f) * 0.01f);
  } else if (id == "output") {
    output_db_ = std::clamp(value, -24.0f, 12.0f);
    update_gain_targets();
  }
}

bool Saturation::silent_at_rest(std::span<const StereoFrame> frames) const noexcept {
  // Every value a silent chunk computes at rest is a zero: the filters' outputs are +0 (their flushes turn
  // a −0 into +0), each shaper step sits at the bias, whose curve value the bias offset removes exactly,
  // and the frames come out +0. Only the up-sampler's previous inputs may keep another sign of zero,
  // which no later output can tell from the other (it is only added to a product before a flush).
  if (!primed_) return false;
  for (const auto* p : {&drive_gain_, &out_gain_, &bias_, &tone_, &mix_}) {
    if (!p->settled()) return false;
  }
  for (const auto& f : frames) {
    if (f.left != 0.0f || f.right != 0.0f) return false;
  }
  for (const AllpassChain4* c : {&up_.a, &up_.b, &down_.a, &down_.b}) {
    for (std::size_t i = 0; i < c->x1.size(); ++i) {
      for (int l = 0; l < 4; ++l) {
        if (c->x1[i][l] != 0.0f || c->y1[i][l] != 0.0f) return false;
      }
    }
  }
  // The shaper's input at rest (the bias plus a zero) and its antiderivative, as the shaping computes them.
  const double x = static_cast<double>(bias_.current) + static_cast<double>(0.0f);
  const double fx = curve_int(curve_, x);
  for (const auto& ch : ch_) {
    if (ch.dc_x1 != 0.0f || ch.dc_y1 != 0.0f || ch.tilt != 0.0f) return false;
    if (std::bit_cast<std::uint64_t>(ch.adaa.prev) != std::bit_cast<std::uint64_t>(x) ||
        std::bit_cast<std::uint64_t>(ch.adaa.prev_int) != std::bit_cast<std::uint64_t>(fx)) {
      return false;
    }
  }
  return true;
}

void Saturation::process(std::span<StereoFrame> frames) noexcept {
  if (frames.empty()) return;
  if (silent_at_rest(frames)) {
    for (auto& f : frames) f = StereoFrame{0.0f, 0.0f};
    return;
  }
  if (!primed_) {
    for (auto* p : {&drive_gain_, &out_gain_, &bias_, &tone_, &mix_}) p->snap();
    for (auto& ch : ch_) {
      ch.adaa.prev = bias_.current;
      ch.adaa.prev_int = curve_int(curve_, bias_.current);
    }
    primed_ = true;
  }
  const std::uint8_t curve_kind = curve_;
  auto f = [curve_kind](double v) { return curve(curve_kind, v); };
  auto big_f = [curve_kind](double v) { return curve_int(curve_kind, v); };
  // In passes over chunks of frames: parameters, then up-sampling, the shaper, down-sampling and the DC
  // blocker, tilt and mix (in pieces, see oversample_in_pieces; with AVX2 or AVX-512 the tape curve in a
  // pipeline, see oversample_pipelined). Each value is computed as frame by frame; the passes let the frames'
  // independent work overlap.
  constexpr std::size_t kChunk = 64;
  Lanes4 u1[kChunk], u2[kChunk];
  float out[kChunk], mix[kChunk], bs[kChunk], inv_bs[kChunk];
  double biases[kChunk], rests[kChunk];
  // The curve at the bias and the tilt gains repeat while their parameters hold still.
  double last_bias = std::numeric_limits<double>::quiet_NaN(), last_rest = 0.0;
  float last_tone = 0.0f, last_b = 1.0f, last_inv_b = 1.0f;
  // The tape curve runs frame by frame in a pipeline with the filters (see below); with AVX2 alone the
  // pipeline drives its inputs itself, as it takes them.
  const bool pipelined = curve_kind == kTape && hb_.count_a == 3 && hb_.count_b == 3 && cpu::avx2();
  const bool drives_inputs = pipelined && !cpu::avx512();
  for (std::size_t at = 0; at < frames.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, frames.size() - at);
    StereoFrame* fr = frames.data() + at;
    float drives[kChunk], tones[kChunk], bias_steps[kChunk];
    Lanes4 in[kChunk];
    // Bias and tone held still over the chunk (the usual case) give the same values for every frame; so
    // does a drive held still, which the pipeline reads once.
    const bool still = bias_.settled() && tone_.settled();
    const bool drive_still = drives_inputs && drive_gain_.settled();
    step_into(drive_gain_, drives, drive_still ? 1 : n);
    step_into(out_gain_, out, n);
    step_into(bias_, bias_steps, still ? 1 : n);
    step_into(tone_, tones, still ? 1 : n);
    const bool mix_still = mix_.settled();
    step_into(mix_, mix, n);
    for (std::size_t k = 0; k < (still ? std::min<std::size_t>(n, 1) : n); ++k) {
      const double bias = bias_steps[k];
      const float tone = tones[k];
      if (!(bias == last_bias)) {
        last_bias = bias;
        last_rest = curve(curve_kind, bias);
      }
      if (tone != last_tone) {
        last_tone = tone;
        last_b = tone == 0.0f ? 1.0f : std::pow(10.0f, tone * 6.0f / 20.0f);
        last_inv_b = tone == 0.0f ? 1.0f : 1.0f / last_b;
      }
      biases[k] = bias;
      rests[k] = last_rest;
      bs[k] = last_b;
      inv_bs[k] = last_inv_b;
    }
    // No tilt and all wet: the finisher leaves the gains and the mix out (FinisherOf<true>).
    const bool unit = still && bs[0] == 1.0f && inv_bs[0] == 1.0f && mix_still && mix[0] == 1.0f;
    if (still && !pipelined) {  // (the pipeline reads frame 0's bias and rest for every frame)
      for (std::size_t k = 1; k < n; ++k) biases[k] = biases[0], rests[k] = rests[0];
    }
    if (still && !(pipelined && unit)) {
      for (std::size_t k = 1; k < n; ++k) bs[k] = bs[0], inv_bs[k] = inv_bs[0];
    }
    if (!drives_inputs) shaping::drive_and_dry(fr, drives, in, n);
    // After the shaper, per channel: DC blocker, tilt around 800 Hz and the dry/wet mix (Finisher), the
    // filters' states in the finisher's members.
    Finisher finish{Lanes4{ch_[0].dc_x1, ch_[1].dc_x1, 0.0f, 0.0f},
                    Lanes4{ch_[0].dc_y1, ch_[1].dc_y1, 0.0f, 0.0f},
                    Lanes4{ch_[0].tilt, ch_[1].tilt, 0.0f, 0.0f},
                    r_,
                    tilt_g_,
                    bs,
                    inv_bs,
                    mix,
                    out,
                    fr};
    if (pipelined) {
      // Frame by frame in a pipeline with the filters (see oversample_pipelined), its stages four frames
      // apart (enough for a frame's shaping to be done before its down-sampling comes; at 64 frames a call,
      // 16 passes leave a stage out).
      constexpr std::size_t kLag = 4;
      std::array<shaping::AdaaMemory, 2> memory{ch_[0].adaa, ch_[1].adaa};
      TapeFrames shape = TapeFrames::load(memory, biases, rests, still ? 0 : ~std::size_t{0});
      wide_halfband::Lanes8 pairs[kChunk];
      if (cpu::avx512()) {
        if (unit) {
          auto held = finish.as<true>();
          wide_halfband::oversample_pipelined<kLag>(up_, down_, hb_, in, pairs, n, shape, held);
          finish = held.as<false>();
        } else {
          wide_halfband::oversample_pipelined<kLag>(up_, down_, hb_, in, pairs, n, shape, finish);
        }
      } else {
        TapeFramesOfEight eight{shape};
        const DrivenFrames input{fr, drives, drive_still ? 0 : ~std::size_t{0}};
        if (unit) {
          auto held = finish.as<true>();
          wide_halfband::oversample_pipelined_of_eight<kLag>(up_, down_, hb_, input, pairs, n, eight, held);
          finish = held.as<false>();
        } else {
          wide_halfband::oversample_pipelined_of_eight<kLag>(up_, down_, hb_, input, pairs, n, eight, finish);
        }
        shape = eight;
      }
      shape.store(memory);
      ch_[0].adaa = memory[0];
      ch_[1].adaa = memory[1];
    } else {
      // Pieces of 16: the tape shaper is little work per value, the filters' overlap counts most.
      oversample_in_pieces<16>(
          up_, down_, hb_, in, u1, u2, n,
          [&](std::size_t at, std::size_t m) {
            for (int c = 0; c < 2; ++c) {
              auto& adaa = ch_[static_cast<std::size_t>(c)].adaa;
              if (curve_kind == kTape) {
                // The whole piece's shaper steps at once, in vectors.
                double xs[2 * kChunk], ys[2 * kChunk];
                for (std::size_t k = 0; k < m; ++k) {
                  xs[2 * k] = biases[at + k] + u1[at + k][c];
                  xs[2 * k + 1] = biases[at + k] + u2[at + k][c];
                }
                shaping::tape_adaa_many(adaa, xs, ys, 2 * m);
                for (std::size_t k = 0; k < m; ++k) {
                  u1[at + k][c] = static_cast<float>(ys[2 * k] - rests[at + k]);
                  u2[at + k][c] = static_cast<float>(ys[2 * k + 1] - rests[at + k]);
                }
                continue;
              }
              for (std::size_t k = at; k < at + m; ++k) {
                u1[k][c] = static_cast<float>(adaa.shape(biases[k] + u1[k][c], f, big_f) - rests[k]);
                u2[k][c] = static_cast<float>(adaa.shape(biases[k] + u2[k][c], f, big_f) - rests[k]);
              }
            }
          },
          finish);
    }
    for (int c = 0; c < 2; ++c) {
      auto& ch = ch_[static_cast<std::size_t>(c)];
      ch.dc_x1 = finish.dc_x1[c];
      ch.dc_y1 = finish.dc_y1[c];
      ch.tilt = finish.tilt[c];
    }
  }
  clear_lanes_not_finite(up_, std::max(hb_.count_a, hb_.count_b));
  clear_lanes_not_finite(down_, std::max(hb_.count_a, hb_.count_b));
  for (auto& ch : ch_) {
    if (!finite(ch.dc_x1) || !finite(ch.dc_y1)) ch.dc_x1 = ch.dc_y1 = 0.0f;
    if (!finite(ch.tilt)) ch.tilt = 0.0f;
    if (!std::isfinite(ch.adaa.prev) || !std::isfinite(ch.adaa.prev_int)) {
      ch.adaa.prev = bias_.current;
      ch.adaa.prev_int = curve_int(curve_, bias_.current);
    }
  }
}

void Saturation::reset() noexcept {
  up_.clear();
  down_.clear();
  for (auto& ch : ch_) {
    ch.dc_x1 = ch.dc_y1 = ch.tilt = 0.0f;
  }
  primed_ = false;
}

}  // namespace tavrin::dsp
