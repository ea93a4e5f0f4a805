// Polyphase IIR half-band filters for 2x over- and down-sampling: two parallel chains of first-order
// all-pass sections in z⁻². Design runs on the control side; the up/down samplers are real-time safe.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

#include "base/cpu.hpp"

namespace tavrin::dsp {

// The many-sample loops below run in the registers base::cpu chooses (every set gives the same bits: the
// same operations in the same order, no fused multiply-adds).
namespace cpu = base::cpu;

struct HalfbandCoefs {
  std::array<float, 6> a{};  // chain A (odd design indexes)
  std::array<float, 6> b{};  // chain B (even design indexes)
  std::uint8_t count_a = 0;
  std::uint8_t count_b = 0;

  // `count` coefficients (at most 12) for a transition band of `transition` × the sample rate.
  static HalfbandCoefs design(int count, double transition) noexcept;
};

// One chain's state for one channel.
struct AllpassChain {
  std::array<float, 6> x1{};
  std::array<float, 6> y1{};

  float run(const std::array<float, 6>& c, std::uint8_t n, float x) noexcept {
    for (std::uint8_t i = 0; i < n; ++i) {
      float y = x1[i] + c[i] * (x - y1[i]);
      if (y > -1e-15f && y < 1e-15f) y = 0.0f;
      x1[i] = x;
      y1[i] = y;
      x = y;
    }
    return x;
  }
  void clear() noexcept { *this = AllpassChain{}; }
};

// One channel: one input gives two output samples at twice the rate, chain A's first.
struct HalfbandUp {
  AllpassChain a, b;
  std::pair<float, float> process(const HalfbandCoefs& c, float x) noexcept {
    return {a.run(c.a, c.count_a, x), b.run(c.b, c.count_b, x)};
  }
  void clear() noexcept { a.clear(), b.clear(); }
};

// One channel: the pair (u1, u2) at twice the rate gives (A(u2) + B(u1)) / 2.
struct HalfbandDown {
  AllpassChain a, b;
  float process(const HalfbandCoefs& c, float u1, float u2) noexcept {
    return 0.5f * (a.run(c.a, c.count_a, u2) + b.run(c.b, c.count_b, u1));
  }
  void clear() noexcept { a.clear(), b.clear(); }
};

// Four independent signals through the same half-band filters at once (for instance a wet and a dry path
// of both channels). Each lane computes exactly what HalfbandUp / HalfbandDown compute for its signal,
// operation for operation; the lanes only share the instructions.
using Lanes4 = float __attribute__((vector_size(16)));

// y, with the lanes inside ±1e-15 (open interval) set to +0 as AllpassChain::run sets them. The test runs
// on the magnitude's bits as integers (which order like the magnitudes; NaN and infinities lie above):
// one cycle where a float compare and two masks take several, and the all-pass steps wait on it.
inline Lanes4 flush_tiny(Lanes4 y) noexcept {
  using Mask = std::int32_t __attribute__((vector_size(16)));
  constexpr std::int32_t kLimitBits = 0x26901d7d;
  static_assert(std::bit_cast<std::int32_t>(1e-15f) == kLimitBits);
  const Mask bits = reinterpret_cast<Mask>(y);
  return reinterpret_cast<Lanes4>(bits & ((bits & 0x7fffffff) >= kLimitBits));
}

struct AllpassChain4 {
  std::array<Lanes4, 6> x1{};
  std::array<Lanes4, 6> y1{};

  // `c`: one coefficient for every lane (floats) or one per lane (Lanes4).
  template <class Coef>
  Lanes4 run(const std::array<Coef, 6>& c, std::uint8_t n, Lanes4 x) noexcept {
    for (std::uint8_t i = 0; i < n; ++i) {
      const Lanes4 y = flush_tiny(x1[i] + c[i] * (x - y1[i]));
      x1[i] = x;
      y1[i] = y;
      x = y;
    }
    return x;
  }
  // Zeros the state of `lane`.
  void clear_lane(int lane) noexcept {
    for (std::size_t i = 0; i < x1.size(); ++i) x1[i][lane] = y1[i][lane] = 0.0f;
  }
};

// An AllpassChain4 of three sections with its state in registers: a section's previous input is the
// previous output of the section before it, so the state is the first previous input and the three
// previous outputs (fewer registers: room for other work in the same loop). run() computes what
// AllpassChain4::run computes, operation for operation.
template <class Coef>
struct ChainOfThree {
  Lanes4 x1, y1[3];
  Coef c[3];

