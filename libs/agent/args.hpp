// Tool arguments and their published schemas: `parse` reads a tool's argument record and turns any
// reading error into the one agent-facing text of `bad_args` (which names the valid fields and shows the
// tool's example); `input_schema` is the schema a tool publishes (editing tools gain "revision"); `slim`
// strips a generated schema of what agents do not need; `obj` builds an object from pairs.
//
// Threads: any; `bad_args` reads the installed catalogue.
#pragma once

#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "agent/reply.hpp"
#include "agent/toolpath.hpp"
#include "base/json_read.hpp"

namespace tavrin::agent {

// The text that explains wrong arguments: "{tool} 的参数不对：{problem}。合法字段：{fields}。正确的例子：
// {example}" for a tool of the catalogue (required fields marked "（必填）"), "参数不对：{problem}"
// otherwise.
std::string bad_args(std::string_view tool, std::string_view problem);

// Reads a tool's argument record with `reader` ((const Json&) -> base::ReadResult<T>); null reads as an
// empty object. A reading error becomes a Fail with `bad_args` of the reader's message cut before
// ", expected one of".
template <class R>
auto parse_with(std::string_view tool, const Json& arguments, R&& reader)
    -> std::expected<typename std::invoke_result_t<R&, const Json&>::value_type, Fail> {
  static const Json kEmptyObject = Json::object();
  const Json& value = arguments.is_null() ? kEmptyObject : arguments;
  auto record = reader(value);
  if (!record)
    return std::unexpected(Fail{bad_args(tool, base::cut_before_one_of(record.error().message()))});
  return std::move(*record);
}

// The same with the record's own reader, base::JsonRead<T>.
template <class T>
std::expected<T, Fail> parse(std::string_view tool, const Json& arguments) {
  return parse_with(tool, arguments, [](const Json& v) { return base::JsonRead<T>::read(v); });
}

// The arguments of a tool that takes none: every field is refused ("unknown field `x`, there are no
// fields").
struct NoArgs {};

// The schema a tool publishes: `schema` unchanged, except that editing tools (Access::edits) gain the
// property "revision" (not required).
Json input_schema(Json schema, Access access);
Json input_schema(const ToolSpec& tool);

// The description of the "revision" property of editing tools.
inline constexpr std::string_view kRevisionDescription =
    "Revision your view is based on (from an earlier result). If the project changed since, the edit is "
    "refused and you get what changed.";

// A JSON object from pairs in order: null values are left out, a repeated key replaces the earlier value
// in place.
Json obj(std::initializer_list<std::pair<std::string_view, Json>> pairs);

}  // namespace tavrin::agent

namespace tavrin::base {
template <>
struct JsonRead<agent::NoArgs> {
  static ReadResult<agent::NoArgs> read(const Json& v);
};
}  // namespace tavrin::base
