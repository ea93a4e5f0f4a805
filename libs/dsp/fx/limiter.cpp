#include "dsp/fx/limiter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dsp/lanes.hpp"

namespace tavrin::dsp {
namespace {

using F4 = lanes<float, 4>;
using Bits4 = lanes<std::uint32_t, 4>;

constexpr float kFinite = std::numeric_limits<float>::max();

F4 load4(const float* p) noexcept {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// |v| lane by lane (the sign bit cleared, as std::fabs does).
F4 magnitude(F4 v) noexcept {
  return std::bit_cast<F4>(std::bit_cast<Bits4>(v) & 0x7FFFFFFFu);
}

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
  // In chunks (no longer than the look-ahead, so that the delayed frames of a chunk were all written
  // before it) and in passes: the wanted gains, the gain frame by frame, the delay lines a chunk at a
  // time, then the output.
  const std::size_t chunk = std::min<std::size_t>(kChunk, lookahead_);
  for (std::size_t at = 0; at < frames.size(); at += chunk) {
    const auto part = frames.subspan(at, std::min(chunk, frames.size() - at));
    const std::size_t n = part.size();
    float t[kChunk], c[kChunk], inl[kChunk], inr[kChunk], wanted[kChunk], g[kChunk], dl[kChunk], dr[kChunk];
    step_into(threshold_, t, n);
    step_into(ceiling_, c, n);
    // Four frames at a time in vector lanes (the same operations as the scalar tail's, as selects).
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const F4 l = {part[i].left, part[i + 1].left, part[i + 2].left, part[i + 3].left};
      const F4 r = {part[i].right, part[i + 1].right, part[i + 2].right, part[i + 3].right};
      const F4 fl = magnitude(l) <= kFinite ? l : 0.0f;
      const F4 fr = magnitude(r) <= kFinite ? r : 0.0f;
      const F4 al = magnitude(fl), ar = magnitude(fr);
      const F4 p = al < ar ? ar : al;
      const F4 ti = load4(t + i);
      const F4 w = p <= ti ? 1.0f : ti / p;
      std::memcpy(inl + i, &fl, sizeof fl);
      std::memcpy(inr + i, &fr, sizeof fr);
      std::memcpy(wanted + i, &w, sizeof w);
    }
    for (; i < n; ++i) {
      inl[i] = std::isfinite(part[i].left) ? part[i].left : 0.0f;
      inr[i] = std::isfinite(part[i].right) ? part[i].right : 0.0f;
      const float p = std::max(std::fabs(inl[i]), std::fabs(inr[i]));
      wanted[i] = p <= t[i] ? 1.0f : t[i] / p;
    }
    // The gain stage by stage over the chunk: the window's minimum, the release, the two averages.
    float low[kChunk], rel[kChunk];
    window_.push_block(wanted, low, n);
    double released = released_;
    const double release = release_coef_;
    // At unity with nothing to reduce the step gives unity again ((1 − 1)·c + 1 = 1, min(1, m) = 1 for
    // m ≥ 1): a chunk that starts at unity with every minimum at 1 or more stays there throughout, which
    // four lanes at a time tell.
    bool rest = released == 1.0;
    if (rest) {
      using M4 = lanes<std::int32_t, 4>;
      M4 below{};
      std::size_t j = 0;
      for (; j + 4 <= n; j += 4) below |= load4(low + j) < 1.0f;
      bool any = (below[0] | below[1] | below[2] | below[3]) != 0;
      for (; j < n; ++j) any |= low[j] < 1.0f;
      rest = !any;
    }
    for (std::size_t i = 0; i < n && rest; ++i) rel[i] = 1.0f;
    for (std::size_t i = 0; i < n && !rest; ++i) {
      // The same frame by frame: the branch spares the release's chain of dependent operations while
      // nothing is limited.
      if (released == 1.0 && low[i] >= 1.0f) {
        rel[i] = 1.0f;
        continue;
      }
      double r = (released - 1.0) * release + 1.0;
      if (r > 0.999999) [[unlikely]] {
        __asm__ volatile("");  // a branch (taken once per recovery), not a select on the release's chain
        r = 1.0;
      }
      released = std::min(r, static_cast<double>(low[i]));
      rel[i] = static_cast<float>(released);
    }
    released_ = released;
    BoxFilter::push_block_cascade(avg1_, avg2_, rel, g, n);
    {
      // Four lanes at a time; the gains are never NaN or −0, so the smallest does not depend on the order.
      F4 least = {min_g, min_g, min_g, min_g};
      std::size_t j = 0;
      for (; j + 4 <= n; j += 4) {
        F4 v = load4(g + j);
        v = 1.0f < v ? 1.0f : v;  // std::min(v, 1)
        std::memcpy(g + j, &v, sizeof v);
        least = v < least ? v : least;
      }
      for (std::size_t l = 0; l < 4; ++l) min_g = std::min(min_g, least[l]);
      for (; j < n; ++j) {
        g[j] = std::min(g[j], 1.0f);
        min_g = std::min(min_g, g[j]);
      }
    }
    last_g = g[n - 1];
    left_.read_block(lookahead_, dl, n);
    right_.read_block(lookahead_, dr, n);
    left_.write_block(inl, n);
    right_.write_block(inr, n);
    i = 0;
    for (; i + 4 <= n; i += 4) {
      const F4 ci = load4(c + i);
      const F4 k = (ci / load4(t + i)) * load4(g + i);
      const F4 vl = load4(dl + i) * k, vr = load4(dr + i) * k;
      // std::clamp(v, −c, c): below −c is −c, else above c is c.
      const F4 ol = vl < -ci ? -ci : (ci < vl ? ci : vl);
      const F4 orr = vr < -ci ? -ci : (ci < vr ? ci : vr);
      for (std::size_t j = 0; j < 4; ++j) part[i + j] = {ol[j], orr[j]};
    }
    for (; i < n; ++i) {
      const float k = (c[i] / t[i]) * g[i];
      part[i].left = std::clamp(dl[i] * k, -c[i], c[i]);
      part[i].right = std::clamp(dr[i] * k, -c[i], c[i]);
    }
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
