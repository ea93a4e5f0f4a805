// Factory drum recipes. All arithmetic is 32-bit except oscillator phases and the sine evaluation.
#include "dsp/drums.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace tavrin::dsp::drums {

// Renders drum hits offline: a recipe fills a buffer sample by sample, deriving the time t from
// the index, shaping sines, square waves and filtered noise with exponential decays, then hands
// the buffer to finish, which fades its edges and scales its peak. Oscillators, filters and noise
// generators are locals that start from fixed phases, zero state and fixed seeds, so no state
// carries over between calls and a repeated call gives the same samples. canonical_drum_name turns
// a written name or alias into the part of a table id after the prefix, and synthesize picks the
// recipe and its settings by that same string. A new drum therefore needs both a table entry and a
// branch in synthesize.
const std::array<DrumSound, 17> SOUNDS = {{
    {"factory:drums/kick", "Kick", "Kick", 0},
    {"factory:drums/kick-sub", "Sub Kick", "Kick", 0},
    {"factory:drums/snare", "Snare", "Snare", 0},
    {"factory:drums/snare-tight", "Tight Snare", "Snare", 0},
    {"factory:drums/clap", "Clap", "Clap", 0},
    {"factory:drums/rim", "Rim Shot", "Snare", 0},
    {"factory:drums/hat-closed", "Closed Hat", "Hat", 1},
    {"factory:drums/hat-open", "Open Hat", "Hat", 1},
    {"factory:drums/cymbal", "Cymbal", "Cymbal", 0},
    {"factory:drums/tom-low", "Low Tom", "Tom", 0},
    {"factory:drums/tom-mid", "Mid Tom", "Tom", 0},
    {"factory:drums/tom-high", "High Tom", "Tom", 0},
    {"factory:drums/conga-low", "Low Conga", "Percussion", 0},
    {"factory:drums/conga-high", "High Conga", "Percussion", 0},
    {"factory:drums/cowbell", "Cowbell", "Percussion", 0},
    {"factory:drums/clave", "Clave", "Percussion", 0},
    {"factory:drums/shaker", "Shaker", "Percussion", 0},
}};

// Aliases are rewritten first, then the result must equal a table entry exactly, case included:
// "hihat" gives "hat-closed", "Kick" gives nothing. The view returned is cut from the table's id,
// not from `written`, so it does not depend on the caller's string staying alive.
std::optional<std::string_view> canonical_drum_name(std::string_view written) noexcept {
  std::string_view name = written;
  if (name == "hat" || name == "hihat" || name == "hat-close") {
    name = "hat-closed";
  } else if (name == "openhat" || name == "hat-opened") {
    name = "hat-open";
  } else if (name == "crash") {
    name = "cymbal";
  } else if (name == "rimshot") {
    name = "rim";
  } else if (name == "tom") {
    name = "tom-mid";
  }
  for (const DrumSound& s : SOUNDS) {
    // Each id must be at least as long as the prefix: substr throws when its start is past the
    // end, and in a noexcept function that ends the program.
    std::string_view canonical = s.id.substr(kDrumPrefix.size());
    if (canonical == name) return canonical;
  }
  return std::nullopt;
}

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Xorshift noise, one value per sample in [-1, 1).
class Noise {
 public:
  // The seed must not be zero: the shifts and xors would keep the state at zero and next would
  // return -1 forever.
  explicit Noise(std::uint32_t seed) : x_(seed) {}
  float next() noexcept {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    // The top 24 bits fit a float exactly, so nothing rounds up to 1: state 0xFFFFFFFF gives 2 ·
    // (1 − 2^-24) − 1 = 1 − 2^-23.
    return static_cast<float>(x_ >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
  }

 private:
  std::uint32_t x_;
};

// Holds a cutoff below half the sample rate: at 16000 Hz a request for 9200 becomes 7200. The
// floor of 10 Hz is applied last, so it wins if the two limits cross.
float capped(float fc, float rate) {
  return std::max(std::min(fc, 0.45f * rate), 10.0f);
}

// Trapezoidal state-variable filter.
class Svf {
 public:
  struct Out {
    float low, band, high;
  };
  Svf(float fc, float k, float rate) : k_(k) {
    // At half the sample rate the tangent below has its pole, so the cutoff stops just short of
    // it; at 8000 Hz a cutoff of 7000 becomes 3920.
    fc = std::min(fc, 0.49f * rate);
    const float g = std::tan(kPi * fc / rate);
    // The three factors solve the filter's feedback loop within the current sample, so tick needs
    // no iteration and no extra delay. They are fixed for the filter's lifetime.
    a1_ = 1.0f / (1.0f + g * (g + k));
    a2_ = g * a1_;
    a3_ = g * a2_;
  }
  Out tick(float x) noexcept {
    const float d = x - ic2_;
    const float b = a1_ * ic1_ + a2_ * d;
    const float l = ic2_ + a2_ * ic1_ + a3_ * d;
    // Both outputs must be computed from the old states before either state moves on; each new
    // state is twice the output less the old state, the trapezoidal rule.
    ic1_ = 2.0f * b - ic1_;
    ic2_ = 2.0f * l - ic2_;
    // A decaying state would otherwise drift into denormal floats, which many processors handle
    // slowly.
    if (std::fabs(ic1_) < 1e-15f) ic1_ = 0.0f;
    if (std::fabs(ic2_) < 1e-15f) ic2_ = 0.0f;
    // Scaling by the damping gives the band output unit gain at its centre whatever the Q, and
    // makes low + band + high add up to the input.
    const float band = k_ * b;
    return {l, band, x - band - l};
  }
  // Each of these three advances the filter by one sample, so call just one of them per sample;
  // use tick when several outputs are needed.
  float low(float x) noexcept { return tick(x).low; }
  float band(float x) noexcept { return tick(x).band; }
  float high(float x) noexcept { return tick(x).high; }

