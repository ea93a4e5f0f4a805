// The mixer tool `set_mixer`: one strip (or the master, or a strip added at the end) renamed, its fader,
// pan, mute and solo set, its output routed into another strip or back to the master, its send-track flag,
// its sends added, changed or removed, and its mix lock; `routing_json` describes a strip's routing.
//
// Threads: pure functions of their arguments and the work; any thread.
#pragma once

#include "agent/tools/write_frame.hpp"
#include "model/project.hpp"

namespace tavrin::agent {

// {"output": "master" | {"track", "name"}, "sends": [{"to", "name", "level_db", "pre"}], "is_send"} of the
// strip; null for an insert index beyond the mixer. Levels are rounded to two decimals.
Json routing_json(const model::Project& project, model::MixerTrackRef strip);

// The handler of set_mixer: {"track": number from 1 | "master"} and "routing" when routing was asked for.
ToolResult set_mixer(Work& work, const Json& args);
// Its published argument schema.
Json set_mixer_schema();

}  // namespace tavrin::agent
