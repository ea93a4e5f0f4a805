// The contract every pointer gesture of a view keeps (a knob drag, a step paint, a note drag): a press
// starts it (each machine's own entry, since it names what was pressed), then moves, and it ends by a
// release or by an abort. Abort is what Escape, the window's deactivation and the view's disappearance
// call: it must leave nothing half done (no open undo step, no sounding audition, no drag state) and it
// is harmless when nothing is active.
//
// Threads: the UI thread.
#pragma once

#include "ui/events.hpp"
#include "ui/geometry.hpp"

namespace tavrin::app::widgets {

// Where the pointer is and which modifier keys are held.
struct Pointer {
  ui::Point position;
  ui::Modifiers modifiers;
};

inline Pointer pointer_of(const ui::MouseMoveEvent& e) {
  return {e.position, e.modifiers};
}
inline Pointer pointer_of(const ui::MouseUpEvent& e) {
  return {e.position, e.modifiers};
}
inline Pointer pointer_of(const ui::MouseDownEvent& e) {
  return {e.position, e.modifiers};
}

class PointerGesture {
 public:
  virtual ~PointerGesture() = default;
  // Whether a press started a gesture that has not ended.
  virtual bool active() const = 0;
  virtual void move(const Pointer& at) = 0;
  virtual void release(const Pointer& at) = 0;
  // Ends whatever is active without finishing it; a no-op when nothing is.
  virtual void abort() = 0;
};

}  // namespace tavrin::app::widgets
