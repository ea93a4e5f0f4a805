// Loading SoundFont 2 banks through the process-wide SoundFont cache, and the sorted preset list that the
// sound browser, the device panel and the agents show.
//
// Threads: control side or UI thread, never the audio thread. The cache has its own lock, held for the
// whole lookup, parse and insert. The parsed SoundFont is immutable and shared without locks.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dsp/samples.hpp"
#include "dsp/soundfont/soundfont.hpp"

namespace tavrin::dsp {

// One row of a bank's preset list.
struct SfPreset {
  std::string name;
  std::uint16_t bank = 0;
  std::uint8_t program = 0;
  friend bool operator==(const SfPreset&, const SfPreset&) = default;
};

// A shared handle to one parsed, immutable SoundFont.
class SoundFontFile {
 public:
  SoundFontFile() = default;
  explicit SoundFontFile(std::shared_ptr<const corvane::SoundFont> sf) : sf_(std::move(sf)) {}
  const std::shared_ptr<const corvane::SoundFont>& soundfont() const { return sf_; }
  // One row per preset: name trimmed, bank clamped to 0..65535, program to 0..127; sorted stably by bank,
  // program, then name. Takes no lock.
  std::vector<SfPreset> presets() const;

 private:
  std::shared_ptr<const corvane::SoundFont> sf_;
};

// Largest SoundFont file read.
inline constexpr std::uint64_t kMaxSoundFontBytes = std::uint64_t{1} << 31;

// Returns the SoundFont of `path`, parsing it only when no live copy is cached. Missing: the path cannot
// be made canonical or opened (text: the path as passed); Unusable: "{path}: {reason}".
std::expected<SoundFontFile, AssetError> load_soundfont(const std::filesystem::path& path);

// Number of parses so far (tests watch the cache with it).
std::uint64_t soundfont_parse_count();

}  // namespace tavrin::dsp
