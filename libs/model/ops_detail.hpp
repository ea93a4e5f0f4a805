// Internal to the edit operations: the arms of `run` per group and the procedures the groups share.
// Not for use outside libs/model/ops*.cpp.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ops.hpp"

namespace tavrin::model::ops_detail {

using Result = std::expected<void, OpError>;

// Song span and document limits kept by the operations.
inline constexpr Ticks kSongEnd = 7'680'000;
inline constexpr Ticks kLastStart = kSongEnd - 1;
inline constexpr std::size_t kMaxChannels = 128;
inline constexpr std::size_t kMaxPatterns = 999;
inline constexpr std::int64_t kMaxBars = 64;
inline constexpr std::size_t kMaxNotesInRow = 16384;
inline constexpr std::size_t kMaxLanes = 64;
inline constexpr std::size_t kMaxClips = 8192;
inline constexpr std::size_t kMaxAutomationClips = 2048;
inline constexpr std::size_t kMaxPlaylistTracks = 64;
inline constexpr std::size_t kMaxMarkers = 256;
inline constexpr std::size_t kMaxMixerTracks = 64;
inline constexpr std::size_t kMaxEffects = 16;

// The bar length of a meter in ticks (a denominator of 0 counts as 1, a numerator of 0 as 1).
inline Ticks bar_len(Meter m) {
  return m.bar_ticks();
}

// Group arms.
Result arm(Project&, op::SetProject&&, Ctx&);
Result arm(Project&, op::SetKey&&, Ctx&);
Result arm(Project&, op::AddChannel&&, Ctx&);
Result arm(Project&, op::RemoveChannel&&, Ctx&);
Result arm(Project&, op::SetChannel&&, Ctx&);
Result arm(Project&, op::MoveChannel&&, Ctx&);
Result arm(Project&, op::SetInstrument&&, Ctx&);
Result arm(Project&, op::SetInstrumentParams&&, Ctx&);
Result arm(Project&, op::AddPattern&&, Ctx&);
Result arm(Project&, op::DuplicatePattern&&, Ctx&);
Result arm(Project&, op::RemovePattern&&, Ctx&);
Result arm(Project&, op::SetPattern&&, Ctx&);
Result arm(Project&, op::SetStep&&, Ctx&);
Result arm(Project&, op::SetSteps&&, Ctx&);
Result arm(Project&, op::AddNotes&&, Ctx&);
Result arm(Project&, op::RemoveNotes&&, Ctx&);
Result arm(Project&, op::UpdateNotes&&, Ctx&);
Result arm(Project&, op::WriteNotes&&, Ctx&);
Result arm(Project&, op::EditNotes&&, Ctx&);
Result arm(Project&, op::AddClip&&, Ctx&);
Result arm(Project&, op::RemoveClip&&, Ctx&);
Result arm(Project&, op::MoveClip&&, Ctx&);
Result arm(Project&, op::DuplicateClip&&, Ctx&);
Result arm(Project&, op::SetLoop&&, Ctx&);
Result arm(Project&, op::SetPlaylistTrack&&, Ctx&);
Result arm(Project&, op::AddPlaylistTrack&&, Ctx&);
Result arm(Project&, op::RemovePlaylistTrack&&, Ctx&);
Result arm(Project&, op::MovePlaylistTrack&&, Ctx&);
Result arm(Project&, op::SetMarkers&&, Ctx&);
Result arm(Project&, op::SetPatternAutomation&&, Ctx&);
Result arm(Project&, op::RemovePatternAutomation&&, Ctx&);
Result arm(Project&, op::AddAutomationClip&&, Ctx&);
Result arm(Project&, op::SetAutomationClip&&, Ctx&);
Result arm(Project&, op::AddMixerTrack&&, Ctx&);
Result arm(Project&, op::SetMixerTrack&&, Ctx&);
Result arm(Project&, op::SetRouting&&, Ctx&);
Result arm(Project&, op::SetSend&&, Ctx&);
Result arm(Project&, op::SetMixLock&&, Ctx&);
Result arm(Project&, op::RemoveSend&&, Ctx&);
Result arm(Project&, op::AddEffect&&, Ctx&);
Result arm(Project&, op::RemoveEffect&&, Ctx&);
Result arm(Project&, op::MoveEffect&&, Ctx&);
Result arm(Project&, op::SetEffect&&, Ctx&);

// Pattern rows.
PatternRow& row_mut(Project& p, std::size_t pattern, const ChannelId& channel);
void prune_row(Project& p, std::size_t pattern, const ChannelId& channel);
bool row_is_empty(const PatternRow& row);
// Fits a pattern's content to its length under a meter (after a length or meter change).
void refit_pattern(Ctx& ctx, Project& p, std::size_t pattern, Meter meter);

// Playlist.
std::uint64_t fit_playlist_track(Ctx& ctx, Project& p, std::uint64_t track);
std::pair<Ticks, Ticks> fit_clip_span(Ctx& ctx, Ticks start, Ticks length);

// Automation whose parameter is gone.
void prune_automation(Ctx& ctx, Project& p);

// Note editing by filter and action; gives the selected identifiers.
std::expected<std::vector<NoteId>, OpError> edit_notes(Project& p, Ctx& ctx, std::size_t pattern,
                                                       Ticks length, const ChannelId& channel,
                                                       const NoteFilter& filter, const NoteAction& action);

// Mixer.
MixerTrack& track_mut(Project& p, MixerTrackRef ref);
std::expected<void, OpError> check_track(const Project& p, MixerTrackRef ref);
std::optional<std::pair<std::size_t, std::size_t>> sidechain_edge(const Project& p, const EffectId& id);
Result check_routing(const Project& p, std::string_view field,
                     std::optional<std::pair<std::size_t, std::size_t>> edge);

}  // namespace tavrin::model::ops_detail
