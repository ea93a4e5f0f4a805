// Live values: numbers that change while playing (playhead positions, meter levels) and are drawn
// without rebuilding or laying out again. A canvas reads them in its paint callback with `read`; a
// `set` that changes a value repaints, at the next frame, only the canvases that read it: at their
// last bounds, over the image of what lay under them.
//
// Threads: the UI thread only.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::ui {

class LiveValues {
 public:
  virtual ~LiveValues() = default;
  // Sets a value; canvases that read it are repainted at the next frame when it changed.
  virtual void set(std::string_view key, double value) = 0;
  // The value (0 when never set). Called from a canvas's paint, it records the canvas as a reader.
  virtual double read(std::string_view key) = 0;
  // Marks the readers of `key` for repaint without changing a value.
  virtual void touch(std::string_view key) = 0;
};

}  // namespace tavrin::ui
