// Sample references, loading and the factory drum cache: turns a sampler's sample reference
// ("factory:drums/<name>", "factory:<relative path>", "file:<path>" or a bare path) into stereo frames at
// the engine's rate.
//
// Threads: control side, UI thread or render workers; never the audio thread. The drum cache has its own
// lock, held from lookup through synthesis to insertion. File loads take no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/dsp.hpp"

namespace tavrin::dsp {

// Why an asset (sample or SoundFont) could not be had.
struct AssetError {
  enum class Kind : std::uint8_t {
    Missing,   // nothing chosen, unknown drum, no assets folder, or the file does not exist
    Unusable,  // malformed reference, or the file cannot be opened, read or decoded
  };
  Kind kind = Kind::Missing;
  std::string text;

  static AssetError missing(std::string t) { return {Kind::Missing, std::move(t)}; }
  static AssetError unusable(std::string t) { return {Kind::Unusable, std::move(t)}; }
  // "missing asset: {}" or "unusable asset: {}".
  std::string message() const {
    return (kind == Kind::Missing ? "missing asset: " : "unusable asset: ") + text;
  }
  friend bool operator==(const AssetError&, const AssetError&) = default;
};

// Immutable stereo audio at the rate it was loaded for, with one silent frame before the `len` real
// frames and three after (real frame i sits at index i + 1; frames.size() == len + 4).
struct SampleData {
  std::vector<StereoFrame> frames;
  std::size_t len = 0;

  // Pads the real frames with the silent frames.
  static SampleData from_frames(std::span<const StereoFrame> real);
};

// Shared by the drum cache, every sampler that plays it and the device panel.
using SamplePtr = std::shared_ptr<const SampleData>;

// Largest WAV file read, and the longest sound (in frames at the wanted rate) a load may produce.
inline constexpr std::uint64_t kMaxWavFileBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMaxSampleFrames = std::uint64_t{1} << 27;
// Factory drums are synthesized at rates from 1000 Hz to this.
inline constexpr std::uint32_t kMaxDrumRate = 768000;

// The only entry point for sample audio: a shared sample at exactly `rate` Hz. Factory drums come from the
// process-wide drum cache; files are decoded again on every call.
std::expected<SamplePtr, AssetError> load_sample(std::string_view reference, std::uint32_t rate,
                                                 const std::optional<std::filesystem::path>& assets);

// Turns a reference that is not a factory drum into a file path ("wav" for samples, "sf2" for SoundFonts
// is the extension added to an extension-less "factory:" path).
std::expected<std::filesystem::path, AssetError> resolve(std::string_view reference,
                                                         const std::optional<std::filesystem::path>& assets,
                                                         std::string_view default_extension);

// The General MIDI SoundFont's reference, and the file Debian's timgm6mb-soundfont package installs.
inline constexpr std::string_view kGmSoundFontRef = "factory:soundfonts/GeneralUser-GS";
inline constexpr std::string_view kSystemGmSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// A SoundFont reference's file: resolve(reference, assets, "sf2"), except that the General MIDI SoundFont's
// reference gives `system_file` when the assets folder exists but holds no such file and `system_file` is
// a regular file (an installed program ships no SoundFont of its own). A missing assets folder stays a
// missing SoundFont.
std::expected<std::filesystem::path, AssetError> resolve_soundfont(
    std::string_view reference, const std::optional<std::filesystem::path>& assets,
    const std::filesystem::path& system_file = std::filesystem::path(kSystemGmSoundFont));

// Reads a WAV file (regular files only, at most kMaxWavFileBytes) and converts it to `rate`.
std::expected<SampleData, AssetError> load_wav(const std::filesystem::path& path, std::uint32_t rate);

// The same from the file's bytes; `display` names the file in messages.
std::expected<SampleData, AssetError> decode_wav(std::span<const std::uint8_t> bytes,
                                                 std::string_view display, std::uint32_t rate);

// Windowed-sinc (Kaiser, beta 9) rate conversion. A zero rate or equal rates give a copy.
std::vector<StereoFrame> resample(std::span<const StereoFrame> frames, std::uint32_t from_rate,
                                  std::uint32_t to_rate);

// Number of frames resample produces: ceil(n × to / from), or n for a copy.
std::uint64_t resampled_length(std::uint64_t n, std::uint32_t from_rate, std::uint32_t to_rate) noexcept;

}  // namespace tavrin::dsp
