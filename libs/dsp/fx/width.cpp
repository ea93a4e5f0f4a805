#include "dsp/fx/width.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

#include "base/cpu.hpp"
#include "dsp/blocks.hpp"
#include "dsp/lanes.hpp"

namespace tavrin::dsp {

namespace {

// The coefficients doubled (exactly: a power of two), so that the sections' state updates, which need
// twice the band-pass and low-pass values, form those directly: 2·(a1·s1 + a2·d) and (2·a1)·s1 + (2·a2)·d
// round to the same value, as do 2·((s2 + a2·s1) + a3·d) and ((s2 + s2) + (2·a2)·s1) + (2·a3)·d. Scaling
// by two commutes with rounding while nothing under- or overflows, and nothing comes near that here (the
// states are flushed below 1e-20, the inputs are floats). That takes one addition off each state's chain
// of dependent operations; the halves for the output are exact again.
struct Doubled {
  double a1, a2, a3;
};

inline Doubled doubled(double a1, double a2, double a3) noexcept {
  return {2.0 * a1, 2.0 * a2, 2.0 * a3};
}

// One section's state update: returns the band-pass and low-pass values, doubled.
[[gnu::always_inline]] inline void section(double in, const Doubled& c, double& s1, double& s2, double& bp2,
                                           double& lp2) noexcept {
  const double d = in - s2;
  bp2 = c.a1 * s1 + c.a2 * d;
  lp2 = (s2 + s2) + c.a2 * s1 + c.a3 * d;
  // The states flushed as a branch, off the recurrence's chain (flush_small's values).
  s1 = flush_small_branch(bp2 - s1);
  s2 = flush_small_branch(lp2 - s2);
}

// One section's high-passed value of `in`.
[[gnu::always_inline]] inline double section_high_pass(double in, const Doubled& c, double& s1,
                                                       double& s2) noexcept {
  double bp2, lp2;
  section(in, c, s1, s2, bp2, lp2);
  return in - std::numbers::sqrt2 * (bp2 * 0.5) - lp2 * 0.5;
}

// The side signal through the two high-pass sections (states `s1`, `s2`).
inline double high_pass(double side, const Doubled& c, std::array<double, 2>& s1,
                        std::array<double, 2>& s2) noexcept {
  return section_high_pass(section_high_pass(side, c, s1[0], s2[0]), c, s1[1], s2[1]);
}

inline double side_of(const StereoFrame& fr) noexcept {
  return (static_cast<double>(fr.left) - fr.right) * 0.5;
}

// One frame: the side signal through the high-pass sections, then the new side.
inline void run_frame(StereoFrame& fr, double width, double mono, const Doubled& c, std::array<double, 2>& s1,
                      std::array<double, 2>& s2) noexcept {
  const double side = (static_cast<double>(fr.left) - fr.right) * 0.5;
  const double hp = high_pass(side, c, s1, s2);
  const double new_side = width * (side + mono * (hp - side));
  const double delta = new_side - side;
  fr.left = static_cast<float>(fr.left + delta);
  fr.right = static_cast<float>(fr.right - delta);
}

using D2 = lanes<double, 2>;
using L2 = lanes<std::int64_t, 2>;

// The frames through the two sections side by side in the lanes of a vector, the second section two frames
// behind the first: lane 0 takes frame k into the first section while lane 1 takes the first section's
// output for frame k − 2 into the second, which is ready by then (one frame behind, each pass would wait
// on it). Each lane runs its section's operations on its inputs in order: the same values as frame by
// frame. `finish(frame, hp)` then makes the frame from its high-passed side.
template <class Finish>
[[gnu::always_inline]] inline void run_side_by_side(std::span<StereoFrame> frames, const Doubled& c,
                                                    std::array<double, 2>& s1, std::array<double, 2>& s2,
                                                    Finish finish) noexcept {
  const std::size_t n = frames.size();
  if (n < 3) {
    for (auto& fr : frames) finish(fr, high_pass(side_of(fr), c, s1, s2));
    return;
  }
  double a1 = s1[0], b1 = s2[0];
  double h0 = section_high_pass(side_of(frames[0]), c, a1, b1);
  double h1 = section_high_pass(side_of(frames[1]), c, a1, b1);
  D2 v1 = {a1, s1[1]}, v2 = {b1, s2[1]};
  const D2 c1 = {c.a1, c.a1}, c2 = {c.a2, c.a2}, c3 = {c.a3, c.a3};
  const L2 magnitude = {0x7fffffffffffffff, 0x7fffffffffffffff};
  for (std::size_t k = 2; k < n; ++k) {
    const D2 in = {side_of(frames[k]), h0};
    const D2 d = in - v2;
    const D2 bp2 = c1 * v1 + c2 * d;
    const D2 lp2 = (v2 + v2) + c2 * v1 + c3 * d;
    D2 n1 = bp2 - v1, n2 = lp2 - v2;
    // flush_small on each state, tested once for all four as a branch (rare, and off the chain) on the
    // lanes' sign bits.
    const L2 small1 = (D2)((L2)n1 & magnitude) < 1e-20, small2 = (D2)((L2)n2 & magnitude) < 1e-20;
    if (_mm_movemask_pd((__m128d)(small1 | small2)) != 0) [[unlikely]] {
      __asm__ volatile("");
      n1 = (D2)((L2)n1 & ~small1);
      n2 = (D2)((L2)n2 & ~small2);
    }
    v1 = n1;
    v2 = n2;
    const D2 hp = in - std::numbers::sqrt2 * (bp2 * 0.5) - lp2 * 0.5;
    finish(frames[k - 2], hp[1]);
    h0 = h1;
    h1 = hp[0];
  }
  a1 = v1[0];
  b1 = v2[0];
  double a2 = v1[1], b2 = v2[1];
  finish(frames[n - 2], section_high_pass(h0, c, a2, b2));
  finish(frames[n - 1], section_high_pass(h1, c, a2, b2));
  s1 = {a1, a2};
  s2 = {b1, b2};
}

// Whether every sample is finite: two frames at a time in vector registers (the compare is false for NaN
// and the infinities).
bool all_finite(std::span<const StereoFrame> frames) noexcept {
  using F4 = lanes<float, 4>;
  using I4 = lanes<std::int32_t, 4>;
  constexpr float kMax = std::numeric_limits<float>::max();
  I4 ok = ~I4{};
  std::size_t j = 0;
  for (; j + 2 <= frames.size(); j += 2) {
    F4 v;
    std::memcpy(&v, &frames[j], sizeof v);
    ok &= (F4)((I4)v & 0x7fffffff) <= kMax;
  }
  bool finite = (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
  for (; j < frames.size(); ++j) {
    finite &= (std::fabs(frames[j].left) <= kMax) & (std::fabs(frames[j].right) <= kMax);
  }
  return finite;
}

// A settled block's frames through the sections with the width and mono amounts held.
[[gnu::always_inline]] inline void run_settled(std::span<StereoFrame> frames, double width, double mono,
                                               const Doubled& c, std::array<double, 2>& s1,
                                               std::array<double, 2>& s2) noexcept {
  // At width 1 and mono 0 the new side is side + 0·(hp − side) = side for any finite hp (a finite input
  // and finite states give one), so the change is +0: the left channel becomes left + 0 (only −0 turns
  // into +0), the right one stays. The sections still run, for their states.
  if (width == 1.0 && mono == 0.0 && all_finite(frames)) {
    run_side_by_side(
        frames, c, s1, s2,
        [](StereoFrame & fr, double) __attribute__((always_inline)) { fr.left = fr.left + 0.0f; });
  } else {
    run_side_by_side(
        frames, c, s1, s2, [ width, mono ](StereoFrame & fr, double hp) __attribute__((always_inline)) {
          const double side = side_of(fr);
          const double new_side = width * (side + mono * (hp - side));
          const double delta = new_side - side;
          fr.left = static_cast<float>(fr.left + delta);
          fr.right = static_cast<float>(fr.right - delta);
        });
  }
}

// The same loop built for processors with AVX2 (its three-operand forms spare the register copies of the
// plain build; the same operations, so the same bits) and for any x86-64 one.
[[gnu::target("avx2")]] void run_settled_avx2(std::span<StereoFrame> frames, double width, double mono,
                                              const Doubled& c, std::array<double, 2>& s1,
                                              std::array<double, 2>& s2) noexcept {
  run_settled(frames, width, mono, c, s1, s2);
  __builtin_ia32_vzeroupper();
}
void run_settled_portable(std::span<StereoFrame> frames, double width, double mono, const Doubled& c,
                          std::array<double, 2>& s1, std::array<double, 2>& s2) noexcept {
  run_settled(frames, width, mono, c, s1, s2);
}

}  // namespace

StereoWidth::StereoWidth(std::uint32_t rate) noexcept
    : width_(SmoothedParam::make(1.0f, 0.02, rate, 1e-5f)),
      mono_(SmoothedParam::make(0.0f, 0.02, rate, 1e-5f)),
      note_(SmoothedParam::make(46.50637f, 0.02, rate, 0.001f)),
      rate_(static_cast<float>(rate)) {
  update_coefs();
  dirty_ = true;
}

void StereoWidth::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "width") {
    width_.set_target(std::min(std::max(value, 0.0f), 200.0f) * 0.01f);
  } else if (id == "mono_bass") {
    mono_.set_target(value >= 0.5f ? 1.0f : 0.0f);
  } else if (id == "mono_freq") {
    note_.set_target(hz_to_note(std::clamp(value, 40.0f, 500.0f)));
  }
}

