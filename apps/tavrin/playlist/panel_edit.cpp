// The panel: keys, rename, what a running gesture shows, and the canvas's input.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/text.hpp"
#include "playlist/panel.hpp"
#include "state/keymap.hpp"

namespace tavrin::app::playlist {

// ---- keys ----

void Panel::delete_selected(AppState& s) {
  if (selection.empty() || lanes_busy()) return;
  const ClipSet set = std::move(selection);
  selection.clear();
  (void)delete_clips(s, set);
}

void Panel::select_all(const model::Project& p) {
  selection = ids_of(p);
}

void Panel::duplicate_selected(AppState& s) {
  if (selection.empty() || lanes_busy()) return;
  auto ids = duplicate(s, selection);
  if (!ids.empty()) selection = ClipSet(ids.begin(), ids.end());
}

void Panel::nudge(AppState& s, int steps, int rows_by) {
  if (selection.empty() || lanes_busy()) return;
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

std::optional<std::string> Panel::start_rename(const model::Project& p, RenameTarget::Kind kind,
                                               std::size_t index) {
  std::string text;
  if (kind == RenameTarget::Kind::Marker) {
    if (index >= p.playlist.markers.size()) return std::nullopt;
    text = p.playlist.markers[index].name;
  } else {
    const auto& tracks = p.playlist.tracks;
    text = track_name(
        index < tracks.size() ? std::optional<std::string_view>(tracks[index].name) : std::nullopt, index);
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
  if (t.kind == RenameTarget::Kind::Marker)
    rename_marker(s, t.index, name);
  else
    rename_track(s, t.index, name);
}

bool Panel::rename_shown() const {
  if (!rename || rename->kind != RenameTarget::Kind::Track) return true;
  const float top = view.row_top(static_cast<std::int64_t>(rename->index), sz());
  return top + kRenameBoxH > 0 && top < layout().lanes_height();
}

// ---- what a running gesture shows ----

std::vector<ClipBox> Panel::preview_boxes(const model::Project& p, ClipSet& shown,
                                          std::optional<model::Ticks>& guide) const {
  std::vector<ClipBox> out = clips(p);
  shown = selection;
  guide.reset();
  if (gesture_) gesture_->preview(out, shown, guide);
  return out;
}

// ---- the canvas's input ----

std::string Panel::empty_text(Tool t) {
  return t == Tool::Select
             ? fmt::format("播放列表还是空的。换到画笔（{}），在轨道上点一下放置 Pattern。", key_text("b"))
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
  // A row's colour is the first colour of its first pattern clip's look; when that look has none (or the
  // pattern is gone), the row has none: a later clip does not stand in.
  const std::vector<std::optional<std::size_t>>& in_order = looks.in_order();
  std::vector<bool> decided(n, false);
  for (std::size_t i = 0; i < p.playlist.clips.size(); ++i) {
    const auto& c = p.playlist.clips[i];
    if (c.track >= n || decided[c.track]) continue;
    decided[c.track] = true;
    if (const auto li = in_order[i]; li && !looks.looks()[*li].colours.empty())
      in.rows[c.track].colour = looks.looks()[*li].colours[0];
  }
  // Boxes with the gesture's previews, paired with their looks.
  ClipSet shown;
  auto boxes = preview_boxes(p, shown, in.snap_guide);
  in.selection = std::move(shown);
  in.boxes.reserve(boxes.size());
  const std::optional<std::size_t> place_look = gesture_ ? gesture_->ghost_look(looks) : std::nullopt;
  // Without a gesture on the lanes the boxes come in the project's order: their looks are found by position.
  const bool in_project_order = !lanes_busy() && boxes.size() == in_order.size();
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    ClipBox& b = boxes[i];
    std::optional<std::size_t> li;
    const std::string& t = b.id.text();
    if (in_project_order)
      li = in_order[i];
    else if (t == "+place")
      li = place_look;
    else if (t.starts_with('+'))
      li = looks.look_of(model::ClipId(t.substr(1)));
    else
      li = looks.look_of(b.id);
    if (li && !(hidden && hidden(b.id))) in.boxes.push_back({std::move(b), *li});
  }
  in.markers = p.playlist.markers;
  in.loop = p.playlist.loop_region;
  // The running gesture's own drawing: working points, a marker or a loop edge where it is dragged, a
  // track's new place, the marquee.
  if (gesture_) gesture_->show(in, looks, gesture_looks_);
  if (!in.selected_marker && rename && rename->kind == RenameTarget::Kind::Marker)
    in.selected_marker = rename->index;
  if (in.boxes.empty() && !lanes_busy() && !hidden) in.hint = empty_text(tool);
  return in;
}

}  // namespace tavrin::app::playlist
