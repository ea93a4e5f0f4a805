/*
 * Drives set_playlist_track and set_mixer with JSON arguments through a WriteCall, then compares
 * the reply, the warnings and the project the call leaves behind. Tools number tracks and strips
 * from 1 while the model's vectors and operations count from 0, so the expected values shift by
 * one between the two. Refused calls must leave the project as it was, even when an earlier field
 * of the same call was valid. The last test covers the schemas of the whole content tool family.
 */
#include "agent/tools/write_mixer.hpp"

#include <gtest/gtest.h>

#include "agent/tests/write_call.hpp"
#include "agent/tools/write_content.hpp"
#include "agent/tools/write_playlist.hpp"

namespace tavrin::agent {
namespace {

using testing::Answer;
using testing::WriteCall;
namespace op = model::op;

WriteCall make_call() {
  return WriteCall(content_tool_impl, {"set_playlist_track", "set_mixer"});
}

// Drops the revision and the warnings so that a test can compare the rest of the reply exactly. An
// unexpected extra key still fails the comparison. Warnings are checked separately through
// warnings().
Json reply_of(const Answer& a) {
  Json out = a.json;
  out.erase("revision");
  out.erase("warnings");
  return out;
}

void expect_bad_args(const Answer& a, std::string_view tool, std::string_view message) {
  EXPECT_TRUE(a.error);
  const std::string want = fmt::format("{} 的参数不对：{}。合法字段：", tool, message);
  // Only the start of the text is compared, up to the heading of the list of legal fields, so
  // adding a field to a tool does not break these checks.
  EXPECT_EQ(a.text.substr(0, want.size()), want) << a.text;
}

// ---------------------------------------------------------------------------------------------------
// set_playlist_track

TEST(SetPlaylistTrack, AddsAtTheEndOrAtAPlaceKeepingClipsWithTheirTracks) {
  WriteCall call = make_call();
  // The second value of AddClip is the track counted from 0 and the third is the start in ticks,
  // so the clips sit on tracks 1 and 5 as the tool numbers them.
  call.setup({op::AddClip{model::PatternId("p1"), 0, 0, std::nullopt},
              op::AddClip{model::PatternId("p1"), 4, 0, std::nullopt}});

  Answer end = call("set_playlist_track", R"({"add": true})");
  ASSERT_FALSE(end.error) << end.text;
  // A new project starts with eight playlist tracks, so the added one is number 9 and takes its
  // default name from that number.
  EXPECT_EQ(reply_of(end), Json::parse(R"({"track": 9, "tracks": 9})"));
  EXPECT_EQ(call.project().playlist.tracks[8].name, "Track 9");
  EXPECT_EQ(call.host.edit_labels.back(), "改播放列表轨道");

  Answer top = call("set_playlist_track", R"({"add": true, "move_to": 1, "name": "Drums", "mute": true})");
  ASSERT_FALSE(top.error) << top.text;
  EXPECT_EQ(reply_of(top), Json::parse(R"({"track": 1, "tracks": 10})"));
  const auto& pl = call.project().playlist;
  EXPECT_EQ(pl.tracks[0].name, "Drums");
  EXPECT_TRUE(pl.tracks[0].mute);
  // Inserting at the top pushes the other tracks down by one, and the clips must follow: 0 becomes
  // 1 and 4 becomes 5.
  EXPECT_EQ(pl.clips[0].track, 1U);
  EXPECT_EQ(pl.clips[1].track, 5U);

  // For an added track a place beyond the end is not refused. It goes to the end as track 11, and
  // a warning reports the change.
  Answer far = call("set_playlist_track", R"({"add": true, "move_to": 99})");
  ASSERT_FALSE(far.error) << far.text;
  EXPECT_EQ(reply_of(far), Json::parse(R"({"track": 11, "tracks": 11})"));
  EXPECT_EQ(far.warnings().size(), 1U);
}

TEST(SetPlaylistTrack, ChangesMovesAndRemovesTracks) {
  WriteCall call = make_call();
  call.setup({op::AddClip{model::PatternId("p1"), 1, 0, std::nullopt},
              op::AddClip{model::PatternId("p1"), 2, 0, std::nullopt},
              op::AddClip{model::PatternId("p1"), 2, 3840, std::nullopt}});

  Answer moved = call("set_playlist_track", R"({"track": 2, "move_to": 5})");
  ASSERT_FALSE(moved.error) << moved.text;
  EXPECT_EQ(reply_of(moved), Json::parse(R"({"track": 5, "name": "Track 2"})"));
  // Moving index 1 to index 4 shifts indices 2, 3 and 4 down by one. So clip1 travels with its
  // track to 4, and the two clips that were on 2 are now on 1.
  for (const auto& clip : call.project().playlist.clips)
    EXPECT_EQ(clip.track, clip.id.text() == "clip1" ? 4U : 1U) << clip.id.text();

  // Track 3 is now the old track 4 (empty), track 2 the old track 3 with two clips.
  Answer removed = call("set_playlist_track", R"({"track": 2, "remove": true, "name": "x"})");
  ASSERT_FALSE(removed.error) << removed.text;
  EXPECT_EQ(reply_of(removed), Json::parse(R"({"removed": 2, "clips_removed": 2, "tracks": 7})"));
  EXPECT_EQ(call.project().playlist.clips.size(), 1U);

  Answer renamed = call("set_playlist_track", R"({"track": 1, "name": "Bass", "mute": false})");
  EXPECT_EQ(reply_of(renamed), Json::parse(R"({"track": 1, "name": "Bass"})"));
}

TEST(SetPlaylistTrack, RefusalsChangeNothing) {
  WriteCall call = make_call();
  // The revision is kept to show at the end that none of the refused calls counted as a change.
  const std::uint64_t revision = call.project().revision;
  expect_bad_args(call("set_playlist_track", R"({"track": 3})"), "set_playlist_track",
                  "没有给任何要改的字段");
  expect_bad_args(call("set_playlist_track", R"({})"), "set_playlist_track",
                  "给 track（改已有的），或者 add: true（加一轨），二选一");
  expect_bad_args(call("set_playlist_track", R"({"track": 1, "add": true})"), "set_playlist_track",
                  "给 track（改已有的），或者 add: true（加一轨），二选一");
  expect_bad_args(call("set_playlist_track", R"({"add": null})"), "set_playlist_track",
                  "invalid type: null, expected a boolean");
  // A negative number already fails while the arguments are decoded, whereas 0 decodes well and is
  // refused later against the range of existing tracks.
  expect_bad_args(call("set_playlist_track", R"({"track": -1, "name": "x"})"), "set_playlist_track",
                  "invalid value: integer `-1`, expected usize");
  expect_bad_args(call("set_playlist_track", R"({"track": 1, "colour": "x"})"), "set_playlist_track",
                  "unknown field `colour`");
  EXPECT_EQ(call("set_playlist_track", R"({"track": 0, "name": "x"})").text,
            "播放列表只有 1–8 轨，没有第 0 轨");
  // The name change before the bad move is discarded with the call.
  EXPECT_EQ(call("set_playlist_track", R"({"track": 2, "name": "x", "move_to": 9})").text,
            "播放列表只有 1–8 轨，没有第 9 轨");
  EXPECT_EQ(call.project().playlist.tracks[1].name, "Track 2");
  EXPECT_EQ(call.project().revision, revision);
}

TEST(SetPlaylistTrack, TheLastTrackStays) {
  WriteCall call = make_call();
  // Seven removals at index 0 leave one of the eight tracks. The clip is added afterwards, so it
  // lies on the track that stays.
  for (int i = 0; i < 7; ++i) call.setup({op::RemovePlaylistTrack{0}});
  call.setup({op::AddClip{model::PatternId("p1"), 0, 0, std::nullopt}});
  Answer a = call("set_playlist_track", R"({"track": 1, "remove": true})");
  EXPECT_TRUE(a.error);
  EXPECT_NE(a.text.find("the playlist keeps at least one track"), std::string::npos) << a.text;
  // The clip must survive too: a refused removal may not have deleted the track's clips on the
  // way.
  EXPECT_EQ(call.project().playlist.clips.size(), 1U);
}

// ---------------------------------------------------------------------------------------------------
// set_mixer

TEST(SetMixer, StripSettingsAndAddedStrips) {
  WriteCall call = make_call();
  Answer a = call("set_mixer", R"({"track": 1, "fader_db": -3, "name": "Drums"})");
  ASSERT_FALSE(a.error) << a.text;
  // A reply carries no routing when the call touched only strip settings; RoutingOutputsAndSends
  // covers the calls that do return it.
  EXPECT_EQ(reply_of(a), Json::parse(R"({"track": 1})"));
  EXPECT_EQ(call.project().mixer.tracks[0]->name, "Drums");
  EXPECT_EQ(call.project().mixer.tracks[0]->fader_db, -3.0F);
  EXPECT_EQ(call.host.edit_labels.back(), "调混音台");

  Answer added = call("set_mixer", R"({"add": true, "name": "Bus"})");
  // The mixer starts with eight insert strips, so the added ones become 9 and 10. Without a name a
  // strip is called "Insert" and its number.
  EXPECT_EQ(reply_of(added), Json::parse(R"({"track": 9})"));
  EXPECT_EQ(call.project().mixer.tracks[8]->name, "Bus");
  Answer plain = call("set_mixer", R"({"add": true})");
  EXPECT_EQ(reply_of(plain), Json::parse(R"({"track": 10})"));
  EXPECT_EQ(call.project().mixer.tracks[9]->name, "Insert 10");

  // A strip can be addressed by name, and upper and lower case do not matter: "bus" finds "Bus".
  Answer by_name = call("set_mixer", R"({"track": "bus", "pan": 1.2})");
  EXPECT_EQ(reply_of(by_name), Json::parse(R"({"track": 9})"));
  EXPECT_EQ(
      by_name.warnings(),
      Json::parse(
          R"(["pan: pan: 1.2000000476837158 is out of range, used 1（请求 1.2000000476837158，实际 1）"])"));

  Answer master = call("set_mixer", R"({"track": "master", "mute": true, "mix_lock": true})");
  EXPECT_EQ(reply_of(master), Json::parse(R"({"track": "master"})"));
  EXPECT_TRUE(call.project().mixer.master->mute);
  EXPECT_TRUE(call.project().mixer.master->mix_lock);
}

TEST(SetMixer, RoutingOutputsAndSends) {
  WriteCall call = make_call();
  Answer bus = call("set_mixer", R"({"track": 1, "output": 3})");
  ASSERT_FALSE(bus.error) << bus.text;
  EXPECT_EQ(reply_of(bus), Json::parse(R"({"track": 1, "routing": {"output": {"track": 3, "name": "Insert 3"},
                                          "sends": [], "is_send": false}})"));
  // Going to the master is written as the plain string "master", while a strip as target is an
  // object with number and name.
  Answer back = call("set_mixer", R"({"track": 1, "output": "master"})");
  EXPECT_EQ(reply_of(back)["routing"]["output"], "master");

