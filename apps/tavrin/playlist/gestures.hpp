// The playlist's pointer gestures, one object each on the gesture contract (widgets/gesture.hpp): a left
// press in the panel makes at most one (`Panel::mouse_down`), the panel forwards the moves, the release
// and the abort to it, and drops it once it ended. A gesture edits nothing while it lasts (only the ruler
// scrub moves the playhead and the scroll-bar thumb the view, at once); its release applies one labelled
// edit or none; its abort ends it with nothing applied and nothing left to draw. What the press itself
// did (the selection, the current pattern, a scrub's seek) stays.
//
// Each gesture keeps its own state and says what the canvas shows of it (previews, the cursor). It is
// bound to the panel and the application state of its press, which both outlive it.
//
// Coordinates: panel-local pixels, as the panel's own calls.
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "automation/curve.hpp"
#include "playlist/edit.hpp"
#include "playlist/geometry.hpp"
#include "playlist/scene.hpp"
#include "state/app_state.hpp"
#include "ui/events.hpp"
#include "widgets/gesture.hpp"

namespace tavrin::app::playlist {

class Panel;

class Gesture : public widgets::PointerGesture {
 public:
  bool active() const final { return live_; }
  void move(const widgets::Pointer& at) final {
    if (live_) drag(at);
  }
  void release(const widgets::Pointer& at) final {
    if (!live_) return;
    live_ = false;
    finish(at);
  }
  // Nothing is edited before the release, so ending is all an abort does.
  void abort() final { live_ = false; }

  // ---- what the canvas shows of it ----
  // Changes the clip boxes it previews (moved, resized, a ghost), the selection drawn and the snap guide.
  virtual void preview(std::vector<ClipBox>& /*boxes*/, ClipSet& /*shown*/,
                       std::optional<model::Ticks>& /*guide*/) const {}
  // The look of the ghost clip `+place`, when it draws one.
  virtual std::optional<std::size_t> ghost_look(const LookCache& /*looks*/) const { return std::nullopt; }
  // The rest of the frame it changes (`in` comes filled from the project); a changed copy of the clip
  // looks goes to `own_looks`, which the panel keeps while the frame is painted.
  virtual void show(SceneInput& /*in*/, const LookCache& /*looks*/, std::vector<Look>& /*own_looks*/) const {}
  // The body's cursor while it runs; none keeps the tool's.
  virtual std::optional<ui::Cursor> cursor() const { return std::nullopt; }

  // A gesture of the lanes or the loop band (placing, moving, resizing, the marquee, the loop): while one
  // runs the clip keys wait, the boxes drawn are not the project's and the empty-playlist text gives way.
  virtual bool on_lanes() const { return false; }
  // Whether its moves move the playhead (the application state's observers hear of each).
  virtual bool seeks() const { return false; }
  // Whether what it works on is gone from the project (the panel's sync then aborts it).
  virtual bool stale(const model::Project& /*p*/) const { return false; }

 protected:
  Gesture(Panel& panel, AppState& state) : pl_(panel), s_(state) {}
  Gesture(const Gesture&) = delete;
  Gesture& operator=(const Gesture&) = delete;
  // A move of the live gesture, and its release (the gesture has already ended).
  virtual void drag(const widgets::Pointer& at) = 0;
  virtual void finish(const widgets::Pointer& /*at*/) {}

  Panel& pl_;
  AppState& s_;

 private:
  bool live_ = true;
};

// ---- the lanes ----

// The brush: a ghost of the pattern follows the pointer; the release places it there.
class PlaceGesture final : public Gesture {
 public:
  PlaceGesture(Panel& panel, AppState& state, model::PatternId pattern, model::Ticks length, std::size_t row,
               model::Ticks tick);
  void preview(std::vector<ClipBox>& boxes, ClipSet& shown,
               std::optional<model::Ticks>& guide) const override;
  std::optional<std::size_t> ghost_look(const LookCache& looks) const override;
  bool on_lanes() const override { return true; }

