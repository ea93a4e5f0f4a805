/*
 * Works out what the roll shows without changing the project. shown_notes copies the stored row,
 * applies the running gesture to the copy, drops the notes a reveal still hides and picks the note
 * in focus. GhostCache::get gathers the other channels' notes under the same reveal frame and
 * rebuilds the list only when its key changes. follow_reveal moves the panel's view so that marked
 * notes stay in sight as they appear.
 */
#include "piano_roll/shown.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "model/ops.hpp"
#include "state/keymap.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::piano_roll {

namespace {

std::optional<model::Note> find(const std::vector<model::Note>& notes, model::NoteId id) {
  for (const model::Note& n : notes)
    if (n.id == id) return n;
  return std::nullopt;
}

// The row with the notes of `ids` shifted, in row order: the shifted notes are merged back among the
// others (each part is already in order) rather than the whole row sorted on every drag step. `group`
// is the moved notes as picked from the row at the press, in row order: while the row still holds them
// in that order, one walk along both parts the row without a look-up in `ids` per note.
void shift_notes(std::vector<model::Note>& notes, const IdSet& ids, std::span<const model::Note> group,
                 Ticks dt, int dp) {
  std::vector<model::Note> kept, moved;
  kept.reserve(notes.size());
  moved.reserve(group.size());
  std::size_t j = 0;
  for (const model::Note& n : notes) {
    if (j < group.size() && n.id == group[j].id) {
      moved.push_back(n);
      ++j;
    } else {
      kept.push_back(n);
    }
  }
  // The quick walk failed if part of the group was not met in order, or if group and ids differ in
  // size. Both lists are then refilled from the row with a look-up per note, so that no note is
  // lost or doubled.
  if (j != group.size() || moved.size() != ids.size()) {
    kept.clear();
    moved.clear();
    for (const model::Note& n : notes) (ids.contains(n.id) ? moved : kept).push_back(n);
  }
  for (model::Note& n : moved) {
    // Pitches stop at the ends of the range, so 125 moved up by 5 becomes 127. The start is not
    // limited here and may drop below 0.
    n.pitch = static_cast<model::Pitch>(std::clamp(n.pitch + dp, 0, 127));
    n.start += dt;
  }
  // Clamped pitches can upset the order among notes with the same start, and std::merge needs both
  // parts sorted by note_before.
  if (!std::is_sorted(moved.begin(), moved.end(), model::note_before))
    std::sort(moved.begin(), moved.end(), model::note_before);
  // kept and moved hold copies, so the row can be emptied and refilled in its own storage.
  notes.clear();
  std::merge(kept.begin(), kept.end(), moved.begin(), moved.end(), std::back_inserter(notes),
             model::note_before);
}

// Preview notes carry ids that no stored note has: counted down from the largest id.
model::NoteId preview_id(std::size_t k) {
  return model::NoteId(UINT64_MAX - k);
}

}  // namespace

std::string hint_other() {
  return fmt::format("这个通道在这个 Pattern 里还没有音符。换到画笔（{}），在网格上点一下。", key_text("b"));
}

