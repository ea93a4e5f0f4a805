/*
 * Parses lines such as "K: x...x..." into steps and roll notes and writes them to rows of one
 * pattern. set_steps goes over the lines twice: the first pass only measures them, so that
 * grow_pattern can lengthen the pattern once, and the second fits each line to the resulting
 * length. The growth has to come first because every row is cut or filled to that length. Each
 * line then gets its channel from resolve_row, and operations are applied only where the row's
 * content would change. All changes and warnings go through the Work.
 */
#include "agent/tools/write_steps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <vector>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/presets/sounds.hpp"
#include "agent/text/text_args.hpp"
#include "agent/text/text_pattern.hpp"
#include "agent/tools/write_channel.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"
#include "model/ops.hpp"
#include "theory/drums.hpp"

namespace tavrin::agent {

namespace {

constexpr std::string_view kTool = "set_steps";
// Ticks in one step. 240 divides evenly by 2, 3 and 4, so rolls of those counts split a step into
// 120, 80 or 60 ticks without remainder.
constexpr model::Ticks kStep = 240;
// Bounds the repeat count before it is multiplied by the number of cells.
constexpr std::uint64_t kMaxRepeat = 4096;

struct SetStepsArgs {
  std::string pattern;
  std::string rows;
};

base::ReadResult<SetStepsArgs> read_args(const Json& v) {
  SetStepsArgs a;
  auto s =
      base::read_record(v, {.expecting = "struct SetStepsArgs", .unknown = base::UnknownFields::refuse},
                        {base::Field::required("pattern", a.pattern), base::Field::required("rows", a.rows)});
  if (!s) return std::unexpected(s.error());
  return a;
}

// The letter is compared both with the typed row name and with the result of sounds::drum_role;
// channel_name is used to find a channel by name and to name a new one.
struct DrumLetter {
  std::string_view letter;
  std::string_view channel_name;
};
constexpr std::array<DrumLetter, 12> kDrumLetters{{{"K", "Kick"},
                                                   {"S", "Snare"},
                                                   {"C", "Clap"},
                                                   {"H", "Closed Hat"},
                                                   {"O", "Open Hat"},
                                                   {"R", "Rim"},
                                                   {"T1", "High Tom"},
                                                   {"T2", "Mid Tom"},
                                                   {"T3", "Low Tom"},
                                                   {"CR", "Crash"},
                                                   {"RD", "Ride"},
                                                   {"P", "Perc"}}};

bool equal_ci(std::string_view a, std::string_view b) {
  return base::ascii_lower(a) == base::ascii_lower(b);
}

// A zero denominator is treated as 1 to avoid dividing by zero. Integer division gives 0 for a bar
// shorter than one step, so set_steps raises the result to at least 1 before dividing by it.
std::uint64_t steps_per_bar(const model::Meter& meter) {
  const model::Ticks beat = model::kTicksPerWhole / (meter.denominator == 0 ? 1 : meter.denominator);
  return static_cast<std::uint64_t>(beat * meter.numerator / kStep);
}

struct Line {
  std::string row;    // trimmed
  std::string steps;  // the text after the first colon
};

// The cells text and the repeat count of a steps text; the count is none when "*" is followed by no
// readable number.
struct Repeat {
  // Views the text passed to split_repeat, which must outlive this value.
  std::string_view cells;
  std::optional<std::uint64_t> count;
};
// Splits at the last star: "x... *4" gives the cells "x... " and 4, text without a star gives 1,
// and "x... *" gives no count, which set_steps reports as an error.
Repeat split_repeat(std::string_view steps) {
  const auto star = steps.rfind('*');
  if (star == std::string_view::npos) return {steps, 1};
  return {steps.substr(0, star), base::parse_u64(base::trim(steps.substr(star + 1)))};
}

// One row in the two forms the model takes: steps go out through SetSteps, rolls as notes through
// AddNotes.
struct RowContent {
  std::vector<model::Step> steps;
  std::vector<model::NoteSpec> rolls;
  std::optional<std::string> warning;
};

// Each cell gives exactly one step, so step k stays at cell k; a roll or rest leaves its step at
// the default, off.
RowContent to_row(const std::vector<theory::drums::Step>& cells) {
  using K = theory::drums::StepKind;
  RowContent out;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const auto& c = cells[k];
    model::Step step;
    switch (c.kind) {
      case K::Hit:
        step = {true, 100};
        break;
      case K::Accent:
        step = {true, 120};
        break;
      case K::Ghost:
        step = {true, 40};
        break;
      // The roll becomes c.count equal notes inside the step, and c.count must not be 0. Cell 4
      // with count 3 gives a length of 80 and starts at 4 * 240 = 960, 1040 and 1120.
      case K::Repeat: {
        const model::Ticks len = kStep / c.count;
        for (std::uint8_t i = 0; i < c.count; ++i)
          out.rolls.push_back({60, static_cast<model::Ticks>(k) * kStep + i * len, len, 90, false});
        break;
      }
      case K::Rest:
        break;
    }
    out.steps.push_back(step);
  }
  return out;
}

// The shorter list is read as if padded with off steps, so a stored row of 16 steps equals a
// 32-step one whose second half is off, and no needless write follows.
bool same_steps(const std::vector<model::Step>& a, const std::vector<model::Step>& b) {
  const model::Step off;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    if ((i < a.size() ? a[i] : off) != (i < b.size() ? b[i] : off)) return false;
  return true;
}

}  // namespace

