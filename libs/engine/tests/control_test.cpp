/*
 * Checks the control side of the engine against a real processor, both on the test's thread. A
 * test installs a project or sends commands through the controller, lets the processor render a
 * block so that it takes what was queued, and then reads the log that the test instruments and
 * effects write. The log's 'p' entries are parameter changes and its 'n' entries are notes. Tests
 * clear it after the first block so that only the effects of the later step are counted.
 */
#include "engine/control.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace tavrin::engine {
namespace {

using test::factory;
using test::log;
using test::project;
using test::steps;

// Controller and processor made as one pair. Nothing runs in the background, so a queued command
// or install reaches the processor only when a test calls run, which makes the pending counts
// exact.
struct Rig {
  EnginePair e;
  test::TestFactory* f;
  explicit Rig(std::uint32_t rate = 48000) {
    auto fac = std::make_unique<test::TestFactory>();
    f = fac.get();
    e = engine_pair(rate, std::move(fac));
  }
  Controller& c() { return *e.controller; }
  Processor& p() { return *e.processor; }
  // Renders one block and throws the sound away; the call matters for what the processor takes
  // from its queue while it runs.
  void run(std::size_t n = 64) {
    std::vector<dsp::StereoFrame> out(n);
    e.processor->run(out);
  }
};

TEST(Controller, ReinstallReusesObjectsAndSendsNoChanges) {
  Rig r;
  auto p = project(2, 1, false);
  model::EffectSlot fx;
  fx.id = model::EffectId("fx1");
  fx.kind = model::EffectKind::Delay;
  p.track_mut(0).effects = {fx};
  r.c().install(p);
  EXPECT_EQ(r.c().generation(), 1u);
  EXPECT_EQ(r.c().instruments_built(), 2u);
  EXPECT_EQ(r.c().effects_built(), 1u);
  r.run();
  log().clear();
  r.c().install(p);
  // The generation rises with each install, even of an equal project, while the counts of built
  // objects stay where they were.
  EXPECT_EQ(r.c().generation(), 2u);
  EXPECT_EQ(r.c().instruments_built(), 2u);
  EXPECT_EQ(r.c().effects_built(), 1u);
  r.run();
  // No parameter is sent again for a reused object whose values are unchanged. Resending would
  // restart any smoothing an instrument does for nothing.
  EXPECT_TRUE(log().of('p').empty());
  // Only a preset change: the object is kept and the differing parameters are sent.
  auto q = p;
  auto& synth = std::get<model::Instrument::SynthPatch>(q.channels[0].mut().instrument.value);
  // The preset name alone must not cause a rebuild, so it changes together with one parameter, and
  // exactly that parameter is expected in the log.
  synth.preset = "Other";
  synth.params["flt_cutoff"] = 1234.0f;
  r.c().install(q);
  EXPECT_EQ(r.c().instruments_built(), 2u);
  r.run();
  const auto changes = log().of('p');
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].id, "flt_cutoff");
  EXPECT_EQ(changes[0].param, 1234.0f);
  // Synth to sampler builds a new instrument.
  q.channels[1].mut().instrument = model::Instrument(model::Instrument::Sampler{"x.wav", {}});
  r.c().install(q);
  // Two instruments from the first install plus the sampler; channel 0 keeps its synth object.
  EXPECT_EQ(r.c().instruments_built(), 3u);
}

TEST(Controller, SilentInstrumentWarnsOnce) {
  Rig r;
  auto p = project(1, 1);
  p.channels[0].mut().instrument = model::Instrument(model::Instrument::SoundFont{"gone.sf2", 0, 0, {}});
  r.c().install(p);
  EXPECT_EQ(r.c().warnings(),
            (std::vector<std::string>{"channel ch1 (Chan 1): missing asset: gone.sf2; it plays silence"}));
  r.run();
  r.c().install(p);
  EXPECT_TRUE(r.c().warnings().empty());
  // The silent replacement counts as built and is reused by the second install, which is why the
  // warning does not come back with it.
  EXPECT_EQ(r.c().instruments_built(), 1u);
}

TEST(Controller, DeriveTempoSyncedValues) {
  // The first argument of derive picks the rule: 2 fills a synced delay's "time" in milliseconds,
  // 1 fills a synced synth's "lfo_rate" in hertz. The same codes appear as the sync field of an
  // automation target.
  ParamList delay = resolve(model::effect_params(model::EffectKind::Delay), {{"sync", 1.0f}, {"div", 3.0f}});
  auto time = [](const ParamList& l) {
    for (auto& [k, v] : l)
      if (k == "time") return v;
    return -1.0f;
  };
  EXPECT_FLOAT_EQ(time(derive(2, delay, 120.0)), 500.0f);
  // This division is one beat: 60000 / 120 is 500 ms, and 60000 / 90 is 666.67 ms.
  EXPECT_NEAR(time(derive(2, delay, 90.0)), 666.67f, 0.01f);
  ParamList synth = resolve(model::synth_params(), {{"lfo_sync", 1.0f}, {"lfo_div", 4.0f}});
  for (auto& [k, v] : derive(1, synth, 120.0)) {
    if (k == "lfo_rate") {
      // One cycle takes four beats, two seconds at 120 BPM, so the rate is 0.5 Hz.
      EXPECT_FLOAT_EQ(v, 0.5f);
    }
  }
  ParamList off = resolve(model::effect_params(model::EffectKind::Delay), {{"sync", 0.0f}, {"div", 3.0f}});
  // With sync off the list comes back unchanged, so a time set by hand survives a tempo change.
  EXPECT_EQ(derive(2, off, 120.0), off);
}