Shown shown_notes(const Panel& panel, std::span<const model::Note> row, const Target& t,
                  const std::optional<reveal::Frame>& frame, std::shared_ptr<const IdSet> selection) {
  Shown s;
  s.notes.assign(row.begin(), row.end());
  // The caller's set is shared if it gives one; otherwise the panel's selection is copied.
  s.selection = selection ? std::move(selection) : std::make_shared<const IdSet>(panel.selection);
  // A gesture that shows another selection than the panel's writes its own.
  const auto own = [&s]() -> IdSet& {
    // The set in s.selection is const and may be shared, so a gesture works on a fresh copy. The
    // returned reference stays valid as long as s.selection holds that copy.
    auto fresh = std::make_shared<IdSet>(*s.selection);
    IdSet& out = *fresh;
    s.selection = std::move(fresh);
    return out;
  };
  bool resort = false;
  std::optional<model::NoteId> focus_id;
  if (panel.drag) {
    // A drag is assumed to disturb the order; the branches that keep it set this back to false and
    // save the sort.
    resort = true;
    std::visit(
        [&](const auto& d) {
          using T = std::decay_t<decltype(d)>;
          if constexpr (std::is_same_v<T, Draw>) {
            IdSet& sel = own();
            sel.clear();
            for (std::size_t k = 0; k < d.pitches.size(); ++k) {
              s.notes.push_back({preview_id(k), d.pitches[k], d.start, d.length, d.velocity, d.slide});
              sel.insert(preview_id(k));
            }
            focus_id = preview_id(0);
          } else if constexpr (std::is_same_v<T, Move>) {
            // A copying drag leaves the originals in place and appends shifted copies under
            // preview ids, which become the selection. Until the drag has moved, the branch below
            // shows the plain row.
            if (d.copy && (d.dt != 0 || d.dp != 0)) {
              IdSet& sel = own();
              sel.clear();
              std::size_t k = 0;
              for (const model::Note& n : d.group) {
                const model::NoteId id = preview_id(k++);
                s.notes.push_back({id, static_cast<model::Pitch>(std::clamp(n.pitch + d.dp, 0, 127)),
                                   n.start + d.dt, n.length, n.velocity, n.slide});
                sel.insert(id);
                if (n.id == d.anchor) focus_id = id;
              }
            } else {
              if (d.dt != 0 || d.dp != 0) shift_notes(s.notes, d.ids, d.group, d.dt, d.dp);
              // shift_notes leaves the row merged in order, so sorting again would be wasted.
              resort = false;
              focus_id = d.anchor;
            }
          } else if constexpr (std::is_same_v<T, Resize>) {
            const Ticks m = snap_min(panel.snap);
            for (model::Note& n : s.notes) {
              if (!d.ids.contains(n.id)) continue;
              // The shortest length is the snap step, but a note already shorter than that keeps
              // its own length as the limit: with a step of 240, a note of 100 can grow but not
              // shrink.
              const Ticks lo = std::max<Ticks>(std::min(n.length, m), 1);
              // The note may reach the pattern's end at most. The outer max keeps hi from falling
              // below lo, which std::clamp requires.
              const Ticks hi = std::max(t.length - n.start, lo);
              n.length = std::clamp(n.length + d.delta, lo, hi);
            }
            focus_id = d.anchor;
          } else if constexpr (std::is_same_v<T, Marquee>) {
            s.selection = std::make_shared<const IdSet>(d.selection(row));
            resort = false;
          } else if constexpr (std::is_same_v<T, VelocityDrag>) {
            for (model::Note& n : s.notes)
              if (auto it = d.values.find(n.id); it != d.values.end()) n.velocity = it->second;
            // A group drag puts the focus on the anchor, a single one on the first entry of
            // values; the empty test guards begin().
            if (d.group)
              focus_id = d.anchor;
            else if (!d.values.empty())
              focus_id = d.values.begin()->first;
            resort = false;
          } else if constexpr (std::is_same_v<T, Erase>) {
            std::erase_if(s.notes, [&](const model::Note& n) { return d.hit.contains(n.id); });
            // The selection is copied only if an erased note is in it; otherwise the shared set
            // stays as it is.
            if (std::any_of(d.hit.begin(), d.hit.end(),
                            [&](const model::NoteId& id) { return s.selection->contains(id); })) {
              IdSet& sel = own();
              for (const model::NoteId& id : d.hit) sel.erase(id);
            }
            resort = false;
          }
        },
        *panel.drag);
  } else if (panel.hover && panel.hover_tip) {
    focus_id = panel.hover->id;
  }
  if (resort) model::sort_notes(s.notes);
  // Comes after the gesture and before the focus is looked up, so a note that is still hidden
  // cannot be in focus.
  if (frame) {
    if (const auto times = frame->row_notes(t.pattern, t.channel))
      std::erase_if(s.notes, [&](const model::Note& n) { return times->hidden(n.id); });
  }
  if (focus_id) {
    s.focus = find(s.notes, *focus_id);
    // focus is a copy, so raising a negative start to 0 leaves the note in s.notes where the drag
    // put it.
    if (s.focus) s.focus->start = std::max<Ticks>(s.focus->start, 0);
  }
  if (row.empty() && !panel.drag) s.hint = panel.tool == Tool::Brush ? std::string(kHintBrush) : hint_other();
  return s;
}

