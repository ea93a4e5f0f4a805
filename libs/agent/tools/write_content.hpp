// The catalogue entry of the editing tools that fill in the song and shape its mix: set_playlist_track,
// set_mixer, set_effects, set_params, set_steps, write_notes and edit_notes.
//
// Threads: any; builds values only.
#pragma once

#include <optional>
#include <string_view>

#include "agent/catalog/catalog.hpp"

namespace tavrin::agent {

// The handler and schema of one of these tools by its catalogue name; none for any other name.
std::optional<ToolImpl> content_tool_impl(std::string_view name);

}  // namespace tavrin::agent
