// What the chord-based recipe kinds share: the rendering context, which chords sound when (from the
// recipe's progression or the caller's chords, repeated over the render), and their voicing with an
// optional bass note, low-interval checks and clamping warnings. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "theory/pitch.hpp"
#include "theory/progression.hpp"
#include "theory/scale.hpp"
#include "theory/voicing.hpp"

namespace tavrin::theory::recipe {

// The input of a render beside the recipe; the caller fills every field.
struct Context {
  std::vector<ChordEvent> chords;  // used when the recipe has no progression
  double tempo = 120.0;            // beats per minute
  std::uint64_t seed = 0;
  std::uint32_t bars = 1;
  Meter meter{4, 4};
  Key key;
};

// Bar length in ticks: max(numerator, 1) × 3840 / max(denominator, 1).
std::int64_t bar_ticks(Meter meter);

struct VoicedChord {
  Chord chord;
  std::vector<std::int32_t> pitches;  // ascending, no repeats
  std::int64_t start = 0;
  std::int64_t length = 0;
};

struct VoicingOptions {
  std::optional<std::uint64_t> voices;
  std::optional<std::int32_t> bass_octave;
  std::int32_t center = 60;
  bool cyclic = false;
  VoiceLeading voice_leading = VoiceLeading::Nearest;
  VoicingKind voicing = VoicingKind::Close;
};

// The chords of the render: the progression laid out over `bars` bars, or the context's chords tiled
// over the render. Fails with the Chinese text for a progression that does not read or no chords.
std::expected<std::vector<ChordEvent>, std::string> resolve_chords(
    const Context& context, const std::optional<std::string>& progression, std::uint32_t bars_per_chord);

// One voiced chord per event; appends "center_clamped", "voices_clamped", "voice_leading_fallback"
// and "low_interval_limit" warnings (the last two only when not already in the list).
std::vector<VoicedChord> voice_chords(const std::vector<ChordEvent>& events, const VoicingOptions& options,
                                      std::vector<Warning>& warnings);

}  // namespace tavrin::theory::recipe
