// Library entries for the instrument pages' tests: a SoundFont program as the library lists it.
#pragma once

#include <cstdint>
#include <string>

#include "state/sound_entry.hpp"

namespace tavrin::app::pages::test_sounds {

inline SoundEntry sf_entry(std::string name, std::string group, std::uint16_t bank, std::uint8_t program,
                           std::string soundfont = "factory:gm") {
  SoundEntry e;
  e.id = "sf/" + std::to_string(bank) + "/" + std::to_string(program);
  e.name = std::move(name);
  e.group = std::move(group);
  e.detail = "bank " + std::to_string(bank) + " · program " + std::to_string(program);
  e.instrument = model::Instrument::SoundFont{std::move(soundfont), bank, program, {}};
  e.category = SoundCategory::SoundFont;
  return e;
}

}  // namespace tavrin::app::pages::test_sounds
