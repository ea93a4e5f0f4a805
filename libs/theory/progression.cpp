/*
 * Reads a line of chords into bars and lays those bars out in time. parse_progression decides once
 * whether the line is roman numerals or chord symbols, reads it token by token, then fills empty
 * bars. layout_progression repeats the bars over the wanted length and cuts the last chord to fit.
 */
#include "theory/progression.hpp"

#include "theory/chars.hpp"

namespace tavrin::theory {

namespace {
bool is_accidental(char32_t c) {
  return c == U'#' || c == U'b' || c == U'♯' || c == U'♭';
}
// A hyphen separates roman numerals only; in chord symbols it stays part of the token.
bool is_separator(char32_t c, bool roman) {
  return c == U',' || c == U'>' || c == U'–' || c == U'—' || (roman && c == U'-');
}
}  // namespace

std::expected<Progression, ParseError> parse_progression(std::string_view text, const Key& key) {
  auto chars = to_u32(text);
  std::size_t i = 0;
  while (i < chars.size() && (is_space32(chars[i]) || chars[i] == U'|')) ++i;
  while (i < chars.size() && is_accidental(chars[i])) ++i;
  // The first character after spaces, bar lines and accidentals sets the mode for the whole line,
  // so "bVI" is read as roman.
  bool roman =
      i < chars.size() && (chars[i] == U'I' || chars[i] == U'V' || chars[i] == U'i' || chars[i] == U'v');

  Progression p;
  p.bars.emplace_back();
  std::optional<Chord> previous;
  for (std::size_t k = 0; k < chars.size();) {
    char32_t c = chars[k];
    if (is_space32(c)) {
      ++k;
      continue;
    }
    if (c == U'|') {
      p.barred = true;
      // Bar lines before the first chord open nothing, so "| Am | F" has two bars.
      if (previous) p.bars.emplace_back();
      ++k;
      continue;
    }
    if (is_separator(c, roman)) {
      ++k;
      continue;
    }
    std::size_t start = k;
    while (k < chars.size() && !is_space32(chars[k]) && chars[k] != U'|' && !is_separator(chars[k], roman))
      ++k;
    std::u32string_view token(chars.data() + start, k - start);
    // Reached only with chord symbols, where a lone hyphen between chords is skipped.
    if (token == U"-") continue;
    if (token == U"%") {
      if (!previous) return std::unexpected(ParseError{"% 表示重复前一个和弦，但它前面没有和弦", start});
      p.bars.back().push_back(*previous);
      continue;
    }
    auto text8 = to_utf8(token);
    auto chord = roman ? roman_to_chord(text8, key) : parse_chord(text8);
    // The chord reader counts from the start of its token, so the token's offset is added to give
    // a position in the line.
    if (!chord) return std::unexpected(ParseError{chord.error().message, chord.error().pos + start});
    p.bars.back().push_back(*chord);
    previous = std::move(*chord);
  }
  // A closing bar line has opened one empty bar too many; it must go before empty bars are filled,
  // or the last chord would sound a bar longer.
  if (p.barred && p.bars.size() > 1 && p.bars.back().empty()) p.bars.pop_back();
  if (!previous)
    return std::unexpected(
        ParseError{"进行是空的；写级数（例如 \"i–VI–III–VII\"）或和弦名（例如 \"Am F C G\"）", 0});
  // Empty bars repeat the last chord before them; the first bar always holds a chord here because
  // bar lines only open bars after a chord.
  for (std::size_t b = 1; b < p.bars.size(); ++b)
    if (p.bars[b].empty()) p.bars[b].push_back(p.bars[b - 1].back());
  // Without bar lines all chords sit in one bar, and each now gets its own.
  if (!p.barred) {
    std::vector<std::vector<Chord>> single;
    for (auto& chord : p.bars.front()) single.push_back({std::move(chord)});
    p.bars = std::move(single);
  }
  return p;
}

std::vector<ChordEvent> layout_progression(const Progression& progression, std::uint8_t numerator,
                                           std::uint8_t denominator, std::optional<std::uint32_t> bar_count,
                                           std::uint32_t bars_per_chord) {
  std::vector<ChordEvent> out;
  std::int64_t d = denominator > 1 ? denominator : 1;
  std::int64_t bar = std::max<std::int64_t>(numerator, 1) * 3840 / d;
  // bars_per_chord stretches only unbarred progressions, and 0 counts as 1.
  std::int64_t unit =
      (progression.barred || bars_per_chord < 2) ? bar : bar * static_cast<std::int64_t>(bars_per_chord);
  std::int64_t pass = unit * static_cast<std::int64_t>(progression.bars.size());
  std::int64_t total = bar_count ? static_cast<std::int64_t>(*bar_count) * bar : pass;
  // With an empty pass the loop below would never advance.
  if (pass == 0 || total == 0) return out;
  for (std::int64_t r = 0; r * pass < total; ++r)
    for (std::size_t t = 0; t < progression.bars.size(); ++t) {
      const auto& chords = progression.bars[t];
      auto n = static_cast<std::int64_t>(chords.size());
      for (std::int64_t k = 0; k < n; ++k) {
        std::int64_t base = r * pass + static_cast<std::int64_t>(t) * unit;
        // Both ends use the same formula, so rounding leaves no gaps: seven chords in 3840 ticks
        // start at 0, 548, 1097 and so on, and the last ends at 3840.
        std::int64_t start = base + (k * unit) / n;
        std::int64_t end = base + ((k + 1) * unit) / n;
        if (start >= total) return out;
        out.push_back(ChordEvent{chords[static_cast<std::size_t>(k)], start, std::min(end, total) - start});
      }
    }
  return out;
}

}  // namespace tavrin::theory
