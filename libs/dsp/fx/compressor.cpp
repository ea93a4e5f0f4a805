#include "dsp/fx/compressor.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "base/cpu.hpp"
#include "dsp/decibels.hpp"
#include "dsp/lanes.hpp"

namespace tavrin::dsp {
namespace {

double time_coef(float seconds, float rate) noexcept {
  return std::exp(-1.0 / (static_cast<double>(seconds) * rate));
}

// Whether any lane of a mask is set.
template <class V>
[[gnu::always_inline]] inline bool any_lane(V v) noexcept {
  constexpr int kLanes = sizeof v / sizeof v[0];
  auto any = v[0];
  for (int k = 1; k < kLanes; ++k) any |= v[k];
  return any != 0;
}

// W doubles rounded to 32 bits, in a vector.
template <class F, int W>
[[gnu::always_inline]] inline F narrow(const double* p) noexcept {
  F v;
  for (int k = 0; k < W; ++k) v[k] = static_cast<float>(p[k]);
  return v;
}

// The W lanes of v, one per frame, each spread over the frame's two samples: the first W/2 frames' in the
// first vector, the others' in the second.
template <int W, class V>
[[gnu::always_inline]] inline std::pair<V, V> spread(V v) noexcept {
  if constexpr (W == 4) {
    return {__builtin_shufflevector(v, v, 0, 0, 1, 1), __builtin_shufflevector(v, v, 2, 2, 3, 3)};
  } else {
    static_assert(W == 8);
    return {__builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3),
            __builtin_shufflevector(v, v, 4, 4, 5, 5, 6, 6, 7, 7)};
  }
}

}  // namespace

Compressor::Compressor(std::uint32_t rate) noexcept
    : rate_(static_cast<float>(rate)),
      threshold_(SmoothedParam::make(-18.0f, 0.02, rate, 1e-4f)),
      ratio_(SmoothedParam::make(4.0f, 0.02, rate, 1e-4f)),
      makeup_(SmoothedParam::make(0.0f, 0.02, rate, 1e-4f)),
      mix_(SmoothedParam::make(1.0f, 0.02, rate, 1e-5f)),
      attack_coef_(time_coef(0.010f, rate_)),
      release_coef_(time_coef(0.120f, rate_)) {}

void Compressor::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "threshold") {
    threshold_.set_target(std::clamp(value, -80.0f, 0.0f));
  } else if (id == "ratio") {
    ratio_.set_target(std::clamp(value, 1.0f, 100.0f));
  } else if (id == "attack") {
    attack_coef_ = time_coef(std::clamp(value, 0.01f, 2000.0f) * 0.001f, rate_);
  } else if (id == "release") {
    release_coef_ = time_coef(std::clamp(value, 1.0f, 10000.0f) * 0.001f, rate_);
  } else if (id == "makeup") {
    makeup_.set_target(std::clamp(value, 0.0f, 24.0f));
  } else if (id == "mix") {
    mix_.set_target(std::clamp(value, 0.0f, 100.0f) * 0.01f);
  }
  // "sidechain" is read by the engine, which routes the source track to process_sidechain.
}

void Compressor::process(std::span<StereoFrame> frames) noexcept {
  run(frames, {}, false);
}

void Compressor::process_sidechain(std::span<StereoFrame> main, std::span<const StereoFrame> side) noexcept {
  run(main, side, true);
}

void Compressor::run(std::span<StereoFrame> frames, std::span<const StereoFrame> side, bool keyed) noexcept {
  if (!primed_) {
    threshold_.snap();
    ratio_.snap();
    makeup_.snap();
    mix_.snap();
    primed_ = true;
  }
  const auto set = base::cpu::in_use();
  for (std::size_t at = 0; at < frames.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, frames.size() - at);
    const std::size_t m = side.size() > at ? std::min(n, side.size() - at) : 0;
    const auto chunk = frames.subspan(at, n);
    const auto key = side.subspan(std::min(at, side.size()), m);
    if (set == base::cpu::Registers::kAvx512) {
      run_chunk_512(chunk, key, keyed);
    } else if (set == base::cpu::Registers::kAvx2) {
      run_chunk_256(chunk, key, keyed);
    } else {
      run_chunk_128(chunk, key, keyed);
    }
  }
}

