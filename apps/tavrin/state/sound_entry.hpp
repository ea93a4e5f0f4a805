// One sound a channel can get, as the sound browser lists it, and the read-only source of such sounds.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "model/project.hpp"

namespace tavrin::app {

// The browser's top folders, in sort order.
enum class SoundCategory : std::uint8_t { Preset = 0, Drum = 1, SoundFont = 2, Synth = 3 };

struct SoundEntry {
  // The sound id in the form agents use too: "drums/kick", "synth/Sub Bass", "sf/0/4" (bank, program of
  // the General MIDI SoundFont), "user/My Pad" or "factory/Screech" for instrument presets.
  std::string id;
  std::string name;
  std::string group;   // sub-folder
  std::string detail;  // secondary text
  model::Instrument instrument;
  SoundCategory category = SoundCategory::Preset;
  friend bool operator==(const SoundEntry&, const SoundEntry&) = default;
};

// A fixed list of sounds. `sounds` stays valid and unchanged for the provider's whole life, so callers may
// keep the span (and indices into it) as long as they hold the provider.
class SoundProvider {
 public:
  virtual ~SoundProvider() = default;
  virtual std::span<const SoundEntry> sounds() const noexcept = 0;
};

}  // namespace tavrin::app
