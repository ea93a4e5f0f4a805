// The bounds registry: for each string id, the last rectangle at which an element marked with that id
// was laid out (window coordinates). Elements are marked with `Element::mark`; canvases may record
// their own areas with `set_bounds` from prepaint. Entries are inserted or replaced, never removed, so
// an element that disappears keeps its last rectangle. One registry per thread.
//
// Threads: each thread sees its own map; in practice the UI thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/geometry.hpp"

namespace tavrin::ui {

void set_bounds(std::string_view id, Bounds b);
std::optional<Bounds> get_bounds(std::string_view id);
// Forgets every entry (tests).
void clear_bounds();

}  // namespace tavrin::ui
