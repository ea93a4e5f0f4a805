/*
 * Creates, copies, renames and resizes patterns by turning the agent's arguments into model
 * operations. Both handlers read the arguments strictly, resolve a pattern given by id or name,
 * apply their operations to the work and finish in pattern_reply. The reply is read back from the
 * work after the last operation, so it shows the resulting name and length, not the requested
 * ones. The order matters when copying: the copy must exist before it can be resized.
 */
#include "agent/tools/write_pattern.hpp"

#include "agent/args.hpp"
#include "agent/text/text_args.hpp"

namespace tavrin::agent {

namespace {

using base::Field;

// copy_of decides which operation runs: with it the pattern is duplicated, without it a new one is
// added. The other two fields apply in both cases.
struct AddPatternArgs {
  std::optional<std::string> name;
  std::optional<std::uint32_t> bars;
  std::optional<std::string> copy_of;
};

// Unknown fields are refused, so a misspelt "copyof" is an error and does not quietly produce an
// empty pattern.
base::ReadResult<AddPatternArgs> read_add(const Json& v) {
  AddPatternArgs a;
  auto s =
      base::read_record(v, {.expecting = "struct AddPatternArgs", .unknown = base::UnknownFields::refuse},
                        {Field::optional("name", a.name), Field::optional("bars", a.bars),
                         Field::optional("copy_of", a.copy_of)});
  if (!s) return std::unexpected(s.error());
  return a;
}

struct SetPatternArgs {
  std::string pattern;
  std::optional<std::string> name;
  std::optional<std::uint32_t> bars;
};

base::ReadResult<SetPatternArgs> read_set(const Json& v) {
  SetPatternArgs a;
  auto s =
      base::read_record(v, {.expecting = "struct SetPatternArgs", .unknown = base::UnknownFields::refuse},
                        {Field::required("pattern", a.pattern), Field::optional("name", a.name),
                         Field::optional("bars", a.bars)});
  if (!s) return std::unexpected(s.error());
  return a;
}

ToolResult pattern_reply(const Work& work, const model::PatternId& id) {
  const model::Pattern* p = work.project.pattern(id);
  // Borrows find_pattern's error text for an id the project does not hold, so the wording matches
  // that of the argument lookup.
  if (p == nullptr) return fail(find_pattern(work.project.patterns, id.text()).error());
  Json reply = Json::object();
  reply["pattern"] = p->id.text();
  reply["name"] = p->name;
  reply["bars"] = p->length_bars;
  return reply;
}

}  // namespace

ToolResult add_pattern_tool(Work& work, const Json& arguments) {
  auto args = parse_with("add_pattern", arguments, read_add);
  if (!args) return std::unexpected(args.error());
  std::expected<model::Outcome, Fail> added;
  if (args->copy_of) {
    auto source = find_pattern(work.project.patterns, *args->copy_of);
    if (!source) return fail(source.error());
    // The duplicate operation takes a name but no length, so a requested length has to wait for
    // the resize step below.
    added = work.apply(model::op::DuplicatePattern{*source, args->name});
  } else {
    // Both values go on as optionals; when one is absent, choosing the default is left to the
    // operation.
    added = work.apply(model::op::AddPattern{args->name, args->bars});
  }
  if (!added) return std::unexpected(added.error());
  // The new pattern's id is not known beforehand and is taken from the outcome of whichever
  // operation ran.
  auto id = touched_pattern(*added);
  if (!id) return fail("内部错误：Pattern 没有建出来");
  if (args->copy_of && args->bars) {
    // The empty name leaves the copy's name alone; only its length is set.
    auto resized = work.apply(model::op::SetPattern{*id, std::nullopt, args->bars});
    if (!resized) return std::unexpected(resized.error());
  }
  return pattern_reply(work, *id);
}

ToolResult set_pattern_tool(Work& work, const Json& arguments) {
  constexpr std::string_view tool = "set_pattern";
  auto args = parse_with(tool, arguments, read_set);
  if (!args) return std::unexpected(args.error());
  auto id = find_pattern(work.project.patterns, args->pattern);
  if (!id) return fail(id.error());
  // Without either value there is nothing to change. Checked after the lookup, so an unknown
  // pattern is reported first.
  if (!args->name && !args->bars) return fail(bad_args(tool, "name 和 bars 至少给一个"));
  auto applied = work.apply(model::op::SetPattern{*id, args->name, args->bars});
  if (!applied) return std::unexpected(applied.error());
  return pattern_reply(work, *id);
}

Json add_pattern_schema() {
  namespace s = schema;
  // No field is required, so a call with an empty object is valid and adds a pattern with the
  // defaults.
  s::Record r("AddPatternArgs");
  r.field("name", s::optional(s::string()))
      .field("bars", s::optional(s::uint32()), "Length in bars, 1–64 (default 1).")
      .field("copy_of", s::optional(s::pattern_id()), "Copy this pattern (id or name) with all its rows.");
  return s::schema_of(r);
}

Json set_pattern_schema() {
  namespace s = schema;
  s::Record r("SetPatternArgs");
  r.field("pattern", s::pattern_id(), "Pattern id (p1) or name.")
      .field("name", s::optional(s::string()))
      .field("bars", s::optional(s::uint32()), "Length in bars, 1–64.");
  return s::schema_of(r);
}

}  // namespace tavrin::agent