  // A send may name its target by number or by strip name. Left-out fields default to 0 dB and not
  // pre. The reply rounds levels to two decimals: -12.345 is shown as -12.35 and -12.344 as
  // -12.34.
  Answer sends =
      call("set_mixer", R"({"track": 1, "sends": [{"to": 2}, {"to": "Insert 4", "level_db": -12.345},
                                                              {"to": 5, "level_db": -12.344, "pre": true}]})");
  ASSERT_FALSE(sends.error) << sends.text;
  EXPECT_EQ(reply_of(sends)["routing"]["sends"], Json::parse(R"([
      {"to": 2, "name": "Insert 2", "level_db": 0.0, "pre": false},
      {"to": 4, "name": "Insert 4", "level_db": -12.35, "pre": false},
      {"to": 5, "name": "Insert 5", "level_db": -12.34, "pre": true}])"));

  // With remove set, the level given beside it has no effect: the send to strip 4 goes and the
  // other two of the three stay.
  Answer removed = call("set_mixer", R"({"track": 1, "sends": [{"to": 4, "remove": true, "level_db": 3}]})");
  ASSERT_FALSE(removed.error) << removed.text;
  EXPECT_EQ(call.project().mixer.tracks[0]->sends.size(), 2U);

  Answer send_track = call("set_mixer", R"({"track": 6, "is_send": true})");
  EXPECT_EQ(reply_of(send_track)["routing"]["is_send"], true);
}

