// What every editing tool shares: the `Position` argument (a bar number or "bar:beat[:tick]" text and
// its ticks under a meter), `parse_key` (a key text the project can store), the three-state reading of
// fields where null means "clear" (`Nullable`), the "nothing to change" check, and the lookup of the
// object an operation created. An editing tool is a `WriteHandler` (toolpath.hpp): it reads its
// arguments with `parse<Args>` (args.hpp), resolves names against `work.project`, changes the project
// only through `Work::apply` and answers a JSON object; the call path commits the work as one undo step
// and adds "revision" and "warnings".
//
// Threads: pure functions; any thread. A `Work` belongs to one call.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "agent/catalog/schema_builder.hpp"
#include "agent/reply.hpp"
#include "base/json_read.hpp"
#include "model/ops.hpp"
#include "model/project.hpp"
#include "model/time.hpp"

namespace tavrin::agent {

// What a write handler gives back.
using ToolResult = std::expected<Json, Fail>;

// A failed handler result carrying `text`.
inline std::unexpected<Fail> fail(std::string text) {
  return std::unexpected(Fail{std::move(text)});
}

// A place in a pattern or in the song as the agent writes it: a bar number (9) or a text ("9", "9:3",
// "9:3:240").
struct Position {
  std::variant<std::int64_t, std::string> value;

  // The text read: a number's decimal digits, a string without surrounding white space.
  std::string text() const;
  // Ticks under the meter (bars and beats from 1; bar 0 and below are not refused), or
  // "位置「{}」不对（{}）：写小节号（从 1 数）或 "小节:拍"，例如 9、"9:3"".
  std::expected<model::Ticks, std::string> ticks(std::uint8_t numerator, std::uint8_t denominator) const;
  std::expected<model::Ticks, std::string> ticks(const model::Meter& meter) const {
    return ticks(meter.numerator, meter.denominator);
  }

  bool operator==(const Position&) const = default;
};

// The schema type "Position": {"type": ["integer", "string"], "description": ...}, defined once and
// referred to.
schema::Type position_type();

// A key the project can store: the project's own key reader first, then the theory key reader (aliases,
// more ways of writing a tonic) whose text is read again by the project's reader; otherwise
// "调「{}」不认识或工程存不了：…" listing the thirteen storable modes.
std::expected<model::Key, std::string> parse_key(std::string_view text);

// A field where null has a meaning of its own: absent (std::nullopt), null (an empty inner optional) or a
// value.
template <class T>
using Nullable = std::optional<std::optional<T>>;

// Reads a Nullable field's value (the field reader is only called when the key is present).
template <class T>
base::ReadResult<Nullable<T>> read_nullable(const Json& v) {
  if (v.is_null()) return Nullable<T>(std::optional<T>());
  auto r = base::JsonRead<T>::read(v);
  if (!r) return std::unexpected(std::move(r.error()));
  return Nullable<T>(std::optional<T>(std::move(*r)));
}

// The detail of a setting tool's argument error when the call changed nothing.
inline constexpr std::string_view kNothingToChange = "没有给任何要改的字段";

// Fails with bad_args(tool, "没有给任何要改的字段") when the work holds no operation yet (in a batch the
// operations of earlier steps count).
std::expected<void, Fail> require_change(const Work& work, std::string_view tool);

// The first channel / pattern among the objects an operation touched.
std::optional<model::ChannelId> touched_channel(const model::Outcome& outcome);
std::optional<model::PatternId> touched_pattern(const model::Outcome& outcome);

// Bar length in ticks: (3840 ÷ denominator, a denominator of 0 taken as 1) × numerator.
inline model::Ticks bar_ticks(const model::Meter& meter) {
  return model::kTicksPerWhole / (meter.denominator == 0 ? 1 : meter.denominator) * meter.numerator;
}

}  // namespace tavrin::agent

namespace tavrin::base {

// A JSON integer that fits 64 signed bits, else a string; otherwise "data did not match any variant of
// untagged enum Position".
template <>
struct JsonRead<agent::Position> {
  static ReadResult<agent::Position> read(const Json& v);
};

}  // namespace tavrin::base
