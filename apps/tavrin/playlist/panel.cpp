#include "playlist/panel.hpp"

#include <algorithm>
#include <cmath>

#include "automation/create.hpp"
#include "automation/curve.hpp"
#include "base/text.hpp"

namespace tavrin::app::playlist {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

const model::PatternClip* pattern_clip(const model::Project& p, const model::ClipId& id) {
  for (const auto& c : p.playlist.clips)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

automation::CurveFrame Panel::curve_frame(const model::AutomationClip& c) const {
  const Sizes& z = sz();
  const auto x = static_cast<float>(view.x_of(static_cast<double>(c.start)));
  const float top = view.row_top(static_cast<std::int64_t>(c.track), z) + z.clip_inset;
  return automation::clip_frame(view.px_per_bar, view.bar_ticks, x, top, z.clip_h, !compact());
}

model::Ticks Panel::curve_tick(const model::AutomationClip& c, float lx, bool alt, const model::Meter& m) const {
  const automation::CurveFrame f = curve_frame(c);
  const double len = static_cast<double>(c.length);
  const double t = std::clamp(f.tick_at(lx), 0.0, std::max(len, 0.0));
  const model::Ticks snapped = alt ? static_cast<model::Ticks>(std::round(t)) : snap_nearest(t, snap, m);
  return std::clamp<model::Ticks>(snapped, 0, std::max<model::Ticks>(c.length, 0));
}

const BoxCache& BoxCache::refresh(const model::Project& p) {
  if (revision == p.revision && boxes.size() == p.playlist.clips.size() + p.playlist.automation.size()) return *this;
  boxes = clips(p);
  spans = overlaps(boxes);
  revision = p.revision;
  return *this;
}

ClipSet drag::Marquee::picked(const std::vector<ClipBox>& boxes, bool compact) const {
  ClipSet out = base;
  if (y == start_y && tick == start_tick) return out;
  const float rh = sizes(compact).row_h;
  const auto r0 = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(std::min(y, start_y) / rh)), 0);
  const auto r1 = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(std::max(y, start_y) / rh)), 0);
  const double t0 = std::min(tick, start_tick), t1 = std::max(tick, start_tick);
  for (const auto& b : boxes) {
    const auto tr = static_cast<std::int64_t>(b.track);
    if (tr >= r0 && tr <= r1 && static_cast<double>(b.start) < t1 && t0 < static_cast<double>(b.start + b.length))
      out.insert(b.id);
  }
  return out;
}

Layout Panel::layout() const {
  const auto [w, h] = effective_size(compact(), measured_w, measured_h);
  return {w, h, compact()};
}

bool Panel::busy() const {
  return drag || point_drag || track_drag || marker_drag || bar_drag.kind != BarDrag::Kind::None;
}

void Panel::clamp(const model::Project& p) {
  const Layout l = layout();
  clamp_view(view, p, l.width, l.height, l.compact);
}

bool Panel::follow(const AppState& s) {
  // Following never moves the view under a running gesture of any kind.
  if (!(s.playing && s.mode == TransportMode::Song) || busy()) return false;
  const double p = static_cast<double>(s.position) / view.bt();
  const double x = (p - view.view_start) * view.px_per_bar;
  if (x >= 0 && x <= layout().lanes_width()) return false;
  const double before = view.view_start;
  view.view_start = std::floor(p);
  clamp(s.project());
  return view.view_start != before;
}

FocusMove Panel::sync(AppState& s) {
  const model::Project& p = s.project();
  if (!selection.empty() || hover) {
    const ClipSet ids = ids_of(p);
    std::erase_if(selection, [&](const model::ClipId& id) { return !ids.contains(id); });
    if (hover && !ids.contains(*hover)) hover.reset();
  }
  if (marker_drag && marker_drag->index >= p.playlist.markers.size()) marker_drag.reset();
  if (point_drag && p.automation_clip(point_drag->clip) == nullptr) point_drag.reset();
  (void)follow(s);
  clamp(p);
  const bool now = s.expanded_editor == EditorKind::Playlist;
  FocusMove move = FocusMove::None;
  if (now && !expanded) move = FocusMove::ToPanel;
  if (!now && expanded) move = FocusMove::ToRoot;
  if (now != expanded) {
    menu.reset();
    drag.reset();
    bar_drag = {};
    marker_drag.reset();
    track_drag.reset();
  }
  expanded = now;
  clamp(p);
  return move;
}

