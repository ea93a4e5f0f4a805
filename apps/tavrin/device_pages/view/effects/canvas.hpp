// Canvases that replay a page core's drawing records at their origin, clipped to their bounds, and axis
// labels.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device_pages/axes.hpp"
#include "device_pages/scene.hpp"
#include "ui/element.hpp"
#include "ui/paint.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::effects {

// A canvas `w` × `h` drawing `scene`; `prepaint` (optional) sees its bounds first.
ui::Element scene_canvas(pages::scene::Scene scene, float w, float h, ui::PrepaintFn prepaint = {});

// A small text placed inside a graph box at (x, y) from its top-left, `width` wide, aligned as given,
// 11 px on a 16 px line in the numeric face, dim (#B0BAC5) unless another colour is given.
ui::Element axis_label(std::string text, float x, float y, float width, pages::axes::Align align,
                       std::uint32_t colour = theme::kTextDim);

}  // namespace tavrin::app::effects
