#include "dsp/fx/delay.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tavrin::dsp {

namespace {

// A non-finite input must not circulate in the feedback loop for good: it is written as silence.
float finite_or_zero(float v) noexcept {
  return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

Delay::Delay(std::uint32_t rate)
    : lines_{Line(2 * static_cast<std::size_t>(rate) + 1), Line(2 * static_cast<std::size_t>(rate) + 1)},
      feedback_(SmoothedParam::make(0.3f, 0.02, rate, 1e-5f)),
      mix_(SmoothedParam::make(0.2f, 0.02, rate, 1e-5f)),
      highcut_(SmoothedParam::make(115.61837f, 0.02, rate, 0.001f)),
      rate_(static_cast<float>(rate)),
      step_(static_cast<float>(1.0 / (0.03 * rate))),
      low_coef_(static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 100.0 / rate))) {
  const double d = std::round(0.333 * rate);
  target_ = std::clamp<std::size_t>(static_cast<std::size_t>(d), 1, 2 * static_cast<std::size_t>(rate) + 1);
  current_ = next_ = target_;
}

void Delay::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "time") {
    const double ms = std::min(std::max(value, 0.0f), 2000.0f);
    const double samples = std::round(ms * 0.001 * rate_);
    target_ = std::clamp<std::size_t>(static_cast<std::size_t>(samples), 1, lines_[0].size() - 4);
  } else if (id == "feedback") {
    feedback_.set_target(std::min(std::max(value, 0.0f), 98.0f) * 0.01f);
  } else if (id == "mix") {
    mix_.set_target(std::min(std::max(value, 0.0f), 100.0f) * 0.01f);
  } else if (id == "highcut") {
    highcut_.set_target(hz_to_note(std::clamp(value, 100.0f, 22000.0f)));
  } else if (id == "mode") {
    ping_pong_ = value >= 0.5f;
  }
}

void Delay::process(std::span<StereoFrame> frames) noexcept {
  if (frames.empty()) return;
  if (!primed_) {
    feedback_.snap();
    mix_.snap();
    highcut_.snap();
    current_ = next_ = target_;
    crossfading_ = false;
    dirty_ = true;
    primed_ = true;
  }
  // The filters' state and coefficients in locals over the block (the line and output stores could
  // otherwise alias them).
  std::array<float, 2> lp = lp_, low = low_;
  float lp_coef = lp_coef_;
  const float low_coef = low_coef_;
  for (auto& fr : frames) {
    if (dirty_ || !highcut_.settled()) {
      const float f = note_to_hz(highcut_.step());
      lp_coef = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * std::min(f, 0.49f * rate_) / rate_);
      lp_coef_ = lp_coef;
      dirty_ = false;
    }
    if (!crossfading_ && current_ != target_) {
      next_ = target_;
      progress_ = 0.0f;
      crossfading_ = true;
    }
    std::array<float, 2> y{lines_[0].read(current_), lines_[1].read(current_)};
    if (crossfading_) {
      progress_ += step_;
      const float p = std::min(progress_, 1.0f);
      for (std::size_t c = 0; c < 2; ++c) y[c] = y[c] + p * (lines_[c].read(next_) - y[c]);
      if (progress_ >= 1.0f) {
        current_ = next_;
        crossfading_ = false;
      }
    }
    std::array<float, 2> s{};
    for (std::size_t c = 0; c < 2; ++c) {
      lp[c] = flush_small(lp[c] + (y[c] - lp[c]) * lp_coef);
      low[c] = flush_small(low[c] + (lp[c] - low[c]) * low_coef);
      s[c] = lp[c] - low[c];
    }
    const float fb = feedback_.step();
    const float mix = mix_.step();
    const float xl = fr.left, xr = fr.right;
    const float w0 = ping_pong_ ? finite_or_zero((xl + xr) * 0.5f + fb * s[1]) : finite_or_zero(xl + fb * s[0]);
    const float w1 = ping_pong_ ? finite_or_zero(fb * s[0]) : finite_or_zero(xr + fb * s[1]);
    lines_[0].write(w0);
    lines_[1].write(w1);
    const bool quiet = std::fabs(w0) < 1e-15f && std::fabs(w1) < 1e-15f;  // what the lines store as 0
    quiet_frames_ = quiet ? quiet_frames_ + 1 : 0;
    fr.left = xl + (s[0] - xl) * mix;
    fr.right = xr + (s[1] - xr) * mix;
  }
  lp_ = lp;
  low_ = low;
  for (std::size_t c = 0; c < 2; ++c) {
    if (!std::isfinite(lp_[c]) || !std::isfinite(low_[c])) lp_[c] = low_[c] = 0.0f;
  }
}

void Delay::reset() noexcept {
  for (auto& l : lines_) l.clear();
  lp_ = {0.0f, 0.0f};
  low_ = {0.0f, 0.0f};
  quiet_frames_ = SIZE_MAX / 2;
  primed_ = false;
}

bool Delay::idle_skip(std::size_t frames) noexcept {
  if (!primed_ || quiet_frames_ < lines_[0].size() || crossfading_ || current_ != target_ || dirty_) return false;
  if (!feedback_.settled() || !mix_.settled() || !highcut_.settled()) return false;
  if (lp_ != std::array<float, 2>{} || low_ != std::array<float, 2>{}) return false;
  // Zero lines read zeros, the filters stay at zero, zeros are written (their positions need not move) and
  // the output is x + (0 − x)·mix = +0 for x = ±0.
  quiet_frames_ = std::min(quiet_frames_ + frames, SIZE_MAX / 2);
  return true;
}

}  // namespace tavrin::dsp
