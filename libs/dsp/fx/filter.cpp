#include "dsp/fx/filter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/lanes.hpp"

namespace tavrin::dsp {

Filter::Filter(std::uint32_t rate) noexcept
    : pitch_(SmoothedParam{126.23265f, 126.23265f, smoothing_coef(0.01, rate), 0.001f}),
      q_(SmoothedParam{0.707f, 0.707f, smoothing_coef(0.02, rate), 0.0001f}),
      rate_(static_cast<float>(rate)) {}

void Filter::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "type") {
    const float r = std::round(std::max(value, 0.0f));
    type_ = r < 0.5f ? svf::kLowpass : (r < 1.5f ? svf::kHighpass : svf::kBandpass);
    dirty_ = true;
  } else if (id == "slope") {
    const bool s24 = value >= 0.5f;
    if (s24 && !slope24_) {
      s2_[0].clear();
      s2_[1].clear();
    }
    slope24_ = s24;
    dirty_ = true;
  } else if (id == "cutoff") {
    pitch_.set_target(hz_to_note(std::clamp(value, 10.0f, 22000.0f)));
  } else if (id == "q") {
    q_.set_target(std::clamp(value, 0.1f, 30.0f));
  }
}

void Filter::update_coefs() noexcept {
  const float pitch = pitch_.step();
  const float f = std::min(std::max(note_to_hz(pitch), 10.0f), 0.49f * rate_);
  const float g = std::tan(f * 3.1415927f / rate_);
  const float q = q_.step();
  const bool plain = type_ == svf::kBandpass || !slope24_;
  const float k1 = plain ? 1.0f / q : svf::kButterK1;
  const float k2 = plain ? 1.0f / q : 1.0f / (svf::kButterK1 * q);
  c1_ = svf::Coefs::make(g, k1);
  c2_ = svf::Coefs::make(g, k2);
  dirty_ = false;
}

namespace {

using F2 = lanes<float, 2>;
using I2 = lanes<std::int32_t, 2>;
using F4 = lanes<float, 4>;
using I4 = lanes<std::int32_t, 4>;

// One section for both channels side by side (each lane computes exactly what svf::State::run does
// for its channel), with the state in registers for a run of frames; V holds two lanes (the channels) or
// four (the channels of both sections, see run_skewed). With kFlush the states go through the flush of
// tiny values; without it they are kept as they are and `odd` collects the bits of every value the flush
// would have changed (below 1e-15 in size and not +0): while `odd` stays 0 the outputs are those with
// the flush, and the flush is off the chain from one frame's state to the next.
template <class V, class I>
struct Lanes {
  V ic1, ic2;

