/*
 * Finds the row of notes being edited and turns changes to it into labelled edits of the
 * application state. Target::of takes a snapshot of pattern, channel and length; callers read the
 * row through it, copy the notes they need with pick, and pass specs or note edits on to the
 * functions in edit. Specs for new notes go through fit before they reach the state. Group moves
 * are limited as a whole by clamp_move and then end in update or add. Because a Target does not
 * follow later changes, take a new one for each operation.
 */
#include "piano_roll/edit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "piano_roll/tools/notes.hpp"

namespace tavrin::app::piano_roll {

const model::Pattern* shown_pattern(const AppState& state) {
  const model::Project& p = state.project();
  if (const model::Pattern* cur = p.pattern(state.selection.pattern)) return cur;
  return p.patterns.empty() ? nullptr : &p.patterns.front().get();
}

std::optional<Target> Target::of(const AppState& state) {
  const model::Pattern* pat = shown_pattern(state);
  if (pat == nullptr || !state.selection.channel) return std::nullopt;
  // A selected id that the project no longer knows gives no target, so later code can rely on the
  // channel having existed at this moment.
  if (state.project().channel(*state.selection.channel) == nullptr) return std::nullopt;
  return Target{pat->id, *state.selection.channel, pattern_length_ticks(*pat, state.project().meter)};
}

// The span only views the row and owns nothing. Code that goes on to edit should work on copies
// from pick.
std::span<const model::Note> Target::notes(const model::Project& project) const {
  const model::Pattern* pat = project.pattern(pattern);
  if (pat == nullptr) return {};
  auto it = pat->rows.find(channel);
  if (it == pat->rows.end()) return {};
  return it->second.notes;
}

IdSet Target::ids(const model::Project& project) const {
  IdSet out;
  for (const model::Note& n : notes(project)) out.insert(n.id);
  return out;
}

std::string dropped_text(std::size_t count) {
  return fmt::format("{} 个音符在 Pattern 结尾之后，没有加入", count);
}

namespace edit {

std::vector<model::Note> pick(std::span<const model::Note> notes, const IdSet& ids) {
  return picked(notes, ids);
}

// The end is exclusive: in a pattern of 3840 ticks a start of 3839 is kept and 3840 is not.
bool starts_inside(const model::NoteSpec& spec, model::Ticks length) noexcept {
  return spec.start >= 0 && spec.start < length;
}

namespace {

// Keeps specs inside the pattern; returns how many were left out.
std::size_t fit(std::vector<model::NoteSpec>& specs, model::Ticks length) {
  const std::size_t before = specs.size();
  std::erase_if(specs, [&](const model::NoteSpec& s) { return !starts_inside(s, length); });
  for (model::NoteSpec& s : specs) {
    // The erase above must run first. It guarantees that length - start is at least 1, without
    // which the clamp bounds could cross. A note at 3600 with length 480 in a pattern of 3840 is
    // cut to 240.
    s.length = std::clamp<model::Ticks>(s.length, 1, length - s.start);
    s.velocity = std::clamp<std::uint8_t>(s.velocity, 1, 127);
  }
  return before - specs.size();
}

std::vector<model::NoteId> created_ids(const model::Outcome& o) {
  // The ids come from the first note reference in the outcome; further ones are not looked at.
  for (const model::ObjectRef& r : o.touched)
    if (const auto* n = std::get_if<model::objref::Notes>(&r.v)) return n->ids;
  return {};
}

}  // namespace

// The status text about dropped notes appears when nothing was left to add or after the edit
// succeeded. If the edit fails, this function adds no text about them.
std::vector<model::NoteId> add(AppState& state, const Target& t, std::vector<model::NoteSpec> specs,
                               const std::string& label) {
  const std::size_t dropped = fit(specs, t.length);
  if (specs.empty()) {
    if (dropped > 0) state.say(dropped_text(dropped));
    return {};
  }
  auto r = state.edit(model::op::AddNotes{t.pattern, t.channel, std::move(specs)}, label);
  if (!r) return {};
  if (dropped > 0) state.say(dropped_text(dropped));
  return created_ids(*r);
}

// Ids that are no longer in the row are filtered out first, so an outdated selection still removes
// the notes that do exist. They are gathered in row order, hence the sort by id.
bool remove(AppState& state, const Target& t, const IdSet& ids, const std::string& label) {
  std::vector<model::NoteId> present;
  for (const model::Note& n : t.notes(state.project()))
    if (ids.contains(n.id)) present.push_back(n.id);
  if (present.empty()) return false;
  std::sort(present.begin(), present.end());
  return state.edit(model::op::RemoveNotes{t.pattern, t.channel, std::move(present)}, label).has_value();
}

bool update(AppState& state, const Target& t, std::vector<model::NoteEdit> edits, const std::string& label) {
  if (edits.empty()) return false;
  return state.edit(model::op::UpdateNotes{t.pattern, t.channel, std::move(edits)}, label).has_value();
}

std::vector<model::NoteId> replace(AppState& state, const Target& t, const IdSet& old_ids,
                                   std::vector<model::NoteSpec> specs, const std::string& label) {
  (void)fit(specs, t.length);
  // Stopping here keeps the old notes when every replacement would start outside the pattern;
  // otherwise the batch would remove them and add nothing.
  if (specs.empty() || old_ids.empty()) return {};
  // The ids have to be collected before the batch, since the new notes are recognised afterwards
  // as those missing from this set.
  const IdSet before = t.ids(state.project());
  std::vector<model::Op> ops;
  ops.emplace_back(model::op::RemoveNotes{t.pattern, t.channel, {old_ids.begin(), old_ids.end()}});
  ops.emplace_back(model::op::AddNotes{t.pattern, t.channel, std::move(specs)});
  if (!state.edit_batch(std::move(ops), label)) return {};
  std::vector<model::NoteId> out;
  for (const model::Note& n : t.notes(state.project()))
    if (!before.contains(n.id)) out.push_back(n.id);
  return out;
}

}  // namespace edit

std::pair<model::Ticks, int> clamp_move(std::span<const model::Note> notes, model::Ticks dt, int dp,
                                        model::Ticks length) noexcept {
  if (notes.empty()) return {0, 0};
  model::Ticks s0 = notes.front().start, e1 = notes.front().start + notes.front().length;
  int p0 = 127, p1 = 0;
  for (const model::Note& n : notes) {
    s0 = std::min(s0, n.start);
    e1 = std::max(e1, n.start + n.length);
    p0 = std::min<int>(p0, n.pitch);
    p1 = std::max<int>(p1, n.pitch);
  }
  // The bounds apply to the group as a whole, so the notes keep their distances. For a group
  // covering 960 to 1440 in a pattern of 1920, dt may run from -960 to 480. A group that already
  // reaches past the end gets an upper bound of 0 and can only move left.
  const model::Ticks lo = -std::max<model::Ticks>(s0, 0);
  const model::Ticks hi = std::max<model::Ticks>(length - e1, 0);
  return {std::clamp(dt, lo, hi), std::clamp(dp, -p0, 127 - p1)};
}

std::vector<model::NoteId> move_notes(AppState& state, const Target& t, const IdSet& ids, model::Ticks dt,
                                      int dp, bool copy) {
  const std::vector<model::Note> picked = edit::pick(t.notes(state.project()), ids);
  const auto [cdt, cdp] = clamp_move(picked, dt, dp, t.length);
  // The test uses the clamped offset, so a push against the border makes no edit, and a copy with
  // no offset makes no duplicates on top of the originals.
  if (picked.empty() || (cdt == 0 && cdp == 0)) return {};
  const auto pitch = [&](const model::Note& n) {
    return static_cast<model::Pitch>(std::clamp(n.pitch + cdp, 0, 127));
  };
  if (copy) {
    std::vector<model::NoteSpec> specs;
    for (const model::Note& n : picked)
      specs.push_back({pitch(n), n.start + cdt, n.length, n.velocity, n.slide});
    return edit::add(state, t, std::move(specs), "复制音符");
  }
  std::vector<model::NoteEdit> edits;
  std::vector<model::NoteId> moved;
  for (const model::Note& n : picked) {
    // Only the fields that change are set, so a move in time leaves the pitch out of the edit, and
    // the other way round.
    model::NoteEdit e{.id = n.id};
    if (cdt != 0) e.start = n.start + cdt;
    if (cdp != 0) e.pitch = pitch(n);
    edits.push_back(e);
    moved.push_back(n.id);
  }
  if (!edit::update(state, t, std::move(edits), "移动音符")) return {};
  return moved;
}

}  // namespace tavrin::app::piano_roll
