// The note writing tool `write_notes`: a channel's notes in one pattern written as score notation
// ("v90 A3:8 C4 E4 A4:4 r:4 | [F3 A3 C4]:1 |"), replacing what the channel plays in a range of bars (by
// default the whole pattern, grown when the text is longer). `write_range` writes notes into a bar range
// of a row (also used by the recipe tool, which passes the recipe that made the notes).
//
// Threads: pure functions of their arguments and the work; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "agent/tools/write_frame.hpp"
#include "model/ids.hpp"
#include "model/project.hpp"
#include "theory/pitch.hpp"

namespace tavrin::agent {

// Writes `notes` (starts counted from the first bar of the range) over bars `from` to `to` (from 1, both
// included, 1 <= from <= to) of the channel's row: grows the pattern to `to` bars, leaves out notes that
// start outside the range (with a warning), and replaces the row's notes that start in the range. An
// absent recipe clears the row's recipe. Gives the number of notes written.
std::expected<std::size_t, std::string> write_range(Work& work, const model::PatternId& pattern,
                                                    const model::ChannelId& channel, std::uint32_t from,
                                                    std::uint32_t to, const std::vector<theory::TNote>& notes,
                                                    std::optional<model::Recipe> recipe);

// The handler of write_notes: {"pattern", "channel", "bars": "{from}-{to}", "notes": count}.
ToolResult write_notes(Work& work, const Json& args);
// Its published argument schema.
Json write_notes_schema();

}  // namespace tavrin::agent
