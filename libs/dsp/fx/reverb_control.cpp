// The reverb's control side: construction, the delay lengths and parameters, the idle skip and reset
// (the signal path is in reverb.cpp).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "dsp/fx/reverb.hpp"

namespace tavrin::dsp {

namespace {

std::array<Line, 12> make_lines(double w, const std::array<double, 12>& base) {
  std::array<Line, 12> out;
  const auto excursion = static_cast<std::size_t>(std::floor(8.0 * w + 4.0));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = Line(static_cast<std::size_t>(std::ceil(1.5 * w * base[i])) + excursion);
  }
  return out;
}

float damping_coef(float damp, float rate) noexcept {
  if (damp == 0.0f) return 0.0f;
  const double fc = 20000.0 * std::pow(0.025, damp / 100.0);
  return static_cast<float>(std::exp(-2.0 * std::numbers::pi * std::min(fc, 0.49 * rate) / rate));
}

}  // namespace

Reverb::Reverb(std::uint32_t rate)
    : pre_(static_cast<std::size_t>(std::ceil(0.2 * rate)) + 8),
      lines_(make_lines(rate / kBaseRate, kLineBase)),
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
  // A chunk of n frames can run stage by stage when every read made before its line's write in the chunk
  // reaches back at least n samples (the shortest lengths, at size 0.5), and every read made after the
  // chunk's writes stays clear of them (the longest lengths, at size 1.5, against the ring size).
  double chunk = 64.0;
  for (std::size_t i = 0; i < kLines; ++i) {
    double shortest = std::floor(kLineBase[i] * w_ * 0.5);
    if (i == kA672 || i == kB908) shortest = std::floor(kLineBase[i] * w_ * 0.5 - 1.01 * excursion_) - 1.0;
    chunk = std::min(chunk, shortest);
  }
  auto after = [&](std::size_t line, double base) {
    const double longest = std::ceil(base * w_ * 1.5) + 2.0;
    chunk = std::min(chunk, static_cast<double>(lines_[line].size()) - longest);
  };
  after(kA3720, kLineBase[kA3720]);
  for (std::size_t i = 0; i < kTapBase.size(); ++i) after(kTapLine[i], kTapBase[i]);
  chunk_ = chunk >= 1.0 ? static_cast<std::size_t>(chunk) : 1;
  longest_ = pre_.size();
  for (const auto& l : lines_) longest_ = std::max(longest_, l.size());
}

void Reverb::set_lengths(bool rounded, float size) noexcept {
  auto length = [&](double base) {
    const auto l = static_cast<float>(base * w_ * size);
    return std::max(rounded ? std::round(l) : l, 1.0f);
  };
  for (std::size_t i = 0; i < kLines; ++i) len_[i] = length(kLineBase[i]);
  for (std::size_t i = 0; i < taps_.size(); ++i) taps_[i] = length(kTapBase[i]);
  if (!rounded) return;
  for (std::size_t i = 0; i < kLines; ++i) whole_[i] = static_cast<std::size_t>(len_[i]);
  for (std::size_t i = 0; i < taps_.size(); ++i) whole_[kLines + i] = static_cast<std::size_t>(taps_[i]);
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

bool Reverb::idle_skip(std::size_t frames) noexcept {
  if (!primed_ || quiet_frames_ < longest_ || band_ != 0.0f || damp_a_ != 0.0f || damp_b_ != 0.0f)
    return false;
  for (const auto* p : {&predelay_, &size_, &decay_, &damping_, &mix_}) {
    if (!p->settled()) return false;
  }
  // Silence through zero lines writes zeros and outputs 0 + (0.6·0 − x)·mix = +0 for x = ±0; the write
  // positions need not move (every line is zero throughout), only the oscillator does.
  for (std::size_t j = 0; j < frames; ++j) {
    sine_ += osc_step_ * cosine_;
    cosine_ -= osc_step_ * sine_;
  }
  quiet_frames_ = std::min(quiet_frames_ + frames, SIZE_MAX / 2);
  return true;
}

void Reverb::reset() noexcept {
  pre_.clear();
  for (auto& l : lines_) l.clear();
  band_ = damp_a_ = damp_b_ = 0.0f;
  sine_ = 0.0;
  cosine_ = 1.0;
  quiet_frames_ = SIZE_MAX / 2;
  primed_ = false;
}

}  // namespace tavrin::dsp
