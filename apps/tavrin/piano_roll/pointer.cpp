// The pointer on the piano roll: the press dispatch over the canvas regions (each press hands what it
// started to the panel's one gesture, drags.cpp), forwarding moves, the release and the abort to it,
// the note hover, the audition of pressed and dragged notes and the ruler's seek.
#include <algorithm>
#include <cmath>

#include "piano_roll/panel.hpp"
#include "piano_roll/tools/notes.hpp"

namespace tavrin::app::piano_roll {

namespace {

Ticks length_of(const AppState& state) {
  const model::Pattern* p = shown_pattern(state);
  return p != nullptr ? pattern_length_ticks(*p, state.project().meter) : 15360;
}

}  // namespace

// ---- press ----

void Panel::mouse_down(AppState& state, Point at, int clicks, Mods m) {
  pointer = at;
  if (hover) {
    hover.reset();
    hover_tip = false;
    ++hover_gen;
  }
  // The second press of a double click keeps `last_created`, which lets `press_grid` spare the
  // note that the first click drew.
  if (clicks < 2) last_created.reset();
  pending_deselect.reset();
  // Another press during a gesture still updates the pointer and hover but starts nothing.
  if (gesture_active()) return;
  const auto t = Target::of(state);
  if (!t) return;
  // Copied before the dispatch, since `press_region` may change the selection and scroll the view;
  // an abort needs the state from before the press.
  IdSet before_selection = selection;
  const View before_view = view;
  press_region(state, *t, at, clicks, m);
  begin_gesture(state, std::move(before_selection), before_view, false);
}

void Panel::press_region(AppState& state, const Target& t, Point at, int clicks, Mods m) {
  const Area a = area();
  const Point l = local(at);
  const Point grid{l.x - kKeysW, l.y - kRulerH};
  switch (region_at(a, l.x, l.y)) {
    case Region::Grid:
      press_grid(state, t, grid, clicks, m);
      break;
    case Region::Ruler:
      press = Press{Press::Kind::Ruler};
      seek_to(state, grid.x);
      break;
    case Region::Keys: {
      // Rows count downwards from pitch 127: row 67.4 floors to 67 and gives pitch 60. `y_row`
      // gets the canvas-local y here, whereas `pitch_at` in `press_grid` gets the grid-local one.
      const int pitch = std::clamp(127 - static_cast<int>(std::floor(y_row(view, l.y))), 0, 127);
      press = Press{Press::Kind::Key, pitch};
      audition(state, {static_cast<model::Pitch>(pitch)}, 100, true);
      break;
    }
    case Region::Lane: {
      // False means the lane has no automation target, and the press falls through to the velocity
      // drag. That may find nothing to change, in which case no drag is set.
      if (lane_down(state, t, l, m)) break;
      const GestureCtx c = ctx(state, t);
      if (auto v = VelocityDrag::begin(view, c.notes, selection, grid.x, l.y - a.lane_top()))
        drag = Drag{std::move(*v)};
      break;
    }
    case Region::LaneHeader:
      menu = Menu{MenuKind::LaneMenu, 0, at};
      break;
    case Region::HScroll: {
      const Thumb th = h_thumb(view, a, t.length);
      if (const int page = widgets::page_direction(th, grid.x); page == 0) {
        // Keeps the distance from the thumb's start to the pointer, so the thumb can follow
        // without jumping to the pointer.
        press = Press{Press::Kind::HThumb, 0, grid.x - th.start};
      } else {
        // One page is one grid width. `scroll_by` takes deltas in the wheel's sense, hence the
        // minus sign.
        scroll_by(view, t.length, static_cast<float>(-page) * a.gw, 0, a.gw, a.gh);
        clamp_view(state);
      }
      break;
    }
    case Region::VScroll: {
      const Thumb th = v_thumb(view, a);
      if (const int page = widgets::page_direction(th, grid.y); page == 0) {
        press = Press{Press::Kind::VThumb, 0, grid.y - th.start};
      } else {
        // One page in rows: a 400 px grid with 16 px rows moves by 25. `clamp_view` then corrects
        // any overshoot.
        view.top_row += static_cast<float>(page) * a.gh / view.row_h;
        clamp_view(state);
      }
      break;
    }
    case Region::None:
      break;
  }
}

// Decides in a fixed order: marquee, erase, draw on an empty spot, delete on a double click, then
// resize or move. Each branch returns, so the later ones can rely on a hit note and a tool other
// than the eraser.
void Panel::press_grid(AppState& state, const Target& t, Point grid, int clicks, Mods m) {
  const GestureCtx c = ctx(state, t);
  const int row_pitch = c.pitch_at(grid.y);
  const std::optional<NoteHit> hit =
      row_pitch >= 0 && row_pitch <= 127 ? hit_note(c.notes, view, grid.x, row_pitch) : std::nullopt;
  // Cmd starts a marquee even on top of a note, except with the eraser. The select tool does so
  // just on empty grid; on a note it goes on to move or resize.
  if ((m.cmd && tool != Tool::Eraser) || (tool == Tool::Select && !hit)) {
    Marquee mq;
    // Alt wins over Shift. Both keep the present selection as the base, to subtract from or add
    // to; a plain marquee starts from nothing.
    if (m.alt) {
      mq.base = selection;
      mq.subtract = true;
    } else if (m.shift) {
      mq.base = selection;
    } else {
      selection.clear();
    }
    // Anchored in ticks and rows, not pixels, so the start corner keeps its musical place when the
    // view scrolls during the drag.
    mq.start_tick = mq.tick = c.tick_at(grid.x);
    mq.start_row = mq.row = c.row_at(grid.y);
    drag = Drag{std::move(mq)};
    return;
  }
  if (tool == Tool::Eraser) {
    drag = Drag{Erase::begin(c, pitch_index(state, t), grid.x, grid.y)};
    return;
  }
  if (!hit) {
    selection.clear();
    // A press outside the 128 rows finds no note and draws at the nearest valid pitch.
    const auto pitch = static_cast<model::Pitch>(std::clamp(row_pitch, 0, 127));
    std::vector<model::Pitch> pitches{pitch};
    if (const auto& stamp = tool_settings.stamp)
      pitches = tools::chord_pitches(pitch, tools::chord_entry(stamp->chord).symbol, stamp->inversion);
    // When no note can begin here, nothing sounds, but the selection has already been cleared.
    if (auto d = Draw::begin(c, std::move(pitches), brush_len, grid.x, grid.y)) {
      d->slide = slide;
      audition(state, d->pitches, d->velocity, true);
      drag = Drag{std::move(*d)};
    }
    return;
  }
  // A copy, because the id is still needed after `edit::remove` has changed the project's notes.
  const model::Note note = c.notes[hit->index];
  if (clicks >= 2) {
    // A double click on empty grid first draws a note and then hits it; comparing with
    // `last_created` keeps the second press from deleting it.
    if (last_created != note.id) {
      (void)edit::remove(state, t, {note.id}, "删除音符");
      selection.erase(note.id);
    }
    return;
  }
  if (m.shift) {
    // Shift on a note that is already selected just marks it for deselection. It stays in the
    // selection for now, so the move or resize begun below still includes it.
    if (!selection.insert(note.id).second) pending_deselect = note.id;
  } else if (!selection.contains(note.id)) {
    // Pressing an unselected note selects it alone; pressing a selected one keeps the group so
    // that it can be dragged together.
    selection = {note.id};
  }
  if (hit->edge) {
    if (auto r = Resize::begin(c, selection, note.id, grid.x, grid.y)) drag = Drag{std::move(*r)};
  } else {
    drag = Drag{Move::begin(c, selection, note.id, grid.x, grid.y, m.alt)};
  }
  audition(state, {note.pitch}, note.velocity, true);
}

void Panel::right_down(AppState& state, Point at, Mods /*m*/) {
  pointer = at;
  if (hover) {
    hover.reset();
    hover_tip = false;
    ++hover_gen;
  }
  pending_deselect.reset();
  // A right press during a gesture aborts it and does nothing more, so it cannot also erase or
  // open a menu.
  if (gesture_active()) {
    (void)cancel_drag(state);
    return;
  }
  const auto t = Target::of(state);
  if (!t) return;
  const Point l = local(at);
  const Region region = region_at(area(), l.x, l.y);
  if (region == Region::Lane) lane_right(state, *t, l, at);
  if (region != Region::Grid) return;
  IdSet before_selection = selection;
  const GestureCtx c = ctx(state, *t);
  drag = Drag{Erase::begin(c, pitch_index(state, *t), l.x - kKeysW, l.y - kRulerH)};
  // The current view serves as the one to restore, since nothing above has scrolled it.
  begin_gesture(state, std::move(before_selection), view, true);
}

bool Panel::cancel_drag(AppState& /*state*/) {
  // Taken out of the member first, so that code reached from `abort` sees no active gesture and
  // cannot abort it twice. The object is destroyed on return, and an inactive one is discarded as
  // well.
  const std::unique_ptr<widgets::PointerGesture> g = std::move(gesture_);
  if (!g || !g->active()) return false;
  g->abort();
  return true;
}

// ---- move ----

void Panel::autoscroll(const AppState& state, Point l, bool vertical) {
  const Area a = area();
  const Ticks len = length_of(state);
  // Signed distance past the range, limited to 24 px: 10 px beyond the right edge gives 10, 100 px
  // gives 24, and a point inside gives 0.
  const auto over = [](float v, float lo, float hi) {
    const float o = v < lo ? v - lo : (v > hi ? v - hi : 0.0f);
    return std::clamp(o, -24.0f, 24.0f);
  };
  const float ox = over(l.x, kKeysW, kKeysW + a.gw);
  const float oy = vertical ? over(l.y, kRulerH, kRulerH + a.gh) : 0.0f;
  if (ox != 0) {
    const double m = std::max(content_beats(len) - a.gw / view.px_per_beat, 0.0);
    // The upper bound includes the current scroll, so a view already beyond the content is not
    // pulled back by this step: with `m` 4 and `scroll_x` 6 the range is 0 to 6. `clamp_view` has
    // the last word.
    view.scroll_x = std::clamp(view.scroll_x + ox / view.px_per_beat, 0.0, std::max(m, view.scroll_x));
  }
  // The last row stays at the bottom edge: 25 visible rows allow a `top_row` of at most 103. When
  // all 128 rows fit, it is 0.
  if (oy != 0)
    view.top_row =
        std::clamp(view.top_row + oy / view.row_h, 0.0f, std::max(128.0f - a.gh / view.row_h, 0.0f));
  clamp_view(state);
}

namespace {

widgets::Pointer pointer_at(Point at, Mods m) {
  return {ui::Point{at.x, at.y}, ui::Modifiers{.alt = m.alt, .shift = m.shift, .cmd = m.cmd}};
}

}  // namespace

void Panel::drag_move(AppState& state, Point at, Mods m) {
  pointer = at;
  if (!gesture_active()) return;
  // The shown row is gone (another channel or pattern, undone away): the gesture has nothing to act on.
  if (!Target::of(state)) {
    (void)cancel_drag(state);
    return;
  }
  gesture_->move(pointer_at(at, m));
}

// ---- release ----

void Panel::drag_up(AppState& state, Point at) {
  // As in `cancel_drag`, the panel gives up the gesture before finishing it, so a cancel reached
  // from within `release` finds nothing to abort. Without an active gesture the release still
  // silences a sounding note.
  const std::unique_ptr<widgets::PointerGesture> g = std::move(gesture_);
  if (g && g->active())
    g->release(pointer_at(at, {}));
  else
    stop_audition(state);
}

// ---- the automation lane ----

namespace {

// Null, when no target is chosen or its parameter has no description, is what both lane handlers
// treat as not being in automation mode.
const model::ParamDesc* lane_desc(const AppState& state) {
  return state.lane_target ? state.lane_target->desc(state.project()) : nullptr;
}

// Dereferences `lane_target`, so call it after `lane_desc` has returned non-null. A lane that does
// not exist yet reads as having no points.
std::vector<model::AutomationPoint> lane_points(const AppState& state, const Target& t) {
  const model::AutomationLane* lane = state.project().automation_lane(t.pattern, *state.lane_target);
  return lane != nullptr ? lane->points : std::vector<model::AutomationPoint>{};
}

}  // namespace

bool Panel::lane_down(AppState& state, const Target& t, Point l, Mods m) {
  const model::ParamDesc* desc = lane_desc(state);
  if (desc == nullptr) return false;
  const automation::CurveFrame f = lane_frame(view, area());
  // The drag works on its own copy of the points; the press itself leaves the project untouched.
  LaneDrag d{*state.lane_target, t.pattern, lane_points(state, t)};
  d.last_x = l.x;
  d.last_y = l.y;
  const automation::CurveHit h = automation::hit(f, *desc, d.points, l.x, l.y);
  if (h.kind == automation::CurveHit::Kind::Point) {
    d.index = h.index;
  } else if (h.kind == automation::CurveHit::Kind::Handle) {
    d.handle = true;
    d.index = h.index;
    // The tension and height at the press are the reference from which the bend is measured.
    d.tension0 = d.points[h.index].tension;
    d.y0 = l.y;
  } else {
    const Ticks tick = lane_tick(f, l.x, snap, m.alt, t.length);
    auto [points, index] = automation::added(d.points, tick, automation::value_at(f, *desc, l.y));
    d.points = std::move(points);
    d.index = index;
    // The copy already differs from the project, so a click without any movement still counts as a
    // change.
    d.changed = true;
  }
  lane_drag = std::move(d);
  return true;
}

// A point is deleted at once as a single edit, while a handle or a stretch of curve opens the
// shape menu for its segment. Neither starts a gesture.
void Panel::lane_right(AppState& state, const Target& t, Point l, Point window) {
  const model::ParamDesc* desc = lane_desc(state);
  if (desc == nullptr) return;
  const automation::CurveFrame f = lane_frame(view, area());
  const std::vector<model::AutomationPoint> points = lane_points(state, t);
  const automation::CurveHit h = automation::hit(f, *desc, points, l.x, l.y);
  if (h.kind == automation::CurveHit::Kind::Point) {
    (void)state.edit(model::op::SetPatternAutomation{t.pattern, *state.lane_target,
                                                     automation::removed(points, h.index), std::nullopt},
                     "删除自动化点");
    return;
  }
  std::optional<std::size_t> segment;
  if (h.kind == automation::CurveHit::Kind::Handle) {
    segment = h.index;
  } else {
    const double tick = f.tick_at(l.x);
    // Finds the last point at or before the pointer, relying on points sorted by time. With points
    // at 0, 960 and 1920, tick 1000 gives segment 1; tick 2000 gives 2, which is reset because no
    // curve segment follows the last point.
    for (std::size_t i = 0; i < points.size(); ++i)
      if (static_cast<double>(points[i].at) <= tick) segment = i;
    if (segment && *segment + 1 >= points.size()) segment.reset();
  }
  if (segment) {
    // The tool panel closes so that it is not open together with the menu.
    tool_open.reset();
    menu = Menu{MenuKind::PointShapeMenu, static_cast<std::int64_t>(*segment), window};
  }
}

// ---- hover ----

bool Panel::hover_move(const AppState& state, Point at, Mods m, bool button_down) {
  pointer = at;
  // A change of Cmd alone asks for a redraw, even when the hovered note stays the same.
  bool changed = cmd_held != m.cmd;
  cmd_held = m.cmd;
  if (button_down || gesture_active()) return changed;
  const auto t = Target::of(state);
  if (!t) return changed;
  const Area a = area();
  const Point l = local(at);
  std::optional<Hover> h;
  if (l.x >= kKeysW && l.x < kKeysW + a.gw && l.y >= kRulerH && l.y < kRulerH + a.gh) {
    const int pitch = y_pitch(view, l.y);
    const std::span<const model::Note> notes = t->notes(state.project());
    if (const auto hit = hit_note(notes, view, l.x - kKeysW, pitch))
      h = Hover{hit->edge ? HoverPart::Edge : HoverPart::Body, notes[hit->index].id};
  }
  // `set_hover` comes first so that it runs even when `changed` is already true. Outside the grid
  // `h` is empty, which clears the hover.
  return set_hover(h) || changed;
}

bool Panel::set_hover(std::optional<Hover> h) {
  const auto part = [](const std::optional<Hover>& x) { return x ? static_cast<int>(x->part) : -1; };
  const bool part_changed = part(h) != part(hover);
  // No hover counts as part -1, so equal parts mean both are set or both are empty; `hover->id` is
  // therefore read just when there is one.
  if (!part_changed && (!h || h->id == hover->id)) return false;
  hover = h;
  hover_tip = false;
  const std::uint64_t gen = ++hover_gen;
  if (h && schedule) {
    // The timer keeps the generation it was started with. If the pointer reaches another note
    // within 400 ms, the counter goes from, say, 7 to 8 and the old timer shows no tip.
    schedule(400, [gen](Panel& p, AppState&) {
      if (p.hover_gen == gen && p.hover) p.hover_tip = true;
    });
  }
  return true;
}

bool Panel::hover_leave() {
  if (!hover) return false;
  hover.reset();
  hover_tip = false;
  ++hover_gen;
  return true;
}

// ---- audition and seek ----

void Panel::audition(AppState& state, std::vector<model::Pitch> pitches, std::uint8_t velocity,
                     bool immediate) {
  const auto t = Target::of(state);
  if (!t || state.playing) return;
  // The same pitches on the same channel keep sounding instead of being struck again; a different
  // velocity alone does not restart them.
  if (sounding && sounding->first == t->channel && sounding->second == pitches) return;
  const Instant now = state.clock().now();
  // Changes during a drag are spaced at least 60 ms apart. The first comparison covers a clock
  // reading earlier than the last audition.
  if (!immediate && last_audition &&
      (now < *last_audition || now - *last_audition < std::chrono::milliseconds(60))) {
    const bool waiting = queued.has_value();
    // The newest request replaces the waiting one and shares its timer. Requests 10, 30 and 50 ms
    // after a note lead to one timer at 70 ms, which plays the last of them.
    queued = std::make_pair(std::move(pitches), velocity);
    if (!waiting && schedule) {
      schedule(60, [](Panel& p, AppState& st) {
        // Emptying the queue first lets the next held request start a new timer. If the gesture
        // has ended meanwhile, the request is dropped, so no note starts after the release.
        auto q = std::exchange(p.queued, std::nullopt);
        if (q && p.gesture_active()) p.audition(st, std::move(q->first), q->second, true);
      });
    }
    return;
  }
  queued.reset();
  stop_audition(state);
  last_audition = now;
  for (model::Pitch p : pitches) state.audio().note_on(t->channel, p, velocity);
  // Remembers the channel along with the pitches, so `stop_audition` sends each note-off where its
  // note-on went, even if another channel is shown by then.
  sounding = std::make_pair(t->channel, std::move(pitches));
}

void Panel::stop_audition(AppState& state) {
  if (!sounding) return;
  for (model::Pitch p : sounding->second) state.audio().note_off(sounding->first, p);
  sounding.reset();
}

void Panel::seek_to(AppState& state, float grid_x) {
  // Pixels to beats to ticks: at 40 px per beat, scrolled by 2 beats, x 60 is beat 3.5, or 3360
  // ticks. A snap step of 960 rounds that to 3840.
  const double t = (grid_x / view.px_per_beat + view.scroll_x) * kTicksPerBeat;
  Ticks tick = 0;
  if (const auto step = snap_step(snap))
    tick = static_cast<Ticks>(std::round(t / static_cast<double>(*step))) * *step;
  else
    tick = static_cast<Ticks>(std::round(t));
  const model::Pattern* pat = shown_pattern(state);
  // The last tick inside the pattern; the length itself would already wrap round to 0 in
  // `pattern_tick`.
  const Ticks hi = pat != nullptr ? pattern_length_ticks(*pat, state.project().meter) - 1 : 15359;
  tick = std::clamp<Ticks>(tick, 0, hi);
  Ticks p = tick;
  if (state.mode == TransportMode::Song) {
    if (pat == nullptr) return;
    const auto& clips = state.project().playlist.clips;
    // Song mode seeks into the first listed clip of the pattern, whichever clip the playhead is in
    // now. With no such clip the seek is dropped.
    const auto it = std::find_if(clips.begin(), clips.end(),
                                 [&](const model::PatternClip& c) { return c.pattern == pat->id; });
    if (it == clips.end()) return;
    p = it->start + tick;
  }
  p = std::max<Ticks>(p, 0);
  state.audio().seek(p);
  state.position = p;
  // While playing, the play start keeps its old value and just the position jumps.
  if (!state.playing) state.play_start = p;
}

}  // namespace tavrin::app::piano_roll
