/*
 * Carries panel state from one application revision to the next and moves the view. `sync`
 * compares the target row with the one last shown, drops what belonged to the old row, follows the
 * playhead and reports the focus change. Scrolling, pinching and a new canvas size all finish in
 * `clamp_view`, which measures against the shown pattern's length. A centring requested before the
 * canvas is measured stays pending until `set_canvas` brings a size.
 */
#include "piano_roll/panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "piano_roll/tools/batch.hpp"

namespace tavrin::app::piano_roll {

namespace {

// The C++ remainder takes the sign of `a`, so a negative one is moved up by `b`: -1 with length
// 15360 gives 15359. `b` must be positive.
Ticks mod_floor(Ticks a, Ticks b) {
  const Ticks r = a % b;
  return r < 0 ? r + b : r;
}

// L of the shown pattern; four bars of 4/4 without patterns.
Ticks shown_length(const AppState& state) {
  const model::Pattern* p = shown_pattern(state);
  return p != nullptr ? pattern_length_ticks(*p, state.project().meter) : 15360;
}

}  // namespace

std::optional<Ticks> pattern_tick(const AppState& state, Ticks position) {
  const model::Pattern* p = shown_pattern(state);
  if (p == nullptr) return std::nullopt;
  // At least 1, because `mod_floor` divides by it.
  const Ticks len = std::max<Ticks>(pattern_length_ticks(*p, state.project().meter), 1);
  if (state.mode != TransportMode::Song) return mod_floor(position, len);
  for (const model::PatternClip& c : state.project().playlist.clips) {
    // The clip's end is exclusive: one at 960 with length 960 covers 960 to 1919. A clip longer
    // than the pattern wraps through the modulo.
    if (c.pattern == p->id && c.start <= position && position < c.start + c.length)
      return mod_floor(position - c.start, len);
  }
  return std::nullopt;
}

FocusChange Panel::sync(AppState& state) {
  const std::optional<Target> t = Target::of(state);
  std::optional<std::pair<model::PatternId, model::ChannelId>> now;
  if (t) now = std::make_pair(t->pattern, t->channel);
  if (now == shown) {
    // The same row may have lost notes to an edit or undo. Pruning waits for a new revision, so an
    // idle sync builds no id set.
    if (!selection.empty() && state.project().revision != pruned_revision_) {
      if (!t) {
        selection.clear();
      } else {
        const IdSet ids = t->ids(state.project());
        std::erase_if(selection, [&](const model::NoteId& id) { return !ids.contains(id); });
      }
    }
  } else {
    shown = now;
    (void)cancel_drag(state);
    // Must follow the abort, which puts back the selection from before the press and would
    // otherwise revive the old row's ids.
    selection.clear();
    hover.reset();
    reveal_from.reset();
    centre_pending = true;
    hover_tip = false;
    ++hover_gen;
    stop_audition(state);
  }
  pruned_revision_ = state.project().revision;
  if (centre_pending) centre(state);
  // Follow playback page by page, never while a gesture runs.
  if (state.playing && !gesture_active()) {
    if (const auto tick = pattern_tick(state, state.position)) {
      const float gw = area().gw;
      const double x = (static_cast<double>(*tick) / kTicksPerBeat - view.scroll_x) * view.px_per_beat;
      // Puts the playhead at the left edge. With 40 px per beat, a 800 px grid and no scroll, beat
      // 21 lies at 840 and becomes the new `scroll_x`.
      if (x < 0 || x > gw) view.scroll_x = static_cast<double>(*tick) / kTicksPerBeat;
    }
  }
  clamp_view(state);
  FocusChange focus = FocusChange::None;
  const bool expanded = state.expanded_editor == EditorKind::PianoRoll;
  if (!expanded) {
    if (active) focus = FocusChange::GiveBack;
    // Runs on each sync while collapsed, not just on the change, so it must stay harmless to
    // repeat.
    hidden(state);
  } else if (!active) {
    focus = FocusChange::Take;
  }
  active = expanded;
  return focus;
}

void Panel::hidden(AppState& state) {
  menu.reset();
  tool_open.reset();
  (void)cancel_drag(state);
  stop_audition(state);
  // The audition timer may still fire; it then finds nothing to play.
  queued.reset();
}

void Panel::clamp_view(const AppState& state) {
  piano_roll::clamp_view(view, area(), shown_length(state));
}

void Panel::centre(const AppState& state) {
  std::span<const model::Note> notes;
  if (const auto t = Target::of(state)) notes = t->notes(state.project());
  piano_roll::centre(view, area(), notes);
  centre_pending = !canvas.measured();
}

bool Panel::set_canvas(const AppState& state, Canvas c) {
  if (c == canvas) return false;
  canvas = c;
  if (centre_pending) centre(state);
  clamp_view(state);
  return true;
}

void Panel::on_scroll(const AppState& state, Point at, float dx, float dy, Mods m) {
  reveal_from.reset();
  const Area a = area();
  if (m.cmd) {
    // Falls back to the horizontal delta when the vertical one is zero.
    const float d = dy != 0 ? dy : dx;
    const float f = wheel_zoom_factor(d);
    if (m.alt || m.shift)
      zoom_rows(view, std::clamp(at.y - canvas.y - kRulerH, 0.0f, a.gh), f);
    else
      zoom_x(view, std::clamp(at.x - canvas.x - kKeysW, 0.0f, a.gw), f);
  } else if (dx == 0 && m.shift) {
    scroll_by(view, shown_length(state), dy, 0, a.gw, a.gh);
  } else {
    scroll_by(view, shown_length(state), dx, dy, a.gw, a.gh);
  }
  clamp_view(state);
  if (hover) {
    hover.reset();
    hover_tip = false;
    ++hover_gen;
  }
}

void Panel::on_pinch(const AppState& state, Point at, float delta, Mods m) {
  reveal_from.reset();
  const Area a = area();
  const float f = std::clamp(1.0f + delta, 0.5f, 2.0f);
  if (m.alt || m.shift)
    zoom_rows(view, std::clamp(at.y - canvas.y - kRulerH, 0.0f, a.gh), f);
  else
    zoom_x(view, std::clamp(at.x - canvas.x - kKeysW, 0.0f, a.gw), f);
  clamp_view(state);
}

GestureCtx Panel::ctx(const AppState& state, const Target& t) const {
  return GestureCtx{view, snap, t.length, t.notes(state.project())};
}

const PitchIndex& Panel::pitch_index(const AppState& state, const Target& t) {
  const IndexKey key{state.project().revision, t.pattern, t.channel};
  // Replacing the index changes what earlier returned references see.
  if (index_key_ != key) {
    index_ = PitchIndex::of(t.notes(state.project()));
    index_key_ = key;
  }
  return index_;
}

void Panel::set_selection(AppState& state, IdSet ids) {
  selection = std::move(ids);
  state.say(batch::selection_status(selection.size()));
}

}  // namespace tavrin::app::piano_roll
