#include "dsp/fx/compressor.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/decibels.hpp"

namespace tavrin::dsp {
namespace {

double time_coef(float seconds, float rate) noexcept {
  return std::exp(-1.0 / (static_cast<double>(seconds) * rate));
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
  for (std::size_t at = 0; at < frames.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, frames.size() - at);
    const std::size_t m = side.size() > at ? std::min(n, side.size() - at) : 0;
    run_chunk(frames.subspan(at, n), side.subspan(std::min(at, side.size()), m), keyed);
  }
}

// In passes over the chunk: smoothers and detector, the detector levels in dB, the reduction each frame
// asks for, the ballistics, the gains, then the multiplication. Each value is computed as frame by frame;
// only the ballistics run frame after frame, the other passes in vector registers and the logarithms and
// powers over the whole chunk at once.
void Compressor::run_chunk(std::span<StereoFrame> frames, std::span<const StereoFrame> side,
                           bool keyed) noexcept {
  const std::size_t n = frames.size();
  float threshold[kChunk], ratio[kChunk], makeup[kChunk], mix[kChunk];
  float peak[kChunk], quiet[kChunk];
  double level[kChunk], lg[kChunk];
  bool loud[kChunk];
  step_into(threshold_, threshold, n);
  step_into(ratio_, ratio, n);
  step_into(makeup_, makeup, n);
  step_into(mix_, mix, n);
  if (!keyed) {
    for (std::size_t i = 0; i < n; ++i) peak[i] = std::max(std::fabs(frames[i].left), std::fabs(frames[i].right));
  } else {
    const std::size_t m = std::min(n, side.size());
    for (std::size_t i = 0; i < m; ++i) peak[i] = std::max(std::fabs(side[i].left), std::fabs(side[i].right));
    for (std::size_t i = m; i < n; ++i) peak[i] = 0.0f;
  }
  // Below the knee (3 dB under the threshold) nothing is wanted: levels clearly under it skip the
  // logarithm (the margin, 1e-4 of the level, is far above the logarithm's rounding).
  const auto quiet_for = [this](float t) {
    if (t != quiet_threshold_) {
      quiet_threshold_ = t;
      quiet_level_ = std::pow(10.0f, (t - 3.0f) / 20.0f) * 0.9999f;
    }
    return quiet_level_;
  };
  if (threshold_.settled()) {
    const float q = n > 0 ? quiet_for(threshold[0]) : 0.0f;
    for (std::size_t i = 0; i < n; ++i) quiet[i] = q;
  } else {
    for (std::size_t i = 0; i < n; ++i) quiet[i] = quiet_for(threshold[i]);
  }
  bool any_loud = false;
  for (std::size_t i = 0; i < n; ++i) {
    const float p = peak[i];
    loud[i] = p > 1e-6f && std::isfinite(p) && !(p < quiet[i]);
    level[i] = loud[i] ? p : 1.0;
    any_loud |= loud[i];
  }
  float want[kChunk];
  if (any_loud) {
    decibels::log10_many(level, lg, n);
    for (std::size_t i = 0; i < n; ++i) {
      const float r = soft_knee_reduction_db(20.0f * static_cast<float>(lg[i]), threshold[i], ratio[i]);
      want[i] = loud[i] ? r : 0.0f;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) want[i] = 0.0f;
  }

  // The ballistics, the one recursion. Both coefficients' products are formed and one is taken, so the
  // choice stays off the chain from one frame's reduction to the next.
  float reduced[kChunk];
  {
    double red = reduction_;
    float pk = peak_;
    const double attack = attack_coef_, release = release_coef_;
    for (std::size_t i = 0; i < n; ++i) {
      const double w = want[i];
      const double diff = red - w;
      const double ca = attack * diff, cr = release * diff;
      double gd = w + (w > red ? ca : cr);
      gd = gd >= 1e-6 ? gd : 0.0;  // also drops a NaN state
      red = gd;
      const auto g = static_cast<float>(gd);
      reduced[i] = g;
      pk = std::max(pk, g);
    }
    reduction_ = red;
    peak_ = pk;
  }

  double exponent[kChunk], gain[kChunk];
  bool apply[kChunk];
  bool any_apply = false;
  for (std::size_t i = 0; i < n; ++i) {
    const float g = reduced[i];
    apply[i] = !(mix[i] == 1.0f && makeup[i] == g);
    exponent[i] = apply[i] ? static_cast<double>((makeup[i] - g) / 20.0f) : 0.0;
    any_apply |= apply[i];
  }
  if (!any_apply) return;
  decibels::exp10_many(exponent, gain, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!apply[i]) continue;
    const auto g = static_cast<float>(gain[i]);
    const float k = 1.0f + mix[i] * (g - 1.0f);
    frames[i].left *= k;
    frames[i].right *= k;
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
