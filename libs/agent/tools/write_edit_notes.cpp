/*
 * Selects notes of one channel in one pattern by bars, pitch and velocity, then applies the
 * requested actions to them. edit_notes parses the arguments, turns the textual filters into
 * numeric ranges, builds the action list, collects the ids of the matching notes and finally
 * applies one operation per action to those ids. parse_pitch reads a single pitch, and pitch_range
 * builds on it to read a range.
 */
#include "agent/tools/write_edit_notes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/text/text_args.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"
#include "model/ops.hpp"
#include "theory/arp.hpp"

namespace tavrin::agent {

namespace {

constexpr std::string_view kTool = "edit_notes";

// These initial values are what omitted fields keep, and edit_notes_schema states the same
// defaults, so the two must change together.
struct HumanizeArg {
  double timing_ms = 0.0;
  std::uint8_t velocity = 0;
  std::uint64_t seed = 0;
};

// The fields from `bars` to `velocity` narrow the selection and the ones after them are actions,
// except `quantize_strength`, which only modifies `quantize`. `del` carries the JSON field
// "delete", a reserved word in C++.
struct EditNotesArgs {
  std::string pattern;
  std::string channel;
  std::optional<Bars> bars;
  std::optional<std::string> pitch;
  std::optional<std::string> velocity;
  std::optional<std::int32_t> transpose;
  std::optional<float> velocity_scale;
  std::optional<float> length_scale;
  std::optional<std::string> quantize;
  std::optional<float> quantize_strength;
  std::optional<HumanizeArg> humanize;
  std::optional<bool> slide;
  bool del = false;
};

base::ReadResult<HumanizeArg> read_humanize(const Json& v) {
  HumanizeArg h;
  auto s = base::read_record(
      v, {.expecting = "struct HumanizeArg", .unknown = base::UnknownFields::refuse},
      {base::Field::optional("timing_ms", h.timing_ms), base::Field::optional("velocity", h.velocity),
       base::Field::optional("seed", h.seed)});
  if (!s) return std::unexpected(s.error());
  return h;
}

base::ReadResult<std::optional<HumanizeArg>> read_optional_humanize(const Json& v) {
  return base::read_optional(v, read_humanize);
}

base::ReadResult<EditNotesArgs> read_args(const Json& v) {
  EditNotesArgs a;
  auto s = base::read_record(
      v, {.expecting = "struct EditNotesArgs", .unknown = base::UnknownFields::refuse},
      {base::Field::required("pattern", a.pattern), base::Field::required("channel", a.channel),
       base::Field::optional("bars", a.bars), base::Field::optional("pitch", a.pitch),
       base::Field::optional("velocity", a.velocity), base::Field::optional("transpose", a.transpose),
       base::Field::optional("velocity_scale", a.velocity_scale),
       base::Field::optional("length_scale", a.length_scale), base::Field::optional("quantize", a.quantize),
       base::Field::optional("quantize_strength", a.quantize_strength),
       base::Field::optional("humanize", a.humanize, read_optional_humanize),
       base::Field::optional("slide", a.slide), base::Field::optional("delete", a.del)});
  if (!s) return std::unexpected(s.error());
  return a;
}

// The en dash takes several bytes in UTF-8, so callers must step over a separator by its size and
// not by one.
constexpr std::array<std::string_view, 3> kSeparators{"-", "–", "~"};

// The separator starting at byte `i` of the text, or none.
std::optional<std::string_view> separator_at(std::string_view text, std::size_t i) {
  // Near the end of the text substr returns a shorter piece, which simply does not match, so no
  // extra bounds check is needed.
  for (std::string_view sep : kSeparators)
    if (text.substr(i, sep.size()) == sep) return sep;
  return std::nullopt;
}

// UTF-8 continuation bytes have the form 10xxxxxx, so a byte starts a character unless its top two
// bits are 10.
bool is_char_start(char c) {
  return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
}

// Tries the whole text as one pitch first, so "C4" gives 60..60, and only then looks for a place
// to split. The hyphen can also be an octave's minus sign, so each candidate counts only if both
// halves parse.
std::optional<std::pair<std::uint8_t, std::uint8_t>> pitch_range(std::string_view text) {
  if (auto p = parse_pitch(text)) return std::pair{*p, *p};
  // Separators in the first character are never used, so "-1" is not split there.
  std::size_t i = 1;
  while (i < text.size() && !is_char_start(text[i])) ++i;
  for (; i < text.size(); ++i) {
    if (!is_char_start(text[i])) continue;
    const auto sep = separator_at(text, i);
    if (!sep) continue;
    auto lo = parse_pitch(text.substr(0, i));
    auto hi = parse_pitch(text.substr(i + sep->size()));
    // In "C-1-C4" the first hyphen leaves "C" without an octave, so the search goes on; the second
    // gives "C-1" and "C4", which is 0..60.
    if (!lo || !hi) continue;
    // A reversed range such as "C4-C2" (60 down to 36) is refused at once and is not swapped.
    if (*lo > *hi) return std::nullopt;
    return std::pair{*lo, *hi};
  }
  return std::nullopt;
}

// Velocities have no sign, so the first separator is the split. Without one, both halves remain
// the whole text and "80" means 80..80.
std::optional<std::pair<std::uint8_t, std::uint8_t>> velocity_range(std::string_view text) {
  std::string_view lo_text = text;
  std::string_view hi_text = text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (auto sep = separator_at(text, i)) {
      lo_text = text.substr(0, i);
      hi_text = text.substr(i + sep->size());
      break;
    }
  }
  auto lo = base::parse_u8(base::trim(lo_text));
  auto hi = base::parse_u8(base::trim(hi_text));
  // Checking only the upper end against 127 is enough, because the lower end is already known not
  // to exceed it.
  if (!lo || !hi || *lo > *hi || *hi > 127) return std::nullopt;
  return std::pair{*lo, *hi};
}

}  // namespace

