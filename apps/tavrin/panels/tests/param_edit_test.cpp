// Parameter edits through the application state, typed values and the routing loop text.
#include "panels/param_edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dsp/presets.hpp"
#include "model/ops.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::params {
namespace {

using testing::count_calls;

// A song with a sampler channel "ch1", a synth channel "ch2", a delay "fx1" and an equalizer "fx2" on the
// first insert track.
model::Project song() {
  // The ids follow the order of the operations, so moving or inserting one changes which device
  // "ch1" or "fx2" names, and the Fixture below relies on those names.
  model::Project p = model::Project::create("Song");
  std::vector<model::Op> ops;
  ops.push_back(
      model::op::AddChannel{"Kick", model::Instrument::Sampler{"factory:drums/kick", {}}, {}, {}, {}});
  ops.push_back(model::op::AddChannel{"Lead", model::Instrument::synth(), {}, {}, {}});
  ops.push_back(model::op::AddEffect{model::MixerTrackRef::track(0), model::EffectKind::Delay, {}, {}, {}});
  ops.push_back(model::op::AddEffect{model::MixerTrackRef::track(0), model::EffectKind::Eq, {}, {}, {}});
  // An EXPECT because the ASSERT macros return without a value and cannot be used in a function
  // that returns a project.
  EXPECT_TRUE(model::apply_batch(p, std::move(ops)));
  return p;
}

// Holds a fresh application state for one test, with ready handles to the four devices. The order
// of members matters: s is bound to the state inside f, so f must be declared before it.
struct Fixture {
  testing::StateFixture f{song()};
  AppState& s = *f.state;
  const Device kick = Device::instrument(model::ChannelId("ch1"));
  const Device lead = Device::instrument(model::ChannelId("ch2"));
  const Device delay = Device::effect(model::EffectId("fx1"));
  const Device eq = Device::effect(model::EffectId("fx2"));