 private:
  void drag(const widgets::Pointer& at) override;
  void finish(const widgets::Pointer& at) override;
  model::PatternId pattern_;
  model::Ticks length_ = 1;
  std::size_t row_ = 0;
  model::Ticks tick_ = 0;
};

// A press on a clip body: moves the selection (a copy when Alt is held at the last move) once the pointer
// went 3 px from the press; without that, a shift-press on a selected clip deselects it on release.
class MoveGesture final : public Gesture {
 public:
  struct Grab {
    model::ClipId clip;
    model::Ticks start = 0;
    ClipSet selection;  // what moves: the panel's selection after the press
    double press_tick = 0;
    std::int64_t press_row = 0;
    float press_x = 0, press_y = 0;  // lane coordinates
    bool copy = false;
    std::optional<model::ClipId> deselect;  // left out of the selection by a release without a move
  };
  MoveGesture(Panel& panel, AppState& state, Grab grab) : Gesture(panel, state), g_(std::move(grab)) {}
  void preview(std::vector<ClipBox>& boxes, ClipSet& shown,
               std::optional<model::Ticks>& guide) const override;
  std::optional<ui::Cursor> cursor() const override {
    return g_.copy ? ui::Cursor::DragCopy : ui::Cursor::Grabbing;
  }
  bool on_lanes() const override { return true; }

 private:
  void drag(const widgets::Pointer& at) override;
  void finish(const widgets::Pointer& at) override;
  Grab g_;
  model::Ticks tick_offset_ = 0;
  std::int64_t row_offset_ = 0;
  bool moved_ = false;
};

// A press on a clip's end zone: the release sets the length the pointer shows.
class ResizeGesture final : public Gesture {
 public:
  ResizeGesture(Panel& panel, AppState& state, model::ClipId clip, model::Ticks start, model::Ticks length)
      : Gesture(panel, state), clip_(std::move(clip)), start_(start), initial_(length), current_(length) {}
  void preview(std::vector<ClipBox>& boxes, ClipSet& shown,
               std::optional<model::Ticks>& guide) const override;
  std::optional<ui::Cursor> cursor() const override { return ui::Cursor::ResizeLeftRight; }
  bool on_lanes() const override { return true; }

 private:
  void drag(const widgets::Pointer& at) override;
  void finish(const widgets::Pointer& at) override;
  model::ClipId clip_;
  model::Ticks start_ = 0, initial_ = 0, current_ = 0;
};

// A press on empty lane space with the select tool: the release selects what the rectangle picks.
class MarqueeGesture final : public Gesture {
 public:
  // `base`: what stays selected (the selection with Shift, else none); `tick` and `y` are the press's
  // pointer tick and content y (scroll included).
  MarqueeGesture(Panel& panel, AppState& state, ClipSet base, double tick, float y)
      : Gesture(panel, state), base_(std::move(base)), start_tick_(tick), tick_(tick), start_y_(y), y_(y) {}
  // The clips the marquee picks: whole rows touched, ticks overlapping.
  ClipSet picked(const std::vector<ClipBox>& boxes, bool compact) const;
  void preview(std::vector<ClipBox>& boxes, ClipSet& shown,
               std::optional<model::Ticks>& guide) const override;
  void show(SceneInput& in, const LookCache& looks, std::vector<Look>& own_looks) const override;
  bool on_lanes() const override { return true; }

 private:
  void drag(const widgets::Pointer& at) override;
  void finish(const widgets::Pointer& at) override;
  ClipSet base_;
  double start_tick_ = 0, tick_ = 0;
  float start_y_ = 0, y_ = 0;
};

// A press on an automation clip's curve: drags a working copy of its points; the release commits it.
class PointGesture final : public Gesture {
 public:
  // `changed`: the press itself added the point at `index`.
  PointGesture(Panel& panel, AppState& state, model::ClipId clip, std::vector<model::AutomationPoint> points,
               std::size_t index, bool changed)
      : Gesture(panel, state),
        clip_(std::move(clip)),
        points_(std::move(points)),
        index_(index),
        changed_(changed) {}
  void show(SceneInput& in, const LookCache& looks, std::vector<Look>& own_looks) const override;
  bool stale(const model::Project& p) const override { return p.automation_clip(clip_) == nullptr; }

