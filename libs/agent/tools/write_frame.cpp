/*
 * Turns what an agent writes, a position or a key, into model values, and answers two questions
 * about applied operations: whether there are any, and which object they touched. Positions arrive
 * through `JsonRead`, which keeps them as number or text; `ticks` converts them later, once the
 * meter is known.
 */
#include "agent/tools/write_frame.hpp"

#include <fmt/format.h>

#include "agent/args.hpp"
#include "base/text.hpp"
#include "theory/scale.hpp"

namespace tavrin::agent {

std::string Position::text() const {
  if (const auto* n = std::get_if<std::int64_t>(&value)) return std::to_string(*n);
  return std::string(base::trim(std::get<std::string>(value)));
}

std::expected<model::Ticks, std::string> Position::ticks(std::uint8_t numerator,
                                                         std::uint8_t denominator) const {
  std::string written = text();
  model::Meter meter{numerator, denominator};
  // Numbers and strings take one path: 9 becomes "9" first, and in 4/4 bar 9 starts at 8 × 3840 =
  // 30720 ticks. Reading and converting fail with the same error type, so one message covers both.
  auto bbt = model::BarBeatTick::from_str(written);
  std::expected<model::Ticks, model::TimeError> t =
      bbt ? bbt->to_ticks(meter, written)
          : std::expected<model::Ticks, model::TimeError>(std::unexpected(bbt.error()));
  if (t) return *t;
  return std::unexpected(
      fmt::format("位置「{}」不对（{}）：写小节号（从 1 数）或 \"小节:拍\"，例如 9、\"9:3\"", written,
                  t.error().message()));
}

schema::Type position_type() {
  Json def = Json::object();
  def["type"] = Json::array({"integer", "string"});
  def["description"] = "Bar from 1 (9) or \"bar:beat\" (\"9:3\").";
  return schema::named("Position", std::move(def));
}

std::expected<model::Key, std::string> parse_key(std::string_view text) {
  if (auto key = model::Key::from_str(text)) return *key;
  if (auto theory_key = theory::Key::parse(text)) {
    std::string written = theory_key->display();
    // The theory reader's text may join words with underscores; they become spaces before the
    // project's reader tries again. A scale that only the theory side knows fails there and falls
    // through to the error.
    for (char& c : written)
      if (c == '_') c = ' ';
    if (auto key = model::Key::from_str(written)) return *key;
  }
  std::string modes;
  // Built from the mode count, so the message follows the model when a mode is added.
  for (std::size_t i = 0; i < model::key_mode_count; ++i) {
    if (i) modes += "、";
    modes += model::key_mode_word(static_cast<model::KeyMode>(i));
  }
  return std::unexpected(
      fmt::format("调「{}」不认识或工程存不了：写主音加音阶，例如 \"A minor\"、\"C major\"、\"F# "
                  "dorian\"。工程能存的音阶：{}",
                  text, modes));
}

std::expected<void, Fail> require_change(const Work& work, std::string_view tool) {
  if (work.ops.empty()) return std::unexpected(Fail{bad_args(tool, kNothingToChange)});
  return {};
}

std::optional<model::ChannelId> touched_channel(const model::Outcome& outcome) {
  // References to other kinds of object are skipped; an empty result means that no channel was
  // touched.
  for (const auto& ref : outcome.touched)
    if (const auto* c = std::get_if<model::objref::Channel>(&ref.v)) return c->id;
  return std::nullopt;
}

std::optional<model::PatternId> touched_pattern(const model::Outcome& outcome) {
  for (const auto& ref : outcome.touched)
    if (const auto* p = std::get_if<model::objref::Pattern>(&ref.v)) return p->id;
  return std::nullopt;
}

}  // namespace tavrin::agent

namespace tavrin::base {

ReadResult<agent::Position> JsonRead<agent::Position>::read(const Json& v) {
  // Unsigned numbers also count as integers, so they are left to the range check below.
  if (v.is_number_integer() && !v.is_number_unsigned()) return agent::Position{v.get<std::int64_t>()};
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // 9223372036854775807 is the largest number accepted; one more would turn negative in the
    // cast, so it falls through to the error, as does a fraction such as 9.5.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return agent::Position{static_cast<std::int64_t>(u)};
  }
  if (v.is_string()) return agent::Position{v.get<std::string>()};
  return std::unexpected(JsonReadError("data did not match any variant of untagged enum Position"));
}

}  // namespace tavrin::base
