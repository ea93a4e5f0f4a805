// The note editing tool `edit_notes`: the notes of one channel's row that match a bar, pitch and velocity
// selection, changed at once by up to seven actions in a fixed order (transpose, scale velocities, scale
// lengths, quantize, humanize, slide, delete). `parse_pitch` reads one pitch (MIDI number or note name).
//
// Threads: pure functions of their arguments and the work; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "agent/tools/write_frame.hpp"

namespace tavrin::agent {

// A pitch 0..127 from a MIDI number ("60", "+60") or a note name with C4 = 60 ("C4", "F#3", "B#3" = 60,
// "Cb4" = 59, "C-1" = 0); otherwise "{quoted} is not a note name like C4 or F#3".
std::expected<std::uint8_t, std::string> parse_pitch(std::string_view text);

// The handler of edit_notes: {"matched": count}.
ToolResult edit_notes(Work& work, const Json& args);
// Its published argument schema.
Json edit_notes_schema();

}  // namespace tavrin::agent
