// The gestures of the lanes: placing, moving and copying, resizing, the marquee and automation points.
#include "playlist/gestures.hpp"

#include <algorithm>
#include <cmath>

#include "automation/create.hpp"
#include "playlist/edit.hpp"
#include "playlist/panel.hpp"

namespace tavrin::app::playlist {

namespace {

// The pointer in lane coordinates after the gesture's auto-scroll (the same pointer then means other
// ticks), with its tick and the number of rows.
struct LanePoint {
  float x = 0, y = 0;
  double tick = 0;
  std::int64_t rows = 0;
};

// Scrolls first and converts second: tick_at reads the view that the auto-scroll may just have
// moved, so the other order would give the tick of the previous scroll position. The returned y
// leaves out the vertical scroll; whoever needs content y adds it.
LanePoint scrolled(Panel& pl, const model::Project& p, const widgets::Pointer& at, bool vertical) {
  pl.autoscroll(p, at.position.x, at.position.y, vertical);
  const Sizes& z = pl.sz();
  const float x = at.position.x - z.header_w, y = at.position.y - z.lanes_top;
  return {x, y, pl.view.tick_at(x), static_cast<std::int64_t>(rows(p))};
}

}  // namespace

// ---- placing ----

PlaceGesture::PlaceGesture(Panel& panel, AppState& state, model::PatternId pattern, model::Ticks length,
                           std::size_t row, model::Ticks tick)
    : Gesture(panel, state), pattern_(std::move(pattern)), length_(length), row_(row), tick_(tick) {}

void PlaceGesture::drag(const widgets::Pointer& at) {
  const model::Project& p = s_.project();
  const LanePoint l = scrolled(pl_, p, at, true);
  // Snapping goes down here, while a move or a resize snaps to the nearest position. The lower
  // limits keep the ghost at tick 0 or later and on row 0 or below, even when the pointer is left
  // of or above the lanes.
  tick_ = std::max<model::Ticks>(snap_down(l.tick, pl_.snap, p.meter), 0);
  row_ = static_cast<std::size_t>(std::clamp<std::int64_t>(pl_.view.row_at(l.y, pl_.sz()), 0, l.rows - 1));
}

void PlaceGesture::finish(const widgets::Pointer&) {
  auto r =
      s_.edit(model::op::AddClip{pattern_, row_, std::max<model::Ticks>(tick_, 0), std::nullopt}, "放置片段");
  if (!r) return;
  // The first clip among the touched objects becomes the whole selection. A failed edit has
  // returned above, so it leaves the selection as it was.
  for (const auto& t : r->touched)
    if (const auto* c = std::get_if<model::objref::Clip>(&t.v)) {
      pl_.selection = {c->id};
      break;
    }
}

void PlaceGesture::preview(std::vector<ClipBox>& boxes, ClipSet& shown,
                           std::optional<model::Ticks>& guide) const {
  // The ghost is an ordinary box with an invented id, and that id alone forms the drawn selection,
  // so the real selected clips are not shown as selected while placing. The panel's own selection
  // is untouched.
  boxes.push_back({model::ClipId("+place"), row_, tick_, length_});
  shown = {model::ClipId("+place")};
  if (pl_.snap != Snap::Off) guide = tick_;
}

std::optional<std::size_t> PlaceGesture::ghost_look(const LookCache& looks) const {
  return looks.pattern_look_index(pattern_);
}

// ---- moving and copying ----

void MoveGesture::drag(const widgets::Pointer& at) {
  const model::Project& p = s_.project();
  const LanePoint l = scrolled(pl_, p, at, true);
  // Alt is read before the distance check, so the cursor follows it even while the press still
  // counts as a click.
  g_.copy = at.modifiers.alt;
  // Both axes must stay under 3 px for the press to remain a click. Once moved_ is set it stays
  // set, so bringing the pointer back to the press point is still a move, with a small or zero
  // offset.
  if (!moved_ && std::abs(l.x - g_.press_x) < 3 && std::abs(l.y - g_.press_y) < 3) return;
  moved_ = true;
  // The start of the grabbed clip is snapped, not the pointer, which keeps the grab point under
  // the pointer. A clip at 960 pressed at 1000 and dragged to 1500 gives 960 + 1500 - 1000 = 1460
  // to snap. The rest of the selection shifts by the same difference and so keeps its spacing.
  const model::Ticks ns =
      snap_nearest(static_cast<double>(g_.start) + l.tick - g_.press_tick, pl_.snap, p.meter);
  const auto& boxes = pl_.boxes(p);
  auto [dt, dr] =
      clamp_shift(boxes, g_.selection, ns - g_.start, pl_.view.row_at(l.y, pl_.sz()) - g_.press_row);
  std::int64_t lowest = 0;
  for (const auto& b : boxes)
    if (g_.selection.contains(b.id)) lowest = std::max(lowest, static_cast<std::int64_t>(b.track));
  tick_offset_ = dt;
  // The lowest selected clip limits the shift downwards: with 8 rows and that clip on row 5, the
  // offset is at most 2, so the whole selection stops together and keeps its shape.
  row_offset_ = std::min(dr, l.rows - 1 - lowest);
}

void MoveGesture::finish(const widgets::Pointer&) {
  if (!moved_) {
    if (g_.deselect) pl_.selection.erase(*g_.deselect);
    return;
  }
  // A copy selects the new clips by the ids that shift returns; when it returns none, the old
  // selection stays.
  auto ids = shift(s_, g_.selection, tick_offset_, row_offset_, g_.copy);
  if (!g_.copy)
    pl_.selection = g_.selection;
  else if (!ids.empty())
    pl_.selection = ClipSet(ids.begin(), ids.end());
}

void MoveGesture::preview(std::vector<ClipBox>& out, ClipSet& shown,
                          std::optional<model::Ticks>& guide) const {
  if (!moved_) return;
  // The guide marks the shown start of the grabbed clip, with the limited offset, so it agrees
  // with the preview when the shift was held back.
  if (pl_.snap != Snap::Off) guide = g_.start + tick_offset_;
  auto moved = [&](ClipBox b) {
    b.track = static_cast<std::size_t>(static_cast<std::int64_t>(b.track) + row_offset_);
    b.start += tick_offset_;
    return b;
  };
  if (g_.copy) {
    shown.clear();
    // The count is taken before the loop because each copy is appended to the same vector; without
    // it the loop would also visit the appended boxes. The "+" prefix gives a copy an id different
    // from its original, which stays in place.
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (!g_.selection.contains(out[i].id)) continue;
      ClipBox c = moved(out[i]);
      c.id = model::ClipId("+" + out[i].id.text());
      shown.insert(c.id);
      out.push_back(std::move(c));
    }
    return;
  }
  // The moved clips are drawn last, over the others.
  std::vector<ClipBox> rest, top;
  for (const auto& b : out)
    (g_.selection.contains(b.id) ? top : rest).push_back(g_.selection.contains(b.id) ? moved(b) : b);
  rest.insert(rest.end(), top.begin(), top.end());
  out = std::move(rest);
  shown = g_.selection;
}

