/*
 * Makes every changing call on a ViewHost throw std::logic_error, and decides from the tool table
 * whether a call only reads.
 */
#include "agent/view_host.hpp"

#include <stdexcept>

#include "agent/catalog/catalog.hpp"

namespace tavrin::agent {

namespace {

// Being noreturn, it lets the overrides below end without returning a value.
[[noreturn]] void refuse() {
  throw std::logic_error("a read-only call tried to change the project");
}

}  // namespace

std::expected<std::vector<model::Outcome>, model::BatchError> ViewHost::edit(std::string,
                                                                             std::vector<model::Op>) {
  refuse();
}
std::optional<model::StepInfo> ViewHost::undo() {
  refuse();
}
std::optional<model::StepInfo> ViewHost::redo() {
  refuse();
}
std::expected<std::vector<model::StepInfo>, std::string> ViewHost::undo_ai(bool) {
  refuse();
}
void ViewHost::replace_project(model::Project, std::optional<std::filesystem::path>) {
  refuse();
}
std::expected<std::filesystem::path, std::string> ViewHost::save(std::optional<std::filesystem::path>) {
  refuse();
}

// The outer tool must be listed as read-only before its arguments matter. A call_tool naming a
// writing tool, an unknown one or none at all gives false.
bool read_only_call(std::string_view name, const Json& arguments) noexcept {
  const ToolRow* row = find_row(name);
  if (row == nullptr || row->access != Access::read_only) return false;
  if (name != "call_tool") return true;
  // call_tool runs the tool it names (never call_tool itself); it reads only when that tool does.
  if (!arguments.is_object()) return false;
  auto inner = arguments.find("name");
  if (inner == arguments.end() || !inner->is_string()) return false;
  // The is_string test above must come first: get_ref throws on another type, which would
  // terminate the program in this noexcept function.
  const std::string& inner_name = inner->get_ref<const std::string&>();
  if (inner_name == "call_tool") return false;
  const ToolRow* inner_row = find_row(inner_name);
  return inner_row != nullptr && inner_row->access == Access::read_only;
}

}  // namespace tavrin::agent
