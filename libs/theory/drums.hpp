// Drum step strings ("x...|x...|X.g.|2..4"): one character per step, read into drum steps, and the
// named drum row that holds them. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::theory {

namespace drums {

enum class StepKind : std::uint8_t { Rest, Hit, Accent, Ghost, Repeat };

struct Step {
  StepKind kind = StepKind::Rest;
  std::uint8_t count = 0;  // only for Repeat: 2, 3 or 4 even hits within the step
  bool operator==(const Step&) const = default;
};

struct StepError {
  std::string message;
  std::size_t index = 0;  // 0-based character index, separators included
};

// "." and "-" rest, "x" hit, "X" accent, "g" ghost, "2"/"3"/"4" repeated hits; "|", space and tab
// separate; anything else fails at its index.
std::expected<std::vector<Step>, StepError> parse_steps(std::string_view text);

}  // namespace drums

struct DrumRow {
  std::string name;
  std::vector<drums::Step> steps;
  bool operator==(const DrumRow&) const = default;
};

}  // namespace tavrin::theory
