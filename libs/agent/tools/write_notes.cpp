/*
 * Turns score text into notes for one channel of one pattern and hands them to the model as one
 * operation over a bar range. The handler resolves pattern and channel, parses the text in the
 * project's meter, settles the range and passes the notes to write_range, which grows the pattern
 * and shifts the notes to their place in it. Pattern, channel and text are checked before the
 * first change, so a notation error leaves the notes as they were.
 */
#include "agent/tools/write_notes.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/text/text_args.hpp"
#include "agent/tools/write_steps.hpp"
#include "model/ops.hpp"
#include "theory/notation.hpp"

namespace tavrin::agent {

namespace {

constexpr std::string_view kTool = "write_notes";

struct WriteNotesArgs {
  std::string pattern;
  std::string channel;
  std::optional<Bars> bars;
  std::string notes;
};

base::ReadResult<WriteNotesArgs> read_args(const Json& v) {
  WriteNotesArgs a;
  auto s = base::read_record(
      v, {.expecting = "struct WriteNotesArgs", .unknown = base::UnknownFields::refuse},
      {base::Field::required("pattern", a.pattern), base::Field::required("channel", a.channel),
       base::Field::optional("bars", a.bars), base::Field::required("notes", a.notes)});
  if (!s) return std::unexpected(s.error());
  return a;
}

// The project's meter as the score reader takes it: a numerator 1..32, a power-of-two denominator up to
// 32 (else 4).
theory::Meter score_meter(const model::Meter& meter) {
  const std::uint8_t num = std::clamp<std::uint8_t>(meter.numerator, 1, 32);
  const std::uint8_t d = meter.denominator;
  // A power of two has a single bit set, so clearing its lowest bit gives 0: 8 & 7 is 0 and
  // passes, while 6 & 5 is 4 and falls back to 4. The d >= 1 test keeps 0 out, which would pass
  // the bit test.
  const bool power_of_two = d >= 1 && d <= 32 && (d & (d - 1)) == 0;
  return theory::Meter{num, power_of_two ? d : std::uint8_t{4}};
}

}  // namespace

std::expected<std::size_t, std::string> write_range(Work& work, const model::PatternId& pattern,
                                                    const model::ChannelId& channel, std::uint32_t from,
                                                    std::uint32_t to, const std::vector<theory::TNote>& notes,
                                                    std::optional<model::Recipe> recipe) {
  // Growing comes first so that bars up to `to` exist when the notes are written; a failure here
  // ends the call before the write.
  if (auto g = grow_pattern(work, pattern.text(), to); !g) return std::unexpected(g.error());
  const model::Ticks bar = bar_ticks(work.project.meter);
  // Both ends count, hence the + 1: bars 5 to 8 give a length of 4 bars and a start 4 bars into
  // the pattern.
  const model::Ticks length = (static_cast<model::Ticks>(to) - from + 1) * bar;
  const model::Ticks start = (static_cast<model::Ticks>(from) - 1) * bar;
  std::vector<model::NoteSpec> kept;
  std::size_t left_out = 0;
  for (const theory::TNote& n : notes) {
    // Only the start decides: a note that begins in the last bar and rings past the range is kept
    // at full length.
    if (n.start < 0 || n.start >= length) {
      ++left_out;
      continue;
    }
    // Starts change here from range-relative to pattern ticks. Pitch is capped at 127, a length
    // below 1 tick becomes 1, and velocity is held in 1..127.
    kept.push_back(model::NoteSpec{std::min<std::uint8_t>(n.pitch, 127), start + n.start,
                                   std::max<model::Ticks>(n.length, 1),
                                   std::clamp<std::uint8_t>(n.velocity, 1, 127), n.slide});
  }
  if (left_out > 0) work.warn(fmt::format("{} 个音符落在第 {}–{} 小节之外，没有写入", left_out, from, to));
  // Taken before kept is moved into the operation, after which its size can no longer be relied
  // on.
  const std::size_t count = kept.size();
  auto r =
      work.apply(model::op::WriteNotes{pattern, channel, {from, to}, std::move(kept), std::move(recipe)});
  if (!r) return std::unexpected(r.error().text);
  return count;
}

ToolResult write_notes(Work& work, const Json& args) {
  auto a = parse_with(kTool, args, read_args);
  if (!a) return std::unexpected(a.error());
  auto pid = find_pattern(work.project.patterns, a->pattern);
  if (!pid) return fail(pid.error());
  auto cid = find_channel(work.project.channels, a->channel);
  if (!cid) return fail(cid.error());

  theory::ScoreOptions options;
  options.center = 60;
  options.meter = score_meter(work.project.meter);
  options.voicing = theory::VoicingKind::Close;
  options.voice_leading = true;
  auto score = theory::parse_score(a->notes, options);
  if (!score)
    return fail(
        fmt::format("记谱有 {} 处错误，什么都没写：\n{}\n写法例子：v90 A3:8 C4 E4 A4:4 r:4 | [F3 A3 C4]:1 |",
                    score.error().size(), theory::format_errors(score.error())));
  for (const auto& w : score->warnings) work.warn(w.message);

  std::uint32_t from = 1;
  std::uint32_t to = 1;
  if (a->bars) {
    auto range = a->bars->range();
    if (!range) return fail(range.error());
    std::tie(from, to) = *range;
  } else {
    // At least 1, because the next line divides by it.
    const model::Ticks bar = std::max<model::Ticks>(bar_ticks(work.project.meter), 1);
    // Rounds up to whole bars: a score of two bars and one tick needs 3, and an empty one still
    // counts as 1.
    const model::Ticks needed = std::max<model::Ticks>((score->length + bar - 1) / bar, 1);
    const std::uint32_t length = work.project.pattern(*pid)->length_bars;
    // The longer of pattern and score wins, so a short text still replaces the whole pattern and a
    // long one makes write_range grow it.
    to = static_cast<std::uint32_t>(
        std::max<model::Ticks>(length, std::min<model::Ticks>(needed, UINT32_MAX)));
  }
  auto written = write_range(work, *pid, *cid, from, to, score->notes, std::nullopt);
  if (!written) return fail(written.error());
  return Json::object({{"pattern", pid->text()},
                       {"channel", cid->text()},
                       {"bars", fmt::format("{}-{}", from, to)},
                       {"notes", *written}});
}

Json write_notes_schema() {
  namespace s = schema;
  s::Record r("WriteNotesArgs");
  r.field("pattern", s::pattern_id(), "Pattern id (p1) or name.")
      .field("channel", s::channel_id(), "Channel id (ch1) or name.")
      .field("bars", s::optional(s::bars()), "Bars to replace, e.g. \"5-8\". Default: the whole pattern.")
      .field(
          "notes", s::string(),
          "Shorthand notation, starting at the first bar of `bars`: \"v90 A3:8 C4 E4 A4:4 r:4 | [F3 A3 C4]:1 "
          "|\".");
  return s::schema_of(r);
}

}  // namespace tavrin::agent
