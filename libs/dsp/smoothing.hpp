// The one-pole parameter smoother shared by the effects and the synthesizer. Real-time safe.
#pragma once

#include <cmath>
#include <cstddef>

namespace tavrin::dsp {

// Coefficient of a one-pole smoother with time constant `seconds` at `rate` Hz: 1 − exp(−1/(t·fs)).
inline float smoothing_coef(double seconds, double rate) noexcept {
  const double n = seconds * rate;
  if (!(n > 0.0)) return 1.0f;
  return static_cast<float>(1.0 - std::exp(-1.0 / n));
}

// Parameters change only the target; the audio code moves the current value with `step`.
struct SmoothedParam {
  float current = 0.0f;
  float target = 0.0f;
  float coef = 1.0f;
  float threshold = 0.0f;

  static SmoothedParam make(float value, double seconds, double rate, float threshold) noexcept {
    return SmoothedParam{value, value, smoothing_coef(seconds, rate), threshold};
  }

  void set_target(float value) noexcept { target = value; }
  void snap() noexcept { current = target; }
  bool settled() const noexcept { return current == target; }

  // One step towards the target; reaches it exactly when within the threshold or when 32-bit arithmetic
  // makes no more progress.
  float step() noexcept {
    if (current != target) {
      if (std::fabs(target - current) <= threshold) {
        current = target;
      } else {
        const float next = current + (target - current) * coef;
        current = next == current ? target : next;
      }
    }
    return current;
  }
};

// out[k] = p.step() for k < n: a settled smoother holds its value over the whole run.
template <class T>
inline void step_into(SmoothedParam& p, T* out, std::size_t n) noexcept {
  if (p.settled()) {
    const float v = p.current;  // (read once: out might alias it, which would reload it at every store)
    for (std::size_t k = 0; k < n; ++k) out[k] = v;
    return;
  }
  for (std::size_t k = 0; k < n; ++k) out[k] = p.step();
}

// Frequencies glide as note numbers so that sweeps are even in octaves.
inline float hz_to_note(float hz) noexcept {
  return 12.0f * std::log2(std::fmax(hz, 0.001f) / 440.0f) + 69.0f;
}
inline float note_to_hz(float note) noexcept {
  return 440.0f * std::exp2((note - 69.0f) / 12.0f);
}

}  // namespace tavrin::dsp