// ---- view ----

void Panel::zoom_step(const model::Project& p, double factor) {
  zoom_at(view, factor, layout().lanes_width() / 2);
  clamp(p);
}

void Panel::on_scroll(const model::Project& p, float x, float dx, float dy, bool cmd, bool shift) {
  const Layout l = layout();
  wheel(view, {dx, dy, cmd, shift, std::clamp(x - sz().header_w, 0.0f, l.lanes_width())});
  clamp(p);
  (void)set_hover(std::nullopt, false);
}

void Panel::on_pinch(const model::Project& p, float x, float delta) {
  const Layout l = layout();
  zoom_at(view, std::clamp(1.0 + delta, 0.5, 2.0), std::clamp(x - sz().header_w, 0.0f, l.lanes_width()));
  clamp(p);
}

bool Panel::hover_move(const model::Project& p, float x, float y, bool button_held) {
  pointer = {x, y};
  if (button_held || busy()) return false;
  if (layout().region_at(x, y) != Region::Lanes) return set_hover(std::nullopt, false);
  const float lx = x - sz().header_w, ly = y - sz().lanes_top;
  const BoxCache& c = cache.refresh(p);
  const auto hit = hit_clip(c.boxes, compact(), view, lx, ly);
  if (!hit) return set_hover(std::nullopt, false);
  const auto row = static_cast<std::size_t>(std::max<std::int64_t>(view.row_at(ly, sz()), 0));
  const double tick = pointer_tick(lx);
  const bool over = std::any_of(c.spans.begin(), c.spans.end(), [&](const Overlap& o) {
    return o.track == row && static_cast<double>(o.start) <= tick && tick < static_cast<double>(o.end);
  });
  return set_hover(hit->id, over);
}

bool Panel::set_hover(std::optional<model::ClipId> clip, bool over) {
  if (clip == hover && over == over_overlap) return false;
  hover = std::move(clip);
  over_overlap = over;
  hint_shown = false;
  ++hover_seq;
  return true;
}

bool Panel::hint_due(std::uint64_t seq) {
  if (seq != hover_seq || !over_overlap) return false;
  hint_shown = true;
  return true;
}

void Panel::seek_to(AppState& s, float lane_x) {
  seek(s, std::max<model::Ticks>(snap_nearest(pointer_tick(lane_x), snap, s.project().meter), 0));
}

void Panel::autoscroll(const model::Project& p, float x, float y, bool vertical) {
  const auto [dx, dy] = autoscroll_step(layout(), x, y, vertical);
  if (dx == 0 && dy == 0) return;
  view.view_start += dx / view.px_per_bar;
  view.scroll_y += dy;
  clamp(p);
}

// ---- presses ----

void Panel::mouse_down(AppState& s, const Press& e) {
  pointer = {e.x, e.y};
  (void)set_hover(std::nullopt, false);
  menu.reset();
  pending_deselect.reset();
  if (busy()) return;
  const Sizes& z = sz();
  const float lx = e.x - z.header_w, ly = e.y - z.lanes_top;
  switch (layout().region_at(e.x, e.y)) {
    case Region::MarkerBand: markers_down(s, e.clicks, e.cmd, lx); break;
    case Region::LoopBand: loop_down(s, e.clicks, lx); break;
    case Region::Ruler:
      bar_drag = {BarDrag::Kind::Scrub, 0};
      seek_to(s, lx);
      break;
    case Region::Lanes: tracks_down(s, lx, ly, e); break;
    case Region::Headers: header_down(s, e.x, e.y, e); break;
    case Region::ScrollBar: scrollbar_down(s.project(), lx); break;
    case Region::None: break;
  }
}

