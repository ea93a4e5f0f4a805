// The mixer hosting the device panel: docked beside the chain, floating, and the instrument page.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/text.hpp"
#include "device_pages/view/instruments/instrument_pages.hpp"
#include "dialogs/preset_menu.hpp"
#include "mixer/knobs.hpp"
#include "mixer/menus.hpp"
#include "mixer/view/mixer_view.hpp"
#include "ui/keys.hpp"
#include "ui/paint.hpp"
#include "values/values.hpp"
#include "widgets/controls.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/menu.hpp"
#include "widgets/panel.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::mixer {

using theme::rgb;
using ui::Element;

// Hosts whichever slot it is handed. A null slot yields an empty element, so callers need no check
// of their own before adding the result as a child.
Element MixerView::device(ui::Window& w, const std::shared_ptr<DeviceSlot>& slot, const Device& d,
                          const SlotBox& box) {
  if (!slot) return ui::div();
  return slot->render(w, d, box);
}

// Call this only while `ps.effect_device()` holds a device, because the result is dereferenced
// here.
Element MixerView::effect_panel(ui::Window& w, const SlotBox& box) {
  // The panel fills the box; a compressor's or limiter's gain-reduction meter is its page's own.
  return device(w, effect_slot_, *ps.effect_device(), box);
}

// The box is worked out again from the viewport on each call, so the panel follows a resized
// window.
Element MixerView::floating_panel(ui::Window& w) {
  const ui::Size vp = w.viewport();
  const Box b = floating_box(vp.width, vp.height);
  Element panel = ui::div();
  panel.id("fx-floating")
      .mark("fx-floating")
      .absolute()
      .left(b.x)
      .top(b.y)
      .w(b.w)
      .h(b.h)
      .bg(rgb(theme::kPanelBg))
      .border(1, rgb(theme::kStrongBorder))
      .rounded(10)
      .overflow_hidden()
      .shadow(ui::BoxShadow{theme::kDropShadow, {0, 16}, 40, 0});
  // A left press inside the panel stops here, so it does not also act on the mixer lying
  // underneath.
  panel.on_mouse_down(ui::MouseButton::Left,
                      [](const ui::MouseDownEvent&, ui::Window& win) { win.stop_propagation(); });
  // The 1 px border on each side comes off the box: a 600 by 400 box leaves 598 by 398 for the
  // panel. The clamp keeps a tiny window from giving a negative size. The layout width stays
  // `kFloatingContentWidth` whatever the box measures.
  panel.child(effect_panel(
      w, SlotBox{kFloatingContentWidth, true, std::max(b.w - 2, 0.0f), std::max(b.h - 2, 0.0f)}));
  Element layer = ui::div();
  layer.size_full().child(std::move(panel)).deferred(5);
  return layer;
}

// Stacks a fixed header, a line and the instrument's panel. With no channel found, the header
// still draws with fallback title and colour, so the way back to the mixer stays available.
Element MixerView::instrument_page(ui::Window& w) {
  const AppState& s = state_.read();
  const auto weak = self_;
  const model::Channel* ch = s.selection.channel ? s.project().channel(*s.selection.channel) : nullptr;
  const std::string title =
      ch != nullptr ? fmt::format("{} · {}", instrument_kind_label(ch->instrument), ch->name) : "音源";
  Element col = ui::div();
  col.size_full().flex_col();
  Element head = ui::div();
  head.id("instrument-header")
      .mark("instrument-header")
      .w_full()
      .h(40)
      .flex_none()
      .flex()
      .items_center()
      .px(12)
      .gap(8);
  // Only a double click on the header collapses the expanded editor. The weak handle is upgraded
  // at click time, so a click arriving after the view is gone does nothing.
  head.on_click([weak](const ui::ClickEvent& ev, ui::Window&) {
    if (ev.click_count() != 2) return;
    if (auto v = weak.upgrade())
      v->update([](MixerView& m) { m.act([](AppState& st, PanelState&) { st.expanded_editor.reset(); }); });
  });
  Element back = widgets::icon_button("back-to-mixer", "arrow-left", true, false);
  back.mark("back-to-mixer").tooltip("回到混音台");
  back.on_click(widgets::with_view(weak, [](MixerView& m, const ui::ClickEvent&, ui::Window&) {
    m.act([](AppState& st, PanelState& p) { p.show_mixer(st); });
  }));
  head.child(std::move(back));
  head.child(ui::div().size(10).rounded(2).flex_none().bg(rgb(ch != nullptr ? ch->color.rgb : theme::kText)));
  head.child(widgets::text(title, 14, 20, theme::kText).font_weight(600));
  head.child(ui::div().flex_1());
  head.child(widgets::text("通道", 12, 18, theme::kTextDim));
  Element pick = widgets::dropdown("instrument-channel", ch != nullptr ? ch->name : "", 160, 28);
  pick.mark("instrument-channel").tooltip("换一个通道的音源");
  pick.on_click([weak](const ui::ClickEvent&, ui::Window&) {
    if (auto v = weak.upgrade()) {
      v->update([](MixerView& m) {
        // The anchor is the dropdown's own id, so renaming one means renaming the other.
        m.open_menu(MixerMenu{.kind = MenuKind::ChannelPicker, .anchor = "instrument-channel"});
      });
    }
  });
  head.child(std::move(pick));
  col.child(std::move(head));
  col.child(widgets::hline());
  Element body = ui::div();
  body.flex_1().min_h(0).w_full().flex_col();
  if (const std::optional<Device> d = ps.instrument_device(s)) {
    // While the measured width is zero, the panel lays itself out at 1224. The box handed over
    // below still carries the measured width.
    const float width = panel_bounds_->width > 0 ? panel_bounds_->width : 1224;
    // The 41 is the 40 px header plus the line under it: a page 700 high leaves 659 for the panel.
    body.child(
        device(w, instrument_slot_, *d,
               SlotBox{width, false, panel_bounds_->width, std::max(panel_bounds_->height - 41, 0.0f)}));
  }
  col.child(std::move(body));
  return col;
}

}  // namespace tavrin::app::mixer
