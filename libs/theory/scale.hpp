// Scale modes and keys: the 31-mode table, key text reading and printing, key membership and
// spelling in a key. Pure computation; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "theory/pitch.hpp"

namespace tavrin::theory {

enum class ScaleMode : std::uint8_t {
  Major,
  Minor,
  HarmonicMinor,
  MelodicMinor,
  Dorian,
  Phrygian,
  Lydian,
  Mixolydian,
  Locrian,
  MajorPentatonic,
  MinorPentatonic,
  Shang,
  Jue,
  Zhi,
  Blues,
  MajorBlues,
  WholeTone,
  DiminishedWh,
  DiminishedHw,
  Chromatic,
  HarmonicMajor,
  PhrygianDominant,
  DoubleHarmonic,
  HungarianMinor,
  LydianDominant,
  Altered,
  BebopDominant,
  BebopMajor,
  Hirajoshi,
  InSen,
  Kumoi,
};
inline constexpr std::size_t kModeCount = 31;

struct ModeInfo {
  std::string_view name;                  // canonical text
  std::vector<std::string_view> aliases;  // compared after lower-casing
  std::vector<std::uint8_t> intervals;    // semitones above the root, ascending
  bool degree_spelling;                   // true: by scale-degree letters; false: by the line of fifths
};

const ModeInfo& mode_info(ScaleMode mode);
std::string_view mode_name(ScaleMode mode);
std::span<const std::uint8_t> mode_intervals(ScaleMode mode);
// True when the mode's intervals contain 3 and not 4.
bool mode_is_minor(ScaleMode mode);

// Reads root accidentals at chars[i..], advancing i: "#"/"♯" +1, "b"/"♭" -1, in one direction
// only, at most two. Returns their sum.
int read_root_accidentals(std::u32string_view chars, std::size_t& i);

struct Key {
  ScaleMode mode = ScaleMode::Major;
  std::uint8_t letter = 0;
  std::int8_t accidental = 0;

  // Reads key text such as "A minor", "F# dorian", "Am", "D 商调式".
  static std::expected<Key, ParseError> parse(std::string_view text);
  NoteName root() const { return NoteName{letter, accidental}; }
  std::uint8_t root_pc() const { return root().pc(); }
  bool contains(int pitch) const;
  NoteName spell(int pc) const;
  std::string pitch_name(int pitch) const;
  // "{root} {mode name}"
  std::string display() const;
  bool operator==(const Key&) const = default;
};

}  // namespace tavrin::theory
