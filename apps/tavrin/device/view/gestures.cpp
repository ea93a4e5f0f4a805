// The panel's one pointer gesture (the slot, its capture, the held audition, the watch that aborts a
// gesture of a panel no longer drawn) and the knob control behind every knob and value field.
#include <fmt/format.h>

#include <utility>

#include "device/laws.hpp"
#include "device/view/device_panel.hpp"
#include "widgets/drag_capture.hpp"

namespace tavrin::app::device {

using ui::Element;

// Kept by the window while a frame draws the panel with a gesture running: a frame that no longer draws
// it drops this, and the gesture, whose release can no longer arrive, is aborted.
struct PanelDrawn {
  explicit PanelDrawn(ui::WeakEntity<DevicePanel> p) : panel(std::move(p)) {}
  PanelDrawn(const PanelDrawn&) = delete;
  PanelDrawn& operator=(const PanelDrawn&) = delete;
  ~PanelDrawn() {
    if (auto p = panel.upgrade()) p->update([](DevicePanel& d) { d.abort_gesture(); });
  }
  ui::WeakEntity<DevicePanel> panel;
};

// The held audition button: the press sounds the note; the release anywhere stops it, and so does abort.
class AuditionHold final : public widgets::PointerGesture {
 public:
  explicit AuditionHold(ui::WeakEntity<DevicePanel> panel) : panel_(std::move(panel)) {}
  bool active() const override { return active_; }
  void move(const widgets::Pointer&) override {}
  void release(const widgets::Pointer&) override { stop(); }
  void abort() override { stop(); }

 private:
  void stop() {
    if (!std::exchange(active_, false)) return;
    if (auto p = panel_.upgrade())
      p->update([](DevicePanel& d) {
        d.act([](PanelState& c, AppState& st) {
          return c.audition && !c.audition->latched && c.stop_audition(st);
        });
      });
  }
  ui::WeakEntity<DevicePanel> panel_;
  bool active_ = true;
};

void DevicePanel::hold_audition() {
  act([](PanelState& c, AppState& st) { return c.start_audition(st, false); });
  if (core_.audition && !core_.audition->latched) begin_gesture(std::make_shared<AuditionHold>(self_));
}

void DevicePanel::begin_gesture(std::shared_ptr<widgets::PointerGesture> g) {
  slot_.start(std::move(g));
  redraw();
}

void DevicePanel::abort_gesture() {
  if (!slot_.active()) return;
  slot_.abort();
  redraw();
}

void DevicePanel::knobs_changed() {
  if (knobs_.read().active() && slot_.current() != knob_gesture_.get()) slot_.start(knob_gesture_);
  redraw();
}

std::optional<std::string> DevicePanel::typing() const {
  std::optional<std::string> id = knobs_.read().typing();
  if (id) id->erase(0, std::string_view("param:").size());
  return id;
}

bool DevicePanel::dragging(std::string_view id) const {
  return knobs_.read().dragging("param:" + std::string(id));
}

std::shared_ptr<const widgets::KnobLaw> DevicePanel::law(std::string_view key) const {
  if (!core_.device) return nullptr;
  const std::string id(key);
  return param_law(app_.read().project(), *core_.device, id, [weak = self_, id](const AppState& s) {
    const auto p = weak.upgrade();
    const auto shown = p ? p->read().core_.shown(s, id) : std::nullopt;
    return shown ? shown->value : 0.0f;
  });
}

void DevicePanel::start_typing(std::string_view id) {
  const auto l = law(id);
  if (l) knobs_.update([&](widgets::KnobControl& k) { k.start_typing(l); });
}

void DevicePanel::cancel_typing() {
  if (knobs_.read().typing()) knobs_.update([](widgets::KnobControl& k) { k.stop_typing(); });
}

void DevicePanel::capture_move(DevicePanel& v, const ui::MouseMoveEvent& e, ui::Window&,
                               const ui::Entity<DevicePanel>&) {
  v.slot_.move(widgets::pointer_of(e));
}

void DevicePanel::capture_up(DevicePanel& v, const ui::MouseUpEvent& e, ui::Window& w,
                             const ui::Entity<DevicePanel>&) {
  // The window's own release while it deactivates is no person's: the gesture aborts.
  v.slot_.release(widgets::pointer_of(e), w.deactivating());
  v.redraw();
}

Element DevicePanel::overlays(ui::Window& window) {
  Element layer = ui::div();
  layer.absolute().size(0);
  if (slot_.active()) {
    layer.child(widgets::drag_capture<DevicePanel>(self_.upgrade().value(), &DevicePanel::capture_move,
                                                   &DevicePanel::capture_up));
    (void)window.keyed_state<PanelDrawn>(fmt::format("device-panel-drawn:{}", static_cast<const void*>(this)),
                                         [&] { return ui::Entity<PanelDrawn>::make(self_); });
  }
  if (core_.menu) layer.child(menu_view(window));
  return layer;
}

}  // namespace tavrin::app::device
