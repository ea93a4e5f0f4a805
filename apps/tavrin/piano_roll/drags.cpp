// The piano roll's pointer gestures as objects on the one contract (widgets/gesture.hpp). A press
// (pointer.cpp) sets going what it started and `begin_gesture` wraps it: a note drag (draw, move or
// copy, resize, marquee, erase, the lane's velocity bars; the state in `Panel::drag`), an automation
// lane drag (points and curve bends; `Panel::lane_drag`) or a held press (a key's audition, the ruler's
// seek, a scroll-bar thumb; `Panel::press`). The view draws those fields; the object moves, releases and
// aborts them. Nothing is edited before the release, so an abort drops the field, stops the audition
// and puts back the selection and the view the press found.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "piano_roll/panel.hpp"

namespace tavrin::app::piano_roll {

namespace {

Point point_of(const widgets::Pointer& p) {
  return {p.position.x, p.position.y};
}
Mods mods_of(const widgets::Pointer& p) {
  return {p.modifiers.shift, p.modifiers.alt, p.modifiers.cmd};
}

// What every gesture of the panel shares: the panel and state of its press, and the abort.
class RollGesture : public widgets::PointerGesture {
 public:
  // The selection and view are those from before the press, handed in by the caller, because the
  // press itself may already have changed both by the time the gesture exists.
  RollGesture(Panel& panel, AppState& state, IdSet selection, View view)
      : panel_(panel), state_(state), selection_(std::move(selection)), view_(view) {}

  // The field is dropped first, which makes active() false, so a second abort returns early and
  // cannot put back the selection that was already moved out. The restored view is clamped again
  // in case it no longer fits the current canvas or pattern.
  void abort() override {
    if (!active()) return;
    drop();
    panel_.pending_deselect.reset();
    panel_.queued.reset();
    panel_.stop_audition(state_);
    panel_.selection = std::move(selection_);
    panel_.view = view_;
    panel_.clamp_view(state_);
  }

 protected:
  // Clears the panel's field of this gesture.
  virtual void drop() = 0;

  Panel& panel_;
  AppState& state_;

 private:
  IdSet selection_;
  View view_;
};

class NoteDrag final : public RollGesture {
 public:
  NoteDrag(Panel& panel, AppState& state, IdSet selection, View view, bool right)
      : RollGesture(panel, state, std::move(selection), view), right_(right) {}

  bool active() const override { return panel_.drag.has_value(); }

  // The order matters: autoscroll may shift the view, so the gesture context is built after it and
  // the updates work from the scrolled position. The target is looked up afresh on each move, and
  // without one the move is ignored.
  void move(const widgets::Pointer& at) override {
    const auto t = Target::of(state_);
    if (!t || !panel_.drag) return;
    Panel& p = panel_;
    const Area a = p.area();
    const Point l = p.local(point_of(at));
    const Mods m = mods_of(at);
    const bool velocity = std::holds_alternative<VelocityDrag>(*p.drag);
    // A velocity drag autoscrolls only once the pointer has left the grid sideways; the other
    // drags call it on every move.
    if (!velocity || l.x < kKeysW || l.x > kKeysW + a.gw) p.autoscroll(state_, l, !velocity);
    const GestureCtx c = p.ctx(state_, *t);
    const Point g{l.x - kKeysW, l.y - kRulerH};
    std::visit(
        [&](auto& d) {
          using T = std::decay_t<decltype(d)>;
          if constexpr (std::is_same_v<T, Draw>) {
            d.update(c, g.x);
            p.audition(state_, d.pitches, d.velocity, false);
          } else if constexpr (std::is_same_v<T, Move>) {
            d.update(c, g.x, g.y, m.shift, m.alt);
            // Only the anchor note of the group is heard, at the pitch it would have after the
            // move. An anchor at 120 with dp 10 is limited to 127.
            for (const model::Note& n : d.group) {
              if (n.id != d.anchor) continue;
              p.audition(state_, {static_cast<model::Pitch>(std::clamp(n.pitch + d.dp, 0, 127))}, n.velocity,
                         false);
            }
          } else if constexpr (std::is_same_v<T, Resize>) {
            d.update(c, g.x);
          } else if constexpr (std::is_same_v<T, Marquee>) {
            d.update(c, g.x, g.y);
          } else if constexpr (std::is_same_v<T, VelocityDrag>) {
            // Velocity is measured from the top of the lane, not from the top of the grid as for
            // the other drags.
            d.update(p.view, c.notes, g.x, l.y - a.lane_top());
          } else if constexpr (std::is_same_v<T, Erase>) {
            d.update(c, p.pitch_index(state_, *t), g.x, g.y);
          }
        },
        *p.drag);
  }