void Panel::header_down(AppState& s, float x, float y, const Press& e) {
  const Sizes& z = sz();
  const float ly = y - z.lanes_top;
  const std::int64_t row = view.row_at(ly, z);
  if (row < 0) return;
  const auto r = static_cast<std::size_t>(row);
  const std::size_t tracks = s.project().playlist.tracks.size();
  const float row_top = z.lanes_top + view.row_top(row, z);
  const float mute_x = compact() ? 80 : 112, mute_dy = compact() ? 10 : 24;
  if (x >= mute_x && x < mute_x + 24 && y >= row_top + mute_dy && y < row_top + mute_dy + 24 && r < tracks) {
    toggle_mute(s, r);
    return;
  }
  if (e.clicks >= 2 && r < rows(s.project())) {
    (void)start_rename(s.project(), RenameTarget::Kind::Track, r);
    return;
  }
  if (r < tracks) track_drag = TrackDrag{r, r, ly, false};
}

void Panel::scrollbar_down(const model::Project& p, float lx) {
  const float track_w = layout().lanes_width();
  const double visible = track_w / view.px_per_bar;
  const double total = std::max(static_cast<double>(content_ticks(p)) / view.bt(), view.view_start + visible);
  const Thumb t = thumb(track_w - 8, total, visible, view.view_start);
  const float bx = lx - 4;
  if (t.x <= bx && bx < t.x + t.w) {
    bar_drag = {BarDrag::Kind::Thumb, bx - t.x};
    return;
  }
  view.view_start += bx < t.x ? -visible : visible;
  clamp(p);
}

void Panel::tracks_down(AppState& s, float lx, float ly, const Press& e) {
  const model::Project& p = s.project();
  const auto& bx = boxes(p);
  const auto hit = hit_clip(bx, compact(), view, lx, ly);
  if (hit && e.clicks >= 2) {
    drag.reset();
    open_in_piano_roll(s, hit->id);
    return;
  }
  if (hit) {
    const auto box = std::find_if(bx.begin(), bx.end(), [&](const ClipBox& b) { return b.id == hit->id; });
    if (box == bx.end()) return;
    const ClipBox b = *box;
    if (const model::AutomationClip* ac = p.automation_clip(b.id); ac != nullptr && !e.shift && !hit->end_zone) {
      const model::ParamDesc* desc = ac->target.desc(p);
      const automation::CurveFrame f = curve_frame(*ac);
      if (desc != nullptr && ly >= f.top - 3) {
        PointDrag pd{ac->id, ac->points, 0, false};
        const automation::CurveHit h = automation::hit(f, *desc, ac->points, lx, ly);
        if (h.kind == automation::CurveHit::Kind::Point) {
          pd.index = h.index;
        } else {
          auto [pts, index] = automation::added(ac->points, curve_tick(*ac, lx, e.alt, p.meter), automation::value_at(f, *desc, ly));
          pd.points = std::move(pts);
          pd.index = index;
          pd.changed = true;
        }
        selection = {ac->id};
        point_drag = std::move(pd);
        return;
      }
    }
    if (!e.shift) {
      if (!selection.contains(b.id)) selection = {b.id};
    } else if (!selection.insert(b.id).second) {
      pending_deselect = b.id;
    }
    if (const model::PatternClip* pc = pattern_clip(p, b.id)) s.select_pattern(pc->pattern);
    if (hit->end_zone) {
      drag = drag::ResizeClip{b.id, b.track, b.start, b.length, b.length};
    } else {
      drag::Move m;
      m.clip = b.id;
      m.track = b.track;
      m.start = b.start;
      m.length = b.length;
      m.selection = selection;
      m.press_tick = pointer_tick(lx);
      m.press_row = view.row_at(ly, sz());
      m.press_x = lx;
      m.press_y = ly;
      m.copy = e.alt;
      drag = std::move(m);
    }
    return;
  }
  if (tool == Tool::Brush) {
    const model::Pattern* pat = p.pattern(s.selection.pattern);
    if (pat == nullptr && !p.patterns.empty()) pat = &p.patterns.front().get();
    if (pat == nullptr) return;
    selection.clear();
    const auto nrows = static_cast<std::int64_t>(rows(p));
    drag::Place pl;
    pl.pattern = pat->id;
    pl.length = std::max<model::Ticks>(static_cast<model::Ticks>(pat->length_bars) * bar_ticks_of(p.meter), 1);
    pl.row = static_cast<std::size_t>(std::clamp<std::int64_t>(view.row_at(ly, sz()), 0, nrows - 1));
    pl.tick = std::max<model::Ticks>(snap_down(pointer_tick(lx), snap, p.meter), 0);
    drag = std::move(pl);
    return;
  }
  drag::Marquee mq;
  if (e.shift) mq.base = selection;
  else selection.clear();
  mq.start_tick = mq.tick = pointer_tick(lx);
  mq.start_y = mq.y = ly + view.scroll_y;
  drag = std::move(mq);
}

