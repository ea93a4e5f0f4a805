// The arpeggiator: held chords turned into single notes at a fixed rate in one of twelve orders,
// over one to four octaves, with an optional accent/rest pattern, pattern length and seeded random
// order; and the note-rate names ("1/16", "1/8t" ...). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "theory/pitch.hpp"

namespace tavrin::theory::arp {

enum class ArpMode : std::uint8_t {
  Up,
  Down,
  UpDown,
  UpDownIncl,
  DownUp,
  Converge,
  Diverge,
  AsPlayed,
  Pinky,
  Thumb,
  Random,
  Chord,
};
std::span<const std::string_view> arp_mode_names();

// One held chord: its pitches in voicing order, start and length in ticks.
struct Held {
  std::vector<std::int32_t> pitches;
  std::int64_t start = 0;
  std::int64_t length = 0;
};

struct ArpParams {
  std::optional<std::string> accent;   // step string; rests skip a note, X +24, g −40 (already validated)
  std::optional<std::uint32_t> steps;  // pattern length in notes; none or 0: no limit
  std::int64_t rate = 240;             // ticks between notes, at least 1
  std::uint64_t seed = 0;
  std::uint16_t gate = 800;  // thousandths of the rate
  bool retrigger = true;
  bool no_repeat = false;
  ArpMode mode = ArpMode::Up;
  std::uint8_t octaves = 1;  // 1..4
  std::uint8_t velocity = 100;
};

// The order of pool positions for a mode over a pool of n entries (empty for random and chord).
std::vector<std::size_t> arp_order(ArpMode mode, std::size_t n);

// The notes, sorted by sort_notes.
std::vector<TNote> arpeggiate(const std::vector<Held>& chords, const ArpParams& params);

// "1/4" 960, "1/8" 480, "1/8t" 320, "1/8." 720, "1/16" 240, "1/16t" 160, "1/32" 120 (trimmed, any case).
std::optional<std::int64_t> rate_ticks(std::string_view text);

}  // namespace tavrin::theory::arp
