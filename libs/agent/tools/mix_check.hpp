// The mix_check tool: renders every mixer strip as a stem, measures them and the master, settles the style
// and answers the mix check report as text and JSON. The handler runs on the tool-call thread and returns
// deferred work; the worker renders and measures on another thread and never touches the open project.
#pragma once

#include <optional>
#include <string_view>

#include "agent/catalog/catalog.hpp"
#include "agent/mix/mix_style.hpp"
#include "agent/reply.hpp"
#include "agent/toolpath.hpp"
#include "base/json_read.hpp"

namespace tavrin::agent::mix {

struct MixCheckArgs {
  std::optional<Style> style;
};

// A style by name (null: none), refusing other names with the reader's unknown-variant text.
base::ReadResult<std::optional<Style>> read_style(const base::Json& v);
base::ReadResult<std::optional<Ducking>> read_ducking(const base::Json& v);

std::expected<Outcome, Fail> mix_check_tool(Host& host, const Json& args);
Json mix_check_schema();

// The implementation of the mix tool rows ("mix_check", "mix_assist"); none for other names.
std::optional<ToolImpl> mix_tool_impl(std::string_view name);

}  // namespace tavrin::agent::mix

namespace tavrin::base {
template <>
struct JsonRead<agent::mix::MixCheckArgs> {
  static ReadResult<agent::mix::MixCheckArgs> read(const Json& v);
};
}  // namespace tavrin::base
