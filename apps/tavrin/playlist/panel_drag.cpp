// The panel: moves and releases of a running gesture, its end, and the right button.
#include <algorithm>
#include <cmath>

#include "automation/create.hpp"
#include "automation/curve.hpp"
#include "base/text.hpp"
#include "playlist/panel.hpp"
#include "playlist/panel_parts.hpp"

namespace tavrin::app::playlist {

using detail::Overloaded;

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
    const double total =
        std::max(static_cast<double>(content_ticks(p)) / view.bt(), view.view_start + visible);
    if (total > visible) {
      const Thumb t = thumb(track_w - 8, total, visible, view.view_start);
      const float free = (track_w - 8) - t.w;
      view.view_start =
          free <= 0 ? 0 : std::clamp((lx - 4 - bar_drag.grab) / free, 0.0f, 1.0f) * (total - visible);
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
    point_drag->points =
        automation::moved(point_drag->points, point_drag->index, curve_tick(*ac, lx, alt, p.meter),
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
    track_drag->target = static_cast<std::size_t>(std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::round((ly2 + view.scroll_y) / z.row_h)), 0, n));
    if (std::abs(ly2 - track_drag->press_y) > 3) track_drag->moved = true;
    return;
  }
  if (!drag) return;
  const bool vertical =
      !std::holds_alternative<drag::ResizeClip>(*drag) && !std::holds_alternative<drag::LoopRange>(*drag);
  autoscroll(p, x, y, vertical);
  const float ax = x - z.header_w,
              ay = y - z.lanes_top;  // after the scroll the same pointer means other ticks
  const double tick = pointer_tick(ax);
  const auto nrows = static_cast<std::int64_t>(rows(p));
  std::visit(Overloaded{
                 [&](drag::Place& d) {
                   d.tick = std::max<model::Ticks>(snap_down(tick, snap, p.meter), 0);
                   d.row =
                       static_cast<std::size_t>(std::clamp<std::int64_t>(view.row_at(ay, z), 0, nrows - 1));
                 },
                 [&](drag::Move& d) {
                   d.copy = alt;
                   if (!d.moved && std::abs(ax - d.press_x) < 3 && std::abs(ay - d.press_y) < 3) return;
                   d.moved = true;
                   const model::Ticks ns =
                       snap_nearest(static_cast<double>(d.start) + tick - d.press_tick, snap, p.meter);
                   auto [dt, dr] =
                       clamp_shift(boxes(p), d.selection, ns - d.start, view.row_at(ay, z) - d.press_row);
                   std::int64_t lowest = 0;
                   for (const auto& b : boxes(p))
                     if (d.selection.contains(b.id))
                       lowest = std::max(lowest, static_cast<std::int64_t>(b.track));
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
                     case drag::LoopRange::Edge::Start:
                       d.start = std::max<model::Ticks>(std::min(n, d.end - m), 0);
                       break;
                     case drag::LoopRange::Edge::End:
                       d.end = std::max(n, d.start + m);
                       break;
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
                   auto r = s.edit(model::op::AddClip{pl.pattern, pl.row, std::max<model::Ticks>(pl.tick, 0),
                                                      std::nullopt},
                                   "放置片段");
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
                   if (!m.copy)
                     selection = m.selection;
                   else if (!ids.empty())
                     selection = ClipSet(ids.begin(), ids.end());
                 },
                 [&](drag::ResizeClip& r) {
                   if (r.current == r.initial) return;
                   (void)s.edit(model::op::MoveClip{r.clip, std::nullopt, std::nullopt,
                                                    std::max<model::Ticks>(r.current, 1)},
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
  if (m.moved)
    move_marker(s, m.index, m.at);
  else if (m.cmd)
    loop_section(s, m.index);
  else
    seek(s, m.press_at);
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
          const automation::CurveHit h =
              automation::hit(curve_frame(*ac), *desc, ac->points, x - z.header_w, y - z.lanes_top);
          if (h.kind == automation::CurveHit::Kind::Point) {
            (void)automation::commit_points(s, ac->id, automation::removed(ac->points, h.index),
                                            automation::kRemovePointLabel);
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
    default:
      break;
  }
}

}  // namespace tavrin::app::playlist
