// The drum-row notation: one line per drum, "K: x...|x...|x...|x...". Reading with positioned
// errors, writing, and turning drum notes into rows on a sixteenth-note grid. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "theory/drums.hpp"
#include "theory/notation.hpp"
#include "theory/pitch.hpp"

namespace tavrin::theory {

std::expected<std::vector<DrumRow>, std::vector<NotationError>> parse_drum_rows(std::string_view text);
std::string write_drum_rows(const std::vector<DrumRow>& rows);

// The sixteenth-note step (240 ticks, from 0) each note is written on, in the order of `notes`: the step it
// starts in, or the next one when it starts more than half a step late and is the only note of its pitch
// in its step (a hit played just early). Whatever counts drum hits by bar or step uses this, so it agrees
// with the rows written.
std::vector<std::int64_t> drum_steps(const std::vector<TNote>& notes);

struct DrumRowsFromNotes {
  std::vector<DrumRow> rows;
  bool approximate = false;  // the rows do not reproduce the notes exactly
};
DrumRowsFromNotes drum_rows_from_notes(const std::vector<TNote>& notes, std::size_t steps);

}  // namespace tavrin::theory