// ---- resizing ----

void ResizeGesture::drag(const widgets::Pointer& at) {
  const model::Project& p = s_.project();
  const LanePoint l = scrolled(pl_, p, at, false);
  // The end is snapped rather than the length: a clip starting at 100 with its end snapped to 960
  // becomes 860 long. The lower bound of one step also covers a pointer left of the start, where
  // the difference is negative.
  current_ = std::max(snap_nearest(l.tick, pl_.snap, p.meter) - start_, grid_or_step(pl_.snap, p.meter));
}

void ResizeGesture::finish(const widgets::Pointer&) {
  // Dragging back to the initial length makes no edit, so a plain click on the end zone leaves
  // nothing to undo.
  if (current_ == initial_) return;
  (void)s_.edit(model::op::MoveClip{clip_, std::nullopt, std::nullopt, std::max<model::Ticks>(current_, 1)},
                "改变片段长度");
}

void ResizeGesture::preview(std::vector<ClipBox>& boxes, ClipSet&, std::optional<model::Ticks>& guide) const {
  for (auto& b : boxes)
    if (b.id == clip_) b.length = current_;
  if (pl_.snap != Snap::Off) guide = start_ + current_;
}

// ---- the marquee ----

ClipSet MarqueeGesture::picked(const std::vector<ClipBox>& boxes, bool compact) const {
  // Starts from the kept selection and only adds to it. A press that never moved returns just that
  // base, so a click on empty space without Shift clears the selection.
  ClipSet out = base_;
  if (y_ == start_y_ && tick_ == start_tick_) return out;
  const float rh = sizes(compact).row_h;
  // Corners are ordered first, so the drag may go in either direction. With rows 40 px high,
  // content y from 30 to 90 covers rows 0 to 2.
  const auto r0 =
      std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(std::min(y_, start_y_) / rh)), 0);
  const auto r1 =
      std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(std::max(y_, start_y_) / rh)), 0);
  const double t0 = std::min(tick_, start_tick_), t1 = std::max(tick_, start_tick_);
  for (const auto& b : boxes) {
    const auto tr = static_cast<std::int64_t>(b.track);
    // Rows are inclusive, but the tick comparisons are strict, so a clip that only touches the
    // edge is left out: one covering 0 to 960 is not picked by a marquee that begins at 960.
    if (tr >= r0 && tr <= r1 && static_cast<double>(b.start) < t1 &&
        t0 < static_cast<double>(b.start + b.length))
      out.insert(b.id);
  }
  return out;
}