 private:
  float k_;
  float a1_ = 0, a2_ = 0, a3_ = 0;
  float ic1_ = 0, ic2_ = 0;
};

// Damping values (1/Q).
constexpr float kQ07 = 1.0f / 0.7f;
constexpr float kQ08 = 1.0f / 0.8f;
constexpr float kQ06 = 1.0f / 0.6f;
constexpr float kQ11 = 1.0f / 1.1f;
constexpr float kQ09 = 1.0f / 0.9f;
constexpr float kQ13 = 1.0f / 1.3f;
constexpr float kQ15 = 1.0f / 1.5f;
constexpr float kQ2 = 1.0f / 2.0f;

class Sine {
 public:
  // The phase counts cycles, not radians: 0.25 starts at the sine's peak.
  explicit Sine(double phase = 0.0) : phase_(phase) {}
  // The sample at the current phase; then the phase advances by f / rate.
  float tick(float f, float rate) noexcept {
    const float v = static_cast<float>(std::sin(kTwoPi * phase_));
    // Accumulating the phase keeps the wave continuous while f glides. One subtraction is enough
    // to wrap it as long as f is below the sample rate.
    phase_ += static_cast<double>(f / rate);
    if (phase_ >= 1.0) phase_ -= 1.0;
    return v;
  }

 private:
  double phase_;
};

// Smooths a jump from -1 to 1 at phase 0 over one sample on either side, with q the phase and d
// the phase step per sample. At q = 0 it gives -1, turning the naive 1 into the midpoint 0; at q =
// d/2 it gives -0.25, and beyond one step it is 0.
double step_correction(double q, double d) noexcept {
  if (q < d) {
    const double u = q / d;
    return 2.0 * u - u * u - 1.0;
  }
  if (q > 1.0 - d) {
    const double u = (q - 1.0) / d;
    return u * u + 2.0 * u + 1.0;
  }
  return 0.0;
}

// Band-limited square; advances `phase`.
double square_tick(double& phase, float f, float rate) noexcept {
  const double d = static_cast<double>(f / rate);
  const double naive = phase < 0.5 ? 1.0 : -1.0;
  // Shifted by half a cycle, the falling edge at phase 0.5 lands at 0, so the same correction
  // serves it, subtracted because that jump goes down.
  double p2 = phase + 0.5;
  if (p2 >= 1.0) p2 -= 1.0;
  const double out = naive + step_correction(phase, d) - step_correction(p2, d);
  phase += d;
  if (phase >= 1.0) phase -= 1.0;
  return out;
}

// Truncates to whole samples. A negative, zero or NaN product yields 0, which also avoids
// converting a negative float to an unsigned type.
std::size_t sample_count(float rate, float length) {
  const float n = rate * length;
  return n > 0.0f ? static_cast<std::size_t>(n) : 0;
}

// 1 at t = 0 and about 0.37 at t = tau, both in seconds; tau must be above zero.
inline float decay(float t, float tau) {
  return std::exp(-t / tau);
}

}  // namespace

// The staggered phases start three squares in their high half and three in their low half, so they
// do not all jump together. The multiplier moves all six frequencies and keeps their ratios.
Metal::Metal(float multiplier) noexcept
    : phases_{0.0, 0.37, 0.71, 0.13, 0.55, 0.89}, multiplier_(multiplier) {}

