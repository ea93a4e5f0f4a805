// The effect chain tool `set_effects`: an agent declares the whole chain of one mixer strip; slots at the
// front whose kinds already match keep their ids and change only what differs, everything from the first
// differing kind is removed and added anew, so declaring the chain that is there changes nothing.
// `chain_ids` lists a chain's effect ids (also used by the preset application tool).
//
// Threads: pure functions of their arguments and the work; any thread.
#pragma once

#include <string>
#include <vector>

#include "agent/tools/write_frame.hpp"
#include "model/project.hpp"

namespace tavrin::agent {

// The effect ids of a chain, in chain order.
std::vector<std::string> chain_ids(const std::vector<model::EffectSlot>& slots);

// The handler of set_effects: {"track": "m3" | "master", "effects": [ids after the edit]}.
ToolResult set_effects(Work& work, const Json& args);
// Its published argument schema.
Json set_effects_schema();

}  // namespace tavrin::agent
