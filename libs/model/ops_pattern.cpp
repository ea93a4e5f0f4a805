// Pattern, step and note operations, and the row procedures they share.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "model/ops_detail.hpp"

namespace tavrin::model::ops_detail {

namespace {

// Used both to pad a step list and to recognise a step that carries no information. The two uses
// must agree, or padding alone would keep a row alive.
constexpr std::uint8_t kDefaultStepVelocity = 100;

// A step that is off but has another velocity is not default: it holds a setting and keeps its row
// from being pruned.
bool is_default_step(const Step& s) {
  return !s.on && s.velocity == kDefaultStepVelocity;
}

// Brings 0 up to 1 and anything above 127 down to 127, and reports the change. field is only
// handed on when a clamp happens, so a caller can pass a function and build no text for a valid
// velocity.
std::uint8_t step_velocity(Ctx& ctx, std::uint8_t v, auto&& field) {
  if (v >= 1 && v <= 127) return v;
  const std::uint8_t r = v == 0 ? 1 : 127;
  ctx.clamped(field, v, r);
  return r;
}

// Looks without creating: a missing row gives null, where row_mut would add one. The pointer
// refers into the pattern, so use it before the row is changed or removed.
const PatternRow* find_row(const Pattern& pat, const ChannelId& channel) {
  auto it = pat.rows.find(channel);
  return it == pat.rows.end() ? nullptr : &it->second;
}

NoteSpec spec_of(const Note& n) {
  return NoteSpec{n.pitch, n.start, n.length, n.velocity, n.slide};
}

Note make_note(NoteId id, const Ctx::FittedNote& f) {
  Note n;
  n.id = id;
  n.pitch = f.pitch;
  n.start = f.start;
  n.length = f.length;
  n.velocity = f.velocity;
  n.slide = f.slide;
  return n;
}

// One step is 240 ticks. A bar of 3840 ticks has 16 steps, so two bars have 32. The division is
// per bar, so ticks beyond the last whole step of a bar add no step.
std::uint64_t pattern_steps(Meter m, std::uint32_t length_bars) {
  return static_cast<std::uint64_t>(length_bars) * static_cast<std::uint64_t>(bar_len(m) / 240);
}

}  // namespace

// A row without steps passes the last test too, since all_of is true for an empty list.
bool row_is_empty(const PatternRow& row) {
  return row.notes.empty() && !row.recipe.has_value() &&
         std::all_of(row.steps.begin(), row.steps.end(), is_default_step);
}

// Adds an empty row when the channel has none. A caller that may leave it empty must finish with
// prune_row, so that the pattern does not keep rows without content.
PatternRow& row_mut(Project& p, std::size_t pattern, const ChannelId& channel) {
  Pattern& pat = p.pattern_mut(pattern);
  return pat.rows[channel];
}

// Checks through read access and asks for the mutable pattern only when there is something to
// erase. The row may be gone afterwards, so a reference obtained from row_mut must not be used
// after this call.
void prune_row(Project& p, std::size_t pattern, const ChannelId& channel) {
  const PatternRow* row = find_row(*p.patterns[pattern], channel);
  if (row == nullptr || !row_is_empty(*row)) return;
  p.pattern_mut(pattern).rows.erase(channel);
}

// Cuts the pattern's content down to its stored length under the given meter. A caller changing
// the length must store it first, because it is read from the pattern here. Each part scans first
// and takes the mutable pattern only if something lies beyond the end; a longer pattern gains
// nothing.
void refit_pattern(Ctx& ctx, Project& p, std::size_t index, Meter meter) {
  const Pattern& cur = *p.patterns[index];
  const Ticks R = static_cast<Ticks>(cur.length_bars) * bar_len(meter);
  const std::uint64_t S = pattern_steps(meter, cur.length_bars);

  // Automation points beyond the new end.
  bool late_points = false;
  for (const auto& lane : cur.automation) {
    // A point exactly at R is kept, unlike a note, which must start before R.
    for (const auto& pt : lane.points) late_points = late_points || pt.at > R;
  }
  if (late_points) {
    Pattern& pat = p.pattern_mut(index);
    std::size_t dropped = 0;
    for (auto& lane : pat.automation) {
      const auto before = lane.points.size();
      std::erase_if(lane.points, [&](const AutomationPoint& pt) { return pt.at > R; });
      dropped += before - lane.points.size();
    }
    const std::string id(pat.id.text());
    ctx.warn_with([&] {
      return Warning{WarningKind::Removed, fmt::format("pattern {}", id),
                     fmt::format("pattern {}: dropped {} automation points beyond the new end", id, dropped),
                     std::nullopt, static_cast<double>(dropped)};
    });
    ctx.touch(ObjectRef::pattern(pat.id));
  }

  // Read again rather than through cur, because pattern_mut may have been called in between.
  const Pattern& now = *p.patterns[index];
  bool over = false;
  for (const auto& [ch, row] : now.rows) {
    if (row.steps.size() > S) over = true;
    for (const auto& n : row.notes) {
      if (n.start + n.length > R) over = true;  // both lie inside the song span, so no overflow
    }
  }
  if (!over) return;

  Pattern& pat = p.pattern_mut(index);
  std::uint64_t removed = 0, steps_on = 0, shortened = 0;
  for (auto& [ch, row] : pat.rows) {
    std::uint64_t r_removed = 0, r_steps = 0, r_short = 0;
    if (row.steps.size() > S) {
      // Only steps that were on are counted. Steps that were off are cut without being mentioned.
      for (std::size_t i = S; i < row.steps.size(); ++i) r_steps += row.steps[i].on ? 1 : 0;
      row.steps.resize(S);
    }
    const auto before = row.notes.size();
    // Must come before the shortening: the notes left all start before R, so R - n.start is at
    // least 1. With R = 3840, a note at 3600 of length 480 ends at 4080 and is cut to 240.
    std::erase_if(row.notes, [&](const Note& n) { return n.start >= R; });
    r_removed = before - row.notes.size();
    for (auto& n : row.notes) {
      if (n.start + n.length > R) {
        n.length = R - n.start;
        ++r_short;
      }
    }
    // Losing only steps that were off does not count as a change to the row, so its recipe
    // survives.
    if (r_removed + r_steps + r_short > 0) row.recipe.reset();
    removed += r_removed;
    steps_on += r_steps;
    shortened += r_short;
  }
  // Runs after all the cuts, as a row may have lost its last content in them. The remaining notes
  // need no sorting, because neither their starts nor their pitches changed.
  std::erase_if(pat.rows, [](const auto& kv) { return row_is_empty(kv.second); });
  // When only off steps were cut, there is neither a warning nor a touched object.
  if (removed + steps_on + shortened > 0) {
    const std::string id(pat.id.text());
    ctx.warn_with([&] {
      return Warning{
          WarningKind::Removed, fmt::format("pattern {}", id),
          fmt::format("pattern {}: dropped {} notes and {} steps beyond the new end, shortened {} notes", id,
                      removed, steps_on, shortened),
          std::nullopt, std::nullopt};
    });
    ctx.touch(ObjectRef::pattern(pat.id));
  }
}

}  // namespace tavrin::model::ops_detail

