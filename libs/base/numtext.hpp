// Number texts: the shortest text of a float, fixed-point text, and strict decimal integer reading.
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::base {

// Shortest text that reads back as the same value, in plain decimal without exponent, at the value's
// own width: 0.1f prints "0.1", 1.0 prints "1", 1e20f prints "100000000000000000000". NaN prints "NaN",
// infinities "inf" and "-inf".
std::string float_text(float v);
std::string float_text(double v);

// Fixed-point text with exactly `decimals` digits after the point, rounding half to even on the exact
// binary value (the way printf does). NaN and infinities print as in float_text.
std::string fixed_text(double v, int decimals);

// Strict decimal readers: an optional "+" (and "-" for the signed ones), then at least one ASCII digit
// and nothing else; no white space, no overflow. Anything else gives none.
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint16_t> parse_u16(std::string_view text);
std::optional<std::uint8_t> parse_u8(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::int32_t> parse_i32(std::string_view text);

// Reads a float the way a strict decimal float reader does: optional sign, digits with an optional
// fraction and exponent, or "inf"/"infinity"/"nan" in any case. No white space.
std::optional<double> parse_f64(std::string_view text);
std::optional<float> parse_f32(std::string_view text);

}  // namespace tavrin::base
