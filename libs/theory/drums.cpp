/*
 * Turns step strings into steps and rows of steps into timed notes. parse_steps reads the
 * characters, fit_steps adapts the result to a wanted length, and rows_to_notes looks up each
 * row's pitch with row_to_gm and places its steps on the tick grid. Hats are the one case where
 * rows affect each other: an open hat mutes a closed one on the same step and rings until the next
 * hat. Unknown characters are errors, while unknown rows and bad lengths only produce warnings.
 */
#include "theory/drums.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "theory/chars.hpp"

namespace tavrin::theory::drums {

// The stored index counts from 0, the text shown to the user from 1.
std::string StepError::display() const {
  return fmt::format("第 {} 个字符处：{}", index + 1, message);
}

// Works on code points and stops at the first unknown character. Separators add no step but do
// count in the error index: in "x..|q" the index is 4 although only three steps were read. Empty
// text gives an empty list, not an error.
std::expected<std::vector<Step>, StepError> parse_steps(std::string_view text) {
  auto chars = to_u32(text);
  std::vector<Step> steps;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    switch (c) {
      case U'.':
      case U'-':
        steps.push_back({StepKind::Rest, 0});
        break;
      case U'x':
        steps.push_back({StepKind::Hit, 0});
        break;
      case U'X':
        steps.push_back({StepKind::Accent, 0});
        break;
      case U'g':
        steps.push_back({StepKind::Ghost, 0});
        break;
      case U'2':
      case U'3':
      case U'4':
        steps.push_back({StepKind::Repeat, static_cast<std::uint8_t>(c - U'0')});
        break;
      case U'|':
      case U' ':
      case U'\t':
        break;
      default:
        return std::unexpected(StepError{
            fmt::format(
                "步进字符串里不认识字符「{}」。可用的字符：. 或 - 空，x 普通，X 重音，g 鬼音，2 / 3 / 4 "
                "表示这一步里均匀打几下；| 和空格只是分隔，可以随便加。一个字符是一步（默认十六分音符），16 "
                "个字符是 4/4 的一小节",
                to_utf8(std::u32string_view(&chars[i], 1))),
            i});
    }
  }
  return steps;
}

// For a target of 16, 8 steps are played twice, 12 get 4 rests and a warning, and 20 lose their
// last 4 with a warning.
FittedSteps fit_steps(const std::vector<Step>& steps, std::size_t target) {
  const std::size_t len = steps.size();
  FittedSteps out;
  if (len == target) {
    out.steps = steps;
  } else if (len == 0) {
    // No steps at all become rests without a warning. This case must come before the repeat test,
    // which would otherwise divide by zero.
    out.steps.assign(target, Step{});
  } else if (len < target && target % len == 0) {
    out.steps.reserve(target);
    while (out.steps.size() < target) out.steps.insert(out.steps.end(), steps.begin(), steps.end());
  } else if (len < target) {
    out.steps = steps;
    out.steps.resize(target, Step{});
    out.warning = Warning::make(
        "steps_padded", fmt::format("步进字符串有 {} 步，Pattern 有 {} 步，不能整除，右边补了 {} 个空步", len,
                                    target, target - len));
  } else {
    out.steps.assign(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(target));
    out.warning = Warning::make(
        "steps_truncated", fmt::format("步进字符串有 {} 步，超过 Pattern 的 {} 步，多出的 {} 步被截掉了", len,
                                       target, len - target));
  }
  return out;
}