// The stages of a chunk are inlined into each build of it, so that each is built for its registers.
#define TAVRIN_COMPRESSOR_INLINE [[gnu::always_inline]] inline

// The reduction each frame asks for, over whole groups of W frames (the arrays padded past n); true when no
// frame asks for any.
template <int W>
TAVRIN_COMPRESSOR_INLINE bool Compressor::want_pass(std::size_t n, const float (&threshold)[kChunk],
                                                    const float (&ratio)[kChunk], const float (&peak)[kChunk],
                                                    double (&want)[kChunk]) noexcept {
  using F = lanes<float, W>;
  using I = lanes<std::int32_t, W>;
  if (n > kChunk) __builtin_unreachable();
  const std::size_t nw = (n + W - 1) & ~std::size_t{W - 1};
  alignas(32) std::int32_t loud[kChunk];
  alignas(32) double level[kChunk], lg[kChunk];
  // Below the knee (3 dB under the threshold) nothing is wanted: levels clearly under it skip the
  // logarithm (the margin, 1e-4 of the level, is far above the logarithm's rounding).
  const auto quiet_for = [this](float t) __attribute__((always_inline)) {
    if (t != quiet_threshold_) {
      quiet_threshold_ = t;
      quiet_level_ = std::pow(10.0f, (t - 3.0f) / 20.0f) * 0.9999f;
    }
    return quiet_level_;
  };
  alignas(32) float quiet[kChunk];
  if (threshold_.settled()) {
    const float q = quiet_for(threshold[0]);
    for (std::size_t i = 0; i < nw; ++i) quiet[i] = q;
  } else {
    for (std::size_t i = 0; i < nw; ++i) quiet[i] = quiet_for(threshold[i]);
  }
  I any_loud{};
  for (std::size_t i = 0; i < nw; i += W) {
    F p, q;
    std::memcpy(&p, peak + i, sizeof p);
    std::memcpy(&q, quiet + i, sizeof q);
    // p > 1e-6, finite, and not below the quiet level (a NaN fails the first test).
    const I l = (p > 1e-6f) & (p <= std::numeric_limits<float>::max()) & ~(p < q);
    const F v = l ? p : 1.0f;
    std::memcpy(loud + i, &l, sizeof l);
    for (std::size_t k = 0; k < W; ++k) level[i + k] = v[k];
    any_loud |= l;
  }
  const bool wants_none = !any_lane(any_loud);
  if (!wants_none) {
    // The logarithms and the knee only from the first group of W with a loud frame to the last; the frames
    // outside want nothing.
    const auto group_loud = [&](std::size_t i) __attribute__((always_inline)) {
      I l;
      std::memcpy(&l, loud + i, sizeof l);
      return any_lane(l);
    };
    std::size_t lo = 0, hi = nw;
    while (!group_loud(lo)) lo += W;
    while (!group_loud(hi - W)) hi -= W;
    for (std::size_t i = 0; i < lo; ++i) want[i] = 0.0;
    for (std::size_t i = hi; i < n; ++i) want[i] = 0.0;
    decibels::log10_many(level + lo, lg + lo, hi - lo);
    for (std::size_t i = lo; i < hi; i += W) {
      const F db = 20.0f * narrow<F, W>(lg + i);
      F t, r;
      I l;
      std::memcpy(&t, threshold + i, sizeof t);
      std::memcpy(&r, ratio + i, sizeof r);
      std::memcpy(&l, loud + i, sizeof l);
      const F w = l ? soft_knee_curve(db, t, r) : 0.0f;
      for (std::size_t k = 0; k < W; ++k) want[i + k] = w[k];
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) want[i] = 0.0;
  }
  return wants_none;
}