void Panel::markers_down(AppState& s, int clicks, bool cmd, float lx) {
  const auto& ms = s.project().playlist.markers;
  const auto hit = marker_at(ms, view, lx);
  if (hit && clicks >= 2) {
    (void)start_rename(s.project(), RenameTarget::Kind::Marker, *hit);
  } else if (hit) {
    const model::Ticks at = ms[*hit].at;
    marker_drag = MarkerDrag{*hit, at, at, pointer_tick(lx) - static_cast<double>(at), lx, false, cmd};
  } else if (clicks >= 2) {
    const model::Ticks t = std::max<model::Ticks>(snap_down(pointer_tick(lx), snap, s.project().meter), 0);
    if (auto i = add_marker(s, t)) (void)start_rename(s.project(), RenameTarget::Kind::Marker, *i);
  }
}

void Panel::loop_down(AppState& s, int clicks, float lx) {
  const auto& loop = s.project().playlist.loop_region;
  auto edge = drag::LoopRange::Edge::New;
  if (loop) {
    if (clicks >= 2) {
      clear_loop(s);
      return;
    }
    const auto xs = static_cast<float>(view.x_of(static_cast<double>(loop->start)));
    const auto xe = static_cast<float>(view.x_of(static_cast<double>(loop->end)));
    if (xs - 4 <= lx && lx < xs + 12) edge = drag::LoopRange::Edge::Start;
    else if (xe - 12 <= lx && lx < xe + 4) edge = drag::LoopRange::Edge::End;
  } else if (clicks >= 2) {
    return;
  }
  const model::Ticks anchor = std::max<model::Ticks>(snap_nearest(pointer_tick(lx), snap, s.project().meter), 0);
  drag::LoopRange r{edge, anchor, anchor, anchor};
  if (edge != drag::LoopRange::Edge::New) {
    r.start = loop->start;
    r.end = loop->end;
  }
  drag = r;
}

// ---- moves and releases ----

