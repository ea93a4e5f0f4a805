// The panel: the running gesture's moves, release and abort, and the right button.
#include <algorithm>
#include <cmath>

#include "automation/create.hpp"
#include "automation/curve.hpp"
#include "playlist/panel.hpp"

namespace tavrin::app::playlist {

// ---- the running gesture ----

bool Panel::drag_move(AppState&, float x, float y, bool alt) {
  // Kept even when no gesture runs. drag_up gets no coordinates and releases at this point.
  pointer = {x, y};
  if (!gesture_) return false;
  ui::Modifiers mods;
  mods.alt = alt;
  gesture_->move({{x, y}, mods});
  return gesture_->seeks();
}

void Panel::drag_up(AppState&) {
  if (!gesture_) return;
  // The gesture leaves the panel first: its release sees the panel idle.
  const std::unique_ptr<Gesture> g = std::move(gesture_);
  // Without a move since the press, this is the point mouse_down stored.
  const auto [x, y] = pointer.value_or(std::pair{0.0f, 0.0f});
  g->release({{x, y}, {}});
}

bool Panel::cancel_drag() {
  if (!gesture_) return false;
  // Moved out before the abort, so busy() is already false while it runs; the gesture is destroyed
  // when this function returns.
  const std::unique_ptr<Gesture> g = std::move(gesture_);
  g->abort();
  return true;
}

void Panel::right_down(AppState& s, float x, float y, float window_x, float window_y) {
  pointer = {x, y};
  // During a gesture the right button only cancels: the clip or marker under the pointer is not
  // deleted by the same press.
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
          // A press on a curve point removes that point alone, and the break leaves the switch
          // before the clip's deletion. Anywhere else on the clip, or when the target has no
          // description, the whole clip goes.
          const automation::CurveHit h =
              automation::hit(curve_frame(*ac), *desc, ac->points, x - z.header_w, y - z.lanes_top);
          if (h.kind == automation::CurveHit::Kind::Point) {
            (void)automation::commit_points(s, ac->id, automation::removed(ac->points, h.index),
                                            automation::kRemovePointLabel);
            break;
          }
        }
      }
      // Taken out of the selection first, so no id of a deleted clip stays behind there.
      selection.erase(hit->id);
      (void)delete_clips(s, {hit->id});
      break;
    }
    case Region::Headers: {
      const std::int64_t row = view.row_at(y - z.lanes_top, z);
      // The limit is the number of rows shown, which can exceed the number of tracks, so the menu
      // also opens on an empty row.
      if (row < 0 || static_cast<std::size_t>(row) >= rows(p)) break;
      menu = PlaylistMenu{PlaylistMenu::Kind::Track, static_cast<std::size_t>(row), window_x, window_y};
      break;
    }
    default:
      break;
  }
}

}  // namespace tavrin::app::playlist
