// The panel: its state over the application state, sync and follow, the view.
#include "playlist/panel.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::app::playlist {

// Lane coordinates, not panel ones. Presses, right presses and curve_tick all take the curve's
// area from here, so a hit on a point and the tick computed for it agree.
automation::CurveFrame Panel::curve_frame(const model::AutomationClip& c) const {
  const Sizes& z = sz();
  const auto x = static_cast<float>(view.x_of(static_cast<double>(c.start)));
  const float top = view.row_top(static_cast<std::int64_t>(c.track), z) + z.clip_inset;
  return automation::clip_frame(view.px_per_bar, view.bar_ticks, x, top, z.clip_h, !compact());
}

model::Ticks Panel::curve_tick(const model::AutomationClip& c, float lx, bool alt,
                               const model::Meter& m) const {
  const automation::CurveFrame f = curve_frame(c);
  const double len = static_cast<double>(c.length);
  // std::clamp needs its upper bound to be no lower than its lower one, so a negative length is
  // treated as 0.
  const double t = std::clamp(f.tick_at(lx), 0.0, std::max(len, 0.0));
  const model::Ticks snapped = alt ? static_cast<model::Ticks>(std::round(t)) : snap_nearest(t, snap, m);
  // Snapping can leave the clip, hence the second clamp: with a length of 900 and a 960-tick step,
  // t = 800 snaps to 960 and comes back to 900.
  return std::clamp<model::Ticks>(snapped, 0, std::max<model::Ticks>(c.length, 0));
}

const BoxCache& BoxCache::refresh(const model::Project& p) {
  // `revision` starts empty, so the first call builds. The count is compared as well, so boxes
  // that don't match the number of pattern and automation clips are rebuilt even at an equal
  // revision.
  if (revision == p.revision && boxes.size() == p.playlist.clips.size() + p.playlist.automation.size())
    return *this;
  boxes = clips(p);
  spans = overlaps(boxes);
  revision = p.revision;
  return *this;
}

Layout Panel::layout() const {
  const auto [w, h] = effective_size(compact(), measured_w, measured_h);
  return {w, h, compact()};
}

void Panel::clamp(const model::Project& p) {
  const Layout l = layout();
  clamp_view(view, p, l.width, l.height, l.compact);
}

bool Panel::follow(const AppState& s) {
  // Following never moves the view under a running gesture of any kind.
  if (!(s.playing && s.mode == TransportMode::Song) || busy()) return false;
  // The playhead in bars, the unit of view_start, so that x is its pixel distance from the lanes'
  // left edge.
  const double p = static_cast<double>(s.position) / view.bt();
  const double x = (p - view.view_start) * view.px_per_bar;
  if (x >= 0 && x <= layout().lanes_width()) return false;
  const double before = view.view_start;
  // The view turns a page instead of scrolling smoothly: a playhead at bar 12.4 puts bar 12 at the
  // left edge.
  view.view_start = std::floor(p);
  clamp(s.project());
  // Compared after the clamp, which may pull the view back to where it was; that counts as not
  // moved.
  return view.view_start != before;
}

// Runs in a fixed order: ids that no longer exist are dropped, then a stale gesture is cancelled,
// because follow() does nothing while a gesture runs, and the change of size set comes last.
FocusMove Panel::sync(AppState& s) {
  const model::Project& p = s.project();
  if (!selection.empty() || hover) {
    const ClipSet ids = ids_of(p);
    std::erase_if(selection, [&](const model::ClipId& id) { return !ids.contains(id); });
    if (hover && !ids.contains(*hover)) hover.reset();
  }
  if (gesture_ && gesture_->stale(p)) (void)cancel_drag();
  (void)follow(s);
  clamp(p);
  const bool now = s.expanded_editor == EditorKind::Playlist;
  FocusMove move = FocusMove::None;
  if (now && !expanded) move = FocusMove::ToPanel;
  if (!now && expanded) move = FocusMove::ToRoot;
  if (now != expanded) {
    // The other size set: a running gesture's coordinates mean nothing there.
    menu.reset();
    (void)cancel_drag();
  }
  // Set only after the abort above, so the gesture ends under the size set it ran in. layout()
  // reads this flag through compact(), so the view must be clamped again for the new lanes.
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
  // The zoom anchor is a lane x: with the pointer over the headers it is held at the lanes' left
  // edge.
  wheel(view, {dx, dy, cmd, shift, std::clamp(x - sz().header_w, 0.0f, l.lanes_width())});
  clamp(p);
  (void)set_hover(std::nullopt, false);
}

void Panel::on_pinch(const model::Project& p, float x, float delta) {
  const Layout l = layout();
  // One pinch event can at most halve or double the scale: a delta of -0.8 gives 0.2, which is
  // raised to 0.5.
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
  // The span is half open: a pointer exactly on its end tick is no longer over the overlap.
  const bool over = std::any_of(c.spans.begin(), c.spans.end(), [&](const Overlap& o) {
    return o.track == row && static_cast<double>(o.start) <= tick && tick < static_cast<double>(o.end);
  });
  return set_hover(hit->id, over);
}

bool Panel::set_hover(std::optional<model::ClipId> clip, bool over) {
  // An unchanged hover keeps its sequence number, so small moves inside one clip don't restart the
  // hint delay.
  if (clip == hover && over == over_overlap) return false;
  hover = std::move(clip);
  over_overlap = over;
  hint_shown = false;
  ++hover_seq;
  return true;
}

// A timer carries the hover_seq it started with. If it started at 5 and the hover has since moved
// on to 6, its firing shows nothing.
bool Panel::hint_due(std::uint64_t seq) {
  if (seq != hover_seq || !over_overlap) return false;
  hint_shown = true;
  return true;
}

void Panel::seek_to(AppState& s, float lane_x) {
  seek(s, std::max<model::Ticks>(snap_nearest(pointer_tick(lane_x), snap, s.project().meter), 0));
}

Panel::ScrollBar Panel::scroll_bar(const model::Project& p) const {
  const float track_w = layout().lanes_width();
  ScrollBar b;
  b.visible = track_w / view.px_per_bar;
  // The total reaches at least to the view's right edge, so the thumb fits when the view lies past
  // the content: 8 bars of content, a start of 10 and 6 visible bars give 16.
  b.total = std::max(static_cast<double>(content_ticks(p)) / view.bt(), view.view_start + b.visible);
  // The 8 pixels are a margin of 4 at each end; scrollbar_down subtracts the same 4 from a press.
  b.thumb = widgets::thumb_or_track(track_w - 8, b.total, b.visible, view.view_start);
  return b;
}

void Panel::autoscroll(const model::Project& p, float x, float y, bool vertical) {
  const auto [dx, dy] = autoscroll_step(layout(), x, y, vertical);
  if (dx == 0 && dy == 0) return;
  view.view_start += dx / view.px_per_bar;
  view.scroll_y += dy;
  clamp(p);
}

}  // namespace tavrin::app::playlist