std::expected<std::uint8_t, std::string> parse_pitch(std::string_view text) {
  const std::string_view t = base::trim(text);
  const auto failure = [&] {
    return std::unexpected(base::quoted(t) + " is not a note name like C4 or F#3");
  };
  // Plain MIDI numbers are tried first. A number above 127 falls through to the note-name parser.
  if (auto n = base::parse_u8(t); n && *n <= 127) return *n;
  auto pc = model::parse_pitch_class(t);
  if (!pc) return failure();
  auto octave = base::parse_i32(pc->second);
  if (!octave) return failure();
  // Clearing bit 0x20 turns an ASCII letter into upper case, so "b" and "B" take the same path
  // below.
  const char letter = static_cast<char>(t.front() & ~0x20);
  std::int64_t k = 0;
  // The octave number belongs to the letter, but the pitch class may have wrapped past it. "B#3"
  // has class 0 and needs one octave more: (3 + 1) * 12 + 0 + 12 = 60. "Cb4" has class 11 and
  // needs one less: (4 - 1) * 12 + 11 + 12 = 59.
  if (letter == 'B' && pc->first == 0) k = 1;
  if (letter == 'C' && pc->first == 11) k = -1;
  // Computed in 64 bits so that an extreme octave cannot overflow before the range check. The
  // added 12 puts C-1 at 0, C4 at 60 and G9 at 127.
  const std::int64_t pitch = (static_cast<std::int64_t>(*octave) + k) * 12 + pc->first + 12;
  if (pitch < 0 || pitch > 127) return failure();
  return static_cast<std::uint8_t>(pitch);
}

