// The one place that assembles the agent's full tool catalogue: every row of the 54-tool table joined
// with the handler and schema its tool family provides (read tools, the editing tools of structure and
// content, automation, theory, listen/export/project files, presets and the general tools), plus the text
// views the revision guard answers with. Program start-up (the application, tavrin-cli) calls
// `all_tools()` or `install_all_tools()`; rows whose family is not linked yet are reported in `missing`
// and left out of the running catalogue (calling them answers "no such tool").
//
// Threads: building is pure; `install_all_tools` installs the result for the whole process.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/catalog/catalog.hpp"
#include "agent/toolpath.hpp"

namespace tavrin::agent {

// The implementation of a catalogue row from whichever family provides it; none when no family does.
std::optional<ToolImpl> tool_impl(std::string_view name);

struct AllTools {
  Catalogue catalogue;               // the implemented rows in table order, with the text views
  std::vector<std::string> missing;  // names of the rows still without an implementation, table order
  bool complete() const { return missing.empty(); }
};

// The full catalogue (through `assemble` when every row is implemented).
AllTools all_tools();

// Installs `all_tools().catalogue` for every later call; gives the names still missing.
std::vector<std::string> install_all_tools();

}  // namespace tavrin::agent
