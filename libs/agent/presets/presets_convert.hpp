// Preset conversions: a preset's content turned into what the project takes — an instrument for a
// channel, effect kinds with known parameters, and the edit operations that make one effect slot or a
// whole mixer strip match a preset. They read no file, keep no state and never fail: what they cannot
// take they drop, appending a warning text to the caller's list.
//
// Threads: plain functions; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/presets/presets.hpp"
#include "model/ops.hpp"
#include "model/params.hpp"
#include "model/project.hpp"

namespace tavrin::agent::presets {

// One preset effect this program knows, with only the parameters its kind has.
struct KnownEffect {
  model::EffectKind kind = model::EffectKind::Eq;
  model::ParamMap params;
  bool enabled = true;
  friend bool operator==(const KnownEffect&, const KnownEffect&) = default;
};

// The entries of `params` whose ids `table` has, values unchanged; each other id adds the warning
// "{owner} 没有参数 {id}，跳过了" (ids in ascending order).
model::ParamMap known_params(std::string_view owner, model::ParamTable table, const model::ParamMap& params,
                             std::vector<std::string>& warnings);

// A copy of the instrument keeping only the parameters its type has (owner "音源").
model::Instrument instrument_of(const model::Instrument& instrument, std::vector<std::string>& warnings);

// The entries whose kind this version has, in order; an unknown kind adds "这个版本没有「{}」效果，跳过了".
std::vector<KnownEffect> effects_of(std::span<const EffectPreset> entries,
                                    std::vector<std::string>& warnings);

// The set_effect that makes `slot` match the preset values (every parameter the preset leaves out goes
// back to its default), or none when nothing differs. The changed values are passed on unclamped.
std::optional<model::Op> effect_ops(const model::EffectSlot& slot, const model::ParamMap& params,
                                    bool enabled);

// The operations that turn the strip's chain into exactly `effects`: set_effect for the common start of
// equal kinds, then remove_effect for the rest of the old chain, then add_effect (at the end) for the rest
// of the preset. Apply them in the given order.
std::vector<model::Op> chain_ops(const model::Project& project, model::MixerTrackRef track,
                                 std::span<const KnownEffect> effects);

}  // namespace tavrin::agent::presets