void StereoWidth::update_coefs() noexcept {
  const float note = note_.step();
  const float f = std::min(std::max(note_to_hz(note), 10.0f), 0.49f * rate_);
  g_ = std::tan(std::numbers::pi * f / rate_);
  a1_ = 1.0 / (g_ * (g_ + std::numbers::sqrt2) + 1.0);
  a2_ = g_ * a1_;
  a3_ = g_ * a2_;
  dirty_ = false;
}

void StereoWidth::process(std::span<StereoFrame> frames) noexcept {
  if (frames.empty()) return;
  if (!primed_) {
    width_.snap();
    mono_.snap();
    note_.snap();
    dirty_ = true;
    primed_ = true;
  }
  // While a parameter glides the frames run one by one; once all have settled the rest of the block runs
  // with the coefficients and states in registers. Both compute the same values.
  std::size_t at = 0;
  for (; at < frames.size() && (dirty_ || !note_.settled() || !width_.settled() || !mono_.settled()); ++at) {
    if (dirty_ || !note_.settled()) update_coefs();
    const double width = width_.step();
    const double mono = mono_.step();
    run_frame(frames[at], width, mono, doubled(a1_, a2_, a3_), s1_, s2_);
  }
  if (at < frames.size()) {
    const double width = width_.current, mono = mono_.current;
    const Doubled c = doubled(a1_, a2_, a3_);
    std::array<double, 2> s1 = s1_, s2 = s2_;
    const auto rest = frames.subspan(at);
    if (base::cpu::avx2()) {
      run_settled_avx2(rest, width, mono, c, s1, s2);
    } else {
      run_settled_portable(rest, width, mono, c, s1, s2);
    }
    s1_ = s1;
    s2_ = s2;
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if (!std::isfinite(s1_[i]) || !std::isfinite(s2_[i])) s1_[i] = s2_[i] = 0.0;
  }
}

void StereoWidth::reset() noexcept {
  s1_ = {0.0, 0.0};
  s2_ = {0.0, 0.0};
  primed_ = false;
}

}  // namespace tavrin::dsp
