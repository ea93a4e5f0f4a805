/*
 * Converts between a number field's value, its text and the pointer's motion, keeping no state.
 * Dragged values come back snapped and clamped, while typed ones are only parsed, so the caller
 * has to clamp them.
 */
#include "widgets/num_laws.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::app::widgets {

bool value_differs(double a, double b) noexcept {
  return std::abs(a - b) > std::numeric_limits<double>::epsilon();
}

std::string value_text(const NumSpec& spec, double value) {
  return base::fixed_text(value, static_cast<int>(spec.decimals));
}

std::string shown_text(const NumSpec& spec, double value) {
  std::string out = value_text(spec, value);
  out += spec.unit;
  return out;
}

// With step 1 and a press at 120, moving up 9.6 px gives 129.6, snapped to 130; with Shift the
// step is 0.1 and 120.96 becomes 121. Clamping comes after snapping, so a limit that is off the
// grid can still be reached.
double drag_value(const NumSpec& spec, double start_value, float start_y, float y, bool shift) noexcept {
  const double s = shift ? spec.step / 10.0 : spec.step;
  const double raw = start_value + s * (static_cast<double>(start_y) - static_cast<double>(y));
  const double v = s * std::round(raw / s);
  return std::clamp(v, spec.min, spec.max);
}

std::optional<double> read_typed(const NumSpec& spec, std::string_view text) {
  std::string_view t = base::trim(text);
  // Trimmed as well, so that " BPM" matches both "120 BPM" and "120BPM".
  const std::string_view unit = base::trim(spec.unit);
  if (!unit.empty()) {
    while (t.size() >= unit.size() && t.substr(t.size() - unit.size()) == unit) {
      t.remove_suffix(unit.size());
    }
  }
  t = base::trim(t);
  std::string s;
  s.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == ',') {
      s += '.';
      ++i;
    } else if (t.substr(i, 3) == "\xef\xbc\x8c") {  // "，" FULLWIDTH COMMA
      s += '.';
      // The fullwidth comma takes three bytes in UTF-8.
      i += 3;
    } else {
      s += t[i++];
    }
  }
  const std::optional<double> v = base::parse_f64(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

}  // namespace tavrin::app::widgets
