#include "dsp/fx/delay.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace tavrin::dsp {

namespace {

// A non-finite input must not circulate in the feedback loop for good: it is written as silence.
float finite_or_zero(float v) noexcept {
  return std::fabs(v) <= std::numeric_limits<float>::max() ? v : 0.0f;  // isfinite, as a compare that vectorizes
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
  for (std::size_t at = 0; at < frames.size();) {
    const std::size_t n = std::min(kChunk, frames.size() - at);
    const auto chunk = frames.subspan(at, n);
    // Steady: the time is fixed and every read reaches back past the chunk.
    if (!crossfading_ && current_ == target_ && current_ >= n)
      process_steady(chunk);
    else
      process_frames(chunk);
    at += n;
  }
  for (std::size_t c = 0; c < 2; ++c) {
    if (!std::isfinite(lp_[c]) || !std::isfinite(low_[c])) lp_[c] = low_[c] = 0.0f;
  }
}

void Delay::process_frames(std::span<StereoFrame> frames) noexcept {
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
}

// The same arithmetic stage by stage over the chunk: the echoes read as blocks (in the lines, where they do
// not wrap), the tone filter's coefficients and the filters as serial loops, the writes and the mix
// element-wise.
void Delay::process_steady(std::span<StereoFrame> frames) noexcept {
  const std::size_t n = frames.size();
  float fb[kChunk], mix[kChunk], s0[kChunk], s1[kChunk], w0[kChunk], w1[kChunk];
  float scratch0[kChunk], scratch1[kChunk];
  step_into(feedback_, fb, n);
  step_into(mix_, mix, n);
  // The tone filter's coefficient per frame, made as frame by frame while the cutoff glides, then held.
  float coef[kChunk];
  for (std::size_t j = 0; j < n; ++j) {
    if (!dirty_ && highcut_.settled()) {
      std::fill(coef + j, coef + n, lp_coef_);
      break;
    }
    const float f = note_to_hz(highcut_.step());
    lp_coef_ = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * std::min(f, 0.49f * rate_) / rate_);
    dirty_ = false;
    coef[j] = lp_coef_;
  }
  const float* y0 = lines_[0].view_block(current_, scratch0, n);
  const float* y1 = lines_[1].view_block(current_, scratch1, n);
  {
    float lp0 = lp_[0], lp1 = lp_[1], low0 = low_[0], low1 = low_[1];
    const float low_coef = low_coef_;
    for (std::size_t j = 0; j < n; ++j) {
      lp0 = flush_small_branch(lp0 + (y0[j] - lp0) * coef[j]);
      low0 = flush_small_branch(low0 + (lp0 - low0) * low_coef);
      s0[j] = lp0 - low0;
      lp1 = flush_small_branch(lp1 + (y1[j] - lp1) * coef[j]);
      low1 = flush_small_branch(low1 + (lp1 - low1) * low_coef);
      s1[j] = lp1 - low1;
    }
    lp_ = {lp0, lp1};
    low_ = {low0, low1};
  }
  if (ping_pong_) {
    for (std::size_t j = 0; j < n; ++j) {
      w0[j] = finite_or_zero((frames[j].left + frames[j].right) * 0.5f + fb[j] * s1[j]);
      w1[j] = finite_or_zero(fb[j] * s0[j]);
    }
  } else {
    for (std::size_t j = 0; j < n; ++j) {
      w0[j] = finite_or_zero(frames[j].left + fb[j] * s0[j]);
      w1[j] = finite_or_zero(frames[j].right + fb[j] * s1[j]);
    }
  }
  lines_[0].write_block(w0, n);
  lines_[1].write_block(w1, n);
  // Frames since the last one that wrote a value the lines keep.
  std::size_t loud = 0;  // one past the last such frame
  for (std::size_t j = 0; j < n; ++j) {
    if (!(std::fabs(w0[j]) < 1e-15f && std::fabs(w1[j]) < 1e-15f)) loud = j + 1;
  }
  quiet_frames_ = loud > 0 ? n - loud : quiet_frames_ + n;
  // What the next chunk reads and writes was last touched long ago (a delay time and two seconds ago):
  // ask the cache for it now, while the rest of the mix runs.
  for (const Line& l : lines_) {
    l.prefetch(current_, n);
    l.prefetch(0, n);
  }
  for (std::size_t j = 0; j < n; ++j) {
    StereoFrame& fr = frames[j];
    fr.left = fr.left + (s0[j] - fr.left) * mix[j];
    fr.right = fr.right + (s1[j] - fr.right) * mix[j];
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
