// The playlist panel's own state over the application state: the view, the selection, the tool and
// snap, the hover with its delayed overlap hint, the open menu and inline rename, and the one running
// pointer gesture (gestures.hpp: placing, moving, copying and resizing clips, the marquee, automation
// points, track reordering, marker and loop drags, the ruler scrub and the scroll-bar thumb). A press
// makes the gesture, the panel hands it the moves and the release, and `cancel_drag` is its abort, the
// one path of Escape, a right press, the window's deactivation and the view going away.
//
// Coordinates: panel-local pixels (the caller subtracts the panel's origin from window positions).
// Nothing here touches a window: the view turns events into these calls and draws what they leave.
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/curve.hpp"
#include "playlist/edit.hpp"
#include "playlist/geometry.hpp"
#include "playlist/gestures.hpp"
#include "playlist/scene.hpp"
#include "state/app_state.hpp"
#include "widgets/scroll_thumb.hpp"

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
  BoxCache cache;

  bool compact() const { return !expanded; }
  const Sizes& sz() const { return sizes(compact()); }
  Layout layout() const;
  // Whether a gesture runs, and whether it is one of the lanes or the loop band.
  bool busy() const { return gesture_ != nullptr; }
  bool lanes_busy() const { return gesture_ && gesture_->on_lanes(); }
  // The running gesture, none when idle; as a given kind, none when another runs.
  const Gesture* gesture() const { return gesture_.get(); }
  template <class G>
  const G* gesture_as() const {
    return dynamic_cast<const G*>(gesture_.get());
  }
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
  // The horizontal scroll bar: the bars shown, the bars it scrolls over and its thumb.
  struct ScrollBar {
    double visible = 0, total = 0;
    widgets::Thumb thumb;
  };
  ScrollBar scroll_bar(const model::Project& p) const;
  void autoscroll(const model::Project& p, float x, float y, bool vertical);

  // ---- pointer gestures ----
  // A left press: starts a gesture (ignored while one runs) or acts at once (a mute, a rename, a seek).
  void mouse_down(AppState& s, const Press& e);
  // A move and the release of the running gesture (which edits the state of its press); true when the
  // move moved the playhead.
  bool drag_move(AppState& s, float x, float y, bool alt);
  void drag_up(AppState& s);
  // Aborts the running gesture: it ends without an edit; true when one was running.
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
  // Whether the rename box is in the panel's view: a track's box sits at its row's top, which a scroll can
  // take out of the lanes (the box then ends as a press elsewhere ends it); a marker's box stays at the
  // lanes' edge. True without a rename.
  bool rename_shown() const;
  static constexpr float kRenameBoxH = 24;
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
  void scrollbar_down(AppState& s, float lx);
  double pointer_tick(float lx) const { return view.tick_at(lx); }

 public:
  // An automation clip's curve area in lane coordinates, and the clip-relative tick under lane x
  // (snapped from the clip's start; rounded with alt or snap off; within the clip).
  automation::CurveFrame curve_frame(const model::AutomationClip& c) const;
  model::Ticks curve_tick(const model::AutomationClip& c, float lx, bool alt, const model::Meter& m) const;

 private:
  std::unique_ptr<Gesture> gesture_;
  // The looks of a frame whose gesture draws changed looks (a point drag's working points).
  mutable std::vector<Look> gesture_looks_;
};

}  // namespace tavrin::app::playlist
