/*
 * Holds the mode table and answers key questions from it. Key::parse turns text into a mode index,
 * a root letter and an accidental; contains and spell then look up that mode's intervals and work
 * on semitone distances above the root, so the octave of a pitch plays no part in them. The table
 * is built on first use and only read afterwards. Its row number is the ScaleMode value, which
 * ties the enum, the lookups and the parser together.
 */
#include "theory/scale.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "theory/chars.hpp"

namespace tavrin::theory {

namespace {

// Rows must stand in ScaleMode order, because lookups index by enum value and parse casts a row
// number back to the enum. Names and aliases are stored in lower case with underscores, the form
// parse reduces its input to; an entry written otherwise would not match. Rows with degree
// spelling have seven intervals, one for each letter.
const std::array<ModeInfo, kModeCount>& table() {
  static const std::array<ModeInfo, kModeCount> t = {{
      {"major", {"maj", "ionian", "大调"}, {0, 2, 4, 5, 7, 9, 11}, true},
      {"minor", {"min", "aeolian", "natural_minor", "小调"}, {0, 2, 3, 5, 7, 8, 10}, true},
      {"harmonic_minor", {}, {0, 2, 3, 5, 7, 8, 11}, true},
      {"melodic_minor", {}, {0, 2, 3, 5, 7, 9, 11}, true},
      {"dorian", {}, {0, 2, 3, 5, 7, 9, 10}, true},
      {"phrygian", {}, {0, 1, 3, 5, 7, 8, 10}, true},
      {"lydian", {}, {0, 2, 4, 6, 7, 9, 11}, true},
      {"mixolydian", {}, {0, 2, 4, 5, 7, 9, 10}, true},
      {"locrian", {}, {0, 1, 3, 5, 6, 8, 10}, true},
      {"major_pentatonic", {"宫", "gong", "宫调式", "pentatonic"}, {0, 2, 4, 7, 9}, false},
      {"minor_pentatonic", {"羽", "yu", "羽调式"}, {0, 3, 5, 7, 10}, false},
      {"shang", {"商", "商调式", "egyptian"}, {0, 2, 5, 7, 10}, false},
      {"jue", {"角", "角调式"}, {0, 3, 5, 8, 10}, false},
      {"zhi", {"徵", "徵调式", "ritusen"}, {0, 2, 5, 7, 9}, false},
      {"blues", {"minor_blues"}, {0, 3, 5, 6, 7, 10}, false},
      {"major_blues", {}, {0, 2, 3, 4, 7, 9}, false},
      {"whole_tone", {"wholetone"}, {0, 2, 4, 6, 8, 10}, false},
      {"diminished_wh", {"diminished", "whole_half"}, {0, 2, 3, 5, 6, 8, 9, 11}, false},
      {"diminished_hw", {"half_whole"}, {0, 1, 3, 4, 6, 7, 9, 10}, false},
      {"chromatic", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false},
      {"harmonic_major", {}, {0, 2, 4, 5, 7, 8, 11}, true},
      {"phrygian_dominant", {}, {0, 1, 4, 5, 7, 8, 10}, true},
      {"double_harmonic", {}, {0, 1, 4, 5, 7, 8, 11}, true},
      {"hungarian_minor", {}, {0, 2, 3, 6, 7, 8, 11}, true},
      {"lydian_dominant", {}, {0, 2, 4, 6, 7, 9, 10}, true},
      {"altered", {"superlocrian", "super_locrian"}, {0, 1, 3, 4, 6, 8, 10}, true},
      {"bebop_dominant", {"bebop"}, {0, 2, 4, 5, 7, 9, 10, 11}, false},
      {"bebop_major", {}, {0, 2, 4, 5, 7, 8, 9, 11}, false},
      {"hirajoshi", {}, {0, 2, 3, 7, 8}, false},
      {"in_sen", {"insen"}, {0, 1, 5, 7, 10}, false},
      {"kumoi", {"kumoijoshi"}, {0, 1, 5, 7, 8}, false},
  }};
  return t;
}

bool is_sharp(char32_t c) {
  return c == U'#' || c == U'♯';
}
bool is_flat(char32_t c) {
  return c == U'b' || c == U'♭';
}

}  // namespace

const ModeInfo& mode_info(ScaleMode mode) {
  // The modulo keeps an out-of-range enum value inside the table: 31 wraps to row 0, major.
  return table()[static_cast<std::size_t>(mode) % kModeCount];
}
std::string_view mode_name(ScaleMode mode) {
  return mode_info(mode).name;
}
// The span views the static table, so it stays valid after the call and must not be used to change
// it.
std::span<const std::uint8_t> mode_intervals(ScaleMode mode) {
  return mode_info(mode).intervals;
}

bool mode_is_minor(ScaleMode mode) {
  auto iv = mode_intervals(mode);
  // Modes holding both thirds, such as altered with 3 and 4, do not count as minor.
  return std::find(iv.begin(), iv.end(), 3) != iv.end() && std::find(iv.begin(), iv.end(), 4) == iv.end();
}

// Reads root accidentals at chars[i..]: "#"/"♯" +1, "b"/"♭" -1, one direction, at most two.
int read_root_accidentals(std::u32string_view chars, std::size_t& i) {
  int sum = 0;
  // The sum's limits end the loop after two signs, and a sign of the other direction breaks it.
  // For "#b" the sharp is read and i stays on the flat, which is left to the caller.
  while (i < chars.size() && sum > -2 && sum < 2) {
    char32_t c = chars[i];
    if (is_sharp(c) && sum >= 0)
      ++sum;
    else if (is_flat(c) && sum <= 0)
      --sum;
    else
      break;
    ++i;
  }
  return sum;
}

std::expected<Key, ParseError> Key::parse(std::string_view text) {
  auto all = to_u32(text);
  auto chars = trim32(all);
  int letter = chars.empty() ? -1 : letter_index(chars[0]);
  if (letter < 0)
    return std::unexpected(ParseError{
        fmt::format("「{}」不是调名；写法是主音加音阶，例如 \"A minor\"、\"C major\"、\"F# dorian\"", text),
        0});
  std::size_t i = 1;
  int acc = read_root_accidentals(chars, i);
  std::size_t root_len = i;
  auto mode_text = trim32(chars.substr(i));
  while (!mode_text.empty() && (mode_text[0] == U'_' || mode_text[0] == U'-')) mode_text.remove_prefix(1);
  // A second trim is needed because blanks may follow the separator, as in "A - minor".
  mode_text = trim32(mode_text);
  Key key{ScaleMode::Major, static_cast<std::uint8_t>(letter), static_cast<std::int8_t>(acc)};
  // The one-letter forms are tested before lower-casing, since case is all that separates "AM"
  // from "Am". A bare root means major.
  if (mode_text.empty() || mode_text == U"M") return key;
  if (mode_text == U"m") {
    key.mode = ScaleMode::Minor;
    return key;
  }
  std::string lowered = base::to_lower(to_utf8(trim32(mode_text)));
  // Makes "Harmonic Minor" and "harmonic-minor" both match harmonic_minor.
  for (char& c : lowered)
    if (c == ' ' || c == '-') c = '_';
  const auto& t = table();
  // Canonical names are searched before aliases, so an alias equal to another row's name could not
  // take its place.
  for (std::size_t r = 0; r < kModeCount; ++r)
    if (t[r].name == lowered) {
      key.mode = static_cast<ScaleMode>(r);
      return key;
    }
  for (std::size_t r = 0; r < kModeCount; ++r)
    for (auto alias : t[r].aliases)
      if (alias == lowered) {
        key.mode = static_cast<ScaleMode>(r);
        return key;
      }
  std::string names;
  for (std::size_t r = 0; r < kModeCount; ++r) {
    if (r) names += "、";
    names += t[r].name;
  }
  return std::unexpected(
      ParseError{fmt::format("不认识的音阶「{}」；可用的有：{}", to_utf8(mode_text), names), root_len});
}

bool Key::contains(int pitch) const {
  // In A minor, pitch 60 lies 51 semitones above root class 9, which folds to 3, a member of the
  // mode.
  int d = mod12(pitch - root_pc());
  auto iv = mode_intervals(mode);
  return std::find(iv.begin(), iv.end(), d) != iv.end();
}

NoteName Key::spell(int pc) const {
  const auto& info = mode_info(mode);
  int d = mod12(pc - root_pc());
  // Seven-tone modes give each degree its own letter, so the interval's index k is also the number
  // of letters above the root.
  if (info.degree_spelling && info.intervals.size() == 7) {
    for (int k = 0; k < 7; ++k)
      if (info.intervals[static_cast<std::size_t>(k)] == d) {
        int l = (letter + k) % 7;
        int a = mod12(pc - natural_pc(l));
        // Folds the distance into -6..5 to choose the shorter accidental. In Gb major, class 11 is
        // degree 3, letter C; the distance 11 becomes -1 and gives Cb, not B.
        if (a > 5) a -= 12;
        return NoteName{static_cast<std::uint8_t>(l), static_cast<std::int8_t>(a)};
      }
  }
  // Reached by classes outside a seven-tone mode and by modes without degree letters; both are
  // spelled near the root on the line of fifths.
  return spell_pc_near(pc, fifths_position(root()));
}

std::string Key::pitch_name(int pitch) const {
  return spelled_pitch_name(spell(mod12(pitch)), pitch);
}

std::string Key::display() const {
  return fmt::format("{} {}", root().display(), mode_name(mode));
}

}  // namespace tavrin::theory
