/*
 * Looks a tool name up in one family after another and builds the catalogue from the answers.
 * all_tools first tries to assemble the whole table at once; when that fails it goes row by row,
 * so one absent tool costs its own row and not the rest.
 */
#include "agent/tools/tools_all.hpp"

#include <memory>

#include "agent/tools/general.hpp"
#include "agent/tools/listen_tools.hpp"
#include "agent/tools/mix_check.hpp"
#include "agent/tools/preset_tools.hpp"
#include "agent/tools/readtools.hpp"
#include "agent/tools/theory_read.hpp"
#include "agent/tools/theory_render.hpp"
#include "agent/tools/write_automation.hpp"
#include "agent/tools/write_content.hpp"
#include "agent/tools/write_structure.hpp"

namespace tavrin::agent {

std::optional<ToolImpl> tool_impl(std::string_view name) {
  using Family = std::optional<ToolImpl> (*)(std::string_view);
  // The order matters only for a name that two families answer: the one listed first wins.
  static constexpr Family kFamilies[] = {
      read_tool_impl,
      structure_tool_impl,
      content_tool_impl,
      automation_tool_impl,
      theory_tool_impl,
      theory_read_tool_impl,
      listen_tool_impl,
      mix::mix_tool_impl,
      presets::preset_tool_impl,
      general::general_tool_impl,
  };
  for (Family family : kFamilies) {
    if (auto impl = family(name)) return impl;
  }
  return std::nullopt;
}

AllTools all_tools() {
  AllTools out;
  out.catalogue.views = text_views();
  auto full = assemble([](const ToolRow& row) { return tool_impl(row.name); });
  if (full) {
    out.catalogue.tools = std::move(*full);
    return out;
  }
  for (const ToolRow& row : tool_rows()) {
    auto impl = tool_impl(row.name);
    // A row without a handler gets an empty error here, so it ends in `missing` just like a row
    // that to_spec refuses.
    auto spec = impl ? to_spec(row, std::move(*impl)) : std::unexpected(std::string());
    if (spec)
      out.catalogue.tools.push_back(std::move(*spec));
    else
      out.missing.emplace_back(row.name);
  }
  return out;
}

std::vector<std::string> install_all_tools() {
  AllTools all = all_tools();
  // Moves out only the catalogue member; `missing` stays intact for the return.
  install_catalogue(std::make_shared<const Catalogue>(std::move(all.catalogue)));
  return std::move(all.missing);
}

}  // namespace tavrin::agent
