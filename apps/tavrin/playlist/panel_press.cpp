// The panel: presses on the header, the scrollbar, the tracks, the markers and the loop bar.
#include <algorithm>
#include <cmath>

#include "automation/create.hpp"
#include "automation/curve.hpp"
#include "playlist/panel.hpp"
#include "playlist/panel_parts.hpp"

namespace tavrin::app::playlist {

using detail::pattern_clip;

// ---- presses ----

void Panel::mouse_down(AppState& s, const Press& e) {
  // Stored before any gesture exists, so a release without a move still has a position.
  pointer = {e.x, e.y};
  (void)set_hover(std::nullopt, false);
  menu.reset();
  // The hover and the menu are cleared even when a gesture runs; only starting a second one is
  // refused.
  if (busy()) return;
  const Sizes& z = sz();
  const float lx = e.x - z.header_w, ly = e.y - z.lanes_top;
  switch (layout().region_at(e.x, e.y)) {
    case Region::MarkerBand:
      markers_down(s, e.clicks, e.cmd, lx);
      break;
    case Region::LoopBand:
      loop_down(s, e.clicks, lx);
      break;
    case Region::Ruler:
      // The gesture covers later moves, while the seek below makes a plain click move the playhead
      // at once.
      gesture_ = std::make_unique<ScrubGesture>(*this, s);
      seek_to(s, lx);
      break;
    case Region::Lanes:
      tracks_down(s, lx, ly, e);
      break;
    case Region::Headers:
      header_down(s, e.x, e.y, e);
      break;
    case Region::ScrollBar:
      scrollbar_down(s, lx);
      break;
    case Region::None:
      break;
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
  // The spot is 24 pixels square: in the compact panel x runs from 80 to 104 and y from 10 to 34
  // below the row's top.
  const float mute_x = compact() ? 80 : 112, mute_dy = compact() ? 10 : 24;
  // The mute spot: an existing track's mute; on an empty row nothing, not even a double-click's rename.
  if (x >= mute_x && x < mute_x + 24 && y >= row_top + mute_dy && y < row_top + mute_dy + 24) {
    if (r < tracks) toggle_mute(s, r);
    return;
  }
  // Any shown row can be renamed, even one without a track yet, but only an existing track can be
  // dragged below.
  if (e.clicks >= 2 && r < rows(s.project())) {
    (void)start_rename(s.project(), RenameTarget::Kind::Track, r);
    return;
  }
  if (r < tracks) gesture_ = std::make_unique<TrackGesture>(*this, s, r, ly);
}

void Panel::scrollbar_down(AppState& s, float lx) {
  const ScrollBar b = scroll_bar(s.project());
  const float bx = lx - 4;
  const int page = widgets::page_direction(b.thumb, bx);
  if (page == 0) {
    // The gesture gets the distance from the thumb's start to the press, so the thumb doesn't jump
    // under the pointer.
    gesture_ = std::make_unique<ThumbGesture>(*this, s, bx - b.thumb.start);
    return;
  }
  // A press beside the thumb moves by one visible width: with 6 bars shown and a direction of -1,
  // a start of 10 becomes 4.
  view.view_start += page * b.visible;
  clamp(s.project());
}

// The cases are tried in order: a double click opens the clip, then the curve, the end zone and
// the clip's body get their gestures, and an empty spot places a pattern or starts a marquee.
void Panel::tracks_down(AppState& s, float lx, float ly, const Press& e) {
  const model::Project& p = s.project();
  const auto& bx = boxes(p);
  const auto hit = hit_clip(bx, compact(), view, lx, ly);
  if (hit && e.clicks >= 2) {
    open_in_piano_roll(s, hit->id);
    return;
  }
  if (hit) {
    const auto box = std::find_if(bx.begin(), bx.end(), [&](const ClipBox& b) { return b.id == hit->id; });
    if (box == bx.end()) return;
    // A copy, since `bx` refers to the cache, whose vector is replaced by a refresh at another
    // revision.
    const ClipBox b = *box;
    // With Shift or in the end zone the curve is passed over, so an automation clip can still join
    // a selection or be resized.
    if (const model::AutomationClip* ac = p.automation_clip(b.id);
        ac != nullptr && !e.shift && !hit->end_zone) {
      const model::ParamDesc* desc = ac->target.desc(p);
      const automation::CurveFrame f = curve_frame(*ac);
      // Three pixels of slack above the curve's area; a press higher up on the clip falls through
      // to moving it.
      if (desc != nullptr && ly >= f.top - 3) {
        const automation::CurveHit h = automation::hit(f, *desc, ac->points, lx, ly);
        selection = {ac->id};
        if (h.kind == automation::CurveHit::Kind::Point) {
          gesture_ = std::make_unique<PointGesture>(*this, s, ac->id, ac->points, h.index, false);
        } else {
          // The new point goes into a separate list handed to the gesture; the project's points
          // are not changed by the press. The last argument tells an added point from a grabbed
          // one.
          auto [pts, index] = automation::added(ac->points, curve_tick(*ac, lx, e.alt, p.meter),
                                                automation::value_at(f, *desc, ly));
          gesture_ = std::make_unique<PointGesture>(*this, s, ac->id, std::move(pts), index, true);
        }
        return;
      }
    }
    // A Shift press on a selected clip keeps it selected for now and hands its id to the gesture:
    // with A and B selected, pressing B leaves both and sets deselect to B, while pressing C adds
    // C and leaves deselect empty.
    std::optional<model::ClipId> deselect;
    if (!e.shift) {
      // A plain press on a clip already selected keeps the others, so the whole selection can be
      // dragged.
      if (!selection.contains(b.id)) selection = {b.id};
    } else if (!selection.insert(b.id).second) {
      deselect = b.id;
    }
    if (const model::PatternClip* pc = pattern_clip(p, b.id)) s.select_pattern(pc->pattern);
    if (hit->end_zone) {
      gesture_ = std::make_unique<ResizeGesture>(*this, s, b.id, b.start, b.length);
    } else {
      gesture_ = std::make_unique<MoveGesture>(
          *this, s,
          MoveGesture::Grab{b.id, b.start, selection, pointer_tick(lx), view.row_at(ly, sz()), lx, ly, e.alt,
                            std::move(deselect)});
    }
    return;
  }
  if (tool == Tool::Brush) {
    const model::Pattern* pat = p.pattern(s.selection.pattern);
    // When the selected pattern is not found, the brush uses the project's first one; without
    // patterns the press does nothing.
    if (pat == nullptr && !p.patterns.empty()) pat = &p.patterns.front().get();
    if (pat == nullptr) return;
    selection.clear();
    const auto nrows = static_cast<std::int64_t>(rows(p));
    // The length is at least one tick, the row is held within the shown rows, and the start is
    // snapped down, so the clip begins in the grid cell under the pointer.
    gesture_ = std::make_unique<PlaceGesture>(
        *this, s, pat->id,
        std::max<model::Ticks>(static_cast<model::Ticks>(pat->length_bars) * bar_ticks_of(p.meter), 1),
        static_cast<std::size_t>(std::clamp<std::int64_t>(view.row_at(ly, sz()), 0, nrows - 1)),
        std::max<model::Ticks>(snap_down(pointer_tick(lx), snap, p.meter), 0));
    return;
  }
  ClipSet base;
  if (e.shift)
    base = selection;
  else
    selection.clear();
  // The corner is kept as a tick and a content y, so it stays on the same spot when the view
  // scrolls: ly 40 with scroll_y 100 gives 140.
  gesture_ =
      std::make_unique<MarqueeGesture>(*this, s, std::move(base), pointer_tick(lx), ly + view.scroll_y);
}

void Panel::markers_down(AppState& s, int clicks, bool cmd, float lx) {
  const auto& ms = s.project().playlist.markers;
  const auto hit = marker_at(ms, view, lx);
  if (hit && clicks >= 2) {
    (void)start_rename(s.project(), RenameTarget::Kind::Marker, *hit);
  } else if (hit) {
    // The pointer's offset from the marker goes along: a marker at 3840 grabbed at 3900 passes 60,
    // so it need not jump to the pointer.
    const model::Ticks at = ms[*hit].at;
    gesture_ = std::make_unique<MarkerGesture>(*this, s, *hit, at, pointer_tick(lx) - static_cast<double>(at),
                                               lx, cmd);
  } else if (clicks >= 2) {
    const model::Ticks t = std::max<model::Ticks>(snap_down(pointer_tick(lx), snap, s.project().meter), 0);
    // The project is read again after the insertion, so the rename finds the new marker; it is
    // skipped when none was added.
    if (auto i = add_marker(s, t)) (void)start_rename(s.project(), RenameTarget::Kind::Marker, *i);
  }
}

void Panel::loop_down(AppState& s, int clicks, float lx) {
  const auto& loop = s.project().playlist.loop_region;
  auto edge = LoopGesture::Edge::New;
  if (loop) {
    // A double click anywhere in the band clears an existing loop; without a loop it is ignored.
    if (clicks >= 2) {
      clear_loop(s);
      return;
    }
    const auto xs = static_cast<float>(view.x_of(static_cast<double>(loop->start)));
    const auto xe = static_cast<float>(view.x_of(static_cast<double>(loop->end)));
    // Each edge is grabbed from 4 pixels outside the loop to 12 inside. In a short loop the zones
    // overlap and the start wins: with edges at 100 and 110, a press at 105 takes the start.
    if (xs - 4 <= lx && lx < xs + 12)
      edge = LoopGesture::Edge::Start;
    else if (xe - 12 <= lx && lx < xe + 4)
      edge = LoopGesture::Edge::End;
  } else if (clicks >= 2) {
    return;
  }
  const model::Ticks anchor =
      std::max<model::Ticks>(snap_nearest(pointer_tick(lx), snap, s.project().meter), 0);
  const bool grabbed = edge != LoopGesture::Edge::New;
  // A new loop begins with both ends on the anchor, even when the press was inside the old one; a
  // grabbed edge starts from the loop's present ends.
  gesture_ = std::make_unique<LoopGesture>(*this, s, edge, grabbed ? loop->start : anchor,
                                           grabbed ? loop->end : anchor, anchor);
}

}  // namespace tavrin::app::playlist
