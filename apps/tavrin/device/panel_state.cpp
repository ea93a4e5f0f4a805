/*
 * Keeps the panel's selection, menu, audition note and live values, and carries out its commands
 * on the application state. The device is held by id and looked up in the project on each call, so
 * a removed device shows up as a failed lookup. Commands check that lookup first, then edit
 * through state.edit or the params functions, and return false when there is nothing to act on. A
 * sounding note is recorded in audition together with its channel and pitch, and each path that
 * ends it goes through stop_audition.
 */
#include "device/panel_state.hpp"

#include <fmt/format.h>

#include <cmath>

#include "device/menus.hpp"
#include "dsp/presets.hpp"
#include "model/mixfx.hpp"

namespace tavrin::app::device {

// ---- reading ----

std::optional<DeviceKind> PanelState::kind(const AppState& state) const {
  return device ? device_kind(state.project(), *device) : std::nullopt;
}

std::optional<ShownParam> PanelState::shown(const AppState& state, std::string_view key) const {
  return device::shown(state.project(), device, automated, key);
}

float PanelState::value(const AppState& state, std::string_view key) const {
  return device::value(state.project(), device, automated, key);
}

std::uint32_t PanelState::color(const AppState& state) const {
  return accent_color(state.project(), device);
}

const model::Channel* PanelState::channel(const AppState& state) const {
  // Instruments and effects share the one id field, so the device's type decides which lookup is
  // valid; effect() makes the opposite test.
  if (!device || !device->is_instrument()) return nullptr;
  return state.project().channel(model::ChannelId(device->id));
}

const model::EffectSlot* PanelState::effect(const AppState& state) const {
  if (!device || device->is_instrument()) return nullptr;
  const auto at = state.project().effect(model::EffectId(device->id));
  return at ? at->slot : nullptr;
}

bool PanelState::busy() const {
  // A latched note does not count as busy, although hidden() stops it all the same.
  return menu.has_value() || (audition && !audition->latched);
}

// ---- lifecycle ----

bool PanelState::show(AppState& state, const std::optional<Device>& next) {
  // Showing the same device again leaves its menu and note alone.
  if (next == device) return false;
  stop_audition(state);
  menu.reset();
  device = next;
  return true;
}

bool PanelState::state_changed(AppState& state) {
  bool changed = false;
  // Runs before the audition check: once the device is reset, channel() returns null and the note
  // below is stopped in the same call.
  if (device && !kind(state)) {
    device.reset();
    changed = true;
  }
  if (audition) {
    const model::Channel* ch = channel(state);
    if (ch == nullptr || ch->id != audition->channel) changed |= stop_audition(state);
  }
  return changed;
}

bool PanelState::set_automated(const std::vector<std::pair<model::ParamTarget, float>>& live) {
  Automated next = automated_for(live, device);
  // Compares ids, values and order exactly, so a mere reordering counts as a change.
  if (next == automated) return false;
  automated = std::move(next);
  return true;
}

bool PanelState::follow_meters(const AppState& state,
                               const std::vector<std::pair<std::string, std::array<float, 8>>>& bands) {
  // Stays empty for other kinds of device and for an effect without an entry in bands, which
  // clears the old meters.
  std::optional<std::array<float, 8>> next;
  const model::EffectSlot* slot = effect(state);
  if (slot != nullptr &&
      (slot->kind == model::EffectKind::Multiband || slot->kind == model::EffectKind::Sweeten)) {
    for (const auto& [id, values] : bands)
      if (id == slot->id.text()) next = values;
  }
  // Rounds to tenths for comparison only: 1.21 and 1.24 both become 12, while 1.26 becomes 13.
  auto tenths = [](const std::array<float, 8>& a) {
    std::array<float, 8> r{};
    for (std::size_t i = 0; i < 8; ++i) r[i] = std::round(a[i] * 10);
    return r;
  };
  // The presence test comes first, so both optionals hold a value when they are dereferenced.
  const bool same =
      next.has_value() == band_meters.has_value() && (!next || tenths(*next) == tenths(*band_meters));
  // The old values stay stored, so a slow drift is measured against the last reported set and
  // shows once it reaches another tenth.
  if (same) return false;
  band_meters = next;
  return true;
}

std::optional<model::EffectId> PanelState::meter_source(const AppState& state) const {
  const model::EffectSlot* slot = effect(state);
  if (slot == nullptr ||
      (slot->kind != model::EffectKind::Compressor && slot->kind != model::EffectKind::Limiter))
    return std::nullopt;
  return slot->id;
}

bool PanelState::hidden(AppState& state) {
  // Read before the two are cleared, or the result would always be false.
  const bool any = menu || audition;
  menu.reset();
  stop_audition(state);
  return any;
}

// Leaves a sounding note alone; only the menu reacts.
bool PanelState::escape() {
  if (!menu) return false;
  menu.reset();
  return true;
}

// ---- one-click edits ----

bool PanelState::choose(AppState& state, std::string_view key, std::size_t index) {
  // With a device shown the result is true whatever set_param reports, so choosing the current
  // value again also asks for a redraw.
  if (!device) return false;
  (void)params::set_param(state, *device, key, std::nullopt, static_cast<float>(index));
  return true;
}

bool PanelState::choose_toggle(AppState& state, std::string_view key, bool on) {
  return choose(state, key, on ? 1 : 0);
}

bool PanelState::toggle_bypass(AppState& state) {
  const model::EffectSlot* slot = effect(state);
  if (slot == nullptr) return false;
  // Taken before the edit, since it decides both the new state and the undo label: an enabled
  // effect becomes disabled under 旁路效果.
  const bool was_on = slot->enabled;
  (void)state.edit(model::op::SetEffect{slot->id, !was_on, {}},
                   std::string(was_on ? "旁路效果" : "启用效果"));
  return true;
}

bool PanelState::step_synth_preset(AppState& state, int step) {
  const model::Channel* ch = channel(state);
  if (ch == nullptr) return false;
  const auto* synth = std::get_if<model::Instrument::SynthPatch>(&ch->instrument.value);
  // An instrument that is not a synth passes an empty name. If no preset has that name,
  // step_preset starts from an end of the list: the last preset for a negative step, otherwise the
  // first.
  return apply_synth_preset(state, step_preset(synth != nullptr ? synth->preset : std::string(), step));
}

bool PanelState::apply_synth_preset(AppState& state, std::size_t index) {
  const model::Channel* ch = channel(state);
  const auto presets = dsp::synth_presets();
  if (ch == nullptr || index >= presets.size()) return false;
  params::apply_synth_preset(state, ch->id, presets[index]);
  return true;
}

bool PanelState::pick_sample(AppState& state, const SoundEntry& entry) {
  const model::Channel* ch = channel(state);
  if (ch == nullptr) return false;
  const auto* cur = std::get_if<model::Instrument::Sampler>(&ch->instrument.value);
  const auto* pick = std::get_if<model::Instrument::Sampler>(&entry.instrument.value);
  // Picking the sample already in use makes no edit. Both instruments must be samplers, because
  // the current one supplies the parameters and the entry only the reference.
  if (cur == nullptr || pick == nullptr || cur->sample_ref == pick->sample_ref) return false;
  model::Instrument::Sampler next{pick->sample_ref, cur->params};
  (void)state.edit(model::op::SetInstrument{ch->id, model::Instrument(std::move(next))}, "更换采样");
  return true;
}

bool PanelState::set_sidechain(AppState& state, std::size_t value) {
  // A slot also proves that device is set, which the dereference below relies on. The value is
  // that of a sidechain row: 0 for none, otherwise the one-based track.
  if (effect(state) == nullptr) return false;
  (void)params::set_param(state, *device, "sidechain", std::nullopt, static_cast<float>(value));
  return true;
}

bool PanelState::apply_fx_preset(AppState& state, std::size_t index) {
  const model::EffectSlot* slot = effect(state);
  if (slot == nullptr) return false;
  const auto table = model::effect_params(slot->kind);
  // The list depends on the effect's kind, so an index is valid only for the kind it was chosen
  // from.
  const auto presets = model::mixfx::fx_presets(table);
  if (index >= presets.size()) return false;
  std::vector<std::pair<std::string, float>> entries;
  for (const auto& [id, v] : presets[index].param_map(table)) entries.emplace_back(id, v);
  // All values go in one call under one label, and its result is passed on as the answer.
  return params::set_params(state, *device, entries, fmt::format("载入预置「{}」", presets[index].name));
}

// ---- audition ----

bool PanelState::start_audition(AppState& state, bool latched) {
  // The record holds a single note; starting another without this would overwrite it and lose what
  // note_off needs.
  stop_audition(state);
  const model::Channel* ch = channel(state);
  if (ch == nullptr) return false;
  // The pitch is recorded with the note, because the root may be edited or automated before the
  // release.
  const std::uint8_t pitch = audition_pitch(state.project(), *device, automated);
  state.audio().note_on(ch->id, pitch, 100);
  audition = Audition{ch->id, pitch, latched};
  return true;
}

bool PanelState::stop_audition(AppState& state) {
  if (!audition) return false;
  // Channel and pitch come from the record, not from the shown device, so the release matches the
  // note even after the panel has moved on.
  const Audition a = std::move(*audition);
  audition.reset();
  state.audio().note_off(a.channel, a.pitch);
  return true;
}

}  // namespace tavrin::app::device
