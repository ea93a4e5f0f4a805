// The editing tool set_markers (the song's complete marker list: sections and loop starts) and
// `declare_markers`, the step it shares with the arrange tool: complete the colours of a marker list and
// apply it as one set_markers operation unless the project already holds exactly that list.
//
// Threads: runs on the call path's thread; no state.
#pragma once

#include <cstddef>
#include <expected>
#include <vector>

#include "agent/reply.hpp"
#include "agent/tools/write_frame.hpp"

namespace tavrin::agent {

// The six marker colours, used by a marker's place in the declared list modulo 6.
inline constexpr std::uint32_t kMarkerPalette[6] = {0xe6bd72, 0x72c5b5, 0xe9957d,
                                                    0x96a2df, 0xb9ce7b, 0xd897bc};

// Replaces the project's markers by `markers` (in the given order; the model sorts them). Markers whose
// index is in `explicit_colours` keep their colour; every other one takes the colour of the project's
// first marker of the same name, else the palette colour of its index. Applies nothing when the project
// already holds the same list. Fails with the translated operation error.
std::expected<void, Fail> declare_markers(Work& work, std::vector<model::Marker> markers,
                                          const std::vector<std::size_t>& explicit_colours);

ToolResult set_markers_tool(Work& work, const Json& arguments);
Json set_markers_schema();

}  // namespace tavrin::agent
