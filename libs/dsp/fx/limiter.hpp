// The "limiter" insert effect: a stereo-linked look-ahead brick-wall limiter. The signal is delayed by a
// 5 ms look-ahead; the gain is the minimum wanted gain over the look-ahead plus 10 ms, released
// exponentially and smoothed by two moving averages, so it is down before a peak leaves the delay. A final
// clip at the ceiling guarantees the output level. Reports its look-ahead as latency.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/blocks.hpp"
#include "dsp/dsp.hpp"
#include "dsp/smoothing.hpp"

namespace tavrin::dsp {

class Limiter final : public EffectDsp {
 public:
  // Control side: allocates the delay lines and window filters.
  explicit Limiter(std::uint32_t rate);

  // Owning thread (the audio thread once installed); never allocate, lock or throw.
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;
  std::uint32_t latency_samples() const noexcept override { return lookahead_; }
  float gain_reduction_db() noexcept override;

 private:
  static constexpr std::size_t kChunk = 64;

  float rate_;
  std::uint32_t lookahead_;  // L, also the latency
  Line left_;
  Line right_;
  SlidingMin window_;
  BoxFilter avg1_;
  BoxFilter avg2_;
  BoxFilter avg1_fresh_;  // pristine copies: reset restores the averages without allocating
  BoxFilter avg2_fresh_;
  SmoothedParam threshold_;  // linear
  SmoothedParam ceiling_;    // linear
  // 64-bit: in 32-bit arithmetic a slow release stalls short of unity (a lasting reduction of up to 0.01 dB).
  double release_coef_;
  double released_ = 1.0;
  float reduction_ = 0.0f;
  float peak_ = 0.0f;
  bool primed_ = false;
};

}  // namespace tavrin::dsp
