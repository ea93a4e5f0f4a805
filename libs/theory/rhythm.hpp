// Humanize (seeded timing and velocity variation with metric accents) and quantize (toward a
// straight or swung grid). Pure integer arithmetic; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "theory/pitch.hpp"

namespace tavrin::theory {

enum class HumanizeLevel : std::uint8_t { Off, Tight, Natural, Loose };
std::string_view humanize_level_name(HumanizeLevel level);
std::optional<HumanizeLevel> humanize_level_from_name(std::string_view name);

struct HumanizeAmounts {
  std::int64_t timing_us = 0;       // 0..1,000,000
  std::int64_t velocity_milli = 0;  // 0..127,000
  std::int64_t offset_us = 0;       // -10,000,000..10,000,000
  std::int32_t accent = 0;          // -127..127
  static HumanizeAmounts for_level(HumanizeLevel level);
};

struct Swing {
  std::int64_t period = 0;     // ticks
  std::uint16_t amount = 500;  // per mille, 500 straight
};

struct QuantizeSettings {
  std::int64_t grid = 240;
  std::optional<Swing> swing;
  std::int64_t window = 240000;
  std::int64_t strength = 1000;  // per mille
};

std::vector<TNote> humanize(const std::vector<TNote>& notes, HumanizeAmounts amounts, std::uint8_t numerator,
                            std::uint8_t denominator, std::uint64_t seed, double tempo);
std::int64_t quantize_notes(std::int64_t onset, const QuantizeSettings& settings);

// Where a straight grid line x lands on a swung grid of this period (> 0) and amount.
std::int64_t swing_line(std::int64_t x, std::int64_t period, std::uint16_t amount);

}  // namespace tavrin::theory
