/*
 * Builds small projects with automation lanes and clips and checks how they become envelopes, from
 * ticks in the model to values at a position. The helpers make points and clips, and spans reduces
 * an envelope to its start and end pairs so that whole layouts can be compared in one line. The
 * first test follows one pan target as lanes, clips and mutes compete for it, the second checks
 * how targets resolve to indexes, and the last checks rounding and the step from ticks to samples
 * in a compiled plan.
 */
#include "engine/autoplan.hpp"

#include <gtest/gtest.h>

#include "engine/plan.hpp"
#include "fixtures.hpp"

namespace tavrin::engine {
namespace {

using test::project;

model::AutomationPoint pt(std::int64_t at, float v, model::CurveShape s = model::CurveShape::Linear) {
  return model::AutomationPoint{at, v, s, 0.0f};
}

model::PatternClip pclip(std::string id, std::size_t track, std::int64_t start, std::int64_t length) {
  model::PatternClip c;
  c.id = model::ClipId(id);
  c.pattern = model::PatternId("p1");
  c.track = track;
  c.start = start;
  c.length = length;
  return c;
}

model::AutomationClip aclip(std::string id, std::size_t track, std::int64_t start, std::int64_t length,
                            model::ParamTarget target, std::vector<model::AutomationPoint> points) {
  model::AutomationClip c;
  c.id = model::ClipId(id);
  c.track = track;
  c.start = start;
  c.length = length;
  c.target = std::move(target);
  c.points = std::move(points);
  return c;
}

const model::ParamTarget pan = model::ParamTarget::channel(model::ChannelId("ch1"), "pan");

// Drops the points and keeps only the half-open ranges, so a failed comparison shows which clip
// owns which stretch.
std::vector<std::pair<std::int64_t, std::int64_t>> spans(const Envelope& e) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const auto& s : e.segments) out.emplace_back(s.start, s.end);
  return out;
}

TEST(Automation, LaneRepeatsPerClipAndClipsOverride) {
  auto p = project(1, 0);
  model::AutomationLane lane;
  lane.target = pan;
  lane.points = {pt(0, -1.0f), pt(3840, 1.0f)};
  p.pattern_mut(0).automation = {lane};
  p.playlist.clips = {pclip("c1", 0, 0, 3840), pclip("c2", 0, 3840, 3840)};
  auto av = AutoValues::make(p, true, "p1");
  ASSERT_EQ(av.targets.size(), 1u);
  EXPECT_EQ(spans(av.envelopes[0]),
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3840}, {3840, 7680}}));
  // Each repetition has its origin at its clip's start.
  EXPECT_FLOAT_EQ(*envelope_value(av.envelopes[0], 1920), 0.5f);
  // Tick 5760 is 1920 ticks into the second clip, which gives the same midpoint as the first. The
  // envelope holds a normalized value: halfway between pan -1 and 1 is 0.5 here, and values_at
  // turns it back into pan 0.
  EXPECT_FLOAT_EQ(*envelope_value(av.envelopes[0], 3840 + 1920), 0.5f);
  EXPECT_FLOAT_EQ(av.values_at(1920)[0].second, 0.0f);
  // Before the first segment there is no value; after the last the end value holds.
  EXPECT_TRUE(av.values_at(-1).empty());
  // The segment's end is exclusive, so the held value is that of tick 3839: -1 + 2 * 3839 / 3840,
  // just short of 1.
  EXPECT_NEAR(av.values_at(100000)[0].second, 1.0f - 2.0f / 3840.0f, 1e-6);

  // A clip over the middle of the lane's span owns its span; the lane keeps the rest.
  p.playlist.automation = {aclip("a1", 1, 1000, 2000, pan, {pt(0, 0.5f, model::CurveShape::Hold)})};
  // The clip covers 1000 to 3000 and cuts the first repetition in two. The second repetition does
  // not overlap it and stays whole.
  av = AutoValues::make(p, true, "p1");
  EXPECT_EQ(spans(av.envelopes[0]), (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                        {0, 1000}, {1000, 3000}, {3000, 3840}, {3840, 7680}}));
  EXPECT_FLOAT_EQ(av.values_at(2000)[0].second, 0.5f);
  // A clip at the same start as a lane instance on another track wins.
  p.playlist.automation = {aclip("a1", 5, 3840, 100, pan, {pt(0, 0.25f, model::CurveShape::Hold)})};
  av = AutoValues::make(p, true, "p1");
  EXPECT_FLOAT_EQ(av.values_at(3840)[0].second, 0.25f);
  // Disabled clips and clips on muted tracks do not automate; the target stays.
  p.playlist.clips.clear();
  // The pattern clips are gone, so the disabled clip was the last thing that could give the target
  // a segment. The target is still listed, with an empty envelope.
  p.playlist.automation[0].enabled = false;
  av = AutoValues::make(p, true, "p1");
  ASSERT_EQ(av.targets.size(), 1u);
  EXPECT_TRUE(av.envelopes[0].segments.empty());
  p.playlist.automation[0].enabled = true;
  p.playlist.tracks[5].mute = true;
  EXPECT_TRUE(AutoValues::make(p, true, "p1").envelopes[0].segments.empty());
  // Pattern mode: the lane alone, over the pattern.
  av = AutoValues::make(p, false, "zz");
  // Pattern mode ignores the playlist: no pattern clip is left in it, yet the lane covers its 3840
  // ticks once.
  EXPECT_EQ(spans(av.envelopes[0]), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3840}}));
}

