// Sound identifiers: the short texts with which agents and the sound browser name a sound —
// "drums/kick", "synth/Sub Bass", "sf/0/4", "sf/E.Piano 1", "user/My Pad", "factory/Screech" —
// resolved to an instrument and written back from one, plus the drum roles of factory drums.
//
// Threads: any thread. The only shared state is the process-wide cache of the General MIDI SoundFont's
// preset list, behind one lock that is held while a missing file is read.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/samples.hpp"
#include "dsp/soundfont_file.hpp"
#include "model/project.hpp"

namespace tavrin::agent::sounds {

// The sample reference of the General MIDI SoundFont that "sf/…" identifiers name.
inline constexpr std::string_view kGmSoundFontRef = dsp::kGmSoundFontRef;

// What an identifier resolves to.
struct ResolvedSound {
  std::string name;                    // the name a channel made from it gets unless the caller names it
  std::optional<std::string> warning;  // passed on as a warning while the instrument is still used
  model::Instrument instrument;
  friend bool operator==(const ResolvedSound&, const ResolvedSound&) = default;
};

// The identifier of an instrument: "sf/0/4", "sf:{ref}/{bank}/{program}", "drums/kick",
// "sample:{ref}", "sampler(empty)", "synth", "synth/{preset}".
std::string sound_id(const model::Instrument& instrument);

// An identifier to an instrument; the failure is the Chinese text the calling tool hands to the agent.
// "user/…" and "factory/…" look in `presets_folder`, or in the data folder's "presets" when none is
// given; "sf/…" reads the SoundFont below `assets_folder` (none: no SoundFont).
std::expected<ResolvedSound, std::string> resolve_in(
    std::string_view id, const std::optional<std::filesystem::path>& assets_folder,
    const std::optional<std::filesystem::path>& presets_folder);

// The preset list of "<assets>/soundfonts/GeneralUser-GS.sf2", read once per process and path (an
// unreadable file gives an empty list and is not tried again). A copy the caller owns.
std::vector<dsp::SfPreset> soundfont_presets(const std::optional<std::filesystem::path>& assets_folder);

// The drum role ("K", "S", "C", "H", "O", "R", "T1", "T2", "T3", "CR", "P") of a factory drum sampler.
std::optional<std::string_view> drum_role(const model::Instrument& instrument);

// The factory drum a drum row letter stands for ("K" → "drums/kick", "RD" → "drums/cymbal"), letter case
// of ASCII letters ignored.
std::optional<std::string_view> drum_row_sound(std::string_view letter);

}  // namespace tavrin::agent::sounds