TEST(SetMixer, RefusalsDiscardTheWholeCall) {
  WriteCall call = make_call();
  // Strip 3 now feeds strip 2, which is what makes the later request to send strip 2 into strip 3
  // a loop. The existing send from strip 1 to strip 2 gives the final comparison some send data to
  // check.
  call.setup({op::SetRouting{model::MixerTrackRef::track(2), model::MixerTrackRef::track(1), std::nullopt},
              op::SetSend{model::MixerTrackRef::track(0), 1, -6.0F, std::nullopt}});
  const model::Project before = call.project();
  const std::string master = "master 没有路由：它总是送到输出，也没有发送";
  struct Case {
    std::string args;
    std::string text;  // exact; empty: checked by `contains`
    std::string contains;
  };
  const std::vector<Case> cases = {
      {R"({"track": "master", "output": 2})", master, ""},
      {R"({"track": "master", "is_send": false})", master, ""},
      {R"({"track": "master", "fader_db": -1, "sends": []})", master, ""},
      {R"({"track": 1, "sends": [{"to": "master"}]})", "sends.to 不能是 master：主输出不接发送", ""},
      {R"({"track": 9, "mute": true})", "没有混音轨 9：混音轨写 1–8 的编号、名字或 \"master\"", ""},
      {R"({"track": "Drums", "mute": true})", "混音轨写 1–8 的编号、名字或 \"master\"", ""},
      {R"({"track": 2, "fader_db": -5, "output": 3})", "", "路由成环"},
      {R"({"track": 1, "sends": [{"to": 3, "level_db": -3}, {"to": "nowhere"}]})",
       "混音轨写 1–8 的编号、名字或 \"master\"", ""},
      {R"({"track": 1, "sends": [{"to": 7, "remove": true}]})", "", "send to mixer track"},
  };
  for (const auto& c : cases) {
    Answer a = call("set_mixer", c.args);
    EXPECT_TRUE(a.error) << c.args;
    if (!c.text.empty()) {
      EXPECT_EQ(a.text, c.text) << c.args;
    }
    if (!c.contains.empty()) {
      EXPECT_NE(a.text.find(c.contains), std::string::npos) << c.args << ": " << a.text;
    }
  }
  // Comparing the complete project after the whole table catches a partial change left by any of
  // the cases.
  EXPECT_TRUE(call.project() == before);

  expect_bad_args(call("set_mixer", R"({"track": 1})"), "set_mixer", "没有给任何要改的字段");
  // On an ordinary strip an empty send list changes nothing, so it is reported like a call with no
  // fields.
  expect_bad_args(call("set_mixer", R"({"track": 1, "sends": []})"), "set_mixer", "没有给任何要改的字段");
  expect_bad_args(call("set_mixer", R"({"track": 1, "add": true})"), "set_mixer",
                  "给 track（改已有的），或者 add: true（加一条），二选一");
  expect_bad_args(call("set_mixer", R"({"track": 1, "sends": [{"to": 2, "gain": 1}]})"), "set_mixer",
                  "unknown field `gain`");
  expect_bad_args(call("set_mixer", R"({"track": true})"), "set_mixer",
                  "data did not match any variant of untagged enum TrackArg");
}

