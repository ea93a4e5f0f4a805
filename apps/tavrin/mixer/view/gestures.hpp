// The mixer's own drags as pointer gestures (widgets/gesture.hpp) over the panel state's steps: the fader
// drag and the effect slot drag (reorder in the chain). The pan and send knobs are the knob control's, a
// gesture of its own. Each step runs on the application state and notifies it; the view redraws after.
//
// The view holds at most one active gesture of the three and ends it through `abort` on Escape, when the
// window deactivates and when it stops being shown (`MixerView::gesture` and `abort_gesture`, with the
// drag capture's handlers, are in gestures.cpp).
//
// Threads: the UI thread.
#pragma once

#include <functional>
#include <memory>

#include "mixer/panel_state.hpp"
#include "state/app_state.hpp"
#include "ui/bounds.hpp"
#include "ui/entity.hpp"
#include "ui/events.hpp"
#include "widgets/gesture.hpp"

namespace tavrin::app::mixer {

// A gesture whose state is the panel's: `run` applies one step and notifies the application state.
class PanelGesture : public widgets::PointerGesture {
 protected:
  PanelGesture(ui::Entity<AppState> state, PanelState& panel) : state_(std::move(state)), panel_(&panel) {}
  void run(const std::function<void(AppState&, PanelState&)>& step) const;

  ui::Entity<AppState> state_;
  PanelState* panel_;
};

class FaderGesture final : public PanelGesture {
 public:
  FaderGesture(ui::Entity<AppState> state, PanelState& panel) : PanelGesture(std::move(state), panel) {}
  // A left press on the fader of `track` whose area is `area_height` high: a drag, or with a double
  // click or Alt the reset to 0 dB.
  void press(MixerTrackRef track, const ui::MouseDownEvent& e, float area_height,
             const StripMetrics& m) const;
  bool active() const override { return panel_->fader_drag.has_value(); }
  void move(const widgets::Pointer& at) override;
  void release(const widgets::Pointer& at) override;
  void abort() override;
};

class SlotGesture final : public PanelGesture {
 public:
  // `chain`: the slot list's painted bounds (its top places the drop line).
  SlotGesture(ui::Entity<AppState> state, PanelState& panel, std::shared_ptr<const ui::Bounds> chain)
      : PanelGesture(std::move(state), panel), chain_(std::move(chain)) {}
  void press(const model::EffectId& effect, const ui::MouseDownEvent& e) const;
  bool active() const override { return panel_->slot_drag.has_value(); }
  void move(const widgets::Pointer& at) override;
  void release(const widgets::Pointer& at) override;
  void abort() override;

 private:
  std::shared_ptr<const ui::Bounds> chain_;
};

}  // namespace tavrin::app::mixer
