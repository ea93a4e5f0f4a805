// The tool catalogue: the constant table of the 54 agent tools, in the order in which everything that
// deals with tools enumerates them (the tool list, lookup, describe_tool, call_tool, apply_ops, the
// capability search and the agent panel). Each row ties a tool's name to its Chinese title, the
// description and example agents read, its kind (how it runs) and its access class, whether the tool list
// shows it by default, and the argument type whose schema it publishes.
//
// The rows are texts only. A running catalogue (`Catalogue` of toolpath.hpp) also needs each tool's
// handler and schema function, which live with the tool families; `to_spec` and `assemble` join a row
// with them and check that the handler's form matches the row's kind.
//
// Threads: the table is constant; any thread, no locking. `assemble` and `to_spec` only build values.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/toolpath.hpp"

namespace tavrin::agent {

// One row of the catalogue.
struct ToolRow {
  std::string_view name;   // lower-case ASCII words joined by "_"; compared byte for byte
  std::string_view title;  // Chinese; the tool list's "title" and the undo label of a write-kind edit
  ToolKind kind = ToolKind::read;
  Access access = Access::read_only;
  bool listed = false;  // shown by the tool list unless the client asks for all tools
  // The argument type whose schema the row publishes ("NoArgs", "GetPatternArgs", ...); empty for the two
  // rows with a hand-built schema (theory_render, apply_ops). Two rows share a type name exactly when
  // they share one schema function, except "AnalyzeArgs", which names two different types
  // (theory_analyze and analyze_audio).
  std::string_view arguments;
  std::string_view description;  // the full text agents read
  std::string_view example;      // the text of one JSON object of valid arguments
};

inline constexpr std::size_t kToolCount = 54;

// The 54 rows in catalogue order.
std::span<const ToolRow, kToolCount> tool_rows() noexcept;

// The row whose name equals `name` exactly (case-sensitive, no trimming), or null.
const ToolRow* find_row(std::string_view name) noexcept;

// What a row needs from its tool family to run: the handler (its form must match the row's kind) and
// the function building its argument schema (see schema_builder.hpp).
struct ToolImpl {
  std::variant<ReadHandler, WriteHandler, CustomHandler> handler;
  std::function<Json()> schema;
};

// The running row: the texts and access class of `row` with the handler and schema of `impl`. Refused
// (with a text naming the tool) when the handler's form is not the row's kind or a function is empty.
std::expected<ToolSpec, std::string> to_spec(const ToolRow& row, ToolImpl impl);

// All 54 running rows in catalogue order; `impl_of` gives each row's implementation (none when the tool
// has none). Refused with a text naming every tool that has no implementation or a wrong one.
std::expected<std::vector<ToolSpec>, std::string> assemble(
    const std::function<std::optional<ToolImpl>(const ToolRow&)>& impl_of);

}  // namespace tavrin::agent
