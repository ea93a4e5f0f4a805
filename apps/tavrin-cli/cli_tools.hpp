// The tool catalogue as tavrin-cli runs it: every row of the 54-tool table whose tool family provides an
// implementation, with the text views the revision guard answers with. Rows without an implementation
// are left out of the running catalogue (calling them answers "no such tool"), while the listings of
// "tools", "find" and "sig" still show them from the table.
//
// Threads: building is pure; `install_cli_catalogue` installs the result for the whole process.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/catalog/catalog.hpp"
#include "agent/toolpath.hpp"

namespace tavrin::agent::cli {

// Where a row's implementation may come from (tried in order).
using ImplSource = std::function<std::optional<ToolImpl>(std::string_view name)>;

// The tool families linked into tavrin-cli: every family of the full catalogue.
std::vector<ImplSource> linked_tool_families();

// The running catalogue of the rows that have an implementation, in table order.
Catalogue cli_catalogue(const std::vector<ImplSource>& sources = linked_tool_families());

// Installs `cli_catalogue()` for every later call.
void install_cli_catalogue();

// The recipe description of theory_render for "sig" ({"recipes": ..., "values": ...}); none when the
// theory tools are not linked.
std::optional<base::Json> recipe_help();

}  // namespace tavrin::agent::cli
