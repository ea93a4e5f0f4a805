/*
 * Carries out one remove call as a series of model operations on the shared Work, collecting the
 * text of what went into one JSON array. Arguments are read strictly, with unknown fields refused,
 * and names are then resolved against work.project just before each operation, so every lookup
 * sees what the earlier operations left. The first lookup or operation that fails ends the call
 * with its error, while operations before it have already been applied to the Work. An automation
 * selector is first expanded into concrete lanes and clips, and a row is emptied through
 * clear_row.
 */
#include "agent/tools/write_remove.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "agent/args.hpp"
#include "agent/text/text_args.hpp"
#include "agent/text/text_automation.hpp"
#include "agent/tools/automation_args.hpp"

namespace tavrin::agent {

namespace {

constexpr std::string_view kTool = "remove";

// One call clears rows of a single pattern; both fields are required once rows is given.
struct RowsArg {
  std::string pattern;
  std::vector<std::string> channels;
};

base::ReadResult<RowsArg> read_rows(const Json& v) {
  RowsArg a;
  auto s = base::read_record(
      v, {.expecting = "struct RowsArg", .unknown = base::UnknownFields::refuse},
      {base::Field::required("pattern", a.pattern), base::Field::required("channels", a.channels)});
  if (!s) return std::unexpected(s.error());
  return a;
}

// Field::optional takes a reader for the whole optional member, so read_rows is wrapped to yield
// an optional.
base::ReadResult<std::optional<RowsArg>> read_optional_rows(const Json& v) {
  return base::read_optional(v, &read_rows);
}

// Every list may be absent; remove_tool checks only at its end that at least one of them named
// something.
struct RemoveArgs {
  std::optional<std::vector<std::string>> channels;
  std::optional<std::vector<std::string>> patterns;
  std::optional<RowsArg> rows;
  std::optional<std::vector<automation::AutomationSel>> automation;
};

base::ReadResult<RemoveArgs> read_args(const Json& v) {
  using base::Field;
  RemoveArgs a;
  auto s =
      base::read_record(v, {.expecting = "struct RemoveArgs", .unknown = base::UnknownFields::refuse},
                        {Field::optional("channels", a.channels), Field::optional("patterns", a.patterns),
                         Field::optional("rows", a.rows, &read_optional_rows),
                         Field::optional("automation", a.automation, &automation::read_selectors)});
  if (!s) return std::unexpected(s.error());
  return a;
}

// A recipe counts as content, and steps are compared with a default Step rather than by their on
// flag alone. Sixteen default steps are therefore empty, but a step that is off and differs in
// another field is not.
bool row_is_empty(const model::PatternRow& row) {
  return row.notes.empty() && !row.recipe &&
         std::all_of(row.steps.begin(), row.steps.end(),
                     [](const model::Step& s) { return s == model::Step{}; });
}

// Removes what one selector names, appending the entries.
std::expected<void, Fail> remove_selected(Work& work, const automation::AutomationSel& sel, Json& removed) {
  // A clip id settles the selector here: pattern and target are not looked at when clip is given.
  if (sel.clip) {
    model::ClipId clip(*sel.clip);
    if (work.project.automation_clip(clip) == nullptr)
      return std::unexpected(
          Fail{fmt::format("没有自动化片段 {}；get_automation 列出所有自动化", *sel.clip)});
    removed.push_back(*sel.clip);
    auto applied = work.apply(model::op::RemoveClip{std::move(clip)});
    if (!applied) return std::unexpected(applied.error());
    return {};
  }
  std::optional<model::ParamTarget> target;
  if (sel.target) {
    auto resolved = automation::resolve_target(work.project, *sel.target);
    if (!resolved) return std::unexpected(Fail{resolved.error()});
    target = resolved->target;
  }
  // An unset pattern or target acts as a wildcard in the search below, which is why at least one
  // must be set: with both unset, every lane would match.
  std::optional<model::PatternId> pattern;
  if (sel.pattern) {
    auto found = find_pattern(work.project.patterns, *sel.pattern);
    if (!found) return std::unexpected(Fail{found.error()});
    pattern = *found;
  }
  if (!target && !pattern)
    return std::unexpected(Fail{bad_args(kTool, "automation 的每一项给 clip，或 pattern 和/或 target")});

  // Matches are copied out before the first operation, because apply changes the project that
  // these loops walk.
  std::vector<std::pair<model::PatternId, model::ParamTarget>> lanes;
  for (const auto& p : work.project.patterns) {
    if (pattern && p->id != *pattern) continue;
    for (const auto& lane : p->automation)
      if (!target || lane.target == *target) lanes.emplace_back(p->id, lane.target);
  }
  std::vector<model::ClipId> clips;
  // Playlist clips belong to no pattern, so they match only when target stands alone. For example,
  // {target} takes that parameter's lanes in all patterns plus its clips, while {pattern, target}
  // takes just the lanes in that one pattern.
  if (target && !pattern)
    for (const auto& c : work.project.playlist.automation)
      if (c.target == *target) clips.push_back(c.id);
  // A selector that matches nothing is an error. This includes one whose lanes an earlier selector
  // of the same call already took, such as {pattern} followed by {pattern, target} for the same
  // pattern.
  if (lanes.empty() && clips.empty())
    return std::unexpected(Fail{"没有符合的自动化；get_automation 列出所有自动化"});

  for (auto& [p, t] : lanes) {
    // The entry is built first because the next statement moves p and t into the operation.
    removed.push_back(fmt::format("{}/{}", p.text(), automation::target_text(t)));
    auto applied = work.apply(model::op::RemovePatternAutomation{std::move(p), std::move(t)});
    if (!applied) return std::unexpected(applied.error());
  }
  for (auto& c : clips) {
    removed.push_back(c.text());
    auto applied = work.apply(model::op::RemoveClip{std::move(c)});
    if (!applied) return std::unexpected(applied.error());
  }
  return {};
}

}  // namespace

// The lookup goes through find_pattern, but the operations below build their ids straight from the
// two texts, so callers must pass ids and not names. remove_tool resolves both before it calls.
std::expected<void, Fail> clear_row(Work& work, std::string_view pattern, std::string_view channel) {
  auto found = find_pattern(work.project.patterns, pattern);
  if (!found) return std::unexpected(Fail{found.error()});
  const model::Pattern* p = work.project.pattern(*found);
  auto row = p->rows.find(model::ChannelId(channel));
  if (row == p->rows.end() || row_is_empty(row->second)) return {};
  // The length is copied before the first apply; p and row point into the project and must not be
  // used once it has changed.
  std::uint32_t bars = p->length_bars;
  auto steps =
      work.apply(model::op::SetSteps{model::PatternId(pattern), model::ChannelId(channel), {}, std::nullopt});
  if (!steps) return std::unexpected(steps.error());
  // Bars count from 1 and the range includes its end, so a 4-bar pattern is written over {1, 4}.
  auto notes = work.apply(model::op::WriteNotes{
      model::PatternId(pattern), model::ChannelId(channel), model::BarRange{1, bars}, {}, std::nullopt});
  if (!notes) return std::unexpected(notes.error());
  return {};
}

ToolResult remove_tool(Work& work, const Json& arguments) {
  auto args = parse_with(kTool, arguments, read_args);
  if (!args) return std::unexpected(args.error());
  Json removed = Json::array();

  if (args->automation)
    for (const auto& sel : *args->automation)
      if (auto r = remove_selected(work, sel, removed); !r) return std::unexpected(r.error());

  // Rows are cleared while all channels and patterns of the call still exist, so one call may
  // clear a row and also remove its channel.
  if (args->rows) {
    auto pattern = find_pattern(work.project.patterns, args->rows->pattern);
    if (!pattern) return fail(pattern.error());
    for (const auto& name : args->rows->channels) {
      auto channel = find_channel(work.project.channels, name);
      if (!channel) return fail(channel.error());
      if (auto r = clear_row(work, pattern->text(), channel->text()); !r) return std::unexpected(r.error());
      // The row is listed even when clear_row found nothing to clear.
      removed.push_back(fmt::format("{}/{}", pattern->text(), channel->text()));
    }
  }

  if (args->channels)
    for (const auto& name : *args->channels) {
      // Names are resolved one at a time, so a repeated entry is matched against the channels that
      // are left.
      auto channel = find_channel(work.project.channels, name);
      if (!channel) return fail(channel.error());
      auto applied = work.apply(model::op::RemoveChannel{*channel});
      if (!applied) return std::unexpected(applied.error());
      removed.push_back(channel->text());
    }

  if (args->patterns)
    for (const auto& name : *args->patterns) {
      auto pattern = find_pattern(work.project.patterns, name);
      if (!pattern) return fail(pattern.error());
      auto applied = work.apply(model::op::RemovePattern{*pattern});
      if (!applied) return std::unexpected(applied.error());
      removed.push_back(pattern->text());
    }

  // Empty lists end up here too: {"channels": []} removes nothing and gets the same error as a
  // call without any field.
  if (removed.empty()) return fail(bad_args(kTool, "channels、patterns、rows、automation 至少给一个"));
  Json reply = Json::object();
  reply["removed"] = std::move(removed);
  return reply;
}

// Field names must stay the same as in read_args and read_rows, which refuse any field they do not
// know.
Json remove_schema() {
  namespace s = schema;
  s::Record rows("RowsArg");
  rows.field("pattern", s::pattern_id())
      .field("channels", s::array(s::channel_id()),
             "Channels whose steps and notes are cleared in that pattern.");
  s::Record r("RemoveArgs");
  r.field("channels", s::optional(s::array(s::channel_id())), "Channels to remove (ids or names).")
      .field("patterns", s::optional(s::array(s::pattern_id())), "Patterns to remove (ids or names).")
      .field("rows", s::optional(s::record(std::move(rows))), "Clear rows: {pattern, channels}.")
      .field("automation", automation::selectors_type(),
             "Automation: each {clip} (an automation clip), {pattern, target} (a lane), {pattern} (all lanes "
             "of a "
             "pattern) or {target} (all automation of that parameter).");
  return s::schema_of(r);
}

}  // namespace tavrin::agent
