#include "dsp/fx/reverb.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrin::dsp {

namespace {

// Base lengths at 29761 Hz of the lines, in the order of the line indexes.
constexpr std::array<double, 12> kLineBase = {142,  107,  379, 277,  672,  4453,
                                              1800, 3720, 908, 4217, 2656, 3163};
// Base lengths of the output taps: seven for the left output, then seven for the right.
constexpr std::array<double, 14> kTapBase = {266, 2974, 1913, 1996, 1990, 187, 1066,
                                             353, 3627, 1228, 2673, 2111, 335, 121};
constexpr std::array<float, 4> kDiffusion = {0.75f, 0.75f, 0.625f, 0.625f};

std::array<Line, 12> make_lines(double w) {
  std::array<Line, 12> out;
  const auto excursion = static_cast<std::size_t>(std::floor(8.0 * w + 4.0));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = Line(static_cast<std::size_t>(std::ceil(1.5 * w * kLineBase[i])) + excursion);
  }
  return out;
}

float damping_coef(float damp, float rate) noexcept {
  if (damp == 0.0f) return 0.0f;
  const double fc = 20000.0 * std::pow(0.025, damp / 100.0);
  return static_cast<float>(std::exp(-2.0 * std::numbers::pi * std::min(fc, 0.49 * rate) / rate));
}

float finite_or_zero(float v) noexcept {
  return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

Reverb::Reverb(std::uint32_t rate)
    : pre_(static_cast<std::size_t>(std::ceil(0.2 * rate)) + 8),
      lines_(make_lines(rate / kBaseRate)),
      predelay_(SmoothedParam::make(static_cast<float>(0.02 * rate), 0.05, rate, 0.001f)),
      size_(SmoothedParam::make(1.15f, 0.08, rate, 1e-5f)),
      decay_(SmoothedParam::make(0.4491657f, 0.03, rate, 1e-6f)),
      damping_(SmoothedParam::make(
          static_cast<float>(std::exp(-2.0 * std::numbers::pi * std::min(0.49 * rate, 3802.796) / rate)),
          0.03, rate, 1e-6f)),
      mix_(SmoothedParam::make(0.22f, 0.02, rate, 1e-5f)),
      w_(rate / kBaseRate),
      osc_step_(2.0 * std::sin(0.9 * std::numbers::pi / rate)),
      rate_(static_cast<float>(rate)),
      bandlimit_(static_cast<float>(
          1.0 - std::exp(-2.0 * std::numbers::pi * std::min(0.45 * rate, 14000.0) / rate))),
      excursion_(static_cast<float>(8.0 * w_)) {
  set_lengths(true, 1.15f);
}

void Reverb::set_lengths(bool rounded, float size) noexcept {
  auto length = [&](double base) {
    const auto l = static_cast<float>(base * w_ * size);
    return std::max(rounded ? std::round(l) : l, 1.0f);
  };
  for (std::size_t i = 0; i < kLines; ++i) len_[i] = length(kLineBase[i]);
  for (std::size_t i = 0; i < taps_.size(); ++i) taps_[i] = length(kTapBase[i]);
}

void Reverb::update_decay_target() noexcept {
  const double size_r = room_ * 0.01 + 0.5;
  const double t = std::max(decay_time_, 0.05f);
  decay_.set_target(
      static_cast<float>(std::min(std::pow(10.0, -3.0 * size_r * 0.3627062 / (2.0 * t)), 0.985)));
}

void Reverb::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "predelay") {
    predelay_.set_target(static_cast<float>(std::min(std::max(value, 0.0f), 200.0f) * 0.001 * rate_));
  } else if (id == "decay") {
    decay_time_ = std::clamp(value, 0.05f, 30.0f);
    update_decay_target();
  } else if (id == "room") {
    room_ = std::clamp(value, 0.0f, 100.0f);
    size_.set_target(room_ * 0.01f + 0.5f);
    update_decay_target();
  } else if (id == "damp") {
    damping_.set_target(damping_coef(std::clamp(value, 0.0f, 100.0f), rate_));
  } else if (id == "mix") {
    mix_.set_target(std::clamp(value, 0.0f, 100.0f) * 0.01f);
  }
}

