// Target labels, new clips and lanes through the application state, and clip point commits.
#include "automation/create.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/curve.hpp"
#include "automation/labels.hpp"
#include "model/ops.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::automation {
namespace {

using model::ChannelId;
using model::EffectId;
using model::MixerTrackRef;
using model::ParamTarget;

// "Lead" (synth, ch1) with a reverb fx1 on insert track 2 "Bus" and a limiter fx2 on the master.
model::Project song() {
  // Only the channel, the track name and the two effects are added here; the pattern "p1" that
  // later tests place comes with Project::create. Those tests spell out ch1, fx1 and fx2, so the
  // reverb has to be added before the limiter: swapping the two would swap their ids and break the
  // effect labels.
  model::Project p = model::Project::create("Song");
  std::vector<model::Op> ops;
  ops.push_back(model::op::AddChannel{"Lead", model::Instrument::synth(), {}, {}, {}});
  ops.push_back(model::op::SetMixerTrack{MixerTrackRef::track(1), "Bus", {}, {}, {}, {}});
  ops.push_back(model::op::AddEffect{MixerTrackRef::track(1), model::EffectKind::Reverb, {}, {}, {}});
  ops.push_back(model::op::AddEffect{MixerTrackRef::master(), model::EffectKind::Limiter, {}, {}, {}});
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(model::apply_batch(p, std::move(ops)));
  return p;
}

TEST(Labels, OwnersAndParameters) {
  const model::Project p = song();
  struct Case {
    ParamTarget target;
    std::string label;
  };
  // Owners that can't be found fall back to their raw id (ch9, fx9), and a parameter with neither
  // a descriptor nor a known name becomes "参数". Track indices count from 0 and are shown plus one,
  // so "send_1" names 混音轨 2 and "send_+40" names 混音轨 41. A negative, missing, trailing-letter or
  // overflowing send number is no send at all and also ends as "参数".
  const std::vector<Case> cases = {
      {ParamTarget::channel(ChannelId("ch1"), "pan"), "Lead · 声像"},
      {ParamTarget::channel(ChannelId("ch1"), "gain_db"), "Lead · 音量"},
      {ParamTarget::channel(ChannelId("ch9"), "gain_db"), "ch9 · 音量"},
      {ParamTarget::instrument(ChannelId("ch1"), "osc2_wt_pos"), "Lead · 位置"},
      {ParamTarget::instrument(ChannelId("ch9"), "osc2_wt_pos"), "ch9 · 参数"},
      {ParamTarget::mixer_track(MixerTrackRef::master(), "fader_db"), "主输出 · 音量"},
      {ParamTarget::mixer_track(MixerTrackRef::master(), "width"), "主输出 · 参数"},
      {ParamTarget::mixer_track(MixerTrackRef::track(1), "pan"), "混音轨 2 Bus · 声像"},
      {ParamTarget::mixer_track(MixerTrackRef::track(70), "pan"), "混音轨 71 · 声像"},
      {ParamTarget::mixer_track(MixerTrackRef::track(0), "send_1"),
       "混音轨 1 " + p.mixer.tracks[0]->name + " · 发送 → 混音轨 2 Bus"},
      {ParamTarget::mixer_track(MixerTrackRef::track(0), "send_+40"),
       "混音轨 1 " + p.mixer.tracks[0]->name + " · 发送 → 混音轨 41"},
      {ParamTarget::mixer_track(MixerTrackRef::master(), "send_-1"), "主输出 · 参数"},
      {ParamTarget::mixer_track(MixerTrackRef::master(), "send_"), "主输出 · 参数"},
      {ParamTarget::mixer_track(MixerTrackRef::master(), "send_1x"), "主输出 · 参数"},
      {ParamTarget::mixer_track(MixerTrackRef::master(), "send_99999999999999999999999"), "主输出 · 参数"},
      {ParamTarget::effect(EffectId("fx1"), "send_1"), "混响（混音轨 2 Bus） · 发送 → 混音轨 2 Bus"},
      {ParamTarget::effect(EffectId("fx2"), "nonsense"), "限幅器（主输出） · 参数"},
      {ParamTarget::effect(EffectId("fx9"), "pan"), "fx9 · 声像"},
  };
  for (const Case& c : cases) EXPECT_EQ(target_label(p, c.target), c.label) << c.target.debug_text();
  EXPECT_EQ(param_label(p, ParamTarget::mixer_track(MixerTrackRef::master(), "fader_db")), "音量");
}

struct Fixture {
  // Declared first because members are initialised in order and `s` binds to the state that `f`
  // owns.
  testing::StateFixture f{song()};
  AppState& s = *f.state;
  const ParamTarget pan = ParamTarget::channel(ChannelId("ch1"), "pan");

