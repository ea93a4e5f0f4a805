// One sound a channel can get, as the sound browser lists it.
#pragma once

#include <cstdint>
#include <string>

#include "model/project.hpp"

namespace tavrin::app {

// The browser's top folders, in sort order.
enum class SoundCategory : std::uint8_t { Preset = 0, Drum = 1, SoundFont = 2, Synth = 3 };

struct SoundEntry {
  std::string id;  // the sound id ("drum:kick", "synth:Pluck", ...)
  std::string name;
  std::string group;   // sub-folder
  std::string detail;  // secondary text
  model::Instrument instrument;
  SoundCategory category = SoundCategory::Preset;
};

}  // namespace tavrin::app
