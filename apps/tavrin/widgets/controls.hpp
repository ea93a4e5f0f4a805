// The application's own basic controls: plain and numeric text, icons, icon buttons, labelled buttons,
// the dropdown trigger, the divider, the field box, tooltips and the logo. Each is a free function that
// returns a new element; the caller places it and adds click handlers, tooltips or bounds marks. The
// controls keep no state: views build them again every frame.
//
// Colours are 0xRRGGBB (theme.hpp); sizes are logical pixels.
//
// Threads: the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/element.hpp"
#include "ui/image.hpp"

namespace tavrin::app::widgets {

// One line of text that never wraps (a caller that needs truncation sets it on the box).
ui::Element text(std::string content, float size, float line_height, std::uint32_t colour);
// `text` in the numeric face with tabular digits.
ui::Element num(std::string content, float size, float line_height, std::uint32_t colour);
// The vector icon "icons/<name>.svg", `size` px square, drawn in `colour`; never grows or shrinks.
ui::Element icon(std::string_view name, std::uint32_t colour, float size);
// A 28 px square button holding a 16 px icon (see the .cpp for the looks of its states).
ui::Element icon_button(std::string id, std::string_view icon_name, bool enabled, bool active);
ui::Element icon_button(std::string id, std::size_t index, std::string_view icon_name, bool enabled,
                        bool active);
// The box of fields and buttons: background, 1 px border, 4 px corners.
ui::Element field_box();
// A labelled button, 28 px high. The caller attaches its click handler, and only when enabled.
ui::Element button(std::string id, std::string label, bool enabled);
// The trigger of a dropdown: the current choice, cut with "…" when long, and a caret.
ui::Element dropdown(std::string id, std::string label, float width, float height);
// A one-pixel divider as wide as its parent.
ui::Element hline();
// A left-press handler that keeps the press from the elements below (a control inside a clickable row).
void stop_press(const ui::MouseDownEvent&, ui::Window& w);
// A hover tooltip with a fixed text on an element that has an id.
ui::Element tip(ui::Element element, std::string text);
// The logo mark in a `size` px square, marked "logo:<name>"; empty when the image is unavailable.
ui::Element logo(std::string_view name, float size);
// The logo image (decoded once per process), or none.
std::optional<ui::ImagePtr> logo_image();

}  // namespace tavrin::app::widgets