// In passes over the chunk: smoothers and detector, the detector levels in dB, the reduction each frame
// asks for, the ballistics, the gains, then the multiplication. Each value is computed as frame by frame;
// only the ballistics run frame after frame, the other passes in vector registers and the logarithms and
// powers over the whole chunk at once.
template <int W>
inline void Compressor::run_chunk(std::span<StereoFrame> frames, std::span<const StereoFrame> side,
                                  bool keyed) noexcept {
  using F = lanes<float, W>;
  using I = lanes<std::int32_t, W>;
  const std::size_t n = frames.size();
  if (n > kChunk) __builtin_unreachable();  // run() hands over at most kChunk frames
  // The vector passes run over whole groups of W: the arrays are padded past n with copies of the last
  // frame's parameters and a silent detector.
  const std::size_t nw = (n + W - 1) & ~std::size_t{W - 1};
  alignas(32) float threshold[kChunk], ratio[kChunk], makeup[kChunk], mix[kChunk];
  alignas(32) float peak[kChunk];
  alignas(32) double want[kChunk];
  step_into(threshold_, threshold, n);
  step_into(ratio_, ratio, n);
  step_into(makeup_, makeup, n);
  step_into(mix_, mix, n);
  if (!keyed) {
    for (std::size_t i = 0; i < n; ++i)
      peak[i] = std::max(std::fabs(frames[i].left), std::fabs(frames[i].right));
  } else {
    const std::size_t m = std::min(n, side.size());
    for (std::size_t i = 0; i < m; ++i) peak[i] = std::max(std::fabs(side[i].left), std::fabs(side[i].right));
    for (std::size_t i = m; i < n; ++i) peak[i] = 0.0f;
  }
  for (std::size_t i = n; i < nw; ++i) {
    threshold[i] = threshold[n - 1];
    ratio[i] = ratio[n - 1];
    makeup[i] = makeup[n - 1];
    mix[i] = mix[n - 1];
    peak[i] = 0.0f;
  }
  const bool wants_none = want_pass<W>(n, threshold, ratio, peak, want);

  // The gains of frames [i0, i1) (i0 a multiple of W) from their reductions (the ballistics' 64-bit
  // values, rounded to 32 bits here, where the largest is also taken into the peak): a frame at unity mix
  // whose makeup equals its reduction keeps its samples as they are; the others are multiplied by
  // 1 + mix·(10^((makeup − reduction)/20) − 1).
  alignas(32) double reduced[kChunk];
  for (std::size_t i = n; i < nw; ++i) reduced[i] = 0.0;
  alignas(32) std::int32_t apply[kChunk];
  alignas(32) double exponent[kChunk], gain[kChunk];
  // The reductions are at least 0, as is the peak: the padding's zeros leave it as it is.
  F peaks = F{} + peak_;
  // The gains in three steps (inlined, so that they are built for the processor their caller is built
  // for): the exponents and which frames change, true when any does; the powers; the multiplication.
  const auto gain_terms = [&](std::size_t i0, std::size_t i1) __attribute__((always_inline)) {
    I any_apply{};
    for (std::size_t i = i0; i < i1; i += W) {
      F mk, mx;
      const F g = narrow<F, W>(reduced + i);
      peaks = peaks < g ? g : peaks;
      std::memcpy(&mk, makeup + i, sizeof mk);
      std::memcpy(&mx, mix + i, sizeof mx);
      const I a = ~((mx == 1.0f) & (mk == g));
      const F e = a ? (mk - g) / 20.0f : 0.0f;
      std::memcpy(apply + i, &a, sizeof a);
      for (std::size_t k = 0; k < W; ++k) exponent[i + k] = e[k];
      if (i + W <= i1) {
        any_apply |= a;
      } else {
        for (std::size_t k = 0; i + k < i1; ++k) any_apply[0] |= a[k];
      }
    }
    return any_lane(any_apply);
  };
  const auto apply_gains = [&](std::size_t i0, std::size_t i1) __attribute__((always_inline)) {
    // W frames at a time: each frame's factor is spread over its two samples, and a frame left as it is
    // keeps its samples by a lane select (not a multiplication by 1, which would change a denormal).
    std::size_t i = i0;
    for (; i + W <= i1; i += W) {
      F mx, x0, x1;
      I a;
      std::memcpy(&mx, mix + i, sizeof mx);
      std::memcpy(&a, apply + i, sizeof a);
      const F g = narrow<F, W>(gain + i);
      const F k = 1.0f + mx * (g - 1.0f);
      std::memcpy(&x0, &frames[i], sizeof x0);
      std::memcpy(&x1, &frames[i + W / 2], sizeof x1);
      const auto [k0, k1] = spread<W>(k);
      const auto [a0, a1] = spread<W>(a);
      const F y0 = a0 ? x0 * k0 : x0, y1 = a1 ? x1 * k1 : x1;
      std::memcpy(static_cast<void*>(&frames[i]), &y0, sizeof y0);
      std::memcpy(static_cast<void*>(&frames[i + W / 2]), &y1, sizeof y1);
    }
    for (; i < i1; ++i) {
      if (!apply[i]) continue;
      const auto g = static_cast<float>(gain[i]);
      const float k = 1.0f + mix[i] * (g - 1.0f);
      frames[i].left *= k;
      frames[i].right *= k;
    }
  };

  // The ballistics, the one recursion, in pieces of kPiece frames: the previous piece's powers are made in
  // the loop of the next piece's ballistics, which do not depend on them, so that the processor does that
  // work while the recursion's chain of dependent operations runs. With `kInterleave` the powers go in
  // steps (decibels::Exp10Steps), one step of all the piece's vectors beside each frame's ballistics, so
  // that their chains spread over the piece rather than crowd the processor's window; otherwise (a short
  // chain) after each piece. The loops of the recursion hold only its own operations and a store (the
  // rounding to 32 bits and the peak are in the gains' vector passes). `step(i)` makes reduced[i].
  constexpr std::size_t kPiece = 32;
  constexpr int kV = W / 2;  // powers to a vector: four in the wide builds, two in the portable one
  constexpr int kVectors = static_cast<int>(kPiece) / kV;
  using Powers = decibels::Exp10Steps<lanes<double, kV>>;
  constexpr int kStages = Powers::kSteps + 2;  // begin, the steps, end
  // (Only in the wide builds: the portable one has too few registers for the piece's vectors.)
  constexpr bool kStaged = W >= 8;
  const auto ballistics = [&]<bool kInterleave>(auto step) __attribute__((always_inline)) {
    std::size_t lo = 0, hi = 0;  // the previous piece's frames whose powers are still to be made
    Powers powers[kVectors];
    for (std::size_t at = 0; at < n; at += kPiece) {
      const std::size_t end = std::min(at + kPiece, n);
      // A whole piece is pending (only the last piece can be shorter, and it is finished below).
      const bool pending = kInterleave && kStaged && lo < hi;
      int stage = 0;
      const auto advance = [&]() __attribute__((always_inline)) {
        if (stage == 0) {
          for (int v = 0; v < kVectors; ++v) {
            lanes<double, kV> e;
            std::memcpy(&e, exponent + lo + v * kV, sizeof e);
            powers[v].begin(e);
          }
        } else if (stage <= Powers::kSteps) {
          for (int v = 0; v < kVectors; ++v) powers[v].step(stage - 1);
        } else {
          for (int v = 0; v < kVectors; ++v) {
            const auto g = powers[v].end();
            std::memcpy(gain + lo + v * kV, &g, sizeof g);
          }
        }
        ++stage;
      };
      for (std::size_t i = at; i < end; ++i) {
        step(i);
        if (pending && stage < kStages) advance();
      }
      if (pending) {
        while (stage < kStages) advance();
      } else if (lo < hi) {
        decibels::exp10_many(exponent + lo, gain + lo, hi - lo);
      }
      if (lo < hi) apply_gains(lo, hi);
      lo = at;
      hi = gain_terms(at, end) ? end : at;
    }
    if (lo < hi) {
      decibels::exp10_many(exponent + lo, gain + lo, hi - lo);
      apply_gains(lo, hi);
    }
  };
  if (wants_none && reduction_ == 0.0) {
    // Nothing wanted and nothing to release: 0 + c·(0 − 0) stays 0.
    for (std::size_t i = 0; i < n; ++i) reduced[i] = 0.0;
    if (gain_terms(0, n)) {
      decibels::exp10_many(exponent, gain, n);
      apply_gains(0, n);
    }
  } else if (wants_none) {
    // Only the release runs: with nothing wanted (0) and a reduction ≥ 0, 0 + c·(r − 0) is c·r exactly.
    double red = reduction_;
    const double release = release_coef_;
    ballistics.template operator()<false>([&](std::size_t i) __attribute__((always_inline)) {
      const double gd = release * red;
      red = gd >= 1e-6 ? gd : 0.0;
      reduced[i] = red;
    });
    reduction_ = red;
  } else {
    // The coefficient is chosen before the multiplication (attack·diff or release·diff, the same
    // product), in a vector lane rather than by a branch: whether a frame wants more reduction than it
    // has flips from frame to frame with the waveform, which a branch would mispredict. A frame that
    // wants nothing (w = 0, r ≥ 0) takes the release: 0 + c·(r − 0) is c·r exactly.
    using D2 = lanes<double, 2>;
    D2 red = {reduction_, 0.0};
    const D2 attack = {attack_coef_, attack_coef_}, release = {release_coef_, release_coef_};
    ballistics.template operator()<true>([&](std::size_t i) __attribute__((always_inline)) {
      const D2 w = {want[i], 0.0};
      const D2 coef = w > red ? attack : release;
      D2 gd = w + coef * (red - w);
      if (!(gd[0] >= 1e-6)) gd = D2{};  // also drops a NaN state
      red = gd;
      reduced[i] = gd[0];
    });
    reduction_ = red[0];
  }
  float top = peaks[0];
  for (int k = 1; k < W; ++k) top = std::max(top, peaks[k]);
  peak_ = top;
}

