/*
 * Turns playlist gestures into model operations and hands them to the application state. Each edit
 * reads the current project, works out the wanted result, returns early when its checks find
 * nothing to do, and submits one labelled edit or batch. Clip edits start from the flat list made
 * by `clips`, which puts pattern and automation clips in one form; those that create clips find
 * the new ids by comparing the project before and after. Marker edits change a copy of the list
 * and submit it whole. Seeking and opening the piano roll set application state directly instead.
 */
#include "playlist/edit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "widgets/theme.hpp"

namespace tavrin::app::playlist {

namespace {

// A step that is off still counts as content when its velocity differs from 100, so a row with
// only adjusted velocities is not taken for empty.
bool has_content(const model::PatternRow& r) {
  if (!r.notes.empty() || r.recipe) return true;
  return std::any_of(r.steps.begin(), r.steps.end(),
                     [](const auto& st) { return st.on || st.velocity != 100; });
}

}  // namespace

// The order matters to `hit_clip`, which searches from the back: where two boxes on a track cover
// the same point, an automation clip wins over a pattern clip.
std::vector<ClipBox> clips(const model::Project& p) {
  std::vector<ClipBox> out;
  out.reserve(p.playlist.clips.size() + p.playlist.automation.size());
  for (const auto& c : p.playlist.clips) out.push_back({c.id, c.track, c.start, c.length});
  for (const auto& c : p.playlist.automation) out.push_back({c.id, c.track, c.start, c.length});
  return out;
}

ClipSet ids_of(const model::Project& p) {
  ClipSet out;
  for (const auto& c : p.playlist.clips) out.insert(c.id);
  for (const auto& c : p.playlist.automation) out.insert(c.id);
  return out;
}

// The set moves as a rigid block, so its earliest start, top track and bottom track set the limits
// for all its clips. With starts 480 and 960, a `dt` of -1000 becomes -480. With tracks 2 and 5, a
// `dr` of -4 becomes -2 and a `dr` of 60 becomes 58.
std::pair<model::Ticks, std::int64_t> clamp_shift(const std::vector<ClipBox>& boxes, const ClipSet& set,
                                                  model::Ticks dt, std::int64_t dr) {
  bool any = false;
  model::Ticks s = std::numeric_limits<model::Ticks>::max();
  std::int64_t a = std::numeric_limits<std::int64_t>::max(), b = 0;
  for (const auto& box : boxes) {
    if (!set.contains(box.id)) continue;
    any = true;
    s = std::min(s, box.start);
    a = std::min(a, static_cast<std::int64_t>(box.track));
    b = std::max(b, static_cast<std::int64_t>(box.track));
  }
  // Without a match `s` and `a` still hold their huge starting values, which must not reach the
  // arithmetic below.
  if (!any) return {0, 0};
  dt = std::max(dt, -s);
  // A set wider than the 64 tracks cannot move vertically at all.
  dr = (63 - b) < -a ? 0 : std::clamp(dr, -a, 63 - b);
  return {dt, dr};
}

// The operations do not carry the ids of the clips they create, so these are found as the
// difference between two id sets. The result is therefore in id order, not in the order of `ops`.
// It is empty for no operations and for a refused batch.
std::vector<model::ClipId> batch_creating(AppState& s, std::vector<model::Op> ops) {
  if (ops.empty()) return {};
  const ClipSet before = ids_of(s.project());
  if (!s.edit_batch(std::move(ops), "复制片段")) return {};
  std::vector<model::ClipId> out;
  for (const auto& id : ids_of(s.project()))
    if (!before.contains(id)) out.push_back(id);
  return out;
}

std::vector<model::ClipId> shift(AppState& s, const ClipSet& set, model::Ticks dt, std::int64_t dr,
                                 bool copy) {
  const auto boxes = clips(s.project());
  const auto [t, r] = clamp_shift(boxes, set, dt, dr);
  // A move by nothing ends here, but a copy with zero offset goes on and puts the copies exactly
  // over their originals.
  if (!copy && t == 0 && r == 0) return {};
  std::vector<model::Op> ops;
  std::vector<model::ClipId> ids;
  for (const auto& b : boxes) {
    if (!set.contains(b.id)) continue;
    // The sum is made in signed arithmetic because `r` can be negative; converting to unsigned
    // first would lose that. `clamp_shift` has already kept the result from falling below 0.
    const auto track = static_cast<std::uint64_t>(static_cast<std::int64_t>(b.track) + r);
    if (copy)
      ops.push_back(model::op::DuplicateClip{b.id, track, b.start + t});
    else
      ops.push_back(model::op::MoveClip{b.id, track, b.start + t, std::nullopt});
    ids.push_back(b.id);
  }
  if (copy) return batch_creating(s, std::move(ops));
  if (ops.empty() || !s.edit_batch(std::move(ops), "移动片段")) return {};
  return ids;
}

// Ids in the set that no longer exist in the project are passed over, so a stale selection does
// not add operations for missing clips or inflate the count.
std::size_t delete_clips(AppState& s, const ClipSet& set) {
  const ClipSet ids = ids_of(s.project());
  std::vector<model::Op> ops;
  for (const auto& id : set)
    if (ids.contains(id)) ops.push_back(model::op::RemoveClip{id});
  if (ops.empty()) return 0;
  // The count is taken before `ops` is moved from, as its size cannot be relied on afterwards.
  const std::size_t n = ops.size();
  return s.edit_batch(std::move(ops), "删除片段") ? n : 0;
}

std::vector<model::ClipId> duplicate(AppState& s, const ClipSet& set) {
  std::vector<ClipBox> chosen;
  for (const auto& b : clips(s.project()))
    if (set.contains(b.id)) chosen.push_back(b);
  if (chosen.empty()) return {};
  model::Ticks lo = std::numeric_limits<model::Ticks>::max(), hi = std::numeric_limits<model::Ticks>::min();
  for (const auto& b : chosen) {
    lo = std::min(lo, b.start);
    hi = std::max(hi, b.start + b.length);
  }
  std::vector<model::Op> ops;
  for (const auto& b : chosen) ops.push_back(model::op::DuplicateClip{b.id, b.track, b.start + (hi - lo)});
  return batch_creating(s, std::move(ops));
}

// ---- markers and loop ----

std::optional<std::size_t> add_marker(AppState& s, model::Ticks t) {
  std::vector<model::Marker> ms = s.project().playlist.markers;
  std::string name;
  for (std::size_t n = 1;; ++n) {
    name = fmt::format("段落 {}", n);
    if (std::none_of(ms.begin(), ms.end(), [&](const model::Marker& m) { return m.name == name; })) break;
  }
  const model::Ticks at = std::max<model::Ticks>(t, 0);
  // The colour follows the number of markers before this one is added: the first gets entry 0, and
  // the seventh gets entry 0 again.
  ms.push_back({at, name, model::Color(theme::kMarkerPalette[ms.size() % 6]), model::MarkerKind::Section});
  if (!s.edit(model::op::SetMarkers{std::move(ms)}, "添加标记")) return std::nullopt;
  // The marker is looked up again after the edit, as its place in the project's list need not be
  // the end where it was appended. The name was unused before, so it identifies the marker.
  const auto& now = s.project().playlist.markers;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i].name == name && now[i].at == at) return i;
  return std::nullopt;
}