  // The song is built before the state exists, so its own batch is not counted and a fresh fixture
  // starts at 0 steps.
  std::size_t steps() const { return s.doc.history.undo_entries().size(); }
  // Needs at least one undo entry; call it only after an edit has succeeded.
  std::string last_label() const { return s.doc.history.undo_entries().back().label; }
  std::string status() const { return s.status ? s.status->text : ""; }
};

TEST(Create, SongClipStartsAtThePlayheadBarOnTheFirstFreeTrack) {
  Fixture x;
  // Gives pan a value of its own, so the expected points prove that the new clip starts from the
  // channel's current setting.
  ASSERT_TRUE(x.s.edit(model::op::SetChannel{.channel = ChannelId("ch1"), .pan = 0.25f}, "pan"));
  // Track 1 is busy over bars 3..6, track 2 only before them.
  ASSERT_TRUE(x.s.edit(model::op::AddClip{model::PatternId("p1"), 0, 5 * 3840, {}}, "clip"));
  // This clip covers ticks 0 to 7680 and the new one starts at exactly 7680, so touching ends must
  // not count as an overlap. The clip on the first track starts at 19200, inside the new clip's
  // span of 7680 to 23040.
  ASSERT_TRUE(x.s.edit(model::op::AddClip{model::PatternId("p1"), 1, 0, 7680}, "clip"));
  // Tick 8914 rounds down to the bar line at 2 × 3840 = 7680.
  x.s.position = 2 * 3840 + 1234;  // inside bar 3
  ASSERT_TRUE(create(x.s, x.pan, true));
  ASSERT_EQ(x.s.project().playlist.automation.size(), 1u);
  const model::AutomationClip& c = x.s.project().playlist.automation[0];
  EXPECT_EQ(c.start, 7680);
  EXPECT_EQ(c.length, 4 * 3840);
  // Index 1, which the status text below shows as track 2.
  EXPECT_EQ(c.track, 1u);
  EXPECT_EQ(c.target, x.pan);
  // Point times count from the clip's start: the second sits at 15360, the clip's length, and not
  // at 23040 on the song's timeline.
  const model::AutomationPoint flat0{0, 0.25f, model::CurveShape::Linear, 0};
  const model::AutomationPoint flat1{4 * 3840, 0.25f, model::CurveShape::Linear, 0};
  EXPECT_EQ(c.points, (std::vector{flat0, flat1}));
  EXPECT_EQ(x.last_label(), "新建自动化片段");
  EXPECT_EQ(x.status(), "自动化片段 · Lead · 声像：在播放列表第 2 轨，在片段上画点");
}

TEST(Create, SongClipGoesPastTheLastTrackWhenAllAreBusy) {
  Fixture x;
  const std::size_t tracks = x.s.project().playlist.tracks.size();
  // Each clip starts at 11520, inside the four bars from tick 0 that the new clip needs, so no
  // existing track has room.
  for (std::size_t t = 0; t < tracks; ++t)
    ASSERT_TRUE(x.s.edit(model::op::AddClip{model::PatternId("p1"), t, 3840 * 3, {}}, "clip"));
  const ParamTarget fader = ParamTarget::mixer_track(MixerTrackRef::master(), "fader_db");
  ASSERT_TRUE(create(x.s, fader, true));
  const auto& autos = x.s.project().playlist.automation;
  ASSERT_EQ(autos.size(), 1u);
  EXPECT_EQ(autos[0].start, 0);
  // The clip lands on index `tracks`, one past the last, and the text counts from 1.
  EXPECT_EQ(x.status(),
            fmt::format("自动化片段 · 主输出 · 音量：在播放列表第 {} 轨，在片段上画点", tracks + 1));
}

TEST(Create, PatternLaneIsMadeOnceAndShownEveryTime) {
  Fixture x;
  // Cleared so that the check below can only pass if `create` selects the channel itself.
  x.s.selection.channel.reset();
  ASSERT_TRUE(create(x.s, x.pan, false));
  EXPECT_EQ(x.steps(), 1u);
  EXPECT_EQ(x.last_label(), "新建自动化");
  const model::AutomationLane* lane = x.s.project().automation_lane(model::PatternId("p1"), x.pan);
  ASSERT_NE(lane, nullptr);
  // The lane runs from tick 0 to the end of the pattern, unlike a song clip with its four bars.
  ASSERT_EQ(lane->points.size(), 2u);
  EXPECT_EQ(lane->points[1].at,
            pattern_length_ticks(*x.s.project().pattern(model::PatternId("p1")), x.s.project().meter));
  EXPECT_EQ(x.s.selection.channel, ChannelId("ch1"));
  EXPECT_EQ(x.s.lane_target, x.pan);

  // Again: no edit, but the lane is shown again.
  x.s.selection.channel.reset();
  // The target and the status are wiped as well, so the checks below see what the second call sets
  // and not what the first one left behind.
  x.s.lane_target.reset();
  x.s.say("");
  ASSERT_TRUE(create(x.s, x.pan, false));
  EXPECT_EQ(x.steps(), 1u);
  EXPECT_EQ(x.s.selection.channel, ChannelId("ch1"));
  EXPECT_EQ(x.s.lane_target, x.pan);
  EXPECT_EQ(x.status(), "自动化 · Lead · 声像：在钢琴卷帘下方的自动化轨里画点");
}

TEST(Create, RefusesWithoutDescriptorOrPattern) {
  Fixture x;
  EXPECT_FALSE(create(x.s, ParamTarget::channel(ChannelId("ch9"), "pan"), false));
  EXPECT_FALSE(create(x.s, ParamTarget::instrument(ChannelId("ch1"), "no_such_param"), true));
  // The target is valid this time, so the refusal can only come from the selected pattern, which
  // doesn't exist.
  x.s.selection.pattern = model::PatternId("p42");
  EXPECT_FALSE(create(x.s, x.pan, false));
  // A refusal leaves no trace: no undo step and no lane on show.
  EXPECT_EQ(x.steps(), 0u);
  EXPECT_FALSE(x.s.lane_target);
}

TEST(Commit, PointsEditOnlyWhenChanged) {
  Fixture x;
  ASSERT_TRUE(create(x.s, x.pan, true));
  // A copy, since the commits below change the project while the old points are still being
  // compared and passed in.
  const model::AutomationClip clip = x.s.project().playlist.automation[0];
  EXPECT_FALSE(commit_points(x.s, clip.id, clip.points));  // an unchanged drag makes no step
  EXPECT_EQ(x.steps(), 1u);
  EXPECT_TRUE(commit_points(x.s, clip.id, removed(clip.points, 0), kRemovePointLabel));
  EXPECT_EQ(x.last_label(), "删除自动化点");
  EXPECT_EQ(x.s.project().playlist.automation[0].points.size(), 1u);
  // An unknown clip id is refused, even with usable points.
  EXPECT_FALSE(commit_points(x.s, model::ClipId("c999"), clip.points));
}

}  // namespace
}  // namespace tavrin::app::automation
