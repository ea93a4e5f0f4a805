// Playlist operations: clips, loop region, playlist tracks and markers, and the clip order.
#include <fmt/format.h>

#include <algorithm>

#include "model/ops_detail.hpp"

namespace tavrin::model {

namespace {

// Clip order: start, track, the number in the identifier (none first), then the identifier text.
template <class Clip>
bool clip_less(const Clip& a, const Clip& b) {
  if (a.start != b.start) return a.start < b.start;
  if (a.track != b.track) return a.track < b.track;
  const auto na = a.id.number();
  const auto nb = b.id.number();
  // Numbers are compared as numbers, so 2 comes before 10, which a comparison of the text would
  // reverse.
  if (na != nb) return na < nb;  // none sorts before every number
  // Reached when both numbers are equal or both are absent, so the text gives distinct identifiers
  // a fixed order.
  return a.id.text() < b.id.text();
}

template <class Clip>
void sort_any(std::vector<Clip>& clips) {
  // One pass over the list avoids the sort in the usual case of a list already in order.
  if (std::is_sorted(clips.begin(), clips.end(), clip_less<Clip>)) return;
  std::stable_sort(clips.begin(), clips.end(), clip_less<Clip>);
}

}  // namespace

void sort_clips(std::vector<PatternClip>& clips) {
  sort_any(clips);
}
void sort_automation_clips(std::vector<AutomationClip>& clips) {
  sort_any(clips);
}

std::expected<std::size_t, OpError> clip_index(const Playlist& playlist, const ClipId& id) {
  // The list is ordered by start and track, not by identifier, so the search is linear. The index
  // found holds only until the list next changes.
  for (std::size_t i = 0; i < playlist.clips.size(); ++i) {
    if (playlist.clips[i].id == id) return i;
  }
  return std::unexpected(OpError::not_found("clip", id.text()));
}

std::expected<std::size_t, OpError> automation_clip_index(const Playlist& playlist, const ClipId& id) {
  for (std::size_t i = 0; i < playlist.automation.size(); ++i) {
    if (playlist.automation[i].id == id) return i;
  }
  return std::unexpected(OpError::not_found("clip", id.text()));
}

}  // namespace tavrin::model

namespace tavrin::model::ops_detail {

namespace {

OpError no_playlist_track(std::uint64_t track, std::size_t n) {
  return OpError::not_found("playlist track", fmt::format("{} (there are {})", track, n));
}

// Moves clip i of a sorted list to its sorted place (the rest of the list stays sorted).
template <class Clip>
void resort_one(std::vector<Clip>& clips, std::size_t i) {
  // The clip is taken out first, because its changed start or track may be the only thing out of
  // order.
  Clip c = std::move(clips[i]);
  clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(i));
  // The binary search below needs a sorted list. If the others are not in order, the clip is put
  // back and everything is sorted.
  if (!std::is_sorted(clips.begin(), clips.end(), clip_less<Clip>)) {
    clips.push_back(std::move(c));
    std::stable_sort(clips.begin(), clips.end(), clip_less<Clip>);
    return;
  }
  // Places the clip after any that compare equal to it.
  auto at = std::upper_bound(clips.begin(), clips.end(), c, clip_less<Clip>);
  clips.insert(at, std::move(c));
}

// fn maps an old track number to its new one and is applied once to each clip in both lists. The
// track is the second sort key, so both lists are sorted again afterwards.
template <class Fn>
void renumber_tracks(Playlist& pl, Fn&& fn) {
  for (auto& c : pl.clips) c.track = fn(c.track);
  for (auto& c : pl.automation) c.track = fn(c.track);
  sort_clips(pl.clips);
  sort_automation_clips(pl.automation);
}

}  // namespace

// Makes sure the track exists and returns its fitted number. This changes the project, so a caller
// should finish its refusals first.
std::uint64_t fit_playlist_track(Ctx& ctx, Project& p, std::uint64_t track) {
  const std::uint64_t t = ctx.index("track", track, 0, kMaxPlaylistTracks - 1);
  auto& tracks = p.playlist.tracks;
  // Fills the gap up to t. With 3 tracks and t = 5 it adds Track 4, Track 5 and Track 6: names
  // count from 1, numbers from 0.
  while (tracks.size() <= t) {
    PlaylistTrack tr;
    tr.name = fmt::format("Track {}", tracks.size() + 1);
    tr.mute = false;
    tracks.push_back(std::move(tr));
  }
  return t;
}

