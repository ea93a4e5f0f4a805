/*
 * Prints a parameter table for agents, one line per parameter, with special lines for tables that
 * need them. params_table gets only descriptors, so it recognises the time effect and the volume
 * shaper by comparing tables, puts preset lines first and then walks the descriptors in order.
 * Current values come from the optional map and are added only where one is stored.
 */
#include "agent/text/text_params.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "agent/text/text.hpp"
#include "base/num.hpp"
#include "base/text.hpp"
#include "model/mixfx.hpp"

namespace tavrin::agent {

namespace {

// Compares entry by entry, so a copy of a table matches as well as the table itself.
bool same_table(model::ParamTable a, model::ParamTable b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

using base::join;

// Toggles and choices list their accepted values separated by "|"; other kinds print minimum and
// maximum, with the unit directly after the maximum.
std::string range_text(const model::ParamDesc& d) {
  if (d.kind == model::ParamKind::Toggle) return "0|1";
  if (d.kind == model::ParamKind::Choice) {
    std::string out;
    for (std::size_t i = 0; i < d.choices.size(); ++i) {
      if (i > 0) out += "|";
      out += d.choices[i];
    }
    return out;
  }
  return fmt::format("{}..{}{}", num(d.min), num(d.max), unit_text(d.unit));
}

}  // namespace

std::string_view unit_text(model::ParamUnit unit) {
  switch (unit) {
    case model::ParamUnit::Db:
      return "dB";
    case model::ParamUnit::Hz:
      return "Hz";
    case model::ParamUnit::Ms:
      return "ms";
    case model::ParamUnit::Seconds:
      return "s";
    case model::ParamUnit::Percent:
      return "%";
    case model::ParamUnit::Semitones:
      return "st";
    case model::ParamUnit::Cents:
      return "ct";
    case model::ParamUnit::Octaves:
      return "oct";
    case model::ParamUnit::Ratio:
      return ":1";
    default:
      return "";
  }
}

std::string params_table(model::ParamTable descriptors, const model::ParamMap* values) {
  std::vector<std::string> lines;
  const bool timefx = same_table(descriptors, model::effect_params(model::EffectKind::Timefx));
  if (timefx) {
    // The stored steps are shown as one quoted pattern; without a value map the line ends at the
    // default.
    const std::string current =
        values != nullptr ? fmt::format(" = \"{}\"", model::mixfx::timefx_pattern(*values)) : "";
    lines.push_back(fmt::format(
        "pattern (Steps) 16 letters, one per sixteenth of the bar: . normal, R repeat, B reverse, H half "
        "speed, S "
        "tape stop, G gate; a run of equal letters is one segment default \"................\"{}\npreset "
        "(write-only) {}",
        current, "卡带停止（最后一拍） | Stutter 1/16 | 半速 | Trance gate"));
  } else {
    const auto presets = model::mixfx::fx_presets(descriptors);
    if (!presets.empty()) {
      std::vector<std::string> items;
      for (const auto& p : presets) items.push_back(fmt::format("{} ({})", p.name, p.description));
      lines.push_back("preset (write-only) " + join(items, " | "));
    }
  }
  if (same_table(descriptors, model::effect_params(model::EffectKind::Volshaper))) {
    lines.push_back("preset (write-only) Pump 1/4 | Pump 1/8 | Gate");
  }
  for (const model::ParamDesc& d : descriptors) {
    // The pattern line above already covers the steps, so listing them again would show the same
    // setting twice.
    if (timefx && d.id.starts_with("step")) continue;
    // Null means nothing is stored, and the line then shows the default alone.
    const float* stored = values != nullptr ? model::find_stored(*values, d.id) : nullptr;
    if (d.id == "sidechain") {
      // The value holds a strip number counted from 1, so 3.0 shows " = m3". Anything below 1
      // means no strip and adds nothing.
      const std::string current = stored != nullptr && *stored >= 1.0f
                                      ? fmt::format(" = m{}", base::sat_cast<std::int64_t>(*stored))
                                      : "";
      lines.push_back(fmt::format(
          "{} ({}) trigger strip: its number or name, \"none\" = the compressor's own input default none{}",
          d.id, d.label, current));
      continue;
    }
    std::string line = fmt::format("{} ({}) {} default {}", d.id, d.label, range_text(d),
                                   param_value_text(descriptors, d.id, d.default_value));
    // Default and current value go through the same formatter, so the two can be compared as text.
    if (stored != nullptr) line += " = " + param_value_text(descriptors, d.id, *stored);
    lines.push_back(std::move(line));
  }
  return join(lines, "\n");
}

}  // namespace tavrin::agent