  void release(const widgets::Pointer& at) override {
    Panel& p = panel_;
    p.stop_audition(state_);
    // Taking the drag out of the panel before anything else ends the gesture on every path below,
    // including the early returns and a failed commit.
    std::optional<Drag> d = std::exchange(p.drag, std::nullopt);
    if (!d) return;
    const auto t = Target::of(state_);
    if (!t) return;
    // A right press that erased nothing is a right click: the notes menu.
    if (right_) {
      if (const auto* e = std::get_if<Erase>(&*d); e != nullptr && e->hit.empty()) {
        p.tool_open.reset();
        p.menu = Menu{MenuKind::NoteMenu, 0, point_of(at)};
        return;
      }
    }
    // A deselect left pending by the press is carried out only if the gesture turned out to be a
    // plain click. Once the notes have moved, or a resize has a non-zero delta, the note stays
    // selected and the pending id is merely cleared.
    const bool still = (std::holds_alternative<Move>(*d) && !std::get<Move>(*d).moved) ||
                       (std::holds_alternative<Resize>(*d) && std::get<Resize>(*d).delta == 0);
    if (still && p.pending_deselect) p.selection.erase(*p.pending_deselect);
    p.pending_deselect.reset();
    const bool marquee = std::holds_alternative<Marquee>(*d);
    Done done = commit(state_, *t, *d, p.snap);
    // A result without a selection leaves the current one alone.
    if (done.selection) {
      if (marquee)
        p.set_selection(state_, std::move(*done.selection));
      else
        p.selection = std::move(*done.selection);
    }
    // The stored length is kept at one tick or more, so a result of 0 becomes 1.
    if (done.brush_len) p.brush_len = std::max<Ticks>(1, *done.brush_len);
    if (!done.created.empty()) p.last_created = done.created.front();
  }

 private:
  void drop() override { panel_.drag.reset(); }

  bool right_;
};

class LaneEdit final : public RollGesture {
 public:
  using RollGesture::RollGesture;

  bool active() const override { return panel_.lane_drag.has_value(); }

  void move(const widgets::Pointer& at) override {
    const auto t = Target::of(state_);
    if (!t || !panel_.lane_drag) return;
    LaneDrag& d = *panel_.lane_drag;
    const model::ParamDesc* desc = d.target.desc(state_.project());
    if (desc == nullptr) {
      // The abort clears lane_drag, which d refers to, so nothing may touch d after it and the
      // method has to return at once.
      abort();
      return;
    }
    const Point l = panel_.local(point_of(at));
    const automation::CurveFrame f = lane_frame(panel_.view, panel_.area());
    d.last_x = l.x;
    d.last_y = l.y;
    // A curve handle changes only the bend from the height of the pointer. Otherwise the grabbed
    // point moves in both directions, with its tick and value read from the lane frame.
    if (d.handle)
      d.bend(l.y);
    else
      d.points =
          automation::moved(d.points, d.index, lane_tick(f, l.x, panel_.snap, at.modifiers.alt, t->length),
                            t->length, automation::value_at(f, *desc, l.y));
    // Any move marks the drag as changed, and release makes no edit without this mark, so a press
    // and release on a point leaves the automation as it was.
    d.changed = true;
  }

  // The points gathered during the drag are moved into a single edit, so the whole gesture reaches
  // the project as one change.
  void release(const widgets::Pointer&) override {
    std::optional<LaneDrag> d = std::exchange(panel_.lane_drag, std::nullopt);
    if (!d || !d->changed) return;
    (void)state_.edit(
        model::op::SetPatternAutomation{d->pattern, d->target, std::move(d->points), std::nullopt},
        "编辑自动化");
  }

 private:
  void drop() override { panel_.lane_drag.reset(); }
};

class HeldPress final : public RollGesture {
 public:
  using RollGesture::RollGesture;

  bool active() const override { return panel_.press.has_value(); }

  void move(const widgets::Pointer& at) override {
    const auto t = Target::of(state_);
    if (!t || !panel_.press) return;
    Panel& p = panel_;
    View& view = p.view;
    Press& press = *p.press;
    const Area a = p.area();
    const Point l = p.local(point_of(at));
    switch (press.kind) {
      case Press::Kind::Key: {
        // Clamping lets the pointer leave the keyboard: above the top it stays on 127, below the
        // bottom on 0. The audition is called again only when the key changes, not on each small
        // movement.
        const int pitch = std::clamp(127 - static_cast<int>(std::floor(y_row(view, l.y))), 0, 127);
        if (pitch != press.pitch) {
          press.pitch = pitch;
          p.audition(state_, {static_cast<model::Pitch>(pitch)}, 100, false);
        }
        break;
      }
      case Press::Kind::Ruler:
        p.seek_to(state_, l.x - kKeysW);
        break;
      case Press::Kind::HThumb:
        // Subtracting the grab offset turns the pointer position into the start of the thumb, so
        // the thumb does not jump under the pointer. With the pointer at 130 and a grab of 30, the
        // thumb starts at 100. The vertical bar works the same way.
        view.scroll_x = h_scroll_at(view, a, t->length, l.x - kKeysW - press.grab);
        p.clamp_view(state_);
        break;
      case Press::Kind::VThumb:
        view.top_row = v_scroll_at(view, a, l.y - kRulerH - press.grab);
        p.clamp_view(state_);
        break;
    }
  }

  void release(const widgets::Pointer&) override {
    panel_.press.reset();
    panel_.stop_audition(state_);
  }

 private:
  void drop() override { panel_.press.reset(); }
};

}  // namespace

// Call this after the press has set its field, since that field decides the class: a note drag
// comes first, then a lane drag, then a held press. If none is set, no gesture remains. The object
// keeps references to the panel and the state, so both must outlive it. The right flag matters
// only to a note drag.
void Panel::begin_gesture(AppState& state, IdSet before_selection, View before_view, bool right) {
  gesture_.reset();
  if (drag)
    gesture_ = std::make_unique<NoteDrag>(*this, state, std::move(before_selection), before_view, right);
  else if (lane_drag)
    gesture_ = std::make_unique<LaneEdit>(*this, state, std::move(before_selection), before_view);
  else if (press)
    gesture_ = std::make_unique<HeldPress>(*this, state, std::move(before_selection), before_view);
}

}  // namespace tavrin::app::piano_roll