// The start is fitted first because the longest allowed length is what remains from there to the
// song end.
std::pair<Ticks, Ticks> fit_clip_span(Ctx& ctx, Ticks start, Ticks length) {
  const Ticks s = ctx.integer("start", start, 0, kLastStart);
  const Ticks l = ctx.integer("length", length, 1, kSongEnd - s);
  return {s, l};
}

Result arm(Project& p, op::AddClip&& o, Ctx& ctx) {
  auto pi = pattern_index(p, o.pattern);
  if (!pi) return std::unexpected(pi.error());
  if (p.playlist.clips.size() >= kMaxClips)
    return std::unexpected(OpError::limit_exceeded("clips", kMaxClips));
  // Comes after both refusals, so a rejected clip leaves no new tracks behind.
  const std::uint64_t track = fit_playlist_track(ctx, p, o.track);
  // Without a length, the clip covers its whole pattern under the current meter.
  const Ticks len = o.length.value_or(static_cast<Ticks>(p.patterns[*pi]->length_bars) * bar_len(p.meter));
  const auto [s, l] = fit_clip_span(ctx, o.start, len);
  PatternClip c;
  c.id = p.ids.issue_clip();
  c.pattern = std::move(o.pattern);
  c.track = track;
  c.start = s;
  c.length = l;
  ClipId id = c.id;
  auto& clips = p.playlist.clips;
  // std::move only casts, so the search still reads c intact whichever argument is evaluated
  // first. The identifier was copied above because c is empty-handed after the insertion.
  clips.insert(std::upper_bound(clips.begin(), clips.end(), c, clip_less<PatternClip>), std::move(c));
  // Costs one pass when the list was in order, and puts it right when it was not, in which case
  // the search result meant little.
  sort_clips(clips);
  ctx.touch(ObjectRef::clip(std::move(id)));
  return {};
}

Result arm(Project& p, op::RemoveClip&& o, Ctx& ctx) {
  auto& pl = p.playlist;
  // Pattern clips are searched first and automation clips only if that fails, so one operation
  // serves both lists. The errors of the two lookups are dropped in favour of the one below.
  if (auto i = clip_index(pl, o.clip)) {
    pl.clips.erase(pl.clips.begin() + static_cast<std::ptrdiff_t>(*i));
  } else if (auto j = automation_clip_index(pl, o.clip)) {
    pl.automation.erase(pl.automation.begin() + static_cast<std::ptrdiff_t>(*j));
  } else {
    return std::unexpected(OpError::not_found("clip", o.clip.text()));
  }
  ctx.touch(ObjectRef::clip(std::move(o.clip)));
  return {};
}

namespace {

template <class Clip>
void move_in(Project& p, std::vector<Clip>& clips, std::size_t i, const op::MoveClip& o, Ctx& ctx) {
  // Anything the operation leaves out keeps the clip's present value. A track number past the last
  // one adds tracks instead of failing.
  const std::uint64_t track = o.track ? fit_playlist_track(ctx, p, *o.track) : clips[i].track;
  const auto [s, l] =
      fit_clip_span(ctx, o.start.value_or(clips[i].start), o.length.value_or(clips[i].length));
  Clip& c = clips[i];
  c.track = track;
  c.start = s;
  c.length = l;
  // Must be last: it moves elements within the list, after which c no longer refers to this clip.
  resort_one(clips, i);
}

// The caller checks the limit of the list before calling, as this function always adds a clip and
// may add tracks.
template <class Clip>
ClipId duplicate_in(Project& p, std::vector<Clip>& clips, std::size_t i, const op::DuplicateClip& o,
                    Ctx& ctx) {
  Clip copy = clips[i];
  copy.track = o.track ? fit_playlist_track(ctx, p, *o.track) : copy.track;
  // Both lie inside the song span, so the sum cannot overflow.
  const Ticks start = o.start.value_or(copy.start + copy.length);
  const auto [s, l] = fit_clip_span(ctx, start, copy.length);
  copy.start = s;
  copy.length = l;
  copy.id = p.ids.issue_clip();
  ClipId id = copy.id;
  clips.push_back(std::move(copy));
  // Appending and then moving the last element reuses the sorted insertion. The identifier is
  // saved before that, since copy has been moved from.
  resort_one(clips, clips.size() - 1);
  return id;
}

}  // namespace

