// The page pieces the effect pages build beside the panel's own controls: the equalizer body, the
// graph and preview boxes, the gain-reduction meter, preset chips, the time effect's cells and legend,
// and the sweetener's boxes. Handlers edit through the panel's state or the page cores, then notify the
// application state and redraw the panel.
//
// Threads: the UI thread only.
#pragma once

#include <string>

#include "device_pages/effect_layouts.hpp"
#include "device_pages/view/effects/page_state.hpp"
#include "device_pages/view/host.hpp"
#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/window.hpp"

namespace tavrin::app::effects {

// What every piece needs: the panel, its weak handle, the application state and the page's own state.
struct Ctx {
  pages::PageHost& panel;
  pages::HostRef self;
  ui::Entity<AppState> app;
  ui::Entity<PageState> page;
  ui::Window& window;
  Device device;
  std::uint32_t accent = 0;
  std::uint32_t rate = 48000;

  float value(std::string_view id) const { return panel.value(app.read(), id); }
};

// Runs `f` on the application state, then notifies it and redraws the panel.
void act(const pages::HostRef& self, const ui::WeakEntity<AppState>& app,
         const std::function<void(AppState&)>& f);

ui::Element eq_body(const Ctx& cx, float width);
// A graph or preview box of the layout (`item.id` names which).
ui::Element graph_box(const Ctx& cx, const pages::layouts::Item& item);
ui::Element gr_meter(const Ctx& cx, float height);
// The chip row of a family: "fx" (the kind's built-in presets), "timefx", "volshaper".
ui::Element chips(const Ctx& cx, const std::string& family, model::EffectKind kind);
ui::Element step_cells(const Ctx& cx, float width);
ui::Element step_legend();
ui::Element sweeten_notice();
ui::Element sweeten_loudness(const Ctx& cx, float width);
ui::Element sweeten_summary(const Ctx& cx);
ui::Element sweeten_live(const Ctx& cx);

}  // namespace tavrin::app::effects
