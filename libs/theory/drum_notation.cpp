/*
 * Converts between drum rows as text, step rows and timed notes. parse_drum_rows goes from text to
 * rows, leaving the step characters to drums::parse_steps, and write_drum_rows prints rows in the
 * same notation. drum_rows_from_notes starts from played notes: drum_steps picks a sixteenth for
 * each, then the notes are grouped by pitch and step and each group becomes one step symbol. The
 * velocities and start times it tests for are those that drums::rows_to_notes produces, so the two
 * must change together.
 */
#include "theory/drum_notation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/num.hpp"
#include "theory/chars.hpp"

namespace tavrin::theory {

namespace {
struct RowName {
  int pitch;
  const char* name;
};
// Table order is the order of the rows that drum_rows_from_notes returns. Names and pitches must
// agree with row_to_gm, or a written row would read back as another drum.
constexpr RowName kRows[] = {{36, "K"},  {38, "S"},  {39, "C"},  {42, "H"},  {46, "O"},  {37, "R"},
                             {50, "T1"}, {47, "T2"}, {43, "T3"}, {49, "CR"}, {51, "RD"}, {56, "P"}};

// Pitches not in the table get the rank after its last entry, 12, so they sort behind the named
// drums and the caller can tell that they have no name.
int row_rank(int pitch) {
  for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i)
    if (kRows[i].pitch == pitch) return i;
  return static_cast<int>(std::size(kRows));
}
}  // namespace

std::expected<std::vector<DrumRow>, std::vector<NotationError>> parse_drum_rows(std::string_view text) {
  auto chars = to_u32(text);
  std::vector<DrumRow> rows;
  std::vector<NotationError> errors;
  std::size_t line_start = 0;
  std::size_t line_no = 0;
  while (line_start <= chars.size()) {
    std::size_t end = chars.find(U'\n', line_start);
    // With no newline left, the end of the text closes the line; line_start then moves past the
    // size and the loop ends.
    if (end == std::u32string::npos) end = chars.size();
    ++line_no;
    std::u32string_view line(chars.data() + line_start, end - line_start);
    auto trimmed = trim32(line);
    if (!trimmed.empty()) {
      std::size_t lead = leading_space32(line);
      auto whole_line_error = [&](std::string message) {
        errors.push_back(
            NotationError{to_utf8(trimmed), std::move(message), line_start + lead, line_no, lead + 1});
      };
      auto colon = trimmed.find(U':');
      if (colon == std::u32string_view::npos) {
        whole_line_error(
            "鼓的每一行要写成「行名: 步进字符串」，例如 K: x...|x...|x...|x...（行名：K 底鼓、S 军鼓、C "
            "拍手、H 闭镲、O "
            "开镲……）");
      } else {
        auto name = trimmed.substr(0, colon);
        auto step_text = trimmed.substr(colon + 1);
        auto steps = drums::parse_steps(to_utf8(step_text));
        if (!steps) {
          // The index counts code points, as step_text does, so it can be used on step_text
          // directly.
          std::size_t p = steps.error().index;
          // Columns count from 1: in "  K: xq" the lead is 2, the name 1, the colon 1 and p is 2
          // within " xq", so q is in column 2 + 1 + 1 + 2 + 1 = 7.
          std::size_t column = lead + name.size() + 1 + p + 1;
          std::string bad = p < step_text.size() ? to_utf8(step_text.substr(p, 1)) : std::string();
          errors.push_back(
              NotationError{bad, steps.error().message, line_start + column - 1, line_no, column});
        } else if (trim32(name).empty()) {
          whole_line_error("冒号前面要有行名，例如 K: x...x...");
        } else {
          rows.push_back(DrumRow{to_utf8(trim32(name)), std::move(*steps)});
        }
      }
    }
    line_start = end + 1;
  }
  // One bad line discards all rows, but the whole text has been read by then, so the caller gets
  // the errors of all lines at once.
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return rows;
}

std::string write_drum_rows(const std::vector<DrumRow>& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r) out += "\n";
    out += rows[r].name + ": ";
    for (std::size_t i = 0; i < rows[r].steps.size(); ++i) {
      if (i > 0 && i % 4 == 0) out += "|";
      const auto& s = rows[r].steps[i];
      switch (s.kind) {
        case drums::StepKind::Rest:
          out += '.';
          break;
        case drums::StepKind::Hit:
          out += 'x';
          break;
        case drums::StepKind::Accent:
          out += 'X';
          break;
        case drums::StepKind::Ghost:
          out += 'g';
          break;
        case drums::StepKind::Repeat:
          // The clamp keeps the count to one digit that parse_steps accepts.
          out += static_cast<char>('0' + std::clamp<int>(s.count, 2, 4));
          break;
      }
    }
  }
  return out;
}