std::expected<std::pair<model::ChannelId, bool>, std::string> resolve_row(Work& work, std::string_view row) {
  const std::string_view text = base::trim(row);
  const auto& channels = work.project.channels;
  // An exact id wins over everything else, even if it would also read as a drum letter.
  for (const auto& c : channels)
    if (c->id.text() == text) return std::pair{c->id, false};

  const auto letter =
      std::ranges::find_if(kDrumLetters, [&](const DrumLetter& d) { return equal_ci(d.letter, text); });
  if (letter != kDrumLetters.end()) {
    // RD is not matched by drum role; only a channel named Ride or RD answers to it before a new
    // one is made.
    if (letter->letter != "RD") {
      for (const auto& c : channels)
        if (sounds::drum_role(c->instrument) == letter->letter) return std::pair{c->id, false};
    }
    for (const auto& c : channels)
      if (equal_ci(c->name, letter->channel_name) || equal_ci(c->name, letter->letter))
        return std::pair{c->id, false};
    // A new drum channel joins the mixer track of the first channel that has any drum role; with
    // no such channel, strip stays empty.
    std::optional<std::size_t> strip;
    for (const auto& c : channels) {
      if (sounds::drum_role(c->instrument)) {
        strip = c->mixer_track;
        break;
      }
    }
    const auto sound = sounds::drum_row_sound(letter->letter);
    auto created =
        add_sound_channel(work, sound.value_or("drums/kick"), std::string(letter->channel_name), strip);
    if (!created) return std::unexpected(created.error().text);
    return std::pair{*created, true};
  }

  // Only text that is not a drum letter gets here, since the letter branch always returns.
  auto found = find_channel(channels, text);
  if (!found)
    return std::unexpected(fmt::format(
        "{}。行名可以是通道 id、通道名，或鼓的字母（K S C H O R T1 T2 T3 CR RD P，没有对应通道时自动建）",
        found.error()));
  return std::pair{*found, false};
}

std::expected<void, std::string> grow_pattern(Work& work, std::string_view pattern, std::uint64_t bars) {
  auto id = find_pattern(work.project.patterns, pattern);
  if (!id) return std::unexpected(id.error());
  // Copied before the operation because the warning below reports the old length.
  const std::uint32_t length = work.project.pattern(*id)->length_bars;
  if (bars <= length) return {};
  // This test also makes the cast to 32 bits below lossless, as bars can be as large as UINT64_MAX
  // when set_steps measures a huge repeat count.
  if (bars > 64)
    return std::unexpected(
        fmt::format("需要 {} 小节，Pattern 最长 {} 小节；拆成几个 Pattern 再用 arrange 接起来", bars, 64));
  auto r = work.apply(model::op::SetPattern{*id, std::nullopt, static_cast<std::uint32_t>(bars)});
  if (!r) return std::unexpected(r.error().text);
  work.warn(fmt::format("{} 从 {} 小节加长到 {} 小节", pattern, length, bars));
  return {};
}