namespace tavrin::model {

// The identifier breaks ties, so two notes with the same start and pitch still have one fixed
// order.
bool note_before(const Note& a, const Note& b) noexcept {
  if (a.start != b.start) return a.start < b.start;
  if (a.pitch != b.pitch) return a.pitch < b.pitch;
  return a.id < b.id;
}

// Needed after a change to starts, pitches or identifiers, since all three are part of the order.
// Being stable, it leaves notes that compare equal in their present order.
void sort_notes(std::vector<Note>& notes) {
  std::stable_sort(notes.begin(), notes.end(), note_before);
}

// Turns bars counted from 1, both ends included, into ticks with the end excluded. With 3840 ticks
// to a bar, bars 2 to 3 become 3840 to 11520. length_bars must be at least 1, because from - 1 is
// unsigned.
std::expected<std::pair<Ticks, Ticks>, OpError> bar_ticks(Ctx& ctx, BarRange bars, std::uint32_t length_bars,
                                                          Meter meter) {
  if (bars.from < 1 || bars.from > bars.to) {
    return std::unexpected(OpError::invalid(
        "bars", fmt::format("{}..={} is not a range of bars (bars count from 1)", bars.from, bars.to)));
  }
  // Bars past the end are pulled back to the last bar and not refused. In a pattern of 4 bars, 9
  // to 12 becomes 4 to 4, so the last bar is what gets selected. Limiting both ends by the same
  // value keeps their order.
  const std::uint32_t from = std::min(bars.from, length_bars);
  if (from != bars.from) ctx.clamped("bars.from", bars.from, from);
  const std::uint32_t to = std::min(bars.to, length_bars);
  if (to != bars.to) ctx.clamped("bars.to", bars.to, to);
  const Ticks W = ops_detail::bar_len(meter);
  return std::pair<Ticks, Ticks>{static_cast<Ticks>(from - 1) * W, static_cast<Ticks>(to) * W};
}

}  // namespace tavrin::model

