// Small layout sums of the widgets, kept apart from the views so they can be checked alone. Sizes never
// go below zero, however narrow the panel.
//
// Threads: any.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tavrin::app::widgets {

// Width of each of the `n` equal segments of a segmented control `width` px wide: the inner width (the
// 2 px of the border taken off) divided evenly and rounded down; an empty list counts as one segment.
inline float segment_width(float width, std::size_t n) noexcept {
  const float w = std::floor((width - 2.0f) / static_cast<float>(std::max<std::size_t>(n, 1)));
  return std::max(0.0f, w);
}

}  // namespace tavrin::app::widgets
