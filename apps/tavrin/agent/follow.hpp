// Where the window goes after an agent's call to show what changed.
//
// Threads: the UI thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/link.hpp"

namespace tavrin::app {

std::optional<FollowTarget> follow_target(const model::Project& project, std::string_view tool,
                                          const base::Json& args,
                                          const std::vector<model::ObjectRef>& touched);

// The status line that names the mixer strip, effect or instrument a followed target asks the mixer
// panel to show: "Agent 改了混音轨 2 贝斯", "Agent 改了主输出 · 压缩器", "Agent 改了鼓组的乐器"; none
// without a focus or when the object is gone.
std::optional<std::string> focus_text(const model::Project& project, const FollowTarget& target);

}  // namespace tavrin::app
