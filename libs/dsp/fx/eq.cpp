/*
 * Turns equalizer settings into filter coefficients, runs four filters in series over stereo
 * audio, and computes the gain curve of a single band. Playback and the graph share eq_band_coefs,
 * so both follow the same response. Setting a parameter only stores a target or marks a band
 * dirty; process then moves the values frame by frame and recomputes coefficients while anything
 * is changing. Samples pass from band to band in double precision, and each band's two integrator
 * states carry over from block to block.
 */
#include "dsp/fx/eq.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tavrin::dsp {

namespace {

EqBandType type_of(float value) noexcept {
  const std::uint32_t i = choice_index(value);
  return i == 0 ? EqBandType::LowShelf : (i == 1 ? EqBandType::Bell : EqBandType::HighShelf);
}

// An id without a descriptor gives 0, which the clamps in band_coefs then lift into range, for
// example a frequency of 0 to 10 Hz.
float default_of(std::string_view id) noexcept {
  const model::ParamDesc* d = model::find_param(model::effect_params(model::EffectKind::Eq), id);
  return d != nullptr ? d->default_value : 0.0f;
}

}  // namespace

BandCoefs eq_band_coefs(EqBandType type, double freq, double gain_db, double q, double rate) noexcept {
  // The square of a is the linear gain: +12 dB gives a ≈ 1.995 and a·a ≈ 3.98.
  const double a = std::pow(10.0, gain_db / 40.0);
  // Staying below half the rate keeps the tangent finite and positive; at 48000 Hz the limit is
  // 23520 Hz.
  const double f = std::min(std::max(freq, 10.0), 0.49 * rate);
  const double t = std::tan(std::numbers::pi * f / rate);
  const double qq = std::max(q, 0.05);
  // Shelves cap Q at 2, so their damping never falls below 0.5 and a higher setting changes
  // nothing more.
  const double kshelf = 1.0 / std::min(qq, 2.0);
  BandCoefs c;
  switch (type) {
    case EqBandType::LowShelf:
      // Shifting g by the root of a puts half the decibels at `freq`: a +12 dB shelf gives +6 dB
      // there. The high shelf shifts the other way for the same result.
      c.g = t / std::sqrt(a);
      c.k = kshelf;
      c.m0 = 1.0;
      c.m1 = c.k * (a - 1.0);
      c.m2 = a * a - 1.0;
      break;
    case EqBandType::Bell:
      c.g = t;
      // With a in the damping, a cut is the exact inverse of a boost of equal size and Q.
      c.k = 1.0 / (a * qq);
      c.m0 = 1.0;
      c.m1 = c.k * (a * a - 1.0);
      c.m2 = 0.0;
      break;
    case EqBandType::HighShelf:
      c.g = t * std::sqrt(a);
      c.k = kshelf;
      c.m0 = a * a;
      c.m1 = c.k * (1.0 - a) * a;
      c.m2 = 1.0 - a * a;
      break;
  }
  c.a1 = 1.0 / (c.g * (c.g + c.k) + 1.0);
  c.a2 = c.g * c.a1;
  c.a3 = c.g * c.a2;
  return c;
}

BandCoefs band_coefs(const model::ParamMap& params, std::size_t band, std::uint32_t sample_rate) noexcept {
  // Three characters of prefix leave room for a name of at most five; each call of `value`
  // overwrites the previous name.
  char id[8] = {'b', static_cast<char>('1' + std::min<std::size_t>(band, 3)), '_'};
  auto value = [&](std::string_view name) {
    std::copy(name.begin(), name.end(), id + 3);
    const std::string_view key(id, 3 + name.size());
    const float* v = model::find_stored(params, key);
    // A NaN in the map is no value the effect would take: the graph shows the default instead.
    return v != nullptr && !std::isnan(*v) ? *v : default_of(key);
  };
  const EqBandType type = type_of(value("type"));
  const float freq = std::clamp(value("freq"), 10.0f, 22000.0f);
  const float gain = std::clamp(value("gain"), -18.0f, 18.0f);
  const float q = std::clamp(value("q"), 0.1f, 30.0f);
  return eq_band_coefs(type, freq, gain, q, static_cast<double>(sample_rate));
}

// Needs a non-zero c.g, which a default BandCoefs lacks. At 0 Hz the result is |m0 + m2|, so a +12
// dB low shelf gives about 3.98.
double band_magnitude(const BandCoefs& c, double freq, double sample_rate) noexcept {
  // The trapezoidal filter is the analogue section under the bilinear map: s = j·tan(π·f/fs)/g.
  const std::complex<double> s(0.0, std::tan(std::numbers::pi * freq / sample_rate) / c.g);
  const std::complex<double> den = s * s + c.k * s + 1.0;
  return std::abs(c.m0 + c.m1 * s / den + c.m2 / den);
}

ParametricEq::ParametricEq(std::uint32_t rate) noexcept : rate_(static_cast<float>(rate)) {
  constexpr float freqs[] = {80.0f, 350.0f, 2500.0f, 10000.0f};
  // The frequencies above as note numbers, 69 being 440 Hz, because the smoother glides in pitch.
  constexpr float notes[] = {39.48682f, 65.03822f, 99.07623f, 123.07623f};
  constexpr EqBandType types[] = {EqBandType::LowShelf, EqBandType::Bell, EqBandType::Bell,
                                  EqBandType::HighShelf};
  for (std::size_t i = 0; i < 4; ++i) {
    Band& b = bands_[i];
    const double f = std::min(static_cast<double>(freqs[i]), 0.49 * rate);
    b.c.g = std::tan(std::numbers::pi * f / rate);
    b.c.k = 1.4144271570014144;
    b.c.a1 = 1.0 / (b.c.g * (b.c.g + b.c.k) + 1.0);
    b.c.a2 = b.c.g * b.c.a1;
    b.c.a3 = b.c.g * b.c.a2;
    b.pitch = SmoothedParam::make(notes[i], 0.02, rate, 0.001f);
    b.gain = SmoothedParam::make(0.0f, 0.02, rate, 0.0001f);
    b.q = SmoothedParam::make(0.707f, 0.02, rate, 0.0001f);
    b.type = types[i];
    b.dirty = true;
  }
}

