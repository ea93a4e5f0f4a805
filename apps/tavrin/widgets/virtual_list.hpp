// The virtual list: a scrolled column of equal rows of which only those near the viewport are built;
// spacers stand in for the others, so the scrolled height and the scroll position stay those of the
// whole list. `row_window` says which rows to build, `rows_missing` whether a scroll moved rows into
// view that the last build left out (the owner then rebuilds), `row_shown` whether a row is in view (an
// entry box in a row scrolled away ends), `fill_rows` puts the spacers and rows into the list element. The
// rack's rows and the browser's tree use it.
//
// Threads: the UI thread (pure functions and element building).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "ui/element.hpp"

namespace tavrin::app::widgets {

// Rows [first, last) of `count` rows `row_h` apart.
struct RowWindow {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t count = 0;
  float row_h = 0;
  friend bool operator==(const RowWindow&, const RowWindow&) = default;
};

// The rows at least partly inside a viewport `height` px high whose top is `scroll` px below the first
// row's top: none for no rows, a height that is not positive, or a position that is not finite.
inline RowWindow visible_rows(std::size_t count, float row_h, float scroll, float height) noexcept {
  if (count == 0 || !(height > 0.0f) || !(row_h > 0.0f) || !std::isfinite(scroll) || !std::isfinite(height))
    return {0, 0, count, row_h};
  const double top = std::max(0.0, static_cast<double>(scroll));
  const double bottom = top + static_cast<double>(height);
  const double rows = static_cast<double>(count);
  const double first = std::min(rows, std::floor(top / row_h));
  const double last = std::min(rows, std::ceil(bottom / row_h));
  return {static_cast<std::size_t>(first), static_cast<std::size_t>(std::max(first, last)), count, row_h};
}

// The rows to build: the visible ones and `overscan` more beyond each edge.
inline RowWindow row_window(std::size_t count, float row_h, float scroll, float height,
                            std::size_t overscan) noexcept {
  RowWindow w = visible_rows(count, row_h, scroll, height);
  w.first = w.first > overscan ? w.first - overscan : 0;
  w.last = std::min(count, w.last + overscan);
  return w;
}

// Whether the viewport now shows rows that `built` left out.
inline bool rows_missing(const RowWindow& built, float scroll, float height) noexcept {
  if (built.count == 0 || !(built.row_h > 0.0f) || !(height > 0.0f)) return false;
  const RowWindow seen = visible_rows(built.count, built.row_h, scroll, height);
  return seen.first < built.first || seen.last > built.last;
}

// Whether row `index` of the `built` list is at least partly inside the viewport. A viewport not laid out
// yet (no height) hides nothing.
inline bool row_shown(const RowWindow& built, std::size_t index, float scroll, float height) noexcept {
  if (!(height > 0.0f)) return true;
  const RowWindow seen = visible_rows(built.count, built.row_h, scroll, height);
  return index >= seen.first && index < seen.last;
}

// Adds to `list` a spacer for the rows before the window, `build(i)` for each row inside it, and a
// spacer for the rows after it.
template <class Build>
void fill_rows(ui::Element& list, const RowWindow& w, Build&& build) {
  if (w.first > 0) list.child(ui::div().w_full().h(static_cast<float>(w.first) * w.row_h).flex_none());
  for (std::size_t i = w.first; i < w.last; ++i) list.child(build(i));
  if (w.last < w.count)
    list.child(ui::div().w_full().h(static_cast<float>(w.count - w.last) * w.row_h).flex_none());
}

}  // namespace tavrin::app::widgets