  std::size_t steps() const { return s.doc.history.undo_entries().size(); }
  // Needs at least one undo entry, since back() on an empty list is undefined; call it only after
  // an edit that was recorded.
  std::string last_label() const { return s.doc.history.undo_entries().back().label; }
  // Dereferences the lookup directly, so it is meant for devices and ids that exist in the song.
  float value(const Device& d, std::string_view id) const { return *device_value(s.project(), d, id); }
};

TEST(ParamEdit, SetParamSanitizesLabelsAndSkipsUnchangedValues) {
  Fixture x;
  // The root is a whole-number parameter, so 61.4 is stored as 61 before the value is compared or
  // recorded.
  EXPECT_TRUE(set_param(x.s, x.kick, "root", std::nullopt, 61.4f));
  EXPECT_EQ(x.value(x.kick, "root"), 61);
  EXPECT_EQ(x.last_label(), "调整根音");
  EXPECT_EQ(x.steps(), 1u);

  EXPECT_FALSE(set_param(x.s, x.kick, "root", std::nullopt, 61));  // already stored
  EXPECT_TRUE(set_param(x.s, x.kick, "root", std::nullopt, NAN));  // the default
  EXPECT_EQ(x.value(x.kick, "root"), 60);
  // The gain of a band ends at 18, so 99 is clamped and still counts as a successful edit.
  EXPECT_TRUE(set_param(x.s, x.eq, "b1_gain", std::nullopt, 99));
  EXPECT_EQ(x.value(x.eq, "b1_gain"), 18);
  EXPECT_EQ(x.last_label(), "调整增益");
  // One step each for 61, the default 60 and the gain. The repeated 61 returned false and added
  // nothing.
  EXPECT_EQ(x.steps(), 3u);

  // An id the sampler does not have, a missing channel and a missing effect all return false and
  // leave the history alone.
  EXPECT_FALSE(set_param(x.s, x.kick, "cutoff", std::nullopt, 1));
  EXPECT_FALSE(set_param(x.s, Device::instrument(model::ChannelId("ch9")), "root", std::nullopt, 1));
  EXPECT_FALSE(set_param(x.s, Device::effect(model::EffectId("fx9")), "mix", std::nullopt, 1));
  EXPECT_EQ(x.steps(), 3u);
}

TEST(ParamEdit, LiveEditsOfOneGestureAreOneStepAndSendOnlyTheValue) {
  Fixture x;
  const Gesture g = x.s.begin_gesture();
  // Counted after the gesture has begun and before the first edit, so the later comparisons see
  // only what the edits and the end of the gesture send.
  const auto projects_before = count_calls(*x.f.calls, "set_project");
  EXPECT_TRUE(set_param(x.s, x.eq, "b2_freq", g, 500));
  EXPECT_TRUE(set_param(x.s, x.eq, "b2_freq", g, 700));
  EXPECT_EQ(x.steps(), 1u);
  EXPECT_EQ(x.last_label(), "调整频率");
  // During the gesture the last call carries just the id and the new value; the whole project
  // follows once, when the gesture ends.
  EXPECT_EQ(x.f.calls->back(), "set_param b2_freq 700");
  EXPECT_EQ(count_calls(*x.f.calls, "set_project"), projects_before);
  x.s.end_gesture();
  EXPECT_EQ(count_calls(*x.f.calls, "set_project"), projects_before + 1);
}

TEST(ParamEdit, DelayTimeFollowsTheSyncedDivision) {
  Fixture x;
  // Sync is switched off first so that the division can change without moving the time, which
  // stays at 333.
  ASSERT_TRUE(set_param(x.s, x.delay, "sync", std::nullopt, 0));
  ASSERT_TRUE(set_param(x.s, x.delay, "div", std::nullopt, 2));  // 1/8D, not synced: time unchanged
  EXPECT_EQ(x.value(x.delay, "time"), 333);
  // Turning sync on derives the time from the stored division. At 120 BPM a beat lasts 500 ms, and
  // a dotted eighth is 0.75 of a beat, hence 375; the half note below is two beats, hence 1000.
  ASSERT_TRUE(set_param(x.s, x.delay, "sync", std::nullopt, 1));  // tempo 120
  EXPECT_EQ(x.value(x.delay, "time"), 375);
  ASSERT_TRUE(set_param(x.s, x.delay, "div", std::nullopt, 5));  // 1/2
  EXPECT_EQ(x.value(x.delay, "time"), 1000);
  // The step is named after the parameter that was edited, not after the time that followed it.
  EXPECT_EQ(x.last_label(), "调整拍值");

  // Written straight into the document, without an edit. At 1 BPM a beat lasts 60000 ms, so the
  // derived time ends at the upper limit of 2000.
  x.s.doc.project.tempo_bpm = 0;  // treated as 1 BPM, the time clamped
  ASSERT_TRUE(set_param(x.s, x.delay, "div", std::nullopt, 0));
  EXPECT_EQ(x.value(x.delay, "time"), 2000);
}

TEST(ParamEdit, SetParamsIsOneStepOrNothing) {
  Fixture x;
  // The id b1_gain appears twice and the later value wins, so 4 is stored. Both parameters share
  // one undo step under the given label.
  EXPECT_TRUE(set_params(x.s, x.eq, {{"b1_gain", 3}, {"b1_q", 2}, {"b1_gain", 4}}, "调整频段 1"));
  EXPECT_EQ(x.value(x.eq, "b1_gain"), 4);
  EXPECT_EQ(x.value(x.eq, "b1_q"), 2);
  EXPECT_EQ(x.last_label(), "调整频段 1");
  EXPECT_FALSE(set_params(x.s, x.eq, {{"b1_gain", 4}}, "x"));               // unchanged
  // The first entry is valid on its own; the check below that b2_gain is still 0 shows that
  // nothing of a failed list is applied.
  EXPECT_FALSE(set_params(x.s, x.eq, {{"b2_gain", 5}, {"nope", 1}}, "x"));  // unknown id stops all
  EXPECT_FALSE(set_params(x.s, x.eq, {}, "x"));
  EXPECT_EQ(x.value(x.eq, "b2_gain"), 0);
  EXPECT_EQ(x.steps(), 1u);
}

TEST(ParamEdit, SynthPresetReplacesTheWholeMap) {
  Fixture x;
  // Gives the synth a value of its own first, so that a preset merely merged into the old map
  // could leave it behind and fail the comparison of the whole instrument.
  ASSERT_TRUE(set_param(x.s, x.lead, "glide", std::nullopt, 300));
  const dsp::SynthPreset& preset = dsp::synth_presets()[0];
  apply_synth_preset(x.s, model::ChannelId("ch2"), preset);
  const model::Instrument& inst = x.s.project().channel(model::ChannelId("ch2"))->instrument;
  EXPECT_EQ(inst, preset.instrument());
  EXPECT_EQ(x.last_label(), "切换预置");
  EXPECT_EQ(x.steps(), 2u);
  apply_synth_preset(x.s, model::ChannelId("ch1"), preset);  // a sampler: nothing
  apply_synth_preset(x.s, model::ChannelId("ch7"), preset);
  EXPECT_EQ(x.steps(), 2u);
}

TEST(ParamEdit, TypedValues) {
  // An empty value means that the text must be refused. For sampler rows the effect field is only
  // a filler, because the table is then chosen by the device kind.
  struct Case {
    DeviceKind kind;
    model::EffectKind effect;  // when not an instrument
    std::string_view id;
    std::string_view text;
    std::optional<float> value;
  };
  const DeviceKind sampler{true, 0};
  auto fxk = [](model::EffectKind k) { return DeviceKind{false, static_cast<std::uint8_t>(k)}; };
  using K = model::EffectKind;
  // Suffixes scale to the unit of the parameter: "2k" is 2000 Hz, and "500ms" is 0.5 for a decay
  // kept in seconds. Numbers beyond the range are clamped, as "30k" to 20000, but 1e40 does not
  // fit a float and is refused. The note name "G#9" would be 128 and is refused too, not clamped.
  const std::vector<Case> cases = {
      {fxk(K::Eq), K::Eq, "b1_freq", "2k", 2000},
      {fxk(K::Eq), K::Eq, "b1_freq", "1.5 kHz", 1500},
      {fxk(K::Eq), K::Eq, "b1_freq", "440hz", 440},
      {fxk(K::Eq), K::Eq, "b1_freq", "\u3000 440 Hz ", 440},
      {fxk(K::Eq), K::Eq, "b1_freq", "1e3", 1000},
      {fxk(K::Eq), K::Eq, "b1_freq", "30k", 20000},  // clamped
      {fxk(K::Eq), K::Eq, "b1_freq", "1e40", std::nullopt},
      {fxk(K::Eq), K::Eq, "b1_freq", "inf", std::nullopt},
      {fxk(K::Eq), K::Eq, "b1_freq", "NaN", std::nullopt},
      {fxk(K::Eq), K::Eq, "b1_freq", "", std::nullopt},
      {fxk(K::Eq), K::Eq, "b1_freq", "abc", std::nullopt},
      {sampler, K::Eq, "level", "−3,5 dB", -3.5f},
      {sampler, K::Eq, "level", "-3，5db", -3.5f},
      {fxk(K::Delay), K::Delay, "time", "1.5s", 1500},
      {fxk(K::Delay), K::Delay, "time", "250ms", 250},
      {fxk(K::Delay), K::Delay, "time", "s", std::nullopt},
      {fxk(K::Reverb), K::Reverb, "decay", "500ms", 0.5f},
      {fxk(K::Reverb), K::Reverb, "decay", "2s", 2},
      {sampler, K::Eq, "tune", "7st", 7},
      {sampler, K::Eq, "tune", "7半音", 7},
      {sampler, K::Eq, "tune", "+7", 7},
      {sampler, K::Eq, "tune", "3.6", 4},  // whole numbers only
      {sampler, K::Eq, "fine", "-12 cent", -12},
      {sampler, K::Eq, "fine", "-12ct", -12},
      {fxk(K::Compressor), K::Compressor, "ratio", "4:1", 4},
      {sampler, K::Eq, "start", "50%", 50},
      {sampler, K::Eq, "root", "C4", 60},
      {sampler, K::Eq, "root", "a#3", 58},
      {sampler, K::Eq, "root", "Bb3", 58},
      {sampler, K::Eq, "root", "B♭3", 58},
      {sampler, K::Eq, "root", "C♯4", 61},
      {sampler, K::Eq, "root", "C-1", 0},
      {sampler, K::Eq, "root", "G9", 127},
      {sampler, K::Eq, "root", "G#9", std::nullopt},
      {sampler, K::Eq, "root", "H4", std::nullopt},
      {sampler, K::Eq, "root", "60", 60},
      {fxk(K::Delay), K::Delay, "mode", "ping pong", 1},
      {fxk(K::Delay), K::Delay, "mode", "PING_PONG", 1},
      {fxk(K::Delay), K::Delay, "mode", "乒乓", 1},
      {fxk(K::Delay), K::Delay, "mode", "Stereo", 0},
      {fxk(K::Delay), K::Delay, "mode", "1", 1},
      {fxk(K::Delay), K::Delay, "mode", "7", 1},  // clamped to the last choice
      {fxk(K::Delay), K::Delay, "mode", "mono", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto table = c.kind.is_instrument ? model::sampler_params() : model::effect_params(c.effect);
    const model::ParamDesc* desc = model::find_param(table, c.id);
    // Stops the test before the descriptor is dereferenced in the next statement.
    ASSERT_NE(desc, nullptr) << c.id;
    EXPECT_EQ(typed_value(c.kind, *desc, c.text), c.value) << c.id << " «" << c.text << "»";
  }
}

TEST(ParamEdit, CommitTyped) {
  Fixture x;
  EXPECT_EQ(commit_typed(x.s, x.kick, "root", "c#4", true), TypedCommit::Accepted);
  EXPECT_EQ(x.value(x.kick, "root"), 61);
  EXPECT_EQ(x.last_label(), "调整根音");
  // Another spelling of the stored note is accepted although it changes nothing, which is why the
  // step count at the end is still 1.
  EXPECT_EQ(commit_typed(x.s, x.kick, "root", "C♯4", true), TypedCommit::Accepted);  // stored already
  EXPECT_EQ(commit_typed(x.s, x.kick, "root", "x", true), TypedCommit::Refused);
  // For the same unreadable text the last argument decides the outcome: true gives Refused, false
  // gives Dropped.
  EXPECT_EQ(commit_typed(x.s, x.kick, "root", "x", false), TypedCommit::Dropped);
  EXPECT_EQ(commit_typed(x.s, x.kick, "nope", "1", true), TypedCommit::Refused);
  EXPECT_EQ(x.steps(), 1u);
}

TEST(ParamEdit, RoutingLoopNamesTheTracks) {
  Fixture x;
  // Track 0 now feeds track 1, which is the route the first query below would close into a loop.
  ASSERT_TRUE(x.s.edit(
      model::op::SetRouting{model::MixerTrackRef::track(0), model::MixerTrackRef::track(1), {}}, "r"));
  const auto& tracks = x.s.project().mixer.tracks;
  const std::string a = tracks[0]->name;
  const std::string b = tracks[1]->name;
  // Asks about sending track 1 into track 0. The text starts at the sending track, follows the
  // existing route and ends where it began.
  EXPECT_EQ(routing_loop(tracks, 1, 0), "会成环：" + b + " → " + a + " → " + b);
  EXPECT_EQ(routing_loop(tracks, 2, 2), "会成环：" + tracks[2]->name + " → " + tracks[2]->name);
  // Track 2 does not lead back to track 0, so there is no loop to name.
  EXPECT_EQ(routing_loop(tracks, 0, 2), std::nullopt);
}

}  // namespace
}  // namespace tavrin::app::params