void ParametricEq::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  // The length test comes first, so the indexing below stays in bounds.
  if (id.size() < 4 || id[0] != 'b' || id[2] != '_' || id[1] < '1' || id[1] > '4') return;
  Band& b = bands_[static_cast<std::size_t>(id[1] - '1')];
  const std::string_view name = id.substr(3);
  if (name == "type") {
    b.type = type_of(value);
    b.dirty = true;
  } else if (name == "freq") {
    b.pitch.set_target(hz_to_note(std::clamp(value, 10.0f, 22000.0f)));
  } else if (name == "gain") {
    b.gain.set_target(std::clamp(value, -18.0f, 18.0f));
  } else if (name == "q") {
    b.q.set_target(std::clamp(value, 0.1f, 30.0f));
  }
}

void ParametricEq::process(std::span<StereoFrame> frames) noexcept {
  if (frames.empty()) return;
  // The first block after construction or reset starts at the targets instead of gliding to them.
  if (!primed_) {
    for (Band& b : bands_) {
      b.pitch.snap();
      b.gain.snap();
      b.q.snap();
      b.dirty = true;
    }
    primed_ = true;
  }
  // With every band settled at 0 dB the frames pass as they are (the 64-bit round trip below changes no
  // value) and the bands hold no state.
  bool flat = true;
  for (const Band& b : bands_) {
    flat =
        flat && !b.dirty && b.pitch.settled() && b.gain.settled() && b.q.settled() && b.gain.current == 0.0f;
  }
  if (flat) {
    for (Band& b : bands_) {
      b.ic1 = {0.0, 0.0};
      b.ic2 = {0.0, 0.0};
    }
    return;
  }
  const double rate = rate_;
  // Band by band over the whole block (each band only needs the previous band's output of the same frame),
  // in 64-frame pieces of double-precision frames.
  constexpr std::size_t kPiece = 64;
  std::array<std::array<double, 2>, kPiece> x;
  for (std::size_t at = 0; at < frames.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, frames.size() - at);
    for (std::size_t j = 0; j < n; ++j) x[j] = {frames[at + j].left, frames[at + j].right};
    for (Band& b : bands_) {
      const bool settled = !b.dirty && b.pitch.settled() && b.gain.settled() && b.q.settled();
      if (settled && b.gain.current == 0.0f) {  // a flat band passes the frames and holds no state
        b.ic1 = {0.0, 0.0};
        b.ic2 = {0.0, 0.0};
        continue;
      }
      for (std::size_t j = 0; j < n; ++j) {
        // A dirty band with settled parameters enters here for one frame only.
        if (b.dirty || !b.pitch.settled() || !b.gain.settled() || !b.q.settled()) {
          const float pitch = b.pitch.step();
          const float gain = b.gain.step();
          const float q = b.q.step();
          const double f = 440.0 * std::exp2((static_cast<double>(pitch) - 69.0) / 12.0);
          b.c = eq_band_coefs(b.type, f, gain, q, rate);
          b.dirty = false;
        }
        // Tested per frame because a glide can reach 0 dB inside a piece. There m0 is 1 and m1 and
        // m2 are 0, so skipping the filter gives the same output.
        if (b.gain.current == 0.0f) {
          b.ic1 = {0.0, 0.0};
          b.ic2 = {0.0, 0.0};
          continue;
        }
        for (std::size_t c = 0; c < 2; ++c) {
          // Both outputs must be computed from the old states before either state is updated.
          const double d = x[j][c] - b.ic2[c];
          const double bp = b.c.a1 * b.ic1[c] + b.c.a2 * d;
          const double lp = b.ic2[c] + b.c.a2 * b.ic1[c] + b.c.a3 * d;
          b.ic1[c] = flush_small(2.0 * bp - b.ic1[c]);
          b.ic2[c] = flush_small(2.0 * lp - b.ic2[c]);
          x[j][c] = b.c.m0 * x[j][c] + b.c.m1 * bp + b.c.m2 * lp;
        }
      }
    }
    for (std::size_t j = 0; j < n; ++j) {
      frames[at + j].left = static_cast<float>(x[j][0]);
      frames[at + j].right = static_cast<float>(x[j][1]);
    }
  }
  // A NaN or infinity in a state would feed back into later blocks, so both states of that channel
  // restart from zero; the other channel keeps its own.
  for (Band& b : bands_) {
    for (std::size_t c = 0; c < 2; ++c) {
      if (!std::isfinite(b.ic1[c]) || !std::isfinite(b.ic2[c])) b.ic1[c] = b.ic2[c] = 0.0;
    }
  }
}

// Parameter targets survive; the next process call jumps to them and recomputes the coefficients.
void ParametricEq::reset() noexcept {
  for (Band& b : bands_) {
    b.ic1 = {0.0, 0.0};
    b.ic2 = {0.0, 0.0};
  }
  primed_ = false;
}

}  // namespace tavrin::dsp
