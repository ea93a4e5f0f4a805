#include "dsp/fx/limiter.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::dsp {
namespace {

std::uint32_t lookahead_for(std::uint32_t rate) noexcept {
  const double l = std::round(0.005 * static_cast<double>(rate));
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(l), 2);
}

}  // namespace

Limiter::Limiter(std::uint32_t rate)
    : rate_(static_cast<float>(rate)),
      lookahead_(lookahead_for(rate)),
      left_(lookahead_),
      right_(lookahead_),
      window_(lookahead_ + 1 + static_cast<std::size_t>(std::floor(0.01 * rate))),
      avg1_(lookahead_ / 2 + 1),
      avg2_(lookahead_ - lookahead_ / 2 + 1),
      avg1_fresh_(avg1_),
      avg2_fresh_(avg2_),
      threshold_(SmoothedParam::make(0.8912509f, 0.02, rate, 1e-6f)),
      ceiling_(SmoothedParam::make(0.8912509f, 0.02, rate, 1e-6f)),
      release_coef_(std::exp(-1.0 / (0.1 * rate))) {}

void Limiter::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "threshold") {
    threshold_.set_target(std::pow(10.0f, std::clamp(value, -60.0f, 0.0f) / 20.0f));
  } else if (id == "ceiling") {
    ceiling_.set_target(std::pow(10.0f, std::clamp(value, -60.0f, 0.0f) / 20.0f));
  } else if (id == "release") {
    const float t = std::clamp(value, 1.0f, 10000.0f);
    release_coef_ = std::exp(-1.0 / (static_cast<double>(t) * 0.001 * rate_));
  }
}

void Limiter::process(std::span<StereoFrame> frames) noexcept {
  if (!primed_) {
    threshold_.snap();
    ceiling_.snap();
    primed_ = true;
  }
  float last_g = 1.0f, min_g = 1.0f;
  for (auto& fr : frames) {
    const float t = threshold_.step();
    const float c = ceiling_.step();
    const float inl = std::isfinite(fr.left) ? fr.left : 0.0f;
    const float inr = std::isfinite(fr.right) ? fr.right : 0.0f;
    const float p = std::max(std::fabs(inl), std::fabs(inr));
    const float wanted = p <= t ? 1.0f : t / p;
    const float m = window_.push(wanted);

    double r = (released_ - 1.0) * release_coef_ + 1.0;
    if (r > 0.999999) r = 1.0;
    released_ = std::min(r, static_cast<double>(m));

    const float g = std::min(avg2_.push(avg1_.push(static_cast<float>(released_))), 1.0f);

    const float dl = left_.read(lookahead_);
    const float dr = right_.read(lookahead_);
    left_.write(inl);
    right_.write(inr);

    const float k = (c / t) * g;
    fr.left = std::clamp(dl * k, -c, c);
    fr.right = std::clamp(dr * k, -c, c);

    last_g = g;
    min_g = std::min(min_g, g);
  }
  // The meter: the reduction at the last frame, and the largest of the block (at its smallest gain).
  if (!frames.empty()) {
    reduction_ = last_g < 1.0f ? -20.0f * std::log10(last_g) : 0.0f;
    peak_ = std::max(peak_, min_g < 1.0f ? -20.0f * std::log10(min_g) : 0.0f);
  }
}

float Limiter::gain_reduction_db() noexcept {
  const float out = peak_;
  peak_ = reduction_;
  return out;
}

void Limiter::reset() noexcept {
  left_.clear();
  right_.clear();
  window_.clear();
  avg1_ = avg1_fresh_;  // same sizes: the vectors copy in place
  avg2_ = avg2_fresh_;
  released_ = 1.0;
  reduction_ = 0.0f;
  peak_ = 0.0f;
  primed_ = false;
}

}  // namespace tavrin::dsp
