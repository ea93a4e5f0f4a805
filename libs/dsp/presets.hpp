// The 27 factory presets of the two-oscillator synthesizer: each a name, a category and a short list of
// parameter overrides (every other parameter keeps its descriptor default). Immutable static data, any
// thread.
#pragma once

#include <span>
#include <string_view>

#include "model/params.hpp"
#include "model/project.hpp"

namespace tavrin::dsp {

struct SynthPreset {
  std::string_view name;
  std::string_view category;
  std::span<const model::ParamValue> params;  // overrides in stored order

  // The overrides as a map ordered by identifier; for a repeated identifier the last one wins.
  model::ParamMap param_map() const;
  // A synth instrument with this preset's name and exactly its overrides.
  model::Instrument instrument() const;
};

// The factory presets, in order.
std::span<const SynthPreset> synth_presets() noexcept;

// The factory preset with exactly this name, or null.
const SynthPreset* find_synth_preset(std::string_view name) noexcept;

}  // namespace tavrin::dsp
