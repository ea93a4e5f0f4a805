// The device a device panel edits: an effect slot by its id or a channel's instrument by the channel id.
// A device names its owner by id only; where it sits (the channel's rack position, the slot's track and
// chain position) is looked up in the project each time.
//
// Threads: plain values and look-ups; the window's thread in practice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/params.hpp"
#include "model/project.hpp"

namespace tavrin::app {

struct Device {
  enum class Owner : std::uint8_t { Effect, Instrument };
  Owner owner = Owner::Effect;
  std::string id;  // the effect id or the channel id

  static Device effect(const model::EffectId& id) { return {Owner::Effect, id.text()}; }
  static Device instrument(const model::ChannelId& id) { return {Owner::Instrument, id.text()}; }
  bool is_instrument() const { return owner == Owner::Instrument; }

  friend bool operator==(const Device&, const Device&) = default;
};

// What a shown device is: (is_instrument, kind) with the kind an instrument variant (0 sampler,
// 1 SoundFont, 2 synth) or an `EffectKind` number.
struct DeviceKind {
  bool is_instrument = false;
  std::uint8_t kind = 0;
  friend bool operator==(const DeviceKind&, const DeviceKind&) = default;
};

// The device's kind, or none when the channel or effect is not in the project.
std::optional<DeviceKind> device_kind(const model::Project& project, const Device& device);

// The device's descriptor list (empty when the device is not in the project).
model::ParamTable device_params(const model::Project& project, const Device& device);

// The parameter target that names parameter `id` of the device.
model::ParamTarget device_target(const Device& device, std::string_view id);

// The value of parameter `id`: none when the device is not in the project or its list has no such
// parameter; else the stored value as it is, else the descriptor's default.
std::optional<float> device_value(const model::Project& project, const Device& device, std::string_view id);

}  // namespace tavrin::app
