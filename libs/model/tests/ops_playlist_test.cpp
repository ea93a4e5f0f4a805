// Playlist operations: clips, loop region, playlist tracks and markers.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/ops.hpp"
#include "ops_test_util.hpp"

namespace tavrin::model {
namespace {

using testing::fails;
using testing::fields;
using testing::ok;
using testing::song;

// Project::create already supplies this pattern, so the tests here place clips of p1 without an
// AddPattern step first.
const PatternId p1("p1");

// Lists tracks in clip order, which follows start time first, so a result can be matched to
// particular clips only while their starts keep them in a known order.
std::vector<std::size_t> tracks_of(const Project& p) {
  std::vector<std::size_t> out;
  for (const auto& c : p.playlist.clips) out.push_back(c.track);
  return out;
}

// Compares start, then track, then the number inside the id. The number matters: as text, "clip10"
// would sort before "clip9", while as numbers 9 comes before 10.
template <class Clip>
bool sorted(const std::vector<Clip>& clips) {
  return std::is_sorted(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) {
    return std::tuple(a.start, a.track, a.id.number()) < std::tuple(b.start, b.track, b.id.number());
  });
}

// Works only on an outcome whose first touched object is a clip. An empty list makes at() throw,
// and another kind of object makes std::get throw, so the test stops instead of going on with a
// wrong id.
ClipId new_clip(const Outcome& o) {
  return std::get<objref::Clip>(o.touched.at(0).v).id;
}

TEST(OpsPlaylist, AddClipCreatesMissingTracksAndClampsTheSpan) {
  Project p = song();
  // A new song has eight playlist tracks, so index 10 makes the operation append indices 8, 9 and
  // 10, named by position plus one.
  ok(p, op::AddClip{p1, 10, 0, std::nullopt});
  ASSERT_EQ(p.playlist.tracks.size(), 11U);
  EXPECT_EQ(p.playlist.tracks[8].name, "Track 9");
  EXPECT_EQ(p.playlist.tracks[10].name, "Track 11");
  EXPECT_EQ(p.playlist.clips[0].track, 10U);
  // Index 100 is pulled back to 63, the last one allowed, with a warning on "track" instead of an
  // error. The missing tracks up to the limit of 64 are created on the way.
  EXPECT_EQ(fields(ok(p, op::AddClip{p1, 100, 0, std::nullopt})), std::vector<std::string>{"track"});
  EXPECT_EQ(p.playlist.tracks.size(), 64U);

  Project q = song();
  ok(q, op::SetProject{.meter = Meter{3, 4}});
  ok(q, op::SetPattern{p1, std::nullopt, 2});
  ok(q, op::AddClip{p1, 0, 0, std::nullopt});
  // With no length given, the clip takes the pattern's length: 2 bars of 3 beats at 960 ticks a
  // beat make 5760.
  EXPECT_EQ(q.playlist.clips[0].length, 5760);
  EXPECT_EQ(fields(ok(q, op::AddClip{p1, 0, -100, std::nullopt})), std::vector<std::string>{"start"});
  // The timeline ends at tick 7680000, so a clip starting at 7679999 has room for one tick and its
  // length of 10 is cut to 1. Having the latest start, it is also the last clip in the list.
  const Outcome o = ok(q, op::AddClip{p1, 0, 7679999, 10});
  EXPECT_EQ(fields(o), std::vector<std::string>{"length"});
  EXPECT_EQ(q.playlist.clips.back().length, 1);
  EXPECT_EQ(fails(q, op::AddClip{PatternId("p9"), 0, 0, std::nullopt}), "no pattern \"p9\"");
}

TEST(OpsPlaylist, ClipsStayInCanonicalOrder) {
  Project p = song();
  // Sets the next clip number to 9 so that the new ids run from one digit into two, the point
  // where ordering by text and by number differ.
  p.ids.clip = 9;
  ok(p, op::AddClip{p1, 0, 0, std::nullopt});    // clip9
  ok(p, op::AddClip{p1, 0, 0, std::nullopt});    // clip10
  ok(p, op::AddClip{p1, 1, 0, std::nullopt});    // clip11
  ok(p, op::AddClip{p1, 0, 960, std::nullopt});  // clip12
  ASSERT_EQ(p.playlist.clips[0].id.text(), "clip9");
  EXPECT_EQ(p.playlist.clips[1].id.text(), "clip10");
  EXPECT_EQ(p.playlist.clips[2].id.text(), "clip11");
  // At start 0 on track 0, clip12 ties with clip9 and clip10 and follows them by number, yet goes
  // before clip11, which is on track 1. That puts it at index 2.
  ok(p, op::MoveClip{ClipId("clip12"), std::nullopt, 0, std::nullopt});
  EXPECT_TRUE(sorted(p.playlist.clips));
  EXPECT_EQ(p.playlist.clips[2].id.text(), "clip12");
  ok(p, op::MoveClip{ClipId("clip9"), 3, 5000, std::nullopt});
  EXPECT_TRUE(sorted(p.playlist.clips));
  EXPECT_EQ(p.playlist.clips.back().id.text(), "clip9");
  // Without a given start or track, the copy begins where its source ends and stays on the same
  // track. The source spans one 4/4 bar, 3840 ticks from 5000, so the copy starts at 8840.
  const Outcome d = ok(p, op::DuplicateClip{ClipId("clip9"), std::nullopt, std::nullopt});
  EXPECT_TRUE(sorted(p.playlist.clips));
  const PatternClip& copy = p.playlist.clips.back();
  EXPECT_EQ(copy.id, new_clip(d));
  EXPECT_EQ(copy.start, 5000 + 3840);
  EXPECT_EQ(copy.track, 3U);
}

TEST(OpsPlaylist, RemoveMoveAndDuplicateReachAutomationClips) {
  Project p = song();
  ok(p, op::AddClip{p1, 0, 0, std::nullopt});
  // Automation clips live in their own list but draw ids from the same counter as pattern clips,
  // so this one becomes clip2. That shared numbering lets move, duplicate and remove take a bare
  // clip id.
  const Outcome a = ok(p, op::AddAutomationClip{ParamTarget::mixer_track(MixerTrackRef::master(), "fader_db"),
                                                0,
                                                0,
                                                std::nullopt,
                                                {},
                                                std::nullopt});
  const ClipId auto_id = new_clip(a);
  ok(p, op::MoveClip{auto_id, 2, 100, 50});
  EXPECT_EQ(p.playlist.automation[0].start, 100);
  // The source now starts at 100 and is 50 long, which puts the copy at 150.
  ok(p, op::DuplicateClip{auto_id, std::nullopt, std::nullopt});
  ASSERT_EQ(p.playlist.automation.size(), 2U);
  EXPECT_EQ(p.playlist.automation[1].start, 150);
  // Only the clip with this id goes; its copy and the pattern clip stay. A second removal must
  // therefore fail and not hit another clip.
  ok(p, op::RemoveClip{auto_id});
  EXPECT_EQ(p.playlist.automation.size(), 1U);
  EXPECT_EQ(p.playlist.clips.size(), 1U);
  EXPECT_EQ(fails(p, op::RemoveClip{auto_id}), "no clip \"clip2\"");
}

TEST(OpsPlaylist, ClipLimits) {
  Project p = song();
  for (int i = 0; i < 8192; ++i) {
    // Fills the list directly, without apply. The rising starts keep it in canonical order, and
    // the ids from clip100 on give DuplicateClip a real source, so the limit is the reason it
    // fails.
    p.playlist.clips.push_back(PatternClip{ClipId("clip" + std::to_string(i + 100)), p1, 0, i, 1});
  }
  EXPECT_EQ(fails(p, op::AddClip{p1, 0, 0, std::nullopt}), "too many clips: the limit is 8192");
  EXPECT_EQ(fails(p, op::DuplicateClip{ClipId("clip100"), std::nullopt, std::nullopt}),
            "too many clips: the limit is 8192");
}

TEST(OpsPlaylist, LoopRegion) {
  Project p = song();
  // An empty region is refused, whereas a region that merely reaches past the timeline is clamped
  // with a warning, as the next two cases show.
  EXPECT_EQ(fails(p, op::SetLoop{LoopRegion{100, 100}}),
            "region: the end (100) must be after the start (100)");
  EXPECT_EQ(fields(ok(p, op::SetLoop{LoopRegion{-5, 10}})), std::vector<std::string>{"region.start"});
  EXPECT_EQ(p.playlist.loop_region, (LoopRegion{0, 10}));
  EXPECT_EQ(fields(ok(p, op::SetLoop{LoopRegion{0, 9000000}})), std::vector<std::string>{"region.end"});
  EXPECT_EQ(p.playlist.loop_region->end, 7680000);
  // A SetLoop without a region clears the loop, and the playlist is still reported as touched.
  const Outcome o = ok(p, op::SetLoop{});
  EXPECT_FALSE(p.playlist.loop_region.has_value());
  EXPECT_EQ(o.touched, std::vector<ObjectRef>{ObjectRef::playlist()});
}

TEST(OpsPlaylist, PlaylistTracksRenumberClips) {
  Project p = song();
  ok(p, op::AddClip{p1, 0, 0, std::nullopt});
  ok(p, op::AddClip{p1, 3, 0, std::nullopt});
  // Inserting at 0 moves every clip one track down the list, from 0 and 3 to 1 and 4. The new
  // track is named after the new track count, 9, and not after its position.
  ok(p, op::AddPlaylistTrack{std::nullopt, 0});
  EXPECT_EQ(tracks_of(p), (std::vector<std::size_t>{1, 4}));
  EXPECT_EQ(p.playlist.tracks[0].name, "Track 9");
  EXPECT_EQ(fails(p, op::SetPlaylistTrack{9, "x", std::nullopt}), "no playlist track \"9 (there are 9)\"");

  Project q = song();
  // Each clip starts at its own track number, so moving tracks cannot reorder the clips and entry
  // t of tracks_of keeps describing the same clip.
  for (std::size_t t : {0, 1, 2, 3}) ok(q, op::AddClip{p1, t, static_cast<Ticks>(t), std::nullopt});
  // Moving track 1 to 3 shifts tracks 2 and 3 up by one, so clips on 0, 1, 2, 3 land on 0, 3, 1,
  // 2. The reverse move restores them.
  ok(q, op::MovePlaylistTrack{1, 3});
  EXPECT_EQ(tracks_of(q), (std::vector<std::size_t>{0, 3, 1, 2}));
  ok(q, op::MovePlaylistTrack{3, 1});
  EXPECT_EQ(tracks_of(q), (std::vector<std::size_t>{0, 1, 2, 3}));
  // Removing a track deletes the clips on it, here clip2, and lowers the track of later clips by
  // one: 2 and 3 become 1 and 2. The deleted clip is listed as touched, ahead of the playlist.
  const Outcome r = ok(q, op::RemovePlaylistTrack{1});
  EXPECT_EQ(tracks_of(q), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(r.touched, (std::vector<ObjectRef>{ObjectRef::clip(ClipId("clip2")), ObjectRef::playlist()}));

  Project one = song();
  one.playlist.tracks.resize(1);
  EXPECT_EQ(fails(one, op::RemovePlaylistTrack{0}), "track: the playlist keeps at least one track");
  one.playlist.tracks.resize(64);
  EXPECT_EQ(fails(one, op::AddPlaylistTrack{}), "too many playlist tracks: the limit is 64");
}

TEST(OpsPlaylist, MarkersAreSortedStablyAndLimited) {
  Project p = song();
  // "a" and "c" share tick 500. They must keep their given order after sorting, with "b" at 100
  // moving to the front.
  std::vector<Marker> m{{500, "a", Color(0), MarkerKind::Section},
                        {100, "b", Color(0), MarkerKind::Section},
                        {500, "c", Color(0), MarkerKind::LoopStart}};
  ok(p, op::SetMarkers{m});
  ASSERT_EQ(p.playlist.markers.size(), 3U);
  EXPECT_EQ(p.playlist.markers[0].name, "b");
  EXPECT_EQ(p.playlist.markers[1].name, "a");
  EXPECT_EQ(p.playlist.markers[2].name, "c");
  EXPECT_EQ(fields(ok(p, op::SetMarkers{{{-1, "x", Color(0), MarkerKind::Section}}})),
            std::vector<std::string>{"markers[0].at"});
  // One marker too many rejects the whole list; it is not cut down to 256.
  EXPECT_EQ(fails(p, op::SetMarkers{std::vector<Marker>(257)}), "too many markers: the limit is 256");
}

}  // namespace
}  // namespace tavrin::model
