/*
 * Carries pointer input into the panel state's steps for the fader and effect slot drags. A press
 * starts a drag, after which the view's drag handlers find the one active gesture and forward
 * moves and the release to it. Whether a drag is running is read from the panel state, so a step
 * that clears it there ends the gesture.
 */
#include "mixer/view/gestures.hpp"

#include <array>

#include "mixer/view/mixer_view.hpp"

namespace tavrin::app::mixer {

// The notification follows the finished update, so observers see the completed step.
void PanelGesture::run(const std::function<void(AppState&, PanelState&)>& step) const {
  state_.update([&](AppState& s) { step(s, *panel_); });
  state_.notify();
}

void FaderGesture::press(MixerTrackRef track, const ui::MouseDownEvent& e, float area_height,
                         const StripMetrics& m) const {
  run([&](AppState& s, PanelState& p) {
    p.fader_press(s, track, e.position.y, e.click_count, e.modifiers.alt, area_height, m);
  });
}

void FaderGesture::move(const widgets::Pointer& at) {
  // Once a drag has been aborted, later moves and its release find no drag and change nothing.
  if (!active()) return;
  run([&](AppState& s, PanelState& p) { p.fader_move(s, at.position.y, at.modifiers.shift); });
}

void FaderGesture::release(const widgets::Pointer&) {
  if (!active()) return;
  run([](AppState& s, PanelState& p) { p.fader_release(s); });
}

void FaderGesture::abort() {
  if (!active()) return;
  run([](AppState& s, PanelState& p) { p.fader_abort(s); });
}

void SlotGesture::press(const model::EffectId& effect, const ui::MouseDownEvent& e) const {
  run([&](AppState& s, PanelState& p) { p.slot_press(s, effect, e.position.x, e.position.y); });
}

void SlotGesture::move(const widgets::Pointer& at) {
  if (!active()) return;
  // Read on every move, so the drop line follows the list's latest painted position; without
  // bounds the top counts as 0.
  const float top = chain_ ? chain_->y : 0;
  run([&](AppState& s, PanelState& p) { p.slot_move(s, at.position.x, at.position.y, top); });
}

void SlotGesture::release(const widgets::Pointer&) {
  if (!active()) return;
  run([](AppState& s, PanelState& p) { p.slot_release(s); });
}

void SlotGesture::abort() {
  if (!active()) return;
  // Dropping a slot drag touches the panel state alone, yet `run` still notifies the application
  // state.
  run([](AppState&, PanelState& p) { p.slot_abort(); });
}

// ---- the view's one gesture ----

widgets::PointerGesture* MixerView::gesture() const {
  // The fader and slot gestures are held by pointer and may be null, hence the check in the loop.
  const std::array<widgets::PointerGesture*, 3> all{fader_.get(), slot_.get(), &knobs_.get()};
  for (widgets::PointerGesture* g : all) {
    if (g != nullptr && g->active()) return g;
  }
  return nullptr;
}

// Does nothing when idle, so callers may use it freely before starting a new gesture.
void MixerView::abort_gesture() {
  widgets::PointerGesture* g = gesture();
  if (g == nullptr) return;
  g->abort();
  redraw();
}

void MixerView::on_drag_move(MixerView& v, const ui::MouseMoveEvent& e, ui::Window&,
                             const ui::Entity<MixerView>&) {
  if (widgets::PointerGesture* g = v.gesture()) g->move(widgets::pointer_of(e));
  v.redraw();
}

void MixerView::on_drag_up(MixerView& v, const ui::MouseUpEvent& e, ui::Window& w,
                           const ui::Entity<MixerView>&) {
  // The release the window makes when it stops being active aborts, as Escape does.
  if (widgets::PointerGesture* g = v.gesture()) {
    if (w.deactivating())
      g->abort();
    else
      g->release(widgets::pointer_of(e));
  }
  v.redraw();
}

}  // namespace tavrin::app::mixer
