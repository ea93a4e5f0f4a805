// The "distortion" insert effect: drive into a soft, hard or fold shaper at twice the sample rate with
// antiderivative anti-aliasing, a low-pass tone filter, half-drive output compensation and a dry/wet mix
// whose dry path passes the same oversampling filters.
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
#include "dsp/svf.hpp"

namespace tavrin::dsp {

class Distortion final : public EffectDsp {
 public:
  enum Shaper : std::uint8_t { kSoft = 0, kHard = 1, kFold = 2 };

  // A new object at `rate` Hz: soft, drive 6 dB, tone 6000 Hz, mix 25 %, output −6 dB.
  explicit Distortion(std::uint32_t rate) noexcept;

  // "type" (0..2), "drive" (dB, 0..48), "tone" (Hz), "mix" (%), "out" (dB, −60..12). NaN values and
  // unknown ids are ignored.
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;

  // The shaper's output f(x) and its antiderivative F(x).
  static double shape(std::uint8_t type, double x) noexcept;
  static double shape_int(std::uint8_t type, double x) noexcept;

 private:
  struct Channel {
    shaping::AdaaMemory adaa;
    svf::State tone;
  };

  void update_gain_targets() noexcept;
  void update_tone() noexcept;
  // True if `frames` are silence and the effect is at rest: parameters settled, the filters' states zero
  // and the shaper's memories at zero. The output is then silence and the state stays as it is.
  bool silent_at_rest(std::span<const StereoFrame> frames) const noexcept;

  HalfbandCoefs hb_;
  std::array<Channel, 2> ch_{};
  // The half-band filters of the wet and the dry path of both channels, lanes: wet left, wet right,
  // dry left, dry right.
  HalfbandUp4 up_{};
  HalfbandDown4 down_{};
  svf::Coefs tone_coefs_{};
  SmoothedParam drive_gain_, out_gain_, tone_note_, mix_;
  float rate_;
  float drive_db_ = 6.0f;
  float out_db_ = -6.0f;
  std::uint8_t type_ = kSoft;
  bool dirty_ = true;
  bool primed_ = false;
};

}  // namespace tavrin::dsp
