// The filter response graph as the synthesizer page and the filter effect's page both place it: the
// element, its canvas and its press. What a press and the moves after it write is `pages::filter::Drag`;
// each page keeps that drag with its other graph drags and ends it the same ways.
//
// Threads: the window's thread.
#pragma once

#include <cstdint>
#include <functional>

#include "device_pages/filter_graph.hpp"
#include "ui/element.hpp"

namespace tavrin::app::instruments {

// The graph `width` × `height`: id "filter-graph" (also its probe id, recorded with the canvas bounds),
// crosshair cursor, tooltip "拖动：横向截止频率，纵向共振", the curve and marker of `shape` at `rate`
// in `accent`. `painted` receives the canvas bounds at every prepaint (presses and drags read the graph's
// position from there, never from the paint's copy); a left press stops its propagation and hands the
// pointer to `press`.
ui::Element filter_graph(const pages::filter::Shape& shape, std::uint32_t rate, std::uint32_t accent,
                         float width, float height, std::function<void(ui::Bounds)> painted,
                         std::function<void(ui::Point)> press);

}  // namespace tavrin::app::instruments
