// The mix_assist tool: plans the mixing rules on a snapshot of the song (rendering and measuring away
// from the host's thread), then either reports the plan (dry run) or, back on the host's thread and only
// when nobody changed the project in the meantime, applies it with one undo step per rule.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/catalog/catalog.hpp"
#include "agent/mix/mix_style.hpp"
#include "agent/reply.hpp"
#include "agent/toolpath.hpp"
#include "base/json_read.hpp"

namespace tavrin::agent::mix {

struct MixAssistArgs {
  std::optional<Style> style;
  bool dry_run = false;
  std::optional<std::vector<std::string>> rules;
  std::optional<Ducking> ducking;
};

std::expected<Outcome, Fail> mix_assist_tool(Host& host, const Json& args);
Json mix_assist_schema();

}  // namespace tavrin::agent::mix

namespace tavrin::base {
template <>
struct JsonRead<agent::mix::MixAssistArgs> {
  static ReadResult<agent::mix::MixAssistArgs> read(const Json& v);
};
}  // namespace tavrin::base
