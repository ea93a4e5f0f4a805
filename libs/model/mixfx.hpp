// Built-in effect presets (Sweeten, Stereo Width, Transient Shaper, Saturation, Multiband Compressor),
// volume-shaper and time-effect presets, and the step-letter notation of the time effect's sixteen
// steps. Any thread: the preset lists are immutable static data; the functions that return maps or
// texts allocate them.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "model/effect_kind.hpp"
#include "model/params.hpp"

namespace tavrin::model::mixfx {

using params::ParamMap;
using params::ParamTable;
using params::ParamValue;

// A preset of one effect kind. `base` is applied before `params` (empty for all but one preset).
struct FxPreset {
  std::string_view name;
  std::string_view description;  // Chinese
  std::span<const ParamValue> params;
  std::span<const ParamValue> base;

  // Every parameter of `table` (ordered by id): the preset's value where it has one (base first, then
  // params, a later entry replacing an earlier one), the default elsewhere. Ids the table lacks are
  // dropped.
  ParamMap param_map(ParamTable table) const;
};

struct VolShaperPreset {
  std::string_view name;
  std::span<const ParamValue> params;

  // All seven Volume Shaper parameters: the defaults with the preset's values set over them.
  ParamMap param_map() const;
};

struct TimeFxPreset {
  std::string_view name;
  std::string_view pattern;            // step-letter notation
  std::span<const ParamValue> params;  // the parameters other than the steps

  // All 21 TimeFX parameters: the steps from the pattern, the preset's values, the rest at defaults.
  ParamMap param_map() const;
};

// The presets of the effect kind whose descriptor table equals `table` (same length, every field of
// every descriptor equal); empty for any other table.
std::span<const FxPreset> fx_presets(ParamTable table) noexcept;
std::span<const FxPreset> fx_presets(EffectKind kind) noexcept;
// The first preset of fx_presets(table) whose name matches (preset_name_matches), or null.
const FxPreset* fx_preset(ParamTable table, std::string_view name);

std::span<const VolShaperPreset> volshaper_presets() noexcept;
const VolShaperPreset* volshaper_preset(std::string_view name);

std::span<const TimeFxPreset> timefx_presets() noexcept;
const TimeFxPreset* timefx_preset(std::string_view name);

// True when the names are equal byte for byte, or equal once every Unicode White_Space character is
// removed from both and both are lower-cased (full Unicode mapping).
bool preset_name_matches(std::string_view preset_name, std::string_view asked);

// Reads the step-letter notation: "." or "N" normal (0), "R" repeat (1), "B" or "<" reverse (2), "H"
// half (3), "S" stop (4), "G", "-" or "_" gate (5); lower-case letters count as upper-case; spaces and
// "|" separate without meaning. 1, 2, 4, 8 or 16 steps, repeated to fill sixteen. Gives "step1" ..
// "step16" or the error text.
std::expected<ParamMap, std::string> parse_timefx_pattern(std::string_view text);

// Sixteen letters from "." "R" "B" "H" "S" "G", one per step1..step16 of the map (absent: 0), each
// rounded half away from zero and clamped into 0..5 (NaN counts as 0).
std::string timefx_pattern(const ParamMap& steps);

}  // namespace tavrin::model::mixfx
