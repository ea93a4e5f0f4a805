// The one way the piano roll changes notes: the edit target (the pattern and channel it edits, with the
// pattern length), picking notes by id, limiting a group move to the pattern and the pitch range, and
// the builders that make exactly one labelled edit of the application state (add, delete, update,
// move-or-copy, replace). A change that changes nothing makes no edit.
//
// Threads: the UI thread (they edit the application state).
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/ops.hpp"
#include "model/project.hpp"
#include "state/app_state.hpp"

namespace tavrin::app::piano_roll {

using IdSet = std::set<model::NoteId>;

struct Target {
  model::PatternId pattern;
  model::ChannelId channel;
  model::Ticks length = 0;
  bool operator==(const Target&) const = default;

  // The current pattern (else the first) and the selected channel when it exists; none otherwise.
  static std::optional<Target> of(const AppState& state);
  // The ids of the target row's notes (empty when the pattern or row is missing).
  IdSet ids(const model::Project& project) const;
  // The target row's notes in row order (empty when missing).
  std::span<const model::Note> notes(const model::Project& project) const;
};

// The shown pattern: the current one, else the first; none without patterns.
const model::Pattern* shown_pattern(const AppState& state);

namespace edit {

// Copies of the notes whose id is in `ids`, in row order.
std::vector<model::Note> pick(std::span<const model::Note> notes, const IdSet& ids);

// Whether a note spec starts inside a pattern of `length` ticks (the specs the edits below keep).
bool starts_inside(const model::NoteSpec& spec, model::Ticks length) noexcept;

// One `add_notes` edit; specs starting outside the pattern are left out (with a status text), lengths
// are cut at the pattern end. The created ids, empty when nothing was made.
std::vector<model::NoteId> add(AppState& state, const Target& t, std::vector<model::NoteSpec> specs,
                               const std::string& label);
// One `remove_notes` edit of the ids that are in the row. False when none is or the edit failed.
bool remove(AppState& state, const Target& t, const IdSet& ids, const std::string& label);
// One `update_notes` edit; false for an empty list or a failed edit.
bool update(AppState& state, const Target& t, std::vector<model::NoteEdit> edits, const std::string& label);
// Removes `old_ids` and adds `specs` in one batch; the ids of the row that were not there before.
std::vector<model::NoteId> replace(AppState& state, const Target& t, const IdSet& old_ids,
                                   std::vector<model::NoteSpec> specs, const std::string& label);

}  // namespace edit

// The offset that keeps the group inside [0, length] and pitches 0..127.
std::pair<model::Ticks, int> clamp_move(std::span<const model::Note> notes, model::Ticks dt, int dp,
                                        model::Ticks length) noexcept;
// Moves ("移动音符") or copies ("复制音符") the notes by a clamped offset; the moved or created ids.
std::vector<model::NoteId> move_notes(AppState& state, const Target& t, const IdSet& ids, model::Ticks dt,
                                      int dp, bool copy);

// "{} 个音符在 Pattern 结尾之后，没有加入".
std::string dropped_text(std::size_t count);

}  // namespace tavrin::app::piano_roll
