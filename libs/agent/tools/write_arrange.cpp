/*
 * Turns an arrangement text into playlist clips and section markers. The text is first read
 * completely into an Arrangement, with a cursor per track line that each item moves on, and only
 * then does the handler touch the project, so a text with a mistake changes nothing. For each
 * named track the wanted clips are compared with the present ones, and the track is rewritten only
 * when they differ. The reply is computed from the project after the edits.
 */
#include "agent/tools/write_arrange.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "agent/args.hpp"
#include "agent/text/text.hpp"
#include "agent/tools/write_markers.hpp"
#include "base/num.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::agent::arrange {

// The forms listed here are the ones `read` and `read_item` parse, so a change to the syntax has
// to be made in both places. The header's extern declaration is what makes this const visible to
// other sources.
const std::string_view kHint =
    "每轨一行「轨号: 项 | 项 …」，从第 1 小节顺序往后排。项：p1（Pattern 的 id 或名字）、p1 x4（连放 4 "
    "遍）、_ x2（空 2 "
    "小节）、p1@9（放在第 9 小节）、p1/2（片段只占 2 小节）；段落标记单独一行「## 前奏 @1」。例：\"1: p1 x4 "
    "| p2 x4\\n2: _ x4 "
    "| p3 x4\"";

// With a 4/4 bar of 3840 ticks, "1.5" gives 5760 and "480t" gives 480 whatever the meter. The sign
// is checked after rounding, so "0.0001" (0.384 ticks) becomes 0 and is refused rather than giving
// an empty clip.
std::optional<model::Ticks> parse_bars_len(std::string_view text, model::Ticks bar_ticks) {
  if (!text.empty() && text.back() == 't') {
    auto ticks = base::parse_i64(text.substr(0, text.size() - 1));
    if (!ticks || *ticks <= 0) return std::nullopt;
    return *ticks;
  }
  auto bars = base::parse_f64(text);
  if (!bars || !std::isfinite(*bars)) return std::nullopt;
  auto ticks = base::round_sat<model::Ticks>(*bars * static_cast<double>(bar_ticks));
  if (ticks <= 0) return std::nullopt;
  return ticks;
}

