/*
 * Finds a tool's handler and schema builder by name in a constant table and wraps the two function
 * pointers in a ToolImpl.
 */
#include "agent/tools/listen_tools.hpp"

#include <functional>
#include <optional>
#include <string_view>

#include "agent/catalog/schema_builder.hpp"

// The listen, export and project-file tools by name: each handler and its schema (one file per tool).

namespace tavrin::agent {

std::optional<ToolImpl> listen_tool_impl(std::string_view name) {
  using namespace listen;
  struct Entry {
    std::string_view name;
    std::expected<Outcome, Fail> (*handler)(Host&, const Json&);
    Json (*schema)();
  };
  // Rows are positional: name, handler, schema. A tool without a row here is not found by this
  // lookup, even if its handler is declared. The stop row borrows the shared schema for tools
  // without arguments.
  static constexpr Entry kEntries[] = {
      {"render", render_tool, render_schema},
      {"analyze_audio", analyze_audio_tool, analyze_audio_schema},
      {"compare", compare_tool, compare_schema},
      {"snapshot_image", snapshot_image_tool, snapshot_image_schema},
      {"play_range", play_range_tool, play_range_schema},
      {"stop", stop_tool, schema::no_args_schema},
      {"export", export_tool, export_schema},
      {"save_project", save_project_tool, save_project_schema},
      {"open_project", open_project_tool, open_project_schema},
      {"new_project", new_project_tool, new_project_schema},
  };
  // The match is exact and case-sensitive: "Render" falls through to nullopt.
  for (const auto& e : kEntries)
    if (e.name == name) return ToolImpl{CustomHandler(e.handler), std::function<Json()>(e.schema)};
  return std::nullopt;
}

}  // namespace tavrin::agent
