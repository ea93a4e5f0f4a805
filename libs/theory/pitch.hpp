// The small value types of the theory core (notes, warnings, positioned reading errors, meters,
// spelled note names) and the default pitch spelling. Pure computation; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::theory {

// A note as the theory code sees it; ticks at 960 per quarter note.
struct TNote {
  std::int64_t start = 0;
  std::int64_t length = 0;
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;
  bool slide = false;
  bool operator==(const TNote&) const = default;
};

// Orders notes stably by (start, pitch, length, velocity).
void sort_notes(std::vector<TNote>& notes);

// A non-fatal finding returned beside a result: a stable snake_case code and a Chinese message.
struct Warning {
  std::string code;
  std::string message;
  static Warning make(std::string_view code, std::string message) {
    return {std::string(code), std::move(message)};
  }
  bool operator==(const Warning&) const = default;
};

// A failure of a theory text reader: Chinese message and 0-based character position.
struct ParseError {
  std::string message;
  std::size_t pos = 0;
  // "第 {pos+1} 个字符处：{message}"
  std::string display() const;
  bool operator==(const ParseError&) const = default;
};

struct Meter {
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
  std::string display() const;
};

// A spelled note name: letter 0..6 for C D E F G A B, accidental +1 per sharp, -1 per flat.
struct NoteName {
  std::uint8_t letter = 0;
  std::int8_t accidental = 0;
  std::string display() const;
  std::uint8_t pc() const;
  bool operator==(const NoteName&) const = default;
};

// Pitch class of a natural letter 0..6.
int natural_pc(int letter);
// Maps a letter character "A".."G" to 0..6, or -1.
int letter_index(char32_t c);
// Non-negative remainder.
inline int mod12(int v) {
  return ((v % 12) + 12) % 12;
}

// The note name at position n on the line of fifths (0 = C, -1 = F, 6 = F#).
NoteName fifths_name(int n);
// The line-of-fifths position of a note name.
int fifths_position(NoteName name);
// The first of the positions centre-5 .. centre+6 whose pitch class is pc.
NoteName spell_pc_near(int pc, int centre);

// The default spelling C C# D Eb E F F# G Ab A Bb B.
NoteName default_spelling(int pc);
// "{name}{octave}" for a spelled pitch; the octave belongs to the letter.
std::string spelled_pitch_name(NoteName name, int pitch);
// Default-spelled pitch name: 60 "C4", 61 "C#4", 0 "C-1".
std::string pitch_name(int pitch);

}  // namespace tavrin::theory
