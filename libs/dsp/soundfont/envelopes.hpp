// The SoundFont voice's envelopes and LFOs: the volume envelope (with the steal priority it gives), the
// modulation envelope and the triangle LFOs, each evaluated once per voice block. Audio thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tavrin::dsp::corvane {

inline constexpr double kLnQuiet = -6.907755278982137;  // ln 0.001
inline constexpr double kTiny = 7.006492321624085e-46;  // 2^-150

// fmod(x, p) for x ≥ 0 and p > 0, exactly: fmod is exact, and x − n·p for the floor n of the quotient is
// representable, so one fused multiply-add gives it. A quotient rounded across an integer leaves the range
// and takes the library's loop instead.
inline double remainder_of(double x, double p) {
  if (x < p) return x;
  const double n = std::floor(x / p);
  const double r = std::fma(-n, p, x);
  return n < 4503599627370496.0 && r >= 0.0 && r < p ? r : std::fmod(x, p);
}

inline double timecents(int tc) {
  return std::exp2(static_cast<double>(tc) / 1200.0);
}
inline double abs_cents_hz(int c) {
  return 8.176 * std::exp2(static_cast<double>(c) / 1200.0);
}

enum class Stage : std::uint8_t { Delay, Attack, Hold, Decay, Release };

struct VolumeEnvelope {
  double delay = 0, attack = 0, hold = 0, decay = 0, release = 0;
  double sustain = 1, decay_slope = 0, release_slope = 0;
  double rate = 48000;
  std::uint64_t frames = 0;
  Stage stage = Stage::Delay;
  double value = 0, priority = 4;
  double release_time = 0, release_value = 0;
  // The decay fell to the sustain level: it only falls further, so the level holds until the release and
  // the exponential need not be taken again.
  bool sustaining = false;

  void start(double d, double a, double h, double dc, double s, double r, double sample_rate) {
    delay = d, attack = a, hold = h, decay = dc, sustain = s, release = r, rate = sample_rate;
    decay_slope = -9.226 / decay;
    release_slope = -9.226 / release;
    sustaining = false;
    frames = 0;
    stage = Stage::Delay;
    evaluate();
  }
  void start_release() {
    release_time = static_cast<double>(frames) / rate;
    release_value = value;
    stage = Stage::Release;
  }
  // Returns false when the voice has fallen silent.
  bool evaluate() {
    // Holding the sustain level: later times keep the decay stage (they only grow), the value and the
    // priority as the last block left them.
    if (sustaining && stage == Stage::Decay) return value > 0.001;
    const double t = static_cast<double>(frames) / rate;
    if (stage != Stage::Release) {
      if (t < delay) {
        stage = Stage::Delay;
      } else if (t < delay + attack) {
        stage = Stage::Attack;
      } else if (t < delay + attack + hold) {
        stage = Stage::Hold;
      } else {
        stage = Stage::Decay;
      }
    }
    switch (stage) {
      case Stage::Delay:
        value = 0;
        priority = 4;
        return true;
      case Stage::Attack:
        value = (t - delay) / attack;
        priority = value + 3;
        return true;
      case Stage::Hold:
        value = 1;
        priority = 3;
        return true;
      case Stage::Decay: {
        const double x = decay_slope * (t - (delay + attack + hold));
        const double e = x < kLnQuiet ? 0.0 : std::exp(x);
        sustaining = e <= sustain;
        value = std::max(e, sustain);
        priority = value + 1;
        return value > 0.001;
      }
      case Stage::Release: {
        const double x = release_slope * (t - release_time);
        value = x < kLnQuiet ? 0.0 : release_value * std::exp(x);
        priority = value;
        return value > 0.001;
      }
    }
    return true;
  }
  bool advance(int n) {
    frames += static_cast<std::uint64_t>(n);
    return evaluate();
  }
};

struct ModulationEnvelope {
  double delay = 0, attack = 0, hold = 0, decay = 0, release = 0, sustain = 1;
  double rate = 48000;
  std::uint64_t frames = 0;
  Stage stage = Stage::Delay;
  double value = 0, release_value = 0, release_end = 0;
  // The decay fell below the sustain level: later times only lower it further, so the value is the
  // sustain level until the release and the time need not be taken again.
  bool sustaining = false;

  void start(double d, double a, double h, double dc, double s, double r, double sample_rate) {
    delay = d, attack = a, hold = h, decay = dc, sustain = s, release = r, rate = sample_rate;
    sustaining = false;
    frames = 0;
    stage = Stage::Delay;
    evaluate();
  }
  void start_release() {
    release_value = value;
    release_end = static_cast<double>(frames) / rate + release;
    stage = Stage::Release;
  }
  void evaluate() {
    if (sustaining && stage == Stage::Decay) return;
    const double t = static_cast<double>(frames) / rate;
    if (stage == Stage::Release) {
      const double v = release_value * (release_end - t) / release;
      value = v > kTiny ? v : 0.0;
      return;
    }
    if (t < delay) {
      stage = Stage::Delay;
      value = 0;
    } else if (t < delay + attack) {
      stage = Stage::Attack;
      value = (t - delay) / attack;
    } else if (t < delay + attack + hold) {
      stage = Stage::Hold;
      value = 1;
    } else {
      stage = Stage::Decay;
      // (A quotient equal to the level keeps its own bits, a zero's sign included: it is taken again.)
      const double q = (delay + attack + hold + decay - t) / decay;
      sustaining = q < sustain;
      value = std::max(q, sustain);
    }
  }
  // `used`: whether the voice reads the value; otherwise only the time moves on (the value, finite and
  // never negative, enters the pitch and the cutoff only times a zero depth, which a stale value gives
  // just as well).
  void advance(int n, bool used) {
    frames += static_cast<std::uint64_t>(n);
    if (used) evaluate();
  }
};

struct Lfo {
  bool active = false;
  double delay = 0, period = 1, rate = 48000;
  std::uint64_t frames = 0;
  double value = 0;

  void start(double freq, double d, double sample_rate) {
    active = freq > 0.001;
    delay = d;
    period = active ? 1.0 / freq : 1.0;
    rate = sample_rate;
    frames = 0;
    value = 0;
  }
  void advance(int n) {
    if (active) frames += static_cast<std::uint64_t>(n);
  }
  // The value at the present frame. A voice evaluates only the LFOs whose depths are not zero: a product
  // with a zero depth is a zero whatever the value.
  void evaluate() {
    if (!active) return;
    const double t = static_cast<double>(frames) / rate;
    if (t < delay) {
      value = 0;
      return;
    }
    const double p = remainder_of(t - delay, period) / period;
    value = p < 0.25 ? 4 * p : p < 0.75 ? 4 * (0.5 - p) : 4 * (p - 1);
  }
};

}  // namespace tavrin::dsp::corvane
