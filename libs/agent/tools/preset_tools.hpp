// The preset tools: save_preset (a channel's instrument, one effect or a strip's whole chain into the
// user's library), list_presets (factory and user presets with a summary, filtered by kind and words),
// delete_preset and rename_preset (the user's own presets), and apply_preset (an editing tool that puts
// a preset onto a channel, an effect or a strip). The library lives outside every project, in the
// folder `Host::presets_dir` names (apply_preset: the work's presets folder).
//
// Threads: the handlers run where the tool call path runs them; each call reads the folder again.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "agent/catalog/catalog.hpp"
#include "agent/host.hpp"
#include "agent/reply.hpp"
#include "agent/toolpath.hpp"

namespace tavrin::agent::presets {

std::expected<Outcome, Fail> save_preset(Host& host, const Json& args);
std::expected<ReadResult, Fail> list_presets(Host& host, const Json& args);
std::expected<Outcome, Fail> delete_preset(Host& host, const Json& args);
std::expected<Outcome, Fail> rename_preset(Host& host, const Json& args);
std::expected<Json, Fail> apply_preset(Work& work, const Json& args);

Json save_preset_schema();
Json list_presets_schema();
Json delete_preset_schema();
Json rename_preset_schema();
Json apply_preset_schema();

// The handler and schema of one of these five tools by its catalogue name; none for any other name.
std::optional<ToolImpl> preset_tool_impl(std::string_view name);

}  // namespace tavrin::agent::presets
