// The editing tool set_project: the song-wide settings (name, tempo, key, swing, meter, loop region), any
// subset in one call, as one undo step.
//
// Threads: runs on the call path's thread; no state.
#pragma once

#include "agent/reply.hpp"
#include "agent/tools/write_frame.hpp"

namespace tavrin::agent {

// Handler of set_project: applies set_project, set_key and set_loop (each only when needed) and answers
// {"tempo_bpm", "meter", "key", "swing"} read from the changed project.
ToolResult set_project_tool(Work& work, const Json& arguments);
// The published argument schema of set_project (SetProjectArgs).
Json set_project_schema();

}  // namespace tavrin::agent
