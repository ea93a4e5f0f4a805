/*
 * Builds the schema a tool publishes and the error text for wrong arguments, both from the tool's
 * catalogue row. bad_args goes through the same input_schema call as publishing does, so the
 * fields it lists include "revision" for editing tools.
 */
#include "agent/args.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace tavrin::agent {

std::string bad_args(std::string_view tool, std::string_view problem) {
  auto cat = catalogue();
  const ToolSpec* row = find_spec(*cat, tool);
  if (!row) return fmt::format("参数不对：{}", problem);
  Json schema = input_schema(*row);
  std::vector<std::string> required;
  if (auto it = schema.find("required"); it != schema.end() && it->is_array())
    for (const auto& item : *it)
      if (item.is_string()) required.push_back(item.get<std::string>());
  std::vector<std::string> keys;
  if (auto it = schema.find("properties"); it != schema.end() && it->is_object())
    for (const auto& [key, value] : it->items()) keys.push_back(key);
  // Follows the process-wide key order: sorted by name here, otherwise the order in which the
  // schema gives its properties.
  if (json_key_order() == base::KeyOrder::sorted) std::sort(keys.begin(), keys.end());
  std::string fields;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) fields += "、";
    fields += keys[i];
    if (std::find(required.begin(), required.end(), keys[i]) != required.end()) fields += "（必填）";
  }
  return fmt::format("{} 的参数不对：{}。合法字段：{}。正确的例子：{}", tool, problem, fields, row->example);
}

Json input_schema(Json schema, Access access) {
  if (access != Access::edits) return schema;
  if (!schema.is_object()) return schema;
  auto it = schema.find("properties");
  if (it == schema.end() || !it->is_object()) {
    schema["properties"] = Json::object();
    // The earlier iterator was end() or pointed at a value that was no object, so it is looked up
    // again after the assignment.
    it = schema.find("properties");
  }
  Json revision = Json::object();
  revision["type"] = "integer";
  revision["description"] = std::string(kRevisionDescription);
  (*it)["revision"] = std::move(revision);
  return schema;
}

Json input_schema(const ToolSpec& tool) {
  Json schema =
      tool.schema ? tool.schema() : Json::object({{"type", "object"}, {"properties", Json::object()}});
  return input_schema(std::move(schema), tool.access);
}

Json obj(std::initializer_list<std::pair<std::string_view, Json>> pairs) {
  Json out = Json::object();
  for (const auto& [key, value] : pairs) {
    // A null neither adds a key nor clears one: {"a", 1} followed by {"a", null} keeps 1.
    if (value.is_null()) continue;
    out[std::string(key)] = value;
  }
  return out;
}

}  // namespace tavrin::agent

namespace tavrin::base {
ReadResult<agent::NoArgs> JsonRead<agent::NoArgs>::read(const Json& v) {
  // With an empty field list and unknown fields refused, the only object that passes is an empty
  // one.
  auto status = read_record(v, {.expecting = "struct NoArgs", .unknown = UnknownFields::refuse},
                            std::span<const Field>());
  if (!status) return std::unexpected(std::move(status.error()));
  return agent::NoArgs{};
}
}  // namespace tavrin::base
