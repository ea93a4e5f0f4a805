// The "delay" insert effect: stereo or ping-pong echo of up to two seconds with feedback, an echo-path
// tone filter (low-pass "highcut" and a fixed 100 Hz low cut) and a dry/wet mix. Time changes crossfade
// between two read positions over 30 ms, so they never pitch the echoes.
//
// Threads: built on the control side (allocates two seconds of line per channel); set_param, process and
// reset run on the owning thread and never allocate, lock or throw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/blocks.hpp"
#include "dsp/dsp.hpp"
#include "dsp/smoothing.hpp"

namespace tavrin::dsp {

class Delay final : public EffectDsp {
 public:
  // A new delay at `rate` Hz: 333 ms, feedback 30 %, mix 20 %, highcut 6500 Hz, stereo.
  explicit Delay(std::uint32_t rate);

  // "time" (ms, up to 2000; 0 gives one sample), "feedback" (%, up to 98), "mix" (%), "highcut" (Hz),
  // "mode" (0 stereo, 1 ping-pong). "sync" and "div" are resolved into "time" before they get here and
  // are ignored, as are NaN values and unknown ids.
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;
  // Once both lines hold only zeros, the filters are at zero, the parameters have settled and no time
  // change is pending: nothing to do.
  bool idle_skip(std::size_t frames) noexcept override;

 private:
  static constexpr std::size_t kChunk = 64;
  // Up to kChunk frames one frame at a time, or (steady: no fade, a time of at least the chunk) stage by
  // stage.
  void process_frames(std::span<StereoFrame> frames) noexcept;
  void process_steady(std::span<StereoFrame> frames) noexcept;

  std::array<Line, 2> lines_;
  std::size_t target_, current_, next_;
  SmoothedParam feedback_, mix_, highcut_;
  std::array<float, 2> lp_{}, low_{};
  std::size_t quiet_frames_ = SIZE_MAX / 2;  // frames since a non-zero value was last written to a line
  float rate_;
  float progress_ = 0.0f;
  float step_;
  float lp_coef_ = 0.0f;
  float low_coef_;
  bool ping_pong_ = false;
  bool crossfading_ = false;
  bool dirty_ = true;
  bool primed_ = false;
};

}  // namespace tavrin::dsp