std::optional<std::uint8_t> row_to_gm(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 12> kNames{{
      {"k", 36},
      {"s", 38},
      {"c", 39},
      {"h", 42},
      {"o", 46},
      {"r", 37},
      {"t1", 50},
      {"t2", 47},
      {"t3", 43},
      {"cr", 49},
      {"rd", 51},
      {"p", 56},
  }};
  // Names match in any case and with blanks around them, so " cr " is 49. Anything else must be a
  // plain MIDI note number.
  std::string lower = base::to_lower(base::trim(name));
  for (const auto& [n, note] : kNames)
    if (lower == n) return note;
  std::string_view digits = lower;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  auto first = digits.find_first_not_of('0');
  // Only zeros, such as "000", means note 0; a lone "+" was already turned down above.
  if (first == std::string_view::npos) return 0;
  digits.remove_prefix(first);
  // Checked after leading zeros are gone, so "0042" is still 42, and v stays below 1000 and cannot
  // overflow.
  if (digits.size() > 3) return std::nullopt;
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  if (v > 127) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

// The name must match exactly. An existing row keeps its own length, so callers resize it before
// writing, and the reference lasts only until a row is added to the vector.
DrumRow& row_mut(std::vector<DrumRow>& rows, std::string_view name, std::size_t length) {
  for (auto& r : rows)
    if (r.name == name) return r;
  rows.push_back(DrumRow{std::string(name), std::vector<Step>(length)});
  return rows.back();
}

namespace {
bool named(const DrumRow& row, char lower) {
  return row.name.size() == 1 && (row.name[0] == lower || row.name[0] == lower - 'a' + 'A');
}
// A missing row or a step past its end counts as silent, so rows of different lengths can be
// compared.
bool sounds_at(const DrumRow* row, std::size_t i) {
  return row && i < row->steps.size() && !row->steps[i].is_rest();
}
}  // namespace

RowNotes rows_to_notes(const std::vector<DrumRow>& rows, std::int64_t step, std::int64_t offset) {
  RowNotes out;
  // Both hats are found before any note is made, because either may come first in the list. Only
  // the first row of each name takes part.
  const DrumRow* closed = nullptr;
  const DrumRow* open = nullptr;
  std::size_t pattern = 0;
  for (const auto& r : rows) {
    if (!closed && named(r, 'h')) closed = &r;
    if (!open && named(r, 'o')) open = &r;
    pattern = std::max(pattern, r.steps.size());
  }
  for (const auto& row : rows) {
    auto note = row_to_gm(row.name);
    if (!note) {
      out.warnings.push_back(Warning::make(
          "unknown_drum_row",
          fmt::format("鼓的行名「{}」没有对应的声音，这一行被跳过；可用的行名：K S C H O R T1 T2 T3 "
                      "CR RD P，或直接写 MIDI 音符号",
                      row.name)));
      continue;
    }
    const bool is_closed = named(row, 'h');
    const bool is_open = named(row, 'o');
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      Step s = row.steps[i];
      // Changes the local copy only; the caller's row keeps its closed hat.
      if (is_closed && sounds_at(open, i)) s = Step{};
      const std::int64_t at = offset + static_cast<std::int64_t>(i) * step;
      std::int64_t ring = step;
      // With an open hat on step 2 and the next closed hat on step 4, e stops at 4 and the ring is
      // 2 * 240 = 480 ticks. With no later hat it lasts to the end of the longest row.
      if (is_open) {
        std::size_t e = i + 1;
        while (e < pattern && !sounds_at(closed, e) && !sounds_at(open, e)) ++e;
        ring = std::max<std::int64_t>(1, static_cast<std::int64_t>(e - i) * step);
      }
      auto emit = [&](std::int64_t start, std::int64_t len, int vel) {
        out.notes.push_back(TNote{start, is_open ? ring : len, *note, static_cast<std::uint8_t>(vel), false});
      };
      switch (s.kind) {
        case StepKind::Rest:
          break;
        case StepKind::Hit:
          emit(at, step, 100);
          break;
        case StepKind::Accent:
          emit(at, step, 120);
          break;
        case StepKind::Ghost:
          emit(at, step, 40);
          break;
        case StepKind::Repeat: {
          const std::int64_t n = std::clamp<std::int64_t>(s.count, 2, 4);
          for (std::int64_t k = 0; k < n; ++k) {
            // Both ends are computed from the whole step, so rounding leaves no gap: 100 ticks in
            // 3 start at 0, 33 and 66, with lengths 33, 33 and 34.
            std::int64_t tk = k * step / n, tn = (k + 1) * step / n;
            // The minimum of 1 avoids empty notes when a step has fewer ticks than strikes.
            emit(at + tk, std::max<std::int64_t>(1, tn - tk), 90);
          }
          break;
        }
      }
    }
  }
  // Notes were made row by row, so they have to be sorted across rows.
  sort_notes(out.notes);
  return out;
}

}  // namespace tavrin::theory::drums
