/*
 * Computes filter responses directly from formulas, without running samples through State. Both
 * magnitude functions map frequencies through the same tangent warping and evaluate second-order
 * sections at the ratio to the cutoff or formant centre. formant_magnitude takes its centres,
 * bandwidths and gains from vowel_formants, which blends neighbouring rows of kVowels.
 */
#include "dsp/svf.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tavrin::dsp::svf {

const std::array<std::array<Formant, 3>, 5> kVowels = {{
    {{{650, 80, 0}, {1080, 90, -6}, {2650, 120, -12}}},
    {{{400, 70, 0}, {1700, 80, -10}, {2600, 100, -12}}},
    {{{290, 60, 0}, {2050, 90, -14}, {2850, 100, -16}}},
    {{{430, 70, 0}, {820, 80, -6}, {2600, 100, -20}}},
    {{{330, 60, 0}, {700, 70, -12}, {2450, 100, -24}}},
}};

std::array<Formant, 3> vowel_formants(float vowel) noexcept {
  const float v = std::isnan(vowel) ? 0.0f : std::clamp(vowel, 0.0f, 4.0f);
  // Capped at 3 so that row i + 1 exists: vowel 4 gives i = 3 and t = 1, which is exactly the last
  // row.
  const int i = std::min(static_cast<int>(std::floor(v)), 3);
  const float t = v - static_cast<float>(i);
  std::array<Formant, 3> out{};
  for (int j = 0; j < 3; ++j) {
    const Formant& a = kVowels[i][j];
    const Formant& b = kVowels[i + 1][j];
    // Halfway between 650 and 400 Hz this gives about 510 Hz, the geometric mean, not 525.
    out[j].freq = a.freq * std::pow(b.freq / a.freq, t);
    out[j].bandwidth = a.bandwidth * std::pow(b.bandwidth / a.bandwidth, t);
    out[j].gain_db = std::pow(10.0f, (a.gain_db + (b.gain_db - a.gain_db) * t) / 20.0f);
  }
  return out;
}

namespace {

using C = std::complex<double>;

C section(std::uint8_t type, double k, double r) {
  // The denominator s² + k·s + 1 at s = j·r. At the cutoff r is 1, so the low-pass magnitude is
  // 1/k and the band-pass is 1.
  const C d(1.0 - r * r, k * r);
  const C lp = 1.0 / d;
  const C bp = k * C(0.0, r) / d;
  switch (type) {
    case kLowpass:
      return lp;
    case kHighpass:
      return 1.0 - bp - lp;
    default:
      return bp;
  }
}

}  // namespace

double magnitude(std::uint8_t type, bool slope24, double cutoff, double q, double freq,
                 double sample_rate) noexcept {
  const double fs = sample_rate;
  const double fc = std::min(std::max(cutoff, 10.0), 0.49 * fs);  // no precondition on fs
  const double g = std::tan(std::numbers::pi * fc / fs);
  const double w = std::tan(std::numbers::pi * std::min(freq, 0.4999 * fs) / fs);
  const double r = w / g;
  const double kq = 1.0 / std::max(q, 0.05);
  if (!slope24) return std::abs(section(type, kq, r));
  const bool bandpass = type != kLowpass && type != kHighpass;
  // The band-pass repeats one section. The others pair a fixed damping with one that follows q: at
  // q = 0.7071, k2 is about 0.765, completing a fourth-order Butterworth.
  const double k1 = bandpass ? kq : 1.8477590386710492;
  const double k2 =
      bandpass ? kq : 1.0 / std::max(static_cast<double>(static_cast<float>(q)) * 1.847759, 0.05);
  return std::abs(section(type, k1, r)) * std::abs(section(type, k2, r));
}

double formant_magnitude(float vowel, float resonance, double freq, double sample_rate) noexcept {
  const auto f = vowel_formants(vowel);
  const double fs = sample_rate;
  const double w = std::tan(std::numbers::pi * std::min(freq, 0.4999 * fs) / fs);
  C sum(0.0, 0.0);
  for (const auto& formant : f) {
    const float qf = std::clamp(resonance * formant.freq / formant.bandwidth * 0.25f, 0.5f, 60.0f);
    const double k = 1.0 / static_cast<double>(qf);
    const double g = std::tan(std::numbers::pi * std::min(static_cast<double>(formant.freq), 0.49 * fs) / fs);
    const double r = w / g;
    // Summed as complex numbers, because the formants' phases can reinforce or cancel between
    // peaks. At its own centre a formant contributes exactly its gain.
    sum += static_cast<double>(formant.gain_db) * k * C(0.0, r) / C(1.0 - r * r, k * r);
  }
  return std::abs(sum);
}

}  // namespace tavrin::dsp::svf
