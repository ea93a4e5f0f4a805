// Voicings (concrete pitches for a chord), low-register interval checks and voice leading over a
// chord sequence, including the exhaustive free search. Pure computation; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theory/chord.hpp"

namespace tavrin::theory {

using Voicing = std::vector<std::int32_t>;

enum class VoicingKind : std::uint8_t {
  Close,
  Open,
  Drop2,
  Drop3,
  Drop24,
  ShellA,
  ShellB,
  RootlessA,
  RootlessB,
  Spread,
  Power
};
enum class VoiceLeading : std::uint8_t { None, Nearest, Free, Parallel };

std::string_view voicing_kind_name(VoicingKind kind);
std::optional<VoicingKind> voicing_kind_from_name(std::string_view name);
std::string_view voice_leading_name(VoiceLeading mode);
std::optional<VoiceLeading> voice_leading_from_name(std::string_view name);

struct LowIntervalWarning {
  std::string message;
  std::int32_t low = 0;
  std::int32_t high = 0;
  std::int32_t interval = 0;
  std::int32_t limit = 0;
};

struct VoicingSettings {
  VoicingKind kind = VoicingKind::Close;
  VoiceLeading leading = VoiceLeading::Nearest;
  std::int32_t center = 60;
  std::int32_t low = 36;
  std::int32_t high = 84;
  std::int32_t voices = 4;
  bool drop_root = false;
  bool keep_all_tones = false;
};

struct FreeSearchSettings {
  std::int32_t low = 36;
  std::int32_t high = 84;
  std::int32_t radius = 7;
  std::int32_t center = 60;
  std::int32_t top_weight = 5;
  std::int32_t center_weight = 1;
  std::int32_t parallel_weight = 0;
  bool check_low = false;
};

Voicing close(int root_pc, const std::vector<std::uint8_t>& intervals, std::uint32_t inversion, int base);
Voicing build_voicing(int root_pc, const std::vector<std::uint8_t>& intervals, VoicingKind kind,
                      std::uint32_t inversion, int base);
std::vector<std::uint8_t> fit_voices(std::vector<std::uint8_t> intervals, std::size_t voices, bool drop_root);
Voicing center_voicing(Voicing voicing, int center);
std::vector<LowIntervalWarning> check_low_intervals(std::vector<std::int32_t> pitches);
Voicing lead_nearest(const Voicing& previous, const Chord& chord, VoicingKind kind, int center, int low,
                     int high);

struct VoicedProgression {
  std::vector<Voicing> voicings;
  bool fallback = false;  // free leading fell back to nearest leading for at least one chord
};
VoicedProgression voice_progression(const std::vector<Chord>& chords, const VoicingSettings& settings,
                                    const FreeSearchSettings& free, std::uint32_t first_inversion);

// The free-leading search for one chord: every voicing within reach of the previous one, best by
// cost, then smallest largest move, then lexicographically. Returns none when nothing qualifies, or
// when the search would need more than kFreeSearchBudget candidate steps (cost weights chosen so
// that no branch can be cut); voice_progression then falls back to nearest leading.
inline constexpr std::int64_t kFreeSearchBudget = 2'000'000;
std::optional<Voicing> free_search(const Voicing& previous, const Chord& chord,
                                   const FreeSearchSettings& settings);

}  // namespace tavrin::theory