ToolResult set_steps(Work& work, const Json& args) {
  auto a = parse_with(kTool, args, read_args);
  if (!a) return std::unexpected(a.error());
  auto pid = find_pattern(work.project.patterns, a->pattern);
  if (!pid) return fail(pid.error());

  std::vector<Line> lines;
  std::string_view rest = a->rows;
  while (true) {
    const auto nl = rest.find('\n');
    std::string_view raw = rest.substr(0, nl);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view line = base::trim(raw);
    if (!line.empty()) {
      // Only the first colon separates; later ones stay in the steps text.
      const auto colon = line.find(':');
      if (colon == std::string_view::npos || base::trim(line.substr(0, colon)).empty())
        return fail(fmt::format("「{}」要写成「行名: 步进字符串」，例如 K: x...x...x...x...", line));
      lines.push_back({std::string(base::trim(line.substr(0, colon))), std::string(line.substr(colon + 1))});
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (lines.empty()) return fail(bad_args(kTool, "rows 是空的"));

  const std::uint64_t per_bar = std::max<std::uint64_t>(steps_per_bar(work.project.meter), 1);
  // First pass, measuring only. Unparsable cells count as length 0 and an unreadable repeat as 1,
  // because the second pass reports those errors.
  std::uint64_t longest = 0;
  for (const Line& line : lines) {
    const Repeat rep = split_repeat(line.steps);
    const auto cells = theory::drums::parse_steps(rep.cells);
    const std::uint64_t n = cells ? cells->size() : 0;
    const std::uint64_t count = std::max<std::uint64_t>(rep.count.value_or(1), 1);
    // Saturates instead of wrapping: 16 cells times 2^60 would otherwise come out as 0.
    const std::uint64_t length = n != 0 && count > UINT64_MAX / n ? UINT64_MAX : n * count;
    longest = std::max(longest, length);
  }
  // The pattern grows only if the longest line fills whole bars. At 16 steps per bar, 32 steps ask
  // for 2 bars, whereas 20 steps ask for nothing, and in a 1-bar pattern their last 4 are cut with
  // a warning.
  if (longest % per_bar == 0) {
    if (auto g = grow_pattern(work, pid->text(), longest / per_bar); !g) return fail(g.error());
  }
  // Read again after the possible growth; this is the step count every row is fitted to.
  const std::size_t target = work.project.pattern(*pid)->length_bars * per_bar;

  Json rows = Json::object();
  Json created = Json::array();
  for (const Line& line : lines) {
    const Repeat rep = split_repeat(line.steps);
    if (!rep.count)
      return fail(
          fmt::format("「{}」里 * 后面要跟重复次数，例如 x...x...x...x... *4", base::trim(line.steps)));
    // "*0" plays the cells once, and counts above 4096 are lowered to it.
    const std::uint64_t count = std::clamp<std::uint64_t>(*rep.count, 1, kMaxRepeat);
    auto cells = theory::drums::parse_steps(rep.cells);
    if (!cells)
      return fail(
          fmt::format("步进字符串「{}」{}。可用字符：x 击打、X 重音、g 轻（鬼音）、. 空、2/3/4 一格内连击；| "
                      "和空格只是分隔",
                      base::trim(rep.cells), cells.error().display()));
    RowContent content;
    // A line with no cells, such as "K:", is valid and turns off every step of the row.
    if (cells->empty()) {
      content.steps.assign(target, model::Step{});
    } else if (const std::uint64_t total = cells->size() * count; total > target) {
      // Only the first `target` cells are kept: the repetition is never built in full (a long text
      // repeated 4096 times would not fit in memory).
      std::vector<theory::drums::Step> kept(target);
      // The modulo yields what the full repetition would start with: 3 cells into 8 places gives 0
      // 1 2 0 1 2 0 1.
      for (std::size_t i = 0; i < target; ++i) kept[i] = (*cells)[i % cells->size()];
      content = to_row(kept);
      content.warning = fmt::format("步进字符串有 {} 步，超过 Pattern 的 {} 步，多出的 {} 步被截掉了", total,
                                    target, total - target);
    } else {
      // Here the repetition is no longer than target, so building it in full is bounded by the
      // pattern's length.
      std::vector<theory::drums::Step> repeated;
      repeated.reserve(total);
      for (std::uint64_t i = 0; i < count; ++i) repeated.insert(repeated.end(), cells->begin(), cells->end());
      auto fitted = theory::drums::fit_steps(repeated, target);
      content = to_row(fitted.steps);
      if (fitted.warning) content.warning = fitted.warning->message;
    }

    // The row is resolved only after its text has parsed, so a bad step string does not create a
    // channel for its own line.
    auto channel = resolve_row(work, line.row);
    if (!channel) return fail(channel.error());
    const model::ChannelId& cid = channel->first;
    if (channel->second) created.push_back(cid.text());
    if (content.warning) work.warn(fmt::format("{}: {}", cid.text(), *content.warning));

    // Fetched for every line, after resolve_row, because a created channel or an earlier line's
    // write changes the project.
    const model::Pattern* pattern = work.project.pattern(*pid);
    const auto row = pattern->rows.find(cid);
    std::vector<model::NoteId> old_rolls;
    bool write = false;
    if (row != pattern->rows.end()) {
      // Only notes picked by roll_notes are compared and replaced; the RemoveNotes below names no
      // other notes of the row.
      const std::set<model::NoteId> ids = roll_notes(row->second.notes);
      std::vector<model::NoteSpec> current;
      for (const auto& n : row->second.notes)
        if (ids.contains(n.id)) current.push_back(n.spec());
      old_rolls.assign(ids.begin(), ids.end());
      // A recipe forces a write even if steps and rolls match, since SetSteps without a recipe is
      // what clears it.
      write = !same_steps(row->second.steps, content.steps) || current != content.rolls || row->second.recipe;
    } else {
      // With no row yet, silent content is skipped, so an all-rest line does not cause a write.
      write = !content.rolls.empty() ||
              std::ranges::any_of(content.steps, [](const model::Step& s) { return s.on; });
    }
    if (write) {
      // Old rolls go before the new ones are added, otherwise both sets would sound together.
      if (!old_rolls.empty()) {
        if (auto r = work.apply(model::op::RemoveNotes{*pid, cid, old_rolls}); !r)
          return std::unexpected(r.error());
      }
      if (auto r = work.apply(model::op::SetSteps{*pid, cid, content.steps, std::nullopt}); !r)
        return std::unexpected(r.error());
      if (!content.rolls.empty()) {
        if (auto r = work.apply(model::op::AddNotes{*pid, cid, content.rolls}); !r)
          return std::unexpected(r.error());
      }
    }
    // Keyed by the name as typed; if two lines use the same name, the later one overwrites both
    // the entry and the steps.
    rows[line.row] = cid.text();
  }

  Json reply = Json::object({{"pattern", pid->text()}, {"rows", std::move(rows)}});
  if (!created.empty()) reply["created"] = std::move(created);
  return reply;
}

Json set_steps_schema() {
  namespace s = schema;
  s::Record r("SetStepsArgs");
  r.field("pattern", s::pattern_id(), "Pattern id (p1) or name.")
      .field("rows", s::string(), "One line per row: \"K: x...x...x...x...\\nch2: ....x.......x...\".");
  return s::schema_of(r);
}

}  // namespace tavrin::agent
