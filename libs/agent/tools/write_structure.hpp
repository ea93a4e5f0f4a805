// The catalogue entry of the editing tools that shape the song's structure: set_project, add_channel,
// set_channel, set_instrument, add_pattern, set_pattern, remove, arrange and set_markers.
//
// Threads: any; builds values only.
#pragma once

#include <optional>
#include <string_view>

#include "agent/catalog/catalog.hpp"

namespace tavrin::agent {

// The handler and schema of one of these tools by its catalogue name; none for any other name.
std::optional<ToolImpl> structure_tool_impl(std::string_view name);

}  // namespace tavrin::agent
