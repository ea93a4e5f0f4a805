/*
 * Converts between pitches, spelled note names and positions on the line of fifths, and sorts and
 * formats the small value types. A pitch becomes text by choosing a spelling first and then an
 * octave that depends on it.
 */
#include "theory/pitch.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/num.hpp"

namespace tavrin::theory {

void sort_notes(std::vector<TNote>& notes) {
  std::stable_sort(notes.begin(), notes.end(), [](const TNote& a, const TNote& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.pitch != b.pitch) return a.pitch < b.pitch;
    if (a.length != b.length) return a.length < b.length;
    return a.velocity < b.velocity;
  });
}

std::string ParseError::display() const {
  return fmt::format("第 {} 个字符处：{}", pos + 1, message);
}

std::string Meter::display() const {
  return fmt::format("{}/{}", numerator, denominator);
}

namespace {
constexpr int kNatural[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr char kLetters[7] = {'C', 'D', 'E', 'F', 'G', 'A', 'B'};
}  // namespace

int natural_pc(int letter) {
  return kNatural[((letter % 7) + 7) % 7];
}

// Only upper-case letters match; a lower-case "b" gives -1.
int letter_index(char32_t c) {
  switch (c) {
    case U'C':
      return 0;
    case U'D':
      return 1;
    case U'E':
      return 2;
    case U'F':
      return 3;
    case U'G':
      return 4;
    case U'A':
      return 5;
    case U'B':
      return 6;
    default:
      return -1;
  }
}

std::string NoteName::display() const {
  std::string s(1, kLetters[letter % 7]);
  if (accidental > 0) s.append(static_cast<std::size_t>(accidental), '#');
  if (accidental < 0) s.append(static_cast<std::size_t>(-accidental), 'b');
  return s;
}

// Wraps around the octave: Cb gives 11 and B# gives 0.
std::uint8_t NoteName::pc() const {
  return static_cast<std::uint8_t>(mod12(natural_pc(letter) + accidental));
}

// Adding 1 puts F at 0, so each run of seven positions shares one accidental. Floor division keeps
// this true below zero: n = -2 gives index 6 and accidental -1, Bb.
NoteName fifths_name(int n) {
  static constexpr std::uint8_t order[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
  auto idx = base::mod_floor(n + 1, 7);
  auto acc = base::div_floor(n + 1, 7);
  return NoteName{order[idx], static_cast<std::int8_t>(acc)};
}

int fifths_position(NoteName name) {
  static constexpr int pos[7] = {0, 2, 4, -1, 1, 3, 5};
  return pos[name.letter % 7] + 7 * name.accidental;
}

// Twelve steps of 7 reach all classes because 7 and 12 share no factor. Around centre 0, class 1
// is found at n = -5, Db.
NoteName spell_pc_near(int pc, int centre) {
  int want = mod12(pc);
  for (int n = centre - 5; n <= centre + 6; ++n)
    if (mod12(7 * n) == want) return fifths_name(n);
  return fifths_name(centre);  // unreachable: twelve positions cover every class
}

NoteName default_spelling(int pc) {
  static constexpr NoteName table[12] = {{0, 0}, {0, 1}, {1, 0},  {2, -1}, {2, 0},  {3, 0},
                                         {3, 1}, {4, 0}, {5, -1}, {5, 0},  {6, -1}, {6, 0}};
  return table[mod12(pc)];
}

// Removing the accidental first ties the octave to the letter: 59 as Cb is "Cb4", 60 as B# is
// "B#3".
std::string spelled_pitch_name(NoteName name, int pitch) {
  auto octave = base::div_floor(pitch - name.accidental, 12) - 1;
  return fmt::format("{}{}", name.display(), octave);
}

std::string pitch_name(int pitch) {
  return spelled_pitch_name(default_spelling(pitch), pitch);
}

}  // namespace tavrin::theory