TEST(Controller, StripParamTable) {
  // One row is a call and its result. "level" names the level parameter the target accepts, and a
  // strip with "gain_db" has neither "fader_db" nor sends. The target field counts only for
  // selector 4, a send.
  struct Case {
    std::string_view name, level;
    float value;
    bool ok;
    std::uint8_t selector;
    std::uint16_t target;
    float out;
  };
  const float nan = std::nanf("");
  for (const Case c : {
           Case{"gain_db", "gain_db", 10.0f, true, 0, 0, 6.0f},
           Case{"fader_db", "fader_db", nan, true, 0, 0, 0.0f},
           Case{"pan", "gain_db", -3.0f, true, 1, 0, -1.0f},
           Case{"mute", "fader_db", 0.3f, true, 2, 0, 0.3f},
           Case{"solo", "gain_db", 1.0f, true, 3, 0, 1.0f},
           Case{"send_3", "fader_db", -100.0f, true, 4, 3, -96.0f},
           Case{"send_+3", "fader_db", 0.0f, true, 4, 3, 0.0f},
           Case{"send_70000", "fader_db", 0.0f, false, 0, 0, 0.0f},
           Case{"send_", "fader_db", 0.0f, false, 0, 0, 0.0f},
           Case{"send_3", "gain_db", 0.0f, false, 0, 0, 0.0f},
           Case{"", "gain_db", 0.0f, false, 0, 0, 0.0f},
           Case{"fader_db", "gain_db", 0.0f, false, 0, 0, 0.0f},
       }) {
    // Values are limited rather than refused: a gain of 10 becomes 6, a send of -100 becomes -96
    // and NaN becomes 0. Names are strict: "send_70000" does not fit the 16-bit target and "send_"
    // has no number, so both give no result.
    const auto r = strip_param(c.value, c.name, c.level);
    ASSERT_EQ(r.has_value(), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(r->selector, c.selector) << c.name;
    EXPECT_EQ(r->send_target, c.target) << c.name;
    EXPECT_EQ(r->value, c.out) << c.name;
  }
}

TEST(Controller, SendRefusesUnknownTargets) {
  Rig r;
  auto p = project(1, 1);
  // With four tracks, track 7 is outside the plan, while ch1 and fx1 exist. Each command therefore
  // fails at one point only, either the target or the parameter name.
  p.mixer.tracks.resize(4);
  model::EffectSlot fx;
  fx.id = model::EffectId("fx1");
  fx.kind = model::EffectKind::Delay;
  p.track_mut(0).effects = {fx};
  r.c().install(p);
  // The install has not been taken by the processor yet, so the count need not be zero; what
  // matters is that refused commands leave it as it was.
  const std::size_t before = r.c().pending();
  struct Case {
    Command cmd;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Command::NoteOn{"ch9", 60, 100}, "no channel ch9 in the current plan"},
      {Command::SetParam{model::ParamTarget::mixer_track(model::MixerTrackRef::track(7), "pan"), 0.0f},
       "no mixer track 7 in the current plan"},
      {Command::SetParam{model::ParamTarget::channel(model::ChannelId("ch1"), "wobble"), 0.0f},
       "\"wobble\" is not a parameter of this target"},
      {Command::SetParam{model::ParamTarget::effect(model::EffectId("fx7"), "time"), 0.0f},
       "no effect fx7 in the current plan"},
      {Command::SetParam{model::ParamTarget::effect(model::EffectId("fx1"), "nope"), 0.0f},
       "\"nope\" is not a parameter of this target"},
      {Command::SetParam{model::ParamTarget::instrument(model::ChannelId("ch1"), "cutoff"), 0.0f},
       "\"cutoff\" is not a parameter of this target"},
  };
  for (const auto& c : cases) {
    const auto res = r.c().send(c.cmd);
    ASSERT_FALSE(res) << c.text;
    EXPECT_EQ(res.error().message(), c.text);
  }
  EXPECT_EQ(r.c().pending(), before);
}

