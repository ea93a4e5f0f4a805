/*
 * Turns preset content into values the project accepts, and a mixer strip into the list of edits
 * that gives it a preset's chain. Entries pass through effects_of first, which resolves the kind
 * text and filters parameters, so chain_ops works only with resolved kinds. Nothing here changes
 * the project: chain_ops reads the strip's current slots, and effect_ops compares a single slot
 * with the wanted values. The returned operations depend on that snapshot, since they name slots
 * by id.
 */
#include "agent/presets/presets_convert.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "model/effect_kind.hpp"

namespace tavrin::agent::presets {

model::ParamMap known_params(std::string_view owner, model::ParamTable table, const model::ParamMap& params,
                             std::vector<std::string>& warnings) {
  model::ParamMap kept;
  for (const auto& [id, value] : params) {
    if (model::find_param(table, id) != nullptr) {
      kept.emplace(id, value);
    } else {
      warnings.push_back(fmt::format("{} 没有参数 {}，跳过了", owner, id));
    }
  }
  return kept;
}

model::Instrument instrument_of(const model::Instrument& instrument, std::vector<std::string>& warnings) {
  model::Instrument copy = instrument;
  copy.params() = known_params("音源", model::instrument_params(instrument), instrument.params(), warnings);
  return copy;
}

std::vector<KnownEffect> effects_of(std::span<const EffectPreset> entries,
                                    std::vector<std::string>& warnings) {
  std::vector<KnownEffect> out;
  for (const auto& e : entries) {
    // An unknown kind has no parameter table, so the entry is dropped before known_params is
    // called, and its parameters give no warnings of their own.
    const auto kind = model::effect_kind_from_tag(e.kind);
    if (!kind) {
      warnings.push_back(fmt::format("这个版本没有「{}」效果，跳过了", e.kind));
      continue;
    }
    out.push_back(KnownEffect{.kind = *kind,
                              .params = known_params(model::effect_kind_name(*kind),
                                                     model::effect_params(*kind), e.params, warnings),
                              .enabled = e.enabled});
  }
  return out;
}

std::optional<model::Op> effect_ops(const model::EffectSlot& slot, const model::ParamMap& params,
                                    bool enabled) {
  model::ParamMap changes;
  // Walking the kind's table rather than `params` is what resets parameters the preset leaves out.
  for (const auto& desc : model::effect_params(slot.kind)) {
    const auto wanted = params.find(desc.id);
    const float target = wanted != params.end() ? wanted->second : desc.default_value;
    const auto stored = slot.params.find(desc.id);
    const float current = stored != slot.params.end() ? stored->second : desc.default_value;
    // Both sides are compared after sanitize, so a difference that clamping removes yields no
    // edit.
    if (desc.sanitize(target) != desc.sanitize(current)) changes.emplace(std::string(desc.id), target);
  }
  // When only the on/off state differs, the operation goes out with an empty parameter map.
  if (changes.empty() && enabled == slot.enabled) return std::nullopt;
  return model::Op(model::op::SetEffect{.effect = slot.id, .enabled = enabled, .params = std::move(changes)});
}

std::vector<model::Op> chain_ops(const model::Project& project, model::MixerTrackRef track,
                                 std::span<const KnownEffect> effects) {
  std::span<const model::EffectSlot> slots;
  if (const auto* strip = project.mixer_track(track)) slots = strip->effects;

  // With old chain eq, compressor, limiter and new chain eq, limiter, k stops at 1: eq keeps its
  // slot, both others are removed and a limiter is added.
  std::size_t k = 0;
  while (k < slots.size() && k < effects.size() && slots[k].kind == effects[k].kind) ++k;

  std::vector<model::Op> ops;
  for (std::size_t i = 0; i < k; ++i) {
    if (auto op = effect_ops(slots[i], effects[i].params, effects[i].enabled)) ops.push_back(std::move(*op));
  }
  for (std::size_t i = k; i < slots.size(); ++i)
    ops.emplace_back(model::op::RemoveEffect{.effect = slots[i].id});
  for (std::size_t i = k; i < effects.size(); ++i) {
    ops.emplace_back(model::op::AddEffect{.track = track,
                                          .kind = effects[i].kind,
                                          .index = std::nullopt,
                                          .enabled = effects[i].enabled,
                                          .params = effects[i].params});
  }
  return ops;
}

}  // namespace tavrin::agent::presets
