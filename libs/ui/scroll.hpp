// Scroll handles: the scroll position of a scrolled box, kept by its view between frames.
//
// Offsets are positive: an offset of (0, 40) shows the content from 40 px below its top. The window
// clamps offsets to [0, content − viewport] at layout. `scroll_to_item(i)` scrolls the least amount
// that brings the box's i-th child fully into view at the next layout.
//
// Threads: the UI thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "ui/geometry.hpp"

namespace tavrin::ui {

class ScrollHandle {
 public:
  ScrollHandle();
  Point offset() const;
  void set_offset(Point p);
  // The largest offset at the last layout (content size − viewport size, at least 0).
  Point max_offset() const;
  // The scrolled box's bounds at the last layout (window coordinates).
  Bounds bounds() const;
  // The bounds of the box's children at the last layout (window coordinates, after scrolling).
  std::vector<Bounds> child_bounds() const;
  void scroll_to_item(std::size_t index);
  bool operator==(const ScrollHandle& o) const noexcept { return state_ == o.state_; }

  struct State {
    Point offset;
    Point max_offset;
    Bounds bounds;
    std::vector<Bounds> children;
    std::optional<std::size_t> scroll_to;
  };
  State& state() const { return *state_; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tavrin::ui
