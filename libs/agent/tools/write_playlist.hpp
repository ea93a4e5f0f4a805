// The playlist track tool `set_playlist_track`: rename, mute, move or remove a playlist track (numbered
// from 1), or add one at the end or at a place; clips go with their tracks.
//
// Threads: pure functions of their arguments and the work; any thread.
#pragma once

#include "agent/tools/write_frame.hpp"

namespace tavrin::agent {

// The handler of set_playlist_track.
ToolResult set_playlist_track(Work& work, const Json& args);
// Its published argument schema.
Json set_playlist_track_schema();

}  // namespace tavrin::agent
