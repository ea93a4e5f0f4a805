// The bass-line generator: eleven patterns over timed chords (step patterns with pitch tokens, one
// note per chord change, a walking line with approach and ghost notes). Deterministic: the only
// variation comes from the seeded hash. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "theory/pitch.hpp"
#include "theory/progression.hpp"
#include "theory/scale.hpp"

namespace tavrin::theory::bass {

enum class BassPattern : std::uint8_t {
  RootWhole,
  RootEighths,
  RootFifth,
  Octave,
  Offbeat,
  Offbeat16,
  Tresillo,
  Syncopated,
  FollowKick,
  Walking,
  Pedal,
};
std::span<const std::string_view> bass_pattern_names();

struct BassParams {
  std::optional<std::string> kick;  // step string replacing the follow_kick rhythm
  std::int32_t lowest = 28;
  std::int32_t highest = 55;
  std::uint64_t seed = 0;
  std::int32_t center = 40;   // already inside lowest..highest
  std::uint16_t gate = 1000;  // thousandths of the available time
  std::uint16_t ghost = 0;    // thousandths; walking only
  BassPattern pattern = BassPattern::RootWhole;
  std::uint8_t velocity = 100;
};

struct BassLine {
  std::vector<TNote> notes;  // sorted by sort_notes
  std::vector<Warning> warnings;
};

BassLine generate_bass(const std::vector<ChordEvent>& chords, const Key& key, std::uint8_t numerator,
                       std::uint8_t denominator, const BassParams& params);

// The pitch of class pc (0..11) in lowest..highest closest to prev (ties: closer to center, then
// lower); without such a pitch, the nearest of that class to prev.
std::int32_t nearest_in_range(int pc, std::int32_t prev, std::int32_t center, std::int32_t lowest,
                              std::int32_t highest);

// The next pitch of a walking line from `from` toward `target`.
std::int32_t step_toward(std::int32_t from, std::int32_t target, int default_dir, std::int32_t remaining,
                         bool avoid_on, std::int32_t avoid, const std::vector<std::uint8_t>& chord_pcs,
                         const Key& key, std::int32_t lowest, std::int32_t highest);

}  // namespace tavrin::theory::bass
