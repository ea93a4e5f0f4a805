// The argument forms that many agent tools share: a bar range (`Bars`), a mixer strip (`TrackArg`), the
// output format of the read tools (`Format`), and the look-up of a channel or a pattern by what the agent
// typed (`find_channel`, `find_pattern`). Each form has its JSON reader (base::JsonRead), the JSON Schema
// agents see for it, and its resolution against the project with the exact agent-facing error texts.
//
// Threads: pure functions of their arguments; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json_read.hpp"
#include "model/ids.hpp"
#include "model/project.hpp"
#include "model/shared.hpp"

namespace tavrin::agent {

// A bar range as the agent writes it: one bar number, an array [from, to], or a text ("5-8", "3",
// "5–8", "5~8").
struct Bars {
  std::variant<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>, std::string> value;

  // (from, to), counted from 1, both ends included, or the agent-facing error text. Not checked against
  // any pattern or song.
  std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> range() const;

  bool operator==(const Bars&) const = default;
};

// {"type": ["string", "integer"], "description": "Bars from 1, both ends included: ..."}.
base::Json bars_schema();

// A mixer strip as the agent writes it: a number, or a text (a number, "m3", "master", "m", a name).
struct TrackArg {
  std::variant<std::int64_t, std::string> value;

  // The strip among `tracks` (the mixer's insert strips), or the agent-facing error text.
  std::expected<model::MixerTrackRef, std::string> resolve(
      const std::vector<model::Shared<model::MixerTrack>>& tracks) const;

  bool operator==(const TrackArg&) const = default;
};

// {"type": ["integer", "string"], "description": "Mixer strip: 1, 2, …, \"master\", or its name."}.
base::Json track_arg_schema();

// "m{}" with the insert's number counted from 1, or "master".
std::string track_name(model::MixerTrackRef track);

// The output format of the read tools; they default to text.
enum class Format : std::uint8_t { text, json };

// {"type": "string", "enum": ["text", "json"]}.
base::Json format_schema();

// The channel whose id equals `text` exactly, else the first whose name equals it ignoring ASCII case;
// otherwise "没有通道 {}；现有：{}".
std::expected<model::ChannelId, std::string> find_channel(
    const std::vector<model::Shared<model::Channel>>& channels, std::string_view text);
// The same over the patterns; otherwise "没有 Pattern {}；现有：{}".
std::expected<model::PatternId, std::string> find_pattern(
    const std::vector<model::Shared<model::Pattern>>& patterns, std::string_view text);

}  // namespace tavrin::agent

namespace tavrin::base {

// A number (u32), then an array of exactly two u32, then a string; otherwise "data did not match any
// variant of untagged enum Bars".
template <>
struct JsonRead<agent::Bars> {
  static ReadResult<agent::Bars> read(const Json& v);
};

// A number (i64), then a string; otherwise "data did not match any variant of untagged enum TrackArg".
template <>
struct JsonRead<agent::TrackArg> {
  static ReadResult<agent::TrackArg> read(const Json& v);
};

// "text" or "json" (or a single-key object naming one of them); otherwise the unknown-variant message.
template <>
struct JsonRead<agent::Format> {
  static ReadResult<agent::Format> read(const Json& v);
};

}  // namespace tavrin::base
