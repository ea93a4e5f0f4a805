// The "saturation" insert effect: a drive stage with four curves (tape, tube, hard, fold) and a bias,
// shaped at twice the sample rate with antiderivative anti-aliasing, the bias offset removed, a 5 Hz DC
// blocker, a ±6 dB tilt around 800 Hz, half-drive output compensation and a phase-matched dry/wet mix.
// Also a stage of the "sweeten" effect.
//
// Threads: built on the control side; set_param, process and reset run on the owning thread and never
// allocate, lock or throw.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/dsp.hpp"
#include "dsp/fx/shaping.hpp"
#include "dsp/halfband.hpp"
#include "dsp/smoothing.hpp"

namespace tavrin::dsp {

class Saturation final : public EffectDsp {
 public:
  enum Curve : std::uint8_t { kTape = 0, kTube = 1, kHard = 2, kFold = 3 };

  // A new object at `rate` Hz with the parameter defaults: tape, drive 6 dB, tone 0 %, bias 0 %, mix 100 %,
  // output 0 dB.
  explicit Saturation(std::uint32_t rate) noexcept;

  // "type" (0..3), "drive" (dB, 0..36), "tone" (%, ±100), "bias" (%, ±100), "mix" (%), "output" (dB,
  // −24..12). NaN values and unknown ids are ignored.
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;

  // The curve's output f(x) and its antiderivative F(x).
  static double curve(std::uint8_t c, double x) noexcept;
  static double curve_int(std::uint8_t c, double x) noexcept;

 private:
  struct Channel {
    shaping::AdaaMemory adaa;
    float dc_x1 = 0.0f, dc_y1 = 0.0f;  // DC blocker's previous input and output
    float tilt = 0.0f;                 // tilt low-pass state
  };

  void update_gain_targets() noexcept;
  // True if `frames` are silence and the effect is at rest: parameters settled, the filters' states zero
  // and the shaper's memories at the bias. The output is then silence and the state stays as it is.
  bool silent_at_rest(std::span<const StereoFrame> frames) const noexcept;

  HalfbandCoefs hb_;
  std::array<Channel, 2> ch_{};
  // The half-band filters of the wet and the dry path of both channels, lanes: wet left, wet right,
  // dry left, dry right.
  HalfbandUp4 up_{};
  HalfbandDown4 down_{};
  SmoothedParam drive_gain_, out_gain_, bias_, tone_, mix_;
  float r_;       // DC blocker coefficient 1 − 2π·5/fs
  float tilt_g_;  // tilt coefficient t/(1 + t), t = tan(π·800/fs)
  float drive_db_ = 6.0f;
  float output_db_ = 0.0f;
  std::uint8_t curve_ = kTape;
  bool primed_ = false;
};

}  // namespace tavrin::dsp
