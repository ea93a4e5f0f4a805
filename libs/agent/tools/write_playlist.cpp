/*
 * Edits the rows of the playlist through one handler with three paths: add, remove, or change an
 * existing track. Callers count tracks from 1 and the model from 0, so numbers are shifted by one
 * on the way in and back again for the reply. In the change path the name and mute go first, at
 * the old index, and the move comes last, after which the index follows the track. Every path
 * reads its reply from the work after its operations.
 */
#include "agent/tools/write_playlist.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "model/ops.hpp"

namespace tavrin::agent {

namespace {

constexpr std::string_view kTool = "set_playlist_track";

// track and move_to hold the caller's numbers, from 1, and are not range-checked while reading;
// the handler does that.
struct SetPlaylistTrackArgs {
  std::optional<std::uint64_t> track;
  bool add = false;
  bool remove = false;
  std::optional<std::string> name;
  std::optional<bool> mute;
  std::optional<std::uint64_t> move_to;
};

base::ReadResult<std::optional<std::uint64_t>> read_index(const Json& v) {
  return base::read_optional(v, base::read_usize);
}

base::ReadResult<SetPlaylistTrackArgs> read_args(const Json& v) {
  SetPlaylistTrackArgs a;
  auto s = base::read_record(
      v, {.expecting = "struct SetPlaylistTrackArgs", .unknown = base::UnknownFields::refuse},
      {base::Field::optional("track", a.track, read_index), base::Field::optional("add", a.add),
       base::Field::optional("remove", a.remove), base::Field::optional("name", a.name),
       base::Field::optional("mute", a.mute), base::Field::optional("move_to", a.move_to, read_index)});
  if (!s) return std::unexpected(s.error());
  return a;
}

std::string no_such_track(std::size_t count, std::uint64_t asked) {
  return fmt::format("播放列表只有 1–{} 轨，没有第 {} 轨", count, asked);
}

}  // namespace

ToolResult set_playlist_track(Work& work, const Json& args) {
  auto a = parse_with(kTool, args, read_args);
  if (!a) return std::unexpected(a.error());
  // True when track and add are both given or both missing. An explicit add: false counts as
  // missing.
  if (a->track.has_value() == a->add)
    return fail(bad_args(kTool, "给 track（改已有的），或者 add: true（加一轨），二选一"));
  // The number of tracks before any change; the add path relies on that below.
  const std::size_t count = work.project.playlist.tracks.size();

  if (a->add) {
    std::optional<std::uint64_t> index;
    // The test for 0 keeps the unsigned subtraction from wrapping, so move_to 0 and 1 both mean
    // the first place.
    if (a->move_to) index = *a->move_to == 0 ? 0 : *a->move_to - 1;
    if (auto r = work.apply(model::op::AddPlaylistTrack{a->name, index}); !r)
      return std::unexpected(r.error());
    // A place beyond the end counts as the end: with 4 tracks, move_to 9 gives index 8, place 4
    // and a reported track 5.
    const std::uint64_t place = index ? std::min<std::uint64_t>(*index, count) : count;
    // The add operation carries no mute flag, so muting takes a second one. mute: false needs none
    // and is passed over.
    if (a->mute == true) {
      if (auto r = work.apply(model::op::SetPlaylistTrack{place, std::nullopt, true}); !r)
        return std::unexpected(r.error());
    }
    return Json::object({{"track", place + 1}, {"tracks", work.project.playlist.tracks.size()}});
  }

  // Also guards the subtraction below, since 0 is turned down first.
  if (*a->track == 0 || *a->track > count) return fail(no_such_track(count, *a->track));
  std::uint64_t t = *a->track - 1;
  if (a->remove) {
    // Counted before the removal, because the track's clips go with it and could not be counted
    // afterwards.
    const auto clips = std::ranges::count_if(work.project.playlist.clips,
                                             [&](const model::PatternClip& c) { return c.track == t; });
    if (auto r = work.apply(model::op::RemovePlaylistTrack{t}); !r) return std::unexpected(r.error());
    return Json::object(
        {{"removed", *a->track}, {"clips_removed", clips}, {"tracks", work.project.playlist.tracks.size()}});
  }
  if (a->name || a->mute) {
    if (auto r = work.apply(model::op::SetPlaylistTrack{t, a->name, a->mute}); !r)
      return std::unexpected(r.error());
  }
  if (a->move_to) {
    if (*a->move_to == 0 || *a->move_to > count) return fail(no_such_track(count, *a->move_to));
    if (auto r = work.apply(model::op::MovePlaylistTrack{t, *a->move_to - 1}); !r)
      return std::unexpected(r.error());
    // Keeps t on the same track after the move, so the reply gives its new number and its own
    // name.
    t = *a->move_to - 1;
  }
  // Placed after the rename, mute and move so that it judges them together; the add and remove
  // paths return earlier and do not reach it.
  if (auto r = require_change(work, kTool); !r) return std::unexpected(r.error());
  return Json::object({{"track", t + 1}, {"name", work.project.playlist.tracks.at(t).name}});
}

Json set_playlist_track_schema() {
  namespace s = schema;
  s::Record r("SetPlaylistTrackArgs");
  r.field("track", s::optional(s::uint()), "Playlist track from 1. Leave out with `add`.")
      .field("add", s::boolean(), "Add a track: at the end, or at `move_to`.", s::default_value(false))
      .field("remove", s::boolean(), "Remove the track and every clip on it; the tracks below move up.",
             s::default_value(false))
      .field("name", s::optional(s::string()))
      .field("mute", s::optional(s::boolean()))
      .field("move_to", s::optional(s::uint()), "New place of the track, from 1; its clips go with it.");
  return s::schema_of(r);
}

}  // namespace tavrin::agent
