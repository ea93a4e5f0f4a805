// For the real-window check (scripts/device-window-test): where the device panel's controls are drawn,
// written to the file that TAVRIN_DEVICE_BOUNDS_LOG names. Painted controls cannot be found in a
// screenshot by their ids, so the frame tick writes one line "id x y w h" (window pixels) for every id
// whose rectangle changed: the panel's frame ("device-panel", "instrument-page", "top-bar", "audition",
// "audition-latch"), its graphs ("env:amp", "env:mod", "filter-graph", "lfo-graph"), every parameter
// control drawn since the log started ("param:{id}") and the ids TAVRIN_DEVICE_BOUNDS_IDS lists
// (comma-separated: other views' controls the check presses, such as "open-instrument"), and a line
// "viewport w h" when the painted surface's size changes (a native menu bar above it moves window pixels
// down by the window's height less the viewport's). Each line is flushed at once. Without the variable
// nothing is installed.
//
// Threads: the UI thread.
#pragma once

#include <string_view>

#include "ui/entity.hpp"
#include "ui/window.hpp"

namespace tavrin::app::device {

// Starts the log on the window's frame tick (once per process: later calls return an empty
// subscription, as does a missing variable or a file that cannot be opened).
ui::Subscription install_bounds_log(ui::Window& window);
// A control the panel drew; logged from the next frame on while the log runs.
void log_control(std::string_view id);

}  // namespace tavrin::app::device
