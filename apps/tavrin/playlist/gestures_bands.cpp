// The gestures of the headers and the timeline bands: reordering tracks, markers, the loop region, the
// ruler scrub and the scroll-bar thumb.
#include <algorithm>
#include <cmath>

#include "playlist/edit.hpp"
#include "playlist/gestures.hpp"
#include "playlist/panel.hpp"

namespace tavrin::app::playlist {

// ---- tracks ----

void TrackGesture::drag(const widgets::Pointer& at) {
  const model::Project& p = s_.project();
  pl_.autoscroll(p, at.position.x, at.position.y, true);
  const Sizes& z = pl_.sz();
  const float ly = at.position.y - z.lanes_top;
  const auto n = static_cast<std::int64_t>(p.playlist.tracks.size());
  // The target is a boundary between rows, not a row, hence rounding and an upper limit of n, the
  // place after the last track. With rows 40 px high, content y 50 gives 1.25 and boundary 1,
  // while 70 gives 1.75 and boundary 2.
  target_ = static_cast<std::size_t>(std::clamp<std::int64_t>(
      static_cast<std::int64_t>(std::round((ly + pl_.view.scroll_y) / z.row_h)), 0, n));
  if (std::abs(ly - press_y_) > 3) moved_ = true;
}

void TrackGesture::finish(const widgets::Pointer&) {
  if (moved_) move_track(s_, source_, target_);
}

void TrackGesture::show(SceneInput& in, const LookCache&, std::vector<Look>&) const {
  if (moved_) in.track_reorder = std::pair{source_, target_};
}

std::optional<ui::Cursor> TrackGesture::cursor() const {
  return moved_ ? std::optional(ui::Cursor::ResizeUpDown) : std::nullopt;
}

// ---- markers ----

void MarkerGesture::drag(const widgets::Pointer& at) {
  const model::Project& p = s_.project();
  pl_.autoscroll(p, at.position.x, at.position.y, false);
  const float lx = at.position.x - pl_.sz().header_w;
  if (!moved_ && std::abs(lx - press_x_) <= 3) return;
  // Subtracting the grab offset stops the flag from jumping to the pointer: a marker at 960
  // pressed at tick 970 has an offset of 10, so a pointer at 1450 snaps from 1440.
  at_ = std::max<model::Ticks>(snap_nearest(pl_.view.tick_at(lx) - grab_, pl_.snap, p.meter), 0);
  moved_ = true;
}

void MarkerGesture::finish(const widgets::Pointer&) {
  // A move takes precedence over Cmd, which matters only for a click. The seek uses the tick
  // stored at the press.
  if (moved_)
    move_marker(s_, index_, at_);
  else if (cmd_)
    loop_section(s_, index_);
  else
    seek(s_, press_at_);
}

void MarkerGesture::show(SceneInput& in, const LookCache&, std::vector<Look>&) const {
  if (index_ < in.markers.size()) in.markers[index_].at = at_;
  if (moved_) in.selected_marker = index_;
}

std::optional<ui::Cursor> MarkerGesture::cursor() const {
  return moved_ ? std::optional(ui::Cursor::ResizeLeftRight) : std::nullopt;
}

// ---- the loop region ----

void LoopGesture::drag(const widgets::Pointer& at) {
  const model::Project& p = s_.project();
  pl_.autoscroll(p, at.position.x, at.position.y, false);
  const double tick = pl_.view.tick_at(at.position.x - pl_.sz().header_w);
  const model::Ticks n = std::max<model::Ticks>(snap_nearest(tick, pl_.snap, p.meter), 0);
  const model::Ticks m = grid_or_step(pl_.snap, p.meter);
  // A dragged edge cannot cross the other and stays at least one step away: with the start at 960
  // and a step of 240, the end stops at 1200. A new region has no such minimum; it is ordered
  // around the anchor, so it can be drawn in either direction.
  switch (edge_) {
    case Edge::New:
      start_ = std::min(n, anchor_);
      end_ = std::max(n, anchor_);
      break;
    case Edge::Start:
      start_ = std::max<model::Ticks>(std::min(n, end_ - m), 0);
      break;
    case Edge::End:
      end_ = std::max(n, start_ + m);
      break;
  }
}

void LoopGesture::finish(const widgets::Pointer&) {
  set_loop(s_, start_, end_);
}

void LoopGesture::show(SceneInput& in, const LookCache&, std::vector<Look>&) const {
  // An empty region, as when the pointer snaps back onto the anchor, leaves the loop already in
  // the scene.
  if (start_ < end_) in.loop = model::LoopRegion{start_, end_};
}

// ---- the ruler and the scroll bar ----

void ScrubGesture::drag(const widgets::Pointer& at) {
  pl_.seek_to(s_, at.position.x - pl_.sz().header_w);
}

void ThumbGesture::drag(const widgets::Pointer& at) {
  const model::Project& p = s_.project();
  const Panel::ScrollBar b = pl_.scroll_bar(p);
  const float lx = at.position.x - pl_.sz().header_w;
  // The last argument is the thumb's left edge within its track, which starts 4 px into the lanes
  // and is 8 px narrower than they are. The view is clamped afterwards because the pointer can go
  // past either end.
  pl_.view.view_start =
      widgets::offset_at(pl_.layout().lanes_width() - 8, b.total, b.visible, lx - 4 - grab_);
  pl_.clamp(p);
}

}  // namespace tavrin::app::playlist
