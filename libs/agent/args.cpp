#include "agent/args.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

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
    it = schema.find("properties");
  }
  Json revision = Json::object();
  revision["type"] = "integer";
  revision["description"] = std::string(kRevisionDescription);
  (*it)["revision"] = std::move(revision);
  return schema;
}

Json input_schema(const ToolSpec& tool) {
  Json schema = tool.schema ? tool.schema() : Json::object({{"type", "object"}, {"properties", Json::object()}});
  return input_schema(std::move(schema), tool.access);
}

namespace {

// Adds the members of `from` that `into` does not have yet, at the end.
void merge_missing(Json& into, const Json& from) {
  for (const auto& [key, value] : from.items())
    if (!into.contains(key)) into[key] = value;
}

bool is_zero_number(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() == 0;
  if (v.is_number_integer()) return v.get<std::int64_t>() == 0;
  if (v.is_number_float()) return v.get<double>() == 0.0;
  return false;
}

}  // namespace

void slim(Json& node, const Json& definitions, int depth) {
  if (node.is_array()) {
    for (auto& element : node) slim(element, definitions, depth);
    return;
  }
  if (!node.is_object()) return;

  node.erase("format");
  if (auto it = node.find("minimum"); it != node.end() && is_zero_number(*it)) node.erase(it);

  bool keep_null = false;
  if (auto it = node.find("description"); it != node.end() && it->is_string())
    keep_null = it->get_ref<const std::string&>().find("null") != std::string::npos;

  if (!keep_null) {
    if (auto it = node.find("type"); it != node.end() && it->is_array()) {
      Json kept = Json::array();
      for (auto& item : *it)
        if (!(item.is_string() && item.get_ref<const std::string&>() == "null")) kept.push_back(std::move(item));
      if (kept.size() == 1) *it = std::move(kept[0]);
      else *it = std::move(kept);
    }
    if (auto it = node.find("default"); it != node.end() && it->is_null()) node.erase(it);
    for (const char* member : {"anyOf", "oneOf"}) {
      auto it = node.find(member);
      if (it == node.end() || !it->is_array()) continue;
      Json kept = Json::array();
      for (auto& item : *it) {
        bool null_item = item.is_object() && item.contains("type") && item["type"].is_string() &&
                         item["type"].get_ref<const std::string&>() == "null";
        if (!null_item) kept.push_back(std::move(item));
      }
      if (kept.size() == 1) {
        Json only = std::move(kept[0]);
        node.erase(member);
        if (only.is_object()) merge_missing(node, only);
      } else {
        *it = std::move(kept);
      }
    }
  }

  if (depth < 16) {
    if (auto it = node.find("$ref"); it != node.end() && it->is_string()) {
      const std::string& ref = it->get_ref<const std::string&>();
      std::size_t slash = ref.rfind('/');
      std::string name = slash == std::string::npos ? ref : ref.substr(slash + 1);
      if (definitions.is_object()) {
        auto def = definitions.find(name);
        if (def != definitions.end() && def->is_object()) {
          Json copy = *def;
          node.erase("$ref");
          merge_missing(node, copy);
        }
      }
    }
  }

  node.erase("format");

  for (auto& [key, value] : node.items()) {
    if (key == "properties" && value.is_object()) {
      for (auto& [name, property] : value.items()) slim(property, definitions, depth + 2);
    } else {
      slim(value, definitions, depth + 1);
    }
  }
}

Json obj(std::initializer_list<std::pair<std::string_view, Json>> pairs) {
  Json out = Json::object();
  for (const auto& [key, value] : pairs) {
    if (value.is_null()) continue;
    out[std::string(key)] = value;
  }
  return out;
}

}  // namespace tavrin::agent

namespace tavrin::base {
ReadResult<agent::NoArgs> JsonRead<agent::NoArgs>::read(const Json& v) {
  auto status = read_record(v, {.expecting = "struct NoArgs", .unknown = UnknownFields::refuse},
                            std::span<const Field>());
  if (!status) return std::unexpected(std::move(status.error()));
  return agent::NoArgs{};
}
}  // namespace tavrin::base
