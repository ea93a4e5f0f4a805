/*
 * Connects the browser view to the window by filling the shell's browser slot and Escape hook,
 * both working on one view over the root's shared state. Separately, it wraps an area as a drop
 * target that adds channels to that state.
 */
#include "browser/attach.hpp"

#include <utility>

#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::browser {

ui::Element sound_drop_area(ui::Element area, const ui::Entity<AppState>& state) {
  ui::Element box = ui::div();
  box.id("rack-drop")
      .mark("rack-drop")
      .size_full()
      .relative()
      .child(std::move(area))
      .drag_over<SoundDrag>([](ui::Style& s) {
        s.border_color = theme::rgb(theme::kStrongBorder);
        s.background = theme::rgb(theme::kHoverBg);
      })
      .on_drop<SoundDrag>([state](const SoundDrag& drag, ui::Window&) {
        (void)state.get().add_channel(drag.entry.name, drag.entry.instrument);
        state.notify();
      });
  return box;
}

ui::Entity<BrowserView> attach(const ui::Entity<shell::RootView>& root, ui::Window& window,
                               std::shared_ptr<const SoundProvider> library) {
  shell::RootView& r = root.get();
  const ui::Entity<AppState> state = r.root().state_entity();
  ui::Entity<BrowserView> view = BrowserView::create(state, std::move(library), window);
  shell::Slots& slots = r.slots();
  // The slot's copy of the handle owns the view and keeps it alive after `attach` returns.
  slots.browser = [view](ui::Window& w, const shell::Rect& area) {
    return view.update([&](BrowserView& v) { return v.render(w, area.h); });
  };
  // Holds the view only weakly; once it is gone, Escape gets false, as if nothing had been closed.
  r.root().hooks.browser_escape =
      widgets::with_view_or(view.downgrade(), false, [](BrowserView& v) { return v.escape(); });
  return view;
}

}  // namespace tavrin::app::browser
