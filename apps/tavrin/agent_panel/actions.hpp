// What the agent strip's buttons and the confirmation's clock change, without the window: pause and
// continue at the gate, the undo of the agent's latest run, and the refusal of a confirmation nobody
// answered.
//
// Threads: the UI thread, inside one update of the application state.
#pragma once

#include <chrono>
#include <optional>

#include "agent/link.hpp"
#include "state/app_state.hpp"
#include "state/clock.hpp"

namespace tavrin::app::agent_panel {

// How long a confirmation waits for the human before it is refused.
inline constexpr std::chrono::seconds kConfirmLimit{120};

// Pause when running, continue (waking every call waiting at the gate) when paused. Nothing without a
// connection. Playback is not touched.
void toggle_pause(AgentLink& link);

// Undoes the agent's latest run without going past later human edits. Success: the project changed,
// the marks cleared, the status line and the log name the undone steps, a finished activity becomes
// idle. Later human steps: `undo_blocked` holds their count (the notice shows). No run: nothing.
void undo_agent_edits(AppState& state, AgentLink& link);

// Watches the pending confirmation: `since` remembers when the current one appeared. Once it waited
// `kConfirmLimit`, it is refused with its own text and logged as failed. True when it refused one.
bool expire_confirm(AppState& state, AgentLink& link, std::optional<Instant>& since);

}  // namespace tavrin::app::agent_panel
