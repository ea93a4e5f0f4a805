// The element bounds registry as the views use it: `mark` an element so that its laid-out rectangle is
// recorded under an id at every frame; `get` reads the last rectangle (the previous frame's), `set`
// records one directly from a canvas's prepaint. Entries are replaced, never removed: a control that
// disappears keeps its last rectangle. One registry per thread (the toolkit's).
//
// Threads: the UI thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/bounds.hpp"
#include "ui/element.hpp"

namespace tavrin::app::probe {

inline ui::Element mark(ui::Element element, std::string id) {
  element.mark(std::move(id));
  return element;
}
inline void set(std::string_view id, ui::Bounds bounds) {
  ui::set_bounds(id, bounds);
}
inline std::optional<ui::Bounds> get(std::string_view id) {
  return ui::get_bounds(id);
}

// Where a popup menu opened by the control `id` goes: its left edge, 4 px below its bottom; the
// window's corner when the control was never laid out.
inline ui::Point menu_anchor_below(std::string_view id) {
  if (auto b = get(id)) return {b->x, b->y + b->height + 4};
  return {0, 0};
}

}  // namespace tavrin::app::probe