Result arm(Project& p, op::MoveClip&& o, Ctx& ctx) {
  auto& pl = p.playlist;
  if (auto i = clip_index(pl, o.clip)) {
    move_in(p, pl.clips, *i, o, ctx);
  } else if (auto j = automation_clip_index(pl, o.clip)) {
    move_in(p, pl.automation, *j, o, ctx);
  } else {
    return std::unexpected(OpError::not_found("clip", o.clip.text()));
  }
  ctx.touch(ObjectRef::clip(std::move(o.clip)));
  return {};
}

Result arm(Project& p, op::DuplicateClip&& o, Ctx& ctx) {
  auto& pl = p.playlist;
  ClipId id;
  if (auto i = clip_index(pl, o.clip)) {
    // Each list has its own limit, tested before duplicate_in can add tracks or issue an
    // identifier.
    if (pl.clips.size() >= kMaxClips) return std::unexpected(OpError::limit_exceeded("clips", kMaxClips));
    id = duplicate_in(p, pl.clips, *i, o, ctx);
  } else if (auto j = automation_clip_index(pl, o.clip)) {
    if (pl.automation.size() >= kMaxAutomationClips) {
      return std::unexpected(OpError::limit_exceeded("automation clips", kMaxAutomationClips));
    }
    id = duplicate_in(p, pl.automation, *j, o, ctx);
  } else {
    return std::unexpected(OpError::not_found("clip", o.clip.text()));
  }
  ctx.touch(ObjectRef::clip(std::move(id)));
  return {};
}

Result arm(Project& p, op::SetLoop&& o, Ctx& ctx) {
  if (o.region) {
    const LoopRegion r = *o.region;
    // An empty or reversed region is refused as given, before fitting could turn it into a valid
    // one.
    if (r.start >= r.end) {
      return std::unexpected(OpError::invalid(
          "region", fmt::format("the end ({}) must be after the start ({})", r.end, r.start)));
    }
    LoopRegion fitted;
    fitted.start = ctx.integer("region.start", r.start, 0, kLastStart);
    // The lower limit is one tick after the fitted start, so the stored region is at least 1 tick
    // long even when both ends were beyond the song.
    fitted.end = ctx.integer("region.end", r.end, fitted.start + 1, kSongEnd);
    p.playlist.loop_region = fitted;
  } else {
    p.playlist.loop_region.reset();
  }
  ctx.touch(ObjectRef::playlist());
  return {};
}

Result arm(Project& p, op::SetPlaylistTrack&& o, Ctx& ctx) {
  auto& tracks = p.playlist.tracks;
  // A missing track is an error here, whereas placing a clip on one creates it.
  if (o.track >= tracks.size()) return std::unexpected(no_playlist_track(o.track, tracks.size()));
  if (o.name) tracks[o.track].name = ctx.name("name", *o.name);
  if (o.mute) tracks[o.track].mute = *o.mute;
  ctx.touch(ObjectRef::playlist());
  return {};
}

Result arm(Project& p, op::AddPlaylistTrack&& o, Ctx& ctx) {
  auto& pl = p.playlist;
  const std::size_t n = pl.tracks.size();
  if (n >= kMaxPlaylistTracks) {
    return std::unexpected(OpError::limit_exceeded("playlist tracks", kMaxPlaylistTracks));
  }
  // n is allowed as a position and means appending, which is also the default.
  const std::uint64_t at = o.index ? ctx.index("index", *o.index, 0, n) : n;
  PlaylistTrack tr;
  // The default name comes from the count, not the position: inserted at 0 before 3 tracks, the
  // new one is Track 4.
  tr.name = o.name ? ctx.name("name", *o.name) : fmt::format("Track {}", n + 1);
  tr.mute = false;
  pl.tracks.insert(pl.tracks.begin() + static_cast<std::ptrdiff_t>(at), std::move(tr));
  // Clips refer to tracks by number, so those at or after the insertion point move up by one. For
  // at = 1, track 0 stays and track 1 becomes 2.
  renumber_tracks(pl, [&](std::uint64_t t) { return t >= at ? t + 1 : t; });
  ctx.touch(ObjectRef::playlist());
  return {};
}