ToolResult edit_notes(Work& work, const Json& args) {
  auto a = parse_with(kTool, args, read_args);
  if (!a) return std::unexpected(a.error());
  auto pid = find_pattern(work.project.patterns, a->pattern);
  if (!pid) return fail(pid.error());
  auto cid = find_channel(work.project.channels, a->channel);
  if (!cid) return fail(cid.error());

  std::optional<std::pair<std::uint32_t, std::uint32_t>> bars;
  if (a->bars) {
    auto range = a->bars->range();
    if (!range) return fail(range.error());
    bars = *range;
  }
  std::optional<std::pair<std::uint8_t, std::uint8_t>> pitches;
  if (a->pitch) {
    pitches = pitch_range(*a->pitch);
    if (!pitches)
      return fail(fmt::format("pitch「{}」不对：写 \"C2-C4\" 或 MIDI 编号 \"36-60\"（C4 = 60）", *a->pitch));
  }
  std::optional<std::pair<std::uint8_t, std::uint8_t>> velocities;
  if (a->velocity) {
    velocities = velocity_range(*a->velocity);
    if (!velocities) return fail(fmt::format("velocity「{}」不对：写 \"1-60\"（力度 1–127）", *a->velocity));
  }

  namespace na = model::note_action;
  // Actions run in the order they are added here, whatever their order in the JSON. Delete comes
  // last, because the actions before it need the notes to exist.
  std::vector<model::NoteAction> actions;
  if (a->transpose) actions.emplace_back(na::Transpose{*a->transpose});
  if (a->velocity_scale) actions.emplace_back(na::ScaleVelocity{*a->velocity_scale});
  if (a->length_scale) actions.emplace_back(na::ScaleLength{*a->length_scale});
  if (a->quantize) {
    auto grid = theory::arp::rate_ticks(*a->quantize);
    if (!grid)
      return fail(fmt::format(
          "quantize「{}」不对：写 \"1/4\"、\"1/8\"、\"1/16\"、\"1/32\"、\"1/8t\"、\"1/16t\"", *a->quantize));
    actions.emplace_back(na::Quantize{*grid, a->quantize_strength.value_or(1.0F), false});
  }
  if (a->humanize) {
    const double ms = std::clamp(a->humanize->timing_ms, 0.0, 500.0);
    // Milliseconds become ticks at the project tempo: at 120 bpm, 20 ms gives 120 * 0.02 * 960 /
    // 60 = 38.4, rounded to 38. The same timing_ms therefore gives more ticks at a faster tempo.
    const double ticks = std::round(work.project.tempo_bpm * (ms / 1000.0) * 960.0 / 60.0);
    actions.emplace_back(na::Humanize{static_cast<model::Ticks>(ticks),
                                      std::min<std::uint8_t>(a->humanize->velocity, 127), a->humanize->seed});
  }
  if (a->slide) actions.emplace_back(na::SetSlide{*a->slide});
  if (a->del) actions.emplace_back(na::Delete{});
  // Filters alone are an error. An explicit `slide` of false still counts as an action, while
  // `delete` set to false does not.
  if (actions.empty())
    return fail(bad_args(
        kTool,
        "没有给动作：transpose、velocity_scale、length_scale、quantize、humanize、slide、delete 至少一个"));

  std::vector<model::NoteId> matched;
  const model::Pattern* pattern = work.project.pattern(*pid);
  // A channel without a row in this pattern has no notes there, and the call ends as an ordinary
  // empty match.
  if (const auto row = pattern->rows.find(*cid); row != pattern->rows.end()) {
    const model::Ticks bar = bar_ticks(work.project.meter);
    for (const model::Note& n : row->second.notes) {
      // Only the start of a note counts. Bars 5-8 accept starts from 4 * bar up to but not
      // including 8 * bar, so a note that begins in bar 4 and rings into bar 5 is left out.
      if (bars && (n.start < (static_cast<model::Ticks>(bars->first) - 1) * bar ||
                   n.start >= static_cast<model::Ticks>(bars->second) * bar))
        continue;
      // Pitch and velocity ranges include both ends, and a note has to pass every filter that was
      // given.
      if (pitches && (n.pitch < pitches->first || n.pitch > pitches->second)) continue;
      if (velocities && (n.velocity < velocities->first || n.velocity > velocities->second)) continue;
      matched.push_back(n.id);
    }
  }
  // Matching nothing is not a failure: the call warns, reports 0 and applies no operation.
  if (matched.empty()) {
    work.warn(kNothingMatched);
    return Json::object({{"matched", 0}});
  }
  // All actions use the ids matched before the first one ran. With pitch "C2-C4", transpose 12 and
  // velocity_scale 0.8, a C4 moves up to C5 and still gets its velocity scaled, although it has
  // left the pitch range.
  for (auto& action : actions) {
    model::NoteFilter filter;
    // Copied, not moved, because the next action and the final count need the list again.
    filter.ids = matched;
    if (auto r = work.apply(model::op::EditNotes{*pid, *cid, std::move(filter), std::move(action)}); !r)
      return std::unexpected(r.error());
  }
  return Json::object({{"matched", matched.size()}});
}

Json edit_notes_schema() {
  namespace s = schema;
  s::Record humanize("HumanizeArg");
  humanize
      .field("timing_ms", s::float64(),
             "Largest shift of a start, either way, in milliseconds (10–20 is subtle).",
             s::default_value(0.0))
      .field("velocity", s::uint8(), "Largest change of a velocity, either way (0–127).", s::default_value(0))
      .field("seed", s::uint64(), "The same seed gives the same result.", s::default_value(0));
  s::Record r("EditNotesArgs");
  // The names have to match read_args, which refuses unknown fields. `humanize` is built as a
  // record of its own and moved in as a nested object.
  r.field("pattern", s::pattern_id(), "Pattern id (p1) or name.")
      .field("channel", s::channel_id(), "Channel id (ch1) or name.")
      .field("bars", s::optional(s::bars()), "Only notes starting in these bars, e.g. \"5-8\".")
      .field("pitch", s::optional(s::string()),
             "Only notes in this pitch range: \"C2-C4\", or MIDI numbers \"36-60\".")
      .field("velocity", s::optional(s::string()), "Only notes in this velocity range: \"1-60\".")
      .field("transpose", s::optional(s::int32()), "Move by semitones (12 = up an octave).")
      .field("velocity_scale", s::optional(s::float32()), "Multiply velocities (0.8 = softer).")
      .field("length_scale", s::optional(s::float32()), "Multiply lengths (0.5 = staccato).")
      .field("quantize", s::optional(s::string()),
             "Snap starts to a grid: \"1/4\", \"1/8\", \"1/16\", \"1/32\", \"1/8t\", \"1/16t\".")
      .field("quantize_strength", s::optional(s::float32()),
             "1 lands on the grid (default), 0.5 goes half way.")
      .field("humanize", s::optional(s::record(std::move(humanize))))
      .field("slide", s::optional(s::boolean()),
             "Make the matching notes slide notes (true) or ordinary notes (false).")
      .field("delete", s::boolean(), "Delete the matching notes.", s::default_value(false));
  return s::schema_of(r);
}

}  // namespace tavrin::agent
