/*
 * Renders one pattern for agents, either as compact text or as JSON. The text view splits each
 * channel's row in two: step_string draws the grid with steps and rolls, while melodic_notes
 * passes on the remaining notes for drum-row or score notation. Notes of channels that are not
 * samplers are also pooled for a single chord line, and channels sharing a recipe are grouped.
 * Both views use the same bar length and channel selection, but the JSON keeps every note's
 * absolute position.
 */
#include "agent/text/text_pattern.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "agent/presets/sounds.hpp"
#include "base/json_write.hpp"
#include "base/text.hpp"
#include "theory/analyze.hpp"
#include "theory/drum_notation.hpp"
#include "theory/notation.hpp"

namespace tavrin::agent {

namespace {

// One sixteenth note: a quarter of the 960-tick quarter note.
constexpr model::Ticks kStepTicks = 240;

// The roll size of a note length: 120 ticks hold two, 80 three, 60 four; 0 for any other length.
int roll_size(model::Ticks length) {
  switch (length) {
    case 120:
      return 2;
    case 80:
      return 3;
    case 60:
      return 4;
    default:
      return 0;
  }
}

char velocity_letter(std::uint8_t velocity) {
  // The letters keep only three levels: 110 and up is 'X', 60 to 109 is 'x', and 59 or less is
  // 'g'.
  if (velocity >= 110) return 'X';
  if (velocity >= 60) return 'x';
  return 'g';
}

model::Ticks bar_length(const model::Meter& meter) {
  // Only the denominator is guarded. 4/4 gives 3840 and 6/8 gives 2880, but a numerator of 0 gives
  // a bar of 0 ticks, which callers must cope with.
  return static_cast<model::Ticks>(meter.numerator) * (3840 / std::max<model::Ticks>(meter.denominator, 1));
}

using base::join;

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Step strings

std::set<model::NoteId> roll_notes(const std::vector<model::Note>& notes) {
  // Grouping by step and roll size keeps a pair of 120-tick notes apart from three 80-tick notes
  // in the same step.
  std::map<std::pair<model::Ticks, int>, std::vector<const model::Note*>> groups;
  for (const model::Note& n : notes) {
    const int k = roll_size(n.length);
    // Only notes with exactly this pitch and velocity, no slide and a roll length can belong to a
    // roll; a note edited in any of these becomes an ordinary note. This test must come before the
    // next one, because it rules out a length of 0 ahead of the modulo.
    if (n.pitch != 60 || n.velocity != 90 || n.slide || k == 0) continue;
    if (n.start < 0 || n.start % n.length != 0) continue;
    groups[{n.start / kStepTicks, k}].push_back(&n);
  }
  std::set<model::NoteId> rolls;
  for (const auto& [key, members] : groups) {
    const auto [step, k] = key;
    std::vector<model::Ticks> positions;
    // Turns each start into its slot within the step. For step 5, which begins at 1200, 80-tick
    // notes at 1200, 1280 and 1360 give slots 0, 1 and 2.
    for (const model::Note* n : members) positions.push_back((n->start - step * kStepTicks) / n->length);
    std::sort(positions.begin(), positions.end());
    // A roll counts only when each slot is filled exactly once. Two 120-tick notes both in slot 0
    // have the right count but fail at the second position, and a lone one fails on the count.
    bool complete = positions.size() == static_cast<std::size_t>(k);
    for (std::size_t i = 0; complete && i < positions.size(); ++i)
      complete = positions[i] == static_cast<model::Ticks>(i);
    if (!complete) continue;
    for (const model::Note* n : members) rolls.insert(n->id);
  }
  return rolls;
}

std::string step_string(const model::PatternRow& row, std::uint32_t first_bar, std::uint32_t last_bar,
                        const model::Meter& meter) {
  // 4/4 has 16 steps and 6/8 has 12. A bar shorter than one step gives 0, which makes the count 0
  // and the result empty.
  const model::Ticks steps_per_bar = bar_length(meter) / kStepTicks;
  const model::Ticks piece = steps_per_bar == 0 ? 1 : steps_per_bar;
  if (first_bar < 1 || last_bar < first_bar) return {};
  // Bars count from 1 and include both ends: bars 2 to 3 in 4/4 give first 16, count 32 and end
  // 48. The casts come before the subtraction, so it runs on ticks and not on unsigned bar
  // numbers.
  const model::Ticks first = (static_cast<model::Ticks>(first_bar) - 1) * steps_per_bar;
  const model::Ticks count = (static_cast<model::Ticks>(last_bar) - first_bar + 1) * steps_per_bar;
  if (count <= 0) return {};
  const model::Ticks end = first + count;

  // Roll notes per shown step.
  std::vector<int> rolls(static_cast<std::size_t>(count), 0);
  // Rolls are looked up over the whole row and then cut to the shown range, so the result for a
  // step does not depend on which bars are shown.
  const std::set<model::NoteId> roll_ids = roll_notes(row.notes);
  for (const model::Note& n : row.notes) {
    if (!roll_ids.contains(n.id)) continue;
    const model::Ticks i = n.start / kStepTicks;
    if (i >= first && i < end) ++rolls[static_cast<std::size_t>(i - first)];
  }

  std::string chars;
  chars.reserve(static_cast<std::size_t>(count));
  bool any = false;
  for (model::Ticks m = first; m < end; ++m) {
    char c = '.';
    // The stored steps may end before the shown range does; positions past their end count as off.
    // A step that is on shows its velocity letter ahead of any roll digit.
    if (m < static_cast<model::Ticks>(row.steps.size()) && row.steps[static_cast<std::size_t>(m)].on) {
      c = velocity_letter(row.steps[static_cast<std::size_t>(m)].velocity);
    } else {
      const int held = rolls[static_cast<std::size_t>(m - first)];
      c = held <= 1 ? '.' : held == 2 ? '2' : held == 3 ? '3' : '4';
    }
    any = any || c != '.';
    chars.push_back(c);
  }
  // A range with nothing to draw returns an empty string, which the caller takes as a sign to
  // leave the steps line out.
  if (!any) return {};

  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < chars.size(); at += static_cast<std::size_t>(piece)) {
    pieces.push_back(chars.substr(at, static_cast<std::size_t>(piece)));
  }
  // Identical bars fold into one with a count, so four bars of "x...x...x...x..." become
  // "x...x...x...x... *4". A single bar is never folded.
  const bool repeated =
      pieces.size() >= 2 &&
      std::all_of(pieces.begin(), pieces.end(), [&](const std::string& p) { return p == pieces[0]; });
  if (repeated) return fmt::format("{} *{}", pieces[0], pieces.size());
  return join(pieces, "|");
}

// ---------------------------------------------------------------------------------------------------
// Melodic notation and chords

std::vector<theory::TNote> melodic_notes(const std::vector<model::Note>& notes) {
  // Roll notes belong to the step string, which counts them for its digits, so they are kept out
  // of the melodic notation.
  const std::set<model::NoteId> rolls = roll_notes(notes);
  std::vector<theory::TNote> out;
  for (const model::Note& n : notes) {
    if (rolls.contains(n.id)) continue;
    out.push_back(theory::TNote{n.start, n.length, n.pitch, n.velocity, n.slide});
  }
  return out;
}

theory::Key theory_key(model::KeyMode mode, std::uint8_t tonic) {
  // Converts by way of the key's written name, which the theory parser reads back. The tonic is
  // wrapped to 0 to 11 first, so 14 is treated as 2.
  const std::string text = fmt::format("{} {}", model::tonic_name(static_cast<std::uint8_t>(tonic % 12)),
                                       model::key_mode_word(mode));
  if (auto key = theory::Key::parse(text)) return *key;
  // If the name does not parse, each field is set to zero, so the caller still gets a fully set
  // key.
  theory::Key zero;
  zero.mode = static_cast<theory::ScaleMode>(0);
  zero.letter = 0;
  zero.accidental = 0;
  return zero;
}

namespace {

std::optional<theory::Key> theory_key_of(const std::optional<model::Key>& key) {
  if (!key) return std::nullopt;
  return theory_key(key->mode, key->tonic);
}

}  // namespace

std::string score_text(const std::vector<theory::TNote>& notes, std::uint8_t numerator,
                       std::uint8_t denominator, const std::optional<model::Key>& key) {
  // Brings the meter into the range used for writing: the numerator is held to 1 to 32, and a
  // denominator that is not a power of two up to 32 becomes 4, so 40/5 is written as 32/4.
  const std::uint8_t n = numerator == 0 ? 1 : std::min<std::uint8_t>(numerator, 32);
  const bool power = denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
                     denominator == 16 || denominator == 32;
  const std::uint8_t d = power ? denominator : 4;
  const theory::WrittenScore written = theory::write_score(notes, n, d, theory_key_of(key));
  // The leading sign tells the reader that the text does not reproduce the notes exactly.
  if (written.approximate) return "≈ " + written.text;
  return written.text;
}

std::optional<std::string> chord_line(const std::vector<theory::TNote>& notes, std::uint8_t numerator,
                                      std::uint8_t denominator, const std::optional<model::Key>& key,
                                      std::uint32_t bars) {
  // Slide flags are cleared on a copy, so the caller's notes keep theirs.
  std::vector<theory::TNote> plain = notes;
  for (theory::TNote& n : plain) n.slide = false;
  const model::Ticks bar =
      static_cast<model::Ticks>(numerator) * (3840 / std::max<model::Ticks>(denominator, 1));
  // Windows are half a bar long, 1920 ticks in 4/4, and the pairing below relies on two of them
  // making a bar. The lower limit of 1 keeps the window from being zero when the bar is.
  const auto windows = theory::recognize_chords(plain, std::max<model::Ticks>(bar / 2, 1),
                                                bar * static_cast<model::Ticks>(bars), theory_key_of(key));
  // With no chord found in any window there is no line at all, instead of a row of dashes.
  if (std::none_of(windows.begin(), windows.end(), [](const auto& w) { return w.symbol.has_value(); })) {
    return std::nullopt;
  }
  auto name = [](const theory::RecognizedChord& w) { return w.symbol.value_or("-"); };
  std::vector<std::string> texts;
  // Each pair of windows makes one bar's text; an odd window at the end stands alone.
  for (std::size_t i = 0; i < windows.size(); i += 2) {
    if (i + 1 >= windows.size()) {
      texts.push_back(name(windows[i]));
      continue;
    }
    const std::string a = name(windows[i]);
    const std::string b = name(windows[i + 1]);
    // A second half that repeats the first or has no chord adds nothing: C then C, or C then none,
    // reads "C", while C then G reads "C G". An empty first half stays visible, as in "- G".
    if (a == b) {
      texts.push_back(a);
    } else if (!windows[i + 1].symbol || *windows[i + 1].symbol == "-") {
      texts.push_back(a);
    } else {
      texts.push_back(a + " " + b);
    }
  }
  return join(texts, " | ");
}

// ---------------------------------------------------------------------------------------------------
// The pattern view

namespace {

// A drum sampler's notes that are all plain hits (pitch 60, as the drum writers put hits beside the steps,
// humanized ones off the grid) are written in the drum-row notation on the step grid, named by the
// channel's drum letter or else its id, so the line reads back through set_steps and the "steps" recipe.
// Nothing when the channel is no sampler or a note is pitched.
std::optional<std::string> drum_hits_text(const model::Channel& channel,
                                          const std::vector<theory::TNote>& notes, model::Ticks steps) {
  // Rejecting a step count of zero or less here also protects the cast to an unsigned size further
  // down.
  if (channel.instrument.kind() != model::Instrument::Kind::Sampler || steps <= 0) return std::nullopt;
  if (!std::ranges::all_of(notes, [](const theory::TNote& n) { return n.pitch == 60 && !n.slide; })) {
    return std::nullopt;
  }
  theory::DrumRowsFromNotes rows = theory::drum_rows_from_notes(notes, static_cast<std::size_t>(steps));
  // Without rows the caller falls back to score notation, so the notes are still shown.
  if (rows.rows.empty()) return std::nullopt;
  const auto letter = sounds::drum_role(channel.instrument);
  for (theory::DrumRow& row : rows.rows) row.name = letter ? std::string(*letter) : channel.id.text();
  const std::string text = theory::write_drum_rows(rows.rows);
  return rows.approximate ? "≈ " + text : text;
}

bool selected(const PatternSelection& selection, const model::ChannelId& id) {
  // No channel list means every channel, whereas a list that is present but empty selects none.
  if (!selection.channels) return true;
  return std::find(selection.channels->begin(), selection.channels->end(), id) != selection.channels->end();
}

}  // namespace

std::string pattern_view_text(const model::Project& project, const model::Pattern& pattern,
                              const PatternSelection& selection) {
  const std::uint32_t length = pattern.length_bars;
  const std::uint32_t first = selection.bars ? selection.bars->first : 1;
  // Only the end is cut to the pattern's length. Asking for bars 6 to 9 of a four-bar pattern
  // leaves first 6 and last 4, an empty range that the later steps must tolerate.
  const std::uint32_t last = selection.bars ? std::min(selection.bars->second, length) : length;
  std::string text = fmt::format("{} \"{}\" {} bars", pattern.id.text(), pattern.name, length);
  if (selection.bars) text += fmt::format(" (showing {}-{})", first, last);
  // A name may hold line breaks of its own, so "nothing below the header" is a length, not a search.
  const std::size_t header_size = text.size();

  const model::Meter& meter = project.meter;
  const model::Ticks bar = bar_length(meter);
  // The span is half-open in ticks: bars 2 to 3 in 4/4 run from 3840 up to but not including
  // 11520.
  const model::Ticks span_start = bar * (static_cast<model::Ticks>(first) - 1);
  const model::Ticks span_end = bar * static_cast<model::Ticks>(last);

  std::vector<theory::TNote> pool;
  std::vector<std::pair<std::string, std::vector<std::string>>> recipes;  // key, channel ids
  // Walking the project's channels gives the lines the project's channel order; a row whose
  // channel is not in the project is not printed.
  for (const auto& channel : project.channels) {
    if (!selected(selection, channel->id)) continue;
    const auto row_it = pattern.rows.find(channel->id);
    if (row_it == pattern.rows.end()) continue;
    const model::PatternRow& row = row_it->second;
    const std::string label = fmt::format("{} {}", channel->id.text(), channel->name);

    const std::string steps = step_string(row, first, last, meter);
    if (!steps.empty()) text += fmt::format("\n{} steps: {}", label, steps);

    std::vector<theory::TNote> shown;
    for (theory::TNote n : melodic_notes(row.notes)) {
      // A note belongs to the range by its start alone, so one that began earlier and is still
      // sounding is left out. Starts are then shifted so that the first shown bar begins at 0,
      // which the notation and the chord windows count from.
      if (n.start < span_start || n.start >= span_end) continue;
      n.start -= span_start;
      shown.push_back(n);
    }
    if (!shown.empty()) {
      const model::Ticks shown_steps = (span_end - span_start) / kStepTicks;
      const auto hits = drum_hits_text(*channel, shown, shown_steps);
      // Drum-row text is preferred; when drum_hits_text returns nothing, the same notes are
      // written as a score.
      text += fmt::format("\n{} notes: {}", label,
                          hits ? *hits : score_text(shown, meter.numerator, meter.denominator, project.key));
      // Sampler notes stay out of the chord pool, so drum hits at pitch 60 are not taken for chord
      // tones.
      if (channel->instrument.kind() != model::Instrument::Kind::Sampler) {
        pool.insert(pool.end(), shown.begin(), shown.end());
      }
    }

    if (row.recipe && row.recipe->args.is_object()) {
      const base::Json& args = row.recipe->args;
      const auto recipe = args.find("recipe");
      if (recipe != args.end()) {
        // Sorted keys and compact style make equal recipes give equal text whatever order their
        // members were stored in, so the text can serve as the grouping key. A progression is part
        // of the key, so channels that differ in it stay apart.
        std::string key = base::json_text(*recipe, base::JsonStyle::compact, base::KeyOrder::sorted);
        const auto progression = args.find("progression");
        if (progression != args.end() && progression->is_string()) {
          key += fmt::format(" progression=\"{}\"", progression->get<std::string>());
        }
        // A linear search over a vector keeps the groups in the order in which their first channel
        // appeared.
        auto group =
            std::find_if(recipes.begin(), recipes.end(), [&](const auto& g) { return g.first == key; });
        if (group == recipes.end()) {
          recipes.push_back({std::move(key), {channel->id.text()}});
        } else {
          group->second.push_back(channel->id.text());
        }
      }
    }
  }
  for (const auto& [key, ids] : recipes) text += fmt::format("\nrecipe {}: {}", join(ids, ","), key);
  // The bar count is unsigned, so an empty range such as first 6 and last 4 would wrap to a huge
  // number without this check.
  if (last >= first) {
    if (auto chords = chord_line(pool, meter.numerator, meter.denominator, project.key, last - first + 1)) {
      text += "\nchords: " + *chords;
    }
  }
  if (text.size() == header_size) text += "\n(empty)";
  return text;
}

base::Json pattern_view_json(const model::Project& project, const model::Pattern& pattern,
                             const PatternSelection& selection) {
  using base::Json;
  const model::Ticks bar = bar_length(project.meter);
  Json rows = Json::object();
  for (const auto& [id, row] : pattern.rows) {
    if (!selected(selection, id)) continue;
    Json steps = Json::array();
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      // Steps are listed sparsely: only those that are on appear, each with its index counted from
      // 0.
      if (!row.steps[i].on) continue;
      Json step = Json::object();
      step["index"] = i;
      step["velocity"] = row.steps[i].velocity;
      steps.push_back(std::move(step));
    }
    Json notes = Json::array();
    for (const model::Note& n : row.notes) {
      if (selection.bars) {
        // Uses the same half-open range as the text view, but starts are not shifted, so "start"
        // and "start_ticks" still count from the beginning of the pattern.
        const model::Ticks from = bar * (static_cast<model::Ticks>(selection.bars->first) - 1);
        const model::Ticks to = bar * static_cast<model::Ticks>(selection.bars->second);
        if (n.start < from || n.start >= to) continue;
      }
      Json note = Json::object();
      note["id"] = n.id.value;
      note["pitch"] = n.pitch;
      note["name"] = model::pitch_text(n.pitch);
      note["start"] = project.meter.format(n.start);
      note["start_ticks"] = n.start;
      note["length_ticks"] = n.length;
      note["velocity"] = n.velocity;
      // The key is present only for slide notes; readers must take its absence as false.
      if (n.slide) note["slide"] = true;
      notes.push_back(std::move(note));
    }
    Json entry = Json::object();
    entry["steps"] = std::move(steps);
    entry["notes"] = std::move(notes);
    // A row without a recipe gets an explicit null, so every row has the same three keys.
    entry["recipe"] = row.recipe ? row.recipe->args : Json(nullptr);
    rows[id.text()] = std::move(entry);
  }
  Json doc = Json::object();
  doc["pattern"] = pattern.id.text();
  doc["name"] = pattern.name;
  doc["bars"] = pattern.length_bars;
  // Gives readers the scale for the tick fields: a 240-tick note is a quarter of this, one
  // sixteenth.
  doc["ticks_per_quarter"] = 960;
  doc["rows"] = std::move(rows);
  return doc;
}

}  // namespace tavrin::agent
