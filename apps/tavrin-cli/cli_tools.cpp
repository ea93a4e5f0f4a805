/*
 * Builds the tool catalogue by joining the rows of the tool table with the implementations its
 * sources offer, and installs it for the process. Installation comes before any call that should
 * find these tools.
 */
#include "tavrin-cli/cli_tools.hpp"

#include "agent/tools/readtools.hpp"
#include "agent/tools/theory_render.hpp"
#include "agent/tools/tools_all.hpp"

namespace tavrin::agent::cli {

std::vector<ImplSource> linked_tool_families() {
  return {[](std::string_view name) { return tool_impl(name); }};
}

Catalogue cli_catalogue(const std::vector<ImplSource>& sources) {
  Catalogue catalogue;
  for (const ToolRow& row : tool_rows()) {
    for (const auto& source : sources) {
      auto impl = source(row.name);
      if (!impl) continue;
      // The first source that answers decides the row: the `break` follows even when `to_spec`
      // yields nothing.
      if (auto spec = to_spec(row, std::move(*impl))) catalogue.tools.push_back(std::move(*spec));
      break;
    }
  }
  catalogue.views = text_views();
  return catalogue;
}

void install_cli_catalogue() {
  install_catalogue(std::make_shared<const Catalogue>(cli_catalogue()));
}

std::optional<base::Json> recipe_help() {
  return agent::recipe_help();
}

}  // namespace tavrin::agent::cli
