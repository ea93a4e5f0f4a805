// Chord progressions written as one line of roman numerals or chord symbols, and their placement in
// time over bars of a meter. Pure computation; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "theory/chord.hpp"

namespace tavrin::theory {

struct Progression {
  std::vector<std::vector<Chord>> bars;  // never empty; no bar is empty
  bool barred = false;                   // the text contained "|"
};

struct ChordEvent {
  Chord chord;
  std::int64_t start = 0;
  std::int64_t length = 0;
};

std::expected<Progression, ParseError> parse_progression(std::string_view text, const Key& key);
std::vector<ChordEvent> layout_progression(const Progression& progression, std::uint8_t numerator,
                                           std::uint8_t denominator, std::optional<std::uint32_t> bar_count,
                                           std::uint32_t bars_per_chord);

}  // namespace tavrin::theory
