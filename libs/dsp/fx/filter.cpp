#include "dsp/fx/filter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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

// One section for both channels side by side (each lane computes exactly what svf::State::run does
// for its channel), with the state in registers for a run of frames. With kFlush the states go through
// the flush of tiny values; without it they are kept as they are and `odd` collects the bits of every
// value the flush would have changed (below 1e-15 in size and not +0): while `odd` stays 0 the outputs
// are those with the flush, and the flush is off the chain from one frame's state to the next.
struct Pair {
  F2 ic1, ic2;

  template <std::uint8_t kType, bool kFlush>
  F2 run(F2 a1, F2 a2, F2 a3, F2 k, F2 x, I2& odd) noexcept {
    // The new states are 2·band − ic1 and 2·low − ic2 with the doubling moved onto the coefficients
    // and ic2 (exact scalings by two, the same values away from the subnormal range), which takes a
    // multiply off the chain from one frame's states to the next.
    const F2 d = x - ic2;
    const F2 band = a1 * ic1 + a2 * d;
    const F2 low = ic2 + a2 * ic1 + a3 * d;
    const F2 n1 = (a1 + a1) * ic1 + (a2 + a2) * d - ic1;
    const F2 n2 = (ic2 + ic2) + (a2 + a2) * ic1 + (a3 + a3) * d - ic2;
    if constexpr (kFlush) {
      ic1 = (n1 > -1e-15f && n1 < 1e-15f) ? F2{} : n1;
      ic2 = (n2 > -1e-15f && n2 < 1e-15f) ? F2{} : n2;
    } else {
      odd |= ((n1 > -1e-15f) & (n1 < 1e-15f) & std::bit_cast<I2>(n1)) |
             ((n2 > -1e-15f) & (n2 < 1e-15f) & std::bit_cast<I2>(n2));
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

F2 splat(float v) noexcept { return F2{v, v}; }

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

// Runs `frames` in pieces, each first without the flush and again with it where a state needed it.
template <std::uint8_t kType, bool kSlope24>
void run_sections(std::span<StereoFrame> frames, std::array<svf::State, 2>& s1, std::array<svf::State, 2>& s2,
                  const svf::Coefs& c1, const svf::Coefs& c2) noexcept {
  constexpr std::size_t kPiece = 64;
  for (std::size_t at = 0; at < frames.size(); at += kPiece) {
    const auto part = frames.subspan(at, std::min(kPiece, frames.size() - at));
    StereoFrame input[kPiece];
    std::copy(part.begin(), part.end(), input);
    if (!run_piece<kType, kSlope24, false>(part, s1, s2, c1, c2)) {
      std::copy(input, input + part.size(), part.begin());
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
