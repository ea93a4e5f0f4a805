// For the real-window check (scripts/effects-window-test): when TAVRIN_EFFECT_PROBE_LOG names a file, the
// effect pages write there, one line each time one of them changes, the window bounds of their marked
// pieces ("bounds {id} {x} {y} {w} {h}") and the texts a person reads off them ("text {id} {text}").
// Without the variable nothing is written and the page gets no extra element.
//
// Threads: the UI thread only.
#pragma once

#include <string_view>

#include "ui/element.hpp"

namespace tavrin::app::effects::probe_log {

bool enabled();
// Writes "text {id} {text}" when the text of `id` differs from the last one written.
void text(std::string_view id, std::string_view text);
// An empty element for the end of the page: its prepaint runs after the page's marks have been recorded
// for this frame and writes the bounds of those that moved. Empty (and unmarked) when the log is off.
ui::Element watcher();

}  // namespace tavrin::app::effects::probe_log