void move_marker(AppState& s, std::size_t index, model::Ticks to) {
  std::vector<model::Marker> ms = s.project().playlist.markers;
  if (index >= ms.size() || ms[index].at == to) return;
  ms[index].at = std::max<model::Ticks>(to, 0);
  (void)s.edit(model::op::SetMarkers{std::move(ms)}, "移动标记");
}

void delete_marker(AppState& s, std::size_t index) {
  std::vector<model::Marker> ms = s.project().playlist.markers;
  if (index >= ms.size()) return;
  ms.erase(ms.begin() + static_cast<std::ptrdiff_t>(index));
  (void)s.edit(model::op::SetMarkers{std::move(ms)}, "删除标记");
}

// An empty or unchanged name writes nothing. The name is compared only with the marker's own, so
// two markers can end up sharing one.
void rename_marker(AppState& s, std::size_t index, const std::string& name) {
  std::vector<model::Marker> ms = s.project().playlist.markers;
  if (index >= ms.size() || name.empty() || ms[index].name == name) return;
  ms[index].name = name;
  (void)s.edit(model::op::SetMarkers{std::move(ms)}, "重命名标记");
}

// In 4/4 a marker at 3840 with the next at 11520 loops 3840..11520. A last marker at 15360, past
// pattern clips that end at 13440, gets one bar and loops 15360..19200.
void loop_section(AppState& s, std::size_t index) {
  const model::Project& p = s.project();
  if (index >= p.playlist.markers.size()) return;
  const model::Ticks bar = std::max<model::Ticks>(bar_ticks_of(p.meter), 1);
  const model::Ticks start = p.playlist.markers[index].at;
  std::optional<model::Ticks> end;
  // Searches every marker for the nearest later position instead of taking `index + 1`, so markers
  // on the same tick are passed over and list order does not matter.
  for (const auto& m : p.playlist.markers)
    if (m.at > start && (!end || m.at < *end)) end = m.at;
  if (!end) {
    model::Ticks song = 0;
    for (const auto& c : p.playlist.clips) song = std::max(song, c.start + c.length);
    end = std::max(song, start + bar);
  }
  const model::LoopRegion region{std::max<model::Ticks>(std::min(start, *end), 0), std::max(start, *end)};
  if (region.start >= region.end || p.playlist.loop_region == region) return;
  (void)s.edit(model::op::SetLoop{region}, "设置循环区间");
}

void set_loop(AppState& s, model::Ticks start, model::Ticks end) {
  // An empty or reversed range is ignored, not swapped; callers have to order the two ends.
  if (!(start < end)) return;
  const model::LoopRegion region{std::max<model::Ticks>(start, 0), end};
  if (s.project().playlist.loop_region == region) return;
  (void)s.edit(model::op::SetLoop{region}, "设置循环区间");
}

void clear_loop(AppState& s) {
  if (!s.project().playlist.loop_region) return;
  (void)s.edit(model::op::SetLoop{std::nullopt}, "清除循环区间");
}

