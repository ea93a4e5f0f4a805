/*
 * Turns a page tint into a colour and wraps a text in an absolutely placed box, which needs a
 * positioned parent to measure `left` and `top` from.
 */
#include "device_pages/view/instruments/looks.hpp"

#include <utility>

#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::instruments {

ui::Color tint_color(const pages::Tint& t) {
  return theme::rgb(t.rgb());
}

ui::Element placed_text(std::string text, float left, float top, float width, float size, float line,
                        std::uint32_t colour, bool number) {
  ui::Element t = number ? widgets::num(std::move(text), size, line, colour)
                         : widgets::text(std::move(text), size, line, colour);
  ui::Element box = ui::div();
  box.absolute().left(left).top(top).whitespace_nowrap();
  // With a width of 0 the text keeps its natural width and starts at `left`.
  if (width > 0) box.w(width).text_align(ui::TextAlign::Right).flex().justify_end();
  box.child(std::move(t));
  return box;
}

}  // namespace tavrin::app::instruments