  template <std::uint8_t kType, bool kFlush>
  V run(V a1, V a2, V a3, V k, V x, I& odd) noexcept {
    // The new states are 2·band − ic1 and 2·low − ic2 with the doubling moved onto the coefficients
    // and ic2 (exact scalings by two, the same values away from the subnormal range), which takes a
    // multiply off the chain from one frame's states to the next.
    const V d = x - ic2;
    const V band = a1 * ic1 + a2 * d;
    const V low = ic2 + a2 * ic1 + a3 * d;
    const V n1 = (a1 + a1) * ic1 + (a2 + a2) * d - ic1;
    const V n2 = (ic2 + ic2) + (a2 + a2) * ic1 + (a3 + a3) * d - ic2;
    if constexpr (kFlush) {
      ic1 = (n1 > -1e-15f && n1 < 1e-15f) ? V{} : n1;
      ic2 = (n2 > -1e-15f && n2 < 1e-15f) ? V{} : n2;
    } else {
      // |n| < 1e-15 on the magnitude's bits (false for a NaN, as both compares of the flush are).
      const I b1 = std::bit_cast<I>(n1), b2 = std::bit_cast<I>(n2);
      odd |= ((std::bit_cast<V>(b1 & 0x7fffffff) < 1e-15f) & b1) |
             ((std::bit_cast<V>(b2 & 0x7fffffff) < 1e-15f) & b2);
      ic1 = n1;
      ic2 = n2;
    }
    if constexpr (kType == svf::kLowpass) {
      return low;
    } else if constexpr (kType == svf::kHighpass) {
      return x - k * band - low;
    } else {
      return k * band;
    }
  }
};
using Pair = Lanes<F2, I2>;

F2 splat(float v) noexcept {
  return F2{v, v};
}

// Runs `frames` (at most kPiece) through one or two sections with fixed coefficients; returns false,
// with the frames and states half-run, where a state met a value the flush would have changed.
template <std::uint8_t kType, bool kSlope24, bool kFlush>
bool run_piece(std::span<StereoFrame> frames, std::array<svf::State, 2>& s1, std::array<svf::State, 2>& s2,
               const svf::Coefs& c1, const svf::Coefs& c2) noexcept {
  Pair p1{F2{s1[0].ic1, s1[1].ic1}, F2{s1[0].ic2, s1[1].ic2}};
  Pair p2{F2{s2[0].ic1, s2[1].ic1}, F2{s2[0].ic2, s2[1].ic2}};
  const F2 a11 = splat(c1.a1), a12 = splat(c1.a2), a13 = splat(c1.a3), k1 = splat(c1.k);
  const F2 a21 = splat(c2.a1), a22 = splat(c2.a2), a23 = splat(c2.a3), k2 = splat(c2.k);
  I2 odd{};
  for (auto& fr : frames) {
    F2 y = p1.run<kType, kFlush>(a11, a12, a13, k1, F2{fr.left, fr.right}, odd);
    if constexpr (kSlope24) y = p2.run<kType, kFlush>(a21, a22, a23, k2, y, odd);
    fr.left = y[0];
    fr.right = y[1];
  }
  if ((odd[0] | odd[1]) != 0) return false;
  s1 = {svf::State{p1.ic1[0], p1.ic2[0]}, svf::State{p1.ic1[1], p1.ic2[1]}};
  if constexpr (kSlope24) s2 = {svf::State{p2.ic1[0], p2.ic2[0]}, svf::State{p2.ic1[1], p2.ic2[1]}};
  return true;
}

// run_piece for two sections without the flush, at least two frames, with the sections skewed by a
// frame: lanes 0 and 1 run section 1 through frame k while lanes 2 and 3 run section 2 through what
// section 1 gave for frame k − 1, so one four-lane step does the work of both sections.
template <std::uint8_t kType>
bool run_skewed(std::span<StereoFrame> frames, std::array<svf::State, 2>& s1, std::array<svf::State, 2>& s2,
                const svf::Coefs& c1, const svf::Coefs& c2) noexcept {
  const std::size_t n = frames.size();
  I2 odd2{};
  Pair p1{F2{s1[0].ic1, s1[1].ic1}, F2{s1[0].ic2, s1[1].ic2}};
  F2 prev = p1.run<kType, false>(splat(c1.a1), splat(c1.a2), splat(c1.a3), splat(c1.k),
                                 F2{frames[0].left, frames[0].right}, odd2);
  Lanes<F4, I4> q{F4{p1.ic1[0], p1.ic1[1], s2[0].ic1, s2[1].ic1},
                  F4{p1.ic2[0], p1.ic2[1], s2[0].ic2, s2[1].ic2}};
  const F4 a1 = {c1.a1, c1.a1, c2.a1, c2.a1}, a2 = {c1.a2, c1.a2, c2.a2, c2.a2};
  const F4 a3 = {c1.a3, c1.a3, c2.a3, c2.a3}, k = {c1.k, c1.k, c2.k, c2.k};
  I4 odd4{};
  for (std::size_t i = 1; i < n; ++i) {
    const F4 y =
        q.run<kType, false>(a1, a2, a3, k, F4{frames[i].left, frames[i].right, prev[0], prev[1]}, odd4);
    frames[i - 1].left = y[2];
    frames[i - 1].right = y[3];
    prev = F2{y[0], y[1]};
  }
  Pair p2{F2{q.ic1[2], q.ic1[3]}, F2{q.ic2[2], q.ic2[3]}};
  const F2 last = p2.run<kType, false>(splat(c2.a1), splat(c2.a2), splat(c2.a3), splat(c2.k), prev, odd2);
  frames[n - 1].left = last[0];
  frames[n - 1].right = last[1];
  if ((odd2[0] | odd2[1] | odd4[0] | odd4[1] | odd4[2] | odd4[3]) != 0) return false;
  s1 = {svf::State{q.ic1[0], q.ic2[0]}, svf::State{q.ic1[1], q.ic2[1]}};
  s2 = {svf::State{p2.ic1[0], p2.ic2[0]}, svf::State{p2.ic1[1], p2.ic2[1]}};
  return true;
}

// Runs `frames` in pieces, each first without the flush and again with it where a state needed it.
template <std::uint8_t kType, bool kSlope24>
void run_sections(std::span<StereoFrame> frames, std::array<svf::State, 2>& s1, std::array<svf::State, 2>& s2,
                  const svf::Coefs& c1, const svf::Coefs& c2) noexcept {
  constexpr std::size_t kPiece = 64;
  for (std::size_t at = 0; at < frames.size(); at += kPiece) {
    const auto part = frames.subspan(at, std::min(kPiece, frames.size() - at));
    float input[2 * kPiece];  // the piece's frames, for the run again with the flush
    if (part.size() == kPiece) {
      std::memcpy(input, part.data(), sizeof input);  // a fixed size: a few vector moves
    } else {
      std::memcpy(input, part.data(), part.size_bytes());
    }
    bool done;
    if constexpr (kSlope24) {
      done = part.size() >= 2 ? run_skewed<kType>(part, s1, s2, c1, c2)
                              : run_piece<kType, true, false>(part, s1, s2, c1, c2);
    } else {
      done = run_piece<kType, false, false>(part, s1, s2, c1, c2);
    }
    if (!done) {
      std::memcpy(part.data(), input, part.size_bytes());
      run_piece<kType, kSlope24, true>(part, s1, s2, c1, c2);
    }
  }
}

template <std::uint8_t kType>
void run_type(std::span<StereoFrame> frames, bool slope24, std::array<svf::State, 2>& s1,
              std::array<svf::State, 2>& s2, const svf::Coefs& c1, const svf::Coefs& c2) noexcept {
  if (slope24) {
    run_sections<kType, true>(frames, s1, s2, c1, c2);
  } else {
    run_sections<kType, false>(frames, s1, s2, c1, c2);
  }
}

}  // namespace

