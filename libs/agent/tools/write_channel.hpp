// The channel editing tools: add_channel (a new channel from a sound identifier or an instrument
// object), set_channel (name, gain, pan, mute, solo, mixer strip, colour, rack position) and
// set_instrument (a channel's sound), with `add_sound_channel`, the step other tools use to create a
// channel from a sound identifier, and `instrument_schema`, the schema of the instrument argument object.
//
// Threads: runs on the call path's thread; no state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "agent/reply.hpp"
#include "agent/tools/write_frame.hpp"

namespace tavrin::agent {

// Creates a channel from a sound identifier in the work: applies exactly one add_channel (appended to the
// rack, palette colour, `name` or the sound's own name, insert strip `strip` counted from 0 or the
// default strip) and passes the resolver's warning on. The strip must exist (callers check it). Fails
// with the resolver's text or the translated operation error.
std::expected<model::ChannelId, Fail> add_sound_channel(Work& work, std::string_view sound,
                                                        std::optional<std::string> name,
                                                        std::optional<std::size_t> strip);

// The schema of the instrument argument object: {"type": "object", "description": <three examples>}.
Json instrument_schema();

ToolResult add_channel_tool(Work& work, const Json& arguments);
ToolResult set_channel_tool(Work& work, const Json& arguments);
ToolResult set_instrument_tool(Work& work, const Json& arguments);

Json add_channel_schema();
Json set_channel_schema();
Json set_instrument_schema();

}  // namespace tavrin::agent
