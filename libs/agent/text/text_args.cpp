/*
 * Turns tool arguments for bars, mixer strips, format, channels and patterns into checked values,
 * or into a message for the caller. Bars and strips take two steps: the JsonRead code at the end
 * sorts the JSON by shape and keeps strings unparsed, then Bars::range and TrackArg::resolve
 * interpret them. A badly written string therefore passes reading and is refused only in the
 * second step. Channel and pattern look-ups work on plain text, and their error lists what exists.
 */
#include "agent/text/text_args.hpp"

#include <fmt/format.h>

#include <array>

#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::agent {

namespace {

// Folds only A to Z. Other bytes must match exactly, so names in other scripts are compared byte
// for byte.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string bars_unreadable(std::string_view text) {
  return fmt::format("bars「{}」写法不对：写 \"5-8\"（第 5 到 8 小节，从 1 数，含两端）或 \"3\"", text);
}

std::string track_hint(std::size_t count) {
  return fmt::format("混音轨写 1–{} 的编号、名字或 \"master\"", count);
}

// The lower bound is tested before the cast, since a negative number would become a huge unsigned
// one. The given number is one-based and the result zero-based: 3 gives index 2. With no strips
// every number is refused.
std::expected<model::MixerTrackRef, std::string> track_by_number(std::int64_t n, std::size_t count) {
  if (n >= 1 && static_cast<std::uint64_t>(n) <= count)
    return model::MixerTrackRef::track(static_cast<std::size_t>(n - 1));
  return std::unexpected(fmt::format("没有混音轨 {}：{}", n, track_hint(count)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Bars

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> Bars::range() const {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  if (const auto* n = std::get_if<std::uint32_t>(&value)) {
    from = to = *n;
  } else if (const auto* p = std::get_if<std::pair<std::uint32_t, std::uint32_t>>(&value)) {
    from = p->first;
    to = p->second;
  } else {
    const std::string& raw = std::get<std::string>(value);
    const std::string_view text = base::trim(raw);
    // The first of the three separators, whichever comes first.
    std::size_t cut = std::string_view::npos;
    // The separator's length is kept because the en dash takes several bytes in UTF-8; skipping
    // just one would leave part of it in front of the second number.
    std::size_t cut_len = 0;
    for (std::string_view sep : {std::string_view("-"), std::string_view("–"), std::string_view("~")}) {
      const std::size_t at = text.find(sep);
      if (at != std::string_view::npos && at < cut) {
        cut = at;
        cut_len = sep.size();
      }
    }
    // Without a separator both halves are the whole text, so "3" becomes the range 3 to 3.
    const std::string_view first = cut == std::string_view::npos ? text : text.substr(0, cut);
    const std::string_view second = cut == std::string_view::npos ? text : text.substr(cut + cut_len);
    const auto a = base::parse_u32(base::trim(first));
    const auto b = base::parse_u32(base::trim(second));
    if (!a || !b) return std::unexpected(bars_unreadable(raw));
    from = *a;
    to = *b;
  }
  // Applies to all three forms, so a number 0 or a pair 8, 5 is refused here even though it was
  // read without error.
  if (from < 1 || to < from) {
    return std::unexpected(fmt::format("bars {}-{} 不成立：小节从 1 数，结束不能小于开始", from, to));
  }
  return std::pair{from, to};
}

// Offers only the string and integer forms; the reader also accepts an array of two numbers.
base::Json bars_schema() {
  base::Json s = base::Json::object();
  s["type"] = base::Json::array({"string", "integer"});
  s["description"] = "Bars from 1, both ends included: \"5-8\", or one bar: 3.";
  return s;
}

// ---------------------------------------------------------------------------------------------------
// TrackArg

std::expected<model::MixerTrackRef, std::string> TrackArg::resolve(
    const std::vector<model::Shared<model::MixerTrack>>& tracks) const {
  const std::size_t count = tracks.size();
  if (const auto* n = std::get_if<std::int64_t>(&value)) return track_by_number(*n, count);
  const std::string_view trimmed = base::trim(std::get<std::string>(value));
  const std::string lowered = base::ascii_lower(trimmed);
  // Has to come before the leading m is removed, or "master" would be searched for as "aster". A
  // lone "m" also means the master.
  if (lowered == "master" || lowered == "m") return model::MixerTrackRef::master();
  // Drops each leading m, so "m3", "M3" and "3" all mean the third strip. A number wins over a
  // name: "7" is the seventh strip, or an error if there is none, even when some strip is called
  // "7".
  std::string_view rest = lowered;
  while (!rest.empty() && rest.front() == 'm') rest.remove_prefix(1);
  if (!rest.empty()) {
    if (auto n = base::parse_i64(rest)) return track_by_number(*n, count);
  }
  // Compares the text with its m still in place, so a name such as "Main" can match. Among strips
  // with equal names the first one wins.
  for (std::size_t i = 0; i < count; ++i) {
    if (equal_ignoring_ascii_case(base::trim(tracks[i]->name), trimmed))
      return model::MixerTrackRef::track(i);
  }
  return std::unexpected(track_hint(count));
}

base::Json track_arg_schema() {
  base::Json s = base::Json::object();
  s["type"] = base::Json::array({"integer", "string"});
  s["description"] = "Mixer strip: 1, 2, …, \"master\", or its name.";
  return s;
}

// Writes the form that resolve reads back: index 2 gives "m3".
std::string track_name(model::MixerTrackRef track) {
  if (track.is_master()) return "master";
  return fmt::format("m{}", track.index + 1);
}

// ---------------------------------------------------------------------------------------------------
// Format

base::Json format_schema() {
  base::Json s = base::Json::object();
  s["type"] = "string";
  s["enum"] = base::Json::array({"text", "json"});
  return s;
}

// ---------------------------------------------------------------------------------------------------
// Look-ups

std::expected<model::ChannelId, std::string> find_channel(
    const std::vector<model::Shared<model::Channel>>& channels, std::string_view text) {
  // Ids are tried on all channels before any name, so a channel named "ch2" cannot hide the one
  // whose id is ch2. Ids must match exactly, while names ignore ASCII case and the first match
  // wins.
  for (const auto& c : channels) {
    if (c->id.text() == text) return c->id;
  }
  for (const auto& c : channels) {
    if (equal_ignoring_ascii_case(c->name, text)) return c->id;
  }
  std::string list;
  for (const auto& c : channels) {
    if (!list.empty()) list += "、";
    list += fmt::format("{} \"{}\"", c->id.text(), c->name);
  }
  if (channels.empty()) list = "（还没有，先 add_channel）";
  return std::unexpected(fmt::format("没有通道 {}；现有：{}", text, list));
}

std::expected<model::PatternId, std::string> find_pattern(
    const std::vector<model::Shared<model::Pattern>>& patterns, std::string_view text) {
  // The same two passes as for channels: exact id first, then name.
  for (const auto& p : patterns) {
    if (p->id.text() == text) return p->id;
  }
  for (const auto& p : patterns) {
    if (equal_ignoring_ascii_case(p->name, text)) return p->id;
  }
  std::string list;
  for (const auto& p : patterns) {
    if (!list.empty()) list += "、";
    list += fmt::format("{} \"{}\"", p->id.text(), p->name);
  }
  return std::unexpected(fmt::format("没有 Pattern {}；现有：{}", text, list));
}

}  // namespace tavrin::agent

namespace tavrin::base {

// Tries a number, then an array of two numbers, then a string. Only the shape is settled here; the
// order and lower bound of the bars are left to Bars::range.
ReadResult<agent::Bars> JsonRead<agent::Bars>::read(const Json& v) {
  if (auto n = read_u32(v)) return agent::Bars{*n};
  if (v.is_array() && v.size() == 2) {
    auto a = read_u32(v[0]);
    auto b = read_u32(v[1]);
    if (a && b) return agent::Bars{std::pair{*a, *b}};
  }
  if (v.is_string()) return agent::Bars{v.get<std::string>()};
  return std::unexpected(JsonReadError("data did not match any variant of untagged enum Bars"));
}

// Numbers are read as signed, so 0 or -1 gets as far as resolve and its message about the valid
// strip numbers.
ReadResult<agent::TrackArg> JsonRead<agent::TrackArg>::read(const Json& v) {
  if (auto n = read_i64(v)) return agent::TrackArg{*n};
  if (v.is_string()) return agent::TrackArg{v.get<std::string>()};
  return std::unexpected(JsonReadError("data did not match any variant of untagged enum TrackArg"));
}

ReadResult<agent::Format> JsonRead<agent::Format>::read(const Json& v) {
  // The position in this list selects the result below, so the order must stay in step with it,
  // and the names with format_schema.
  static constexpr std::array<std::string_view, 2> kNames{"text", "json"};
  auto index = read_unit_variant(v, kNames);
  if (!index) return std::unexpected(std::move(index.error()));
  return *index == 0 ? agent::Format::text : agent::Format::json;
}

}  // namespace tavrin::base