void Panel::drag_move(AppState& s, float x, float y, bool alt) {
  pointer = {x, y};
  const model::Project& p = s.project();
  const Sizes& z = sz();
  const float lx = x - z.header_w;
  if (bar_drag.kind == BarDrag::Kind::Scrub) {
    seek_to(s, lx);
    return;
  }
  if (bar_drag.kind == BarDrag::Kind::Thumb) {
    const float track_w = layout().lanes_width();
    const double visible = track_w / view.px_per_bar;
    const double total = std::max(static_cast<double>(content_ticks(p)) / view.bt(), view.view_start + visible);
    if (total > visible) {
      const Thumb t = thumb(track_w - 8, total, visible, view.view_start);
      const float free = (track_w - 8) - t.w;
      view.view_start = free <= 0 ? 0 : std::clamp((lx - 4 - bar_drag.grab) / free, 0.0f, 1.0f) * (total - visible);
    } else {
      view.view_start = 0;
    }
    clamp(p);
    return;
  }
  if (point_drag) {
    const model::AutomationClip* ac = p.automation_clip(point_drag->clip);
    const model::ParamDesc* desc = ac != nullptr ? ac->target.desc(p) : nullptr;
    if (desc == nullptr) return;
    const automation::CurveFrame f = curve_frame(*ac);
    point_drag->points = automation::moved(point_drag->points, point_drag->index, curve_tick(*ac, lx, alt, p.meter),
                                           ac->length, automation::value_at(f, *desc, y - z.lanes_top));
    point_drag->changed = true;
    return;
  }
  if (marker_drag) {
    autoscroll(p, x, y, false);
    MarkerDrag& m = *marker_drag;
    if (m.moved || std::abs(lx - m.press_x) > 3) {
      m.at = std::max<model::Ticks>(snap_nearest(pointer_tick(lx) - m.grab, snap, p.meter), 0);
      m.moved = true;
    }
    return;
  }
  if (track_drag) {
    autoscroll(p, x, y, true);
    const float ly2 = y - z.lanes_top;
    const auto n = static_cast<std::int64_t>(p.playlist.tracks.size());
    track_drag->target = static_cast<std::size_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::round((ly2 + view.scroll_y) / z.row_h)), 0, n));
    if (std::abs(ly2 - track_drag->press_y) > 3) track_drag->moved = true;
    return;
  }
  if (!drag) return;
  const bool vertical = !std::holds_alternative<drag::ResizeClip>(*drag) && !std::holds_alternative<drag::LoopRange>(*drag);
  autoscroll(p, x, y, vertical);
  const float ax = x - z.header_w, ay = y - z.lanes_top;  // after the scroll the same pointer means other ticks
  const double tick = pointer_tick(ax);
  const auto nrows = static_cast<std::int64_t>(rows(p));
  std::visit(Overloaded{
                 [&](drag::Place& d) {
                   d.tick = std::max<model::Ticks>(snap_down(tick, snap, p.meter), 0);
                   d.row = static_cast<std::size_t>(std::clamp<std::int64_t>(view.row_at(ay, z), 0, nrows - 1));
                 },
                 [&](drag::Move& d) {
                   d.copy = alt;
                   if (!d.moved && std::abs(ax - d.press_x) < 3 && std::abs(ay - d.press_y) < 3) return;
                   d.moved = true;
                   const model::Ticks ns = snap_nearest(static_cast<double>(d.start) + tick - d.press_tick, snap, p.meter);
                   auto [dt, dr] = clamp_shift(boxes(p), d.selection, ns - d.start, view.row_at(ay, z) - d.press_row);
                   std::int64_t lowest = 0;
                   for (const auto& b : boxes(p))
                     if (d.selection.contains(b.id)) lowest = std::max(lowest, static_cast<std::int64_t>(b.track));
                   dr = std::min(dr, nrows - 1 - lowest);
                   d.tick_offset = dt;
                   d.row_offset = dr;
                 },
                 [&](drag::ResizeClip& d) {
                   const model::Ticks end = snap_nearest(tick, snap, p.meter);
                   d.current = std::max(end - d.start, grid_or_step(snap, p.meter));
                 },
                 [&](drag::Marquee& d) {
                   d.tick = std::max(tick, 0.0);
                   d.y = std::max(ay + view.scroll_y, 0.0f);
                 },
                 [&](drag::LoopRange& d) {
                   const model::Ticks n = std::max<model::Ticks>(snap_nearest(tick, snap, p.meter), 0);
                   const model::Ticks m = grid_or_step(snap, p.meter);
                   switch (d.edge) {
                     case drag::LoopRange::Edge::New:
                       d.start = std::min(n, d.anchor);
                       d.end = std::max(n, d.anchor);
                       break;
                     case drag::LoopRange::Edge::Start: d.start = std::max<model::Ticks>(std::min(n, d.end - m), 0); break;
                     case drag::LoopRange::Edge::End: d.end = std::max(n, d.start + m); break;
                   }
                 },
             },
             *drag);
}

