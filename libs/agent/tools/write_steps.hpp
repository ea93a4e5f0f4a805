// The step row tool `set_steps`: one text line per row ("K: x...x...x...x...", "ch2: ....x... *4") replaces
// that row's steps in one pattern; rolls inside a step are written as short notes beside the steps; a
// drum letter that no channel answers to creates a drum channel. Also the two steps other tools share:
// `resolve_row` (a row name to a channel, creating drum channels) and `grow_pattern` (lengthen a pattern
// that written material needs).
//
// Threads: pure functions of their arguments and the work; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "agent/tools/write_frame.hpp"
#include "model/ids.hpp"

namespace tavrin::agent {

// The channel a row name means: a channel id, a drum letter (K S C H O R T1 T2 T3 CR RD P, any case;
// the first channel with that drum role, else by name, else a new drum channel), or a channel name.
// `second` is true when a channel was created.
std::expected<std::pair<model::ChannelId, bool>, std::string> resolve_row(Work& work, std::string_view row);

// Makes the pattern (found like an agent's pattern argument; callers pass its id) at least `bars` bars
// long, with the warning "{} 从 {} 小节加长到 {} 小节"; more than 64 bars fails. Never shrinks.
std::expected<void, std::string> grow_pattern(Work& work, std::string_view pattern, std::uint64_t bars);

// The handler of set_steps: {"pattern", "rows": {row: channel id}, "created": [ids] when any}.
ToolResult set_steps(Work& work, const Json& args);
// Its published argument schema.
Json set_steps_schema();

}  // namespace tavrin::agent
