// Mixer, routing and effect operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "model/ops.hpp"
#include "ops_test_util.hpp"

namespace tavrin::model {
namespace {

using testing::fails;
using testing::fields;
using testing::ok;
using testing::song;

// Indexes count from 0, but names and loop messages count from 1: T(0) is shown as "Insert 1 (1)".
MixerTrackRef T(std::size_t i) {
  return MixerTrackRef::track(i);
}
const MixerTrackRef master = MixerTrackRef::master();

// Returns the targets in their stored order and does not sort them, so a test that compares the
// result also checks the order of the sends. The index t must be in range.
std::vector<std::size_t> send_targets(const Project& p, std::size_t t) {
  std::vector<std::size_t> out;
  for (const auto& s : p.mixer.tracks[t]->sends) out.push_back(s.to);
  return out;
}

TEST(OpsMixer, AddAndSetMixerTracks) {
  Project p = song();
  const Outcome o = ok(p, op::AddMixerTrack{});
  // song() starts with eight tracks. The ninth gets index 8 and takes the name "Insert 9" from its
  // one-based position.
  EXPECT_EQ(p.mixer.tracks[8]->name, "Insert 9");
  EXPECT_EQ(o.touched, std::vector<ObjectRef>{ObjectRef::mixer_track(T(8))});
  while (p.mixer.tracks.size() < 64) ok(p, op::AddMixerTrack{});
  EXPECT_EQ(fails(p, op::AddMixerTrack{}), "too many mixer tracks: the limit is 64");

  EXPECT_EQ(fields(ok(p, op::SetMixerTrack{.track = master, .fader_db = 10})),
            std::vector<std::string>{"fader_db"});
  // The fader asked for 10 dB and stops at 6, with one warning. The NaN pan below is refused
  // instead.
  EXPECT_EQ(p.mixer.master->fader_db, 6);
  // After the loop above there are 64 tracks, numbered 0 to 63, so 64 is the first index that does
  // not exist.
  EXPECT_EQ(fails(p, op::SetMixerTrack{.track = T(64)}), "no mixer track \"64\"");
  EXPECT_EQ(fails(p, op::SetMixerTrack{.track = T(0), .pan = std::nanf("")}), "pan: not a number");
  ok(p, op::SetMixLock{master, true});
  EXPECT_TRUE(p.mixer.master->mix_lock);
}

TEST(OpsMixer, RoutingRefusesSelfMissingAndLoops) {
  Project p = song();
  EXPECT_EQ(fails(p, op::SetRouting{T(0), T(0)}), "output: a track cannot be its own output");
  EXPECT_EQ(fails(p, op::SetRouting{T(0), T(99)}), "no mixer track \"99\"");
  EXPECT_EQ(fails(p, op::SetRouting{master, T(1)}),
            "track: the master always goes to the output and has no sends");
  // Track 1 now feeds track 0, so sending track 0 back into track 1 closes a circle. The message
  // prints the path starting and ending with the track being edited.
  ok(p, op::SetRouting{T(1), T(0)});
  EXPECT_EQ(
      fails(p, op::SetRouting{T(0), T(1)}),
      "output: this would route the mixer in a loop (路由成环): Insert 1 (1) → Insert 2 (2) → Insert 1 (1)");
  ok(p, op::SetRouting{T(1), master, true});
  // Going to the master is stored as no output at all. Code that reads output has to take an empty
  // value as the master.
  EXPECT_FALSE(p.mixer.tracks[1]->output.has_value());
  EXPECT_TRUE(p.mixer.tracks[1]->is_send);
  // This is the same routing that was refused above. It passes now because track 1 no longer feeds
  // track 0, and it sets up the send check that follows.
  ok(p, op::SetRouting{T(0), T(1)});
  // A send closing the loop through an output is refused too.
  EXPECT_EQ(
      fails(p, op::SetSend{T(1), 0, std::nullopt, std::nullopt}),
      "to: this would route the mixer in a loop (路由成环): Insert 2 (2) → Insert 1 (1) → Insert 2 (2)");
}

TEST(OpsMixer, SendsStaySortedAndUnique) {
  Project p = song();
  ok(p, op::SetSend{T(2), 5, std::nullopt, std::nullopt});
  // The send to 1 is added after the one to 5 but stored before it, since sends are ordered by
  // target.
  ok(p, op::SetSend{T(2), 1, std::nullopt, true});
  EXPECT_EQ(send_targets(p, 2), (std::vector<std::size_t>{1, 5}));
  // The send to 5 was made without a level or a pre flag, so it starts at 0 dB and not pre.
  EXPECT_EQ(p.mixer.tracks[2]->sends[1].level_db, 0);
  EXPECT_FALSE(p.mixer.tracks[2]->sends[1].pre);
  // Setting a send that already exists updates it in place. The list still holds 1 and 5 once
  // each, and the level of -200 stops at -96.
  EXPECT_EQ(fields(ok(p, op::SetSend{T(2), 5, -200, std::nullopt})), std::vector<std::string>{"level_db"});
  EXPECT_EQ(send_targets(p, 2), (std::vector<std::size_t>{1, 5}));
  EXPECT_EQ(p.mixer.tracks[2]->sends[1].level_db, -96);
  EXPECT_EQ(fails(p, op::SetSend{T(2), 2, std::nullopt, std::nullopt}), "to: a track cannot send to itself");
  EXPECT_EQ(fails(p, op::SetSend{T(2), 8, std::nullopt, std::nullopt}), "no mixer track \"8\"");
  // Track 3 exists but track 2 has no send to it, so the error speaks of the send and not of the
  // track.
  EXPECT_EQ(fails(p, op::RemoveSend{T(2), 3}), "no send to mixer track \"3\"");
  ok(p, op::RemoveSend{T(2), 1});
  EXPECT_EQ(send_targets(p, 2), (std::vector<std::size_t>{5}));
}

TEST(OpsMixer, RemovingASendRemovesTheAutomationOfItsLevel) {
  // Left behind, that automation would name a parameter the project no longer has, and the saved file
  // would fail its own load check.
  Project p = song();
  ok(p, op::SetSend{T(0), 3, std::nullopt, std::nullopt});
  // The parameter name holds the target's index, counted from 0, and it can be resolved only while
  // the send exists. The send therefore has to be made before the automation that uses it.
  const auto level = ParamTarget::mixer_track(T(0), "send_3");
  ok(p, op::SetPatternAutomation{PatternId("p1"), level, std::vector{AutomationPoint{}}, std::nullopt});
  ok(p, op::AddAutomationClip{level, 0, 0, std::nullopt, {}, std::nullopt});
  const Outcome o = ok(p, op::RemoveSend{T(0), 3});
  EXPECT_TRUE(p.patterns[0]->automation.empty());
  EXPECT_TRUE(p.playlist.automation.empty());
  EXPECT_EQ(o.touched.front(), ObjectRef::mixer_track(T(0)));
  // The pattern automation and the playlist clip are both removed, yet they are reported together
  // in one warning.
  ASSERT_EQ(o.warnings.size(), 1U);
  EXPECT_EQ(o.warnings[0].kind, WarningKind::Removed);
  for (const auto& pat : p.patterns) {
    for (const auto& lane : pat->automation) EXPECT_NE(lane.target.desc(p), nullptr);
  }
}

TEST(OpsMixer, EffectsAreLimitedPlacedAndMoved) {
  Project p = song();
  ok(p, op::AddEffect{.track = T(0), .kind = EffectKind::Eq});
  ok(p, op::AddEffect{.track = T(0), .kind = EffectKind::Delay});
  // Index 99 is past the end, so the reverb is placed last, at index 2, with a warning on "index".
  const Outcome o = ok(p, op::AddEffect{.track = T(0), .kind = EffectKind::Reverb, .index = 99});
  EXPECT_EQ(fields(o), std::vector<std::string>{"index"});
  EXPECT_EQ(o.touched,
            (std::vector<ObjectRef>{ObjectRef::effect(EffectId("fx3")), ObjectRef::mixer_track(T(0))}));
  EXPECT_EQ(p.mixer.tracks[0]->effects[2].kind, EffectKind::Reverb);
  while (p.mixer.tracks[0]->effects.size() < 16) ok(p, op::AddEffect{.track = T(0), .kind = EffectKind::Eq});
  EXPECT_EQ(fails(p, op::AddEffect{.track = T(0), .kind = EffectKind::Eq}),
            "too many effects on a mixer track: the limit is 16");
  // The message names the kind of effect, because a refused effect has no id to point to.
  EXPECT_EQ(fails(p, op::AddEffect{.track = T(1), .kind = EffectKind::Filter, .params = {{"cutof", 1.0F}}}),
            "Filter has no parameter \"cutof\"");

  const Outcome m = ok(p, op::MoveEffect{EffectId("fx3"), 0});
  EXPECT_EQ(p.mixer.tracks[0]->effects[0].id.text(), "fx3");
  EXPECT_EQ(m.touched,
            (std::vector<ObjectRef>{ObjectRef::effect(EffectId("fx3")), ObjectRef::mixer_track(T(0))}));
  // Changing settings touches only the effect. Adding or moving one also touches the track, since
  // its chain of effects changes.
  const Outcome s = ok(p, op::SetEffect{EffectId("fx3"), false, {{"mix", 50.0F}}});
  EXPECT_EQ(s.touched, std::vector<ObjectRef>{ObjectRef::effect(EffectId("fx3"))});
  EXPECT_FALSE(p.mixer.tracks[0]->effects[0].enabled);
  EXPECT_EQ(p.mixer.tracks[0]->effects[0].params.at("mix"), 50.0F);
  EXPECT_EQ(fails(p, op::SetEffect{EffectId("fx99")}), "no effect \"fx99\"");
}

TEST(OpsMixer, CompressorSidechainsJoinTheRoutingCheck) {
  // A sidechain value is the track index plus 1: 3 means track 2, 20 means track 19 and 2 means
  // track 1. The first case fails because the compressor on track 2 would listen to its own track.
  Project p = song();
  EXPECT_EQ(
      fails(p, op::AddEffect{.track = T(2), .kind = EffectKind::Compressor, .params = {{"sidechain", 3.0F}}}),
      "sidechain: this would route the mixer in a loop (路由成环): Insert 3 (3) → Insert 3 (3)");
  // The master may listen to any track here without a loop, because it does not feed back into
  // one.
  ok(p, op::AddEffect{.track = master, .kind = EffectKind::Compressor, .params = {{"sidechain", 3.0F}}});
  ok(p, op::AddEffect{.track = T(0), .kind = EffectKind::Compressor});
  // The compressor on the master took fx1 and this one fx2, so the refused attempt above used up
  // no id.
  const EffectId comp("fx2");
  EXPECT_EQ(fails(p, op::SetEffect{comp, std::nullopt, {{"sidechain", 20.0F}}}), "no mixer track \"19\"");
  ok(p, op::SetEffect{comp, std::nullopt, {{"sidechain", 2.0F}}});  // listens to track 1
  // The sidechain already leads from track 1 into track 0. An output from track 0 to track 1
  // closes the circle, although no output or send runs the other way.
  EXPECT_EQ(
      fails(p, op::SetRouting{T(0), T(1)}),
      "output: this would route the mixer in a loop (路由成环): Insert 1 (1) → Insert 2 (2) → Insert 1 (1)");
}

TEST(OpsMixer, RemovingAnEffectRemovesItsAutomation) {
  Project p = song();
  ok(p, op::AddEffect{.track = T(1), .kind = EffectKind::Filter});
  const Outcome c =
      ok(p, op::AddAutomationClip{
                ParamTarget::effect(EffectId("fx1"), "cutoff"), 0, 0, std::nullopt, {}, std::nullopt});
  // The clip's id is taken from the first touched object. std::get throws if that is not a clip,
  // so the test fails here if the order of touched objects changes.
  const ClipId clip = std::get<objref::Clip>(c.touched[0].v).id;
  const Outcome o = ok(p, op::RemoveEffect{EffectId("fx1")});
  // The effect comes first, then the clip removed with it, then the track that held it.
  EXPECT_EQ(o.touched, (std::vector<ObjectRef>{ObjectRef::effect(EffectId("fx1")), ObjectRef::clip(clip),
                                               ObjectRef::mixer_track(T(1))}));
  EXPECT_TRUE(p.mixer.tracks[1]->effects.empty());
  EXPECT_TRUE(p.playlist.automation.empty());
}

TEST(OpsMixer, EditingOneTrackSharesTheOthers) {
  Project p = song();
  const Project before = p;
  ok(p, op::SetMixerTrack{.track = T(3), .pan = 0.5F});
  for (std::size_t i = 0; i < p.mixer.tracks.size(); ++i) {
    // Copying a project shares its tracks, and same() tells whether two handles still share. Only
    // track 3 may be separate after the edit.
    EXPECT_EQ(p.mixer.tracks[i].same(before.mixer.tracks[i]), i != 3);
  }
  EXPECT_TRUE(p.patterns[0].same(before.patterns[0]));
  // The snapshot must keep the old pan. If the edit wrote into the shared track, this would read
  // 0.5.
  EXPECT_EQ(before.mixer.tracks[3]->pan, 0);
}

}  // namespace
}  // namespace tavrin::model
