// The built-in drum templates (thirteen 4/4 grooves of 16 sixteenth steps) with their style aliases
// and variant rows, and the fill patterns. Immutable data; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavrin::theory::drums {

struct TemplateRow {
  std::string_view name;
  std::string_view steps;
};

struct DrumVariant {
  std::string_view name;
  std::string_view row;
  std::string_view steps;  // replaces that row, or is added when the template has no such row
};

struct DrumTemplate {
  std::string_view name;
  std::string_view label;
  std::vector<TemplateRow> rows;
  std::vector<DrumVariant> variants;
  std::uint32_t tempo_low = 0, tempo_high = 0;      // beats per minute (descriptive)
  std::uint16_t swing_low = 500, swing_high = 500;  // thousandths, 500 straight (descriptive)
  std::int64_t swing_grid = 480;                    // ticks
};

// The thirteen templates in their canonical order (house, techno, ... half_time).
std::span<const DrumTemplate> drum_templates();

// The template for a style name: trimmed, lower-cased, spaces and "-" read as "_", then looked up
// among the names and aliases ("Deep House", "lo-fi", "two_step" ...).
const DrumTemplate* drum_template(std::string_view style);

enum class FillKind : std::uint8_t { Auto, SnareRoll, TomsDown, SnareTriplet, TrapHats };
std::span<const std::string_view> fill_kind_names();

struct FillWrite {
  std::string_view row;
  std::string_view steps;  // 16 steps; only those from the fill's start step on are copied
};

struct FillPattern {
  std::size_t from = 8;                   // the step where the fill starts
  std::vector<std::string_view> cleared;  // hat-like rows cleared from that step
  std::vector<FillWrite> writes;
};

// The pattern of a concrete fill kind (Auto is resolved by the caller; it reads as SnareRoll here).
const FillPattern& fill_pattern(FillKind kind);

// Rows named exactly H, O, P or RD.
bool hat_like(std::string_view row_name);

}  // namespace tavrin::theory::drums
