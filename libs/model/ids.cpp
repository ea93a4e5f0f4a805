/*
 * Reads, prints and issues identifiers. Parsing checks the kind's prefix and leaves the digits to
 * base::parse_u64, while issuing takes a number from that kind's counter and builds the identifier
 * around it.
 */
#include "model/ids.hpp"

#include <limits>

#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::model {

namespace detail {

std::optional<std::uint64_t> id_number(std::string_view text, std::string_view prefix) noexcept {
  if (!text.starts_with(prefix)) return std::nullopt;
  // parse_u64 takes an optional "+" and at least one digit, nothing else, no overflow.
  return base::parse_u64(text.substr(prefix.size()));
}

std::string id_debug_text(std::string_view type_name, std::string_view text) {
  std::string out(type_name);
  out += '(';
  out += base::quoted(text);
  out += ')';
  return out;
}

}  // namespace detail

namespace {
// Returns the old value and then steps the counter: at 7 it returns 7 and leaves 8. The test comes
// first because an unsigned increment at the maximum would wrap to 0.
std::uint64_t take(std::uint64_t& counter) {
  const std::uint64_t n = counter;
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
  return n;
}
}  // namespace

ChannelId IdCounters::issue_channel() {
  return ChannelId::from_number(take(channel));
}
PatternId IdCounters::issue_pattern() {
  return PatternId::from_number(take(pattern));
}
ClipId IdCounters::issue_clip() {
  return ClipId::from_number(take(clip));
}
EffectId IdCounters::issue_effect() {
  return EffectId::from_number(take(effect));
}
NoteId IdCounters::issue_note() {
  return NoteId(take(note));
}

}  // namespace tavrin::model
