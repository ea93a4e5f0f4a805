// What one knob edits and how, in its display units: the law a view passes to the knob control
// (widgets/knob.hpp). Window-free, so views build and test their laws without a window.
//
// Threads: the UI thread (the functions run on the application state).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.hpp"

namespace tavrin::app::widgets {

// Why a knob writes a value: the drag's live moves, the Alt-click reset, a typed value.
enum class KnobWrite : std::uint8_t { Drag, Reset, Typed };

// What one knob edits, in its display units.
struct KnobLaw {
  std::string id;  // the element's id and bounds mark, e.g. "knob:gain:ch3"
  float rest = 0;  // the display value Alt-click restores
  // The display value of the stored value now (not an automated one); none once the knob's object is gone.
  // A typed value equal to it sends nothing.
  std::function<std::optional<float>(const AppState&)> value;
  // One move of the drag from `start` (pressed at `start_y`) to `y`.
  std::function<float(float start, float start_y, float y, bool fine)> drag;
  // Typed text to a display value; none when unreadable.
  std::function<std::optional<float>(std::string_view)> parse;
  // The text the typing entry opens with.
  std::function<std::string(const AppState&)> typing_text;
  // Writes a display value: live under `gesture` for a drag, one ordinary edit otherwise.
  std::function<void(AppState&, KnobWrite why, std::optional<Gesture> gesture, float value)> write;
  // A left press on the knob (and opening its entry) before the control acts, e.g. to select the
  // knob's row. Optional.
  std::function<void(AppState&)> touch;
};

}  // namespace tavrin::app::widgets
