// The sound listing agents search for sound ids: factory drums, synth presets, the General MIDI
// SoundFont's programs and the instrument presets, filtered by kind and search words, one line each.
//
// Threads: `sound_listing` is pure; `gather_sounds` reads the preset folder and the SoundFont cache and
// may run on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::agent {

// One listed sound.
struct SoundEntry {
  std::string id;        // the sound id the editing tools accept
  std::string name;      // display name
  std::string category;  // short classification for display and search
  bool operator==(const SoundEntry&) const = default;
};

// Every sound in listing order: the 17 factory drums, the 27 synth presets, the SoundFont programs below
// `assets` (none without it or without the file), then the instrument presets of `presets_dir` (problems
// reading the folder are ignored).
std::vector<SoundEntry> gather_sounds(const std::optional<std::filesystem::path>& assets,
                                      const std::filesystem::path& presets_dir);

// The listing text for a query (none: no query), a kind (none: any) and a limit (none: 40), or the
// unknown-kind failure text.
std::expected<std::string, std::string> sound_listing(const std::vector<SoundEntry>& entries,
                                                      const std::optional<std::string>& query,
                                                      const std::optional<std::string>& kind,
                                                      std::optional<std::uint64_t> limit);

}  // namespace tavrin::agent