float Metal::tick(float rate) noexcept {
  static constexpr std::array<float, 6> kFreqs = {205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f};
  float sum = 0.0f;
  for (std::size_t i = 0; i < 6; ++i) {
    sum += static_cast<float>(square_tick(phases_[i], kFreqs[i] * multiplier_, rate));
  }
  return sum / 6.0f;
}

// Fades come before the peak search, so the loudest sample left after fading is the one that
// reaches `peak`.
std::vector<float> finish(std::vector<float> s, float rate, float peak) {
  const std::size_t count = s.size();
  std::size_t n = static_cast<std::size_t>(rate * 0.00025f);
  // At least two samples are faded in, but never more than the buffer has, so an empty buffer
  // passes through.
  n = std::min(std::max<std::size_t>(n, 2), count);
  for (std::size_t i = 0; i < n; ++i) {
    // A raised cosine that skips both 0 and 1: at 48000 Hz n is 12 and the first weight is about
    // 0.015.
    const float w = 0.5f - 0.5f * std::cos(kPi * static_cast<float>(i + 1) / static_cast<float>(n + 1));
    s[i] *= w;
  }
  const std::size_t m = std::min(static_cast<std::size_t>(rate * 0.006f), count);
  for (std::size_t j = 0; j < m; ++j) {
    // Reaches exactly 0 on the last sample, so the sound ends without a click. When m is 0 the
    // loop does not run and nothing divides by it.
    const float f = 1.0f - static_cast<float>(j + 1) / static_cast<float>(m);
    s[count - m + j] *= f * f;
  }
  float largest = 0.0f;
  for (float v : s) largest = std::max(largest, std::fabs(v));
  // A silent buffer stays silent; dividing by its zero peak would fill it with NaN.
  if (largest > 0.0f) {
    const float scale = peak / largest;
    for (float& v : s) v *= scale;
  }
  return s;
}

std::vector<float> kick(float rate, float f0, float dec, float length, float click) {
  const std::size_t n = sample_count(rate, length);
  std::vector<float> out(n);
  Noise noise(0xEF5248EBu);
  Svf hp(1800.0f, kQ07, rate), lp(7000.0f, kQ07, rate);
  Sine osc;
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / rate;
    // The pitch starts at 5.5 times f0 and falls in two stages, a fast one and a slower one: with
    // f0 = 47 it drops from 258.5 Hz towards 47.
    const float f = f0 * (1.0f + 3.2f * decay(t, 0.012f) + 1.3f * decay(t, 0.045f));
    const float body = (0.85f * decay(t, dec) + 0.15f * decay(t, 0.25f * dec)) * osc.tick(f, rate);
    const float c = click * 0.9f * decay(t, 0.005f) * lp.low(hp.high(noise.next()));
    // tanh rounds off the peaks and bounds the mix within ±1; the final level comes from finish.
    out[i] = std::tanh(1.6f * (body + c));
  }
  return finish(std::move(out), rate, 0.92f);
}

std::vector<float> snare(float rate, float f0, float tone_decay, float noise_decay, float snap) {
  const std::size_t n = sample_count(rate, 0.45f);
  std::vector<float> out(n);
  Noise noise(0xC214733Fu);
  Svf bp(4600.0f, kQ06, rate), hp(1400.0f, kQ08, rate);
  Sine a, b;
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / rate;
    const float p = 1.0f + 0.6f * decay(t, 0.009f);
    const float sa = a.tick(f0 * p, rate);
    const float sb = b.tick(1.79f * f0 * p, rate);
    const float tone = 0.7f * decay(t, tone_decay) * sa + 0.35f * decay(t, 0.55f * tone_decay) * sb;
    const float x = noise.next();
    const float rattle = 0.8f * bp.band(x) + 0.6f * hp.high(x);
    const float env = 0.75f * decay(t, noise_decay) + 0.25f * decay(t, 2.6f * noise_decay);
    // `snap` trades tone for noise: at 0 the weights are 1 and 0.55, at 1 they are 0.65 and 1.
    out[i] = std::tanh(1.5f * ((1.0f - 0.35f * snap) * tone + (0.55f + 0.45f * snap) * env * rattle));
  }
  return finish(std::move(out), rate, 0.9f);
}