void Filter::process(std::span<StereoFrame> frames) noexcept {
  if (!primed_) {
    pitch_.snap();
    q_.snap();
    dirty_ = true;
    primed_ = true;
  }
  // While the cutoff or Q glides the coefficients change every frame; once both have settled they hold
  // for the rest of the block, which then runs with the state in registers.
  std::size_t at = 0;
  for (; at < frames.size() && (dirty_ || !pitch_.settled() || !q_.settled()); ++at) {
    update_coefs();
    auto& fr = frames[at];
    float l = s1_[0].run(c1_, type_, fr.left);
    float r = s1_[1].run(c1_, type_, fr.right);
    if (slope24_) {
      l = s2_[0].run(c2_, type_, l);
      r = s2_[1].run(c2_, type_, r);
    }
    fr.left = l;
    fr.right = r;
  }
  const auto rest = frames.subspan(at);
  if (!rest.empty()) {
    switch (type_) {
      case svf::kLowpass:
        run_type<svf::kLowpass>(rest, slope24_, s1_, s2_, c1_, c2_);
        break;
      case svf::kHighpass:
        run_type<svf::kHighpass>(rest, slope24_, s1_, s2_, c1_, c2_);
        break;
      default:
        run_type<svf::kBandpass>(rest, slope24_, s1_, s2_, c1_, c2_);
        break;
    }
  }
  for (auto* s : {&s1_[0], &s1_[1], &s2_[0], &s2_[1]}) {
    if (!s->finite()) s->clear();
  }
}

void Filter::reset() noexcept {
  for (auto* s : {&s1_[0], &s1_[1], &s2_[0], &s2_[1]}) s->clear();
  primed_ = false;
}

}  // namespace tavrin::dsp
