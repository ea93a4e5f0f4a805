/*
 * Reads the new-project form and builds the project from it. parse_tempo checks the tempo text,
 * and new_project stores the tempo it is given without checking it again, so callers pass a value
 * that parse_tempo accepted.
 */
#include "dialogs/new_project.hpp"

#include <cmath>

#include "agent/tools/listen_tools.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::app::dialogs {

std::expected<double, std::string> parse_tempo(std::string_view input) {
  std::string_view text = base::trim(input);
  while (text.ends_with("BPM")) text.remove_suffix(3);
  while (text.ends_with("bpm")) text.remove_suffix(3);
  // Trimmed again for the space before the unit: "92,25 bpm" becomes "92,25", then 92.25, and
  // rounds to 92.3.
  std::string number(base::trim(text));
  for (char& c : number) {
    if (c == ',') c = '.';
  }
  const auto value = base::parse_f64(number);
  if (!value) return std::unexpected(std::string("速度要写成数字，例如 90"));
  // Checked before rounding, so 300.04 is refused.
  if (!std::isfinite(*value) || *value < 20.0 || *value > 300.0) {
    return std::unexpected(std::string("速度要在 20–300 BPM 之间"));
  }
  return std::round(*value * 10.0) / 10.0;
}

std::optional<std::size_t> meter_segment(const model::Meter& meter) noexcept {
  for (std::size_t i = 0; i < kMeterChoices.size(); ++i) {
    // Both parts must match, so 3/4 and 6/8 stay distinct although their bars are equally long.
    if (kMeterChoices[i].numerator == meter.numerator && kMeterChoices[i].denominator == meter.denominator)
      return i;
  }
  return std::nullopt;
}

model::Project new_project(std::string_view name_text, double tempo, const model::Meter& meter,
                           const std::optional<model::Key>& key) {
  std::string name(base::trim(name_text));
  if (name.empty()) name = std::string(kUntitledName);
  model::Project project = agent::listen::new_document(std::move(name));
  project.tempo_bpm = tempo;
  const unsigned d = meter.denominator;
  const bool power_of_two = d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
  // An unsupported meter is replaced as a whole, not repaired by part: 5/3 becomes 4/4, not 5/4.
  project.meter = meter.numerator >= 1 && meter.numerator <= 32 && power_of_two ? meter : model::Meter{4, 4};
  project.key = key;
  return project;
}

}  // namespace tavrin::app::dialogs
