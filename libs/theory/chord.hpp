// Chord symbols ("Am7", "F#m7b5", "Cmaj9/E") and roman numerals ("ii7", "V7/V", "I/3") read into one
// Chord value, written back as normalised symbols; chord-tone roles and pitch classes.
// Pure computation; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theory/pitch.hpp"
#include "theory/scale.hpp"

namespace tavrin::theory {

struct Chord {
  std::vector<std::uint8_t> intervals;  // ascending, no duplicates; extensions stay above 12
  std::string suffix;
  NoteName root;
  std::optional<NoteName> bass;

  std::vector<std::uint8_t> pcs() const;
  std::string symbol() const;
  static Chord from_intervals(std::uint8_t letter, std::int8_t accidental,
                              std::vector<std::uint8_t> intervals);
  bool operator==(const Chord&) const = default;
};

// One row of the chord-quality table.
struct ChordQuality {
  std::string_view name;
  std::vector<std::string_view> aliases;
  std::vector<std::uint8_t> intervals;
  std::uint8_t cls;  // 0 triads, 1 sixth/added, 2 sevenths, 3 extended and altered
};
const std::vector<ChordQuality>& chord_qualities();
// Row index of the first quality whose intervals equal these, if any.
std::optional<std::size_t> quality_row(const std::vector<std::uint8_t>& intervals);

enum class ToneRole : std::uint8_t {
  Root,
  Second,
  Third,
  Fourth,
  Fifth,
  Sixth,
  Seventh,
  Ninth,
  Eleventh,
  Thirteenth
};
// Letter steps of the roles above the root letter.
int role_letter_step(ToneRole role);
ToneRole tone_role(const std::vector<std::uint8_t>& intervals, int interval);

struct RomanDegree {
  bool upper = true;
  std::int8_t accidental = 0;
  std::uint8_t degree = 0;  // 0..6 for I..VII
  std::string display() const;
};

enum class QualityMark : std::uint8_t { None, Diminished, HalfDiminished, Augmented };

struct Roman {
  RomanDegree degree;
  QualityMark mark = QualityMark::None;
  std::string suffix;
  std::optional<std::uint8_t> figure;
  std::vector<RomanDegree> secondaries;
  std::string display() const;
};

std::expected<Chord, ParseError> parse_chord(std::string_view text);
// Reads a chord suffix; error positions are offset + the index within the suffix.
std::expected<std::vector<std::uint8_t>, ParseError> parse_suffix(std::u32string_view suffix,
                                                                  std::size_t offset);
std::expected<Chord, ParseError> roman_to_chord(std::string_view text, const Key& key);

}  // namespace tavrin::theory