TEST(Automation, TargetsResolve) {
  auto p = project(1, 0);
  p.channels[0].mut().instrument = model::Instrument(model::Instrument::SynthPatch{"", {{"lfo_sync", 1.0f}}});
  p.track_mut(0).sends = {model::MixerSend{2, -3.0f, false}};
  model::EffectSlot d;
  d.id = model::EffectId("fx4");
  d.kind = model::EffectKind::Delay;
  d.params = {{"sync", 1.0f}};
  p.master_mut().effects = {d};
  auto lane = [](model::ParamTarget t) {
    model::AutomationLane l;
    l.target = std::move(t);
    l.points = {pt(0, 0.0f)};
    return l;
  };
  p.pattern_mut(0).automation = {
      lane(model::ParamTarget::mixer_track(model::MixerTrackRef::track(0), "send_2")),
      lane(model::ParamTarget::mixer_track(model::MixerTrackRef::master(), "pan")),
      lane(model::ParamTarget::instrument(model::ChannelId("ch1"), "lfo_div")),
      lane(model::ParamTarget::effect(model::EffectId("fx4"), "div")),
      lane(model::ParamTarget::channel(model::ChannelId("ch7"), "pan")),                // no such channel
      lane(model::ParamTarget::mixer_track(model::MixerTrackRef::track(0), "send_5")),  // no such send
  };
  const auto t = targets(p, effect_ids(p));
  // Six lanes go in and four targets come out, in lane order. The two that name a missing channel
  // and a missing send are dropped without shifting the meaning of the others.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].kind, 2);
  EXPECT_EQ(t[0].index, 0);
  EXPECT_EQ(t[0].send, 2);
  EXPECT_EQ(t[1].kind, 1);
  // The master has no strip index of its own and carries 0xFFFF instead.
  EXPECT_EQ(t[1].index, 0xFFFF);
  EXPECT_TRUE(t[1].is_pan);
  EXPECT_EQ(t[2].kind, 3);
  EXPECT_EQ(t[2].sync, 1);
  EXPECT_EQ(t[2].param_id, "lfo_div");
  EXPECT_EQ(t[3].kind, 4);
  EXPECT_EQ(t[3].index, 0);
  EXPECT_EQ(t[3].sync, 2);
  p.channels[0].mut().instrument = model::Instrument::synth();
  // The sync code depends on the instrument's current parameters: with lfo_sync on it was 1, and
  // the plain synth gives 0 for the same lane.
  EXPECT_EQ(targets(p, effect_ids(p))[2].sync, 0);
}

TEST(Automation, SteppedParameterRoundsAndPlanUsesSamples) {
  auto p = project(1, 1);
  model::AutomationLane l;
  l.target = model::ParamTarget::instrument(model::ChannelId("ch1"), "root");  // a stepped parameter
  l.points = {pt(0, 2.5f, model::CurveShape::Hold)};
  p.pattern_mut(0).automation = {l};
  const auto av = AutoValues::make(p, true, "p1");
  ASSERT_EQ(av.values_at(0).size(), 1u);
  // A stepped parameter takes whole values only, so the held 2.5 is read as 3.
  EXPECT_EQ(av.values_at(0)[0].second, 3.0f);
  Plan plan = compile(p, 48000, std::nullopt);
  ASSERT_EQ(plan.song_envelopes.size(), 1u);
  // The plan's envelopes count samples: 3840 ticks are four beats, two seconds at 120 BPM, so
  // 96000 samples at 48 kHz.
  EXPECT_EQ(spans(plan.song_envelopes[0]), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 96000}}));
}

}  // namespace
}  // namespace tavrin::engine
