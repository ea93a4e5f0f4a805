#include "dsp/fx/delay.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

#include "dsp/lanes.hpp"

namespace tavrin::dsp {

namespace {

// A non-finite input must not circulate in the feedback loop for good: it is written as silence.
float finite_or_zero(float v) noexcept {
  return std::fabs(v) <= std::numeric_limits<float>::max() ? v
                                                           : 0.0f;  // isfinite, as a compare that vectorizes
}

using F4 = lanes<float, 4>;
using I4 = lanes<std::int32_t, 4>;

using F2 = lanes<float, 2>;
using I2 = lanes<std::int32_t, 2>;

// |v| lane by lane (the sign bits cleared).
F4 abs4(F4 v) noexcept {
  return (F4)((I4)v & 0x7fffffff);
}

// flush_small_branch for both lanes: the test is one compare of the pair, and only its rare side selects.
F2 flush_small_pair(F2 v) noexcept {
  const I2 small = (F2)((I2)v & 0x7fffffff) < 1e-15f;
  if (std::bit_cast<std::uint64_t>(small) != 0) [[unlikely]] {
    __asm__ volatile("");
    return (F2)((I2)v & ~small);
  }
  return v;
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
    const float w0 =
        ping_pong_ ? finite_or_zero((xl + xr) * 0.5f + fb * s[1]) : finite_or_zero(xl + fb * s[0]);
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
// not wrap), the tone filter's coefficients, then one loop over groups of four frames: the filters' serial
// steps with both channels in the lanes of a vector, then the group's writes, kept frames and mix in four
// lanes. The group's vector work is independent of the filters' next steps and fills their latency.
void Delay::process_steady(std::span<StereoFrame> frames) noexcept {
  const std::size_t n = frames.size();
  alignas(16) float fb[kChunk], mix[kChunk], w0[kChunk], w1[kChunk];
  float scratch0[kChunk], scratch1[kChunk];
  // Feedback and mix per frame while either glides; held (the usual case), their values in registers.
  const bool held = feedback_.settled() && mix_.settled();
  const float fb_held = feedback_.current, mix_held = mix_.current;
  if (!held) {
    step_into(feedback_, fb, n);
    step_into(mix_, mix, n);
  }
  // The tone filter's coefficient per frame, made as frame by frame while the cutoff glides, then held;
  // held for the whole chunk (the usual case), in a register.
  float coef[kChunk];
  const bool coef_held = !dirty_ && highcut_.settled();
  for (std::size_t j = 0; j < n && !coef_held; ++j) {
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
  // The writes go straight into the lines where they do not wrap (flushed as the lines store them), else
  // to w0 and w1 and then into the lines. Every read of the chunk reaches back past the writes made
  // before it (the time is at least the chunk and at most the ring size less four), so in-place writes
  // leave the reads their values.
  float* const place0 = lines_[0].write_place(n);
  float* const place1 = lines_[1].write_place(n);
  float* const out0 = place0 != nullptr ? place0 : w0;
  float* const out1 = place1 != nullptr ? place1 : w1;
  // What the next chunk reads and writes was last touched long ago (a delay time and the ring's length
  // ago): the cache is asked for it two places a group, spread over the loop instead of in one burst at
  // the end, where the requests would wait for free fill buffers with nothing else to do. The next
  // chunk's reads lie current_ − n back from the write position, its writes n ahead (d wraps around).
  // Each of the four streams is asked for at its first place and the four places 16 values on (enough
  // for a whole chunk): place p is `first[p / 5] + 16·(p % 5)`, made where it is asked for (a stream
  // that runs past its ring's end asks for what lies beyond, which changes nothing).
  constexpr std::size_t kPerStream = kChunk / 16 + 1;
  constexpr std::size_t kPlaces = 4 * kPerStream;
  const float* first[4];
  for (std::size_t c = 0; c < 2; ++c) {
    lines_[c].prefetch_places(current_ - n, 0, first + 2 * c);
    lines_[c].prefetch_places(std::size_t{0} - n, 0, first + 2 * c + 1);
  }
  const auto ask = [&](std::size_t p) __attribute__((always_inline)) {
    const auto q = static_cast<std::uint32_t>(p);
    const std::uint32_t stream = q / kPerStream;
    __builtin_prefetch(first[stream] + 16 * (q - kPerStream * stream));
  };
  std::size_t asked = 0;

  const float lp_coef = lp_coef_;
  F2 lp = {lp_[0], lp_[1]}, low = {low_[0], low_[1]};
  const F2 low_coef = {low_coef_, low_coef_};
  const auto filter = [&](std::size_t j) __attribute__((always_inline)) {
    lp = flush_small_pair(lp + (F2{y0[j], y1[j]} - lp) * (coef_held ? lp_coef : coef[j]));
    low = flush_small_pair(low + (lp - low) * low_coef);
    return lp - low;
  };
  const bool ping_pong = ping_pong_;
  const F4 big = F4{} + std::numeric_limits<float>::max();
  I4 last{};  // per lane: one past the last frame in its place of a group that wrote a value the lines keep
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const F2 s0 = filter(j), s1 = filter(j + 1), s2 = filter(j + 2), s3 = filter(j + 3);
    for (std::size_t k = 0; k < 2; ++k, ++asked) {
      if (asked < kPlaces) ask(asked);
    }
    // The frames and the filters' outputs are pairs: split into channels for the lines, kept as they are
    // for the mix.
    F4 a, b, f, m;
    std::memcpy(&a, &frames[j], sizeof a);
    std::memcpy(&b, &frames[j + 2], sizeof b);
    if (held) {
      f = F4{} + fb_held;
      m = F4{} + mix_held;
    } else {
      std::memcpy(&f, fb + j, sizeof f);
      std::memcpy(&m, mix + j, sizeof m);
    }
    const F4 p = __builtin_shufflevector(s0, s1, 0, 1, 2, 3), q = __builtin_shufflevector(s2, s3, 0, 1, 2, 3);
    const F4 xl = __builtin_shufflevector(a, b, 0, 2, 4, 6), xr = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    const F4 e0 = __builtin_shufflevector(p, q, 0, 2, 4, 6), e1 = __builtin_shufflevector(p, q, 1, 3, 5, 7);
    F4 v0 = ping_pong ? (xl + xr) * 0.5f + f * e1 : xl + f * e0;
    F4 v1 = ping_pong ? f * e0 : xr + f * e1;
    v0 = abs4(v0) <= big ? v0 : 0.0f;  // finite_or_zero
    v1 = abs4(v1) <= big ? v1 : 0.0f;
    const I4 small0 = abs4(v0) < 1e-15f, small1 = abs4(v1) < 1e-15f;  // what the lines store as 0
    const I4 flushed0 = (I4)v0 & ~small0, flushed1 = (I4)v1 & ~small1;
    std::memcpy(out0 + j, &flushed0, sizeof flushed0);
    std::memcpy(out1 + j, &flushed1, sizeof flushed1);
    last = ~(small0 & small1) ? I4{1, 2, 3, 4} + static_cast<std::int32_t>(j) : last;
    const F4 m0 = __builtin_shufflevector(m, m, 0, 0, 1, 1), m1 = __builtin_shufflevector(m, m, 2, 2, 3, 3);
    const F4 o0 = a + (p - a) * m0, o1 = b + (q - b) * m1;
    std::memcpy(static_cast<void*>(&frames[j]), &o0, sizeof o0);
    std::memcpy(static_cast<void*>(&frames[j + 2]), &o1, sizeof o1);
  }
  auto loud = static_cast<std::size_t>(std::max(std::max(last[0], last[1]), std::max(last[2], last[3])));
  for (; j < n; ++j) {
    const F2 s = filter(j);
    StereoFrame& fr = frames[j];
    const float e0 = s[0], e1 = s[1];
    const float fbj = held ? fb_held : fb[j], mixj = held ? mix_held : mix[j];
    const float v0 = ping_pong ? finite_or_zero((fr.left + fr.right) * 0.5f + fbj * e1)
                               : finite_or_zero(fr.left + fbj * e0);
    const float v1 = ping_pong ? finite_or_zero(fbj * e0) : finite_or_zero(fr.right + fbj * e1);
    const bool small0 = std::fabs(v0) < 1e-15f, small1 = std::fabs(v1) < 1e-15f;
    out0[j] = small0 ? 0.0f : v0;
    out1[j] = small1 ? 0.0f : v1;
    if (!(small0 && small1)) loud = j + 1;
    fr.left = fr.left + (e0 - fr.left) * mixj;
    fr.right = fr.right + (e1 - fr.right) * mixj;
  }
  for (; asked < kPlaces; ++asked) ask(asked);
  lp_ = {lp[0], lp[1]};
  low_ = {low[0], low[1]};
  for (std::size_t c = 0; c < 2; ++c) {
    if ((c == 0 ? place0 : place1) != nullptr)
      lines_[c].advance(n);
    else
      lines_[c].write_block(c == 0 ? w0 : w1, n);
  }
  // Frames since the last one that wrote a value the lines keep.
  quiet_frames_ = loud > 0 ? n - loud : quiet_frames_ + n;
}

void Delay::reset() noexcept {
  for (auto& l : lines_) l.clear();
  lp_ = {0.0f, 0.0f};
  low_ = {0.0f, 0.0f};
  quiet_frames_ = SIZE_MAX / 2;
  primed_ = false;
}

bool Delay::idle_skip(std::size_t frames) noexcept {
  if (!primed_ || quiet_frames_ < lines_[0].size() || crossfading_ || current_ != target_ || dirty_)
    return false;
  if (!feedback_.settled() || !mix_.settled() || !highcut_.settled()) return false;
  if (lp_ != std::array<float, 2>{} || low_ != std::array<float, 2>{}) return false;
  // Zero lines read zeros, the filters stay at zero, zeros are written (their positions need not move) and
  // the output is x + (0 − x)·mix = +0 for x = ±0.
  quiet_frames_ = std::min(quiet_frames_ + frames, SIZE_MAX / 2);
  return true;
}

}  // namespace tavrin::dsp
