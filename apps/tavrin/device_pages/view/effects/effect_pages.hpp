// The effect pages: one page per effect kind, built into the device panel's scrolled body from the
// kind's layout table (layouts::effect_page), with the equalizer's band graph, the compressor's transfer
// curve and threshold handle, the multiband split and live gain bars, the six previews, the volume
// shaper's curve, the time effect's step cells and the sweetener's loudness box.
//
// `install` adds the pages to the registry of the frame that hosts them (the device panel), which asks
// for the page of every effect it shows; the pages place the frame's own controls (knobs, choices,
// switches, fields), hand their graph drags to the frame's gesture and keep the equalizer's selected
// band and its wheel run in a small state of their own that lives while the page is shown.
//
// Threads: the UI thread only.
#pragma once

#include <optional>

#include "device_pages/view/host.hpp"
#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/window.hpp"

namespace tavrin::app::effects {

// The page of the effect the host shows, `width` px wide; none when it shows no effect slot.
std::optional<ui::Element> effect_page(pages::PageHost& host, const ui::Entity<AppState>& app,
                                       ui::Window& window, float width);

// Adds the effect pages to `host`'s registry.
void install(pages::PageHost& host, const ui::Entity<AppState>& app);
// The same for a host kept in an entity (the device panel).
template <class Host>
void install(const ui::Entity<Host>& host, const ui::Entity<AppState>& app) {
  host.update([&](Host& h) { install(static_cast<pages::PageHost&>(h), app); });
}

}  // namespace tavrin::app::effects