void Panel::drag_up(AppState& s) {
  bar_drag = {};
  if (point_drag) {
    PointDrag pd = std::move(*point_drag);
    point_drag.reset();
    if (pd.changed) (void)automation::commit_points(s, pd.clip, pd.points);
    return;
  }
  if (marker_drag) {
    marker_up(s);
    return;
  }
  if (track_drag) {
    const TrackDrag t = *track_drag;
    track_drag.reset();
    if (t.moved) move_track(s, t.source, t.target);
    return;
  }
  if (!drag) return;
  Drag d = std::move(*drag);
  drag.reset();
  const auto* mv = std::get_if<drag::Move>(&d);
  if (mv != nullptr && !mv->moved && pending_deselect) selection.erase(*pending_deselect);
  pending_deselect.reset();
  commit(s, std::move(d));
}

void Panel::commit(AppState& s, Drag d) {
  std::visit(Overloaded{
                 [&](drag::Place& pl) {
                   auto r = s.edit(model::op::AddClip{pl.pattern, pl.row, std::max<model::Ticks>(pl.tick, 0), std::nullopt}, "放置片段");
                   if (!r) return;
                   for (const auto& t : r->touched)
                     if (const auto* c = std::get_if<model::objref::Clip>(&t.v)) {
                       selection = {c->id};
                       break;
                     }
                 },
                 [&](drag::Move& m) {
                   if (!m.moved) return;
                   auto ids = shift(s, m.selection, m.tick_offset, m.row_offset, m.copy);
                   if (!m.copy) selection = m.selection;
                   else if (!ids.empty()) selection = ClipSet(ids.begin(), ids.end());
                 },
                 [&](drag::ResizeClip& r) {
                   if (r.current == r.initial) return;
                   (void)s.edit(model::op::MoveClip{r.clip, std::nullopt, std::nullopt, std::max<model::Ticks>(r.current, 1)},
                                "改变片段长度");
                 },
                 [&](drag::Marquee& mq) { selection = mq.picked(boxes(s.project()), compact()); },
                 [&](drag::LoopRange& l) { set_loop(s, l.start, l.end); },
             },
             d);
}

void Panel::marker_up(AppState& s) {
  const MarkerDrag m = *marker_drag;
  marker_drag.reset();
  if (m.moved) move_marker(s, m.index, m.at);
  else if (m.cmd) loop_section(s, m.index);
  else seek(s, m.press_at);
}

bool Panel::cancel_drag() {
  const bool any = busy();
  drag.reset();
  point_drag.reset();
  track_drag.reset();
  marker_drag.reset();
  bar_drag = {};
  if (any) pending_deselect.reset();
  return any;
}

void Panel::right_down(AppState& s, float x, float y, float window_x, float window_y) {
  pointer = {x, y};
  if (busy()) {
    (void)cancel_drag();
    return;
  }
  const Sizes& z = sz();
  const model::Project& p = s.project();
  switch (layout().region_at(x, y)) {
    case Region::MarkerBand:
      if (auto i = marker_at(p.playlist.markers, view, x - z.header_w)) delete_marker(s, *i);
      break;
    case Region::Lanes: {
      const auto hit = hit_clip(boxes(p), compact(), view, x - z.header_w, y - z.lanes_top);
      if (!hit) break;
      if (const model::AutomationClip* ac = p.automation_clip(hit->id)) {
        if (const model::ParamDesc* desc = ac->target.desc(p)) {
          const automation::CurveHit h = automation::hit(curve_frame(*ac), *desc, ac->points, x - z.header_w, y - z.lanes_top);
          if (h.kind == automation::CurveHit::Kind::Point) {
            (void)automation::commit_points(s, ac->id, automation::removed(ac->points, h.index), automation::kRemovePointLabel);
            break;
          }
        }
      }
      selection.erase(hit->id);
      (void)delete_clips(s, {hit->id});
      break;
    }
    case Region::Headers: {
      const std::int64_t row = view.row_at(y - z.lanes_top, z);
      if (row < 0 || static_cast<std::size_t>(row) >= rows(p)) break;
      menu = PlaylistMenu{PlaylistMenu::Kind::Track, static_cast<std::size_t>(row), window_x, window_y};
      break;
    }
    default: break;
  }
}

// ---- keys ----

