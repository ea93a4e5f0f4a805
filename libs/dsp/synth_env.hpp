// The synthesizer's envelope steps, shared by the voice loop (synth_voice.cpp) and the envelopes made ahead
// in vector lanes (synth_env.cpp).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/synth.hpp"

namespace tavrin::dsp::synth_env {

inline __attribute__((always_inline)) void env_step(double& level, std::uint8_t& stage,
                                                    const Synth::EnvCoefs& c) noexcept {
  switch (stage) {
    case Synth::kAttack:
      level = c.attack * level + (1.0 - c.attack) * 1.3;
      if (level >= 1.0) {
        level = 1.0;
        stage = Synth::kDecay;
      }
      break;
    case Synth::kDecay:
      level = c.decay * level + (c.sustain - 0.0001) * (1.0 - c.decay);
      if (level <= c.sustain) {
        level = c.sustain;
        stage = Synth::kSustain;
      }
      break;
    case Synth::kSustain:
      if (std::fabs(c.sustain - level) < 0.00001)
        level = c.sustain;
      else
        level += (c.sustain - level) * 0.002;
      break;
    case Synth::kRelease:
      level = c.release * level - 0.0001 * (1.0 - c.release);
      if (level <= 0.0) {
        level = 0.0;
        stage = Synth::kIdle;
      }
      break;
    default:
      break;
  }
}

// An envelope in one of its moving stages (attack, decay, release) steps as level·a + b until the level
// reaches hi or lo, where it lands on the stage's end and the next stage begins: env_step's sums with the
// stage's terms made once (x - y is x + (-y), and the products of the constant terms are those env_step
// rounds), and the stage told by its tests only where it lands. The other stages take env_step.
struct EnvRun {
  bool moving = false;
  double a = 0.0, b = 0.0, hi = 0.0, lo = 0.0;

  static EnvRun of(std::uint8_t stage, const Synth::EnvCoefs& c) noexcept {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    switch (stage) {
      case Synth::kAttack:
        return {true, c.attack, (1.0 - c.attack) * 1.3, 1.0, -kInf};
      case Synth::kDecay:
        return {true, c.decay, (c.sustain - 0.0001) * (1.0 - c.decay), kInf, c.sustain};
      case Synth::kRelease:
        return {true, c.release, -(0.0001 * (1.0 - c.release)), kInf, 0.0};
      default:
        return {};
    }
  }
  // One sample (env_step's result); true where the stage may have changed or the level is held.
  [[gnu::always_inline]] bool step(double& level, std::uint8_t& stage, const Synth::EnvCoefs& c) noexcept {
    if (!moving) {
      env_step(level, stage, c);
      return true;
    }
    const double next = level * a + b;
    level = next;
    if (next >= hi || next <= lo) [[unlikely]] {
      env_step_land(level, stage, c);
      *this = of(stage, c);
      return true;
    }
    return false;
  }
  // The landing env_step makes at the end of a moving stage.
  static void env_step_land(double& level, std::uint8_t& stage, const Synth::EnvCoefs& c) noexcept {
    switch (stage) {
      case Synth::kAttack:
        level = 1.0;
        stage = Synth::kDecay;
        break;
      case Synth::kDecay:
        level = c.sustain;
        stage = Synth::kSustain;
        break;
      default:
        level = 0.0;
        stage = Synth::kIdle;
        break;
    }
  }
};

}  // namespace tavrin::dsp::synth_env