std::vector<float> hat(float rate, float dec, float length) {
  const std::size_t n = sample_count(rate, length);
  std::vector<float> out(n);
  Noise noise(0x653C4A61u);
  Metal metal_bank(1.0f);
  // These cutoffs are high enough to need the cap: at 11025 Hz all three filters end up at about
  // 4961 Hz.
  Svf bp(capped(9200.0f, rate), kQ11, rate);
  Svf hp(capped(6800.0f, rate), kQ09, rate);
  Svf air_hp(capped(5200.0f, rate), kQ07, rate);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / rate;
    const float m = metal_bank.tick(rate);
    const float metal = 0.6f * m + 3.0f * bp.band(m);
    const float body = hp.high(metal);
    const float air = 0.22f * air_hp.high(noise.next());
    out[i] = (decay(t, dec) + 0.5f * decay(t, 0.004f)) * (body + air);
  }
  return finish(std::move(out), rate, 0.6f);
}

std::vector<float> cymbal(float rate) {
  const std::size_t n = sample_count(rate, 2.2f);
  std::vector<float> out(n);
  Noise noise(0x6A9219F6u);
  Metal m1(1.0f), m2(1.342f);
  Svf bp(3700.0f, kQ08, rate);
  Svf hp(capped(7600.0f, rate), kQ08, rate);
  Svf noise_hp(4200.0f, kQ07, rate);
  Svf out_hp(2800.0f, kQ07, rate);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / rate;
    const float x = m1.tick(rate) + 0.8f * m2.tick(rate);
    const float a = 1.3f * decay(t, 0.28f) * bp.band(x);
    // This higher band decays more slowly than the one around 3700 Hz above, so the sound grows
    // thinner and brighter as it rings.
    const float b = 2.2f * decay(t, 0.62f) * hp.high(x);
    const float c = 0.3f * decay(t, 0.4f) * noise_hp.high(noise.next());
    const float y = out_hp.high(a + b + c);
    // The attack boost, 1.8 at t = 0, is applied after the last filter so that the filter does not
    // smear it.
    out[i] = y * (1.0f + 0.8f * decay(t, 0.006f));
  }
  return finish(std::move(out), rate, 0.6f);
}

std::vector<float> tom(float rate, float f0, float dec, float length) {
  const std::size_t n = sample_count(rate, length);
  std::vector<float> out(n);
  Noise noise(0xB774B954u);
  Svf lp(2400.0f, kQ07, rate);
  Sine a, b;
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / rate;
    // Both sines share this glide, from 1.75 times their pitch down to 1, so their 1.5 ratio holds
    // throughout.
    const float p = 1.0f + 0.75f * decay(t, 0.03f);
    const float sa = a.tick(f0 * p, rate);
    const float sb = b.tick(1.5f * f0 * p, rate);
    const float nz = lp.low(noise.next());
    out[i] = std::tanh(
        1.3f * (decay(t, dec) * sa + 0.2f * decay(t, 0.3f * dec) * sb + 0.25f * decay(t, 0.012f) * nz));
  }
  return finish(std::move(out), rate, 0.85f);
}

std::vector<float> conga(float rate, float f0, float dec) {
  const std::size_t n = sample_count(rate, 0.4f);
  std::vector<float> out(n);
  Noise noise(0xB20D714Bu);
  // The noise band follows the drum's pitch: f0 = 196 puts it at 784 Hz.
  Svf bp(std::max(4.0f * f0, 10.0f), kQ15, rate);
  Sine osc;
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / rate;
    const float f = f0 * (1.0f + 0.18f * decay(t, 0.012f));
    const float s = osc.tick(f, rate);
    out[i] = decay(t, dec) * s + 0.7f * decay(t, 0.006f) * bp.band(noise.next());
  }
  return finish(std::move(out), rate, 0.8f);
}

std::vector<float> clap(float rate) {
  const std::size_t n = sample_count(rate, 0.55f);
  std::vector<float> out(n);
  Noise noise(0x01FBEE3Bu);
  Svf bp(1150.0f, kQ13, rate), hp(650.0f, kQ07, rate);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / rate;
    const float nz = noise.next();
    const float x = 0.12f * nz + 2.0f * bp.band(nz);
    const float y = hp.high(x);
    float env;
    // Three bursts start at 0, 10.5 and 21.5 ms, and a longer tail at 32 ms. Each branch relies on
    // the earlier ones having ruled out smaller t and subtracts its own start time, so the
    // envelope jumps back up from about 0.15. Noise and filters run on across the bursts, silent
    // gap included.
    if (t < 0.0105f) {
      env = std::exp(-t / 0.0055f);
    } else if (t < 0.021f) {
      env = std::exp(-(t - 0.0105f) / 0.0055f);
    } else if (t < 0.0215f) {
      env = 0.0f;
    } else if (t < 0.032f) {
      env = std::exp(-(t - 0.0215f) / 0.0055f);
    } else {
      env = 0.9f * std::exp(-(t - 0.032f) / 0.075f);
    }
    out[i] = env * y;
  }
  return finish(std::move(out), rate, 0.85f);
}

