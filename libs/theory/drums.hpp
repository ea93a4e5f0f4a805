// Drum step strings ("x...|x...|X.g.|2..4"): one character per step, read into drum steps; the named
// drum row that holds them; fitting a step list to a length, row names to General MIDI notes, and
// rows to notes (closed hats choked by open hats, open hats ringing to the next hat).
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theory/pitch.hpp"

namespace tavrin::theory {

namespace drums {

enum class StepKind : std::uint8_t { Rest, Hit, Accent, Ghost, Repeat };

struct Step {
  StepKind kind = StepKind::Rest;
  std::uint8_t count = 0;  // only for Repeat: 2, 3 or 4 even hits within the step
  bool operator==(const Step&) const = default;
  bool is_rest() const { return kind == StepKind::Rest; }
};

struct StepError {
  std::string message;
  std::size_t index = 0;  // 0-based character index, separators included
  // "第 {index+1} 个字符处：{message}"
  std::string display() const;
};

// "." and "-" rest, "x" hit, "X" accent, "g" ghost, "2"/"3"/"4" repeated hits; "|", space and tab
// separate; anything else fails at its index.
std::expected<std::vector<Step>, StepError> parse_steps(std::string_view text);

}  // namespace drums

struct DrumRow {
  std::string name;
  std::vector<drums::Step> steps;
  bool operator==(const DrumRow&) const = default;
};

namespace drums {

struct FittedSteps {
  std::vector<Step> steps;
  std::optional<Warning> warning;  // "steps_padded" or "steps_truncated"
};

// Fits a step list to `target` steps: unchanged when equal; all rests from an empty list; tiled when
// target is a multiple of the length; otherwise padded with rests or cut, with a warning.
FittedSteps fit_steps(const std::vector<Step>& steps, std::size_t target);

// The General MIDI note of a row name: K S C H O R T1 T2 T3 CR RD P (trimmed, any case), or a MIDI
// note number written in decimal ("+38", "009", "127").
std::optional<std::uint8_t> row_to_gm(std::string_view name);

// The row named exactly `name`, appended with `length` rests when there is none.
DrumRow& row_mut(std::vector<DrumRow>& rows, std::string_view name, std::size_t length);

struct RowNotes {
  std::vector<TNote> notes;  // sorted by sort_notes
  std::vector<Warning> warnings;
};

// Notes of the rows, step i of a row at offset + i × step: hits 100, accents 120, ghosts 40, each
// stroke of a roll 90. Rows without a note are skipped with "unknown_drum_row".
RowNotes rows_to_notes(const std::vector<DrumRow>& rows, std::int64_t step, std::int64_t offset);

}  // namespace drums

}  // namespace tavrin::theory
