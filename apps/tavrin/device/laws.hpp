// The numbers every parameter control of the device panel shares: how a vertical drag turns into a value,
// how a raw value snaps to what the parameter holds, the text the typing box opens with, the knob's drawn
// geometry, how knobs fill rows, and when a choice fits as segments; and the knob control's law of a
// parameter, built from them.
//
// Threads: pure functions; any thread (the law's functions run on the window's thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/params.hpp"
#include "panels/device.hpp"
#include "state/app_state.hpp"
#include "widgets/knob_law.hpp"

namespace tavrin::app::device {

// Pixels of vertical movement for the whole range of a continuous parameter (ten times more with Shift).
inline constexpr float kFullRangePx = 200;
inline constexpr float kFineRangePx = 2000;

// Pixels per step of a stepped parameter: max(200 / max(max − min, 1), 4).
float pixels_per_step(const model::ParamDesc& desc) noexcept;

// The value a parameter drag gives when the pointer moved `dy` pixels up (negative: down) from where the
// drag started at `start_value`. Stepped kinds move whole steps and ignore `fine`; continuous kinds move
// through the control position and snap to the step (a tenth of it when fine).
float drag_value(const model::ParamDesc& desc, float start_value, float dy, bool fine) noexcept;

// A raw value rounded to what the parameter can hold: the step, three significant digits for large
// logarithmic values, the default for NaN, clamped, whole for stepped kinds.
float snapped(const model::ParamDesc& desc, float value) noexcept;

// The text the typing box opens with: a note name for note parameters, else the number without unit.
std::string typing_text(const model::ParamDesc& desc, float value);

// ---- the knob control's law ----

// The law of parameter `key` of `device` for the knob control (a knob or a value field marked
// "param:{key}"): `drag_value` from the stored value, Alt-click to the default, typed text read as the
// parameter reads it (units, note names, choice labels), every write through `params::set_param` (one
// "调整{label}" step per drag or click). `shown` gives the value the typing box opens with (automated
// first). A derived parameter (set by the sync) has no value, so the control neither drags nor types it.
// None when the device lacks the parameter.
std::shared_ptr<const widgets::KnobLaw> param_law(const model::Project& project, const Device& device,
                                                  std::string_view key,
                                                  std::function<float(const AppState&)> shown);

// ---- knob ----

inline constexpr float kKnobRadius = 18;
inline constexpr std::size_t kTrackPoints = 49;

// What a knob paints in a canvas of the given bounds: the track, the value arc (when it is long enough to
// show) and the pointer, as point lists in window pixels.
struct KnobShape {
  float cx = 0, cy = 0;
  std::vector<std::pair<float, float>> track;            // 49 points, stroked 3 px
  std::vector<std::pair<float, float>> arc;              // empty when there is no arc; stroked 2 px
  std::pair<float, float> pointer_from{}, pointer_to{};  // 2 px
};

// The angle in degrees (clockwise on screen from the +x axis) of control position t: 135 + 270 t.
float knob_angle(float t) noexcept;
// Where the value arc starts: the position of 0 for ranges that span zero, else 0.
float knob_origin(const model::ParamDesc& desc) noexcept;
KnobShape knob_shape(float x, float y, float w, float h, float normalized, float origin);

// The arc colour: the accent, or for an inactive parameter each channel mixed 40 % toward #20262D.
std::uint32_t arc_color(std::uint32_t accent, bool inactive) noexcept;

// ---- rows and choices ----

struct KnobRows {
  std::size_t per_row = 1;
  float cell_width = 0;
};
// Knobs per row floor(width / 92) (at least 1, at most the count), each floor(min(width / per_row, 104)).
KnobRows knob_rows(float width, std::size_t count) noexcept;

// The selected index of an enumerated parameter: the default for NaN, else clamped, rounded for stepped
// kinds, truncated (negatives give 0).
std::size_t selected_index(const model::ParamDesc& desc, float value) noexcept;

// Estimated width of a label: 7.5 px per character below U+0080, 13 px for any other.
float label_width(std::string_view label) noexcept;
// A segmented control fits when there are fewer than four choices and each segment holds the widest
// label with 12 px to spare.
bool fits_segments(float width, const std::vector<std::string>& labels) noexcept;

// A size computed as a difference, never negative.
inline float clamp0(float v) noexcept {
  return v > 0 ? v : 0;
}

}  // namespace tavrin::app::device