std::vector<float> rim(float rate) {
  const std::size_t n = sample_count(rate, 0.09f);
  std::vector<float> out(n);
  Noise noise(0xB64D1526u);
  Svf bp(2600.0f, kQ2, rate);
  Sine hi, lo;
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / rate;
    // The weights add up to 1, so the tone stays within ±1 before the drive.
    const float tone = 0.45f * hi.tick(1667.0f, rate) + 0.55f * lo.tick(455.0f, rate);
    const float click = 1.2f * decay(t, 0.002f) * bp.band(noise.next());
    out[i] = std::tanh(2.0f * (decay(t, 0.011f) * tone + click));
  }
  return finish(std::move(out), rate, 0.8f);
}

std::vector<float> cowbell(float rate) {
  const std::size_t n = sample_count(rate, 0.5f);
  std::vector<float> out(n);
  double p1 = 0.0, p2 = 0.31;
  // The band sits above both fundamentals and brings out odd harmonics of the squares: 3 · 800 =
  // 2400 and 5 · 540 = 2700 Hz.
  Svf bp(2640.0f, kQ11, rate);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / rate;
    const float x =
        static_cast<float>(square_tick(p1, 540.0f, rate)) + static_cast<float>(square_tick(p2, 800.0f, rate));
    const float y = 0.2f * x + bp.band(x);
    out[i] = y * (0.65f * decay(t, 0.012f) + 0.35f * decay(t, 0.095f));
  }
  return finish(std::move(out), rate, 0.75f);
}

std::vector<float> clave(float rate) {
  const std::size_t n = sample_count(rate, 0.16f);
  std::vector<float> out(n);
  // Starting the main sine at its peak gives an immediate attack, softened only by the short fade
  // in finish.
  Sine a(0.25), b;
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / rate;
    const float sa = a.tick(2470.0f, rate);
    const float sb = b.tick(6817.2f, rate);
    out[i] = decay(t, 0.022f) * (sa + 0.12f * decay(t, 0.004f) * sb);
  }
  return finish(std::move(out), rate, 0.75f);
}

std::vector<float> shaker(float rate) {
  const std::size_t n = sample_count(rate, 0.16f);
  std::vector<float> out(n);
  Noise noise(0x1E24C44Fu);
  Svf bp(capped(7800.0f, rate), 1.0f, rate);
  Svf hp(capped(5200.0f, rate), kQ09, rate);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / rate;
    const float x = noise.next();
    const float s = bp.band(x) + 0.5f * hp.high(x);
    // Rises over 6 ms and is squared below, so halfway, at 3 ms, the gain is 0.25. The decay is
    // held at 1 until the same 6 ms, so the two do not overlap.
    const float a = std::min((static_cast<float>(i + 1) / rate) / 0.006f, 1.0f);
    out[i] = a * a * std::exp(-std::max(t - 0.006f, 0.0f) / 0.035f) * s;
  }
  return finish(std::move(out), rate, 0.55f);
}

// Takes canonical names only: an alias such as "hihat" matches nothing here, so resolve it with
// canonical_drum_name first. An unknown name gives an empty vector, not an error.
std::vector<float> synthesize(std::string_view name, float rate) {
  if (name == "kick") return kick(rate, 47.0f, 0.19f, 0.55f, 1.0f);
  if (name == "kick-sub") return kick(rate, 41.0f, 0.55f, 1.5f, 0.35f);
  if (name == "snare") return snare(rate, 182.0f, 0.13f, 0.085f, 0.55f);
  if (name == "snare-tight") return snare(rate, 228.0f, 0.07f, 0.05f, 0.8f);
  if (name == "clap") return clap(rate);
  if (name == "rim") return rim(rate);
  if (name == "hat-closed") return hat(rate, 0.032f, 0.16f);
  if (name == "hat-open") return hat(rate, 0.26f, 0.9f);
  if (name == "cymbal") return cymbal(rate);
  if (name == "tom-low") return tom(rate, 86.0f, 0.26f, 0.85f);
  if (name == "tom-mid") return tom(rate, 124.0f, 0.21f, 0.7f);
  if (name == "tom-high") return tom(rate, 176.0f, 0.17f, 0.6f);
  if (name == "conga-low") return conga(rate, 196.0f, 0.11f);
  if (name == "conga-high") return conga(rate, 294.0f, 0.085f);
  if (name == "cowbell") return cowbell(rate);
  if (name == "clave") return clave(rate);
  if (name == "shaker") return shaker(rate);
  return {};
}

}  // namespace tavrin::dsp::drums
