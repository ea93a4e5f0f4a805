// The number field's laws, apart from its view: how a value is shown, how a vertical drag moves it and
// how typed text is read. The view (numfield.hpp) applies them to the application state.
//
// Threads: any (pure functions).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::app::widgets {

// The static settings of one number field.
struct NumSpec {
  std::string_view unit;  // appended to the shown value, stripped from typed text (" BPM", "%")
  double min = 0;         // min ≤ max, neither NaN
  double max = 0;
  double step = 1;  // > 0: the drag step and the grid dragged values snap to
  std::uint16_t decimals = 0;
  double default_value = 0;  // what Alt-click restores
};

// The two number fields of the main window.
inline constexpr NumSpec kTempoSpec{" BPM", 20, 300, 1, 2, 120};
inline constexpr NumSpec kSwingSpec{"%", 0, 100, 1, 0, 0};

// A write is made only when the value moves by more than the double-precision machine epsilon.
bool value_differs(double a, double b) noexcept;

// The value with exactly `decimals` digits after the point (no point for 0), correctly rounded.
std::string value_text(const NumSpec& spec, double value);
// `value_text` followed by the unit: "120.00 BPM", "25%".
std::string shown_text(const NumSpec& spec, double value);

// The value a drag shows at pointer y: one step (a tenth of it with Shift) per pixel of the whole
// displacement since the press, upward increasing, snapped to the step grid (halves away from zero) and
// clamped to [min, max].
double drag_value(const NumSpec& spec, double start_value, float start_y, float y, bool shift) noexcept;

// Reads typed text: white space trimmed, trailing repetitions of the unit (exact, case-sensitive)
// removed, "," and "，" read as the decimal point, then the whole text as a decimal number through the
// locale-independent reader. None for unreadable text and for infinities and NaN. The result is not
// clamped.
std::optional<double> read_typed(const NumSpec& spec, std::string_view text);

}  // namespace tavrin::app::widgets
