// The rack's step gesture as an object on the pointer-gesture contract (widgets/gesture.hpp): the
// press on a row's cells starts a paint (step_paint.hpp) in `RackState::paint` and opens one live
// gesture; moves and the release send the paint's edits as live edits of it (one undo step, named by
// its first edit) and the release closes it. An abort takes every edit of the gesture back (the
// project and the undo history are as before the press) and drops the paint.
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "rack/step_paint.hpp"
#include "state/app_state.hpp"
#include "widgets/gesture.hpp"

namespace tavrin::app::rack {

class StepGesture final : public widgets::PointerGesture {
 public:
  // The absolute step a pointer x counts for on the pressed row (the drag cell of the page shown
  // now); none while the row is not laid out.
  using CellAt = std::function<std::optional<std::int64_t>(float x)>;

  // A press on absolute step `anchor` of `channel`'s row in `pattern` at pointer y (inside the
  // pattern's length; the caller checks). `paint` is where the paint lives while the gesture runs.
  static std::unique_ptr<StepGesture> press(AppState& state, std::optional<StepPaint>& paint,
                                            model::PatternId pattern, model::ChannelId channel,
                                            std::int64_t anchor, float y, CellAt cell_at);

  bool active() const override { return paint_.has_value(); }
  void move(const widgets::Pointer& at) override;
  void release(const widgets::Pointer& at) override;
  void abort() override;

 private:
  StepGesture(AppState& state, std::optional<StepPaint>& paint, Gesture gesture, CellAt cell_at)
      : state_(state), paint_(paint), gesture_(gesture), cell_at_(std::move(cell_at)) {}
  void send(const std::vector<StepEdit>& edits);

  AppState& state_;
  std::optional<StepPaint>& paint_;
  Gesture gesture_;
  CellAt cell_at_;
};

}  // namespace tavrin::app::rack
