// The note tools of the piano roll as pure functions over a row's notes: quantize, humanize, arpeggiate,
// chord voicing and "变成和弦", the clamp of new notes into note edits, the preview's notes, and the
// chord table that the chord panel, the toolbar's chord button and the brush's chord stamp share.
//
// Threads: pure; any thread (the window's thread in practice).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "model/ops.hpp"
#include "model/project.hpp"
#include "theory/arp.hpp"
#include "theory/pitch.hpp"
#include "theory/rhythm.hpp"

namespace tavrin::app::piano_roll {

using model::Note;
using model::NoteEdit;
using model::NoteId;
using model::NoteSpec;
using model::Ticks;
using Selection = std::set<NoteId>;

// Copies of the notes whose id is in `ids`, in row order.
std::vector<Note> picked(std::span<const Note> notes, const Selection& ids);
// The selected notes when the selection is not empty, else all of them.
std::vector<Note> selected_or_all(std::span<const Note> notes, const Selection& selection);

namespace tools {

// One entry of the chord table.
struct ChordEntry {
  std::string_view label;   // "大三和弦"
  std::string_view symbol;  // the chord-quality name ("" for major, "m7", ...)
  std::string_view short_name;
  std::size_t inversions;  // how many inversions the chord panel offers
  std::size_t size;        // the number of the quality's intervals
};
inline constexpr std::size_t kChordCount = 15;
std::span<const ChordEntry> chord_table();
// The entry at `index`, the first one for an index past the table.
const ChordEntry& chord_entry(std::size_t index);
// "原位", "第一转位", "第二转位", "第三转位"; empty past them.
std::string_view inversion_label(std::size_t index);

// The pitches of a chord on `root`: the quality's intervals, in close position turned by the inversion
// (at most the chord's size − 1); "5" is the power voicing root, fifth, octave; an unknown symbol gives
// the root alone. Pitches outside 0..127 are left out.
std::vector<std::uint8_t> chord_pitches(int root, std::string_view symbol, std::size_t inversion);

// Settings of the arpeggio tool.
struct ArpSettings {
  Ticks step = 240;
  std::uint16_t gate = 800;  // per mille of the step
  std::uint8_t octaves = 1;
  theory::arp::ArpMode mode = theory::arp::ArpMode::Up;
  friend bool operator==(const ArpSettings&, const ArpSettings&) = default;
};

// Note edits that carry each of start, length and velocity that differs after clamping the new notes
// into the pattern (start 0..L−1, length 1..L−start, velocity 1..127); the lists are paired by position.
std::vector<NoteEdit> edits(std::span<const Note> notes, std::span<const theory::TNote> new_notes,
                            Ticks length);

// Starts moved toward the nearest line of `grid` by `strength` per mille (ties to the later line; a
// start at or past the end goes to the last line inside the pattern).
std::vector<NoteEdit> quantize(std::span<const Note> notes, Ticks grid, std::uint16_t strength, Ticks length);

// Seeded timing and velocity variation; the same inputs always give the same edits.
std::vector<NoteEdit> humanize(std::span<const Note> notes, theory::HumanizeLevel amount,
                               std::uint8_t numerator, std::uint8_t denominator, std::uint64_t seed,
                               Ticks length, double tempo);

// Notes starting within 60 ticks of a group's first start are held as one chord and arpeggiated over
// the group's span, cut at the pattern's end.
std::vector<NoteSpec> arpeggiate(std::span<const Note> notes, const ArpSettings& settings, Ticks length);

// The notes with their edits applied (ids unchanged).
std::vector<Note> with_edits(std::span<const Note> notes, std::span<const NoteEdit> edits);

}  // namespace tools

namespace batch {
// Every note becomes the chord `symbol` (inversion as in `chord_pitches`) on its pitch with its start,
// length and velocity; a pitch already made at the same start is not made again.
std::vector<NoteSpec> to_chords(std::span<const Note> notes, std::string_view symbol, std::size_t inversion);
}  // namespace batch

// Specs as notes whose ids are their positions 0, 1, 2, ...
std::vector<Note> preview_notes(std::span<const NoteSpec> specs);

}  // namespace tavrin::app::piano_roll
