// Comping: voiced chords played in a rhythmic texture (block chords, stabs, broken and Alberti
// figures, a wide arpeggio, waltz and stride, pads, guitar-like strums). Deterministic, no random
// numbers, no warnings. Pure function; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "theory/pitch.hpp"
#include "theory/recipe_chords.hpp"

namespace tavrin::theory::comp {

enum class Texture : std::uint8_t {
  Block,
  BlockQuarters,
  OffbeatStab,
  Charleston,
  Broken,
  Alberti,
  ArpWide,
  Waltz,
  Stride,
  Pad,
  Strum,
};
std::span<const std::string_view> texture_names();

struct StrumParams {
  std::string pattern = "x...x.x...x.x.x.";
  std::string directions = "DDUUDU";
  std::uint64_t spread = 12000;  // microseconds between successive strings
  std::uint64_t up_voices = 4;
  std::uint8_t string_step = 4;  // velocity lost per further string
  std::uint8_t up_drop = 15;     // velocity lost by an up-stroke
};

struct CompParams {
  StrumParams strum;
  std::optional<std::uint16_t>
      gate;  // thousandths; none: the texture's own (500 for offbeat_stab, else 1000)
  Texture texture = Texture::Block;
  std::uint8_t velocity = 90;
};

// The notes, sorted by sort_notes. The strum pattern must already be a valid step string (an
// invalid one plays nothing).
std::vector<TNote> comp(const std::vector<recipe::VoicedChord>& chords, std::uint8_t numerator,
                        std::uint8_t denominator, const CompParams& params, double tempo);

}  // namespace tavrin::theory::comp
