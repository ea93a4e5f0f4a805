// The piano roll's own state over the application state: which row it shows, the selection, the tool
// and toggles, the view, the gesture in progress, the hover, the auditioned notes and the agent reveal's
// bookkeeping; `sync` keeps it in step with the application state after every change. The keyboard
// commands (commands.cpp), the presses, hover, audition and seek (pointer.cpp) and the gestures the
// presses start (drags.cpp) run here without a window: the view turns events into these calls and
// draws what they leave.
//
// Every pointer gesture keeps the one contract (widgets/gesture.hpp): a press sets going what it
// started (`drag`, `press` or `lane_drag`, which the view draws) and the panel holds it as its one
// gesture object, to which `drag_move`, `drag_up` and `cancel_drag` forward. Escape (`escape`), the
// window's deactivation and the view's disappearance (`hidden`) all end it through `cancel_drag`.
//
// Timers (the nudge preview's stop, the hover tip, the audition gap) go through `schedule`, which the
// view connects to the window's one-shot timers and tests to a manual list. Each carries a counter, so
// only the newest timer of a kind acts.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "piano_roll/edit.hpp"
#include "piano_roll/geometry.hpp"
#include "piano_roll/gestures.hpp"
#include "piano_roll/tools/menus.hpp"
#include "piano_roll/tools/run.hpp"
#include "state/app_state.hpp"
#include "state/clock.hpp"
#include "widgets/gesture.hpp"

namespace tavrin::app::piano_roll {

enum class Tool : std::uint8_t { Brush = 0, Select = 1, Eraser = 2 };
enum class HoverPart : std::uint8_t { Body, Edge };
enum class MenuKind : std::uint8_t {
  PatternList,
  ChannelList,
  LengthList,
  SnapList,
  NoteMenu,
  LaneMenu,
  PointShapeMenu
};

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Mods {
  bool shift = false, alt = false, cmd = false;
};

struct Menu {
  MenuKind kind = MenuKind::NoteMenu;
  std::int64_t value = 0;
  Point at;  // window coordinates
};

struct ClipNote {
  Ticks offset = 0;
  Ticks length = 0;
  model::Pitch pitch = 0;
  std::uint8_t velocity = 0;
  bool slide = false;
  bool operator==(const ClipNote&) const = default;
};

struct Hover {
  HoverPart part = HoverPart::Body;
  model::NoteId id;
  bool operator==(const Hover&) const = default;
};

// What `sync` asks of the window's focus.
enum class FocusChange : std::uint8_t { None, Take, GiveBack };

// The playhead's tick inside the shown pattern (the current one, else the first): the position modulo
// the pattern length in pattern mode; in song mode inside the first clip of that pattern that covers
// it, none when no clip does.
std::optional<Ticks> pattern_tick(const AppState& state, Ticks position);

class Panel;
// Runs `fn` once, `ms` milliseconds from now, on the UI thread, if the panel still exists then.
using Schedule = std::function<void(int ms, std::function<void(Panel&, AppState&)> fn)>;

class Panel {
 public:
  // ---- sync and view ----
  FocusChange sync(AppState& state);
  void clamp_view(const AppState& state);
  void centre(const AppState& state);
  Area area() const { return area_of(canvas); }
  // Canvas-local point of a window point.
  Point local(Point window) const { return {window.x - canvas.x, window.y - canvas.y}; }
  // A new measured size of the body: centres when pending and clamps. True when the bounds changed.
  bool set_canvas(const AppState& state, Canvas c);
  void on_scroll(const AppState& state, Point at, float dx, float dy, Mods m);
  void on_pinch(const AppState& state, Point at, float delta, Mods m);

  // ---- keyboard commands ----
  void nudge(AppState& state, Ticks dt, int dp);
  bool copy(AppState& state);
  void cut(AppState& state);
  void paste(AppState& state, bool at_pointer);
  void duplicate(AppState& state);
  void delete_selected(AppState& state);
  void select_all(AppState& state);
  // "s": toggles the selection's slides, or picks the select tool when nothing is selected.
  void select_tool(AppState& state);
  void toggle_slide(AppState& state);
  // Closes, cancels or clears the innermost thing; false when there was nothing (the key goes on).
  bool escape(AppState& state);
  void open_context_menu(const AppState& state);
  // The step of a nudge or duplicate for the current snap.
  Ticks nudge_step() const { return snap_grid(snap); }
  // Replaces the selection and says its size in the status line.
  void set_selection(AppState& state, IdSet ids);

