/*
 * Three envelope followers track the same stereo peak, and the dB gaps between them set one gain
 * for both channels. The fast and slow followers differ in attack time, the fast and hold
 * followers in release time, so one pair opens up at onsets and the other during decays.
 */
#include "dsp/fx/transient.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::dsp {
namespace {

// One-pole coefficient: after `seconds`, 1/e of the distance to a steady input remains.
float coef(double seconds, std::uint32_t rate) noexcept {
  return static_cast<float>(std::exp(-1.0 / (seconds * rate)));
}

float db_of(float e) noexcept {
  return 20.0f * std::log10(std::max(e, 1e-9f));
}

}  // namespace

Transient::Transient(std::uint32_t rate) noexcept
    : attack_(SmoothedParam::make(0.0f, 0.02, rate, 1e-5f)),
      sustain_(SmoothedParam::make(0.0f, 0.02, rate, 1e-5f)),
      output_(SmoothedParam::make(1.0f, 0.02, rate, 1e-6f)),
      fast_{coef(0.0003, rate), coef(0.040, rate)},
      slow_{coef(0.015, rate), coef(0.040, rate)},
      hold_{coef(0.0003, rate), coef(0.300, rate)} {}

void Transient::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "attack") {
    attack_.set_target(std::clamp(value, -100.0f, 100.0f) * 0.01f);
  } else if (id == "sustain") {
    sustain_.set_target(std::clamp(value, -100.0f, 100.0f) * 0.01f);
  } else if (id == "output") {
    output_.set_target(std::pow(10.0f, std::clamp(value, -24.0f, 12.0f) / 20.0f));
  }
}

void Transient::process(std::span<StereoFrame> frames) noexcept {
  if (!primed_) {
    attack_.snap();
    sustain_.snap();
    output_.snap();
    primed_ = true;
  }
  for (auto& fr : frames) {
    const float a = attack_.step();
    const float s = sustain_.step();
    const float g = output_.step();
    float p = std::max(std::fabs(fr.left), std::fabs(fr.right));
    // A non-finite peak would otherwise lodge in all three follower states.
    if (!std::isfinite(p)) p = 0.0f;
    const float e1 = fast_.run(p);
    const float e2 = slow_.run(p);
    const float e3 = hold_.run(p);
    float change = 0.0f;
    // Envelopes of 0.5 and 0.125 lie 12.04 dB apart, capped to 12; with a = 0.5 that adds 6 dB. A
    // negative amount cuts instead.
    if (a != 0.0f && e1 > 0.0f) change += a * std::min(std::max(db_of(e1) - db_of(e2), 0.0f), 12.0f);
    if (s != 0.0f && e3 > 0.0f) change += s * std::min(std::max(db_of(e3) - db_of(e1), 0.0f), 12.0f);
    const float gain = change == 0.0f ? g : g * std::pow(10.0f, change / 20.0f);
    if (gain != 1.0f) {
      fr.left *= gain;
      fr.right *= gain;
    }
  }
}

void Transient::reset() noexcept {
  fast_.state = 0.0f;
  slow_.state = 0.0f;
  hold_.state = 0.0f;
  // Makes the next block start at the parameter targets without a glide.
  primed_ = false;
}

}  // namespace tavrin::dsp
