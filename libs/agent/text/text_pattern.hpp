// The pattern views agents read: step strings of drum rows (with note rolls shown as digits), the
// remaining notes in the score notation, the chords the melodic channels play, and the whole pattern as
// compact text or as exact JSON.
//
// Threads: pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json_read.hpp"
#include "model/project.hpp"
#include "theory/pitch.hpp"
#include "theory/scale.hpp"

namespace tavrin::agent {

// ---------------------------------------------------------------------------------------------------
// Step strings

// The ids of the row's roll notes: complete groups of two, three or four notes of pitch 60, velocity 90,
// no slide, 120, 80 or 60 ticks long, filling one 240-tick step.
std::set<model::NoteId> roll_notes(const std::vector<model::Note>& notes);

// The row's step string over bars `first_bar` to `last_bar` (from 1, both included): "X" "x" "g" for steps
// that are on, "2" "3" "4" for rolls, "." otherwise, bars joined with "|" or one repeated bar written
// "{bar} *{count}". Empty when nothing shows.
std::string step_string(const model::PatternRow& row, std::uint32_t first_bar, std::uint32_t last_bar,
                        const model::Meter& meter);

// ---------------------------------------------------------------------------------------------------
// Melodic notation and chords

// The row's notes that are not roll notes, in row order.
std::vector<theory::TNote> melodic_notes(const std::vector<model::Note>& notes);

// The project's key as the theory library's key (C major should the text not read back).
theory::Key theory_key(model::KeyMode mode, std::uint8_t tonic);

// The notes in the score notation, rounded to a 40-tick grid; "≈ " in front when anything moved or was
// dropped. Empty for no notes.
std::string score_text(const std::vector<theory::TNote>& notes, std::uint8_t numerator,
                       std::uint8_t denominator, const std::optional<model::Key>& key);

// The chords of the notes, half a bar at a time, bars joined with " | "; none when no chord is
// recognised.
std::optional<std::string> chord_line(const std::vector<theory::TNote>& notes, std::uint8_t numerator,
                                      std::uint8_t denominator, const std::optional<model::Key>& key,
                                      std::uint32_t bars);

// ---------------------------------------------------------------------------------------------------
// The pattern view

// What part of a pattern to show.
struct PatternSelection {
  std::optional<std::vector<model::ChannelId>> channels;        // none: every channel
  std::optional<std::pair<std::uint32_t, std::uint32_t>> bars;  // (first, last) as the agent gave them
};

// The text form: header, per channel a steps line and a notes line, recipe lines, the chords line, or
// "(empty)". The first bar must lie within the pattern (the caller checks).
std::string pattern_view_text(const model::Project& project, const model::Pattern& pattern,
                              const PatternSelection& selection);

// The JSON form: every step that is on and every note (within the bars when given) of each selected row.
base::Json pattern_view_json(const model::Project& project, const model::Pattern& pattern,
                             const PatternSelection& selection);

}  // namespace tavrin::agent
