// The playlist's clip edits: the clip boxes of a project, moving, copying, duplicating and deleting sets
// of clips as one undo step, and the timeline edits (markers, the loop region, tracks) and the opening
// of a pattern clip in the piano roll. Every change goes through the application state's edit path with
// its Chinese undo label; a change that would do nothing makes no undo step.
//
// Threads: the UI thread (the application state's).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "playlist/geometry.hpp"
#include "state/app_state.hpp"

namespace tavrin::app::playlist {

using ClipSet = std::set<model::ClipId>;

// One box per pattern clip in playlist order, then one per song automation clip.
std::vector<ClipBox> clips(const model::Project& p);
ClipSet ids_of(const model::Project& p);
// The offsets limited so that the set's clips stay at tick 0 or later and on tracks 0 .. 63.
std::pair<model::Ticks, std::int64_t> clamp_shift(const std::vector<ClipBox>& boxes, const ClipSet& set,
                                                  model::Ticks dt, std::int64_t dr);
// Moves (or copies) the set's clips; the moved clips' or the new copies' ids, empty when nothing changed.
std::vector<model::ClipId> shift(AppState& s, const ClipSet& set, model::Ticks dt, std::int64_t dr,
                                 bool copy);
// Runs creating operations as one step "复制片段"; the ids that exist after it and did not before.
std::vector<model::ClipId> batch_creating(AppState& s, std::vector<model::Op> ops);
// Removes the set's existing clips as one step "删除片段"; how many.
std::size_t delete_clips(AppState& s, const ClipSet& set);
// Copies the selection as one block right after its end; the copies' ids.
std::vector<model::ClipId> duplicate(AppState& s, const ClipSet& set);

// ---- markers and loop ----
// Appends "段落 N" (lowest free N) at max(t, 0); the new marker's index in the project's list.
std::optional<std::size_t> add_marker(AppState& s, model::Ticks t);
void move_marker(AppState& s, std::size_t index, model::Ticks to);
void delete_marker(AppState& s, std::size_t index);
void rename_marker(AppState& s, std::size_t index, const std::string& name);
// Loops from the marker to the next marker (or the song's end, at least one bar).
void loop_section(AppState& s, std::size_t index);
void set_loop(AppState& s, model::Ticks start, model::Ticks end);
void clear_loop(AppState& s);

// ---- tracks ----
void add_track(AppState& s, std::size_t index);
void remove_track(AppState& s, std::size_t row);
void toggle_mute(AppState& s, std::size_t row);
void move_track(AppState& s, std::size_t source, std::size_t target);
// Names track row `row`; an empty row below the tracks gets the missing tracks added in the same step.
// The name the row shows already (its automatic "轨道 N" included) writes nothing.
void rename_track(AppState& s, std::size_t row, const std::string& name);

// ---- transport and other editors ----
// Moves the playhead (switching to song mode first); not an edit.
void seek(AppState& s, model::Ticks t);
// Shows a pattern clip's pattern in the piano roll with the channel that has its notes.
void open_in_piano_roll(AppState& s, const model::ClipId& clip);

}  // namespace tavrin::app::playlist
