// The "filter" insert effect: resonant low-, high- or band-pass with a 12 or 24 dB slope.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/dsp.hpp"
#include "dsp/smoothing.hpp"
#include "dsp/svf.hpp"

namespace tavrin::dsp {

class Filter final : public EffectDsp {
 public:
  explicit Filter(std::uint32_t rate) noexcept;

  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;

 private:
  void update_coefs() noexcept;

  std::array<svf::State, 2> s1_{};  // section 1, left and right
  std::array<svf::State, 2> s2_{};  // section 2, left and right
  SmoothedParam pitch_;
  SmoothedParam q_;
  svf::Coefs c1_{}, c2_{};
  float rate_;
  std::uint8_t type_ = svf::kLowpass;
  bool slope24_ = true;
  bool dirty_ = true;
  bool primed_ = false;
};

}  // namespace tavrin::dsp
