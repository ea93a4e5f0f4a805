// The score notation: a compact text language for melodic notes ("v90 A3:8 C4 E4 | [F3 A3 C4]:1"),
// its reader (parse_score) and its writer (write_score). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theory/pitch.hpp"
#include "theory/scale.hpp"
#include "theory/voicing.hpp"

namespace tavrin::theory {

// Appended to the messages about durations.
extern const std::string_view kDurationHint;

struct ScoreOptions {
  std::int32_t center = 60;
  Meter meter{4, 4};
  VoicingKind voicing = VoicingKind::Close;
  bool voice_leading = true;
};

struct ParsedScore {
  std::vector<TNote> notes;  // all voices, sorted by sort_notes
  std::vector<Warning> warnings;
  std::int64_t length = 0;  // greatest final position over the voices
  std::size_t voices = 0;   // non-empty voices
};

// A positioned error of the score and drum-row notations.
struct NotationError {
  std::string text;     // the offending token, may be empty
  std::string message;  // Chinese
  std::size_t offset = 0;
  std::size_t line = 1;    // 1-based
  std::size_t column = 1;  // 1-based, in characters
  bool operator==(const NotationError&) const = default;
};

// Limits of the reader: events per voice after repeats are expanded; work (items executed, repeat
// passes included, plus notes made) per voice and for the whole score, so that nested repeats of
// items that make no event, or of huge chords, cannot run for long or fill memory; repeat nesting.
inline constexpr std::int64_t kMaxVoiceEvents = 100000;
inline constexpr std::int64_t kMaxVoiceWork = 2000000;
inline constexpr std::int64_t kMaxScoreWork = 10000000;
inline constexpr std::size_t kMaxRepeatDepth = 100;

std::expected<ParsedScore, std::vector<NotationError>> parse_score(std::string_view text,
                                                                   const ScoreOptions& options);
// "第 {line} 行第 {column} 列「{text}」：{message}" per error, joined by "\n".
std::string format_errors(const std::vector<NotationError>& errors);
// Ticks as beats: 960 "1", 480 "0.5", 320 "0.333", 1440 "1.5".
std::string beats_text(std::int64_t ticks);

struct WrittenScore {
  std::string text;
  std::size_t voices = 0;
  bool approximate = false;
};
// Writes notes as score text; reading the text back gives the notes on the writer's 40-tick grid.
WrittenScore write_score(const std::vector<TNote>& notes, std::uint8_t numerator, std::uint8_t denominator,
                         const std::optional<Key>& key);

}  // namespace tavrin::theory
