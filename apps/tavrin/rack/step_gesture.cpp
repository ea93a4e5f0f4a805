/*
 * Carries pointer events to the StepPaint and its edits to the application state, all under one
 * gesture key. The shared optional paint doubles as the running flag: release and abort both empty
 * it, and later calls then return at once, so the gesture is ended or cancelled only once.
 */
#include "rack/step_gesture.hpp"

#include <string>
#include <utility>

namespace tavrin::app::rack {

std::unique_ptr<StepGesture> StepGesture::press(AppState& state, std::optional<StepPaint>& paint,
                                                model::PatternId pattern, model::ChannelId channel,
                                                std::int64_t anchor, float y, CellAt cell_at) {
  const Gesture g = state.begin_gesture();
  std::vector<StepEdit> edits;
  paint = StepPaint::press(state.project(), std::move(pattern), std::move(channel), g.key, anchor, y, edits);
  // The object keeps references to the state and the paint slot, so both must outlive it.
  std::unique_ptr<StepGesture> out(new StepGesture(state, paint, g, std::move(cell_at)));
  out->send(edits);
  return out;
}

void StepGesture::send(const std::vector<StepEdit>& edits) {
  for (const StepEdit& e : edits) state_.edit_live(e.op, std::string(e.label), gesture_);
}

void StepGesture::move(const widgets::Pointer& at) {
  if (!paint_) return;
  const std::optional<std::int64_t> cell = cell_at_ ? cell_at_(at.position.x) : std::nullopt;
  if (!cell) return;
  send(paint_->move(state_.project(), *cell, at.position.y, at.modifiers.shift));
}

void StepGesture::release(const widgets::Pointer&) {
  if (!paint_) return;
  // Taken out of the slot first, so the gesture is already inactive while its last edits are sent;
  // those must go out before end_gesture to belong to the same undo step.
  StepPaint p = std::move(*paint_);
  paint_.reset();
  send(p.release(state_.project()));
  state_.end_gesture(gesture_);
}

void StepGesture::abort() {
  if (!paint_) return;
  paint_.reset();
  (void)state_.cancel_gesture(gesture_);
}

}  // namespace tavrin::app::rack