void Reverb::process(std::span<StereoFrame> frames) noexcept {
  if (frames.empty()) return;
  if (!primed_) {
    for (auto* p : {&predelay_, &size_, &decay_, &damping_, &mix_}) p->snap();
    set_lengths(true, size_.current);
    primed_ = true;
  }
  for (auto& fr : frames) {
    if (!size_.settled()) {
      const float size = size_.step();
      set_lengths(size_.settled(), size);
    }
    const float decay = decay_.step();
    const float damping = damping_.step();
    const float mix = mix_.step();
    const float dd2 = std::clamp(decay + 0.15f, 0.25f, 0.5f);

    // Pre-delay (the sample just written has delay 0) and input band limit.
    pre_.write(finite_or_zero((fr.left + fr.right) * 0.5f));
    const float t = predelay_.step();
    const float delayed_in = pre_.read_frac(static_cast<double>(t) + 1.0);
    band_ = flush_small(band_ + bandlimit_ * (delayed_in - band_));

    // Input diffusers.
    float x = band_;
    for (std::size_t i = 0; i < 4; ++i) {
      Line& l = lines_[kDiff0 + i];
      const float delayed = l.read_frac(len_[kDiff0 + i]);
      const float w = x - kDiffusion[i] * delayed;
      l.write(w);
      x = delayed + kDiffusion[i] * w;
    }
    const float diffused = x;

    sine_ += osc_step_ * cosine_;
    cosine_ -= osc_step_ * sine_;

    // One tank half: modulated all-pass, delay, damping, decay all-pass, then into its last delay.
    auto half = [&](float input, std::size_t ap1, double mod, std::size_t d1, float& damp_state,
                    std::size_t ap2, std::size_t d2) {
      {
        Line& l = lines_[ap1];
        const float delayed = l.read_frac(std::max(static_cast<double>(len_[ap1]) + excursion_ * mod, 1.0));
        const float w = input + 0.7f * delayed;
        l.write(w);
        input = delayed - 0.7f * w;
      }
      const float out1 = lines_[d1].read_frac(len_[d1]);
      lines_[d1].write(input);
      damp_state = flush_small(out1 + damping * (damp_state - out1));
      {
        Line& l = lines_[ap2];
        const float delayed = l.read_frac(len_[ap2]);
        const float w = decay * damp_state - dd2 * delayed;
        l.write(w);
        lines_[d2].write(delayed + dd2 * w);
      }
    };
    half(diffused + decay * lines_[kB3163].read_frac(len_[kB3163]), kA672, sine_, kA4453, damp_a_, kA1800,
         kA3720);
    half(diffused + decay * lines_[kA3720].read_frac(len_[kA3720]), kB908, cosine_, kB4217, damp_b_, kB2656,
         kB3163);

    auto tap = [&](std::size_t line, std::size_t t_index) { return lines_[line].read_frac(taps_[t_index]); };
    const float yl = tap(kB4217, 0) + tap(kB4217, 1) - tap(kB2656, 2) + tap(kB3163, 3) - tap(kA4453, 4) -
                     tap(kA1800, 5) - tap(kA3720, 6);
    const float yr = tap(kA4453, 7) + tap(kA4453, 8) - tap(kA1800, 9) + tap(kA3720, 10) - tap(kB4217, 11) -
                     tap(kB2656, 12) - tap(kB3163, 13);
    fr.left = fr.left + (0.6f * yl - fr.left) * mix;
    fr.right = fr.right + (0.6f * yr - fr.right) * mix;
  }
  for (float* s : {&band_, &damp_a_, &damp_b_}) {
    if (!std::isfinite(*s)) *s = 0.0f;
  }
}

void Reverb::reset() noexcept {
  pre_.clear();
  for (auto& l : lines_) l.clear();
  band_ = damp_a_ = damp_b_ = 0.0f;
  sine_ = 0.0;
  cosine_ = 1.0;
  primed_ = false;
}

}  // namespace tavrin::dsp
