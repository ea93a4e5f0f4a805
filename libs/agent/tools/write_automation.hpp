// The automate tool: draws one parameter over time, as a lane inside a pattern (repeating with it) or as
// a clip on the playlist in song time, from explicit points or a generated shape; `enabled` alone
// switches existing automation off or on. Answers {"lane", "points", "enabled"} for a lane,
// {"clip", "target", "track", "bars", "replaced"} for a new song clip, {"clips", "enabled"} for switched
// song clips. Also `automation_tool_impl`, the catalogue implementations of automate and get_automation.
//
// Threads: runs on the call path's thread; no state.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "agent/catalog/catalog.hpp"
#include "agent/tools/write_frame.hpp"
#include "model/project.hpp"

namespace tavrin::agent {

ToolResult automate_tool(Work& work, const Json& arguments);
Json automate_schema();

namespace automation {
// The first playlist track (index from 0) on which no pattern clip and no automation clip overlaps
// start..end; the number of tracks when every track is busy.
std::size_t free_track(const model::Project& project, model::Ticks start, model::Ticks end);
}  // namespace automation

// The handler and schema of "automate" or "get_automation"; none for any other name.
std::optional<ToolImpl> automation_tool_impl(std::string_view name);

}  // namespace tavrin::agent
