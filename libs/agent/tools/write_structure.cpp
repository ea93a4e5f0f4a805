/*
 * Looks up a tool name in a constant table and returns its handler and schema function wrapped as
 * a ToolImpl. The name must match exactly, including case.
 */
#include "agent/tools/write_structure.hpp"

#include "agent/tools/write_arrange.hpp"
#include "agent/tools/write_channel.hpp"
#include "agent/tools/write_markers.hpp"
#include "agent/tools/write_pattern.hpp"
#include "agent/tools/write_project.hpp"
#include "agent/tools/write_remove.hpp"

namespace tavrin::agent {

std::optional<ToolImpl> structure_tool_impl(std::string_view name) {
  struct Entry {
    std::string_view name;
    ToolResult (*handler)(Work&, const Json&);
    Json (*schema)();
  };
  // Plain function pointers let the table be constexpr, which std::function members would not;
  // they are wrapped only for the entry that matches. A new tool needs its name, handler and
  // schema together in one row.
  static constexpr Entry kEntries[] = {
      {"set_project", set_project_tool, set_project_schema},
      {"add_channel", add_channel_tool, add_channel_schema},
      {"set_channel", set_channel_tool, set_channel_schema},
      {"set_instrument", set_instrument_tool, set_instrument_schema},
      {"add_pattern", add_pattern_tool, add_pattern_schema},
      {"set_pattern", set_pattern_tool, set_pattern_schema},
      {"remove", remove_tool, remove_schema},
      {"arrange", arrange_tool, arrange_schema},
      {"set_markers", set_markers_tool, set_markers_schema},
  };
  for (const auto& e : kEntries)
    if (e.name == name) return ToolImpl{WriteHandler(e.handler), std::function<Json()>(e.schema)};
  return std::nullopt;
}

}  // namespace tavrin::agent
