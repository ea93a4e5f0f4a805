#include "mixer/view/device_slot.hpp"

#include <fmt/format.h>

#include "mixer/strips.hpp"
#include "panels/param_text.hpp"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::mixer {

ui::Element PlaceholderSlot::render(ui::Window&, const Device& device, const SlotBox& box) {
  const model::Project& p = state_.read().project();
  std::string title = "设备";
  // The device's id is read as a channel id for an instrument and as an effect id otherwise. An id
  // that finds nothing keeps the generic title.
  if (device.is_instrument()) {
    if (const model::Channel* c = p.channel(model::ChannelId(device.id))) {
      title = fmt::format("{} · {}", instrument_kind_label(c->instrument), c->name);
    }
  } else if (auto at = p.effect(model::EffectId(device.id))) {
    title = std::string(params::effect_title(at->slot->kind));
  }
  ui::Element root = ui::div();
  root.id("device-panel").mark("device-panel").size_full().flex_col().bg(theme::rgb(theme::kPanelBg));
  ui::Element head = ui::div();
  head.w_full().h(40).flex_none().flex().items_center().px(12).gap(8);
  head.child(widgets::text(title, 14, 20, theme::kText).font_weight(600).truncate().flex_1().min_w(0));
  if (!device.is_instrument()) {
    // Builds a click handler for one event. `on_event` is looked up at click time, so it may be
    // set after rendering, and the slot must outlive the handlers because they hold `this`.
    auto send = [this](PanelEvent e) {
      return [this, e](const ui::ClickEvent&, ui::Window& w) {
        if (on_event) on_event(e, w);
      };
    };
    ui::Element fl =
        widgets::icon_button("device-float", box.floating ? "minimize-2" : "maximize-2", true, false);
    fl.mark("device-float")
        .tooltip(box.floating ? "停靠到效果链旁" : "放大为浮动窗口")
        .on_click(send(PanelEvent::ToggleFloating));
    ui::Element close = widgets::icon_button("device-close", "x", true, false);
    close.mark("device-close").tooltip("关闭面板").on_click(send(PanelEvent::Close));
    head.child(std::move(fl)).child(std::move(close));
  }
  root.child(std::move(head));
  root.child(ui::div().p(12).child(
      widgets::text(fmt::format("面板宽 {:.0f} px", box.content_width), 12, 18, theme::kTextFaint)));
  return root;
}

// The callback installed in the panel holds `this`, which is why the slot cannot be copied and why
// the destructor clears it.
PanelSlot::PanelSlot(ui::Entity<device::DevicePanel> panel) : panel_(std::move(panel)) {
  panel_.update([this](device::DevicePanel& p) {
    p.on_event = [this](device::PanelEvent e) {
      if (!on_event) return;
      ui::Window* w = window_;
      // No window is known before the first render, so an event raised earlier is dropped.
      if (w == nullptr) return;
      // Anything other than Close is passed on as ToggleFloating, so a new panel event would need
      // its own case here.
      on_event(e == device::PanelEvent::Close ? PanelEvent::Close : PanelEvent::ToggleFloating, *w);
    };
  });
}

// The panel may outlive its slot: it stops calling into it.
PanelSlot::~PanelSlot() {
  panel_.update([](device::DevicePanel& p) { p.on_event = nullptr; });
}

ui::Element PanelSlot::render(ui::Window& window, const Device& device, const SlotBox& box) {
  window_ = &window;
  show(device);
  return panel_.update([&](device::DevicePanel& p) {
    p.state().body_width = box.content_width;
    // An instrument leaves the panel's floating flag as it was, since floating applies to effects
    // alone.
    if (!device.is_instrument()) p.state().floating = box.floating;
    return p.render(window, shell::Rect{0, 0, box.width, box.height});
  });
}

void PanelSlot::show(const std::optional<Device>& device) {
  // Render calls this each time, so an unchanged device must return early or the panel would be
  // told to show it again on every draw.
  if (panel_.read().shown_device() == device) return;
  panel_.update([&](device::DevicePanel& p) { p.show(device); });
}

bool PanelSlot::escape(ui::Window& window) {
  return panel_.update([&](device::DevicePanel& p) { return p.escape(window); });
}

void PanelSlot::hidden(ui::Window&) {
  panel_.update([](device::DevicePanel& p) { p.hidden(); });
}

bool PanelSlot::busy() const {
  return panel_.read().busy();
}

void PanelSlot::set_live(const Live& live) {
  panel_.update([&](device::DevicePanel& p) { p.set_live(live); });
}

}  // namespace tavrin::app::mixer