Result arm(Project& p, op::RemovePlaylistTrack&& o, Ctx& ctx) {
  auto& pl = p.playlist;
  const std::size_t n = pl.tracks.size();
  if (o.track >= n) return std::unexpected(no_playlist_track(o.track, n));
  if (n == 1) return std::unexpected(OpError::invalid("track", "the playlist keeps at least one track"));
  pl.tracks.erase(pl.tracks.begin() + static_cast<std::ptrdiff_t>(o.track));
  auto drop = [&](auto& clips) {
    std::erase_if(clips, [&](const auto& c) {
      if (c.track != o.track) return false;
      // erase_if asks once for each clip, so each dropped clip is reported once, while its
      // identifier is still intact.
      ctx.touch(ObjectRef::clip(c.id));
      return true;
    });
  };
  drop(pl.clips);
  drop(pl.automation);
  // The clips of the removed track must be gone by now. After removing track 1, track 2 becomes 1,
  // and leftover clips would mix with its clips.
  renumber_tracks(pl, [&](std::uint64_t t) { return t > o.track ? t - 1 : t; });
  ctx.touch(ObjectRef::playlist());
  return {};
}

Result arm(Project& p, op::MovePlaylistTrack&& o, Ctx& ctx) {
  auto& pl = p.playlist;
  const std::size_t n = pl.tracks.size();
  if (o.track >= n) return std::unexpected(no_playlist_track(o.track, n));
  // n - 1 cannot wrap, because the check above means there is at least one track.
  const std::uint64_t dest = ctx.index("index", o.index, 0, n - 1);
  const std::uint64_t from = o.track;
  if (dest != from) {
    PlaylistTrack tr = std::move(pl.tracks[from]);
    pl.tracks.erase(pl.tracks.begin() + static_cast<std::ptrdiff_t>(from));
    // dest is the position in the finished list, so it needs no correction for the element just
    // removed.
    pl.tracks.insert(pl.tracks.begin() + static_cast<std::ptrdiff_t>(dest), std::move(tr));
    // Only tracks between the two positions shift. Moving 1 to 3 turns 1 into 3, 2 into 1 and 3
    // into 2; moving 3 to 1 turns 3 into 1, 1 into 2 and 2 into 3.
    renumber_tracks(pl, [&](std::uint64_t t) -> std::uint64_t {
      if (t == from) return dest;
      if (from < dest && t > from && t <= dest) return t - 1;
      if (dest < from && t >= dest && t < from) return t + 1;
      return t;
    });
  }
  ctx.touch(ObjectRef::playlist());
  return {};
}

Result arm(Project& p, op::SetMarkers&& o, Ctx& ctx) {
  if (o.markers.size() > kMaxMarkers) return std::unexpected(OpError::limit_exceeded("markers", kMaxMarkers));
  for (std::size_t i = 0; i < o.markers.size(); ++i) {
    Marker& m = o.markers[i];
    // Fitting happens before the sort, so the index in a reported field name matches the list as
    // it was given.
    m.at = ctx.integer([&] { return fmt::format("markers[{}].at", i); }, m.at, 0, kLastStart);
    m.name = ctx.name(fmt::format("markers[{}].name", i), m.name);
  }
  // Sorted by the fitted positions. The sort is stable, so markers at the same tick keep the order
  // given.
  std::stable_sort(o.markers.begin(), o.markers.end(),
                   [](const Marker& a, const Marker& b) { return a.at < b.at; });
  // Replaces the whole list, so an empty one removes all markers.
  p.playlist.markers = std::move(o.markers);
  ctx.touch(ObjectRef::playlist());
  return {};
}

}  // namespace tavrin::model::ops_detail
