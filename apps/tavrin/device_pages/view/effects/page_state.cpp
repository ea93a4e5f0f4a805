/*
 * Ties a run of equalizer wheel steps to the life of the page's state: window deactivation, a
 * changed device and destruction all end it through one path, which does nothing when no run is
 * pending.
 */
#include "device_pages/view/effects/page_state.hpp"

#include <fmt/format.h>

namespace tavrin::app::effects {

PageState::~PageState() {
  finish();
}

void PageState::redraw() const {
  panel.redraw();
}

void PageState::finish() {
  if (!wheel.pending()) return;
  auto a = app.upgrade();
  if (!a) return;
  a->update([&](AppState& st) { wheel.finish(st); });
  a->notify();
}

void PageState::follow(const std::optional<Device>& shown) {
  if (device == shown) return;
  finish();
  device = shown;
}

ui::Entity<PageState> PageState::of(ui::Window& window, const pages::PageHost& host,
                                    const ui::Entity<AppState>& app) {
  // The host's address is the key, so two panels in one window keep separate states.
  const std::string key = fmt::format("effect-page:{}", static_cast<const void*>(&host));
  return window.keyed_state<PageState>(key, [&] {
    auto e = ui::Entity<PageState>::make();
    e.update([&](PageState& s) {
      s.app = app.downgrade();
      s.panel = host.ref();
      // Weak, because the state itself holds this subscription; a strong handle would keep the
      // state alive.
      const auto weak = e.downgrade();
      // Switching windows ends the wheel run.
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
