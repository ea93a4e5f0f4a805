// The "volshaper" insert effect: a tempo-synced gain curve (ducking "pump", on/off "gate" or rising
// "ramp") that repeats every note division or bar, driven by the song position given once per block.
#pragma once

#include <cstdint>

#include "dsp/dsp.hpp"

namespace tavrin::dsp {

class VolShaper final : public EffectDsp {
 public:
  enum Shape : std::uint8_t { kPump = 0, kGate = 1, kRamp = 2 };

  // Control side.
  explicit VolShaper(std::uint32_t rate) noexcept;

  // Owning thread (the audio thread once installed); never allocate, lock or throw.
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;
  void set_transport(const TransportInfo& info) noexcept override;

 private:
  double target_at(std::uint64_t position) const noexcept;

  double rate_;
  std::uint8_t division_ = 2;  // 1/16, 1/8, 1/4, 1/2, 1 bar
  std::uint8_t shape_ = kPump;
  std::uint64_t position_ = 0;
  double samples_per_beat_;
  double samples_per_bar_;
  float depth_ = 100.0f;
  float release_ = 60.0f;
  float curve_ = 2.0f;
  float duty_ = 50.0f;
  // 64-bit: a 20 ms glide in 32-bit arithmetic stalls about 3e-5 short of its target.
  double coef_;
  double gain_ = 1.0;
  bool primed_ = false;
  bool playing_ = true;
};

}  // namespace tavrin::dsp
