// The "eq" insert effect: four bands in series (low shelf, bell or high shelf each) on a trapezoidal
// state-variable filter in double precision, and `band_coefs`, the same coefficients for the equalizer
// graph.
//
// Threads: `ParametricEq` is built on the control side; set_param, process and reset run on the owning
// thread and never allocate, lock or throw. `band_coefs` and `band_magnitude` are pure (any thread).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/dsp.hpp"
#include "dsp/smoothing.hpp"
#include "model/params.hpp"

namespace tavrin::dsp {

enum class EqBandType : std::uint8_t { LowShelf = 0, Bell = 1, HighShelf = 2 };

// The coefficients of one band: warped frequency g, damping k, integrator coefficients a1..a3 and the
// output mix m0·input + m1·band-pass + m2·low-pass.
struct BandCoefs {
  double g = 0.0, k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, m0 = 1.0, m1 = 0.0, m2 = 0.0;
};

// Coefficients of a band of `type` at frequency `freq` Hz (limited to [10, 0.49·rate]), gain `gain_db` and
// quality `q` at `rate` Hz.
BandCoefs eq_band_coefs(EqBandType type, double freq, double gain_db, double q, double rate) noexcept;

// The coefficients of band `band` (0..3; larger counts as 3) for an effect slot's parameter map at
// `sample_rate` Hz, from the stored values (not smoothed), missing ones at their defaults. This is what
// the running effect settles on.
BandCoefs band_coefs(const model::ParamMap& params, std::size_t band, std::uint32_t sample_rate) noexcept;

// |H| of one band at `freq` Hz for a filter running at `sample_rate` Hz.
double band_magnitude(const BandCoefs& c, double freq, double sample_rate) noexcept;

class ParametricEq final : public EffectDsp {
 public:
  // A new equalizer at `rate` Hz: bands at 80, 350, 2500 and 10000 Hz (low shelf, bell, bell, high shelf),
  // all at 0 dB and Q 0.707.
  explicit ParametricEq(std::uint32_t rate) noexcept;

  // "b1_type" … "b4_q": type (0..2), frequency (Hz), gain (dB), Q. NaN values and unknown ids are ignored.
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;

 private:
  struct Band {
    BandCoefs c;
    std::array<double, 2> ic1{}, ic2{};  // left, right
    SmoothedParam pitch, gain, q;
    EqBandType type = EqBandType::Bell;
    bool dirty = true;
  };

  std::array<Band, 4> bands_;
  float rate_;
  bool primed_ = false;
};

}  // namespace tavrin::dsp
