// Input events as handlers see them. Positions are logical pixels in window coordinates.
//
// Modifiers use the application's names: `cmd` is the Control key on Linux, `alt` is Alt, `ctrl` is the
// Meta (Super) key, `shift` is Shift.
//
// Dispatch phases: a mouse event first runs the capture phase (window listeners and capture listeners,
// back to front in paint order), then the bubble phase (front to back). `Window::stop_propagation`
// ends the dispatch; `Window::prevent_default` only marks the event (focusable elements do not take
// focus from a press whose default was prevented).
#pragma once

#include <cstdint>
#include <string>

#include "ui/geometry.hpp"

namespace tavrin::ui {

struct Modifiers {
  bool ctrl = false;  // the Meta key on Linux
  bool alt = false;
  bool shift = false;
  bool cmd = false;  // the Control key on Linux
  bool fn = false;
  bool any() const noexcept { return ctrl || alt || shift || cmd || fn; }
  bool operator==(const Modifiers&) const = default;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward };

enum class Phase : std::uint8_t { Capture, Bubble };

struct MouseDownEvent {
  Point position;
  MouseButton button = MouseButton::Left;
  Modifiers modifiers;
  int click_count = 1;  // 2 for a double-click, 3 for a triple-click
};

struct MouseUpEvent {
  Point position;
  MouseButton button = MouseButton::Left;
  Modifiers modifiers;
  int click_count = 1;
};

struct MouseMoveEvent {
  Point position;
  Modifiers modifiers;
  bool left_down = false;  // the left button is held
  bool right_down = false;
};

// A click: a press and a release of the same button on the same element.
struct ClickEvent {
  MouseDownEvent down;
  MouseUpEvent up;
  int click_count() const noexcept { return up.click_count; }
};

// What one line of a wheel scrolls; one notch is three lines (48 px).
inline constexpr float kWheelLinePx = 16.0F;

// Scrolling. `delta` is in logical pixels; positive y means the wheel moved away from the user
// (content moves down, toward its start).
struct ScrollWheelEvent {
  Point position;
  Point delta;
  Modifiers modifiers;
  bool precise = false;  // from a touchpad (pixel deltas) rather than wheel notches
  // The delta of a view that scrolls `line_px` per line: a wheel's lines (kWheelLinePx each) counted
  // at that size, a touchpad's pixels unchanged.
  Point scaled_lines(float line_px) const noexcept {
    if (precise) return delta;
    return {delta.x / kWheelLinePx * line_px, delta.y / kWheelLinePx * line_px};
  }
};

// A modifier key (Ctrl, Alt, Shift, Meta) pressed or released without a pointer move. Delivered like
// a pointer move: to the elements under the pointer's last position, with the buttons held then.
struct ModifiersChangedEvent {
  Point position;
  Modifiers modifiers;
  bool left_down = false;
  bool right_down = false;
};

// A touchpad pinch, where the platform sends one. `delta` is the change of scale (0.1 = 10 % larger).
struct PinchEvent {
  Point position;
  float delta = 0;
  Modifiers modifiers;
};

// A key press or release. `key` is the key's name as key bindings write it ("a", "1", "-", "space",
// "enter", "escape", "backspace", "delete", "tab", "up", "down", "left", "right", "home", "end",
// "pageup", "pagedown", "f1"…); `text` is what the key types (empty for keys that type nothing and
// for chords with cmd or ctrl).
struct KeyEvent {
  std::string key;
  Modifiers modifiers;
  std::string text;
  bool is_repeat = false;
};

enum class Cursor : std::uint8_t {
  Default,
  Pointer,
  Text,
  Crosshair,
  ResizeUpDown,
  ResizeLeftRight,
  ResizeColumn,
  ResizeRow,
  Grab,
  Grabbing,
  NotAllowed,
  Move,
  DragCopy,  // a drag that copies what it carries (the platform's drag-and-drop copy cursor)
};

}  // namespace tavrin::ui
