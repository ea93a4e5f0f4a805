// The mix assistant's plan: `plan` renders and measures the song, then runs the eight mixing rules in
// their fixed order on a private copy of the project (the scratch project), each rule recording its
// edit operations, the lines that describe them and the strips it changed; every rule that changed
// something becomes one labelled `Step`. The project handed in is never touched, and every operation of
// the plan is known to apply cleanly in step order. `text` and `plan_json` write a plan for the agent.
//
// Threads: `plan` runs on the caller's thread (measuring fans out internally) and shares nothing; the
// other functions are pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/host.hpp"
#include "agent/mix/mix_measure.hpp"
#include "agent/mix/mix_strips.hpp"
#include "agent/mix/mix_style.hpp"
#include "base/json_write.hpp"
#include "model/ops.hpp"
#include "model/project.hpp"

namespace tavrin::agent::mix {

// The rule names in the order the plan runs them.
inline constexpr std::array<std::string_view, 8> kRuleNames = {"sends",   "low_cut", "mono_low", "kick_bass",
                                                               "masking", "gain",    "master",   "loudness"};

struct PlanOptions {
  std::string style_reason;
  std::vector<std::string> rules;  // empty: every rule
  Ducking ducking = Ducking::Sidechain;
  Style style = Style::Streaming;
  // The host's kept renders, whose oldest may be dropped to make room in the render cache (none: no store).
  std::shared_ptr<RenderStore> renders;
};

// One rule's change.
struct Step {
  std::string label;
  std::vector<std::string> changes;
  std::vector<model::Op> ops;
  std::string rule;
};

struct Plan {
  Style style = Style::Streaming;
  std::string style_reason;
  std::pair<double, double> target_lufs;
  std::vector<Step> steps;
  std::vector<std::string> skipped;
  std::optional<double> expected_lufs;
  std::optional<double> expected_true_peak_db;
};

// What one rule has done so far on the scratch project.
class Builder {
 public:
  explicit Builder(model::Project& scratch) : project(scratch) {}

  // Applies a copy of `op` to the scratch project and keeps `op`; on failure the project is unchanged and
  // the result is the error's debug text.
  std::expected<void, std::string> apply(model::Op op);
  // All of `ops` or none: applied in order to a copy of the scratch project, which replaces it when
  // every one succeeded.
  std::expected<void, std::string> try_all(std::vector<model::Op> ops);

  model::Project& project;
  std::vector<model::Op> ops;
  std::vector<std::string> changes;
  std::vector<std::string> names;  // strips changed, in the order changed
};

// Everything the rules share during one `plan` call.
struct PlanState {
  AudioBackend* backend = nullptr;  // for the rules that listen again (gain, loudness)
  const PlanOptions& options;
  std::vector<Strip> strips;
  Measurement measurement;
  std::vector<std::size_t> active;  // indices of the active strips, in strip order
  model::Project scratch;
  Plan plan;

  explicit PlanState(const PlanOptions& o) : options(o) {}
  const Strip& strip(std::size_t index) const { return strips[index]; }
  const model::MixerTrack& track(std::size_t index) const { return *scratch.mixer.tracks[index]; }
};

// The state before the first rule: strips of `project`, the active strips and the scratch copy, the
// untouched strips' skipped line, and the plan's style fields.
PlanState start_plan(AudioBackend* backend, const model::Project& project, const PlanOptions& options,
                     Measurement measurement);

// Runs the rules the options ask for on a started state (the failure text of the first rule that fails).
std::expected<void, std::string> run_rules(PlanState& state);

// Closes a rule: no step without operations; else one step labelled from the rule's label and names.
void finish_step(std::vector<Step>& steps, std::string_view rule, std::string_view label, Builder& builder);

// Renders and measures the song, then plans every rule the options ask for. `project` is read only.
std::expected<Plan, std::string> plan(AudioBackend& backend, const model::Project& project,
                                      const PlanOptions& options);

// The plan as numbered lines; `applied` marks every step as done.
std::string text(const Plan& plan, bool applied);
// The plan as JSON with the state of the call added at the end.
base::Json plan_json(const Plan& plan, std::uint64_t applied, bool dry_run, std::uint64_t revision);

}  // namespace tavrin::agent::mix
