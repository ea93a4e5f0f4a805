// The SoundFont voice's resonant low-pass filter (a biquad, its coefficients made per block). Audio thread.
#pragma once

#include <cmath>
#include <numbers>
#include <span>

namespace tavrin::dsp::corvane {

struct LowPass {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  bool on = false;
  double cutoff = 0;

  void set(double fc, double resonance, double rate) {
    cutoff = fc;
    on = fc < 0.499 * rate;
    if (!on) return;
    const double w = 2 * std::numbers::pi * fc / rate;
    const double q = resonance - 0.29289323 / ((resonance - 1) * 6 + 1);
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    const double c = std::cos(w);
    b0 = (1 - c) / 2 / a0;
    b2 = b0;
    b1 = (1 - c) / a0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
  }
  // One sample through the filter (while on). The feedback term of the newest output is subtracted last, so
  // only one multiply and one subtraction separate consecutive outputs.
  float step(float s) {
    const double x = s;
    double y = b0 * x + b1 * x1 + b2 * x2 - a2 * y2 - a1 * y1;
    if (std::fabs(y) < 1e-20) y = 0;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return static_cast<float>(y);
  }
  void process(std::span<float> block) {
    if (!on) {
      if (block.size() >= 2) {
        x1 = y1 = block[block.size() - 1];
        x2 = y2 = block[block.size() - 2];
      }
      return;
    }
    for (float& s : block) {
      const double x = s;
      double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      if (std::fabs(y) < 1e-20) y = 0;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      s = static_cast<float>(y);
    }
  }
};

}  // namespace tavrin::dsp::corvane
