// The colour of a page look's mix, and the small text pieces the graphs place over their canvases.
//
// Threads: the window's thread.
#pragma once

#include <cstdint>
#include <string>

#include "device_pages/shapes.hpp"
#include "ui/element.hpp"

namespace tavrin::app::instruments {

ui::Color tint_color(const pages::Tint& t);
// A text placed at (left, top) inside a relative box; `width` > 0 right-aligns it in that width.
ui::Element placed_text(std::string text, float left, float top, float width, float size, float line,
                        std::uint32_t colour, bool number);

}  // namespace tavrin::app::instruments
