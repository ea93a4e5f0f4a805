// The window's end of the request queue: once per frame tick the pump turns notes from server threads
// into log lines, carries out the agent's playback commands, runs queued tool calls (at most 12 ms of
// them) against the application host and answers them, lets a working status fall back after 8 quiet
// seconds, and tells subscribed agents when the project changed. `agent_confirm` answers a parked
// file overwrite.
//
// Threads: the UI thread, inside one update of the application state. Nothing here blocks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "agent/link.hpp"
#include "state/app_state.hpp"

namespace tavrin::app {

// One frame; true when something visible changed. False at once without a connection.
bool agent_pump(AppState& state, AgentLink& link);

// Runs one tool call and answers it (or parks it for the human's approval).
void agent_call(AppState& state, AgentLink& link, agent::Caller caller, std::string tool, Json args,
                ReplySender<CallResult> reply);

// Answers the pending confirmation: allowing remembers the scope and runs the call; refusing logs it and
// answers the agent with the refusal. Nothing without one.
void agent_confirm(AppState& state, AgentLink& link, bool allow);

// The file a new project named `name` (the argument, any JSON) gets in `dir`: "{name}.tavrin", else
// "{name} {n}.tavrin" for the first n from 2 that is free.
std::filesystem::path new_project_file(const std::filesystem::path& dir, const Json& name);

// What the shell reports of itself for the follow-up after the pump.
struct ShellBusy {
  bool start_screen = false;
  bool dialog = false;        // the new-project or export dialog
  bool menu = false;          // an open menu of the transport or typing controls
  bool divider_drag = false;  // a panel divider being dragged
  bool typing = false;        // a text field, typing box or popup menu has the keyboard
};

// What the shell does after the follow-up: remember the project file among the recent ones, close the
// start screen, and (for a followed target with a focus) bring the mixer panel there.
struct FollowUp {
  bool remember_recent = false;
  bool close_start_screen = false;
  std::optional<FollowTarget> applied;  // the target applied to the state, for the mixer panel's focus
};

// The frame's follow-up right after the pump: takes the two one-frame flags and the follow target, and
// applies the target to the state when the human is not busy (following on, no drag or held button, no
// input for 3 seconds, nothing pending or blocked, and nothing of `shell` open, nobody typing); a target
// that cannot be applied is dropped. A channel selected for the channel rack raises
// `AppState::rack_reveals`, so the rack scrolls to its row.
FollowUp agent_follow_up(AppState& state, AgentLink& link, const ShellBusy& shell);

// Stops the transport for the agent: back to the play start.
void stop_for_agent(AppState& state);

}  // namespace tavrin::app
