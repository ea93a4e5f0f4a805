/*
 * Computes a target gain from the song position for each frame and lets a one-pole smoother follow
 * it, which rounds off the curve's jumps. set_transport() overwrites the position only during
 * playback; process() advances it regardless, so the pattern keeps cycling while the transport is
 * stopped.
 */
#include "dsp/fx/volshaper.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::dsp {
namespace {

double smooth_coef(double ms, double rate) noexcept {
  // A time of 0 gives coefficient 1, so the gain reaches its target within one frame.
  return ms == 0.0 ? 1.0 : 1.0 - std::exp(-1.0 / (ms * 0.001 * rate));
}

}  // namespace

VolShaper::VolShaper(std::uint32_t rate) noexcept
    : rate_(static_cast<double>(rate)),
      samples_per_beat_(rate_ * 60.0 / 120.0),
      samples_per_bar_(4.0 * samples_per_beat_),
      coef_(smooth_coef(2.0, rate_)) {}

void VolShaper::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "rate") {
    division_ = static_cast<std::uint8_t>(std::min(choice_index(value), 4u));
  } else if (id == "shape") {
    shape_ = static_cast<std::uint8_t>(std::min(choice_index(value), 2u));
  } else if (id == "depth") {
    depth_ = std::clamp(value, 0.0f, 100.0f);
  } else if (id == "release") {
    release_ = std::clamp(value, 5.0f, 100.0f);
  } else if (id == "curve") {
    curve_ = std::clamp(value, 0.25f, 4.0f);
  } else if (id == "duty") {
    duty_ = std::clamp(value, 5.0f, 95.0f);
  } else if (id == "smooth") {
    coef_ = smooth_coef(std::clamp(static_cast<double>(value), 0.0, 20.0), rate_);
  }
}

void VolShaper::set_transport(const TransportInfo& info) noexcept {
  playing_ = info.playing;
  if (playing_) position_ = info.position;
  accept_transport_rates(info, samples_per_beat_, samples_per_bar_);
}

double VolShaper::target_at(std::uint64_t position) const noexcept {
  static constexpr double kBeats[] = {0.25, 0.5, 1.0, 2.0};
  // The lower bound of one frame keeps the division below valid.
  const double period =
      std::max(division_ < 4 ? kBeats[division_] * samples_per_beat_ : samples_per_bar_, 1.0);
  const double cycles = static_cast<double>(position) / period;
  const double phase = cycles - std::floor(cycles);
  const double curve = curve_;
  double e = 0.0;
  switch (shape_) {
    case kPump: {
      const double r = std::clamp(static_cast<double>(release_) * 0.01, 0.05, 1.0);
      // Full reduction at the cycle start, recovering by phase r. With release 60, curve 2 and
      // phase 0.25, e is (1 − 0.25/0.6)², about 0.34, so full depth gives a gain near 0.66.
      e = phase < r ? std::pow(1.0 - phase / r, curve) : 0.0;
      break;
    }
    case kGate: {
      const double d = std::clamp(static_cast<double>(duty_) * 0.01, 0.05, 0.95);
      // Open for the first d of the cycle, reduced for the rest.
      e = phase >= d ? 1.0 : 0.0;
      break;
    }
    default:
      e = std::pow(1.0 - phase, curve);
      break;
  }
  const double depth = std::clamp(static_cast<double>(depth_) * 0.01, 0.0, 1.0);
  return 1.0 - depth * e;
}

void VolShaper::process(std::span<StereoFrame> frames) noexcept {
  if (!primed_) {
    gain_ = target_at(position_);
    primed_ = true;
  }
  for (auto& fr : frames) {
    const double target = target_at(position_);
    gain_ += coef_ * (target - gain_);
    // Ends the exponential approach, which otherwise only creeps towards the target.
    if (std::fabs(gain_ - target) < 1e-6) gain_ = target;
    const auto g = static_cast<float>(gain_);
    fr.left *= g;
    fr.right *= g;
    ++position_;
  }
}

void VolShaper::reset() noexcept {
  // gain_ needs no reset of its own, as the next process() call sets it to the target.
  primed_ = false;
  position_ = 0;
}

}  // namespace tavrin::dsp
