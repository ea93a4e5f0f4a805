// The general tools: describe_tool (full description, example and schema of any tool), call_tool (run a
// tool by name), apply_ops (several editing tools as one all-or-nothing undo step, with "$N.field"
// references to earlier steps' results), undo / redo / undo_ai (move through the shared history) and
// find_capability (tools and recipes for a free-text request, or the directory of all tools).
//
// Threads: the handlers run where the tool call path runs them. describe_tool, call_tool's reading and
// find_capability read only constant tables and the installed catalogue; apply_ops and the undo tools
// work on the host's thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/catalog/catalog.hpp"
#include "agent/host.hpp"
#include "agent/reply.hpp"
#include "agent/toolpath.hpp"

namespace tavrin::agent::general {

// Handlers (custom kind).
std::expected<Outcome, Fail> describe_tool(Host& host, const Json& args);
std::expected<Outcome, Fail> call_tool_stub(Host& host, const Json& args);
std::expected<Outcome, Fail> apply_ops(Host& host, const Json& args);
std::expected<Outcome, Fail> undo(Host& host, const Json& args);
std::expected<Outcome, Fail> redo(Host& host, const Json& args);
std::expected<Outcome, Fail> undo_ai(Host& host, const Json& args);
std::expected<Outcome, Fail> find_capability(Host& host, const Json& args);

// Schemas.
Json describe_schema();
Json call_tool_schema();
Json apply_ops_schema();
Json undo_schema();  // undo and redo
Json undo_ai_schema();
Json find_schema();

// The editing tools a batch may hold: the write-kind rows in catalogue order.
std::vector<std::string_view> step_tools();

// Replaces every "$N.path" reference inside the strings of `value` with the results of the steps before
// `step`; the agent text on failure (the value may be partly replaced then).
std::optional<std::string> substitute(Json& value, const std::vector<Json>& results, std::size_t step);
// One reference ("$1", "$0.channel", "$2.a.b") resolved to a copy of the value it names.
std::expected<Json, std::string> lookup(std::string_view reference, const std::vector<Json>& results,
                                        std::size_t step);

// {"can_undo", "can_redo", "recent" (at most 5, "AI: " / "人: " + label, newest first)}.
Json history_json(Host& host);

// The arrangement syntax text describe_tool gives with arrange.
extern const std::string_view kArrangeSyntax;

// The handler and schema of one of these tools by its catalogue name; none for any other name.
std::optional<ToolImpl> general_tool_impl(std::string_view name);

}  // namespace tavrin::agent::general