  // ---- pointer (window coordinates) ----
  void mouse_down(AppState& state, Point at, int clicks, Mods m);
  void right_down(AppState& state, Point at, Mods m);
  void drag_move(AppState& state, Point at, Mods m);
  void drag_up(AppState& state, Point at);
  // Aborts the gesture: no edit, the audition stops, and the selection and the view are those before
  // the press. True when a gesture was running.
  bool cancel_drag(AppState& state);
  // The view stopped being shown or the window lost activation: the gesture aborts, menus close and
  // every auditioned note stops.
  void hidden(AppState& state);
  bool gesture_active() const { return gesture_ != nullptr && gesture_->active(); }
  // Scrolls the view towards a canvas-local point outside the grid (at most 24 px per call), as a drag
  // past an edge does.
  void autoscroll(const AppState& state, Point local, bool vertical);
  // The pointer moved over the body with no gesture; true when the panel must be drawn again.
  bool hover_move(const AppState& state, Point at, Mods m, bool button_down);
  bool hover_leave();
  bool set_hover(std::optional<Hover> h);

  // ---- popup menus (menu_actions.cpp) ----
  // The rows of the open notes, lane or curve-shape menu (empty for the other kinds).
  std::vector<menus::MenuRow> menu_rows(const AppState& state) const;
  // A chosen row: its one edit, selection or tool panel; `at` is where the menu was (window coordinates).
  void run_menu_action(AppState& state, const menus::MenuAction& action, Point at);
  // "应用" of the open tool panel: its one edit (or the stamp it arms); the panel closes.
  void apply_tool(AppState& state, const tools::ToolPlan& plan);
  // Opens a tool panel from its toolbar button hanging at `at`; the chord panel starts from the stamp.
  void open_tool(tools::ToolKind kind, Point at);
  // The tools' view of the edit functions, aimed at `t`.
  static NoteEditor note_editor(AppState& state, const Target& t);

  // ---- audition and seek ----
  void audition(AppState& state, std::vector<model::Pitch> pitches, std::uint8_t velocity, bool immediate);
  void stop_audition(AppState& state);
  void seek_to(AppState& state, float grid_x);

  // ---- the row as the gestures see it ----
  GestureCtx ctx(const AppState& state, const Target& t) const;
  // The per-pitch index of the target row, rebuilt when the row's revision changed.
  const PitchIndex& pitch_index(const AppState& state, const Target& t);

  // ---- fields ----
  std::optional<std::pair<model::PatternId, model::ChannelId>> shown;
  IdSet selection;
  std::vector<ClipNote> clipboard;
  Tool tool = Tool::Brush;
  int snap = kSnapDefault;
  Ticks brush_len = 960;
  bool slide = false;
  bool scale_highlight = true;
  bool ghosts = true;
  std::optional<Drag> drag;
  std::optional<Press> press;
  std::optional<LaneDrag> lane_drag;
  std::optional<Point> pointer;
  bool cmd_held = false;
  std::optional<model::NoteId> last_created;
  std::optional<model::NoteId> pending_deselect;
  std::optional<Menu> menu;
  // The open tool panel (kind and the point it hangs from); the tool panels fill it in.
  std::optional<std::pair<std::uint8_t, Point>> tool_open;
  // The tool panels' choices and the armed chord stamp (the brush draws its chord).
  tools::ToolSettings tool_settings;
  std::optional<Hover> hover;
  std::uint64_t hover_gen = 0;
  bool hover_tip = false;
  std::optional<std::pair<model::ChannelId, std::vector<model::Pitch>>> sounding;
  std::optional<std::pair<std::vector<model::Pitch>, std::uint8_t>> queued;
  std::optional<Instant> last_audition;
  std::uint64_t blip_gen = 0;
  std::optional<View> reveal_from;
  std::uint64_t reveal_seen = 0;
  bool centre_pending = true;
  bool active = false;
  View view;
  Canvas canvas;
  Schedule schedule;

 private:
  void blip(AppState& state, std::uint64_t gen);
  // A left press over the canvas region under `at`: sets going what it starts.
  void press_region(AppState& state, const Target& t, Point at, int clicks, Mods m);
  void press_grid(AppState& state, const Target& t, Point grid, int clicks, Mods m);
  // Automation mode: a press in the lane; false when the lane is in velocity mode.
  bool lane_down(AppState& state, const Target& t, Point local, Mods m);
  void lane_right(AppState& state, const Target& t, Point local, Point window);
  // Wraps what a press set going (a note or lane drag, a held press) in the panel's one gesture object
  // (drags.cpp); `before` is the selection and view the press found, `right` a right-button erase.
  void begin_gesture(AppState& state, IdSet before_selection, View before_view, bool right);
  std::unique_ptr<widgets::PointerGesture> gesture_;
  struct IndexKey {
    std::uint64_t revision = 0;
    model::PatternId pattern;
    model::ChannelId channel;
    bool operator==(const IndexKey&) const = default;
  };
  std::optional<IndexKey> index_key_;
  std::uint64_t pruned_revision_ = 0;
  PitchIndex index_;
};

}  // namespace tavrin::app::piano_roll
