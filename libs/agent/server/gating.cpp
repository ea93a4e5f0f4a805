/*
 * Helpers that decide how a tool call is gated and word the answers. A call is first resolved to
 * its catalogue row, and a gated one then passes the pause gate or gets a refusal text. The rest
 * builds the undo refusal, the project JSON and the output folder from their arguments alone.
 */
#include "agent/server/gating.hpp"

#include <fmt/format.h>

#include "agent/text/text.hpp"

namespace tavrin::agent {

const ToolRow* gated_row(std::string_view name, const Json& arguments) noexcept {
  if (name == "call_tool" && arguments.is_object()) {
    auto inner = arguments.find("name");
    if (inner != arguments.end() && inner->is_string()) {
      // An unknown inner name falls through to the row of "call_tool" itself.
      if (const ToolRow* row = find_row(inner->get_ref<const std::string&>())) return row;
    }
  }
  return find_row(name);
}

std::optional<std::string> admit_or_refuse(const Gate& gate, std::chrono::steady_clock::duration wait) {
  if (gate.admit(wait)) return std::nullopt;
  if (gate.state() == Gate::State::stopped) return std::string(kStoppedRefusal);
  // Whole seconds, cut down: a wait of 1.9 s is reported as 1.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  return fmt::format("人把 AI 暂停了，等了 {} 秒还没有恢复，这次修改没有执行。", secs);
}

std::string undo_ai_reason(const model::UndoAiError& error) {
  if (error.kind == model::UndoAiError::Kind::NoAiRun) return "历史里没有 AI 的修改可撤销";
  const auto n = error.later_human;
  return fmt::format(
      "AI 的修改之后，人又手动改了 {} 步；撤销 AI 的修改会把这 {} 步也撤掉。确认要这样做就传 "
      "include_later_human: true，否则先问人。",
      n, n);
}

Json project_resource_json(const model::Project& project, const std::optional<std::filesystem::path>& file) {
  Json out = Json::object();
  out["name"] = project.name;
  out["revision"] = project.revision;
  out["file"] = file ? Json(file->string()) : Json(nullptr);
  out["overview"] = project_overview(project);
  return out;
}

std::filesystem::path output_dir_for(const std::optional<std::filesystem::path>& project_file,
                                     const std::filesystem::path& home) {
  // A bare file name has no parent path, so it goes to the home folder's "out" too.
  if (project_file && project_file->has_parent_path()) return project_file->parent_path() / "renders";
  return home / "out";
}

}  // namespace tavrin::agent
