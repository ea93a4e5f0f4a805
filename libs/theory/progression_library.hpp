// The progression library: named chord progressions in roman numerals with the mode they suit, their
// typical tempo, style tags and a short note on their sound. Constant data; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "theory/scale.hpp"

namespace tavrin::theory {

struct LibraryProgression {
  std::string_view id;                          // stable snake_case key
  std::string_view name;                        // Chinese display name
  std::string_view numerals;                    // readable by parse_progression
  std::vector<std::string_view> styles;         // lower-case snake_case tags
  std::string_view note;                        // may be empty
  std::uint16_t tempo_low = 0, tempo_high = 0;  // beats per minute, both included
  std::uint8_t bars_per_chord = 1;
  ScaleMode mode = ScaleMode::Major;
};

// The 47 progressions in library order.
std::span<const LibraryProgression> progression_library();

}  // namespace tavrin::theory
