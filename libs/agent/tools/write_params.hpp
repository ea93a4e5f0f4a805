// The parameter tool `set_params` (some parameters of one channel's instrument or of one effect slot, by
// id) and the two readers of an agent's parameter object that the effect chain tool shares:
// `resolve_params` (values, choice names, "on"/"off", number texts, factory presets, a time-effect step
// pattern → a parameter map) and `with_sidechain` (a compressor's trigger strip by number or name → the
// number the model stores).
//
// Threads: pure functions of their arguments and the work; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "agent/tools/write_frame.hpp"
#include "model/ops.hpp"
#include "model/params.hpp"
#include "model/project.hpp"

namespace tavrin::agent {

// The parameter object read against one descriptor table: presets and the time-effect pattern first,
// then each explicit key in order (a later value replaces an earlier one). Nothing is clamped or
// rounded here. Errors start with `owner` ("通道 ch1", "效果 fx2", "Compressor").
std::expected<model::ParamMap, std::string> resolve_params(std::string_view owner,
                                                           model::ParamTable descriptors, const Json& params);

// A copy of `params` in which a compressor's "sidechain" (a strip number or name, "none", 0, null, false)
// is the number the model stores (strip number from 1, 0 for no trigger). Other kinds: an unchanged copy.
std::expected<Json, std::string> with_sidechain(
    const std::vector<model::Shared<model::MixerTrack>>& mixer_tracks, model::EffectKind kind,
    const Json& params);

// The handler of set_params: {"channel": id} or {"effect": id}.
ToolResult set_params(Work& work, const Json& args);
// Its published argument schema.
Json set_params_schema();

}  // namespace tavrin::agent
