// The one-of-N choice control: a row of equal-width segments inside a field box, the chosen one
// highlighted. A click on a segment hands its index to the caller, which changes its own state; the
// control keeps nothing. Each segment is marked "seg:<id>:<index>" in the bounds registry.
//
// Threads: the UI thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/element.hpp"
#include "ui/window.hpp"

namespace tavrin::app::widgets {

using SegmentSelect = std::function<void(std::size_t index, ui::Window&)>;

// `width` × `height` px outer size; segments floor((width − 2) / n) px wide (see geometry.hpp).
ui::Element segmented(const std::string& id, const std::vector<std::string>& labels,
                      std::optional<std::size_t> selected, float width, float height,
                      SegmentSelect on_select);

}  // namespace tavrin::app::widgets