// The same passes built with AVX-512 (masks in their own registers, wider registers for the compiler's
// loops, three-operand forms), with AVX2 and for any x86-64 processor.
[[gnu::target("avx512f,avx512vl,avx512dq,avx512bw")]] void Compressor::run_chunk_512(
    std::span<StereoFrame> frames, std::span<const StereoFrame> side, bool keyed) noexcept {
  run_chunk<8>(frames, side, keyed);
  // Clears the registers' upper halves (the compiler leaves them dirty on some path out of the passes):
  // the SSE code that runs next, in this and other effects, would otherwise pay for every instruction.
  __builtin_ia32_vzeroupper();
}
[[gnu::target("avx2")]] void Compressor::run_chunk_256(std::span<StereoFrame> frames,
                                                       std::span<const StereoFrame> side,
                                                       bool keyed) noexcept {
  run_chunk<8>(frames, side, keyed);
  __builtin_ia32_vzeroupper();  // as above
}
void Compressor::run_chunk_128(std::span<StereoFrame> frames, std::span<const StereoFrame> side,
                               bool keyed) noexcept {
  run_chunk<4>(frames, side, keyed);
}

float Compressor::gain_reduction_db() noexcept {
  const float out = peak_;
  peak_ = static_cast<float>(reduction_);
  return out;
}

void Compressor::reset() noexcept {
  reduction_ = 0.0;
  peak_ = 0.0f;
  primed_ = false;
}

}  // namespace tavrin::dsp
