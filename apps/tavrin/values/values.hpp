// The value laws the level and pan controls of every editor share (the rack's gain and pan knobs, the
// mixer's faders, pan knobs and sends): display values and texts, typed-text parsers (decibels with "-∞",
// pans with "L 30" / "右 12.6"), drag arithmetic, the fader law, and the dial's geometry.
//
// Levels: −96 dB stands for silence wherever a level is stored; the controls never store a level strictly
// between −96 and −60 dB. Pans are stored in −1…1 and shown in whole percent (−100…100).
//
// Threads: pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/project.hpp"

namespace tavrin::app::values {

inline constexpr float kSilenceDb = -96.0f;
inline constexpr float kFloorDb = -60.0f;  // the lowest level a control shows as a number
inline constexpr float kTopDb = 6.0f;

// ---- decibel text ----

// Typed decibels: trimmed, lowercased, "," and "，" read as ".", trailing "db" (repeatedly) removed.
// "inf", "∞", "-oo", "−∞", "-inf", "-∞" give −96; otherwise a plain decimal number (optional sign, digits
// with an optional point, optional exponent; "−" U+2212 reads as "-"); below −60 gives −96, above 6 gives
// 6. Anything else (empty, "-", "abc", "nan", "infinity", "+inf") gives none.
std::optional<float> parse_db(std::string_view text);

// The fader readout: "-∞ dB" below −60, "+3.5 dB" above 0.049, otherwise one decimal ("-6.0 dB"), where
// |d| < 0.05 reads "0.0 dB" (never "-0.0").
std::string fader_readout(float db);
// The text a fader's typing entry opens with: the readout without " dB" and without a leading "+"
// ("-∞", "3.5", "0.0").
std::string fader_typing_text(float db);

// ---- fader law ----

// Position 0…1 to decibels on the six-point law (0.02 → −60, 0.2 → −36, 0.45 → −18, 0.65 → −6, 0.8 → 0,
// 1.0 → +6): −96 at or below 0.01 (and for NaN), −60 up to 0.02, +6 above 1, otherwise the segment's
// line rounded to a tenth of a dB.
float position_to_db(float position) noexcept;
// Decibels to a position: 0 below −60 (and for NaN), levels above +6 count as +6; not rounded.
float db_to_position(float db) noexcept;

// One move of a fader drag: `delta` = (start_y − y) / travel (travel at least 1). Normal: position
// clamped to 0…1, exactly 0 dB within 3.01 px of the 0 dB mark; fine: a tenth of the motion, no snap.
float fader_drag_db(float start_position, float start_y, float y, float travel, bool fine) noexcept;

// ---- knobs ----

enum class Knob : std::uint8_t { Pan, Gain };

struct KnobInfo {
  float min = 0;  // display range
  float max = 0;
  std::string_view param;         // the channel parameter: "pan", "gain_db"
  std::string_view id_part;       // "pan", "gain"
  std::string_view tooltip_name;  // "声像", "音量"
  float step = 0;                 // drag step per pixel
  float fine_step = 0;            // with Shift
  std::string_view drag_label;    // "调整声像", "调整音量"
  std::string_view reset_label;   // "复位声像", "复位音量"
  std::string_view typed_label;   // "设置声像", "设置音量"
};
const KnobInfo& knob_info(Knob knob) noexcept;

// The display value of a stored channel value: pan × 100 rounded (halves away from zero); gain raised to
// at least −60.
float knob_display(Knob knob, float stored) noexcept;

// Gain: "-∞ dB" at or below −60, else "{:.1} dB". Pan: the value rounded; "中" for 0, "30 R", "30 L".
std::string format_knob(Knob knob, float display);

// Typed knob text to a display value. Gain: `parse_db` clamped to −60…6 (so silence reads −60). Pan:
// trimmed and lowercased, "," / "，" read as ".", "−" as "-", white space removed; "c", "center",
// "centre", "中" give 0; a leading or trailing "l"/"左" makes it left, "r"/"右" right; trailing "%"
// dropped; the rest a finite decimal number, rounded and clamped to −100…100. A plain negative number is
// a left pan. The mixer's pan entry reads its text the same way.
std::optional<float> parse_knob(Knob knob, std::string_view text);

// The stored value a display value becomes: gain clamped to −60…6, with −60 (the dial's bottom) stored as
// −96 silence; pan clamped to −100…100 and divided by 100.
float knob_stored(Knob knob, float display) noexcept;

// The text a knob's typing entry opens with: pan as `format_knob` ("中", "30 L"); gain "-∞" at or below
// −60, else one decimal without unit ("-6.0").
std::string knob_typing_text(Knob knob, float stored);

// Automated values of one frame, as the live playback state lists them: (target, value) pairs.
using Automated = std::vector<std::pair<model::ParamTarget, float>>;
// The value `automated` holds for `target`, if any.
std::optional<float> automated_value(const Automated& automated, const model::ParamTarget& target);
// One move of a knob drag (the mixer's pan and send knobs too): step s per pixel (the fine step with
// Shift), s × round((start + (start_y − y) × s) / s), clamped to the display range.
float knob_drag_value(Knob knob, float start_value, float start_y, float y, bool fine) noexcept;

// A send level from a send knob's value: −96 at the bottom (−60), otherwise the value.
float send_level(float knob_value) noexcept;
// A send's value text: "—" without a send, "-∞" below −60, else the shortest decimal ("-6", "-12.5"),
// followed by "前" for a pre-fader send.
std::string send_value_text(std::optional<float> level, bool pre);

// ---- dial ----

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Angles in degrees, clockwise on screen (0° points right, 90° down).
struct Dial {
  Point centre;
  float radius = 0;
  float track_start = 135;  // the track: 270° from lower left over the top, 3 px in #36414c
  float track_sweep = 270;
  float value_start = 0;           // the value arc from the rest position, 2 px in the channel colour;
  float value_sweep = 0;           // a sweep of 0 when at rest
  std::array<Point, 2> pointer{};  // from radius r − 5 to r + 1, 2 px
};

// The dial of a knob drawn in a canvas whose bounds start at (x, y) and are `width` wide: centre
// (x + width / 2, y + 1 + d / 2), radius d / 2 − 2, angles 135° + 270° × u. The value arc starts at the
// centre for pan and at the bottom for gain, and is left out within 0.004 of the rest position.
Dial knob_dial(Knob knob, float x, float y, float width, float diameter, float display);

}  // namespace tavrin::app::values