void Panel::delete_selected(AppState& s) {
  if (selection.empty() || drag) return;
  const ClipSet set = std::move(selection);
  selection.clear();
  (void)delete_clips(s, set);
}

void Panel::select_all(const model::Project& p) { selection = ids_of(p); }

void Panel::duplicate_selected(AppState& s) {
  if (selection.empty() || drag) return;
  auto ids = duplicate(s, selection);
  if (!ids.empty()) selection = ClipSet(ids.begin(), ids.end());
}

void Panel::nudge(AppState& s, int steps, int rows_by) {
  if (selection.empty() || drag) return;
  (void)shift(s, selection, steps * nudge_step(snap, s.project().meter), rows_by, false);
}

bool Panel::escape() {
  if (menu) {
    menu.reset();
    return true;
  }
  return cancel_drag();
}

// ---- rename ----

std::optional<std::string> Panel::start_rename(const model::Project& p, RenameTarget::Kind kind, std::size_t index) {
  std::string text;
  if (kind == RenameTarget::Kind::Marker) {
    if (index >= p.playlist.markers.size()) return std::nullopt;
    text = p.playlist.markers[index].name;
  } else {
    const auto& tracks = p.playlist.tracks;
    text = track_name(index < tracks.size() ? std::optional<std::string_view>(tracks[index].name) : std::nullopt, index);
  }
  rename = RenameTarget{kind, index};
  menu.reset();
  ++rename_opened;
  rename_initial = text;
  return text;
}

void Panel::commit_rename(AppState& s, const std::string& text) {
  if (!rename) return;
  const RenameTarget t = *rename;
  rename.reset();
  const std::string name(base::trim(text));
  if (t.kind == RenameTarget::Kind::Marker) rename_marker(s, t.index, name);
  else rename_track(s, t.index, name);
}

// ---- what a running gesture shows ----

std::vector<ClipBox> Panel::preview_boxes(const model::Project& p, ClipSet& shown, std::optional<model::Ticks>& guide) const {
  std::vector<ClipBox> out = clips(p);
  shown = selection;
  guide.reset();
  if (!drag) return out;
  const bool snapping = snap != Snap::Off;
  std::visit(Overloaded{
                 [&](const drag::Place& d) {
                   out.push_back({model::ClipId("+place"), d.row, d.tick, d.length});
                   shown = {model::ClipId("+place")};
                   if (snapping) guide = d.tick;
                 },
                 [&](const drag::Move& d) {
                   if (!d.moved) return;
                   if (snapping) guide = d.start + d.tick_offset;
                   auto moved = [&](ClipBox b) {
                     b.track = static_cast<std::size_t>(static_cast<std::int64_t>(b.track) + d.row_offset);
                     b.start += d.tick_offset;
                     return b;
                   };
                   if (d.copy) {
                     shown.clear();
                     const std::size_t n = out.size();
                     for (std::size_t i = 0; i < n; ++i) {
                       if (!d.selection.contains(out[i].id)) continue;
                       ClipBox c = moved(out[i]);
                       c.id = model::ClipId("+" + out[i].id.text());
                       shown.insert(c.id);
                       out.push_back(std::move(c));
                     }
                     return;
                   }
                   std::vector<ClipBox> rest, top;
                   for (const auto& b : out) (d.selection.contains(b.id) ? top : rest).push_back(d.selection.contains(b.id) ? moved(b) : b);
                   rest.insert(rest.end(), top.begin(), top.end());
                   out = std::move(rest);
                   shown = d.selection;
                 },
                 [&](const drag::ResizeClip& d) {
                   for (auto& b : out)
                     if (b.id == d.clip) b.length = d.current;
                   if (snapping) guide = d.start + d.current;
                 },
                 [&](const drag::Marquee& d) { shown = d.picked(out, compact()); },
                 [&](const drag::LoopRange&) {},
             },
             *drag);
  return out;
}

// ---- the canvas's input ----

std::string_view Panel::empty_text(Tool t) {
  return t == Tool::Select ? "播放列表还是空的。换到画笔（B），在轨道上点一下放置 Pattern。"
                           : "播放列表还是空的。在轨道上点一下，放置上面选中的 Pattern。";
}

