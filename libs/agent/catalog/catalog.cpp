/*
 * Turns the constant table of tool texts into runnable tools. A family's handler and schema
 * function are joined to a row by `to_spec`, which rejects a pair whose handler form disagrees
 * with the row or whose functions are empty. `assemble` walks the table in order, asks the caller
 * for each implementation, passes it through `to_spec`, and gathers the failures into one text
 * instead of stopping at the first. The result is either the full list in table order or that
 * text, not a partial list. Lookup by name reads the same table directly and works without any
 * assembly. No state is kept between calls.
 */
#include "agent/catalog/catalog.hpp"

#include <fmt/format.h>

#include <utility>

namespace tavrin::agent {
namespace {

// Supplies the kind words for the mismatch message in `to_spec`. The switch has no default branch,
// so a value outside the three named kinds falls through to the return after it.
std::string_view kind_name(ToolKind kind) {
  switch (kind) {
    case ToolKind::read:
      return "read";
    case ToolKind::write:
      return "write";
    case ToolKind::custom:
      return "custom";
  }
  // Reached only for a value that is none of the three kinds. Since `to_spec` makes a ToolKind
  // from a variant index by a cast, this keeps the message well defined even if the two numberings
  // drift apart.
  return "unknown";
}

// Tests whichever alternative the variant holds by converting it to bool, so the three handler
// types need no separate branches. Holding an alternative is not enough: a variant can hold a
// WriteHandler that has no function in it, and that gives false here.
bool handler_present(const std::variant<ReadHandler, WriteHandler, CustomHandler>& handler) {
  return std::visit([](const auto& f) { return static_cast<bool>(f); }, handler);
}

}  // namespace

// Scans the rows in order and stops at the first match. The returned pointer refers to the static
// table, so it stays valid for the whole run and the caller must not free it. An empty name gives
// null, because the table's compile-time check admits no row without a name.
const ToolRow* find_row(std::string_view name) noexcept {
  // The loop variable has to be a reference: its address is what gets returned, and the address of
  // a copied row would dangle.
  for (const ToolRow& row : tool_rows())
    if (row.name == name) return &row;
  return nullptr;
}

// Checks run in the order kind, handler, schema, and the first failure is the only one reported
// for a row. `impl` is taken by value so that its functions can be moved into the result; a caller
// that moves its argument in can no longer use it afterwards, whether or not the row was accepted.
std::expected<ToolSpec, std::string> to_spec(const ToolRow& row, ToolImpl impl) {
  // The cast relies on the variant in ToolImpl listing its alternatives in the order of the
  // ToolKind values. A WriteHandler is alternative 1, so ToolKind::write must have the value 1.
  // Reordering either list without the other would make correct handlers look mismatched.
  const auto given = static_cast<ToolKind>(impl.handler.index());
  // Kind comes before emptiness, so an empty ReadHandler given for a write row is reported as a
  // read/write mismatch, not as an empty handler.
  if (given != row.kind)
    return std::unexpected(
        fmt::format("tool {}: the handler is of the {} kind, the catalogue row of the {} kind", row.name,
                    kind_name(given), kind_name(row.kind)));
  // Catches a handler of the right form with no function inside. Without this the tool would be
  // accepted here and fail only when somebody called it.
  if (!handler_present(impl.handler))
    return std::unexpected(fmt::format("tool {}: the handler is empty", row.name));
  // Needed for the two rows with an empty `arguments` text as well: a hand-built schema still
  // arrives through this function.
  if (!impl.schema) return std::unexpected(fmt::format("tool {}: no schema function", row.name));
  // From here on nothing can be refused, so the moves below do not spoil an `impl` that is still
  // to be checked. The texts are copied into strings owned by the spec. The row's `listed` and
  // `arguments` are not carried over, and its kind survives as the form of the handler.
  ToolSpec spec;
  spec.handler = std::move(impl.handler);
  spec.name = std::string(row.name);
  spec.title = std::string(row.title);
  spec.description = std::string(row.description);
  spec.example = std::string(row.example);
  spec.schema = std::move(impl.schema);
  spec.access = row.access;
  return spec;
}

// Calls `impl_of` once per row, in table order. One bad row does not end the loop, so a single run
// shows the whole set of tools that still need work.
std::expected<std::vector<ToolSpec>, std::string> assemble(
    const std::function<std::optional<ToolImpl>(const ToolRow&)>& impl_of) {
  std::vector<ToolSpec> specs;
  specs.reserve(kToolCount);
  std::string faults;
  for (const ToolRow& row : tool_rows()) {
    // An empty `impl_of` is treated as having no implementation for any row. Calling an empty
    // std::function would throw std::bad_function_call; this way the caller gets the ordinary
    // error text with 54 entries.
    std::optional<ToolImpl> impl = impl_of ? impl_of(row) : std::nullopt;
    // Both branches must have the same type, which is why the missing case is spelled out as a
    // full std::expected built with std::unexpect. A missing implementation then takes the same
    // error path as one that `to_spec` refused.
    std::expected<ToolSpec, std::string> spec =
        impl ? to_spec(row, std::move(*impl))
             : std::expected<ToolSpec, std::string>(std::unexpect,
                                                    fmt::format("tool {}: not implemented", row.name));
    // The separator goes in only when an earlier fault exists, so the text has none at either end.
    // With undo and redo missing it reads "tool undo: not implemented; tool redo: not
    // implemented".
    if (!spec) {
      if (!faults.empty()) faults += "; ";
      faults += spec.error();
      continue;
    }
    specs.push_back(std::move(*spec));
  }
  // An empty `faults` stands for success. That works because each error text added above begins
  // with "tool ", so a failed row cannot leave the string empty. One fault is enough to drop the
  // specs already built: 53 good rows and one bad one give an error.
  if (!faults.empty()) return std::unexpected(std::move(faults));
  // Reached only when each row produced a spec, so the vector has kToolCount entries and entry i
  // belongs to row i of the table.
  return specs;
}

}  // namespace tavrin::agent
