/*
 * Answers four read-only music theory queries as plain text: searching a progression library,
 * listing drum templates, analysing a pattern and checking written notation. Each handler parses
 * its arguments with a strict record reader, gathers lines and joins them into one result. The two
 * library queries ignore the host, while the other two work on a copy of its project, mainly for
 * meter and key. The table at the end ties each tool name to its handler and schema, so a schema's
 * field names have to agree with the matching reader.
 */
#include "agent/tools/theory_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <queue>
#include <set>
#include <utility>
#include <vector>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/text/text_args.hpp"
#include "agent/text/text_pattern.hpp"
#include "base/num.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"
#include "theory/analyze.hpp"
#include "theory/drum_notation.hpp"
#include "theory/notation.hpp"
#include "theory/progression_library.hpp"

namespace tavrin::agent {

namespace {

using base::Field;
using base::Need;

// The meter as the theory readers take it: numerator 1..32, a power-of-two denominator up to 32 (else 4).
theory::Meter theory_meter(const model::Meter& meter) {
  const std::uint8_t d = meter.denominator;
  // The d >= 1 test matters because 0 & (0 - 1) is also 0 and would pass as a power of two. So 6/8
  // is kept, while 5/3 is read as 5/4.
  const bool power_of_two = d >= 1 && d <= 32 && (d & (d - 1)) == 0;
  return {std::clamp<std::uint8_t>(meter.numerator, 1, 32), power_of_two ? d : std::uint8_t{4}};
}

// Length of one denominator unit, so the beat of 6/8 is an eighth note. The lower bound of 1
// prevents division by zero.
std::int64_t beat_ticks(const model::Meter& meter) {
  return model::kTicksPerWhole / std::max<std::int64_t>(meter.denominator, 1);
}

// ---------------------------------------------------------------------------------------------------
// theory_progressions

struct ProgressionsArgs {
  // With neither field set, the whole library is listed in its short form.
  std::optional<std::string> style;
  std::optional<std::string> query;
};

base::ReadResult<ProgressionsArgs> read_progressions(const Json& v) {
  ProgressionsArgs a;
  auto s =
      base::read_record(v, {.expecting = "struct ProgressionsArgs", .unknown = base::UnknownFields::refuse},
                        {Field::optional("style", a.style), Field::optional("query", a.query)});
  if (!s) return std::unexpected(s.error());
  return a;
}

// Brings a typed style to the spelling of the library's tags: "Boom Bap" becomes "boom_bap".
// Separators are unified first, so "Lo-Fi" and "lo fi" both reach "lo_fi" and then "lofi".
std::string style_tag(std::string_view style) {
  std::string tag = base::to_lower(base::trim(style));
  std::ranges::replace(tag, ' ', '_');
  std::ranges::replace(tag, '-', '_');
  if (tag == "lo_fi") return "lofi";
  if (tag == "j_pop") return "jpop";
  if (tag == "hip_hop") return "hiphop";
  if (tag == "国风" || tag == "中国风") return "guofeng";
  return tag;
}

// Splits lower-cased text on Unicode white space. decode_utf8 moves pos past one character and the
// bytes from at to pos are copied whole, so multi-byte characters survive. Runs of spaces yield no
// empty words.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  const std::string lower = base::to_lower(text);
  for (std::size_t pos = 0; pos < lower.size();) {
    const std::size_t at = pos;
    if (base::is_white_space(base::decode_utf8(lower, pos))) {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      current.clear();
    } else {
      current.append(lower, at, pos - at);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// The chord length is mentioned only from two bars up; a progression with one bar per chord gets
// no suffix.
std::string progression_head(const theory::LibraryProgression& p) {
  const std::string bars =
      p.bars_per_chord >= 2 ? fmt::format(", {} bars/chord", p.bars_per_chord) : std::string();
  return fmt::format("{}: {} ({}{})", p.id, p.numerals, theory::mode_name(p.mode), bars);
}

// ---------------------------------------------------------------------------------------------------
// theory_drum_templates

struct DrumTemplatesArgs {
  // style takes precedence: when it is given, that one template is shown in full and bpm is not
  // consulted.
  std::optional<std::string> style;
  std::optional<std::uint16_t> bpm;
};

base::ReadResult<DrumTemplatesArgs> read_drum_templates(const Json& v) {
  DrumTemplatesArgs a;
  auto s =
      base::read_record(v, {.expecting = "struct DrumTemplatesArgs", .unknown = base::UnknownFields::refuse},
                        {Field::with_need("style", Need::optional_in_object, a.style),
                         Field::with_need("bpm", Need::optional_in_object, a.bpm)});
  if (!s) return std::unexpected(s.error());
  return a;
}

// Used in refusals, so the caller can pick a valid name without another query.
std::string template_names() {
  std::vector<std::string_view> names;
  for (const auto& t : theory::drums::drum_templates()) names.push_back(t.name);
  return fmt::format("{}", fmt::join(names, "、"));
}

// ---------------------------------------------------------------------------------------------------
// theory_analyze

struct AnalyzeArgs {
  std::string pattern;
  std::optional<std::string> channel;
};

base::ReadResult<AnalyzeArgs> read_analyze(const Json& v) {
  AnalyzeArgs a;
  auto s = base::read_record(v, {.expecting = "struct AnalyzeArgs", .unknown = base::UnknownFields::refuse},
                             {Field::required("pattern", a.pattern),
                              Field::with_need("channel", Need::optional_in_object, a.channel)});
  if (!s) return std::unexpected(s.error());
  return a;
}

// A pitched channel kept for the chord line and the crossing check. notes is never empty, because
// theory_analyze skips channels without notes; the mean pitch there divides by its size.
struct Part {
  model::ChannelId channel;
  std::vector<theory::TNote> notes;
};

// For each of the ascending ticks `times`, the highest (or lowest) pitch among the notes sounding there
// (start <= t < start + length). One sweep: O((notes + times) log notes).
std::vector<std::optional<std::uint8_t>> sounding(const std::vector<theory::TNote>& notes,
                                                  const std::vector<std::int64_t>& times, bool highest) {
  // Pointers avoid copying the notes and stay valid because the input vector is not changed during
  // the sweep.
  std::vector<const theory::TNote*> by_start;
  for (const auto& n : notes) by_start.push_back(&n);
  std::ranges::stable_sort(by_start, {}, &theory::TNote::start);
  using Ending = std::pair<std::int64_t, std::uint8_t>;  // (end tick, pitch)
  std::priority_queue<Ending, std::vector<Ending>, std::greater<>> endings;
  std::multiset<std::uint8_t> active;
  std::vector<std::optional<std::uint8_t>> out;
  std::size_t next = 0;
  for (std::int64_t t : times) {
    // Notes are admitted before ended ones are removed, so a note that started and ended between
    // two queried ticks enters and leaves in the same pass.
    for (; next < by_start.size() && by_start[next]->start <= t; ++next) {
      const theory::TNote& n = *by_start[next];
      // Saturation keeps the end of an extremely long note at the largest tick instead of wrapping
      // to a value before its start.
      endings.emplace(base::saturating_add(n.start, n.length), n.pitch);
      active.insert(n.pitch);
    }
    // The end is exclusive: a note at 0 with length 480 no longer sounds at 480, so a note
    // starting there does not overlap it.
    while (!endings.empty() && endings.top().first <= t) {
      // Erasing through the iterator removes one entry. Erasing by value would also drop another
      // note still holding the same pitch.
      active.erase(active.find(endings.top().second));
      endings.pop();
    }
    if (active.empty())
      out.emplace_back();
    else
      out.emplace_back(highest ? *active.rbegin() : *active.begin());
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------
// theory_parse

struct ParseArgs {
  // The reader accepts both fields or neither; theory_parse enforces that exactly one is present.
  std::optional<std::string> notes;
  std::optional<std::string> steps;
};

base::ReadResult<ParseArgs> read_parse(const Json& v) {
  ParseArgs a;
  auto s = base::read_record(v, {.expecting = "struct ParseArgs", .unknown = base::UnknownFields::refuse},
                             {Field::with_need("notes", Need::optional_in_object, a.notes),
                              Field::with_need("steps", Need::optional_in_object, a.steps)});
  if (!s) return std::unexpected(s.error());
  return a;
}

ReadResult text_result(std::string text) {
  ReadResult r;
  r.text = std::move(text);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

std::expected<ReadResult, Fail> theory_progressions(Host&, const Json& arguments) {
  auto args = parse_with("theory_progressions", arguments, read_progressions);
  if (!args) return std::unexpected(args.error());
  const auto library = theory::progression_library();
  // An absent style leaves tag empty, which switches the style filter off.
  const std::optional<std::string> tag = args->style ? std::optional(style_tag(*args->style)) : std::nullopt;
  const std::vector<std::string> words = args->query ? words_of(*args->query) : std::vector<std::string>{};

  std::vector<const theory::LibraryProgression*> kept;
  for (const auto& p : library) {
    // A style has to equal a whole tag, unlike query words, which match any part of the text.
    if (tag && std::ranges::find(p.styles, std::string_view(*tag)) == p.styles.end()) continue;
    // Numerals are lower-cased too, so a search does not distinguish "IV" from "iv". Style tags
    // are not part of this text; they are reached through style.
    const std::string haystack = base::to_lower(fmt::format("{} {} {} {}", p.id, p.name, p.numerals, p.note));
    // Every word must occur, in any order. With no words all_of is true, so nothing is filtered
    // out.
    if (std::ranges::all_of(words,
                            [&](const std::string& w) { return haystack.find(w) != std::string::npos; }))
      kept.push_back(&p);
  }
  // Finding nothing is an ordinary answer, not a failure. The set gives each tag once, in sorted
  // order.
  if (kept.empty()) {
    std::set<std::string_view> tags;
    for (const auto& p : library) tags.insert(p.styles.begin(), p.styles.end());
    return text_result(fmt::format("没有匹配的进行。风格标签有：{}", fmt::join(tags, "、")));
  }
  // A query of white space alone yields no words and therefore counts as no query.
  const bool detailed = tag || !words.empty();
  std::vector<std::string> lines;
  for (const auto* p : kept) {
    const std::string styles = fmt::format("{}", fmt::join(p->styles, ","));
    if (detailed) {
      lines.push_back(fmt::format("{} {}-{}bpm [{}] {} — {}", progression_head(*p), p->tempo_low,
                                  p->tempo_high, styles, p->name, p->note));
    } else {
      lines.push_back(fmt::format("{} [{}]", progression_head(*p), styles));
    }
  }
  if (!detailed)
    lines.emplace_back(
        "加 style 或 query 看速度范围和说明。级数直接用在配方的 progression 里；mode 是这条进行适合的调式。");
  return text_result(fmt::format("{}", fmt::join(lines, "\n")));
}

// Maps a swing ratio in thousandths to the 0 to 1 scale: 500 is straight and gives 0, 583 gives
// about 0.5, and 667 gives 1.002, clamped to 1.
std::string swing_text(const theory::drums::DrumTemplate& tmpl) {
  const double lo = std::clamp((tmpl.swing_low / 1000.0 - 0.5) * 6.0, 0.0, 1.0);
  const double hi = std::clamp((tmpl.swing_high / 1000.0 - 0.5) * 6.0, 0.0, 1.0);
  if (!(hi > 0.0)) return "swing 0";
  // Only this grid gets numbers a caller can use as a swing setting; on other grids the shuffle
  // has to be written into the steps.
  if (tmpl.swing_grid == 480) return fmt::format("swing {:.1f}-{:.1f}", lo, hi);
  return "swing: eighth-note shuffle (write it into the steps; project swing only moves sixteenths)";
}

// A style gives one template with its rows and variants; without it, each template gets a summary,
// filtered by bpm if present. An unknown style and a tempo that fits nothing are both refusals
// listing the valid names.
std::expected<ReadResult, Fail> theory_drum_templates(Host&, const Json& arguments) {
  auto args = parse_with("theory_drum_templates", arguments, read_drum_templates);
  if (!args) return std::unexpected(args.error());
  std::vector<std::string> lines;
  if (args->style) {
    const theory::drums::DrumTemplate* t = theory::drums::drum_template(*args->style);
    if (t == nullptr)
      return std::unexpected(Fail{fmt::format("没有鼓型「{}」；有：{}", *args->style, template_names())});
    lines.push_back(
        fmt::format("{} \"{}\" {}-{}bpm {}", t->name, t->label, t->tempo_low, t->tempo_high, swing_text(*t)));
    for (const auto& row : t->rows) lines.push_back(fmt::format("{}: {}", row.name, row.steps));
    for (const auto& v : t->variants)
      lines.push_back(fmt::format("variant {}: {}: {}", v.name, v.row, v.steps));
    lines.emplace_back(
        "行名：K 底鼓 S 军鼓 C 拍手 H 闭镲 O 开镲 R 边击 T1-T3 嗵鼓 CR 吊镲 RD 叮叮镲 P 打击乐。配方："
        "{\"type\":\"drums\",\"style\":\"…\",\"variant\":…,\"density\":0.5,\"fill_every\":4}");
    return text_result(fmt::format("{}", fmt::join(lines, "\n")));
  }
  for (const auto& t : theory::drums::drum_templates()) {
    // Both ends are inclusive, so a template for 120 to 130 is kept at 120 and at 130.
    if (args->bpm && (*args->bpm < t.tempo_low || *args->bpm > t.tempo_high)) continue;
    std::vector<std::string_view> rows;
    for (const auto& row : t.rows) rows.push_back(row.name);
    std::string variants;
    if (!t.variants.empty()) {
      std::vector<std::string_view> names;
      for (const auto& v : t.variants) names.push_back(v.name);
      variants = fmt::format("\n variants {}", fmt::join(names, ","));
    }
    lines.push_back(fmt::format("{} {}-{}bpm {} rows {}{}", t.name, t.tempo_low, t.tempo_high, swing_text(t),
                                fmt::join(rows, " "), variants));
  }
  // Reading args->bpm relies on the template table not being empty: without a bpm no template is
  // skipped, so no lines means the filter rejected them all.
  if (lines.empty())
    return std::unexpected(
        Fail{fmt::format("没有速度范围包含 {} BPM 的鼓型；全部风格：{}", *args->bpm, template_names())});
  return text_result(fmt::format("{}", fmt::join(lines, "\n")));
}

// Writes a header, then hit counts and a pitch report per channel, then findings across channels:
// chords and crossings. Only pitched channels feed that last stage.
std::expected<ReadResult, Fail> theory_analyze(Host& host, const Json& arguments) {
  auto args = parse_with("theory_analyze", arguments, read_analyze);
  if (!args) return std::unexpected(args.error());
  // pattern and meter below are references into this copy, so it has to live until the function
  // returns.
  const model::Project project = host.project();
  auto pid = find_pattern(project.patterns, args->pattern);
  if (!pid) return std::unexpected(Fail{pid.error()});
  std::optional<model::ChannelId> only;
  if (args->channel) {
    auto cid = find_channel(project.channels, *args->channel);
    if (!cid) return std::unexpected(Fail{cid.error()});
    only = *cid;
  }
  // Placed after both lookups, so a call refused for an unknown pattern or channel sends no cue.
  host.cue(Cue{Cue::Read{*pid}});

  const model::Pattern& pattern = *project.pattern(*pid);
  const model::Meter& meter = project.meter;
  const std::int64_t bar = beat_ticks(meter) * meter.numerator;
  // Steps of 240 ticks in a bar; a bar of 3840 ticks has 16. A bar shorter than 240 ticks gives 0,
  // which is why per_bar is tested before each division below.
  const std::int64_t per_bar = bar / 240;
  const std::int64_t length = bar * pattern.length_bars;
  const std::optional<theory::Key> key =
      project.key ? std::optional(theory_key(project.key->mode, project.key->tonic)) : std::nullopt;
  // Pitches are spelled to suit the project key when there is one, otherwise with the default
  // names.
  auto name_of = [&](int pitch) { return key ? key->pitch_name(pitch) : theory::pitch_name(pitch); };

  std::vector<std::string> lines;
  lines.push_back(fmt::format("{} \"{}\" {} bars, project key {}", pid->text(), pattern.name,
                              pattern.length_bars, project.key ? project.key->str() : std::string("none")));
  std::vector<Part> parts;
  for (const auto& channel : project.channels) {
    // Walking project.channels, not the pattern's rows, puts the report in the project's channel
    // order.
    if (only && channel->id != *only) continue;
    const auto row_it = pattern.rows.find(channel->id);
    if (row_it == pattern.rows.end()) continue;
    const model::PatternRow& row = row_it->second;

    std::vector<std::uint64_t> hits(pattern.length_bars, 0);
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      if (!row.steps[i].on || per_bar <= 0) continue;
      // With 16 steps per bar, step 17 falls in index 1, the second bar. Steps beyond the
      // pattern's length fail the bounds test and are not counted.
      const std::size_t b = i / static_cast<std::size_t>(per_bar);
      if (b < hits.size()) ++hits[b];
    }
    // A drum channel's hits are its steps and its notes: humanized or doubled hits live as notes, each in
    // the bar of the step the pattern view writes it on (a hit played just before a bar line is the next
    // bar's first), a roll's notes in the bar of their step.
    const bool drums = channel->instrument.kind() == model::Instrument::Kind::Sampler;
    if (drums && per_bar > 0) {
      auto count = [&](std::int64_t step) {
        // Needed before the division, which truncates toward zero: -1 / 16 is 0 and would count as
        // a hit in the first bar.
        if (step < 0) return;
        const auto b = static_cast<std::uint64_t>(step / per_bar);
        if (b < hits.size()) ++hits[static_cast<std::size_t>(b)];
      };
      for (const std::int64_t step : theory::drum_steps(melodic_notes(row.notes))) count(step);
      const std::set<model::NoteId> rolls = roll_notes(row.notes);
      for (const model::Note& n : row.notes) {
        // Floor division sends a start of 250 to step 1 and a start of -10 to step -1, which count
        // then ignores.
        if (rolls.contains(n.id)) count(base::div_floor(n.start, 240));
      }
    }
    if (std::ranges::any_of(hits, [](std::uint64_t h) { return h != 0; }))
      lines.push_back(
          fmt::format("{} {} hits/bar: {}", channel->id.text(), channel->name, fmt::join(hits, " ")));

    std::vector<theory::TNote> notes = melodic_notes(row.notes);
    // Drum channels stop here, so their pitches affect neither the key guess nor the chords and
    // crossings. The empty test also protects minmax below, which needs at least one note.
    if (notes.empty() || drums) continue;
    theory::AnalyzeOptions options;
    options.length = length;
    options.meter = theory_meter(meter);
    options.key = key;
    const theory::AnalysisReport report = theory::analyze(notes, options);

    // minmax on a range returns copies, so low and high do not depend on the vector that is moved
    // into parts later.
    const auto [low, high] = std::ranges::minmax(notes, {}, &theory::TNote::pitch);
    std::string line = fmt::format("{} {}: {} notes, range {}–{}", channel->id.text(), channel->name,
                                   notes.size(), name_of(low.pitch), name_of(high.pitch));
    // A key is suggested only when the analysis does not call it ambiguous, and the mismatch
    // remark appears only alongside that suggestion.
    if (!report.key_candidates.empty() && !report.key_ambiguous) {
      std::string sounds = report.key_candidates.front().key.display();
      std::ranges::replace(sounds, '_', ' ');
      line += fmt::format(", sounds like {}", sounds);
      if (report.key_check == theory::KeyCheck::Differs) line += " (not the project key)";
    }
    if (report.out_of_key && !report.out_of_key->notes.empty()) {
      const auto& out = *report.out_of_key;
      // Counts per pitch class, in pitch-class order, named as the notes are spelled (octave left out).
      std::array<std::uint64_t, 12> per_pc{};
      std::array<std::string, 12> pc_name;
      for (const auto& n : out.notes) {
        const std::size_t pc = n.pitch % 12;
        // The first note of each pitch class supplies its name, with trailing digits and minus
        // signs cut off: "F#-1" becomes "F#" and "Bb3" becomes "Bb".
        if (per_pc[pc]++ == 0) pc_name[pc] = n.name.substr(0, n.name.find_last_not_of("-0123456789") + 1);
      }
      std::vector<std::string> counts;
      for (std::size_t pc = 0; pc < 12; ++pc)
        if (per_pc[pc] != 0) counts.push_back(fmt::format("{}×{}", pc_name[pc], per_pc[pc]));
      line += fmt::format(", out of key {} ({}; {:.0f}% of the time; first {} at {})", out.notes.size(),
                          fmt::join(counts, " "), out.share * 100.0, out.notes.front().name,
                          meter.format(out.notes.front().start));
    }
    line += fmt::format(", notes/bar {}, max polyphony {}", fmt::join(report.density.notes_per_bar, " "),
                        report.density.max_polyphony);
    if (report.density.off_grid > 0) line += fmt::format(", off the 1/16 grid {}", report.density.off_grid);
    lines.push_back(std::move(line));
    // At most five errors are printed in full: eight give five lines and then "3 more errors".
    // Warnings below are not limited.
    for (std::size_t i = 0; i < report.errors.size() && i < 5; ++i)
      lines.push_back(fmt::format("  error: {}", report.errors[i].message));
    if (report.errors.size() > 5)
      lines.push_back(fmt::format("  … {} more errors", report.errors.size() - 5));
    for (const auto& w : report.warnings) lines.push_back(fmt::format("  hint: {}", w.message));
    // The notes are moved only now, because the analysis and the line above still read them.
    parts.push_back({channel->id, std::move(notes)});
  }

  std::vector<theory::TNote> all;
  // The combined notes stand channel by channel, not sorted by time across channels.
  for (const Part& p : parts) all.insert(all.end(), p.notes.begin(), p.notes.end());
  if (auto chords = chord_line(all, meter.numerator, meter.denominator, project.key, pattern.length_bars))
    lines.push_back(fmt::format("chords: {}", *chords));

  if (parts.size() >= 2) {
    // A plain average over notes, not weighted by length: a long note counts as much as a short
    // one.
    auto mean = [](const Part& p) {
      double sum = 0;
      for (const auto& n : p.notes) sum += n.pitch;
      return sum / static_cast<double>(p.notes.size());
    };
    std::size_t lowest = 0;
    // The strict comparison keeps the earlier channel as the lowest part when two averages are
    // equal.
    for (std::size_t i = 1; i < parts.size(); ++i)
      if (mean(parts[i]) < mean(parts[lowest])) lowest = i;
    const Part& low = parts[lowest];
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i == lowest) continue;
      const Part& other = parts[i];
      // Checking note starts is enough. When a note ends, the top of the low part can only fall or
      // vanish and the bottom of the other can only rise or vanish, so no crossing begins there.
      std::vector<std::int64_t> times;
      for (const auto& n : low.notes) times.push_back(n.start);
      for (const auto& n : other.notes) times.push_back(n.start);
      std::ranges::sort(times);
      // Sorting must come first, as unique removes only adjacent duplicates and sounding needs
      // ascending ticks. Notes that start together then count as one moment.
      times.erase(std::unique(times.begin(), times.end()), times.end());
      std::size_t count = 0;
      std::int64_t first_at = 0;
      std::uint8_t first_low = 0, first_other = 0;
      // The top of the low part is compared with the bottom of the other: 60 against 57 is a
      // crossing, equal pitches are not.
      const auto highs = sounding(low.notes, times, true);
      const auto lows = sounding(other.notes, times, false);
      for (std::size_t k = 0; k < times.size(); ++k) {
        const std::int64_t t = times[k];
        const auto& a = highs[k];
        const auto& b = lows[k];
        if (a && b && *b < *a) {
          if (count == 0) {
            first_at = t;
            first_low = *a;
            first_other = *b;
          }
          // Counts moments, not separate crossings: one held crossing with three different note
          // starts during it adds three.
          ++count;
        }
      }
      if (count > 0)
        lines.push_back(fmt::format(
            "crossing: {} (lowest part) goes above {} {} times, first at {} ({} over {})", low.channel.text(),
            other.channel.text(), count, meter.format(first_at), name_of(first_low), name_of(first_other)));
    }
  }

  // Only the header is present, so no channel in scope produced hits or notes and there were no
  // chords.
  if (lines.size() == 1) lines.emplace_back("(nothing written here yet)");
  lines.emplace_back("调外音只是提示（蓝调、lo-fi 里是常态）；这是读谱检查，好不好听要渲染后请人听。");
  return text_result(fmt::format("{}", fmt::join(lines, "\n")));
}

// Notation errors come back as ordinary text for the caller to correct; Fail is reserved for wrong
// arguments.
std::expected<ReadResult, Fail> theory_parse(Host& host, const Json& arguments) {
  constexpr std::string_view kTool = "theory_parse";
  auto args = parse_with(kTool, arguments, read_parse);
  if (!args) return std::unexpected(args.error());
  // Equal has_value results mean both or neither were given. An empty string still counts as
  // given.
  if (args->notes.has_value() == args->steps.has_value())
    return std::unexpected(Fail{bad_args(kTool, "notes 和 steps 给且只给一个")});
  const model::Project project = host.project();
  const model::Meter& meter = project.meter;
  const std::int64_t beat = beat_ticks(meter);
  const std::int64_t bar = beat * meter.numerator;

  if (args->notes) {
    theory::ScoreOptions options;
    options.center = 60;
    options.meter = theory_meter(meter);
    options.voicing = theory::VoicingKind::Close;
    options.voice_leading = true;
    auto score = theory::parse_score(*args->notes, options);
    if (!score)
      return text_result(
          fmt::format("{} error(s):\n{}", score.error().size(), theory::format_errors(score.error())));
    // Rounds up to whole bars: with bars of 3840 ticks, a length of 4800 gives 2. An empty score
    // gives 0.
    const std::int64_t bars = score->length <= 0 || bar <= 0 ? 0 : (score->length + bar - 1) / bar;
    std::vector<std::string> lines;
    lines.push_back(
        fmt::format("ok: {} notes, {} voice(s), {} bars ({} beats)", score->notes.size(), score->voices, bars,
                    base::float_text(static_cast<double>(score->length) / static_cast<double>(beat))));
    for (const auto& w : score->warnings) lines.push_back(fmt::format("! {}", w.message));
    // Writing the parsed notes back in the project's meter and key lets the caller compare what
    // was understood with what was meant.
    lines.push_back(fmt::format("normalised: {}",
                                score_text(score->notes, meter.numerator, meter.denominator, project.key)));
    return text_result(fmt::format("{}", fmt::join(lines, "\n")));
  }

  auto rows = theory::parse_drum_rows(*args->steps);
  if (!rows)
    return text_result(
        fmt::format("{} error(s):\n{}", rows.error().size(), theory::format_errors(rows.error())));
  // Kept at 1 or more because the loop below divides by it, even when a bar is shorter than one
  // step.
  const std::size_t per_bar = static_cast<std::size_t>(std::max<std::int64_t>(1, bar / 240));
  std::vector<std::string> lines;
  for (const auto& row : *rows) {
    const std::size_t steps = row.steps.size();
    const auto hits = std::ranges::count_if(row.steps, [](const auto& s) { return !s.is_rest(); });
    // With 16 steps per bar, 32 steps read "2 bar(s)", while 20 are reported as not whole bars. An
    // uneven row is still accepted.
    const std::string bars = steps % per_bar == 0
                                 ? fmt::format("{} bar(s)", steps / per_bar)
                                 : fmt::format("{} steps: not whole bars ({} per bar)", steps, per_bar);
    lines.push_back(fmt::format("{}: {} steps, {} hits, {}", row.name, steps, hits, bars));
  }
  return text_result(fmt::format("ok: {} row(s)\n{}", rows->size(), fmt::join(lines, "\n")));
}

// ---------------------------------------------------------------------------------------------------
// Schemas

Json progressions_schema() {
  namespace s = schema;
  s::Record r("ProgressionsArgs");
  r.field("style", s::optional(s::string()),
          "A style tag: pop, jpop, anime, lofi, jazz, house, techno, trap, hiphop, boom_bap, funk, rock, "
          "blues, edm, "
          "guofeng…")
      .field("query", s::optional(s::string()), "Words to search in ids, names and notes.");
  return s::schema_of(r);
}

Json drum_templates_schema() {
  namespace s = schema;
  s::Record r("DrumTemplatesArgs");
  r.field("style", s::optional(s::string()),
          "A style: house, techno, disco, boom_bap, lofi, trap, funk, rock, dnb, reggaeton, uk_garage_2step, "
          "uk_garage_4x4, half_time.")
      .field("bpm", s::optional(s::uint16()), "Only styles whose tempo range contains this BPM.");
  return s::schema_of(r);
}

Json theory_analyze_schema() {
  namespace s = schema;
  s::Record r("AnalyzeArgs");
  r.field("pattern", s::pattern_id(), "Pattern id (p1) or name.")
      .field("channel", s::optional(s::channel_id()), "Only this channel.");
  return s::schema_of(r);
}

Json theory_parse_schema() {
  namespace s = schema;
  s::Record r("ParseArgs");
  r.field("notes", s::optional(s::string()), "Shorthand notation to check: \"A3:4 C4:8 E4:8 A4:2 |\".")
      .field("steps", s::optional(s::string()), "Step rows to check: \"K: x...x...x...x...\".");
  return s::schema_of(r);
}

// A linear lookup by exact name. An unknown name gives an empty optional, leaving the caller free
// to look elsewhere.
std::optional<ToolImpl> theory_read_tool_impl(std::string_view name) {
  // Plain function pointers allow the table to be constexpr; they are wrapped in the callable
  // types of ToolImpl only for the row that matches.
  struct Row {
    std::string_view name;
    std::expected<ReadResult, Fail> (*handler)(Host&, const Json&);
    Json (*schema)();
  };
  static constexpr Row kRows[] = {
      {"theory_progressions", theory_progressions, progressions_schema},
      {"theory_drum_templates", theory_drum_templates, drum_templates_schema},
      {"theory_analyze", theory_analyze, theory_analyze_schema},
      {"theory_parse", theory_parse, theory_parse_schema},
  };
  for (const Row& row : kRows)
    if (row.name == name) return ToolImpl{ReadHandler(row.handler), std::function<Json()>(row.schema)};
  return std::nullopt;
}

}  // namespace tavrin::agent