  static ChainOfThree load(const AllpassChain4& chain, const std::array<Coef, 6>& coefs) noexcept {
    return {chain.x1[0], {chain.y1[0], chain.y1[1], chain.y1[2]}, {coefs[0], coefs[1], coefs[2]}};
  }
  void store(AllpassChain4& chain) const noexcept {
    chain.x1[0] = x1, chain.x1[1] = y1[0], chain.x1[2] = y1[1];
    for (int i = 0; i < 3; ++i) chain.y1[i] = y1[i];
  }
  Lanes4 run(Lanes4 x) noexcept {
    const Lanes4 y0 = flush_tiny(x1 + c[0] * (x - y1[0]));
    const Lanes4 y1_ = flush_tiny(y1[0] + c[1] * (y0 - y1[1]));
    const Lanes4 y2 = flush_tiny(y1[1] + c[2] * (y1_ - y1[2]));
    x1 = x;
    y1[0] = y0, y1[1] = y1_, y1[2] = y2;
    return y2;
  }
};

// Chain a over inputs in_a and chain b over inputs in_b, n of each, with three sections per chain: the same
// values as n calls of each chain's run, with the states in registers and the two chains' work side by side.
// emit(k, a's output, b's output) takes the outputs of step k; work it does on them (inlined into the loop)
// overlaps with the chains' next steps, which wait on their own previous results alone.
template <class Coef, class Emit>
void run_pair_of_three(AllpassChain4& a, const std::array<Coef, 6>& ca, const Lanes4* in_a, AllpassChain4& b,
                       const std::array<Coef, 6>& cb, const Lanes4* in_b, std::size_t n,
                       Emit&& emit) noexcept {
  auto ra = ChainOfThree<Coef>::load(a, ca);
  auto rb = ChainOfThree<Coef>::load(b, cb);
  for (std::size_t k = 0; k < n; ++k) {
    const Lanes4 x = ra.run(in_a[k]);
    const Lanes4 z = rb.run(in_b[k]);
    emit(k, x, z);
  }
  ra.store(a);
  rb.store(b);
}

struct HalfbandUp4;
struct HalfbandDown4;
// HalfbandUp4 / HalfbandDown4 process_many for chains of three sections with chains A and B side by side in
// eight-lane AVX2 registers (halfband.cpp): the same values as the four-lane loops, in half the work.
void up_of_three_wide(HalfbandUp4& up, const HalfbandCoefs& c, const Lanes4* in, Lanes4* out1, Lanes4* out2,
                      std::size_t n) noexcept;
void down_of_three_wide(HalfbandDown4& down, const HalfbandCoefs& c, const Lanes4* u1, const Lanes4* u2,
                        Lanes4* out, std::size_t n) noexcept;
void up_and_down_of_three_wide(HalfbandUp4& up, HalfbandDown4& down, const HalfbandCoefs& c, const Lanes4* in,
                               Lanes4* out1, Lanes4* out2, const Lanes4* u1, const Lanes4* u2, Lanes4* out,
                               std::size_t n) noexcept;

// Four lanes of HalfbandUp: one input per lane gives two output samples per lane, chain A's first.
struct HalfbandUp4 {
  AllpassChain4 a, b;
  std::pair<Lanes4, Lanes4> process(const HalfbandCoefs& c, Lanes4 x) noexcept {
    return {a.run(c.a, c.count_a, x), b.run(c.b, c.count_b, x)};
  }
  // process() over n inputs: out1[k], out2[k] are the outputs of in[k].
  void process_many(const HalfbandCoefs& c, const Lanes4* in, Lanes4* out1, Lanes4* out2,
                    std::size_t n) noexcept {
    if (c.count_a == 3 && c.count_b == 3) {
      if (cpu::avx2()) return up_of_three_wide(*this, c, in, out1, out2, n);
      run_pair_of_three(a, c.a, in, b, c.b, in, n, [out1, out2](std::size_t k, Lanes4 y1, Lanes4 y2) {
        out1[k] = y1;
        out2[k] = y2;
      });
      return;
    }
    for (std::size_t k = 0; k < n; ++k) std::tie(out1[k], out2[k]) = process(c, in[k]);
  }
  void clear() noexcept { *this = HalfbandUp4{}; }
};

// Four lanes of HalfbandDown: the pairs (u1, u2) give (A(u2) + B(u1)) / 2 per lane.
struct HalfbandDown4 {
  AllpassChain4 a, b;
  Lanes4 process(const HalfbandCoefs& c, Lanes4 u1, Lanes4 u2) noexcept {
    return 0.5f * (a.run(c.a, c.count_a, u2) + b.run(c.b, c.count_b, u1));
  }
  // process() over n pairs into out (which may be u1).
  void process_many(const HalfbandCoefs& c, const Lanes4* u1, const Lanes4* u2, Lanes4* out,
                    std::size_t n) noexcept {
    if (c.count_a == 3 && c.count_b == 3 && cpu::avx2()) {
      return down_of_three_wide(*this, c, u1, u2, out, n);
    }
    process_each(c, u1, u2, n, [out](std::size_t k, Lanes4 y) { out[k] = y; });
  }
  // process() over n pairs, each output y of pair k given to sink(k, y) as soon as it is known: the sink's
  // work on it (a filter of its own, say) overlaps with the next pairs'.
  template <class Sink>
  void process_each(const HalfbandCoefs& c, const Lanes4* u1, const Lanes4* u2, std::size_t n,
                    Sink&& sink) noexcept {
    if (c.count_a == 3 && c.count_b == 3) {
      run_pair_of_three(a, c.a, u2, b, c.b, u1, n,
                        [&sink](std::size_t k, Lanes4 ya, Lanes4 yb) { sink(k, 0.5f * (ya + yb)); });
      return;
    }
    for (std::size_t k = 0; k < n; ++k) sink(k, process(c, u1[k], u2[k]));
  }
  void clear() noexcept { *this = HalfbandDown4{}; }
};

// up.process_many(c, in, out1, out2, n) and down.process_many(c, u1, u2, out, n) in one loop (out may be
// u1; the up-sampler's arrays must not overlap the down-sampler's): the same values, with the two filters'
// steps, which do not wait on each other, overlapping. For a block cut into pieces, the down-sampling of
// one piece can run beside the up-sampling of the next.
inline void up_and_down(HalfbandUp4& up, HalfbandDown4& down, const HalfbandCoefs& c, const Lanes4* in,
                        Lanes4* out1, Lanes4* out2, const Lanes4* u1, const Lanes4* u2, Lanes4* out,
                        std::size_t n) noexcept {
  if (c.count_a == 3 && c.count_b == 3 && cpu::avx2()) {
    return up_and_down_of_three_wide(up, down, c, in, out1, out2, u1, u2, out, n);
  }
  up.process_many(c, in, out1, out2, n);
  down.process_many(c, u1, u2, out, n);
}

// Both channels of HalfbandDown in one four-lane chain, for coefficients whose chains A and B have the same
// length (an even design count): lanes 0 and 1 run chain A on the channels' second samples, lanes 2 and 3
// chain B on their first ones. Each lane computes exactly what HalfbandDown computes for its chain; the
// chains only share the instructions.
struct HalfbandDownPair;
// HalfbandDownPair::process_block for four sections per chain and blocks of at least six frames
// (halfband_pair.cpp): the same values with the sections skewed, built for AVX-512 (for its 32 registers, the
// loop's vectors stay 128 bits, and the flush is taken off the chain from frame to frame), for AVX2 and for
// any x86-64.
void down_pair_of_four_avx512(HalfbandDownPair& d, const float* left, const float* right, float* out_left,
                              float* out_right, std::size_t n) noexcept;
void down_pair_of_four_avx2(HalfbandDownPair& d, const float* left, const float* right, float* out_left,
                            float* out_right, std::size_t n) noexcept;
void down_pair_of_four_portable(HalfbandDownPair& d, const float* left, const float* right, float* out_left,
                                float* out_right, std::size_t n) noexcept;

struct HalfbandDownPair {
  std::array<Lanes4, 6> c{};  // per lane: chain A's coefficients in lanes 0, 1, chain B's in 2, 3
  std::uint8_t count = 0;
  AllpassChain4 chain;

