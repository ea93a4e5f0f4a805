/*
 * Gives each key mode as a 12-bit set of semitones above the tonic, which grid_rows in scene.cpp
 * tests row by row to tint the scale.
 */
#include "piano_roll/scene.hpp"

namespace tavrin::app::piano_roll {

std::uint16_t scale_mask(model::KeyMode mode) noexcept {
  const auto mask = [](std::initializer_list<int> pcs) {
    // Bit k stands for k semitones above the tonic: the major list sets bits 0, 2, 4, 5, 7, 9 and
    // 11, which is 0x0ab5.
    std::uint16_t m = 0;
    for (int pc : pcs) m |= static_cast<std::uint16_t>(1u << pc);
    return m;
  };
  using M = model::KeyMode;
  switch (mode) {
    case M::Major:
      return mask({0, 2, 4, 5, 7, 9, 11});
    case M::Minor:
      return mask({0, 2, 3, 5, 7, 8, 10});
    case M::Dorian:
      return mask({0, 2, 3, 5, 7, 9, 10});
    case M::Phrygian:
      return mask({0, 1, 3, 5, 7, 8, 10});
    case M::Lydian:
      return mask({0, 2, 4, 6, 7, 9, 11});
    case M::Mixolydian:
      return mask({0, 2, 4, 5, 7, 9, 10});
    case M::Locrian:
      return mask({0, 1, 3, 5, 6, 8, 10});
    case M::HarmonicMinor:
      return mask({0, 2, 3, 5, 7, 8, 11});
    case M::MelodicMinor:
      return mask({0, 2, 3, 5, 7, 9, 11});
    case M::MajorPentatonic:
      return mask({0, 2, 4, 7, 9});
    case M::MinorPentatonic:
      return mask({0, 3, 5, 7, 10});
    case M::Blues:
      return mask({0, 3, 5, 6, 7, 10});
    case M::Chromatic:
      return 0x0fff;
  }
  // Reached only by a value outside the enumerators above; with all twelve bits set, each row then
  // counts as in the scale.
  return 0x0fff;
}

}  // namespace tavrin::app::piano_roll
