#include "mixer/view/gestures.hpp"

namespace tavrin::app::mixer {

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
  const float top = chain_ ? chain_->y : 0;
  run([&](AppState& s, PanelState& p) { p.slot_move(s, at.position.x, at.position.y, top); });
}

void SlotGesture::release(const widgets::Pointer&) {
  if (!active()) return;
  run([](AppState& s, PanelState& p) { p.slot_release(s); });
}

void SlotGesture::abort() {
  if (!active()) return;
  run([](AppState&, PanelState& p) { p.slot_abort(); });
}

}  // namespace tavrin::app::mixer