TEST(Controller, NotesAreClampedAndParametersDiffed) {
  Rig r;
  auto p = project(1, 1);
  model::EffectSlot fx;
  fx.id = model::EffectId("fx1");
  fx.kind = model::EffectKind::Delay;
  fx.params = {{"sync", 1.0f}};
  p.track_mut(0).effects = {fx};
  r.c().install(p);
  r.run();
  log().clear();
  // Both numbers are out of range: key 200 is lowered to 127 and velocity 0 is raised to 1.
  ASSERT_TRUE(r.c().send(Command::NoteOn{"ch1", 200, 0}));
  // Changing "div" while synced sends both "div" and "time"; setting "time" while synced sends nothing.
  ASSERT_TRUE(r.c().send(Command::SetParam{model::ParamTarget::effect(model::EffectId("fx1"), "div"), 3.0f}));
  ASSERT_TRUE(
      r.c().send(Command::SetParam{model::ParamTarget::effect(model::EffectId("fx1"), "time"), 100.0f}));
  ASSERT_TRUE(
      r.c().send(Command::SetParam{model::ParamTarget::instrument(model::ChannelId("ch1"), "tune"), 99.0f}));
  r.run();
  const auto on = log().of('n');
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].key, 127);
  EXPECT_EQ(on[0].value, 1);
  const auto params = log().of('p');
  // Three entries from three parameter commands: "div" brings the derived "time" along, the direct
  // "time" command succeeds but changes no effective value, and "tune" arrives alone. At 120 BPM
  // this division is one beat, hence 500 ms.
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0].id, "div");
  EXPECT_EQ(params[1].id, "time");
  EXPECT_FLOAT_EQ(params[1].param, 500.0f);
  EXPECT_EQ(params[2].id, "tune");  // sanitized into its range
  EXPECT_LT(params[2].param, 99.0f);
}

TEST(Controller, LatencyCompensation) {
  Rig r;
  auto p = project(0, 0);
  model::EffectSlot lim;
  lim.id = model::EffectId("fx1");
  lim.kind = model::EffectKind::Limiter;
  p.track_mut(1).effects = {lim};
  r.c().install(p);
  EXPECT_EQ(r.c().latency(), 64u);
  // The track holds its own copy of the slot, so the new id applies to the master's limiter only.
  // The two sit one after the other in the signal path, and their 64 frames add up to 128.
  lim.id = model::EffectId("fx2");
  p.master_mut().effects = {lim};
  r.c().install(p);
  EXPECT_EQ(r.c().latency(), 128u);
  // A disabled effect's latency does not count.
  p.track_mut(1).effects[0].enabled = false;
  r.c().install(p);
  EXPECT_EQ(r.c().latency(), 64u);
}

TEST(Controller, FloodOfCommandsKeepsOrder) {
  Rig r;
  auto p = project(1, 1, false);
  r.c().install(p);
  r.run();
  log().clear();
  // The key carries the index modulo 128, so a lost, doubled or swapped note shows up as a wrong
  // key below.
  for (int i = 0; i < 3000; ++i)
    ASSERT_TRUE(r.c().send(Command::NoteOn{"ch1", static_cast<std::uint8_t>(i % 128), 100}));
  // More commands are sent than the processor can have taken, as it has not run since. The loop
  // then alternates rendering and flush, up to 40 rounds, until all notes are logged.
  EXPECT_GT(r.c().pending(), 0u);
  for (int k = 0; k < 40 && log().of('n').size() < 3000; ++k) {
    r.run();
    r.c().flush();
  }
  const auto on = log().of('n');
  ASSERT_EQ(on.size(), 3000u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(on[static_cast<std::size_t>(i)].key, i % 128);
  EXPECT_EQ(r.c().pending(), 0u);
}

TEST(Controller, SetPatternReinstallsOnChange) {
  Rig r;
  auto p = project(1, 1);
  r.c().install(p);
  r.c().set_pattern(std::nullopt);
  // No pattern was selected before either, so this call changes nothing and must not cost an
  // install.
  EXPECT_EQ(r.c().generation(), 1u);
  r.c().set_pattern(std::string("p1"));
  EXPECT_EQ(r.c().generation(), 2u);
  EXPECT_EQ(r.c().plan()->pattern_id, std::optional<std::string>("p1"));
}

// Without an audio thread, installs must not pile up: a newer install replaces the undelivered one.
TEST(Controller, InstallsDoNotPileUpWithoutAudioThread) {
  Rig r;
  auto p = project(4, 1);
  steps(p, "ch1", {0});
  for (int i = 0; i < 500; ++i) {
    // Every install differs in tempo, so each one is a real change, and the last one is
    // recognizable: 100 + 499 = 599.
    p.tempo_bpm = 100.0 + i;
    r.c().install(p);
    (void)r.c().send(Command::Play{0});
  }
  // 500 Play commands plus at most one waiting install.
  EXPECT_LE(r.c().pending(), 501u);
  // Four channels times two installs.
  EXPECT_LE(r.c().instruments_built(), 8u);  // the first and the replacing install's own
  // When the processor finally runs it ends up on the latest project.
  for (int i = 0; i < 10; ++i) {
    // Rendering takes the install, collect_garbage releases what the processor has given back, and
    // flush passes on what is still waiting. Several rounds are allowed because one may not be
    // enough.
    r.run(256);
    r.c().collect_garbage();
    r.c().flush();
  }
  EXPECT_EQ(r.p().generation(), r.c().generation());
  EXPECT_EQ(r.c().pending(), 0u);
  EXPECT_EQ(r.c().plan()->tempo_bpm, 599.0);
}

}  // namespace
}  // namespace tavrin::engine
