// The effect pages: one page per effect kind, built into the device panel's scrolled body from the
// kind's layout table (layouts::effect_page), with the equalizer's band graph, the compressor's transfer
// curve and threshold handle, the multiband split and live gain bars, the six previews, the volume
// shaper's curve, the time effect's step cells and the sweetener's loudness box.
//
// The panel calls `effect_page` for every effect it shows; the pages place the panel's own controls
// (knobs, choices, switches, fields) and keep their graph drags, the equalizer's selected band and its
// wheel run in a small state of their own that lives while the page is shown.
//
// Threads: the UI thread only.
#pragma once

#include <optional>

#include "device/view/device_panel.hpp"
#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/window.hpp"

namespace tavrin::app::effects {

// The page of the effect the panel shows, `width` px wide; none when it shows no effect slot.
std::optional<ui::Element> effect_page(device::DevicePanel& panel,
                                       const ui::WeakEntity<device::DevicePanel>& self,
                                       const ui::Entity<AppState>& app, ui::Window& window, float width);

}  // namespace tavrin::app::effects
