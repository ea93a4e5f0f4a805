// The "width" insert effect: scales the side signal and can make the bass mono by taking everything
// below a frequency out of the side signal with a fourth-order Linkwitz-Riley high-pass. The mid signal
// is never touched.
//
// Threads: built on the control side; set_param, process and reset run on the owning thread and never
// allocate, lock or throw.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/dsp.hpp"
#include "dsp/smoothing.hpp"

namespace tavrin::dsp {

class StereoWidth final : public EffectDsp {
 public:
  // A new object at `rate` Hz: width 100 %, mono bass off, mono frequency 120 Hz.
  explicit StereoWidth(std::uint32_t rate) noexcept;

  // "width" (%, 0..200), "mono_bass" (switch), "mono_freq" (Hz, 40..500). NaN values and unknown ids are
  // ignored.
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;

 private:
  void update_coefs() noexcept;

  double g_ = 0.0, a1_ = 0.0, a2_ = 0.0, a3_ = 0.0;
  std::array<double, 2> s1_{}, s2_{};  // the two high-pass sections' states
  SmoothedParam width_, mono_, note_;
  float rate_;
  bool dirty_ = true;
  bool primed_ = false;
};

}  // namespace tavrin::dsp
