#include "dsp/fx/compressor.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::dsp {
namespace {

double time_coef(float seconds, float rate) noexcept {
  return std::exp(-1.0 / (static_cast<double>(seconds) * rate));
}

}  // namespace

float soft_knee_reduction_db(float level_db, float threshold_db, float ratio) noexcept {
  const float r = std::max(ratio, 1.0f);
  const float d = level_db - threshold_db;
  if (!(d >= -3.0f)) return 0.0f;
  if (d <= 3.0f) {
    const float z = level_db + (1.0f / r - 1.0f) * (d + 3.0f) * (d + 3.0f) / 12.0f;
    return level_db - z;
  }
  return level_db - (threshold_db + d / r);
}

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

void Compressor::process_sidechain(std::span<StereoFrame> main,
                                   std::span<const StereoFrame> side) noexcept {
  run(main, side, true);
}

void Compressor::run(std::span<StereoFrame> frames, std::span<const StereoFrame> side,
                     bool keyed) noexcept {
  if (!primed_) {
    threshold_.snap();
    ratio_.snap();
    makeup_.snap();
    mix_.snap();
    primed_ = true;
  }
  for (std::size_t i = 0; i < frames.size(); ++i) {
    auto& fr = frames[i];
    const float t = threshold_.step();
    const float ratio = ratio_.step();
    const float makeup = makeup_.step();
    const float mix = mix_.step();

    float p = 0.0f;
    if (!keyed) {
      p = std::max(std::fabs(fr.left), std::fabs(fr.right));
    } else if (i < side.size()) {
      p = std::max(std::fabs(side[i].left), std::fabs(side[i].right));
    }
    float want = 0.0f;
    // Below the knee (3 dB under the threshold) nothing is wanted: levels clearly under it skip the
    // logarithm (the margin, 1e-4 of the level, is far above the logarithm's rounding).
    if (t != quiet_threshold_) {
      quiet_threshold_ = t;
      quiet_level_ = std::pow(10.0f, (t - 3.0f) / 20.0f) * 0.9999f;
    }
    if (p > 1e-6f && std::isfinite(p) && !(p < quiet_level_))
      want = soft_knee_reduction_db(20.0f * std::log10(p), t, ratio);

    const double c = want > reduction_ ? attack_coef_ : release_coef_;
    double gd = want + c * (reduction_ - want);
    if (!(gd >= 1e-6)) gd = 0.0;  // also drops a NaN state
    reduction_ = gd;
    const auto g = static_cast<float>(gd);

    if (!(mix == 1.0f && makeup == g)) {
      const float gain = std::pow(10.0f, (makeup - g) / 20.0f);
      const float k = 1.0f + mix * (gain - 1.0f);
      fr.left *= k;
      fr.right *= k;
    }
    peak_ = std::max(peak_, g);
  }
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
