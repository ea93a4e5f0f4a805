/*
 * Builds a mix plan by running a fixed table of rules over a scratch copy of the project. `plan`
 * renders and measures the song, `start_plan` gathers what the rules share, and `run_rules` gives
 * each selected rule a new `Builder` that `finish_step` turns into a `Step`. The builders all edit
 * the same scratch project, so a later rule sees the changes of the earlier ones, and the recorded
 * operations only make sense replayed in step order.
 */
#include "agent/mix/mix_plan.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "agent/mix/mix_measures.hpp"
#include "agent/mix/mix_rules.hpp"

namespace tavrin::agent::mix {
namespace {

using Rule = RuleResult (*)(PlanState&, Builder&);

// The rules in the order of kRuleNames.
constexpr std::array<Rule, kRuleNames.size()> kRules = {rule_sends,     rule_low_cut, rule_mono_low,
                                                        rule_kick_bass, rule_masking, rule_gain,
                                                        rule_master,    rule_loudness};

// The last return serves `loudness`, but also any name without a branch, so a new rule needs its
// own line here.
std::string rule_label(std::string_view rule, Style style) {
  if (rule == "sends") return "混响和延迟改走发送";
  if (rule == "low_cut") return "非低音轨高通";
  if (rule == "mono_low") return "低频单声道";
  if (rule == "kick_bass") return "底鼓和低音避让";
  if (rule == "masking") return "频段避让";
  if (rule == "gain") return "增益配平";
  if (rule == "master") return "母带链";
  return fmt::format("响度对标 {:.0f} LUFS", target(style));
}

}  // namespace

// Records the operation only after the scratch project took it, so `ops` stays an exact replay
// list.
std::expected<void, std::string> Builder::apply(model::Op op) {
  auto r = model::apply(project, op);
  if (!r) return std::unexpected(r.error().debug());
  ops.push_back(std::move(op));
  return {};
}

std::expected<void, std::string> Builder::try_all(std::vector<model::Op> group) {
  model::Project trial = project;
  for (const model::Op& op : group) {
    auto r = model::apply(trial, op);
    if (!r) return std::unexpected(r.error().debug());
  }
  // `project` refers to the shared scratch project, so this assignment is what later rules see.
  // Until here neither it nor `ops` has changed.
  project = std::move(trial);
  for (model::Op& op : group) ops.push_back(std::move(op));
  return {};
}

// Empties the builder into the step, so the builder is finished afterwards. Change lines recorded
// without any operation are dropped.
void finish_step(std::vector<Step>& steps, std::string_view rule, std::string_view label, Builder& builder) {
  if (builder.ops.empty()) return;
  std::string full;
  if (builder.names.empty()) {
    full = fmt::format("混音 · {}", label);
  } else if (builder.names.size() <= 2) {
    full = fmt::format("混音 · {} · {}", label, fmt::join(builder.names, "、"));
  } else {
    // Three or more names shorten to the first name and the total number of entries.
    full = fmt::format("混音 · {} · {} 等 {} 条", label, builder.names.front(), builder.names.size());
  }
  steps.push_back(
      Step{std::move(full), std::move(builder.changes), std::move(builder.ops), std::string(rule)});
}

// The state keeps a reference to `options`, which must outlive it. The measurement is stored
// before the loop because the loop looks strips up in it.
PlanState start_plan(AudioBackend* backend, const model::Project& project, const PlanOptions& options,
                     Measurement measurement) {
  PlanState state(options);
  state.backend = backend;
  state.measurement = std::move(measurement);
  state.strips = strips(project);
  state.scratch = project;
  state.plan.style = options.style;
  state.plan.style_reason = options.style_reason;
  state.plan.target_lufs = window(options.style);
  std::vector<std::string> untouched;
  for (const Strip& s : state.strips) {
    const bool measured = measure_of(state.measurement, s.index) != nullptr;
    if (!s.muted && !s.locked && !is_routing_role(s.role) && measured) state.active.push_back(s.index);
    // Muted or locked strips are reported only if they have channels or a measure, so empty ones
    // add no noise. A strip that is both is listed as locked.
    if ((s.muted || s.locked) && (s.has_channels || measured)) {
      untouched.push_back(fmt::format("{}（{}）", strip_label(s), s.locked ? "锁定" : "静音"));
    }
  }
  if (!untouched.empty()) state.plan.skipped.push_back(fmt::format("没动：{}", fmt::join(untouched, "、")));
  return state;
}

// Stops at the first failing rule; steps already finished stay in the state.
std::expected<void, std::string> run_rules(PlanState& state) {
  const auto& wanted = state.options.rules;
  for (std::size_t i = 0; i < kRules.size(); ++i) {
    const std::string_view name = kRuleNames[i];
    // Filters the table rather than following the request, so asking for `gain` then `sends` still
    // runs `sends` first. Unknown names match nothing.
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), name) == wanted.end()) continue;
    Builder builder(state.scratch);
    if (auto r = kRules[i](state, builder); !r) return r;
    finish_step(state.plan.steps, name, rule_label(name, state.options.style), builder);
  }
  return {};
}

std::expected<Plan, std::string> plan(AudioBackend& backend, const model::Project& project,
                                      const PlanOptions& options) {
  auto rendered = render(backend, project, engine::RenderRange{}, true, options.renders.get());
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  PlanState state = start_plan(&backend, project, options, measure_audio(*rendered));
  // Lets go of the full render once it is measured, so this handle is not held while rules render
  // again.
  rendered->reset();
  if (auto r = run_rules(state); !r) return std::unexpected(std::move(r.error()));
  // A member of a local is not moved implicitly on return; without the explicit move the whole
  // plan would be copied.
  return std::move(state.plan);
}

}  // namespace tavrin::agent::mix
