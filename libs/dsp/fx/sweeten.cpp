/*
 * Runs stereo blocks in place through a multiband stage, a saturation stage and a peak limiter,
 * with a loudness meter before and after. One "amount" drives all three stages, while "output"
 * scales the limited signal last. Parameters only set targets: threshold and output gain move
 * towards them frame by frame inside the limiter loop, except on the first block after
 * construction or a reset, which starts at the targets.
 */
#include "dsp/fx/sweeten.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/effect_kind.hpp"
#include "model/params.hpp"

namespace tavrin::dsp {

// ---- loudness meter ----

std::array<Biquad, 2> LoudnessMeter::k_weighting(double rate) noexcept {
  std::array<Biquad, 2> s{};
  {
    // High shelf of about +4 dB.
    const double f0 = 1681.974450955533;
    // Gain at half the sample rate; at 0 Hz the shelf's gain works out to exactly 1.
    const double vh = 1.5848647011308556;
    const double vb = 1.2587209302325617;
    const double q = 0.7071752369554196;
    const double k = std::tan(std::numbers::pi * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    s[0].b0 = (vh + vb * k / q + k * k) / a0;
    s[0].b1 = 2.0 * (k * k - vh) / a0;
    s[0].b2 = (vh - vb * k / q + k * k) / a0;
    s[0].a1 = 2.0 * (k * k - 1.0) / a0;
    s[0].a2 = (1.0 - k / q + k * k) / a0;
  }
  {
    // The revised low-frequency B-curve high-pass.
    const double f0 = 38.13547087602444;
    const double q = 0.5003270373238773;
    const double k = std::tan(std::numbers::pi * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    // The numerator sums to zero, so a constant input gives no output. It is not divided by a0,
    // which leaves the top of the band a0 times up, slightly above 1.
    s[1].b0 = 1.0;
    s[1].b1 = -2.0;
    s[1].b2 = 1.0;
    s[1].a1 = 2.0 * (k * k - 1.0) / a0;
    s[1].a2 = (1.0 - k / q + k * k) / a0;
  }
  return s;
}

// A one-second time constant: after `rate` ticks the mean has covered about 63 % of a step.
LoudnessMeter::LoudnessMeter(double rate) noexcept
    : ch_{k_weighting(rate), k_weighting(rate)}, coef_(std::exp(-1.0 / rate)) {}

void LoudnessMeter::tick(float left, float right) noexcept {
  // A non-finite sample counts as silence, since it would otherwise stay in the recursive filters.
  const double x[2] = {std::isfinite(left) ? left : 0.0f, std::isfinite(right) ? right : 0.0f};
  double ms = 0.0;
  for (std::size_t c = 0; c < 2; ++c) {
    const double y = ch_[c][1].run(ch_[c][0].run(x[c]));
    ms += y * y;
  }
  const double m = ms + coef_ * (mean_ - ms);
  // Ends the exponential decay at exact zero rather than in ever smaller numbers.
  mean_ = m < 1e-20 ? 0.0 : m;
  if (!std::isfinite(mean_)) clear();
}

float LoudnessMeter::loudness() const noexcept {
  // Written negated so that NaN also takes the floor; a mean of 0.01 reads −20.691.
  if (!(mean_ > 1e-12)) return -120.0f;
  return static_cast<float>(10.0 * std::log10(mean_) - 0.691);
}

void LoudnessMeter::clear() noexcept {
  for (auto& c : ch_) {
    for (auto& s : c) s.clear();
  }
  mean_ = 0.0;
}

// ---- sweeten ----

Sweeten::Sweeten(std::uint32_t rate) noexcept
    : threshold_(SmoothedParam::make(1.0f, 0.02, rate, 1e-6f)),
      output_(SmoothedParam::make(1.0f, 0.02, rate, 1e-6f)),
      in_meter_(rate),
      out_meter_(rate),
      multiband_(rate),
      saturation_(rate),
      hold_length_(static_cast<std::uint32_t>(std::floor(0.005 * rate))),
      release_coef_(std::exp(-1.0 / (0.08 * rate))) {
  struct Setting {
    std::string_view id;
    float value;
  };
  static constexpr Setting kBands[] = {
      {"xover_low", 88},      {"xover_high", 2500},   {"low_threshold", -33},  {"low_ratio", 40},
      {"low_upward", 4},      {"low_attack", 13.5f},  {"low_release", 132},    {"low_gain", 10},
      {"mid_threshold", -30}, {"mid_ratio", 40},      {"mid_upward", 4},       {"mid_attack", 22.4f},
      {"mid_release", 282},   {"mid_gain", 5.5f},     {"high_threshold", -35}, {"high_ratio", 40},
      {"high_upward", 4},     {"high_attack", 13.5f}, {"high_release", 132},   {"high_gain", 10},
  };
  for (const auto& s : kBands) multiband_.set_param(s.id, s.value);
  // The saturation as the effect factory builds it: every parameter at its default, in table order.
  for (const auto& d : model::effect_params(model::EffectKind::Saturation)) {
    saturation_.set_param(d.id, d.default_value);
  }
}

void Sweeten::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "amount") {
    const float x = std::clamp(value, 0.0f, 100.0f) / 100.0f;
    multiband_.set_param("depth", 60.0f * x);
    saturation_.set_param("drive", std::min(9.0f * x, 36.0f));
    // Fully wet from amount 50 on. Amount 25 gives depth 15, drive 2.25 dB, mix 50 % and a
    // threshold of −2.5 dB.
    saturation_.set_param("mix", std::min(2.0f * x, 1.0f) * 100.0f);
    threshold_.set_target(std::pow(10.0f, (-1.0f - 6.0f * x) / 20.0f));
  } else if (id == "output") {
    output_.set_target(std::pow(10.0f, std::clamp(value, -24.0f, 12.0f) / 20.0f));
  }
}

void Sweeten::process(std::span<StereoFrame> frames) noexcept {
  if (!primed_) {
    threshold_.snap();
    output_.snap();
    primed_ = true;
  }
  // Must come before the stages, which overwrite the frames.
  for (const auto& fr : frames) in_meter_.tick(fr.left, fr.right);
  multiband_.process(frames);
  saturation_.process(frames);
  for (auto& fr : frames) {
    const float t = threshold_.step();
    const float o = output_.step();
    const float l = std::isfinite(fr.left) ? fr.left : 0.0f;
    const float r = std::isfinite(fr.right) ? fr.right : 0.0f;
    // Both channels share the louder one's gain, so limiting doesn't shift the stereo balance.
    const float p = std::max(std::fabs(l), std::fabs(r));
    const double w = p > t ? static_cast<double>(t / p) : 1.0;
    // Attack is immediate, and each frame needing at least the present reduction restarts the hold
    // (240 frames at 48 kHz).
    if (w <= gain_) {
      gain_ = w;
      hold_ = hold_length_;
    } else if (hold_ > 0) {
      --hold_;
    } else {
      // The distance to 1 shrinks to 37 % in 80 ms, so 0.5 rises to about 0.82, but not past what
      // this frame allows.
      const double rel = (gain_ - 1.0) * release_coef_ + 1.0;
      gain_ = rel > 0.999999 ? 1.0 : std::min(rel, w);
    }
    // Dividing by the threshold brings a limited peak to the ceiling: p · (t/p) · (ceiling/t).
    // Lower thresholds therefore sound louder. The clamp catches rounding, and the output gain
    // follows it, so it can exceed the ceiling.
    const float k = (ceiling_ / t) * static_cast<float>(gain_);
    fr.left = std::clamp(l * k, -ceiling_, ceiling_) * o;
    fr.right = std::clamp(r * k, -ceiling_, ceiling_) * o;
    out_meter_.tick(fr.left, fr.right);
  }
}

void Sweeten::reset() noexcept {
  multiband_.reset();
  saturation_.reset();
  in_meter_.clear();
  out_meter_.clear();
  gain_ = 1.0;
  hold_ = 0;
  // Targets survive a reset; the next block jumps to them.
  primed_ = false;
}

bool Sweeten::meters(MeterReadout& out) noexcept {
  out[0] = in_meter_.loudness();
  out[1] = out_meter_.loudness();
  for (std::size_t i = 0; i < 3; ++i) out[2 + i] = multiband_.band_change_db(i);
  // Reduction as positive dB after the latest frame: a gain of 0.5 reads 6.02.
  out[5] = gain_ < 1.0 ? static_cast<float>(-20.0 * std::log10(std::max(gain_, 1e-6))) : 0.0f;
  out[6] = 0.0f;
  out[7] = 0.0f;
  return true;
}

}  // namespace tavrin::dsp