std::shared_ptr<const std::vector<Ghost>> GhostCache::get(const AppState& state, const Target& t,
                                                          const std::optional<reveal::Frame>& frame) {
  const model::Project& project = state.project();
  const model::Pattern* pat = project.pattern(t.pattern);
  // The reveal's state: how many notes of the other rows are still hidden at this frame.
  std::size_t hidden = 0;
  if (frame && pat != nullptr) {
    for (const auto& [channel, row] : pat->rows) {
      if (channel == t.channel) continue;
      if (const auto times = frame->row_notes(t.pattern, channel))
        for (const model::Note& n : row.notes) hidden += times->hidden(n.id) ? 1 : 0;
    }
  }
  // The hidden count stands in for the reveal frame: as long as the same number of notes is
  // hidden, later frames reuse the list.
  const Key key{project.revision, t.pattern, t.channel, hidden};
  if (key_ == key && ghosts_) return ghosts_;
  // A new vector is built instead of changing the old one, since a caller may still hold the
  // earlier pointer.
  auto out = std::make_shared<std::vector<Ghost>>();
  if (pat != nullptr) {
    for (const auto& [channel, row] : pat->rows) {
      if (channel == t.channel) continue;
      const model::Channel* ch = project.channel(channel);
      const std::uint32_t colour = ch != nullptr ? ch->color.rgb : theme::kTextFaint;
      const std::optional<reveal::RowNotes> times =
          frame ? frame->row_notes(t.pattern, channel) : std::nullopt;
      for (const model::Note& n : row.notes)
        if (!times || !times->hidden(n.id)) out->push_back({n.start, n.length, colour, n.pitch});
    }
  }
  // scene.cpp searches the ghosts by start, so this order is required. Ghosts equal in start and
  // pitch keep the order in which the rows were read.
  std::stable_sort(out->begin(), out->end(), [](const Ghost& a, const Ghost& b) {
    return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
  });
  ++builds_;
  key_ = key;
  ghosts_ = std::move(out);
  return ghosts_;
}

void follow_reveal(Panel& panel, const AppState& state, const Reveal& reveal, const Marks& marks,
                   const std::optional<reveal::Frame>& frame) {
  const auto t = Target::of(state);
  if (!t) return;
  // A new request is taken once; while centre_pending is set it stays unseen and is picked up by a
  // later call. A request for another row ends the following.
  if (reveal.row_requests != panel.reveal_seen && !panel.centre_pending) {
    panel.reveal_seen = reveal.row_requests;
    if (reveal.row && reveal.row->first == t->pattern && reveal.row->second == t->channel)
      panel.reveal_from = panel.view;
    else
      panel.reveal_from.reset();
  }
  if (!panel.reveal_from) return;
  // Each call starts from the view saved at the request and not from the one it moved last time,
  // so small shifts do not add up.
  const View base = *panel.reveal_from;
  const std::optional<reveal::RowNotes> times =
      frame ? frame->row_notes(t->pattern, t->channel) : std::nullopt;
  const auto marked = marks.notes(t->pattern, t->channel);
  if (!marked) {
    panel.reveal_from.reset();
    return;
  }
  bool any = false;
  Ticks s = 0, e = 0;
  int lo = 127, hi = 0, first_pitch = 60;
  for (const model::Note& n : t->notes(state.project())) {
    if (!marked->contains(n.id) || (times && times->hidden(n.id))) continue;
    // Keeps the pitch of the earliest marked note; between equal starts the first one met wins.
    if (!any || n.start < s) {
      s = n.start;
      first_pitch = n.pitch;
    }
    e = any ? std::max(e, n.start + n.length) : n.start + n.length;
    lo = std::min<int>(lo, n.pitch);
    hi = std::max<int>(hi, n.pitch);
    any = true;
  }
  if (any) {
    const Area a = panel.area();
    const double vis = a.gw / base.px_per_beat;
    const double sb = static_cast<double>(s) / kTicksPerBeat, eb = static_cast<double>(e) / kTicksPerBeat;
    double x = base.scroll_x;
    if (eb - sb <= vis) {
      // Scrolls no further than needed: with 8 beats visible from beat 0 and notes from 6 to 10, x
      // becomes 2.
      if (eb > base.scroll_x + vis) x = std::max(eb - vis, 0.0);
      if (sb < x) x = sb;
    } else {
      // The span is wider than the view, so its end is kept in sight and the start may scroll out.
      x = std::max(eb - vis, 0.0);
    }
    const float rows = a.gh / base.row_h;
    const int span = hi - lo + 1;
    float top = base.top_row;
    if (rows < static_cast<float>(span)) {
      // The pitches do not fit, so the earliest note's row is centred: pitch 60 with 20 rows gives
      // 67.5 - 10 = 57.5.
      top = 127.0f - static_cast<float>(first_pitch) + 0.5f - rows / 2;
    } else if (static_cast<float>(127 - hi) < top) {
      top = static_cast<float>(127 - hi);
    } else if (static_cast<float>(128 - lo) > base.top_row + rows) {
      // Row 128 - lo is the lower edge of the lowest pitch, which is brought to the bottom of the
      // grid.
      top = static_cast<float>(128 - lo) - rows;
    }
    panel.view = View{x, base.px_per_beat, base.row_h, top};
  }
  // Without a frame no note is held back, so this view is the final one and the following ends.
  if (!frame) panel.reveal_from.reset();
}

}  // namespace tavrin::app::piano_roll
