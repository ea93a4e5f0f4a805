#include "device_pages/view/effects/page_state.hpp"

#include <fmt/format.h>

#include "device_pages/dynamics.hpp"

namespace tavrin::app::effects {

PageState::~PageState() {
  finish();
}

void PageState::redraw() const {
  if (auto p = panel.upgrade()) p->notify();
}

void PageState::end_drag(AppState& st) {
  if (drag && st.live_gesture == drag->gesture) st.end_gesture();
  drag.reset();
}

void PageState::finish() {
  if (!drag && !wheel.pending()) return;
  auto a = app.upgrade();
  if (!a) {
    drag.reset();
    return;
  }
  a->update([&](AppState& st) {
    end_drag(st);
    if (wheel.pending()) wheel.finish(st);
  });
  a->notify();
}

void PageState::follow(const std::optional<Device>& shown) {
  if (device == shown) return;
  finish();
  device = shown;
}

void PageState::on_move(PageState& s, const ui::MouseMoveEvent& e, ui::Window&,
                        const ui::Entity<PageState>&) {
  if (!s.drag) return;
  auto a = s.app.upgrade();
  if (!a) return;
  const GraphDrag d = *s.drag;
  bool dropped = false;
  a->update([&](AppState& st) {
    // Escape cancelled the gesture: the drag writes nothing more.
    if (st.cancelled_gesture == d.gesture) {
      s.drag.reset();
      dropped = true;
      return;
    }
    if (d.kind == GraphDragKind::EqNode && s.eq_bounds) {
      const ui::Bounds b = *s.eq_bounds;
      pages::eq::drag_step(st, d.device, d.gesture, d.node, b.width, b.height,
                           {e.position.x - b.x, e.position.y - b.y});
    } else if (d.kind == GraphDragKind::Threshold && s.comp_bounds) {
      (void)pages::comp::drag_threshold(st, d.device, d.gesture, s.comp_bounds->x, s.comp_bounds->width,
                                        e.position.x);
    } else if (d.kind == GraphDragKind::Filter && d.filter && s.filter_bounds) {
      (void)d.filter->move(st, s.filter_bounds->x, s.filter_bounds->width, {e.position.x, e.position.y});
    }
  });
  a->notify();
  if (dropped) s.redraw();
}

void PageState::on_up(PageState& s, const ui::MouseUpEvent&, ui::Window&, const ui::Entity<PageState>&) {
  if (!s.drag) return;
  if (auto a = s.app.upgrade()) {
    a->update([&](AppState& st) { s.end_drag(st); });
    a->notify();
  } else {
    s.drag.reset();
  }
  s.redraw();
}

ui::Entity<PageState> PageState::of(ui::Window& window, const ui::WeakEntity<device::DevicePanel>& panel,
                                    const ui::Entity<AppState>& app) {
  const auto strong = panel.upgrade();
  const std::string key =
      fmt::format("effect-page:{}", static_cast<const void*>(strong ? &strong->read() : nullptr));
  return window.keyed_state<PageState>(key, [&] {
    auto e = ui::Entity<PageState>::make();
    e.update([&](PageState& s) {
      s.app = app.downgrade();
      s.panel = panel;
      const auto weak = e.downgrade();
      // Switching windows ends the drag and the wheel run.
      s.subs.push_back(window.on_deactivate([weak](ui::Window&) {
        if (auto st = weak.upgrade())
          st->update([](PageState& p) {
            p.finish();
            p.redraw();
          });
      }));
    });
    return e;
  });
}

}  // namespace tavrin::app::effects
