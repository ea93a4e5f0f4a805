// A pointer gesture whose moves are live edits under one gesture key (an envelope node, a filter graph,
// an equalizer node, a threshold line): the release keeps them as one undo step, abort takes them back,
// so the project and the undo history are as they were before the press. A gesture that Escape or
// another owner cancelled writes nothing more.
//
// Threads: the UI thread.
#pragma once

#include <functional>
#include <utility>

#include "state/app_state.hpp"
#include "ui/entity.hpp"
#include "widgets/gesture.hpp"

namespace tavrin::app::widgets {

class LiveDrag final : public PointerGesture {
 public:
  // One move's live edits under the drag's gesture.
  using Step = std::function<void(AppState& s, Gesture gesture, const Pointer& at)>;
  LiveDrag(ui::Entity<AppState> state, Gesture gesture, Step step)
      : state_(std::move(state)), gesture_(gesture), step_(std::move(step)) {}

  // False once it ended, and once Escape cancelled its gesture.
  bool active() const override { return active_ && state_.read().cancelled_gesture != gesture_; }
  void move(const Pointer& at) override {
    if (!active()) return;
    state_.update([&](AppState& s) { step_(s, gesture_, at); });
    state_.notify();
  }
  void release(const Pointer&) override { finish(false); }
  void abort() override { finish(true); }
  Gesture gesture() const { return gesture_; }

 private:
  void finish(bool cancel) {
    if (!active_) return;
    active_ = false;
    state_.update([&](AppState& s) {
      if (cancel) {
        (void)s.cancel_gesture(gesture_);
      } else {
        s.end_gesture(gesture_);
      }
    });
    state_.notify();
  }

  ui::Entity<AppState> state_;
  Gesture gesture_;
  Step step_;
  bool active_ = true;
};

}  // namespace tavrin::app::widgets