// ---- tracks ----

void add_track(AppState& s, std::size_t index) {
  (void)s.edit(model::op::AddPlaylistTrack{std::nullopt, index}, "添加轨道");
}

// The lanes can show more rows than there are stored tracks, so a valid row on screen may have no
// track to remove.
void remove_track(AppState& s, std::size_t row) {
  if (row >= s.project().playlist.tracks.size()) return;
  (void)s.edit(model::op::RemovePlaylistTrack{row}, "删除轨道");
}

void toggle_mute(AppState& s, std::size_t row) {
  const auto& tracks = s.project().playlist.tracks;
  if (row >= tracks.size()) return;
  // The new state is worked out once, before the edit, because both the operation and its undo
  // label depend on it.
  const bool mute = !tracks[row].mute;
  (void)s.edit(model::op::SetPlaylistTrack{row, std::nullopt, mute}, mute ? "静音轨道" : "取消静音轨道");
}

void move_track(AppState& s, std::size_t source, std::size_t target) {
  const std::size_t n = s.project().playlist.tracks.size();
  if (source >= n) return;
  // `target` is a gap in the list as it stands before the move. Taking the source out shifts later
  // gaps down by one: moving track 1 to gap 3 gives index 2. Gaps 1 and 2 both give index 1, the
  // track's own place, and nothing is written.
  std::size_t index = source < target ? target - 1 : target;
  index = std::min(index, n - 1);
  if (index == source) return;
  (void)s.edit(model::op::MovePlaylistTrack{source, index}, "移动轨道");
}

void rename_track(AppState& s, std::size_t row, const std::string& name) {
  if (name.empty() || row >= 64) return;
  const auto& tracks = s.project().playlist.tracks;
  const bool has = row < tracks.size();
  // Compares with the label on screen, so confirming a rename without typing does not turn an
  // automatic label into a stored name.
  if (track_name(has ? std::optional<std::string_view>(tracks[row].name) : std::nullopt, row) == name) return;
  std::vector<model::Op> ops;
  if (has) {
    // Still needed after the check above: a stored "Track 3" is shown as an automatic label, so
    // typing "Track 3" differs from the label but equals the stored name.
    if (tracks[row].name == name) return;
    ops.push_back(model::op::SetPlaylistTrack{row, name, std::nullopt});
  } else {
    // With 8 tracks and row 10, this adds unnamed tracks 8 and 9, then the named one lands at
    // index 10. One batch makes that a single undo step.
    for (std::size_t i = tracks.size(); i < row; ++i) ops.push_back(model::op::AddPlaylistTrack{});
    ops.push_back(model::op::AddPlaylistTrack{name, std::nullopt});
  }
  (void)s.edit_batch(std::move(ops), "重命名轨道");
}

// ---- transport and other editors ----

void seek(AppState& s, model::Ticks t) {
  t = std::max<model::Ticks>(t, 0);
  // The mode is switched before the seek so that `t` is applied in song mode. The switch also sets
  // the play start to 0, and it stays 0 if playback is running, because the last line moves it
  // only while stopped.
  if (s.mode != TransportMode::Song) {
    s.mode = TransportMode::Song;
    s.audio().set_mode(TransportMode::Song);
    s.position = 0;
    s.play_start = 0;
  }
  s.audio().seek(t);
  s.position = t;
  if (!s.playing) s.play_start = t;
}

// An id that is not a pattern clip, or one whose pattern is missing, leaves everything as it was.
// Otherwise the channel is picked in this order: the selected one if it has content in the
// pattern, the last one with notes, the last one with any content, and finally the current
// selection.
void open_in_piano_roll(AppState& s, const model::ClipId& clip) {
  const model::Project& p = s.project();
  const auto it = std::find_if(p.playlist.clips.begin(), p.playlist.clips.end(),
                               [&](const model::PatternClip& c) { return c.id == clip; });
  if (it == p.playlist.clips.end()) return;
  const model::Pattern* pat = p.pattern(it->pattern);
  if (pat == nullptr) return;
  std::vector<model::ChannelId> content;
  std::optional<model::ChannelId> with_notes;
  for (const auto& ch : p.channels) {
    const auto r = pat->rows.find(ch->id);
    if (r == pat->rows.end() || !has_content(r->second)) continue;
    content.push_back(ch->id);
    // Overwritten on each match, so the last channel with notes in project order wins.
    if (!r->second.notes.empty()) with_notes = ch->id;
  }
  std::optional<model::ChannelId> show = s.selection.channel;
  const bool current_has = show && std::find(content.begin(), content.end(), *show) != content.end();
  if (!current_has) {
    if (with_notes)
      show = with_notes;
    else if (!content.empty())
      show = content.back();
  }
  const model::PatternId pid = pat->id;
  s.select_pattern(pid);
  // Set after `select_pattern`, so this choice is the one that stands. A selected channel that the
  // project no longer has is cleared here instead of being carried into the editor.
  s.selection.channel = show && s.project().channel(*show) != nullptr ? show : std::nullopt;
  s.expanded_editor = EditorKind::PianoRoll;
}

}  // namespace tavrin::app::playlist
