// The SoundFont core's reader: parses a SoundFont 2 bank held in memory into an immutable SoundFont
// (wave data, sample headers, presets and instruments with their regions), checking every chunk size,
// index and sample range against what is actually there.
//
// Threads: any thread, never the audio thread (it allocates). A parsed SoundFont is immutable and may be
// read by any number of threads without locks.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tavrin::dsp::corvane {

// The SoundFont 2.01 generator enumeration (numbers 0 to 60).
namespace gen {
enum : std::uint8_t {
  StartAddrsOffset = 0,
  EndAddrsOffset = 1,
  StartloopAddrsOffset = 2,
  EndloopAddrsOffset = 3,
  StartAddrsCoarseOffset = 4,
  ModLfoToPitch = 5,
  VibLfoToPitch = 6,
  ModEnvToPitch = 7,
  InitialFilterFc = 8,
  InitialFilterQ = 9,
  ModLfoToFilterFc = 10,
  ModEnvToFilterFc = 11,
  EndAddrsCoarseOffset = 12,
  ModLfoToVolume = 13,
  Pan = 17,
  DelayModLfo = 21,
  FreqModLfo = 22,
  DelayVibLfo = 23,
  FreqVibLfo = 24,
  DelayModEnv = 25,
  AttackModEnv = 26,
  HoldModEnv = 27,
  DecayModEnv = 28,
  SustainModEnv = 29,
  ReleaseModEnv = 30,
  KeynumToModEnvHold = 31,
  KeynumToModEnvDecay = 32,
  DelayVolEnv = 33,
  AttackVolEnv = 34,
  HoldVolEnv = 35,
  DecayVolEnv = 36,
  SustainVolEnv = 37,
  ReleaseVolEnv = 38,
  KeynumToVolEnvHold = 39,
  KeynumToVolEnvDecay = 40,
  Instrument = 41,
  KeyRange = 43,
  VelRange = 44,
  StartloopAddrsCoarseOffset = 45,
  Keynum = 46,
  Velocity = 47,
  InitialAttenuation = 48,
  EndloopAddrsCoarseOffset = 50,
  CoarseTune = 51,
  FineTune = 52,
  SampleId = 53,
  SampleModes = 54,
  ScaleTuning = 56,
  ExclusiveClass = 57,
  OverridingRootKey = 58,
};
inline constexpr std::size_t kCount = 61;
}  // namespace gen

using Generators = std::array<std::int16_t, gen::kCount>;

// A range generator keeps the low end in its low byte and the high end in its high byte.
inline int range_lo(std::int16_t v) noexcept {
  return static_cast<std::uint16_t>(v) & 0xFF;
}
inline int range_hi(std::int16_t v) noexcept {
  return (static_cast<std::uint16_t>(v) >> 8) & 0xFF;
}
inline bool in_ranges(const Generators& g, int key, int velocity) noexcept {
  return range_lo(g[gen::KeyRange]) <= key && key <= range_hi(g[gen::KeyRange]) &&
         range_lo(g[gen::VelRange]) <= velocity && velocity <= range_hi(g[gen::VelRange]);
}

struct SoundFontError {
  int kind = 0;  // 0 I/O, 1..22 the reader's refusals
  std::string text;
  const std::string& message() const { return text; }
};

struct SoundFontInfo {
  std::uint16_t version_major = 0, version_minor = 0;
  std::string target_sound_engine, bank_name, rom_name;
  std::uint16_t rom_version_major = 0, rom_version_minor = 0;
  std::string creation_date, author, target_product, copyright, comments, tools;
};

struct SampleHeader {
  std::string name;
  std::int32_t start = 0, end = 0, start_loop = 0, end_loop = 0, sample_rate = 0;
  std::uint8_t original_pitch = 0;
  std::int8_t pitch_correction = 0;
  std::uint16_t link = 0, type = 0;
};

struct PresetRegion {
  std::int32_t instrument = 0;
  Generators gens{};
};

struct InstrumentRegion {
  std::int32_t sample_start = 0, sample_end = 0, sample_start_loop = 0, sample_end_loop = 0, sample_rate = 0;
  std::int32_t original_pitch = 0, pitch_correction = 0;
  Generators gens{};
};

struct Instrument {
  std::string name;
  std::vector<InstrumentRegion> regions;
};

struct Preset {
  std::string name;
  std::int32_t patch = 0, bank = 0;
  std::int32_t library = 0, genre = 0, morphology = 0;
  std::vector<PresetRegion> regions;
};

struct SoundFont {
  SoundFontInfo info;
  int bits_per_sample = 16;
  std::vector<std::int16_t> wave_data;
  std::vector<SampleHeader> sample_headers;
  std::vector<Preset> presets;
  std::vector<Instrument> instruments;
};

// Parses a whole SoundFont 2 file. Never reads outside `bytes`; allocates only what the bytes can fill.
std::expected<SoundFont, SoundFontError> read_soundfont(std::span<const std::uint8_t> bytes);
// The same from the first `size` bytes of an open file, read as the parse goes (the sample data straight
// into its vector), so the file's bytes are never held whole beside the SoundFont. A read that fails is
// an I/O error (kind 0); a file shorter than `size` fails as a short one.
std::expected<SoundFont, SoundFontError> read_soundfont(int fd, std::uint64_t size);

// The offsets of a region's oscillator: the sample's points moved by the region's offset generators
// (64-bit, so no sum can overflow).
struct SampleSpan {
  std::int64_t start = 0, end = 0, loop_start = 0, loop_end = 0;
};
SampleSpan sample_span(const InstrumentRegion& region) noexcept;

}  // namespace tavrin::dsp::corvane
