// The drums recipe kind: a built-in template, an optional variant row, density thinning or
// thickening, fills every few bars with a crash after them, rendered bar by bar in 4/4.
// Pure function; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "theory/drum_templates.hpp"
#include "theory/pitch.hpp"

namespace tavrin::theory::drums {

struct DrumParams {
  std::string style = "house";
  std::optional<std::string> variant;  // an empty text counts as none
  std::uint64_t seed = 0;
  std::uint32_t bars = 0;        // whole 4/4 bars to build
  std::uint32_t fill_every = 0;  // 0: no fills
  std::uint16_t density = 500;   // thousandths; 500 plays the template as written
  FillKind fill = FillKind::Auto;
};

struct DrumRender {
  std::vector<TNote> notes;
  std::vector<Warning> warnings;
};

// Fails with the Chinese text for an unknown style or variant.
std::expected<DrumRender, std::string> render_drums(const DrumParams& params, Meter meter);

}  // namespace tavrin::theory::drums