void MarqueeGesture::drag(const widgets::Pointer& at) {
  const LanePoint l = scrolled(pl_, s_.project(), at, true);
  tick_ = std::max(l.tick, 0.0);
  // The scroll is added so that both corners are content positions; the start corner then stays
  // with its clips while the lanes auto-scroll.
  y_ = std::max(l.y + pl_.view.scroll_y, 0.0f);
}

void MarqueeGesture::finish(const widgets::Pointer&) {
  pl_.selection = picked(pl_.boxes(s_.project()), pl_.compact());
}

void MarqueeGesture::preview(std::vector<ClipBox>& boxes, ClipSet& shown,
                             std::optional<model::Ticks>&) const {
  // Applies the same rule as the release, so the clips drawn as selected are the ones it will
  // select.
  shown = picked(boxes, pl_.compact());
}

void MarqueeGesture::show(SceneInput& in, const LookCache&, std::vector<Look>&) const {
  in.marquee = SceneInput::Marquee{start_tick_, tick_, start_y_, y_};
}

// ---- automation points ----

void PointGesture::drag(const widgets::Pointer& at) {
  const model::Project& p = s_.project();
  // The clip and its descriptor are looked up anew on each move. If either is missing, the working
  // points stay as the last move left them.
  const model::AutomationClip* ac = p.automation_clip(clip_);
  const model::ParamDesc* desc = ac != nullptr ? ac->target.desc(p) : nullptr;
  if (desc == nullptr) return;
  const Sizes& z = pl_.sz();
  const automation::CurveFrame f = pl_.curve_frame(*ac);
  points_ = automation::moved(points_, index_,
                              pl_.curve_tick(*ac, at.position.x - z.header_w, at.modifiers.alt, p.meter),
                              ac->length, automation::value_at(f, *desc, at.position.y - z.lanes_top));
  changed_ = true;
}

void PointGesture::finish(const widgets::Pointer&) {
  // changed_ is already true when the press added a point, so that point is committed even if the
  // pointer never moved.
  if (changed_) (void)automation::commit_points(s_, clip_, points_);
}

void PointGesture::show(SceneInput& in, const LookCache& looks, std::vector<Look>& own_looks) const {
  const auto li = looks.look_of(clip_);
  if (!li) return;
  // The whole list is copied because the cache is read-only here. Keeping its order keeps the
  // indexes of the other clips valid, and only this clip's points are replaced. in.looks then
  // points into own_looks, which must outlive the painting.
  own_looks = looks.looks();
  own_looks[*li].points = points_;
  in.looks = &own_looks;
}

}  // namespace tavrin::app::playlist
