// What every dispatcher shares about holding agent edits for the human and answering a few host
// questions the same way: which catalogue row a call is gated as (a call of "call_tool" as the tool it
// names), the pause gate's admission with its refusal texts, the words for a refused undo of the agent's
// run, and the JSON of the project resource.
//
// Threads: any thread; `admit_or_refuse` blocks the calling thread while the gate is paused.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/catalog/catalog.hpp"
#include "agent/host.hpp"
#include "model/history.hpp"
#include "model/project.hpp"

namespace tavrin::agent {

inline constexpr std::string_view kStoppedRefusal =
    "人按了停止：AI 的修改被拒绝，等人恢复后再试。读取类工具不受影响。";

// The row a call is gated and held as: for "call_tool" the row of the tool named by its "name"
// argument (when that is a known tool), else the row of `name`; null for a name that is not a tool.
const ToolRow* gated_row(std::string_view name, const Json& arguments) noexcept;

// Whether a call of that row waits at the pause gate (every row that is not read-only).
inline bool gated(const ToolRow* row) noexcept {
  return row != nullptr && row->access != Access::read_only;
}

// Passes the gate: none when the call may go on; otherwise the refusal text (stopped, or still paused
// after `wait`).
std::optional<std::string> admit_or_refuse(const Gate& gate, std::chrono::steady_clock::duration wait);

// The text of a refused undo of the agent's latest run.
std::string undo_ai_reason(const model::UndoAiError& error);

// The project resource: {"name", "revision", "file" (text or null), "overview"} in this order.
Json project_resource_json(const model::Project& project, const std::optional<std::filesystem::path>& file);

// The folder renders and exports go to: beside the project file in "renders", else `home`/"out".
std::filesystem::path output_dir_for(const std::optional<std::filesystem::path>& project_file,
                                     const std::filesystem::path& home);

}  // namespace tavrin::agent
