// The short Chinese lines that show an agent's tool calls in the activity log and the agent status: the
// step text of one finished call, and the small text helpers the pump and the window share (a mixer
// strip's display name, the bar range of a call, a one-line reason).
//
// Threads: the UI thread; nothing here fails (missing pieces drop out of the text).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_read.hpp"
#include "model/ops.hpp"
#include "model/project.hpp"

namespace tavrin::app {

std::string step_text(const model::Project& project, std::string_view tool, const base::Json& args,
                      const std::vector<model::ObjectRef>& touched);
std::string short_verb(std::string_view tool);
std::string strip_name(const model::Project& project, model::MixerTrackRef strip);
// "第{}小节" from the argument "bars"; none when it gives nothing.
std::optional<std::string> bars_text(const base::Json& args);
// The first line, trimmed, cut to 80 characters with "…" when longer.
std::string reason(std::string_view text);
// The distinct rows of the touched rows and notes, first seen first.
std::vector<std::pair<model::PatternId, model::ChannelId>> touched_rows(
    const std::vector<model::ObjectRef>& touched);
// The catalogue title of a tool, the name itself when the catalogue lacks it.
std::string tool_title(std::string_view tool);

}  // namespace tavrin::app
