// The trapezoidal state-variable filter shared by the filter effect and the synthesizer, the formant
// (vowel) table, and the pure response functions the filter graph draws (callable from any thread).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace tavrin::dsp::svf {

enum : std::uint8_t { kLowpass = 0, kHighpass = 1, kBandpass = 2 };

// Damping of the first section of the 24 dB low/high-pass (fourth-order Butterworth with 1/(1.847759·Q)).
inline constexpr float kButterK1 = 1.847759f;

// One formant: centre frequency (Hz), bandwidth (Hz), gain (dB).
struct Formant {
  float freq;
  float bandwidth;
  float gain_db;
};
// Five vowel rows of three formants.
extern const std::array<std::array<Formant, 3>, 5> kVowels;

// The three formants at vowel position v (clamped to 0..4, NaN as 0): frequency and bandwidth interpolated
// geometrically between rows, gain linearly in dB; `gain_db` of the result holds the linear gain factor.
std::array<Formant, 3> vowel_formants(float v) noexcept;

// Section coefficients from g = tan(π·fc/fs) and damping k.
struct Coefs {
  float g = 0.0f, k = 1.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
  static Coefs make(float g, float k) noexcept {
    Coefs c;
    c.g = g;
    c.k = k;
    c.a1 = 1.0f / (g * (g + k) + 1.0f);
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    return c;
  }
};

// One section's state for one channel.
struct State {
  float ic1 = 0.0f, ic2 = 0.0f;

  // Runs one sample; returns (band, low).
  void tick(float a1, float a2, float a3, float x, float& band, float& low) noexcept {
    const float d = x - ic2;
    band = a1 * ic1 + a2 * d;
    low = ic2 + a2 * ic1 + a3 * d;
    float n1 = 2.0f * band - ic1;
    float n2 = 2.0f * low - ic2;
    ic1 = (n1 > -1e-15f && n1 < 1e-15f) ? 0.0f : n1;
    ic2 = (n2 > -1e-15f && n2 < 1e-15f) ? 0.0f : n2;
  }
  // Runs one sample and returns the output of the given type.
  float run(const Coefs& c, std::uint8_t type, float x) noexcept {
    float band, low;
    tick(c.a1, c.a2, c.a3, x, band, low);
    switch (type) {
      case kLowpass:
        return low;
      case kHighpass:
        return x - c.k * band - low;
      default:
        return c.k * band;
    }
  }
  // Inline: the synthesizer asks it of every voice's sections once a block.
  bool finite() const noexcept { return std::isfinite(ic1) && std::isfinite(ic2); }
  void clear() noexcept { ic1 = ic2 = 0.0f; }
};

// |H| of the filter (type 0/1/2, 12 or 24 dB) with the given cutoff and Q at `freq`.
double magnitude(std::uint8_t type, bool slope24, double cutoff, double q, double freq,
                 double sample_rate) noexcept;

// |H| of the three-formant filter at vowel position `vowel` with `resonance` at `freq`.
double formant_magnitude(float vowel, float resonance, double freq, double sample_rate) noexcept;

}  // namespace tavrin::dsp::svf