namespace tavrin::model::ops_detail {

Result arm(Project& p, op::AddPattern&& o, Ctx& ctx) {
  // Checked before anything else, so a refused addition uses up no identifier.
  if (p.patterns.size() >= kMaxPatterns)
    return std::unexpected(OpError::limit_exceeded("patterns", kMaxPatterns));
  const auto bars = ctx.integer("length_bars", o.length_bars.value_or(1), 1, kMaxBars);
  PatternId id = p.ids.issue_pattern();
  // The default name takes the number from the new identifier, not the count of patterns, so
  // removing a pattern does not change the numbers that follow.
  std::string name = o.name ? ctx.name("name", *o.name) : fmt::format("Pattern {}", id.number().value_or(0));
  Pattern pat;
  pat.id = id;
  pat.name = std::move(name);
  pat.length_bars = static_cast<std::uint32_t>(bars);
  p.patterns.push_back(Shared<Pattern>(std::move(pat)));
  ctx.touch(ObjectRef::pattern(std::move(id)));
  return {};
}

// The copy goes directly after its source. Steps, recipes and automation are taken over as they
// are, while the pattern and each of its notes get new identifiers.
Result arm(Project& p, op::DuplicatePattern&& o, Ctx& ctx) {
  auto src = pattern_index(p, o.pattern);
  if (!src) return std::unexpected(src.error());
  if (p.patterns.size() >= kMaxPatterns)
    return std::unexpected(OpError::limit_exceeded("patterns", kMaxPatterns));
  Pattern copy = *p.patterns[*src];
  copy.id = p.ids.issue_pattern();
  copy.name = ctx.name("name", o.name ? *o.name : fmt::format("{} copy", copy.name));
  for (auto& [ch, row] : copy.rows) {
    for (auto& n : row.notes) n.id = p.ids.issue_note();
    // The identifier is the last sort key, so notes that share start and pitch may need a new
    // order after renumbering.
    sort_notes(row.notes);
  }
  // Has to come before the insertion, which moves copy away.
  ctx.touch(ObjectRef::pattern(copy.id));
  p.patterns.insert(p.patterns.begin() + static_cast<std::ptrdiff_t>(*src) + 1,
                    Shared<Pattern>(std::move(copy)));
  return {};
}

Result arm(Project& p, op::RemovePattern&& o, Ctx& ctx) {
  auto idx = pattern_index(p, o.pattern);
  if (!idx) return std::unexpected(idx.error());
  p.patterns.erase(p.patterns.begin() + static_cast<std::ptrdiff_t>(*idx));
  ctx.touch(ObjectRef::pattern(o.pattern));
  // The identifiers are collected before the clips are erased, because each one is still to be
  // reported as touched.
  std::vector<ClipId> gone;
  for (const auto& c : p.playlist.clips) {
    if (c.pattern == o.pattern) gone.push_back(c.id);
  }
  if (!gone.empty()) {
    std::erase_if(p.playlist.clips, [&](const PatternClip& c) { return c.pattern == o.pattern; });
    const auto n = gone.size();
    ctx.warn_with([&] {
      return Warning{WarningKind::Removed, "pattern",
                     fmt::format("removed {} clips of pattern {} from the playlist", n, o.pattern.text()),
                     std::nullopt, static_cast<double>(n)};
    });
    for (auto& id : gone) ctx.touch(ObjectRef::clip(std::move(id)));
  }
  return {};
}

Result arm(Project& p, op::SetPattern&& o, Ctx& ctx) {
  auto idx = pattern_index(p, o.pattern);
  if (!idx) return std::unexpected(idx.error());
  ctx.touch(ObjectRef::pattern(o.pattern));
  if (o.name) p.pattern_mut(*idx).name = ctx.name("name", *o.name);
  if (o.length_bars) {
    const auto bars = static_cast<std::uint32_t>(ctx.integer("length_bars", *o.length_bars, 1, kMaxBars));
    // The fitted length is compared, not the one asked for, so a request that fits to the present
    // length leaves the content alone.
    if (bars == p.patterns[*idx]->length_bars) return {};
    // The new length must be stored before the refit, which reads it from the pattern.
    p.pattern_mut(*idx).length_bars = bars;
    refit_pattern(ctx, p, *idx, p.meter);
  }
  return {};
}

Result arm(Project& p, op::SetStep&& o, Ctx& ctx) {
  auto loc = locate_row(p, o.pattern, o.channel);
  if (!loc) return std::unexpected(loc.error());
  const std::uint64_t S = loc->steps;
  // An index outside the pattern is refused, while an unusable velocity is only clamped. Nothing
  // has been written at this point.
  if (o.index >= S) {
    return std::unexpected(
        OpError::invalid("index", fmt::format("step {} does not exist: the pattern has {} steps (0..={})",
                                              o.index, S, S == 0 ? 0 : S - 1)));
  }
  std::optional<std::uint8_t> vel;
  if (o.velocity) vel = step_velocity(ctx, *o.velocity, "velocity");
  PatternRow& row = row_mut(p, loc->pattern, o.channel);
  // The stored list may be shorter than the pattern, and missing steps count as off. It grows only
  // as far as needed: index 5 in an empty row makes 6 steps, with 0 to 4 off at the default
  // velocity. Since the index is below S, the list does not outgrow the pattern here.
  if (row.steps.size() < o.index + 1) row.steps.resize(o.index + 1, Step{false, kDefaultStepVelocity});
  Step& s = row.steps[o.index];
  s.on = o.on;
  // Without a velocity in the operation, the step keeps the one it had.
  if (vel) s.velocity = *vel;
  row.recipe.reset();
  // Switching off the last step that was on can leave the row empty, so row and s must not be used
  // after this.
  prune_row(p, loc->pattern, o.channel);
  ctx.touch(ObjectRef::row(o.pattern, o.channel));
  return {};
}

// Replaces the step list and recipe of the row and leaves its notes alone. A list shorter than the
// pattern is stored as given; a longer one is cut, so 20 steps for a pattern of 16 lose the last
// 4.
Result arm(Project& p, op::SetSteps&& o, Ctx& ctx) {
  auto loc = locate_row(p, o.pattern, o.channel);
  if (!loc) return std::unexpected(loc.error());
  const std::uint64_t S = loc->steps;
  if (o.steps.size() > S) {
    const auto given = o.steps.size();
    ctx.warn_with([&] {
      return Warning{WarningKind::Truncated, "steps",
                     fmt::format("steps: {} given, the pattern has {}; the rest was dropped", given, S),
                     static_cast<double>(given), static_cast<double>(S)};
    });
    o.steps.resize(S);
  }
  for (std::size_t i = 0; i < o.steps.size(); ++i) {
    o.steps[i].velocity =
        step_velocity(ctx, o.steps[i].velocity, [&] { return fmt::format("steps[{}].velocity", i); });
  }
  PatternRow& row = row_mut(p, loc->pattern, o.channel);
  row.steps = std::move(o.steps);
  // The recipe comes from the operation, and none given clears the old one. A row whose steps are
  // all default still stays if it has a recipe.
  row.recipe = std::move(o.recipe);
  prune_row(p, loc->pattern, o.channel);
  ctx.touch(ObjectRef::row(o.pattern, o.channel));
  return {};
}

Result arm(Project& p, op::AddNotes&& o, Ctx& ctx) {
  auto loc = locate_row(p, o.pattern, o.channel);
  if (!loc) return std::unexpected(loc.error());
  const PatternRow* existing = find_row(*p.patterns[loc->pattern], o.channel);
  const std::size_t have = existing ? existing->notes.size() : 0;
  // The whole batch is refused if it does not fit, before any identifier is issued.
  if (have + o.notes.size() > kMaxNotesInRow) {
    return std::unexpected(OpError::limit_exceeded("notes in a row", kMaxNotesInRow));
  }
  const Ticks R = loc->length;
  std::vector<Note> fresh;
  std::vector<NoteId> ids;
  fresh.reserve(o.notes.size());
  ids.reserve(o.notes.size());
  for (std::size_t i = 0; i < o.notes.size(); ++i) {
    const auto f = ctx.note(fmt::format("notes[{}]", i), o.notes[i], 0, R - 1, R);
    const NoteId id = p.ids.issue_note();
    fresh.push_back(make_note(id, f));
    // Kept in the order given, so the touched identifiers line up with the operation's notes even
    // though the row is sorted below.
    ids.push_back(id);
  }
  // An empty batch creates no row and leaves the recipe, but the operation still reports a touched
  // object.
  if (!fresh.empty()) {
    PatternRow& row = row_mut(p, loc->pattern, o.channel);
    row.notes.insert(row.notes.end(), fresh.begin(), fresh.end());
    row.recipe.reset();
    sort_notes(row.notes);
  }
  ctx.touch(ObjectRef::notes(o.pattern, o.channel, std::move(ids)));
  return {};
}

Result arm(Project& p, op::RemoveNotes&& o, Ctx& ctx) {
  auto loc = locate_row(p, o.pattern, o.channel);
  if (!loc) return std::unexpected(loc.error());
  // The set makes a repeated identifier harmless.
  const std::set<NoteId> wanted(o.notes.begin(), o.notes.end());
  const PatternRow* existing = find_row(*p.patterns[loc->pattern], o.channel);
  std::set<NoteId> present;
  if (existing) {
    for (const auto& n : existing->notes) present.insert(n.id);
  }
  // All identifiers are checked before the first removal, so one unknown note refuses the whole
  // operation. The one reported is the smallest unknown identifier, not the first given. A missing
  // row leaves present empty, so each wanted note is then unknown.
  for (NoteId id : wanted) {
    if (!present.contains(id)) return std::unexpected(not_found_note(id));
  }
  if (!wanted.empty()) {
    PatternRow& row = row_mut(p, loc->pattern, o.channel);
    std::erase_if(row.notes, [&](const Note& n) { return wanted.contains(n.id); });
    row.recipe.reset();
    prune_row(p, loc->pattern, o.channel);
  }
  ctx.touch(ObjectRef::notes(o.pattern, o.channel, std::move(o.notes)));
  return {};
}

Result arm(Project& p, op::UpdateNotes&& o, Ctx& ctx) {
  auto loc = locate_row(p, o.pattern, o.channel);
  if (!loc) return std::unexpected(loc.error());
  if (o.edits.empty()) {
    ctx.touch(ObjectRef::notes(o.pattern, o.channel, {}));
    return {};
  }
  const PatternRow* existing = find_row(*p.patterns[loc->pattern], o.channel);
  if (existing == nullptr) return std::unexpected(not_found_note(o.edits.front().id));
  // Position of each note by identifier (the first note with it).
  std::vector<std::pair<NoteId, std::size_t>> index;
  index.reserve(existing->notes.size());
  for (std::size_t i = 0; i < existing->notes.size(); ++i) index.emplace_back(existing->notes[i].id, i);
  // Sorted for the binary search in position. The sort is stable, so among entries with the same
  // identifier the earliest position comes first and is the one found.
  std::stable_sort(index.begin(), index.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto position = [&](NoteId id) -> std::optional<std::size_t> {
    auto it =
        std::lower_bound(index.begin(), index.end(), id, [](const auto& e, NoteId v) { return e.first < v; });
    if (it == index.end() || it->first != id) return std::nullopt;
    return it->second;
  };
  // With every identifier confirmed here, the loop below can dereference position without a check,
  // and a failure leaves the project as it was.
  for (const auto& e : o.edits) {
    if (!position(e.id)) return std::unexpected(not_found_note(e.id));
  }
  const Ticks R = loc->length;
  // The copy must stay in its original order until every edit is applied, because the index holds
  // positions in it.
  std::vector<Note> notes = existing->notes;
  std::vector<NoteId> edited;
  std::set<NoteId> seen;
  for (std::size_t i = 0; i < o.edits.size(); ++i) {
    const NoteEdit& e = o.edits[i];
    // Several edits may name the same note. They apply in turn, so a new pitch followed by a new
    // start keeps both, and the note is listed once in edited.
    Note& n = notes[*position(e.id)];
    NoteSpec s = spec_of(n);
    if (e.pitch) s.pitch = *e.pitch;
    if (e.start) s.start = *e.start;
    if (e.length) s.length = *e.length;
    if (e.velocity) s.velocity = *e.velocity;
    if (e.slide) s.slide = *e.slide;
    // The complete note is fitted, not just the changed fields, so a later start is judged
    // together with the length already there.
    const auto f = ctx.note(fmt::format("edits[{}]", i), s, 0, R - 1, R);
    n = make_note(n.id, f);
    if (seen.insert(e.id).second) edited.push_back(e.id);
  }
  PatternRow& row = row_mut(p, loc->pattern, o.channel);
  row.notes = std::move(notes);
  row.recipe.reset();
  sort_notes(row.notes);
  ctx.touch(ObjectRef::notes(o.pattern, o.channel, std::move(edited)));
  return {};
}

// Replaces the notes that start inside the bars. A note that starts earlier and sounds into them
// stays.
Result arm(Project& p, op::WriteNotes&& o, Ctx& ctx) {
  auto loc = locate_row(p, o.pattern, o.channel);
  if (!loc) return std::unexpected(loc.error());
  auto span = bar_ticks(ctx, o.bars, p.patterns[loc->pattern]->length_bars, p.meter);
  if (!span) return std::unexpected(span.error());
  const auto [from, to] = *span;
  const PatternRow* existing = find_row(*p.patterns[loc->pattern], o.channel);
  std::size_t staying = 0;
  if (existing) {
    // Only notes outside the range count toward the limit, since the others are about to go. With
    // 100 notes, 30 of them in the range, and 50 new ones, the row ends at 120.
    for (const auto& n : existing->notes) staying += (n.start < from || n.start >= to) ? 1 : 0;
  }
  if (staying + o.notes.size() > kMaxNotesInRow) {
    return std::unexpected(OpError::limit_exceeded("notes in a row", kMaxNotesInRow));
  }
  const Ticks R = loc->length;
  std::vector<Note> fresh;
  std::vector<NoteId> ids;
  for (std::size_t i = 0; i < o.notes.size(); ++i) {
    // Starts are limited to the bars being written, while the last argument is the end of the
    // pattern, not of the range.
    const auto f = ctx.note(fmt::format("notes[{}]", i), o.notes[i], from, to - 1, R);
    const NoteId id = p.ids.issue_note();
    fresh.push_back(make_note(id, f));
    ids.push_back(id);
  }
  PatternRow& row = row_mut(p, loc->pattern, o.channel);
  // Must precede the insertion: the new notes start in this same range and would be erased with
  // the old ones.
  std::erase_if(row.notes, [&](const Note& n) { return n.start >= from && n.start < to; });
  row.notes.insert(row.notes.end(), fresh.begin(), fresh.end());
  row.recipe = std::move(o.recipe);
  sort_notes(row.notes);
  // Writing an empty list clears the bars and may leave nothing in the row.
  prune_row(p, loc->pattern, o.channel);
  ctx.touch(ObjectRef::notes(o.pattern, o.channel, std::move(ids)));
  return {};
}

Result arm(Project& p, op::EditNotes&& o, Ctx& ctx) {
  auto loc = locate_row(p, o.pattern, o.channel);
  if (!loc) return std::unexpected(loc.error());
  auto ids = edit_notes(p, ctx, loc->pattern, loc->length, o.channel, o.filter, o.action);
  if (!ids) return std::unexpected(ids.error());
  // An edit that matched nothing still reports a touched object, with an empty list.
  ctx.touch(ObjectRef::notes(o.pattern, o.channel, std::move(*ids)));
  return {};
}

}  // namespace tavrin::model::ops_detail
