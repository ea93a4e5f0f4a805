/*
 * Plans mixing steps on a copy of the project and, unless it is a dry run, applies them to the
 * live one. The handler validates the arguments and takes the snapshot, its revision and the
 * backend together; a staged closure then computes the plan from those alone. A dry run ends there
 * with a reply, while a real run returns a second phase that receives the host again. The revision
 * taken with the snapshot links the phases: edits are made only if the host still reports that
 * number.
 */
#include "agent/tools/mix_assist.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <memory>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/kept_audio.hpp"
#include "agent/mix/mix_measure.hpp"
#include "agent/mix/mix_plan.hpp"
#include "agent/tools/mix_check.hpp"

namespace tavrin::agent::mix {
namespace {

schema::Type ducking_type() {
  std::vector<schema::Variant> variants;
  // Casting the index relies on the Ducking enumerators running from 0 to kDuckingCount - 1
  // without gaps.
  for (std::size_t i = 0; i < kDuckingCount; ++i) {
    const auto d = static_cast<Ducking>(i);
    variants.push_back({std::string(ducking_name(d)), std::string(ducking_description(d))});
  }
  return schema::enumeration("Ducking", variants, "How the bass gets out of the kick's way.");
}

// Applies the plan's steps one undo step each, on the host's thread.
Reply apply_plan(Host& host, const Plan& plan, std::uint64_t planned) {
  // This test must come before the first edit, since the steps were computed for the snapshot.
  // With a plan made at revision 12 and the host now at 14, nothing is changed and the error
  // carries 14.
  const std::uint64_t now = host.revision();
  if (now != planned) {
    return Reply::error_with(
        fmt::format(
            "测量和计划期间工程被改过（计划基于修订号 {}，现在是 {}）。什么也没改；重新调用 mix_assist。",
            planned, now),
        fmt::format("[rev {}]", now), now);
  }
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& step = plan.steps[i];
    // Steps are not rolled back as a group. If the step at i = 2 is refused, the message names
    // step 3 and says the first 2 are done; those stay in the project, each with its own undo.
    auto applied = host.edit(step.label, step.ops);
    if (!applied) {
      // Needed on the failure path too, because earlier steps may already have moved the revision.
      note_revision(host);
      return Reply::error(
          fmt::format("第 {} 步「{}」没有被接受（第 {} 个操作：{}）。前 {} 步已经做了，每步可以单独撤销。",
                      i + 1, step.label, applied.error().index, applied.error().error.debug(), i));
    }
    std::vector<model::ObjectRef> touched;
    for (const auto& outcome : *applied)
      touched.insert(touched.end(), outcome.touched.begin(), outcome.touched.end());
    host.cue(Cue{Cue::Touched{std::move(touched)}});
  }
  note_revision(host);
  const std::uint64_t after = host.revision();
  Reply reply = Reply::text(
      text(plan, true) +
      fmt::format(
          "\n每一步是一个单独的撤销步骤（undo 一次撤一步）。用 mix_check 再量一次，再请人听。\n[rev {}]",
          after));
  reply.structured = plan_json(plan, plan.steps.size(), false, after);
  return reply;
}

}  // namespace

Json mix_assist_schema() {
  namespace s = schema;
  s::Record r("MixAssistArgs");
  r.field("style", s::optional(s::style()), "Loudness target by style (as in mix_check). Default: guessed.")
      .field("dry_run", s::boolean(), "Only list the plan; change nothing.", s::default_value(false))
      .field("rules", s::optional(s::array(s::string())),
             "Only these rules, of: sends, low_cut, mono_low, kick_bass, masking, gain, master,\n"
             "loudness. Default: all, in that order.")
      .field("ducking", s::optional(ducking_type()),
             "How the bass gets out of the kick's way: sidechain (a compressor triggered by the kick,\n"
             "the default), volshaper (Pump 1/4), eq (a notch at the kick's fundamental).");
  return s::schema_of(r);
}

std::expected<Outcome, Fail> mix_assist_tool(Host& host, const Json& args) {
  auto parsed = parse<MixAssistArgs>("mix_assist", args);
  if (!parsed) return std::unexpected(parsed.error());
  // An absent list and an explicitly empty one both become an empty vector, so later code cannot
  // tell them apart.
  std::vector<std::string> rules = parsed->rules.value_or(std::vector<std::string>{});
  // One unknown name refuses the whole call before any rendering starts.
  for (const std::string& name : rules) {
    if (std::find(kRuleNames.begin(), kRuleNames.end(), name) == kRuleNames.end()) {
      return std::unexpected(Fail{fmt::format("没有规则「{}」；有：{}", name, fmt::join(kRuleNames, "、"))});
    }
  }
  note_revision(host);
  // The copy lets planning run while the host's project goes on changing; the revision is read
  // alongside it so that the number describes this copy.
  model::Project snapshot = host.project();
  const std::uint64_t revision = host.revision();
  std::shared_ptr<AudioBackend> audio = host.audio();
  if (snapshot.playlist.clips.empty()) return std::unexpected(Fail{std::string(kEmptyPlaylist)});
  if (!audio) return std::unexpected(Fail{"渲染失败：没有音频后端"});
  host.cue(Cue{Cue::Render{}});
  PlanOptions options;
  if (parsed->style) {
    options.style = *parsed->style;
    options.style_reason = "你指定的";
  } else {
    std::tie(options.style, options.style_reason) = infer_style(snapshot);
  }
  options.rules = std::move(rules);
  options.ducking = parsed->ducking.value_or(Ducking::Sidechain);
  options.renders = host.renders();
  const bool dry_run = parsed->dry_run;
  return Outcome{Outcome::Staged{[snapshot = std::move(snapshot), options = std::move(options),
                                  audio = std::move(audio), revision, dry_run]() -> StagedResult {
    auto made = plan(*audio, snapshot, options);
    if (!made) return Reply::error(std::move(made.error()));
    if (dry_run) {
      Reply reply = Reply::text(text(*made, false) +
                                fmt::format("\ndry_run: nothing changed. Call mix_assist without dry_run "
                                            "(revision {}) to apply these steps.\n[rev {}]",
                                            revision, revision));
      reply.structured = plan_json(*made, 0, true, revision);
      return reply;
    }
    // Copies of the second-phase closure share this one immutable plan instead of each duplicating
    // it.
    auto shared = std::make_shared<const Plan>(std::move(*made));
    return SecondPhase{[shared, revision](Host& host) { return apply_plan(host, *shared, revision); }};
  }}};
}

}  // namespace tavrin::agent::mix

namespace tavrin::base {
ReadResult<agent::mix::MixAssistArgs> JsonRead<agent::mix::MixAssistArgs>::read(const Json& v) {
  agent::mix::MixAssistArgs a;
  auto s = read_record(
      v, {.expecting = "struct MixAssistArgs", .unknown = UnknownFields::refuse},
      {Field::optional("style", a.style, agent::mix::read_style), Field::optional("dry_run", a.dry_run),
       Field::optional("rules", a.rules), Field::optional("ducking", a.ducking, agent::mix::read_ducking)});
  // Unknown fields are refused, so a misspelt "dryrun" gives an error rather than a real run.
  if (!s) return std::unexpected(std::move(s.error()));
  return a;
}
}  // namespace tavrin::base
