// The keyboard commands of the piano roll: nudges, copy, cut, paste, duplicate, delete, select all, the
// slide toggle, the context menu from the keyboard and the escape ladder.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "piano_roll/panel.hpp"

namespace tavrin::app::piano_roll {

// An empty result from move_notes means the clamped offset was zero or the edit failed, so a nudge
// against the pattern edge or pitch 127 stays silent. A move in time alone plays nothing either.
void Panel::nudge(AppState& state, Ticks dt, int dp) {
  const auto t = Target::of(state);
  if (!t || selection.empty() || drag) return;
  if (move_notes(state, *t, selection, dt, dp, false).empty()) return;
  if (dp == 0) return;
  // Preview: the lowest selected note after the move, for 220 ms after the last key press.
  const std::vector<model::Note> picked = edit::pick(t->notes(state.project()), selection);
  if (picked.empty()) return;
  const auto low =
      std::min_element(picked.begin(), picked.end(),
                       [](const model::Note& a, const model::Note& b) { return a.pitch < b.pitch; });
  audition(state, {low->pitch}, low->velocity, true);
  // Older timers are not cancelled. Each one carries the generation of its own key press, and blip
  // ignores it once a later press has raised the counter. With presses at 0 and 100 ms, the timer
  // at 220 ms does nothing and the one at 320 ms stops the sound.
  const std::uint64_t gen = ++blip_gen;
  if (schedule) schedule(220, [gen](Panel& p, AppState& st) { p.blip(st, gen); });
}

void Panel::blip(AppState& state, std::uint64_t gen) {
  // A held press or a drag may be sounding notes of its own by now, so the timer must not silence
  // them.
  if (press || drag || blip_gen != gen) return;
  stop_audition(state);
}

bool Panel::copy(AppState& state) {
  const auto t = Target::of(state);
  if (!t) return false;
  const std::vector<model::Note> picked = edit::pick(t->notes(state.project()), selection);
  if (picked.empty()) return false;
  Ticks s0 = picked.front().start;
  // Row order is not relied on for the earliest start. Offsets count from it, so notes at 960 and
  // 1200 are stored as 0 and 240, and paste only has to add its anchor.
  for (const model::Note& n : picked) s0 = std::min(s0, n.start);
  clipboard.clear();
  for (const model::Note& n : picked)
    clipboard.push_back({n.start - s0, n.length, n.pitch, n.velocity, n.slide});
  state.say(fmt::format("已复制 {} 个音符", picked.size()));
  return true;
}

void Panel::cut(AppState& state) {
  // The copy has to come first because it reads the selection that the exchange below empties.
  // When it copies nothing, the selection and the row stay as they are.
  if (!copy(state)) return;
  const auto t = Target::of(state);
  const IdSet ids = std::exchange(selection, {});
  (void)edit::remove(state, *t, ids, "剪切音符");
}

void Panel::delete_selected(AppState& state) {
  const auto t = Target::of(state);
  if (!t || selection.empty() || drag) return;
  const IdSet ids = std::exchange(selection, {});
  (void)edit::remove(state, *t, ids, "删除音符");
}

void Panel::paste(AppState& state, bool at_pointer) {
  const auto t = Target::of(state);
  if (!t || clipboard.empty() || drag) return;
  const std::optional<Ticks> step = snap_step(snap);
  std::optional<Ticks> anchor;
  if (at_pointer && pointer) {
    const Point l = local(*pointer);
    const Area a = area();
    if (l.x >= kKeysW && l.x < kKeysW + a.gw && l.y >= kRulerH && l.y < kRulerH + a.gh) {
      const double tick = x_tick(view, l.x);
      // Floor picks the grid cell under the pointer, while the playhead fallback below rounds to
      // the nearest line. With a step of 240, tick 470 gives 240 here and 480 there.
      anchor = step ? static_cast<Ticks>(std::floor(tick / static_cast<double>(*step))) * *step
                    : static_cast<Ticks>(std::round(tick));
    }
  }
  if (!anchor) {
    const Ticks tick = pattern_tick(state, state.position).value_or(0);
    anchor =
        step ? static_cast<Ticks>(std::round(static_cast<double>(tick) / static_cast<double>(*step))) * *step
             : tick;
  }
  // The earliest pasted note thus starts inside the pattern. Later ones may still fall past the
  // end, and edit::add leaves those out.
  const Ticks a = std::clamp<Ticks>(*anchor, 0, t->length - 1);
  std::vector<model::NoteSpec> specs;
  for (const ClipNote& c : clipboard) specs.push_back({c.pitch, a + c.offset, c.length, c.velocity, c.slide});
  const auto ids = edit::add(state, *t, std::move(specs), "粘贴音符");
  // The selection moves to the new notes only if some were made; a failed paste keeps the old one.
  if (!ids.empty()) selection = IdSet(ids.begin(), ids.end());
}

void Panel::duplicate(AppState& state) {
  const auto t = Target::of(state);
  if (!t || selection.empty() || drag) return;
  const std::vector<model::Note> picked = edit::pick(t->notes(state.project()), selection);
  if (picked.empty()) return;
  Ticks s0 = picked.front().start, e1 = picked.front().start + picked.front().length;
  for (const model::Note& n : picked) {
    s0 = std::min(s0, n.start);
    e1 = std::max(e1, n.start + n.length);
  }
  const Ticks step = nudge_step();
  // The shift is the span of the group rounded up to whole steps, and at least one step, so the
  // copies follow the originals on the same grid offset. With a step of 240 and notes covering 0
  // to 500, (500 + 239) / 240 is 3 and the shift is 720.
  const Ticks d = std::max<Ticks>(step, step * ((e1 - s0 + step - 1) / step));
  std::vector<model::NoteSpec> specs;
  for (const model::Note& n : picked) specs.push_back({n.pitch, n.start + d, n.length, n.velocity, n.slide});
  const auto ids = edit::add(state, *t, std::move(specs), "复制到后面");
  if (!ids.empty()) selection = IdSet(ids.begin(), ids.end());
}

void Panel::select_all(AppState& state) {
  const auto t = Target::of(state);
  if (!t) return;
  set_selection(state, t->ids(state.project()));
}

void Panel::select_tool(AppState& state) {
  if (selection.empty())
    tool = Tool::Select;
  else
    toggle_slide(state);
}

void Panel::toggle_slide(AppState& state) {
  const auto t = Target::of(state);
  if (!t) return;
  const std::vector<model::Note> picked = edit::pick(t->notes(state.project()), selection);
  // A mixed group first becomes all slides, and the next call clears them all. Only notes that
  // differ from the new value get an edit, so one slide and two plain notes produce two edits.
  // With nothing picked the list is empty and update makes no edit.
  const bool on = std::any_of(picked.begin(), picked.end(), [](const model::Note& n) { return !n.slide; });
  std::vector<model::NoteEdit> edits;
  for (const model::Note& n : picked)
    if (n.slide != on) edits.push_back({.id = n.id, .slide = on});
  (void)edit::update(state, *t, std::move(edits), on ? "设为滑音" : "取消滑音");
}

// Each call undoes one layer only: open menus first, then a running drag, then the selection.
// False means there was nothing left to undo here.
bool Panel::escape(AppState& state) {
  if (menu || tool_open) {
    menu.reset();
    tool_open.reset();
    return true;
  }
  if (cancel_drag(state)) return true;
  if (!selection.empty()) {
    selection.clear();
    return true;
  }
  return false;
}

void Panel::open_context_menu(const AppState& state) {
  const auto t = Target::of(state);
  if (drag || !t) return;
  const Area a = area();
  Point at{80, 44};
  bool placed = false;
  if (pointer) {
    const Point l = local(*pointer);
    if (l.x >= kKeysW && l.x < kKeysW + a.gw && l.y >= kRulerH && l.y < kRulerH + a.gh) {
      at = l;
      placed = true;
    }
  }
  if (!placed) {
    const model::Note* first = nullptr;
    for (const model::Note& n : t->notes(state.project())) {
      if (!selection.contains(n.id)) continue;
      // The earliest selected note wins, and among notes with the same start the highest one.
      if (first == nullptr || n.start < first->start || (n.start == first->start && n.pitch > first->pitch))
        first = &n;
    }
    if (first != nullptr) {
      // Clamping keeps the menu at the edge of the grid when the note is scrolled out of view.
      const float x =
          std::clamp(static_cast<float>((static_cast<double>(first->start) / kTicksPerBeat - view.scroll_x) *
                                        view.px_per_beat),
                     0.0f, a.gw - 1);
      const float y =
          std::clamp((127.0f - first->pitch - view.top_row) * view.row_h + 2 + std::max(view.row_h - 4, 2.0f),
                     0.0f, a.gh - 1);
      at = {kKeysW + x, kRulerH + y};
    }
  }
  tool_open.reset();
  // The position was worked out relative to the canvas, so the canvas origin is added for the
  // menu.
  menu = Menu{MenuKind::NoteMenu, 0, {canvas.x + at.x, canvas.y + at.y}};
}

}  // namespace tavrin::app::piano_roll
