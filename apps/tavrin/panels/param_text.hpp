// What the user reads about a device parameter: its Chinese label, the display text of a value with its
// unit and precision, the Chinese names of enumerated choices and of the effect kinds, the formant vowel
// axis, and the loudness change line of the sweetener page. Every page, graph, typing box and agent step
// text takes its parameter texts from here.
//
// A device is named by (is_instrument, kind): for an instrument the kind is 0 sampler, 1 SoundFont
// player, 2 synthesizer; for an effect the `EffectKind` number 0..13.
//
// Threads: pure functions; any thread. None of them fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/effect_kind.hpp"
#include "model/params.hpp"

namespace tavrin::app::params {

// The Chinese label of parameter `id` of the device; a parameter without a Chinese label gives the English
// label of the device's descriptor with that id, or the empty text when there is none.
std::string label(bool is_instrument, std::uint8_t kind, std::string_view id);

// The display text of `value`: "开"/"关" for switches, the choice name for choices, otherwise the number
// with its unit ("333 ms", "1.50 s", "2.5 kHz", "-18.0 dB", "4.0:1", "C♯4", ...).
std::string format(bool is_instrument, std::uint8_t kind, const model::ParamDesc& desc, float value);

// The display name of the index-th choice of a choice parameter; empty outside the choice list.
std::string choice_label(bool is_instrument, std::uint8_t kind, const model::ParamDesc& desc,
                         std::size_t index);

// The Chinese name of an English choice identifier; an unknown identifier is returned unchanged.
std::string_view choice_zh(std::string_view choice);

// A position on the formant vowel axis a, e, i, o, u (0..4): "a", "u", "i→o 25 %".
std::string vowel_name(float value);

// `value` with exactly `decimals` digits after the point (nearest decimal, exact halves to even), ASCII
// "-" for negatives, and no sign on a result that reads as zero ("-0.0" becomes "0.0").
std::string trim_number(double value, int decimals);

// The text with every ASCII hyphen-minus replaced by the minus sign U+2212 (loudness and summary lines).
std::string with_minus_signs(std::string_view text);

// Decimals of a value by the descriptor's step: 0 for a step of 1 or more, 1 down to 0.1, else 2.
int step_decimals(const model::ParamDesc& desc);

// The note name and octave of a MIDI note value: rounded, clamped to 0..127 (NaN as 0); 60 gives "C4",
// 61 "C♯4", 0 "C-1".
std::string note_name(float value);

// The Chinese name of an effect kind ("参量 EQ", "滤波", ...); empty outside the enumeration.
std::string_view effect_title(model::EffectKind kind);

// Integrated loudness in and out of the sweetener, in LUFS.
struct LoudnessMeasurement {
  float input = 0;
  float output = 0;
};

// The sweetener's loudness change ("+2.0 LU", "−0.4 LU", "±0.0 LU") and its detail line
// ("输入 −16.0 LUFS → 输出 −14.0 LUFS"); nothing without a measurement, with either side at −70 LUFS or
// below, or with a side that is not a finite number.
std::optional<std::pair<std::string, std::string>> loudness_change_text(
    const std::optional<LoudnessMeasurement>& measurement);

}  // namespace tavrin::app::params