SceneInput Panel::scene_input(const AppState& s, LookCache& looks, float w, float h, float scale,
                              const std::function<bool(const model::ClipId&)>& hidden) const {
  const model::Project& p = s.project();
  looks.refresh(p);
  SceneInput in;
  in.view = view;
  in.compact = compact();
  in.width = w;
  in.height = h;
  in.scale = scale;
  in.meter = p.meter;
  in.content_end = content_ticks(p);
  in.loop_on = s.loop_on;
  in.hovered = hover;
  in.looks = &looks.looks();
  // Rows.
  const std::size_t n = rows(p);
  const auto& tracks = p.playlist.tracks;
  in.rows.reserve(n);
  for (std::size_t r = 0; r < n; ++r) {
    TrackRow row;
    row.exists = r < tracks.size();
    row.name = track_name(row.exists ? std::optional<std::string_view>(tracks[r].name) : std::nullopt, r);
    row.muted = row.exists && tracks[r].mute;
    in.rows.push_back(std::move(row));
  }
  const std::vector<std::optional<std::size_t>>& in_order = looks.in_order();
  for (std::size_t i = 0; i < p.playlist.clips.size(); ++i) {
    const auto& c = p.playlist.clips[i];
    if (c.track >= n || in.rows[c.track].colour) continue;
    if (const auto li = in_order[i]; li && !looks.looks()[*li].colours.empty()) in.rows[c.track].colour = looks.looks()[*li].colours[0];
  }
  // Boxes with the gesture's previews, paired with their looks.
  ClipSet shown;
  auto boxes = preview_boxes(p, shown, in.snap_guide);
  in.selection = std::move(shown);
  in.boxes.reserve(boxes.size());
  std::optional<std::size_t> place_look;
  if (drag)
    if (const auto* pl = std::get_if<drag::Place>(&*drag)) place_look = looks.pattern_look_index(pl->pattern);
  // Without a gesture the boxes come in the project's order: their looks are found by position.
  const bool in_project_order = !drag && boxes.size() == in_order.size();
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    ClipBox& b = boxes[i];
    std::optional<std::size_t> li;
    const std::string& t = b.id.text();
    if (in_project_order) li = in_order[i];
    else if (t == "+place") li = place_look;
    else if (t.starts_with('+')) li = looks.look_of(model::ClipId(t.substr(1)));
    else li = looks.look_of(b.id);
    if (li && !(hidden && hidden(b.id))) in.boxes.push_back({std::move(b), *li});
  }
  // A point drag draws its working points.
  if (point_drag) {
    if (auto li = looks.look_of(point_drag->clip)) {
      override_look_ = looks.looks()[*li];
      override_look_->points = point_drag->points;
      looks_with_override_ = looks.looks();
      looks_with_override_[*li] = *override_look_;
      in.looks = &looks_with_override_;
    }
  }
  // Markers and loop.
  in.markers = p.playlist.markers;
  if (marker_drag && marker_drag->index < in.markers.size()) in.markers[marker_drag->index].at = marker_drag->at;
  if (marker_drag && marker_drag->moved) in.selected_marker = marker_drag->index;
  else if (rename && rename->kind == RenameTarget::Kind::Marker) in.selected_marker = rename->index;
  in.loop = p.playlist.loop_region;
  if (drag)
    if (const auto* l = std::get_if<drag::LoopRange>(&*drag); l != nullptr && l->start < l->end) in.loop = model::LoopRegion{l->start, l->end};
  if (track_drag && track_drag->moved) in.track_reorder = std::pair{track_drag->source, track_drag->target};
  if (drag)
    if (const auto* m = std::get_if<drag::Marquee>(&*drag)) in.marquee = SceneInput::Marquee{m->start_tick, m->tick, m->start_y, m->y};
  if (in.boxes.empty() && !drag && !hidden) in.hint = std::string(empty_text(tool));
  return in;
}

}  // namespace tavrin::app::playlist
