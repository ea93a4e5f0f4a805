// The playlist panel's own state over the application state: the view, the selection, the tool and
// snap, the hover with its delayed overlap hint, the open menu and inline rename, and the pointer
// gestures (placing, moving, copying and resizing clips, the marquee, track reordering, marker and loop
// drags, the ruler scrub and the scroll-bar thumb) with their commits. A gesture edits nothing while
// it lasts; its release applies one labelled edit. `abort` (Escape, deactivation, the view going away)
// drops any gesture without an edit.
//
// Coordinates: panel-local pixels (the caller subtracts the panel's origin from window positions).
// Nothing here touches a window: the view turns events into these calls and draws what they leave.
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "automation/curve.hpp"
#include "playlist/edit.hpp"
#include "playlist/geometry.hpp"
#include "playlist/scene.hpp"
#include "state/app_state.hpp"

namespace tavrin::app::playlist {

enum class Tool : std::uint8_t { Select = 0, Brush = 1 };

struct RenameTarget {
  enum class Kind : std::uint8_t { Track, Marker } kind = Kind::Track;
  std::size_t index = 0;
  bool operator==(const RenameTarget&) const = default;
};

struct PlaylistMenu {
  enum class Kind : std::uint8_t { Pattern, Snap, Track } kind = Kind::Pattern;
  std::size_t row = 0;
  float x = 0, y = 0;  // window coordinates
  bool operator==(const PlaylistMenu&) const = default;
};

namespace drag {
struct Place {
  model::PatternId pattern;
  model::Ticks length = 1;
  std::size_t row = 0;
  model::Ticks tick = 0;
};
struct Move {
  model::ClipId clip;
  std::size_t track = 0;
  model::Ticks start = 0, length = 0;
  ClipSet selection;
  double press_tick = 0;
  std::int64_t press_row = 0;
  model::Ticks tick_offset = 0;
  std::int64_t row_offset = 0;
  float press_x = 0, press_y = 0;
  bool copy = false, moved = false;
};
struct ResizeClip {
  model::ClipId clip;
  std::size_t track = 0;
  model::Ticks start = 0, initial = 0, current = 0;
};
struct Marquee {
  double start_tick = 0, tick = 0;
  ClipSet base;
  float start_y = 0, y = 0;  // content y (scroll included)
  // The clips the marquee picks: whole rows touched, ticks overlapping.
  ClipSet picked(const std::vector<ClipBox>& boxes, bool compact) const;
};
struct LoopRange {
  enum class Edge : std::uint8_t { Start, End, New } edge = Edge::New;
  model::Ticks start = 0, end = 0, anchor = 0;
};
}  // namespace drag

using Drag = std::variant<drag::Place, drag::Move, drag::ResizeClip, drag::Marquee, drag::LoopRange>;

struct PointDrag {
  model::ClipId clip;
  std::vector<model::AutomationPoint> points;
  std::size_t index = 0;
  bool changed = false;
};
struct TrackDrag {
  std::size_t source = 0, target = 0;
  float press_y = 0;
  bool moved = false;
};
struct MarkerDrag {
  std::size_t index = 0;
  model::Ticks press_at = 0, at = 0;
  double grab = 0;
  float press_x = 0;
  bool moved = false, cmd = false;
};
struct BarDrag {
  enum class Kind : std::uint8_t { None, Scrub, Thumb } kind = Kind::None;
  float grab = 0;
};

// A left press (panel-local point).
struct Press {
  float x = 0, y = 0;
  int clicks = 1;
  bool shift = false, alt = false, cmd = false;
};

// What the view does for the panel after `sync`.
enum class FocusMove : std::uint8_t { None, ToPanel, ToRoot };

// Clip boxes and overlap spans, rebuilt only when the project's revision changes.
struct BoxCache {
  std::optional<std::uint64_t> revision;
  std::vector<ClipBox> boxes;
  std::vector<Overlap> spans;
  const BoxCache& refresh(const model::Project& p);
};

class Panel {
 public:
  // ---- fields ----
  View view;
  float measured_w = 0, measured_h = 0;  // the body's size at its last paint
  ClipSet selection;
  Tool tool = Tool::Select;
  Snap snap = Snap::Beat;
  std::optional<model::ClipId> hover;
  bool over_overlap = false;
  bool hint_shown = false;
  std::uint64_t hover_seq = 0;
  std::optional<std::pair<float, float>> pointer;  // panel-local
  bool expanded = false;
  std::optional<RenameTarget> rename;
  std::optional<PlaylistMenu> menu;
  std::optional<Drag> drag;
  std::optional<PointDrag> point_drag;
  std::optional<TrackDrag> track_drag;
  std::optional<MarkerDrag> marker_drag;
  BarDrag bar_drag;
  std::optional<model::ClipId> pending_deselect;
  BoxCache cache;

