// The pattern editing tools: add_pattern (a new empty pattern, or a copy of one, optionally resized) and
// set_pattern (rename or resize). Both answer {"pattern", "name", "bars"} of the resulting pattern.
//
// Threads: runs on the call path's thread; no state.
#pragma once

#include "agent/reply.hpp"
#include "agent/tools/write_frame.hpp"

namespace tavrin::agent {

ToolResult add_pattern_tool(Work& work, const Json& arguments);
ToolResult set_pattern_tool(Work& work, const Json& arguments);

Json add_pattern_schema();
Json set_pattern_schema();

}  // namespace tavrin::agent
