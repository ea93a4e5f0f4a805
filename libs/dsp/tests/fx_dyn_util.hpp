// Helpers for the dynamics and tempo effect tests: factory-style parameter application, block-wise runs
// and simple signals.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "dsp/dsp.hpp"
#include "model/effect_kind.hpp"
#include "model/params.hpp"

namespace tavrin::dsp::test {

using Overrides = std::vector<std::pair<std::string_view, float>>;

// Applies every descriptor of the kind in table order (the factory's way): the override where one is
// given, else the default.
inline void apply_params(EffectDsp& fx, model::EffectKind kind, const Overrides& over = {}) {
  for (const auto& d : model::effect_params(kind)) {
    float v = d.default_value;
    for (const auto& [id, value] : over) {
      if (id == d.id) v = value;
    }
    fx.set_param(d.id, v);
  }
}

// Runs the whole buffer through the effect in calls of `block` frames.
inline void run_blocks(EffectDsp& fx, std::span<StereoFrame> buf, std::size_t block) {
  for (std::size_t at = 0; at < buf.size(); at += block) {
    fx.process(buf.subspan(at, std::min(block, buf.size() - at)));
  }
}

inline std::vector<StereoFrame> constant(std::size_t n, float v) {
  return std::vector<StereoFrame>(n, StereoFrame{v, v});
}

inline std::vector<StereoFrame> sine(std::size_t n, double freq, double rate, float amp) {
  std::vector<StereoFrame> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * i / rate));
    out[i] = {v, v};
  }
  return out;
}

inline float db_gain(double db) {
  return static_cast<float>(std::pow(10.0, db / 20.0));
}

}  // namespace tavrin::dsp::test
