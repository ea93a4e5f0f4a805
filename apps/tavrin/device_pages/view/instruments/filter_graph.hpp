// The filter response graph as the synthesizer page and the filter effect's page both place it: the
// element, its canvas and its press, and the drag both run (`pages::filter::Drag`) as a pointer gesture.
//
// Threads: the window's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "device_pages/filter_graph.hpp"
#include "panels/device.hpp"
#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "widgets/gesture.hpp"

namespace tavrin::app::instruments {

// The graph `width` × `height`: id "filter-graph" (also its probe id, recorded with the canvas bounds),
// crosshair cursor, tooltip "拖动：横向截止频率，纵向共振", the curve and marker of `shape` at `rate`
// in `accent`. `painted` receives the canvas bounds at every prepaint (presses and drags read the graph's
// position from there, never from the paint's copy); a left press stops its propagation and hands the
// pointer to `press`.
ui::Element filter_graph(const pages::filter::Shape& shape, std::uint32_t rate, std::uint32_t accent,
                         float width, float height, std::function<void(ui::Bounds)> painted,
                         std::function<void(ui::Point)> press);

// The drag of a press at `at` on a graph whose last painted bounds `bounds` gives (the press writes the
// first step at once; each move writes cutoff and resonance live; one undo step), with `q0` the
// resonance's shown value. None when the device lacks the filter or the graph was never painted.
std::shared_ptr<widgets::PointerGesture> filter_drag(const ui::Entity<AppState>& app, const Device& device,
                                                     pages::filter::Ids ids, float q0,
                                                     std::function<std::optional<ui::Bounds>()> bounds,
                                                     ui::Point at);

}  // namespace tavrin::app::instruments