namespace {

std::string item_error(std::string_view item, std::string_view problem) {
  return fmt::format("「{}」{}。{}", item, problem, kHint);
}

// Sets `next` behind the whole UTF-8 character at `pos` whether or not it is white space, so
// callers can step through the text without landing inside a character.
bool white_at(std::string_view text, std::size_t pos, std::size_t& next) {
  next = pos;
  char32_t cp = base::decode_utf8(text, next);
  return base::is_white_space(cp);
}

// Splits at Unicode white space into non-empty words.
std::vector<std::string_view> words(std::string_view text) {
  // The words are views into `text` and live only as long as it does.
  std::vector<std::string_view> out;
  std::size_t pos = 0, start = 0;
  while (pos < text.size()) {
    std::size_t next;
    if (white_at(text, pos, next)) {
      if (pos > start) out.push_back(text.substr(start, pos - start));
      start = next;
    }
    pos = next;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

std::string pattern_list(const model::Project& project) {
  std::string out;
  for (const auto& p : project.patterns) {
    if (!out.empty()) out += "、";
    out += fmt::format("{} \"{}\"", p->id.text(), p->name);
  }
  return out;
}

// All ids are tried before the first name, so a pattern named like another one's id cannot hide
// it. Names ignore case for ASCII letters only, and of several equal names the first in project
// order wins.
const model::Pattern* find_by_key(const model::Project& project, std::string_view key) {
  for (const auto& p : project.patterns)
    if (p->id.text() == key) return &*p;
  std::string lower = base::ascii_lower(key);
  for (const auto& p : project.patterns)
    if (base::ascii_lower(p->name) == lower) return &*p;
  return nullptr;
}

// Where the reading of one track line stands. A clip moves both positions; a rest or an "@" moves
// only `cursor`, so `previous_end` remains the end of the last clip and is the limit for the
// overlap check.
struct TrackState {
  std::size_t number = 0;  // counted from 1
  model::Ticks cursor = 0;
  model::Ticks previous_end = 0;
};

// Reads one item in three steps: the pattern reference, then the modifiers behind it in any order,
// then the placement. `item` must not be empty, because its first character is read unchecked. A
// modifier given twice counts with its last value.
std::expected<void, std::string> read_item(const model::Project& project, std::string_view item,
                                           TrackState& track, std::vector<Placement>& placements) {
  const model::Ticks bar = bar_ticks(project.meter);
  std::string_view reference, rest;
  // Quotes let a name contain spaces, "/" and "@", which end an unquoted reference.
  if (item.front() == '"') {
    auto close = item.find('"', 1);
    if (close == std::string_view::npos) return std::unexpected(item_error(item, "的引号没有闭合"));
    reference = item.substr(1, close - 1);
    rest = item.substr(close + 1);
  } else {
    std::size_t pos = 0;
    while (pos < item.size()) {
      std::size_t next;
      // white_at comes last because it also sets `next`; whenever the loop goes on, it has run.
      if (item[pos] == '/' || item[pos] == '@' || white_at(item, pos, next)) break;
      pos = next;
    }
    reference = item.substr(0, pos);
    rest = item.substr(pos);
  }
  if (reference.empty()) return std::unexpected(item_error(item, "缺少 Pattern"));

  std::uint32_t count = 1;
  std::optional<std::string_view> position_text, length_text;
  for (std::string_view word : words(rest)) {
    // Cut before every "@" or "/" that is not the word's first character.
    std::size_t first_len = 0;
    // Starting behind the first character keeps every segment non-empty, which the seg.front()
    // calls below rely on. "x4@9/2" is cut into "x4", "@9" and "/2".
    base::decode_utf8(word, first_len);
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    for (std::size_t i = first_len; i < word.size(); ++i) {
      if (word[i] == '@' || word[i] == '/') {
        segments.push_back(word.substr(start, i - start));
        start = i;
      }
    }
    segments.push_back(word.substr(start));
    for (std::string_view seg : segments) {
      // A lone "/" or "@" sets nothing: it is read like any other unknown part.
      if (seg.front() == '/' && seg.size() > 1) {
        length_text = seg.substr(1);
      } else if (seg.front() == '@' && seg.size() > 1) {
        position_text = seg.substr(1);
      } else {
        std::string_view digits;
        if (seg.front() == 'x' || seg.front() == 'X' || seg.front() == '*') {
          digits = seg.substr(1);
        } else if (seg.starts_with("×")) {
          digits = seg.substr(std::string_view("×").size());
        } else {
          return std::unexpected(item_error(item, "里有看不懂的部分"));
        }
        // Lets one leading "+" through and leaves range checking to parse_u32; "x0" passes here
        // and is refused by the next test.
        bool ascii_digits =
            !digits.empty() && std::all_of(digits.begin() + (digits.front() == '+' ? 1 : 0), digits.end(),
                                           [](char c) { return c >= '0' && c <= '9'; });
        auto n = ascii_digits ? base::parse_u32(digits) : std::nullopt;
        if (!n || *n == 0) return std::unexpected(item_error(item, "的重复次数要是正整数，例如 x4"));
        count = *n;
      }
    }
  }

  // May also move the cursor back, for example over a rest: in "_ x4 | p1@2" the clip starts in
  // bar 2. Whether the spot is free is checked further down.
  if (position_text) {
    auto at = project.parse_position(*position_text);
    if (!at)
      return std::unexpected(fmt::format("「{}」的位置 @{} 不对（{}）：写小节号或 小节:拍，例如 @9、@9:3",
                                         item, *position_text, at.error().message()));
    track.cursor = *at;
  }
  // Without "/" the natural length is multiplied by the count; a length given with "/" is returned
  // as written. The multiplication saturates, so a huge count cannot overflow.
  auto length_of = [&](model::Ticks natural) -> std::expected<model::Ticks, std::string> {
    if (!length_text) return base::saturating_mul<model::Ticks>(natural, count);
    auto len = parse_bars_len(*length_text, bar);
    if (!len)
      return std::unexpected(fmt::format("「{}」的长度 /{} 不对：写小节数，例如 /2", item, *length_text));
    return *len;
  };

  if (reference == "_" || reference == "-") {
    auto len = length_of(bar);
    if (!len) return std::unexpected(len.error());
    track.cursor = base::saturating_add(track.cursor, *len);
    return {};
  }

  std::string_view key = strip_quotes(base::trim(reference));
  const model::Pattern* pattern = find_by_key(project, key);
  if (pattern == nullptr)
    return std::unexpected(fmt::format("没有 Pattern「{}」；现有：{}", key, pattern_list(project)));
  std::expected<model::Ticks, std::string> len;
  if (length_text) {
    // The natural length is not used when "/" is given, hence the 0. The count is applied here
    // instead: "p1/2 x3" takes 6 bars.
    len = length_of(0);
    if (len) len = base::saturating_mul<model::Ticks>(*len, count);
  } else {
    // A 2-bar pattern with x4 in 4/4 gives 2 × 3840 × 4 = 30720 ticks, placed as one long clip and
    // not as four.
    len = length_of(base::saturating_mul<model::Ticks>(static_cast<model::Ticks>(pattern->length_bars), bar));
  }
  if (!len) return std::unexpected(len.error());
  // Touching clips are fine, since a start equal to the previous end passes. Clips must stand in
  // time order within the line: "p1@9 | p2@1" is refused although the two might not overlap.
  if (track.cursor < track.previous_end)
    return std::unexpected(fmt::format("第 {} 轨的「{}」从 {} 开始，和前一个片段（到 {} 结束）重叠了",
                                       track.number, item, project.meter.format(track.cursor),
                                       project.meter.format(track.previous_end)));
  placements.push_back({pattern->id, track.number - 1, track.cursor, *len});
  track.cursor = track.previous_end = base::saturating_add(track.cursor, *len);
  return {};
}

}  // namespace

std::expected<Arrangement, std::string> read(const model::Project& project, std::string_view text) {
  Arrangement out;
  std::size_t line_number = 0;
  std::size_t begin = 0;
  bool anything = false;
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(begin, end - begin);
    begin = end + 1;
    // Counted before blank lines are skipped, so the numbers in error messages match the text as
    // it was sent.
    ++line_number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = base::trim(raw);
    if (line.empty()) {
      if (end == text.size()) break;
      continue;
    }
    anything = true;

    if (line.starts_with("##")) {
      std::string_view rest = line.substr(2);
      auto section_error = [&] {
        return fmt::format("第 {} 行「{}」：段落写成「## 名字 @小节」，例如「## 前奏 @1」「## Drop 2 @33」",
                           line_number, line);
      };
      // The last "@" separates the position, so a name may contain one: "## Drop @ 2 @33" is named
      // "Drop @ 2".
      auto at = rest.rfind('@');
      if (at == std::string_view::npos) return std::unexpected(section_error());
      std::string_view name = base::trim(strip_quotes(base::trim(rest.substr(0, at))));
      if (name.empty()) return std::unexpected(section_error());
      auto position = project.parse_position(base::trim(rest.substr(at + 1)));
      if (!position)
        return std::unexpected(fmt::format("{}（{}）", section_error(), position.error().message()));
      if (!out.sections) out.sections.emplace();
      out.sections->emplace_back(std::string(name), *position);
    } else {
      // The first colon ends the track number; later ones belong to positions, as in "1: p1@9:3".
      // If the number is forgotten, "p1@9:3" yields the head "p1@9", which is not numeric and is
      // refused.
      auto colon = line.find(':');
      std::optional<std::uint64_t> number;
      if (colon != std::string_view::npos) {
        std::string_view head = base::trim(line.substr(0, colon));
        bool digits = !head.empty() && std::all_of(head.begin() + (head.front() == '+' ? 1 : 0), head.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
        if (digits) number = base::parse_u64(head);
      }
      if (!number)
        return std::unexpected(fmt::format("第 {} 行「{}」要以轨号和冒号开头。{}", line_number, line, kHint));
      std::size_t tracks = project.playlist.tracks.size();
      if (*number == 0 || *number > tracks)
        return std::unexpected(
            fmt::format("第 {} 行：播放列表只有 1–{} 轨，没有第 {} 轨", line_number, tracks, *number));
      std::size_t index = static_cast<std::size_t>(*number - 1);
      // A second line would start again with a fresh cursor and know nothing of the first line's
      // clips, so the overlap check would miss them.
      if (std::find(out.tracks.begin(), out.tracks.end(), index) != out.tracks.end())
        return std::unexpected(fmt::format("第 {} 轨写了两行，合并成一行", *number));
      // Recorded before any item is read: a line such as "3:" names the track without placements,
      // and arrange_tool then removes all its clips.
      out.tracks.push_back(index);
      TrackState state{static_cast<std::size_t>(*number)};
      std::string_view items = line.substr(colon + 1);
      std::size_t from = 0;
      while (from <= items.size()) {
        std::size_t bar = items.find('|', from);
        if (bar == std::string_view::npos) bar = items.size();
        std::string_view item = base::trim(items.substr(from, bar - from));
        from = bar + 1;
        // Empty items, such as after a trailing "|", are skipped without moving the cursor.
        if (!item.empty()) {
          if (auto r = read_item(project, item, state, out.placements); !r) return std::unexpected(r.error());
        }
      }
    }
    if (end == text.size()) break;
  }
  if (!anything) return std::unexpected(fmt::format("没有可排的内容。{}", kHint));
  return out;
}

}  // namespace tavrin::agent::arrange

namespace tavrin::agent {

namespace {

struct ArrangeArgs {
  std::string text;
};

base::ReadResult<ArrangeArgs> read_args(const Json& v) {
  ArrangeArgs a;
  auto s = base::read_record(v, {.expecting = "struct ArrangeArgs", .unknown = base::UnknownFields::refuse},
                             {base::Field::required("text", a.text)});
  if (!s) return std::unexpected(s.error());
  return a;
}

using Triple = std::tuple<model::Ticks, std::string, model::Ticks>;  // start, pattern id, length

}  // namespace

ToolResult arrange_tool(Work& work, const Json& arguments) {
  auto args = parse_with("arrange", arguments, read_args);
  if (!args) return std::unexpected(args.error());
  auto arrangement = arrange::read(work.project, args->text);
  if (!arrangement) return fail(arrangement.error());

  if (arrangement->sections) {
    std::vector<model::Marker> markers;
    for (const auto& [name, at] : *arrangement->sections)
      markers.push_back(model::Marker{at, name, model::Color(), model::MarkerKind::Section});
    // The text has no way to write a loop start, so the existing ones are carried over into the
    // declared list.
    for (const auto& m : work.project.playlist.markers)
      if (m.kind == model::MarkerKind::LoopStart) markers.push_back(m);
    if (auto declared = declare_markers(work, std::move(markers), {}); !declared)
      return std::unexpected(declared.error());
  }

  for (std::size_t track : arrangement->tracks) {
    std::vector<Triple> wanted, current;
    for (const auto& p : arrangement->placements)
      if (p.track == track) wanted.emplace_back(p.start, p.pattern.text(), p.length);
    // The ids are collected first because RemoveClip changes the clip list this loop walks.
    std::vector<model::ClipId> clips;
    for (const auto& c : work.project.playlist.clips) {
      if (c.track != track) continue;
      current.emplace_back(c.start, c.pattern.text(), c.length);
      clips.push_back(c.id);
    }
    std::sort(wanted.begin(), wanted.end());
    std::sort(current.begin(), current.end());
    // Both lists are sorted, so the order in which clips are stored does not count as a
    // difference. A track that already matches keeps its clips and their ids.
    if (wanted == current) continue;
    for (auto& id : clips) {
      auto removed = work.apply(model::op::RemoveClip{std::move(id)});
      if (!removed) return std::unexpected(removed.error());
    }
    for (auto& [start, pattern, length] : wanted) {
      auto added = work.apply(model::op::AddClip{model::PatternId(pattern), track, start, length});
      if (!added) return std::unexpected(added.error());
    }
  }

  const model::Project& p = work.project;
  model::Ticks end = song_end(p);
  model::Ticks bar = std::max<model::Ticks>(bar_ticks(p.meter), 1);
  Json reply = Json::object();
  // Rounds up to whole bars: an end at 7681 ticks with 3840 per bar gives 3. The minimum of 1
  // above prevents a division by zero.
  reply["song_bars"] = static_cast<std::uint64_t>(end <= 0 ? 0 : (end + bar - 1) / bar);
  // At 960 ticks per beat, 30720 ticks are 32 beats, which is 16 seconds at 120 bpm; the outer
  // factors round to hundredths.
  double seconds = std::round(static_cast<double>(end) * 60.0 / (p.tempo_bpm * 960.0) * 100.0) / 100.0;
  // JSON has no number for infinity or NaN, which a tempo of 0 would produce.
  reply["seconds"] = std::isfinite(seconds) ? Json(seconds) : Json(nullptr);
  Json lines = Json::array();
  for (auto& line : arrange::write(p)) lines.push_back(std::move(line));
  reply["playlist"] = std::move(lines);
  return reply;
}

Json arrange_schema() {
  namespace s = schema;
  s::Record r("ArrangeArgs");
  // The field name must match the one read_args requires, since unknown fields are refused there.
  r.field("text", s::string(), "One line per playlist track: \"1: p1 x4 | p2 x4\\n2: _ x4 | p3 x4\".");
  return s::schema_of(r);
}

}  // namespace tavrin::agent
