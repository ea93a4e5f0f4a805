// The "sweeten" insert effect: a one-knob enhancer. A fixed-setting Multiband (strong upward and downward
// compression with band boosts), a tape Saturation and a peak limiter with hold run in series; "amount"
// scales the multiband depth, the saturation drive and mix and the limiter threshold together. Two
// K-weighted loudness meters (ITU-R BS.1770) measure input and output for the effect page.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/dsp.hpp"
#include "dsp/fx/multiband.hpp"
#include "dsp/fx/saturation.hpp"
#include "dsp/smoothing.hpp"

namespace tavrin::dsp {

// A transposed direct-form II biquad in 64-bit arithmetic (a0 normalised to 1).
struct Biquad {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  double z1 = 0.0, z2 = 0.0;

  double run(double x) noexcept {
    const double y = b0 * x + z1;
    const double n1 = b1 * x - a1 * y + z2;
    const double n2 = b2 * x - a2 * y;
    z1 = (n1 > -1e-20 && n1 < 1e-20) ? 0.0 : n1;
    z2 = (n2 > -1e-20 && n2 < 1e-20) ? 0.0 : n2;
    return y;
  }
  void clear() noexcept { z1 = z2 = 0.0; }
};

// K-weighted mean square of a stereo signal with a one-second exponential average. Real-time safe.
class LoudnessMeter {
 public:
  explicit LoudnessMeter(double rate) noexcept;

  // The K-weighting's two sections for sample rate `rate`: the high shelf, then the high-pass.
  static std::array<Biquad, 2> k_weighting(double rate) noexcept;

  void tick(float left, float right) noexcept;
  // 10·log10(mean square) − 0.691 when the mean square exceeds 1e-12, else −120.
  float loudness() const noexcept;
  void clear() noexcept;

 private:
  std::array<std::array<Biquad, 2>, 2> ch_;  // [channel][section]
  double coef_;
  double mean_ = 0.0;
};

class Sweeten final : public EffectDsp {
 public:
  // Control side.
  explicit Sweeten(std::uint32_t rate) noexcept;

  // Owning thread (the audio thread once installed); never allocate, lock or throw.
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;
  // Slot 0: input loudness; 1: output loudness; 2–4: the multiband's band gain changes in dB;
  // 5: limiter gain reduction in dB; 6, 7: 0.
  bool meters(MeterReadout& out) noexcept override;

 private:
  SmoothedParam threshold_;  // limiter threshold, linear
  SmoothedParam output_;     // linear
  LoudnessMeter in_meter_;
  LoudnessMeter out_meter_;
  Multiband multiband_;
  Saturation saturation_;
  float ceiling_ = 0.8912509f;  // −1 dB
  // 64-bit: in 32-bit arithmetic the 80 ms release stalls about 1e-4 short of unity.
  double gain_ = 1.0;
  std::uint32_t hold_ = 0;
  std::uint32_t hold_length_;
  double release_coef_;
  bool primed_ = false;
};

}  // namespace tavrin::dsp
