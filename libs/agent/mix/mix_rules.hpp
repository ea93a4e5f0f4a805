// The eight rules of the mix plan, each run with its own Builder on the plan's scratch project, and the
// pure parts of the rules that listen again (the gain rule's predicted master peak, the loudness rule's
// trial search). Used by `run_rules` (mix_plan.cpp); exposed for tests.
//
// Threads: the caller's; a rule touches only the state it is given.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/mix/mix_plan.hpp"

namespace tavrin::agent::mix {

using RuleResult = std::expected<void, std::string>;

RuleResult rule_sends(PlanState& state, Builder& b);
RuleResult rule_low_cut(PlanState& state, Builder& b);
RuleResult rule_mono_low(PlanState& state, Builder& b);
RuleResult rule_kick_bass(PlanState& state, Builder& b);
RuleResult rule_masking(PlanState& state, Builder& b);
RuleResult rule_gain(PlanState& state, Builder& b);
RuleResult rule_master(PlanState& state, Builder& b);
RuleResult rule_loudness(PlanState& state, Builder& b);

// The parameters of the factory volume shaper "Pump 1/4" (empty without it) at depth 70.
model::ParamMap volshaper_params();

// The peak in dBFS of the sum of `stems` whose track feeds the master, each scaled by its correction
// (dB by track index); none when the sum is silent or there are no stems.
std::optional<double> predicted_peak_db(const std::vector<StripMeasure>& stems, const model::Project& project,
                                        const std::map<std::size_t, double>& corrections);

// One trial render of the loudness rule.
struct Trial {
  double lufs = 0.0;
  double threshold = 0.0;
  double ceiling = 0.0;
  double output = 0.0;  // multiband output gain
  std::optional<double> true_peak_db;
};

// The limiter and multiband settings the loudness search starts from and may move.
struct LoudnessStart {
  double threshold = 0.0;
  double ceiling = 0.0;
  double output = 0.0;
  bool has_multiband = false;
  double threshold_floor = -24.0;  // −12 with a saturation between multiband and limiter
};

// What one trial measured: loudness (none ends the search) and true peak; or a render failure.
struct Measured {
  std::optional<double> lufs;
  std::optional<double> true_peak_db;
};
using TrialRender =
    std::function<std::expected<Measured, std::string>(double threshold, double ceiling, double output)>;

// The trials towards `target` LUFS (at most six renders).
std::expected<std::vector<Trial>, std::string> loudness_trials(const LoudnessStart& start, double target,
                                                               const TrialRender& render);
// The trial to keep: among those with an acceptable true peak (all when none is), the smallest drive
// within 0.3 LU of the best distance to the target; none without trials.
std::optional<Trial> keep_trial(const std::vector<Trial>& trials, double target);

}  // namespace tavrin::agent::mix
