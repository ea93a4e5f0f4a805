// Standard MIDI File export: a project (the song or one pattern) as a format 1 file at 960 ticks per
// quarter note, one conductor track and one track per channel. Notes come from the same expansions the play
// plan uses; slide notes become pitch-bend glides. Every event list is ordered with total tie-breaks, so
// the same project always gives the same bytes.
//
// Threads: any control-side thread; pure computation on the given project.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/plan.hpp"
#include "model/project.hpp"

namespace tavrin::engine {

struct MidiExportOptions {
  // Keep only notes starting in [start, end), shifted by -start and cut at end.
  std::optional<std::pair<std::int64_t, std::int64_t>> range;
  // The pattern exported when `song` is false (absent or unknown: the first pattern).
  std::optional<std::string> pattern;
  bool song = true;
  // false: the project's swing is taken as 0.
  bool swing = true;
};

struct MidiError {
  std::string text;
  const std::string& message() const noexcept { return text; }
};

// One entry of a channel's event list, ordered by tick, then kind (note off, bend, note on), then
// pitch or bend value, then velocity.
struct MidiEv {
  enum class Kind : std::uint8_t { NoteOff, Bend, NoteOn };
  std::int64_t tick = 0;
  Kind kind = Kind::NoteOn;
  std::uint16_t value = 0;  // pitch, or the 14-bit bend value
  std::uint8_t velocity = 0;
  friend auto operator<=>(const MidiEv&, const MidiEv&) = default;
};

struct ChannelEvents {
  std::vector<MidiEv> events;   // sorted, without repeats
  std::uint8_t bend_range = 0;  // 12, 24 or 48 when the channel has glides, else 0
};

// The events of one channel's notes (all of the same channel), slides turned into pitch bends.
ChannelEvents channel_events(std::vector<TickNote> notes);

// The file bytes, or "track count exceeds 16 bit range" when channels + 1 reach 65536.
std::expected<std::string, MidiError> export_midi(const model::Project& project,
                                                  const MidiExportOptions& options);

// Exports and writes the file through a temporary sibling that replaces `path` only on success.
std::expected<void, MidiError> write_midi_file(const std::filesystem::path& path,
                                               const model::Project& project,
                                               const MidiExportOptions& options);

}  // namespace tavrin::engine