std::vector<std::int64_t> drum_steps(const std::vector<TNote>& notes) {
  std::map<std::pair<int, std::int64_t>, int> per_cell;  // notes of a pitch that start in a step
  for (const auto& n : notes) ++per_cell[{n.pitch, base::div_floor(n.start, 240)}];
  std::vector<std::int64_t> out;
  out.reserve(notes.size());
  for (const auto& n : notes) {
    // Floor division also places notes before 0: a start of -10 lies in step -1, 230 ticks late,
    // and moves up to step 0 if it is alone there.
    std::int64_t j = base::div_floor(n.start, 240);
    // Exactly 120 ticks late stays. The counts are of the steps before rounding, so a lone note at
    // 230 can move to step 1 and join another at 240.
    if (n.start - 240 * j > 120 && per_cell[{n.pitch, j}] == 1) ++j;  // a single late note rounds up
    out.push_back(j);
  }
  return out;
}

DrumRowsFromNotes drum_rows_from_notes(const std::vector<TNote>& notes, std::size_t steps) {
  DrumRowsFromNotes out;
  std::vector<int> pitches;
  for (const auto& n : notes)
    if (std::find(pitches.begin(), pitches.end(), n.pitch) == pitches.end()) pitches.push_back(n.pitch);
  std::sort(pitches.begin(), pitches.end(), [](int a, int b) {
    int ra = row_rank(a), rb = row_rank(b);
    return ra != rb ? ra < rb : a < b;
  });
  const std::vector<std::int64_t> step_of = drum_steps(notes);
  for (int pitch : pitches) {
    std::vector<std::vector<const TNote*>> cells(steps);
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (notes[i].pitch != pitch) continue;
      const std::int64_t j = step_of[i];
      // Notes off the grid are dropped, yet their pitch keeps its row, all rests if nothing else
      // is left.
      if (j < 0 || static_cast<std::uint64_t>(j) >= steps) {
        out.approximate = true;
        continue;
      }
      cells[static_cast<std::size_t>(j)].push_back(&notes[i]);
    }
    DrumRow row;
    auto rank = row_rank(pitch);
    row.name = rank < static_cast<int>(std::size(kRows)) ? kRows[rank].name : std::to_string(pitch);
    for (std::size_t j = 0; j < steps; ++j) {
      auto& cell = cells[j];
      auto at = static_cast<std::int64_t>(j) * 240;
      if (cell.empty()) {
        row.steps.push_back({drums::StepKind::Rest, 0});
      } else if (cell.size() == 1) {
        const auto* n = cell[0];
        drums::StepKind kind = n->velocity >= 110 ? drums::StepKind::Accent
                               : n->velocity < 60 ? drums::StepKind::Ghost
                                                  : drums::StepKind::Hit;
        // The velocity rows_to_notes will play for this kind. A note at 115 is written as an
        // accent but comes back at 120, so the rows are marked approximate.
        int want = kind == drums::StepKind::Accent ? 120 : kind == drums::StepKind::Ghost ? 40 : 100;
        if (n->start != at || n->velocity != want || n->length != 240) out.approximate = true;
        row.steps.push_back({kind, 0});
      } else {
        auto count = static_cast<std::uint8_t>(std::min<std::size_t>(cell.size(), 4));
        std::stable_sort(cell.begin(), cell.end(),
                         [](const TNote* a, const TNote* b) { return a->start < b->start; });
        bool exact = cell.size() <= 4;
        // 240 divides evenly by 2, 3 and 4: three notes are exact at 0, 80 and 160 ticks into the
        // step, each at velocity 90. More than four are written as 4 and never count as exact.
        for (std::size_t k = 0; exact && k < cell.size(); ++k)
          exact =
              cell[k]->velocity == 90 && cell[k]->start == at + static_cast<std::int64_t>(k) * (240 / count);
        if (!exact) out.approximate = true;
        row.steps.push_back({drums::StepKind::Repeat, count});
      }
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace tavrin::theory
