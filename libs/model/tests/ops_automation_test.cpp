// Automation operations and the pruning of automation whose parameter is gone.
#include <gtest/gtest.h>

#include "model/ops.hpp"
#include "ops_test_util.hpp"

namespace tavrin::model {
namespace {

using testing::fails;
using testing::fields;
using testing::ok;
using testing::song;

const PatternId p1("p1");
const ChannelId ch1("ch1");

// The tests here look at positions and values, so the shape is fixed to Linear with no bend.
AutomationPoint pt(Ticks at, float v) {
  return AutomationPoint{at, v, CurveShape::Linear, 0};
}

TEST(OpsAutomation, PatternLaneCreateUpdateAndRemove) {
  Project p = song();
  const ParamTarget pan = ParamTarget::channel(ch1, "pan");
  // Without points the operation can only alter a lane that already exists, so switching a missing
  // lane off is an error instead of creating an empty one.
  EXPECT_EQ(
      fails(p, op::SetPatternAutomation{p1, pan, std::nullopt, false}),
      "points: pattern p1 has no automation of Channel { channel: ChannelId(\"ch1\"), param: \"pan\" } yet: "
      "give the points of the new lane");
  const Outcome o =
      ok(p, op::SetPatternAutomation{p1, pan, std::vector{pt(0, 0), pt(3940, 2)}, std::nullopt});
  // Both parts of the second point are out of range and are corrected with a warning each: the
  // value 2 exceeds the top of pan, and tick 3940 lies past the pattern's end at 3840. The warning
  // for the value comes first.
  EXPECT_EQ(fields(o), (std::vector<std::string>{"points[1].value", "points[1].at"}));
  EXPECT_EQ(o.touched, std::vector<ObjectRef>{ObjectRef::lane(p1, pan)});
  const auto& lane = p.patterns[0]->automation.at(0);
  EXPECT_EQ(lane.points[1].at, 3840);
  // A new lane is enabled when the operation leaves the flag out.
  EXPECT_TRUE(lane.enabled);
  // Leaving the points out keeps the two stored ones and changes only the flag.
  ok(p, op::SetPatternAutomation{p1, pan, std::nullopt, false});
  EXPECT_FALSE(p.patterns[0]->automation[0].enabled);
  EXPECT_EQ(p.patterns[0]->automation[0].points.size(), 2U);

  EXPECT_EQ(fails(p, op::SetPatternAutomation{p1, ParamTarget::channel(ch1, "volume"), std::vector{pt(0, 0)},
                                              std::nullopt}),
            "channel ch1 has no parameter \"volume\"");
  ok(p, op::RemovePatternAutomation{p1, pan});
  EXPECT_TRUE(p.patterns[0]->automation.empty());
  // The message quotes the target's text, which has quotes of its own, so those arrive with a
  // backslash in front and need a second level of escaping in this literal.
  EXPECT_EQ(
      fails(p, op::RemovePatternAutomation{p1, pan}),
      "no automation lane \"Channel { channel: ChannelId(\\\"ch1\\\"), param: \\\"pan\\\" } in pattern p1\"");
}

TEST(OpsAutomation, SixtyFiveLanesAreRefused) {
  Project p = song();
  while (p.mixer.tracks.size() < 32) ok(p, op::AddMixerTrack{});  // two targets per track
  // Each i gives a different target, such as fader_db of track 2 for i = 4 and pan of track 2 for
  // i = 5. 32 tracks with two targets each make exactly 64 lanes; a repeated target would only
  // update its lane and leave the count short.
  for (std::size_t i = 0; i < 64; ++i) {
    const auto t = ParamTarget::mixer_track(MixerTrackRef::track(i / 2), i % 2 ? "pan" : "fader_db");
    ok(p, op::SetPatternAutomation{p1, t, std::vector{pt(0, 0)}, std::nullopt});
  }
  // The master is not among the 32 tracks, so this target is new and would be lane 65.
  const auto extra = ParamTarget::mixer_track(MixerTrackRef::master(), "pan");
  EXPECT_EQ(fails(p, op::SetPatternAutomation{p1, extra, std::vector{pt(0, 0)}, std::nullopt}),
            "too many automation lanes in a pattern: the limit is 64");
  // The limit applies to new lanes only: one that exists can still be given new points in a full
  // pattern.
  ok(p, op::SetPatternAutomation{p1, ParamTarget::mixer_track(MixerTrackRef::track(0), "pan"),
                                 std::vector{pt(0, 1)}, std::nullopt});
}

TEST(OpsAutomation, AutomationClipLengthFollowsTheLastPoint) {
  Project p = song();
  const auto t = ParamTarget::mixer_track(MixerTrackRef::master(), "fader_db");
  struct Case {
    std::vector<AutomationPoint> points;
    Ticks length;
  };
  // With no length given, the clip runs to the end of the 3840-tick bar that holds the last point.
  // A point at 3841 needs a second bar, giving 7680; one exactly at 3840 does not; and with no
  // points the clip still gets one bar.
  for (const Case& c : {Case{{pt(0, 0), pt(3841, 0)}, 7680}, Case{{pt(3840, 0)}, 3840}, Case{{}, 3840}}) {
    ok(p, op::AddAutomationClip{t, 0, 0, std::nullopt, c.points, std::nullopt});
    EXPECT_EQ(p.playlist.automation.back().length, c.length);
  }
  // Track 70 is past the end of the 64 playlist tracks. The clip is still added, with a warning on
  // the track field, and the playlist does not grow to fit it.
  EXPECT_EQ(fields(ok(p, op::AddAutomationClip{t, 70, 0, std::nullopt, {}, std::nullopt})),
            std::vector<std::string>{"track"});
  EXPECT_EQ(p.playlist.tracks.size(), 64U);
}

TEST(OpsAutomation, AutomationClipOnAGoneParameterFailsToUpdate) {
  Project p = song();
  // The parameter send_1 exists only while track 0 has a send to track 1, so the send has to come
  // before the clip that automates it.
  ok(p, op::SetSend{MixerTrackRef::track(0), 1, std::nullopt, std::nullopt});
  const auto send = ParamTarget::mixer_track(MixerTrackRef::track(0), "send_1");
  const Outcome a = ok(p, op::AddAutomationClip{send, 0, 0, std::nullopt, {pt(0, -6)}, std::nullopt});
  // The new identifier is read from the outcome's first touched object; std::get throws if that
  // object is not a clip.
  const ClipId id = std::get<objref::Clip>(a.touched[0].v).id;
  ok(p, op::SetAutomationClip{id, std::vector{pt(10, -3)}, false});
  EXPECT_FALSE(p.playlist.automation[0].enabled);
  EXPECT_EQ(p.playlist.automation[0].points[0].at, 10);
  // Removing the send takes its automation with it, so the clip is gone.
  ok(p, op::RemoveSend{MixerTrackRef::track(0), 1});
  EXPECT_EQ(fails(p, op::SetAutomationClip{id, std::nullopt, true}), "no clip \"clip1\"");
}

TEST(OpsAutomation, PruneAfterRemovingAChannel) {
  Project p = song(2);
  ok(p, op::AddPattern{});
  // ch1 gets notes in both patterns, so that its removal has to report p1 and p2 alike.
  ok(p, op::AddNotes{p1, ch1, {testing::spec(60, 0, 10)}});
  ok(p, op::AddNotes{PatternId("p2"), ch1, {testing::spec(60, 0, 10)}});
  ok(p, op::SetPatternAutomation{p1, ParamTarget::channel(ch1, "pan"), std::vector{pt(0, 0)}, std::nullopt});
  ok(p, op::SetPatternAutomation{p1, ParamTarget::instrument(ch1, "flt_cutoff"), std::vector{pt(0, 100)},
                                 std::nullopt});
  // The lane of ch2 is the control: it must outlive the removal of ch1.
  ok(p, op::SetPatternAutomation{p1, ParamTarget::channel(ChannelId("ch2"), "pan"), std::vector{pt(0, 0)},
                                 std::nullopt});
  const Outcome c = ok(
      p, op::AddAutomationClip{ParamTarget::channel(ch1, "gain_db"), 0, 0, std::nullopt, {}, std::nullopt});
  const ClipId clip = std::get<objref::Clip>(c.touched[0].v).id;
  const Outcome o = ok(p, op::RemoveChannel{ch1});
  // The order is part of the check: the channel, then the patterns that lost a row, then the
  // pruned lanes, then the pruned clip.
  EXPECT_EQ(o.touched,
            (std::vector<ObjectRef>{
                ObjectRef::channel(ch1), ObjectRef::pattern(p1), ObjectRef::pattern(PatternId("p2")),
                ObjectRef::lane(p1, ParamTarget::channel(ch1, "pan")),
                ObjectRef::lane(p1, ParamTarget::instrument(ch1, "flt_cutoff")), ObjectRef::clip(clip)}));
  ASSERT_EQ(o.warnings.size(), 1U);
  EXPECT_EQ(o.warnings[0].field, "automation");
  // Two lanes of ch1 and one playlist clip make 3; they share a single warning.
  EXPECT_EQ(o.warnings[0].message, "removed 3 automation lanes and clips of parameters that are gone");
  // The remaining lane is the pan of ch2. It belongs to the channel and not to its instrument, so
  // the instrument change below leaves it alone.
  ASSERT_EQ(p.patterns[0]->automation.size(), 1U);
  EXPECT_TRUE(p.playlist.automation.empty());

  // Nothing dead: nothing pruned, nothing said.
  EXPECT_TRUE(ok(p, op::SetInstrument{ChannelId("ch2"), Instrument::synth()}).warnings.empty());
}

TEST(OpsAutomation, ChangingInstrumentPrunesItsOldParameters) {
  Project p = song();
  ok(p, op::SetPatternAutomation{p1, ParamTarget::instrument(ch1, "flt_cutoff"), std::vector{pt(0, 100)},
                                 std::nullopt});
  // The lane aims at a synth parameter that the sampler lacks, so it is removed although the
  // channel itself stays.
  const Outcome o = ok(p, op::SetInstrument{ch1, Instrument(Instrument::Sampler{})});
  EXPECT_TRUE(p.patterns[0]->automation.empty());
  EXPECT_EQ(o.touched.at(0), ObjectRef::channel(ch1));
  EXPECT_EQ(o.touched.at(1), ObjectRef::lane(p1, ParamTarget::instrument(ch1, "flt_cutoff")));
}

}  // namespace
}  // namespace tavrin::model
