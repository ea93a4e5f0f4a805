/*
 * Resolves a device's id against the project as it stands at the call and reads the kind,
 * parameter list or value found there. Each function branches on the owner first, since the same
 * id string is a channel id for an instrument and an effect id otherwise. A failed look-up gives
 * an empty result. device_target alone skips the project, so it builds a target even for a device
 * that is gone.
 */
#include "panels/device.hpp"

namespace tavrin::app {

std::optional<DeviceKind> device_kind(const model::Project& project, const Device& device) {
  if (device.is_instrument()) {
    const model::Channel* ch = project.channel(model::ChannelId(device.id));
    if (ch == nullptr) return std::nullopt;
    return DeviceKind{true, static_cast<std::uint8_t>(ch->instrument.kind())};
  }
  const auto at = project.effect(model::EffectId(device.id));
  if (!at) return std::nullopt;
  // The number means something only together with the flag, which tells whose enum it came from.
  return DeviceKind{false, static_cast<std::uint8_t>(at->slot->kind)};
}

model::ParamTable device_params(const model::Project& project, const Device& device) {
  if (device.is_instrument()) {
    const model::Channel* ch = project.channel(model::ChannelId(device.id));
    return ch != nullptr ? model::instrument_params(ch->instrument) : model::ParamTable{};
  }
  const auto at = project.effect(model::EffectId(device.id));
  return at ? model::effect_params(at->slot->kind) : model::ParamTable{};
}

model::ParamTarget device_target(const Device& device, std::string_view id) {
  if (device.is_instrument())
    return model::ParamTarget::instrument(model::ChannelId(device.id), std::string(id));
  return model::ParamTarget::effect(model::EffectId(device.id), std::string(id));
}

std::optional<float> device_value(const model::Project& project, const Device& device, std::string_view id) {
  if (device.is_instrument()) {
    const model::Channel* ch = project.channel(model::ChannelId(device.id));
    return ch != nullptr ? ch->instrument.param(id) : std::nullopt;
  }
  const auto at = project.effect(model::EffectId(device.id));
  return at ? at->slot->param(id) : std::nullopt;
}

}  // namespace tavrin::app
