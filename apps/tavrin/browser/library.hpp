// The factory sound library: the 17 synthesized drums, every program of the General MIDI SoundFont and
// the 27 synthesizer presets as browser entries, the category folders' titles and icons, and the search
// the browser filters them with.
//
// Threads: `FactoryLibrary::load` reads the SoundFont through the process-wide cache (control side or UI
// thread, never the audio thread). The library is immutable afterwards and may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dsp/samples.hpp"
#include "state/sound_entry.hpp"

namespace tavrin::app {

// The SoundFont reference every "sf/…" entry plays.
inline constexpr std::string_view kFactorySoundFontRef = dsp::kGmSoundFontRef;

class FactoryLibrary final : public SoundProvider {
 public:
  // Builds the list: drums, SoundFont programs (sorted by bank, program, name), synth presets, then a
  // stable sort by category. The SoundFont is "soundfonts/GeneralUser-GS.sf2" under `assets`, else the
  // system's General MIDI SoundFont (dsp::resolve_soundfont); without an assets folder, or when that file is
  // missing or unreadable, its entries are left out and nothing is reported. Never fails.
  static FactoryLibrary load(const std::optional<std::filesystem::path>& assets);

  std::span<const SoundEntry> sounds() const noexcept override { return entries_; }

 private:
  std::vector<SoundEntry> entries_;
};

// The folder title of a category: "我的预设", "鼓", "SoundFont", "合成器预置".
std::string_view category_title(SoundCategory category) noexcept;
// The icon name of a category: "bookmark", "audio-lines", "piano", "audio-waveform".
std::string_view category_icon(SoundCategory category) noexcept;
// The four categories in folder order.
inline constexpr SoundCategory kCategories[] = {SoundCategory::Preset, SoundCategory::Drum,
                                                SoundCategory::SoundFont, SoundCategory::Synth};

// The browser group of a SoundFont program: the General MIDI family for bank 0 ("钢琴" … "音效"),
// "变体音色" for banks 1 to 127, "鼓组" from bank 128 on.
std::string_view soundfont_group(std::uint16_t bank, std::uint8_t program) noexcept;

// The positions of the entries whose name, group or detail contains `query`, ascending. `query` must be
// trimmed and lowercased already (`search_text`); the entry texts are lowercased here (Unicode mapping).
// An empty query matches everything. Ids are never searched.
std::vector<std::size_t> search(std::span<const SoundEntry> entries, std::string_view query);

}  // namespace tavrin::app
