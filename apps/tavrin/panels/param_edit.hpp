// Every parameter change a device page makes: one parameter, several as one undo step, a factory synth
// preset, and a value typed into the typing box. Each becomes one validated edit operation with a Chinese
// undo label and goes through the application state's edit path: a plain edit for clicks, menus and
// typed values, a live edit under a gesture while a drag lasts. Also the text shown for a mixer route
// that would close a loop.
//
// Threads: the window's thread, inside an update of the application state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dsp/presets.hpp"
#include "model/params.hpp"
#include "model/project.hpp"
#include "model/routing.hpp"
#include "panels/device.hpp"
#include "state/app_state.hpp"

namespace tavrin::app::params {

// Sets parameter `id` of the device to `value` (sanitized by its descriptor) with the undo label
// "调整{label}". Without a gesture a plain edit; with one a live edit that merges into the gesture's undo
// step and sends only this value to the engine. False when the device or parameter is missing, the value
// is already stored, or the edit is refused (the state then shows the reason in the status line).
// Turning a delay's tempo sync on, or changing its division while synced, also sets its "time".
bool set_param(AppState& state, const Device& device, std::string_view id, std::optional<Gesture> gesture,
               float value);

// Sets several parameters of the device as one plain edit under `label`: each value sanitized, unchanged
// values left out, a later duplicate id replacing an earlier one. False without any change, when the
// device is missing, when an id has no descriptor (nothing is set then), or when the edit is refused.
bool set_params(AppState& state, const Device& device,
                const std::vector<std::pair<std::string, float>>& entries, std::string_view label);

// Replaces the synth instrument of `channel` by the factory preset's (every parameter the preset does not
// list returns to its default) as one undo step "切换预置". Nothing happens for a missing channel or an
// instrument that is not a synth.
void apply_synth_preset(AppState& state, const model::ChannelId& channel, const dsp::SynthPreset& preset);

// The typed text read as a value for the parameter, clamped to its range and whole for every kind but
// continuous; none when the text is refused. Reads choice names (English or Chinese, ignoring case,
// spaces and underscores), note names for note parameters ("C4", "a#3", "B♭3"), and numbers with an
// optional unit suffix ("2k", "1.5 kHz", "-3,5 dB", "250ms", "1.5s" into milliseconds, "4:1", "50%").
std::optional<float> typed_value(const DeviceKind& kind, const model::ParamDesc& desc, std::string_view text);

// What a commit of the typing box did.
enum class TypedCommit : std::uint8_t {
  Accepted,  // the value was read (and set unless it was stored already); the box closes
  Refused,   // from Enter: the text cannot be read; the box stays open in its error colour
  Dropped,   // not from Enter: the text cannot be read; the box closes without any edit
};

// The typing box's commit for parameter `id` of the device with the box's whole text.
TypedCommit commit_typed(AppState& state, const Device& device, std::string_view id, std::string_view text,
                         bool from_enter);

// "会成环：{names joined by " → "}" for a new route from insert track `from` to `to` that would close a
// loop; none when it closes none. Tracks past the list are named "混音轨 {n}".
std::optional<std::string> routing_loop(model::routing::Tracks tracks, std::size_t from, std::size_t to);

}  // namespace tavrin::app::params
