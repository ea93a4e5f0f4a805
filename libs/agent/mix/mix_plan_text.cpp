// The plan as the agent reads it: numbered text lines and the JSON object of the mix_assist reply.
#include <fmt/format.h>

#include <cmath>

#include "agent/mix/mix_plan.hpp"
#include "model/ops_json.hpp"

namespace tavrin::agent::mix {
namespace {

// JSON has no way to write NaN or infinity, so those become null just like an absent value.
base::Json number_or_null(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

}  // namespace

// Writes the style line, the numbered steps with their change lines, the skipped lines and then
// the expectation. Targets are rounded to whole LUFS here, while `plan_json` passes them on
// unrounded.
std::string text(const Plan& plan, bool applied) {
  std::string out = fmt::format("style {}（{}）target {:.0f}…{:.0f} LUFS", style_name(plan.style),
                                plan.style_reason, plan.target_lufs.first, plan.target_lufs.second);
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& step = plan.steps[i];
    out += fmt::format("\n{}. {}{}", i + 1, step.label, applied ? "（已做，一步撤销）" : "");
    for (const std::string& line : step.changes) out += fmt::format("\n   - {}", line);
  }
  // Depends on the steps alone, so skipped lines can still follow this message.
  if (plan.steps.empty()) out += "\nnothing to do: no rule found anything to change";
  for (const std::string& line : plan.skipped) out += fmt::format("\nskipped: {}", line);
  // The loudness decides whether this line appears: without it an expected true peak is not shown,
  // and without a peak the line says `n/a`.
  if (plan.expected_lufs) {
    out += fmt::format("\nexpected: {:.1f} LUFS, true peak {}", *plan.expected_lufs,
                       plan.expected_true_peak_db ? fmt::format("{:.1f} dBTP", *plan.expected_true_peak_db)
                                                  : std::string("n/a"));
  }
  return out;
}

// Unlike `text`, reports the expected loudness and true peak independently, each null when it has
// no finite value. `applied`, `dry_run` and `revision` are copied from the caller, not derived
// from the plan.
base::Json plan_json(const Plan& plan, std::uint64_t applied, bool dry_run, std::uint64_t revision) {
  base::Json steps = base::Json::array();
  for (const Step& step : plan.steps) {
    base::Json ops = base::Json::array();
    // Keeps the recorded order, since an operation may depend on the ones before it.
    for (const model::Op& op : step.ops) ops.push_back(model::op_json(op));
    base::Json s = base::Json::object();
    s["rule"] = step.rule;
    s["label"] = step.label;
    s["changes"] = step.changes;
    s["ops"] = std::move(ops);
    steps.push_back(std::move(s));
  }
  base::Json j = base::Json::object();
  j["style"] = std::string(style_name(plan.style));
  j["style_reason"] = plan.style_reason;
  j["target_lufs"] = base::Json::array({plan.target_lufs.first, plan.target_lufs.second});
  j["steps"] = std::move(steps);
  j["skipped"] = plan.skipped;
  j["expected_lufs"] = number_or_null(plan.expected_lufs);
  j["expected_true_peak_db"] = number_or_null(plan.expected_true_peak_db);
  j["dry_run"] = dry_run;
  j["applied"] = applied;
  j["revision"] = revision;
  // Set on every reply, whatever the plan contains or whether it was applied.
  j["needs_human_listen"] = true;
  return j;
}

}  // namespace tavrin::agent::mix