  static HalfbandDownPair make(const HalfbandCoefs& h) noexcept {
    HalfbandDownPair d;
    d.count = h.count_a;
    for (std::size_t i = 0; i < d.c.size(); ++i) d.c[i] = Lanes4{h.a[i], h.a[i], h.b[i], h.b[i]};
    return d;
  }
  // (left, right) at the rate from each channel's pair (u1, u2) at twice the rate.
  std::pair<float, float> process(float u1_left, float u1_right, float u2_left, float u2_right) noexcept {
    const Lanes4 y = chain.run(c, count, Lanes4{u2_left, u2_right, u1_left, u1_right});
    return {0.5f * (y[0] + y[2]), 0.5f * (y[1] + y[3])};
  }
  // process() over n frames: out_left[k], out_right[k] from the pairs left[2k], left[2k + 1] and
  // right[2k], right[2k + 1]. The same values; for four sections per chain the state stays in registers
  // through the block.
  void process_block(const float* left, const float* right, float* out_left, float* out_right,
                     std::size_t n) noexcept {
    if (count == 4) {
      if (n >= 6) {
        if (cpu::avx512()) return down_pair_of_four_avx512(*this, left, right, out_left, out_right, n);
        if (cpu::avx2()) return down_pair_of_four_avx2(*this, left, right, out_left, out_right, n);
        return down_pair_of_four_portable(*this, left, right, out_left, out_right, n);
      }
      return block_of<4>(left, right, out_left, out_right, n);
    }
    for (std::size_t k = 0; k < n; ++k) {
      std::tie(out_left[k], out_right[k]) =
          process(left[2 * k], right[2 * k], left[2 * k + 1], right[2 * k + 1]);
    }
  }
  bool silent() const noexcept {
    for (std::size_t i = 0; i < chain.x1.size(); ++i) {
      for (int lane = 0; lane < 4; ++lane) {
        if (chain.x1[i][lane] != 0.0f || chain.y1[i][lane] != 0.0f) return false;
      }
    }
    return true;
  }
  void clear() noexcept { chain = AllpassChain4{}; }

