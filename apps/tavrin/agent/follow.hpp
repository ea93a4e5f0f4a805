// Where the window goes after an agent's call to show what changed.
//
// Threads: the UI thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "agent/link.hpp"

namespace tavrin::app {

std::optional<FollowTarget> follow_target(const model::Project& project, std::string_view tool,
                                          const base::Json& args, const std::vector<model::ObjectRef>& touched);

}  // namespace tavrin::app
