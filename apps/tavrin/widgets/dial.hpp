// The rack's and the mixer's round knob painted from its dial geometry: the 3 px track, the 2 px value
// arc in the given colour, and the 2 px pointer, brighter while the knob is held.
//
// Threads: the UI thread, during paint.
#pragma once

#include <cstdint>

#include "ui/paint.hpp"
#include "values/values.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::widgets {

inline void paint_dial(const values::Dial& dial, std::uint32_t colour, bool active, ui::Painter& p) {
  const ui::Point c{dial.centre.x, dial.centre.y};
  p.arc(c, dial.radius, dial.track_start, dial.track_sweep, theme::rgb(theme::kBorder), 3);
  if (dial.value_sweep > 0) p.arc(c, dial.radius, dial.value_start, dial.value_sweep, theme::rgb(colour), 2);
  p.line({dial.pointer[0].x, dial.pointer[0].y}, {dial.pointer[1].x, dial.pointer[1].y},
         theme::rgb(active ? theme::kTextBright : theme::kText), 2);
}

}  // namespace tavrin::app::widgets
