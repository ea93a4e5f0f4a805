// The remove tool: deletes automation (clips and pattern lanes), clears rows, removes channels (with
// their rows everywhere) and patterns (with their clips), always in that order, as one undo step, and
// answers {"removed": [...]} with an id entry per removed or cleared object. `clear_row` empties one
// channel's row in one pattern (also used by the theory tools before they write a row).
//
// Threads: runs on the call path's thread; no state.
#pragma once

#include <expected>
#include <string_view>

#include "agent/reply.hpp"
#include "agent/tools/write_frame.hpp"

namespace tavrin::agent {

// Removes the row of channel id `channel` from the pattern with id `pattern`: nothing when there is no
// row or it is already empty, otherwise set_steps (no steps, no recipe) and then write_notes over the
// whole pattern without notes. Fails with the text of find_pattern or of a refused operation.
std::expected<void, Fail> clear_row(Work& work, std::string_view pattern, std::string_view channel);

ToolResult remove_tool(Work& work, const Json& arguments);
Json remove_schema();

}  // namespace tavrin::agent