  bool compact() const { return !expanded; }
  const Sizes& sz() const { return sizes(compact()); }
  Layout layout() const;
  bool busy() const;
  // The clip boxes of the project, cached per revision.
  const std::vector<ClipBox>& boxes(const model::Project& p) { return cache.refresh(p).boxes; }

  // ---- keeping in step ----
  FocusMove sync(AppState& s);
  void clamp(const model::Project& p);
  // The follow rule alone (frame ticks during playback); true when the view moved.
  bool follow(const AppState& s);

  // ---- view ----
  void zoom_step(const model::Project& p, double factor);
  void on_scroll(const model::Project& p, float x, float dx, float dy, bool cmd, bool shift);
  void on_pinch(const model::Project& p, float x, float delta);
  // A pointer move without a gesture; true when the hover changed and the hint timer must start.
  bool hover_move(const model::Project& p, float x, float y, bool button_held);
  bool set_hover(std::optional<model::ClipId> clip, bool over);
  // The hint timer of `seq` fired: true when the hint is now shown.
  bool hint_due(std::uint64_t seq);
  void seek_to(AppState& s, float lane_x);
  void autoscroll(const model::Project& p, float x, float y, bool vertical);

  // ---- pointer gestures ----
  void mouse_down(AppState& s, const Press& e);
  void drag_move(AppState& s, float x, float y, bool alt);
  void drag_up(AppState& s);
  // Drops every gesture without an edit; true when one was active.
  bool cancel_drag();
  // The right button: cancels a gesture, deletes a marker or a clip, or opens the track menu.
  void right_down(AppState& s, float x, float y, float window_x, float window_y);

  // ---- keys ----
  void delete_selected(AppState& s);
  void select_all(const model::Project& p);
  void duplicate_selected(AppState& s);
  void nudge(AppState& s, int steps, int rows);
  // Escape: closes the menu, else cancels a gesture; false lets it go on.
  bool escape();

  // ---- rename ----
  // Opens a rename; the initial text for the input, none when nothing opened.
  std::optional<std::string> start_rename(const model::Project& p, RenameTarget::Kind kind,
                                          std::size_t index);
  void commit_rename(AppState& s, const std::string& text);
  void cancel_rename() { rename.reset(); }
  // Incremented whenever a rename opens (the view moves the keyboard focus into the box).
  std::uint64_t rename_opened = 0;
  std::string rename_initial;  // the text the last rename opened with

  // Everything the canvas draws this frame (`w` × `h` is the canvas size).
  // `hidden` names the clips an agent's reveal still holds back (they are left out; none: all shown).
  SceneInput scene_input(const AppState& s, LookCache& looks, float w, float h, float scale,
                         const std::function<bool(const model::ClipId&)>& hidden = {}) const;
  // The empty-playlist texts of the two tools.
  static std::string empty_text(Tool t);

  // ---- the snap guide, marquee, previews: what the canvas shows of a running gesture ----
  std::vector<ClipBox> preview_boxes(const model::Project& p, ClipSet& shown_selection,
                                     std::optional<model::Ticks>& guide) const;

 private:
  void tracks_down(AppState& s, float lx, float ly, const Press& e);
  void markers_down(AppState& s, int clicks, bool cmd, float lx);
  void loop_down(AppState& s, int clicks, float lx);
  void header_down(AppState& s, float x, float y, const Press& e);
  void scrollbar_down(const model::Project& p, float lx);
  void commit(AppState& s, Drag d);
  void marker_up(AppState& s);
  double pointer_tick(float lx) const { return view.tick_at(lx); }

 public:
  // An automation clip's curve area in lane coordinates, and the clip-relative tick under lane x
  // (snapped from the clip's start; rounded with alt or snap off; within the clip).
  automation::CurveFrame curve_frame(const model::AutomationClip& c) const;
  model::Ticks curve_tick(const model::AutomationClip& c, float lx, bool alt, const model::Meter& m) const;

 private:
  // The looks of a frame whose point drag draws working points.
  mutable std::optional<Look> override_look_;
  mutable std::vector<Look> looks_with_override_;
};

}  // namespace tavrin::app::playlist