 private:
  void drag(const widgets::Pointer& at) override;
  void finish(const widgets::Pointer& at) override;
  model::ClipId clip_;
  std::vector<model::AutomationPoint> points_;
  std::size_t index_ = 0;
  bool changed_ = false;
};

// ---- the headers and the timeline bands ----

// A press on a track header: reorders the track once the pointer went more than 3 px.
class TrackGesture final : public Gesture {
 public:
  TrackGesture(Panel& panel, AppState& state, std::size_t row, float press_y)
      : Gesture(panel, state), source_(row), target_(row), press_y_(press_y) {}
  void show(SceneInput& in, const LookCache& looks, std::vector<Look>& own_looks) const override;
  std::optional<ui::Cursor> cursor() const override;

 private:
  void drag(const widgets::Pointer& at) override;
  void finish(const widgets::Pointer& at) override;
  std::size_t source_ = 0, target_ = 0;
  float press_y_ = 0;
  bool moved_ = false;
};

// A press on a marker flag: moved more than 3 px it moves the marker; else the release seeks there, or
// with Cmd loops its section.
class MarkerGesture final : public Gesture {
 public:
  MarkerGesture(Panel& panel, AppState& state, std::size_t index, model::Ticks at, double grab, float press_x,
                bool cmd)
      : Gesture(panel, state),
        index_(index),
        press_at_(at),
        at_(at),
        grab_(grab),
        press_x_(press_x),
        cmd_(cmd) {}
  void show(SceneInput& in, const LookCache& looks, std::vector<Look>& own_looks) const override;
  std::optional<ui::Cursor> cursor() const override;
  bool stale(const model::Project& p) const override { return index_ >= p.playlist.markers.size(); }

 private:
  void drag(const widgets::Pointer& at) override;
  void finish(const widgets::Pointer& at) override;
  std::size_t index_ = 0;
  model::Ticks press_at_ = 0, at_ = 0;
  double grab_ = 0;  // pointer tick at the press minus the marker's
  float press_x_ = 0;
  bool moved_ = false, cmd_ = false;
};

// A press in the loop band: a new region from the press, or one of the region's edges.
class LoopGesture final : public Gesture {
 public:
  enum class Edge : std::uint8_t { Start, End, New };
  LoopGesture(Panel& panel, AppState& state, Edge edge, model::Ticks start, model::Ticks end,
              model::Ticks anchor)
      : Gesture(panel, state), edge_(edge), start_(start), end_(end), anchor_(anchor) {}
  void show(SceneInput& in, const LookCache& looks, std::vector<Look>& own_looks) const override;
  std::optional<ui::Cursor> cursor() const override { return ui::Cursor::ResizeLeftRight; }
  bool on_lanes() const override { return true; }

 private:
  void drag(const widgets::Pointer& at) override;
  void finish(const widgets::Pointer& at) override;
  Edge edge_ = Edge::New;
  model::Ticks start_ = 0, end_ = 0, anchor_ = 0;
};

// The ruler held: the playhead follows the pointer (the press already sought).
class ScrubGesture final : public Gesture {
 public:
  ScrubGesture(Panel& panel, AppState& state) : Gesture(panel, state) {}
  bool seeks() const override { return true; }

 private:
  void drag(const widgets::Pointer& at) override;
};

// The scroll bar's thumb held `grab` px right of its left edge: the view follows the pointer.
class ThumbGesture final : public Gesture {
 public:
  ThumbGesture(Panel& panel, AppState& state, float grab) : Gesture(panel, state), grab_(grab) {}

 private:
  void drag(const widgets::Pointer& at) override;
  float grab_ = 0;
};

}  // namespace tavrin::app::playlist
