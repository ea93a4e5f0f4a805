// What a control reads of one parameter of the shown device: the value (the automated one while
// automation plays it), its text, the device's accent colour, and whether the parameter has no effect in
// the current settings (inactive) or is set by tempo sync (derived). Also the panel's other look-ups over
// the project: the accent colour, the audition pitch and the automated values that belong to a device.
//
// Threads: pure functions over a project; the window's thread in practice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/params.hpp"
#include "model/project.hpp"
#include "panels/device.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::device {

// Automated values of the shown device's parameters: (parameter id, value) in the live list's order.
using Automated = std::vector<std::pair<std::string, float>>;

inline constexpr std::uint32_t kDefaultAccent = theme::kKnobPointer;

struct ShownParam {
  std::string text;
  const model::ParamDesc* desc = nullptr;
  float value = 0;
  std::uint32_t color = theme::kKnobPointer;
  std::uint8_t owner = 0;  // 0 effect, 1 instrument
  std::uint8_t kind = 0;
  bool inactive = false;
  bool derived = false;
};

// The device's accent colour: the channel's for an instrument; for an effect the colour of the one
// channel routed to its insert track; #EDF1F4 otherwise.
std::uint32_t accent_color(const model::Project& project, const std::optional<Device>& device);

// The shown parameter `key`, or none (no device, device gone, no such parameter).
std::optional<ShownParam> shown(const model::Project& project, const std::optional<Device>& device,
                                const Automated& automated, std::string_view key);

// The value a page computes with: automated first, else the stored value or default, else 0.
float value(const model::Project& project, const std::optional<Device>& device, const Automated& automated,
            std::string_view key);

// The synth's tempo-synced LFO rate in Hz: max(tempo, 1) / (beats of the division × 60).
float synced_lfo_rate(double tempo_bpm, std::optional<float> division) noexcept;

// The audition pitch of an instrument: a sampler's root (rounded, clamped 0..127, NaN as 0), else C4.
std::uint8_t audition_pitch(const model::Project& project, const Device& device, const Automated& automated);

// The entries of the live automated list that belong to the device, as (parameter id, value).
Automated automated_for(const std::vector<std::pair<model::ParamTarget, float>>& live,
                        const std::optional<Device>& device);

}  // namespace tavrin::app::device
