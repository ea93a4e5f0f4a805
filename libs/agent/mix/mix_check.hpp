// The mix check report: the master's numbers, one line per measured strip, the masking pairs, and the
// findings, each with the tool calls that would fix it. `check` reads a snapshot and a measurement and
// changes nothing. Pure; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/mix/mix_measure.hpp"
#include "agent/mix/mix_measures.hpp"
#include "agent/mix/mix_strips.hpp"
#include "agent/mix/mix_style.hpp"
#include "base/json_write.hpp"
#include "model/project.hpp"

namespace tavrin::agent::mix {

using Json = base::Json;

enum class Severity : std::uint8_t { Problem = 0, Suggestion, Info };
// "problem", "suggestion", "info".
std::string_view severity_name(Severity s) noexcept;
// "PROBLEM", "suggest", "info".
std::string_view severity_text(Severity s) noexcept;

struct Finding {
  std::vector<std::string> strips;  // "master" or strip labels
  std::string reason;
  std::vector<Json> fix;  // tool calls in order
  std::string rule;
  Severity severity = Severity::Info;
};

struct StripLine {
  std::size_t track = 0;  // index + 1
  std::string name;
  Role role = Role::Music;
  bool locked = false;
  bool muted = false;
  std::optional<double> lufs;
  std::optional<double> peak_db;
  std::optional<double> crest_db;
  std::array<double, 5> band_shares{};
  std::optional<double> correlation;
  std::optional<double> low_side_db;
  std::optional<double> ratio_error_lu;
};

struct Check {
  Style style = Style::Streaming;
  std::string style_reason;
  std::pair<double, double> target_lufs;
  std::optional<double> lufs;
  std::optional<double> true_peak_db;
  std::optional<double> peak_db;
  std::optional<double> crest_db;
  std::optional<double> loudness_range_lu;
  std::optional<double> correlation;
  std::optional<double> low_side_db;
  std::uint64_t clipped_samples = 0;
  std::array<double, 5> band_shares{};
  std::vector<StripLine> strips;
  std::vector<Masking> masking;
  std::vector<Finding> findings;
};

// {"tool": "mix_assist", "rules": [rule]}.
Json assist_step(std::string_view rule);
// One entry of set_effects' "effects": kind, the parameters that differ from their defaults, and
// "enabled": false when disabled.
Json effect_arg(model::EffectKind kind, const model::ParamMap& params, bool enabled);
// A set_effects call keeping `slots` and appending one enabled effect; `track` is "master" or a number.
Json with_effect(std::span<const model::EffectSlot> slots, const Json& track, model::EffectKind kind,
                 const model::ParamMap& params);
// {"tool": "set_params", "effect": id, "params": {param: value}}.
Json set_param_step(const model::EffectId& effect, std::string_view param, double value);

Check check(const model::Project& project, const Measurement& measurement, Style style,
            std::string style_reason);

// The report as text (without the revision line).
std::string text(const Check& check);
// The report as JSON, with "revision" and "needs_human_listen" at the end.
Json to_json(const Check& check, std::uint64_t revision);
Json to_json(const Masking& masking);

}  // namespace tavrin::agent::mix