 private:
  // A section's previous input is the previous output of the section before it (as in ChainOfThree), so
  // the state is the first previous input and the kCount previous outputs.
  template <int kCount>
  void block_of(const float* left, const float* right, float* out_left, float* out_right,
                std::size_t n) noexcept {
    Lanes4 x1 = chain.x1[0], y1[kCount], cs[kCount];
    for (int i = 0; i < kCount; ++i)
      y1[i] = chain.y1[static_cast<std::size_t>(i)], cs[i] = c[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < n; ++k) {
      const Lanes4 x = Lanes4{left[2 * k + 1], right[2 * k + 1], left[2 * k], right[2 * k]};
      Lanes4 in = x, prev = x1;
      for (int i = 0; i < kCount; ++i) {
        const Lanes4 y = flush_tiny(prev + cs[i] * (in - y1[i]));
        prev = y1[i];
        y1[i] = y;
        in = y;
      }
      x1 = x;
      out_left[k] = 0.5f * (in[0] + in[2]);
      out_right[k] = 0.5f * (in[1] + in[3]);
    }
    chain.x1[0] = x1;
    for (int i = 0; i < kCount; ++i) {
      chain.y1[static_cast<std::size_t>(i)] = y1[i];
      if (i + 1 < kCount) chain.x1[static_cast<std::size_t>(i + 1)] = y1[i];
    }
  }
};

// Clears each lane of a four-lane half-band filter whose state holds an infinite or NaN value in that
// lane (one bad input sample must not silence the signal for good). Other lanes keep their state. The test
// looks at the exponent bits of all the state at once (all ones: not finite). `sections`: the chains'
// longest count (the sections past it are never run and stay zero).
template <class Halfband4>
void clear_lanes_not_finite(Halfband4& h, std::size_t sections = 6) noexcept {
  using Mask = std::int32_t __attribute__((vector_size(16)));
  const auto not_finite = [](Lanes4 v) { return (reinterpret_cast<Mask>(v) & 0x7f800000) == 0x7f800000; };
  Mask bad{};
  for (const AllpassChain4* c : {&h.a, &h.b}) {
    for (std::size_t i = 0; i < std::min(sections, c->x1.size()); ++i) {
      bad |= not_finite(c->x1[i]) | not_finite(c->y1[i]);
    }
  }
  for (int lane = 0; lane < 4; ++lane) {
    if (bad[lane] != 0) {
      h.a.clear_lane(lane);
      h.b.clear_lane(lane);
    }
  }
}

}  // namespace tavrin::dsp
