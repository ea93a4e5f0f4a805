// The scroll-bar thumb every bar of the application draws (the playlist's, the piano roll's two, the
// agent drawer's list, the rack's rows): as long as the share of the content in view, never shorter
// than `kMinThumb` nor longer than its track, and as far along the free track as the view is along the
// content; the inverse for a drag of it, and the page a press beside it turns (to the same ends as the
// wheel). Units are the caller's (bars, beats, rows, pixels); lengths along the track are pixels.
//
// Threads: pure functions; any thread.
#pragma once

#include <algorithm>
#include <optional>

namespace tavrin::app::widgets {

inline constexpr float kMinThumb = 24;

struct Thumb {
  float start = 0;   // from the track's start
  float length = 0;  // along the track
  bool operator==(const Thumb&) const = default;
};

// The thumb of a track `track` px long over content `total` units long of which `visible` units from
// `offset` are in view. None when everything is in view (`total` not above `visible`) or the track has
// no length.
inline std::optional<Thumb> thumb(float track, double total, double visible, double offset) noexcept {
  if (!(track > 0) || !(total > visible) || !(total > 0)) return std::nullopt;
  const float length =
      std::clamp(static_cast<float>(track * (visible / total)), std::min(track, kMinThumb), track);
  const float start =
      std::clamp(static_cast<float>((track - length) * (offset / (total - visible))), 0.0f, track - length);
  return Thumb{start, length};
}

// The same for a bar that is always drawn: the whole track when everything is in view.
inline Thumb thumb_or_track(float track, double total, double visible, double offset) noexcept {
  return thumb(track, total, visible, offset).value_or(Thumb{0, std::max(track, 0.0f)});
}

// A drag: the offset that puts the thumb's start `start` px along the track (held to the track's ends);
// 0 when everything is in view or the thumb fills the track.
inline double offset_at(float track, double total, double visible, float start) noexcept {
  const std::optional<Thumb> t = thumb(track, total, visible, 0);
  if (!t) return 0;
  const float room = track - t->length;
  if (!(room > 0)) return 0;
  return std::clamp(start / room, 0.0f, 1.0f) * (total - visible);
}

// A press `at` px along the track: 0 on the thumb, −1 before it and +1 after it, the way the press
// pages the view (by what is in view, `visible`).
inline int page_direction(const Thumb& t, float at) noexcept {
  if (at < t.start) return -1;
  return at < t.start + t.length ? 0 : 1;
}

// A press `at` px along the track beside the thumb: the offset one page (`visible`) toward it, held to
// the content; `offset` itself on the thumb or while everything is in view. A page stops where it
// brings the thumb over the press, except where the press lies in the place the thumb takes at that
// end of the track: there it goes on to the end. So presses beside the thumb reach the very end the
// wheel reaches, however little a last page would leave: the sliver of track that little would leave
// beside the thumb is too thin to press (a few rows of a long list are a pixel or two of track).
inline double page_offset(float track, double total, double visible, double offset, float at) noexcept {
  const std::optional<Thumb> t = thumb(track, total, visible, offset);
  if (!t) return offset;
  const int dir = page_direction(*t, at);
  if (dir == 0) return offset;
  const double last = total - visible;
  const double to = std::clamp(offset + dir * visible, 0.0, last);
  const bool end_place = dir > 0 ? at >= track - t->length : at < t->length;
  const std::optional<Thumb> then = thumb(track, total, visible, to);
  if (end_place && then && page_direction(*then, at) == 0) return dir > 0 ? last : 0.0;
  return to;
}

// Whether content `total` px long overflows a viewport `visible` px long, so that a bar shows: by a
// pixel at least (less is the layout's rounding).
inline bool overflows(double total, double visible) noexcept {
  return total - visible >= 1;
}

}  // namespace tavrin::app::widgets