TEST(SetMixer, RoutingJsonOfAStripBeyondTheMixerIsNull) {
  const model::Project p = model::Project::create("Song");
  // Index 8 would be a ninth strip, one past the eight of a new project. The answer is null, not
  // an error.
  EXPECT_TRUE(routing_json(p, model::MixerTrackRef::track(8)).is_null());
  // The master has no routing of its own, yet the function still returns the same three keys for
  // it.
  EXPECT_EQ(routing_json(p, model::MixerTrackRef::master()),
            Json::parse(R"({"output": "master", "sends": [], "is_send": false})"));
}

// ---------------------------------------------------------------------------------------------------
// The family's catalogue entry and published schemas

TEST(ContentTools, PublishedSchemasListTheFieldsInOrder) {
  struct Case {
    std::string_view tool;
    std::vector<std::string> properties;
    std::vector<std::string> required;
  };
  // The property names are compared as an ordered list, so moving a field in a schema fails this
  // test as surely as renaming it.
  const std::vector<Case> cases = {
      {"set_playlist_track", {"track", "add", "remove", "name", "mute", "move_to"}, {}},
      {"set_mixer",
       {"track", "add", "name", "fader_db", "pan", "mute", "solo", "output", "sends", "is_send", "mix_lock"},
       {}},
      {"set_effects", {"track", "effects"}, {"track", "effects"}},
      {"set_params", {"channel", "effect", "params", "enabled"}, {}},
      {"set_steps", {"pattern", "rows"}, {"pattern", "rows"}},
      {"write_notes", {"pattern", "channel", "bars", "notes"}, {"pattern", "channel", "notes"}},
      {"edit_notes",
       {"pattern", "channel", "bars", "pitch", "velocity", "transpose", "velocity_scale", "length_scale",
        "quantize", "quantize_strength", "humanize", "slide", "delete"},
       {"pattern", "channel"}},
  };
  for (const auto& c : cases) {
    auto impl = content_tool_impl(c.tool);
    ASSERT_TRUE(impl) << c.tool;
    const Json schema = impl->schema();
    std::vector<std::string> names;
    // This relies on the Json type keeping keys in the order they were inserted; a type that sorts
    // its keys would not match the expected lists.
    for (const auto& [name, _] : schema.at("properties").items()) names.push_back(name);
    EXPECT_EQ(names, c.properties) << c.tool;
    // A schema may leave out "required" when no field is mandatory. The default turns that into an
    // empty array, which equals the empty list in the table.
    EXPECT_EQ(schema.value("required", Json::array()), Json(c.required)) << c.tool;
    EXPECT_EQ(schema.at("additionalProperties"), false) << c.tool;
  }
  const Json mixer = content_tool_impl("set_mixer")->schema();
  EXPECT_EQ(mixer["properties"]["sends"]["items"]["required"], Json::parse(R"(["to"])"));
  EXPECT_EQ(mixer["properties"]["sends"]["items"]["additionalProperties"], false);
  const Json effects = content_tool_impl("set_effects")->schema();
  EXPECT_EQ(effects["properties"]["effects"]["items"]["properties"]["params"]["default"], Json::object());
  const Json notes = content_tool_impl("edit_notes")->schema();
  // The limit is that of an 8-bit number, not the top velocity of 127.
  // HumanizeTimingFollowsTheTempo shows that a larger value is accepted and acts as 127.
  EXPECT_EQ(notes["properties"]["humanize"]["properties"]["velocity"]["maximum"], 255);
  // A tool outside this family gives an empty result, so the lookup can be used to ask whether a
  // name belongs here.
  EXPECT_FALSE(content_tool_impl("set_project"));
}

}  // namespace
}  // namespace tavrin::agent
