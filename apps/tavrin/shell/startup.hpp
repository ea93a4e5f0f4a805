// Start-up of the program without the window: the "--version" answer, the window's first size and
// place, the environment switches (TAVRIN_NO_AUDIO, TAVRIN_NO_AGENT), the audio port over the live
// engine, and the settings, folders and agent link that the root takes before the window shows.
//
// The UI thread (start-up runs once, in order).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent/server/startup.hpp"
#include "shell/layout.hpp"
#include "shell/root_state.hpp"
#include "state/audio_port.hpp"
#include "state/clock.hpp"

namespace tavrin::app::shell {

// What "--version" prints, line end included.
inline const std::string kVersionLine = "Tavrin " + std::string(::tavrin::agent::kAppVersion) + "\n";
inline constexpr std::string_view kWindowTitle = "Tavrin";
inline constexpr std::string_view kApplicationId = "com.tavrin.app";

// True when any argument (the program path included) is exactly "--version".
bool wants_version(std::span<const std::string> args);

// The window's first rectangle: 1440 × 900, shrunk to the display, centred on it; at (0, 0) without a
// display.
Rect window_bounds(const std::optional<Rect>& display);

// TAVRIN_NO_AUDIO set (any value, empty too): no sound card for any engine of the window.
bool audio_disabled();
// TAVRIN_NO_AGENT set (any value, empty too): no tool server.
bool agent_disabled();

// The application's audio port over a live engine at 48 000 Hz with 256-frame buffers; with `silent`
// both the live engine and the audition engine run on the silent clock and never open a device.
std::unique_ptr<AudioPort> engine_port(const std::optional<std::filesystem::path>& assets,
                                       std::shared_ptr<Clock> clock, bool silent);

// The autosave period from TAVRIN_AUTOSAVE_SECONDS (whole seconds, 1…3600) for the real-window checks;
// none when unset or not such a number.
std::optional<Duration> autosave_period_override();

// What the window's build step does after the root exists, in order: the autosave folder and the recent
// list in the data folder, the start screen, the autosave period's override, the typing settings from
// "settings.json" (the octave clamped to 0…8, the velocity to 1…127, a stored 0 becoming 1), and the agent
// link unless TAVRIN_NO_AGENT is set.
void finish_root(RootState& root, const std::optional<std::filesystem::path>& data_dir,
                 const std::optional<std::filesystem::path>& assets);

}  // namespace tavrin::app::shell
