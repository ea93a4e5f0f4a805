// The mix plan: step labels, the all-or-nothing builder, each rule on a hand-made measurement, the
// loudness search, the predicted master peak, and the plan's text and JSON.
#include "agent/mix/mix_plan.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "agent/kept_audio.hpp"
#include "agent/mix/mix_measures.hpp"
#include "agent/mix/mix_rules.hpp"
#include "model/ops_json.hpp"

namespace tavrin::agent::mix {
namespace {

using K = model::EffectKind;
namespace op = model::op;

// Strips are counted from zero here and from one in the plan's text, so track(0) is the strip that
// expected lines call m1.
model::MixerTrackRef track(std::size_t i) {
  return model::MixerTrackRef::track(i);
}

// A song whose mixer holds exactly the named insert tracks and an empty master.
model::Project mixer_of(std::initializer_list<std::string_view> names) {
  // A freshly created project may bring mixer content of its own. The tracks are cleared and the
  // master is replaced, so that a strip's index is its position in `names` and the first effect a
  // test adds gets the id fx1.
  model::Project p = model::Project::create("Song");
  p.mixer.tracks.clear();
  for (auto name : names) {
    model::MixerTrack t;
    t.name = std::string(name);
    p.mixer.tracks.emplace_back(std::move(t));
  }
  model::MixerTrack master;
  master.name = "Master";
  p.mixer.master = master;
  return p;
}

// Changes the project through the model's operations, as a plan does. ASSERT_TRUE in a helper
// returns only from the helper: a refused edit is reported, but the calling test goes on with the
// unchanged project.
void edit(model::Project& p, model::Op o) {
  ASSERT_TRUE(model::apply(p, std::move(o)).has_value());
}

// Effect ids run through the whole project in the order of these calls, whichever track they go
// to. The expected texts name effects by id, so moving or inserting a call changes which effect is
// fx1, fx2 and so on.
void add_fx(model::Project& p, model::MixerTrackRef t, K kind, model::ParamMap params = {}) {
  edit(p, op::AddEffect{t, kind, std::nullopt, true, std::move(params)});
}

// A stem measure whose band levels are `level` in `windows` windows of band `band`.
StripMeasure stem(std::size_t index, std::optional<double> lufs = -20.0) {
  StripMeasure m;
  m.index = index;
  m.report.loudness.integrated_lufs = lufs;
  // The pointer is set although it holds no frames: code that dereferences it finds an empty list,
  // not null. Tests that need samples replace it.
  m.audio = std::make_shared<const StemFrames>(std::vector<analyze::Frame>{});
  return m;
}
// Writes only windows `from` up to but not including `to`, in one band, so calls for several bands
// add up. Resizing keeps levels already written in the windows that remain; a test that wants a
// different pattern must clear them first. `to` must not exceed `total`, since the indexing is
// unchecked.
void active_in(StripMeasure& m, std::size_t band, double level, std::size_t from, std::size_t to,
               std::size_t total = 8) {
  m.envelopes.levels.resize(total);
  for (std::size_t w = from; w < to; ++w) m.envelopes.levels[w][band] = level;
}

struct Run {
  PlanState state;
  std::vector<Step> steps;
};

// Runs one rule on a started plan.
template <class F>
void run_rule(PlanState& state, F rule, std::string_view name, std::string_view label) {
  // The builder edits the state's scratch project directly. A second rule run on the same state
  // therefore sees what the first one changed, while the project the test passed in stays as it
  // was. A rule that fails returns here before any step is recorded.
  Builder b(state.scratch);
  auto r = rule(state, b);
  ASSERT_TRUE(r.has_value()) << r.error();
  finish_step(state.plan.steps, name, label, b);
}

// Every operation of the plan applies to the original project in step order.
void applies_cleanly(const model::Project& original, const std::vector<Step>& steps) {
  // One copy is carried through all the steps, so a step may use a track or an effect that an
  // earlier step created. Replaying on the original proves that the recorded operations alone are
  // enough, without the builder's scratch project.
  model::Project p = original;
  for (const Step& s : steps) {
    auto r = model::apply_batch(p, s.ops);
    // The error is read only on failure: calling error() on an expected that holds a value is
    // undefined.
    EXPECT_TRUE(r.has_value()) << s.label << ": " << (r ? "" : r.error().debug());
  }
}

// The label grows with the number of changed strips: no name gives just the rule, one or two names
// are written out, and three or more shrink to the first name and a count.
TEST(MixPlan, StepLabelsFromTheChangedNames) {
  model::Project p = mixer_of({"Pad"});
  struct Case {
    std::vector<std::string> names;
    std::string label;
  };
  const std::vector<Case> cases = {
      {{}, "混音 · 非低音轨高通"},
      {{"Pad"}, "混音 · 非低音轨高通 · Pad"},
      {{"Pad", "Lead"}, "混音 · 非低音轨高通 · Pad、Lead"},
      {{"Pad", "Lead", "Keys"}, "混音 · 非低音轨高通 · Pad 等 3 条"},
  };
  for (const Case& c : cases) {
    std::vector<Step> steps;
    Builder b(p);
    b.names = c.names;
    b.changes = {"line"};
    // Names and change lines alone do not make a step; an operation is needed. This first call
    // must also leave the builder's contents in place, because the second call, after the one
    // operation, expects the same names and changes in the step.
    finish_step(steps, "low_cut", "非低音轨高通", b);
    EXPECT_TRUE(steps.empty()) << "no operation, no step";
    ASSERT_TRUE(b.apply(op::SetMixerTrack{track(0), std::nullopt, -3.0f}).has_value());
    finish_step(steps, "low_cut", "非低音轨高通", b);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].label, c.label);
    EXPECT_EQ(steps[0].rule, "low_cut");
    EXPECT_EQ(steps[0].changes, std::vector<std::string>{"line"});
  }
}

// A group either applies whole or leaves no trace, in the project and in the recorded operations
// alike. Without that, a plan could hold half of a change, such as a new send track that no strip
// feeds.
TEST(MixPlan, BuilderGroupsAreAllOrNothing) {
  model::Project p = mixer_of({"Pad"});
  const model::Project before = p;
  Builder b(p);
  // The first operation is valid and the second names an effect that does not exist. The track
  // already added has to be taken back, so the mixer must end with its one strip.
  auto r = b.try_all({op::AddMixerTrack{std::string("混响")}, op::RemoveEffect{model::EffectId("fx9")}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "NotFound { kind: \"effect\", id: \"fx9\" }");
  EXPECT_EQ(p.mixer.tracks.size(), 1u);
  EXPECT_TRUE(b.ops.empty());
  ASSERT_FALSE(b.apply(op::RemoveEffect{model::EffectId("fx9")}).has_value());
  EXPECT_EQ(p, before);
  // track(1) exists only once the first operation of the group has run, so the group has to be
  // applied in order and cannot be checked up front against the starting project.
  ASSERT_TRUE(
      b.try_all({op::AddMixerTrack{std::string("混响")}, op::SetRouting{track(1), std::nullopt, true}}));
  EXPECT_EQ(b.ops.size(), 2u);
  EXPECT_TRUE(p.mixer.tracks[1]->is_send);
}

// Sorts five strips into those the rules may touch and those they leave alone. Only Keys is
// active. The send track has a stem but is neither active nor listed as skipped.
TEST(MixPlan, UntouchedStripsAndActiveStrips) {
  model::Project p = mixer_of({"Pad", "Lead", "Keys", "Empty", "Verb"});
  p.track_mut(0).mute = true;
  p.track_mut(1).mix_lock = true;
  // Lead is both locked and muted, and the skipped line gives only the lock as the reason: a strip
  // is listed once, with the lock ahead of the mute.
  p.track_mut(1).mute = true;
  p.track_mut(3).mute = true;  // neither channels nor a stem: not listed
  p.track_mut(4).is_send = true;
  Measurement m;
  for (std::size_t i : {0, 1, 2, 4}) m.stems.push_back(stem(i));
  PlanOptions o;
  PlanState s = start_plan(nullptr, p, o, m);
  EXPECT_EQ(s.active, std::vector<std::size_t>{2});
  EXPECT_EQ(s.plan.skipped, std::vector<std::string>{"没动：m1 \"Pad\"（静音）、m2 \"Lead\"（锁定）"});
  EXPECT_EQ(s.plan.target_lufs, std::make_pair(-15.0, -13.0));
}

// Covers three outcomes in one step: Pad needs a new send track, Lead shares the one just made for
// Pad, and Kick loses its delay and its send because low strips get neither. The existing Verb
// track is passed over as its reverb is not fully wet.
TEST(MixPlanRules, SendsMoveInsertsAndClearLowStrips) {
  model::Project p = mixer_of({"Pad", "Lead", "Kick", "Verb"});
  add_fx(p, track(0), K::Reverb, params({{"mix", 30}}));  // fx1
  add_fx(p, track(1), K::Reverb, params({{"mix", 30}}));  // fx2
  add_fx(p, track(2), K::Delay);                          // fx3
  add_fx(p, track(3), K::Reverb);                         // fx4, mix 22: not reusable
  edit(p, op::SetRouting{track(3), std::nullopt, true});
  edit(p, op::SetSend{track(2), 3, -6.0f, false});
  Measurement m;
  for (std::size_t i : {0, 1, 2}) m.stems.push_back(stem(i));
  PlanOptions o;
  PlanState s = start_plan(nullptr, p, o, m);
  run_rule(s, rule_sends, "sends", "混响和延迟改走发送");
  ASSERT_EQ(s.plan.steps.size(), 1u);
  const Step& step = s.plan.steps[0];
  EXPECT_EQ(step.label, "混音 · 混响和延迟改走发送 · Pad 等 3 条");
  EXPECT_EQ(
      step.changes,
      (std::vector<std::string>{
          "m1 \"Pad\"：新建发送轨 m5 \"混响\"；插入的混响 fx1（mix 30%）改成发送到 m5 \"混响\" -10.5 dB",
          "m2 \"Lead\"：插入的混响 fx2（mix 30%）改成发送到 m5 \"混响\" -10.5 dB",
          "m3 \"Kick\"：去掉插入的延迟 fx3（低频不加延迟）；删掉发到 m4 的发送（底鼓和低音不进混响 / "
          "延迟）"}));
  // The operations cover the new send track with its effect, two inserts turned into sends, and
  // the removal of Kick's insert and send. They are kept in one step, so they belong to one undo.
  EXPECT_EQ(step.ops.size(), 9u);
  const model::MixerTrack& send = *s.scratch.mixer.tracks[4];
  EXPECT_TRUE(send.is_send);
  ASSERT_EQ(send.effects.size(), 1u);
  // The send's effect must be fully wet: any dry signal would come back on top of the strip's own
  // output and make it louder.
  EXPECT_EQ(send.effects[0].param("mix"), 100.0f);
  ASSERT_EQ(s.scratch.mixer.tracks[0]->sends.size(), 1u);
  // The send level follows the insert's mix: 30% is 20·log10(0.30) ≈ −10.46 dB, which gives −10.5.
  EXPECT_EQ(s.scratch.mixer.tracks[0]->sends[0].level_db, -10.5f);
  EXPECT_TRUE(s.scratch.mixer.tracks[2]->sends.empty());
  applies_cleanly(p, s.plan.steps);
}

TEST(MixPlanRules, SendLevelKeepsALouderExistingSend) {
  model::Project p = mixer_of({"Pad", "Verb"});
  // A mix of 0% has no finite level in dB, so this case reaches the lower limit of −30 dB. Verb is
  // a send with the same kind of effect at 100%, so it is reused and no track is added.
  add_fx(p, track(0), K::Delay, params({{"mix", 0}}));
  add_fx(p, track(1), K::Delay, params({{"mix", 100}}));
  edit(p, op::SetRouting{track(1), std::nullopt, true});
  Measurement m;
  m.stems.push_back(stem(0));
  PlanOptions o;
  PlanState s = start_plan(nullptr, p, o, m);
  run_rule(s, rule_sends, "sends", "混响和延迟改走发送");
  ASSERT_EQ(s.plan.steps.size(), 1u);
  EXPECT_EQ(s.plan.steps[0].changes[0],
            "m1 \"Pad\"：插入的延迟 fx1（mix 0%）改成发送到 m2 \"Verb\" -30.0 dB");

  // The first plan worked on its own scratch copy, so `p` still has the insert fx1. With a send to
  // Verb already at −6 dB, the computed −30 dB must not turn it down.
  edit(p, op::SetSend{track(0), 1, -6.0f, false});
  PlanState again = start_plan(nullptr, p, o, m);
  run_rule(again, rule_sends, "sends", "混响和延迟改走发送");
  EXPECT_EQ(again.plan.steps[0].changes[0],
            "m1 \"Pad\"：插入的延迟 fx1（mix 0%）改成发送到 m2 \"Verb\" -6.0 dB");
}

TEST(MixPlanRules, LowCutAtTheHeadOfTheChain) {
  model::Project p = mixer_of({"Pad", "Snare", "Hat", "Lead"});
  add_fx(p, track(0), K::Eq);
  add_fx(p, track(3), K::Filter, params({{"type", 1}}));
  Measurement m;
  // Each pair is a strip's share of energy in the lowest band and that band's level in dB. Pad and
  // Snare are cut. Hat stays as it is with only 5%, and Lead, with the most low energy of the
  // four, is left alone because its chain already has a filter of type 1.
  const std::vector<std::pair<double, double>> low = {{0.3, -20}, {0.1, -30}, {0.05, -20}, {0.4, -10}};
  for (std::size_t i = 0; i < low.size(); ++i) {
    StripMeasure x = stem(i);
    x.report.bands[0].share = low[i].first;
    x.report.bands[0].level_db = low[i].second;
    m.stems.push_back(std::move(x));
  }
  PlanOptions o;
  PlanState s = start_plan(nullptr, p, o, m);
  // Roles and notes are set by hand after start_plan, since these strips have no channels to take
  // them from. Note 33 is 55 Hz in MIDI tuning, so Pad's cutoff of 40 Hz stays under its lowest
  // fundamental; Snare, with no note given, gets 100 Hz.
  s.strips[0].lowest_note = 33;
  s.strips[1].role = Role::Snare;
  s.strips[2].role = Role::Drums;
  run_rule(s, rule_low_cut, "low_cut", "非低音轨高通");
  ASSERT_EQ(s.plan.steps.size(), 1u);
  EXPECT_EQ(s.plan.steps[0].label, "混音 · 非低音轨高通 · Pad、Snare");
  EXPECT_EQ(s.plan.steps[0].changes,
            (std::vector<std::string>{
                "m1 \"Pad\"：链首加高通 40 Hz（24 dB/oct），原来 30% 的能量在 120 Hz 以下",
                "m2 \"Snare\"：链首加高通 100 Hz（24 dB/oct），原来 10% 的能量在 120 Hz 以下"}));
  const auto& chain = s.scratch.mixer.tracks[0]->effects;
  // The filter has to come before the existing EQ: it is inserted at the head of the chain, not
  // appended, so the later effects no longer receive the rumble.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].kind, K::Filter);
  EXPECT_EQ(chain[0].param("slope"), 1.0f);
  EXPECT_EQ(chain[0].param("cutoff"), 40.0f);
}

TEST(MixPlanRules, MonoLowEndAndCentredLowStrips) {
  model::Project p = mixer_of({"Bass", "Pad", "Sub", "Bass 2"});
  // All four strips get the same wide low end below, so only the pans and Sub's existing effect
  // make the results differ. Bass is centred, Pad keeps its pan of 0.5 as it is no low strip, and
  // Bass 2 at 0.03 is near enough to the centre to be left.
  edit(p, op::SetMixerTrack{track(0), std::nullopt, std::nullopt, 0.3f});
  edit(p, op::SetMixerTrack{track(1), std::nullopt, std::nullopt, 0.5f});
  edit(p, op::SetMixerTrack{track(3), std::nullopt, std::nullopt, 0.03f});
  // Sub already has its low end in mono, so it gets no second width effect and does not appear in
  // the step.
  add_fx(p, track(2), K::Width, params({{"mono_bass", 1}}));
  Measurement m;
  for (std::size_t i = 0; i < 4; ++i) {
    StripMeasure x = stem(i);
    x.low_end.level_db = -20.0;
    x.low_end.side_to_mid_db = -6.0;
    m.stems.push_back(std::move(x));
  }
  PlanOptions o;
  PlanState s = start_plan(nullptr, p, o, m);
  run_rule(s, rule_mono_low, "mono_low", "低频单声道");
  ASSERT_EQ(s.plan.steps.size(), 1u);
  // The count is of strips, not of change lines: Bass has two lines but is counted once, which
  // gives 3 for four lines.
  EXPECT_EQ(s.plan.steps[0].label, "混音 · 低频单声道 · Bass 等 3 条");
  EXPECT_EQ(
      s.plan.steps[0].changes,
      (std::vector<std::string>{"m1 \"Bass\"：加立体声宽度，120 Hz 以下单声道（原来侧/中 -6.0 dB）",
                                "m1 \"Bass\"：声像 +0.30 → 居中",
                                "m2 \"Pad\"：加立体声宽度，120 Hz 以下单声道（原来侧/中 -6.0 dB）",
                                "m4 \"Bass 2\"：加立体声宽度，120 Hz 以下单声道（原来侧/中 -6.0 dB）"}));
  EXPECT_EQ(s.scratch.mixer.tracks[0]->pan, 0.0f);
  EXPECT_EQ(s.scratch.mixer.tracks[1]->pan, 0.5f);
}

// A kick and a bass that sound together in the lowest band in all eight windows, which is the 100%
// in the expected texts. Tests alter `p` and `m` and then call run, which starts a fresh plan each
// time.
class KickBass : public ::testing::Test {
 protected:
  void SetUp() override {
    p = mixer_of({"Kick", "Bass"});
    // The kick's fader matters for the compressor's threshold. The expected −13 dB is the measured
    // peak with the fader taken out, less 12: −3 − (−2) − 12. Without the fader's part it would be
    // −15.
    edit(p, op::SetMixerTrack{track(0), std::nullopt, -2.0f});
    StripMeasure k = stem(0, -10.0);
    k.report.peak_db = -3.0;
    k.fundamental_hz = 52.0;
    active_in(k, 0, -20.0, 0, 8);
    StripMeasure b = stem(1, -14.0);
    active_in(b, 0, -20.0, 0, 8);
    m.stems = {k, b};
  }
  PlanState run(Ducking ducking) {
    PlanOptions o;
    o.ducking = ducking;
    PlanState s = start_plan(nullptr, p, o, m);
    // The role has to be set after start_plan, which builds the strips, and before the rule reads
    // it.
    s.strips[0].role = Role::Kick;  // also when the bass feeds it
    run_rule(s, rule_kick_bass, "kick_bass", "底鼓和低音避让");
    return s;
  }
  model::Project p;
  Measurement m;
};

// Each ducking choice must put exactly one effect on the bass and leave the reason in the text.
// The EQ variant takes its frequency from the kick's measured fundamental, 52 Hz; the compressor's
// sidechain value 1 goes with m1, the strip at index 0.
TEST_F(KickBass, EachDuckingMethod) {
  const std::string tail = "；原来和 m1 \"Kick\" 在低频同时响 100%";
  struct Case {
    Ducking ducking;
    std::string how;
    K kind;
    std::string_view param;
    float value;
  };
  const std::vector<Case> cases = {
      {Ducking::Sidechain, "加侧链压缩器，触发源 m1 \"Kick\"（阈值 -13 dB、6:1、起音 1 ms、释放 175 ms）",
       K::Compressor, "sidechain", 1},
      {Ducking::Volshaper, "加音量塑形 Pump 1/4（深度 70%），每拍让开底鼓", K::Volshaper, "depth", 70},
      {Ducking::Eq, "在底鼓的基频 52 Hz 挖 6 dB（Q 2）", K::Eq, "b2_freq", 52},
  };
  for (const Case& c : cases) {
    PlanState s = run(c.ducking);
    ASSERT_EQ(s.plan.steps.size(), 1u);
    EXPECT_EQ(s.plan.steps[0].label, "混音 · 底鼓和低音避让 · Bass");
    EXPECT_EQ(s.plan.steps[0].changes, std::vector<std::string>{"m2 \"Bass\"：" + c.how + tail});
    ASSERT_EQ(s.scratch.mixer.tracks[1]->effects.size(), 1u);
    const model::EffectSlot& fx = s.scratch.mixer.tracks[1]->effects[0];
    EXPECT_EQ(fx.kind, c.kind);
    EXPECT_EQ(fx.param(c.param), c.value);
  }
}

TEST_F(KickBass, ASidechainThatWouldCloseALoopFallsBackToTheVolumeShaper) {
  // The bass now feeds the kick's track, so the kick's output depends on the bass. A compressor on
  // the bass keyed by the kick would make each wait for the other. The volume shaper needs no
  // trigger signal, so it can still be used.
  edit(p, op::SetRouting{track(1), track(0), std::nullopt});
  PlanState s = run(Ducking::Sidechain);
  ASSERT_EQ(s.plan.steps.size(), 1u);
  EXPECT_EQ(
      s.plan.steps[0].changes[0],
      "m2 \"Bass\"：侧链会成环，改加音量塑形 Pump 1/4（深度 70%）；原来和 m1 \"Kick\" 在低频同时响 100%");
  EXPECT_EQ(s.scratch.mixer.tracks[1]->effects[0].kind, K::Volshaper);
}

TEST_F(KickBass, SkippedLines) {
  // A compressor on the bass that is already keyed by the kick means the work is done: the rule
  // reports it as skipped and does not add another.
  add_fx(p, track(1), K::Compressor, params({{"sidechain", 1}}));
  EXPECT_EQ(run(Ducking::Sidechain).plan.skipped,
            std::vector<std::string>{"kick_bass：m2 \"Bass\" 已经在底鼓响时让开了"});

  // Building the mixer anew drops that compressor; otherwise the rule would stop at the same
  // reason again and never look at the overlap.
  p = mixer_of({"Kick", "Bass"});
  m.stems[1].envelopes.levels.clear();
  // The bass sounds in windows 7 to 11 and the kick in 0 to 7, so they share only window 7. That
  // is one of the bass's five active windows, 20%, too little to duck for. The old levels are
  // cleared first because resizing would keep them.
  active_in(m.stems[1], 0, -20.0, 7, 12, 12);
  // Both envelopes need the same number of windows to be compared. The four windows added here
  // hold the default level, which does not count as sounding.
  m.stems[0].envelopes.levels.resize(12);
  PlanState s = run(Ducking::Sidechain);
  EXPECT_TRUE(s.plan.steps.empty());
  EXPECT_EQ(s.plan.skipped, std::vector<std::string>{"kick_bass：m2 \"Bass\" 和底鼓在低频很少同时响（20%）"});

  // A kick strip without a measured loudness is not used as the kick, even though its role is set.
  m.stems[0].report.loudness.integrated_lufs.reset();
  EXPECT_EQ(run(Ducking::Sidechain).plan.skipped, std::vector<std::string>{"kick_bass：没有单独一条底鼓轨"});
}

TEST(MixPlanRules, MaskingCutsTheQuieterStrip) {
  model::Project p = mixer_of({"Pad", "Lead", "Keys"});
  Measurement m;
  // Each pair is a strip's loudness and its level in band 2 in every window. Pad and Lead are 2 dB
  // apart there and so compete; Pad is the quieter one and takes the cut. Keys has the same
  // overall band level as the others, so it is the window levels that keep it out.
  const std::vector<std::pair<double, double>> loud = {{-18, -20}, {-16, -18}, {-17, -40}};
  for (std::size_t i = 0; i < loud.size(); ++i) {
    StripMeasure x = stem(i, loud[i].first);
    x.report.bands[2].share = 0.5;
    x.report.bands[2].level_db = -20.0;
    active_in(x, 2, loud[i].second, 0, 8);
    m.stems.push_back(std::move(x));
  }
  PlanOptions o;
  PlanState s = start_plan(nullptr, p, o, m);
  run_rule(s, rule_masking, "masking", "频段避让");
  ASSERT_EQ(s.plan.steps.size(), 1u);
  // Pad–Keys and Lead–Keys are 20 dB and more apart; the cut Pad is not cut twice.
  EXPECT_EQ(s.plan.steps[0].changes,
            std::vector<std::string>{
                "m1 \"Pad\"：在 1000 Hz 挖 3 dB（Q 1.4），给 m2 \"Lead\" 让出 mid；它们同时响 100%"});
  const model::EffectSlot& eq = s.scratch.mixer.tracks[0]->effects.at(0);
  EXPECT_EQ(eq.param("b2_freq"), 1000.0f);
  EXPECT_EQ(eq.param("b2_gain"), -3.0f);
}

// The rule completes the chain and keeps what is there: an empty master gets the missing effects,
// Trap adds saturation before the limiter, a complete chain in the wrong order is only reordered,
// and a limiter ceiling above −1 dB is brought down to it.
TEST(MixPlanRules, MasterChain) {
  struct Case {
    std::vector<std::pair<K, model::ParamMap>> chain;
    Style style;
    std::vector<std::string> changes;
    std::vector<K> after;
  };
  const std::vector<Case> cases = {
      {{},
       Style::Streaming,
       {"master：加EQ（平直：频段占比没有问题，留给人微调）、多段压缩（温和粘合）、限幅器（上限 −1 dB）"},
       {K::Eq, K::Multiband, K::Limiter}},
      {{},
       Style::Trap,
       {"master：加EQ（平直：频段占比没有问题，留给人微调）、多段压缩（温和粘合）、磁带饱和（软削波，驱动 6 "
        "dB）、限幅器（上限 −1 dB）"},
       {K::Eq, K::Multiband, K::Saturation, K::Limiter}},
      {{{K::Limiter, {}}, {K::Eq, {}}, {K::Multiband, {}}},
       Style::Streaming,
       {"master：链的顺序改成 EQ → 多段 → 限幅器"},
       {K::Eq, K::Multiband, K::Limiter}},
      {{{K::Eq, {}}, {K::Multiband, {}}, {K::Limiter, params({{"ceiling", -0.3f}})}},
       Style::Streaming,
       {"master：限幅器 fx3 的上限改成 −1 dB"},
       {K::Eq, K::Multiband, K::Limiter}},
  };
  for (const Case& c : cases) {
    model::Project p = mixer_of({"Pad"});
    for (const auto& [kind, params] : c.chain) add_fx(p, model::MixerTrackRef::master(), kind, params);
    Measurement m;
    // These shares give the rule no reason to shape the tone, so an added EQ stays flat and the
    // texts can say so.
    m.master.bands[1].share = 0.2;
    m.master.bands[4].share = 0.1;
    PlanOptions o;
    o.style = c.style;
    PlanState s = start_plan(nullptr, p, o, m);
    run_rule(s, rule_master, "master", "母带链");
    ASSERT_EQ(s.plan.steps.size(), 1u);
    EXPECT_EQ(s.plan.steps[0].label, "混音 · 母带链 · 主输出");
    EXPECT_EQ(s.plan.steps[0].changes, c.changes);
    std::vector<K> kinds;
    for (const auto& slot : s.scratch.mixer.master->effects) kinds.push_back(slot.kind);
    EXPECT_EQ(kinds, c.after);
    // Holds for each case, whether the limiter was added, moved or corrected. It reads the first
    // enabled limiter, since a bypassed one would protect nothing.
    EXPECT_EQ(first_enabled(s.scratch.mixer.master->effects, K::Limiter)->param("ceiling"), -1.0f);
    applies_cleanly(p, s.plan.steps);
  }
  model::Project locked = mixer_of({"Pad"});
  // A locked master stops both rules that would change it. Each leaves its own skipped line, in
  // the order the rules ran, and an empty measurement is enough to get there.
  locked.master_mut().mix_lock = true;
  PlanOptions o;
  PlanState s = start_plan(nullptr, locked, o, Measurement{});
  run_rule(s, rule_master, "master", "母带链");
  run_rule(s, rule_loudness, "loudness", "响度对标 -14 LUFS");
  EXPECT_TRUE(s.plan.steps.empty());
  EXPECT_EQ(s.plan.skipped, (std::vector<std::string>{"master：主输出被锁定", "loudness：主输出被锁定"}));
}

// The loudness rule works by moving a limiter's threshold. With no limiter it has nothing to move,
// so it points to the master rule and predicts no loudness.
TEST(MixPlanRules, LoudnessWithoutLimiterIsSkipped) {
  model::Project p = mixer_of({"Pad"});
  PlanOptions o;
  PlanState s = start_plan(nullptr, p, o, Measurement{});
  run_rule(s, rule_loudness, "loudness", "响度对标 -14 LUFS");
  EXPECT_EQ(s.plan.skipped, std::vector<std::string>{"loudness：主输出没有限幅器（加上 master 规则）"});
  EXPECT_FALSE(s.plan.expected_lufs);
}

// A mix whose loudness follows the drive (output minus threshold) up to `ceiling_lufs`, with true peaks
// 0.3 dB under the limiter ceiling.
TrialRender responding(double quiet, double ceiling_lufs, int& renders) {
  // The numbers are captured by value but the counter by reference, so the counter must outlive
  // the returned function. The arguments are threshold, ceiling and multiband output: with quiet
  // −21, a threshold of −7 and no output gain, the result is −21 + 7 = −14 LUFS.
  return [=, &renders](double t, double c, double g) -> std::expected<Measured, std::string> {
    ++renders;
    return Measured{std::min(quiet + (g - t), ceiling_lufs), c - 0.3};
  };
}

TEST(MixPlanLoudness, TrialsMoveTheThresholdThenTheMultibandOutput) {
  struct Case {
    LoudnessStart start;
    double quiet;
    double ceiling_lufs;
    std::size_t trials;
    double threshold, output, lufs;
  };
  // In the first row the start threshold of −1 gives −20 LUFS, 6 dB short, so the second trial
  // uses −7. In the second row 15 dB are missing but the threshold may only go to −12, so the
  // multiband output supplies the other 4. The third row has the same gap and a floor of −24, so
  // the threshold alone covers it.
  const std::vector<Case> cases = {
      {{-1, -1, 0, false, -24}, -21, 0, 2, -7, 0, -14},
      {{-1, -1, 0, true, -12}, -30, 0, 2, -12, 4, -14},
      {{-1, -1, 0, true, -24}, -30, 0, 2, -16, 0, -14},
      // More drive stops helping at -16.5 LUFS: the search ends and keeps the least drive near the best.
      {{-1, -1, 0, false, -24}, -21, -16.5, 3, -7, 0, -16.5},
  };
  for (const Case& c : cases) {
    int renders = 0;
    auto trials = loudness_trials(c.start, -14.0, responding(c.quiet, c.ceiling_lufs, renders));
    ASSERT_TRUE(trials.has_value());
    EXPECT_EQ(trials->size(), c.trials);
    // Each trial costs one render, so the search must not render a setting it does not record.
    EXPECT_EQ(renders, static_cast<int>(c.trials));
    auto kept = keep_trial(*trials, -14.0);
    ASSERT_TRUE(kept);
    EXPECT_DOUBLE_EQ(kept->threshold, c.threshold);
    EXPECT_DOUBLE_EQ(kept->output, c.output);
    EXPECT_DOUBLE_EQ(kept->lufs, c.lufs);
  }
  int renders = 0;
  // A mix with no measurable loudness is not an error: the search ends with an empty list, and
  // nothing is kept from it. A failed render, below, does end the search with its own message.
  auto none = loudness_trials({}, -14.0, [&](double, double, double) -> std::expected<Measured, std::string> {
    ++renders;
    return Measured{};
  });
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(keep_trial(*none, -14.0));
  auto failed =
      loudness_trials({}, -14.0, [](double, double, double) -> std::expected<Measured, std::string> {
        return std::unexpected(std::string("渲染失败：boom"));
      });
  EXPECT_EQ(failed.error(), "渲染失败：boom");
}

TEST(MixPlanLoudness, KeptTrial) {
  // Both trials are 0.1 LU from the target, so loudness does not decide; the threshold of −7
  // drives the limiter less than −9.
  const std::vector<Trial> close = {{-14.1, -9, -1, 0, -1.2}, {-13.9, -7, -1, 0, -1.2}};
  EXPECT_DOUBLE_EQ(keep_trial(close, -14.0)->lufs, -13.9) << "the smaller drive wins";
  // The first trial hits the target exactly but its peak of −0.5 dBTP rules it out. The second
  // lies exactly on the limit of −0.95 and is accepted, so the limit is inclusive.
  const std::vector<Trial> peaks = {{-14.0, -9, -1, 0, -0.5}, {-15.0, -8, -1, 0, -0.95}};
  EXPECT_DOUBLE_EQ(keep_trial(peaks, -14.0)->lufs, -15.0) << "a true peak above -0.95 dBTP is not kept";
  const std::vector<Trial> hot = {{-14.0, -9, -1, 0, -0.5}, {-15.0, -8, -1, 0, -0.2}};
  EXPECT_DOUBLE_EQ(keep_trial(hot, -14.0)->lufs, -14.0) << "all trials count when none peaks low enough";
}

// Only Pad and Bus go straight to the master. Lead is routed into Bus and must not be added again.
// Bus gets a change of about +6 dB, which doubles 0.125 to 0.25; with Pad's 0.25 the sum is 0.5,
// about −6 dBFS.
TEST(MixPlanGain, PredictedPeakOfTheStemsThatFeedTheMaster) {
  model::Project p = mixer_of({"Pad", "Lead", "Bus"});
  edit(p, op::SetRouting{track(1), track(2), std::nullopt});
  auto constant = [](std::size_t index, float v, std::size_t n) {
    StripMeasure m = stem(index);
    // Left and right have opposite signs, so the peak has to be taken per channel on absolute
    // values: folding the frame to mono would give silence.
    m.audio = std::make_shared<const StemFrames>(std::vector<analyze::Frame>(n, analyze::Frame{v, -v}));
    return m;
  };
  const std::vector<StripMeasure> stems = {constant(0, 0.25f, 10), constant(1, 0.5f, 20),
                                           constant(2, 0.125f, 30)};
  auto peak = predicted_peak_db(stems, p, {{2, 20.0 * std::log10(2.0)}});
  ASSERT_TRUE(peak);
  EXPECT_NEAR(*peak, 20.0 * std::log10(0.5), 1e-9);
  // No stems, or only silent ones, give no prediction at all, since silence has no finite level in
  // dB.
  EXPECT_FALSE(predicted_peak_db({}, p, {}));
  EXPECT_FALSE(predicted_peak_db({constant(0, 0.0f, 10)}, p, {}));
  // A broken sample must not drive every fader to the floor.
  auto peak_nan = predicted_peak_db({constant(0, 0.25f, 10), constant(2, std::nanf(""), 10)}, p, {});
  ASSERT_TRUE(peak_nan);
  EXPECT_NEAR(*peak_nan, 20.0 * std::log10(0.25), 1e-9);
}

// A back end that renders whatever `fill` writes, at 48 kHz, and keeps every project it was asked for.
class ScriptedAudio : public AudioBackend {
 public:
  // Must be set before the first render: calling an empty std::function throws.
  std::function<void(const model::Project&, const RenderRequest&, engine::RenderResult&)> fill;
  std::vector<model::Project> seen;
  std::vector<RenderRequest> requests;

  std::string name() const override { return "scripted"; }
  std::expected<std::shared_ptr<const RenderedAudio>, std::string> render(const model::Project& project,
                                                                          const RenderRequest& request,
                                                                          const RenderPlace& place) override {
    // Project and request are stored together, so the same index in both lists belongs to one
    // render. The project is a copy, which lets a test inspect a temporary project that is gone by
    // the time plan returns.
    seen.push_back(project);
    requests.push_back(request);
    engine::RenderResult r;
    r.sample_rate = 48000;
    fill(project, request, r);
    // Taken after `fill` has run, so a script only writes samples and the length follows.
    r.length = r.audio.size();
    return keep_result(r, place);
  }
  std::expected<std::string, std::string> export_midi(const model::Project&,
                                                      const std::optional<model::PatternId>&) override {
    return std::unexpected(std::string("no"));
  }
  std::expected<PlayInfo, std::string> play(const model::Project&,
                                            std::optional<std::pair<model::Ticks, model::Ticks>>,
                                            const std::optional<model::PatternId>&, bool) override {
    return std::unexpected(std::string("no"));
  }
  std::expected<void, std::string> stop() override { return {}; }
  std::optional<std::filesystem::path> assets_root() const override { return std::nullopt; }
};

// Puts one clip of 3840 ticks on the playlist, for the tests that go through plan and have the
// song rendered instead of handing in a measurement.
model::Project placed(model::Project p) {
  p.playlist.clips.push_back(model::PatternClip{model::ClipId("clip1"), model::PatternId("p1"), 0, 0, 3840});
  return p;
}

TEST(MixPlanGain, FadersFollowTheHeadroomOfTheListeningCopy) {
  model::Project p = placed(mixer_of({"Pad", "Lead"}));
  add_fx(p, model::MixerTrackRef::master(), K::Limiter);
  // A fader away from zero and an enabled limiter make it visible that the listening copy
  // neutralises both. The headroom has to be read before the master stage, where a limiter would
  // hide the real peak.
  p.master_mut().fader_db = -3.0f;
  ScriptedAudio audio;
  // Two steady stems whose sum peaks at -1.2 dBFS; a steady level has no gated loudness, so no ratios.
  audio.fill = [](const model::Project&, const RenderRequest& request, engine::RenderResult& out) {
    // Each stem is half of the wanted sum: 10^(−1.2/20) ≈ 0.871, so each is about 0.435 and the
    // two together peak at −1.2 dBFS.
    const float half = static_cast<float>(std::pow(10.0, -1.2 / 20.0) / 2.0);
    out.audio.assign(48000, {2 * half, 2 * half});
    if (!request.stems) return;
    for (std::size_t i = 0; i < 2; ++i)
      out.stems.push_back(engine::Stem{"", std::vector<dsp::StereoFrame>(48000, {half, half}), i});
  };
  PlanOptions o;
  // A rule name that does not exist adds no step and does not make the plan fail.
  o.rules = {"gain", "nonsense"};
  auto made = plan(audio, p, o);
  ASSERT_TRUE(made.has_value()) << made.error();
  ASSERT_EQ(made->steps.size(), 1u);
  EXPECT_EQ(made->steps[0].label, "混音 · 增益配平 · Pad、Lead");
  // Going from −1.2 to −6 dBFS takes −4.8 dB, which the last line states. Each fader moves by
  // −5.0, so the fader values are rounded while the headroom figure is not.
  EXPECT_EQ(
      made->steps[0].changes,
      (std::vector<std::string>{"m1 \"Pad\"：推子 +0.0 → -5.0 dB（比例对，只跟着整体余量走）",
                                "m2 \"Lead\"：推子 +0.0 → -5.0 dB（比例对，只跟着整体余量走）",
                                "进主输出的峰值约 -1.2 dBFS，整体 -4.8 dB，留出 -6 dBFS 的余量给母带链"}));
  ASSERT_EQ(audio.seen.size(), 2u);
  const model::MixerTrack& listened = *audio.seen[1].mixer.master;
  EXPECT_EQ(listened.fader_db, 0.0f);
  EXPECT_FALSE(listened.effects[0].enabled);
  EXPECT_TRUE(audio.requests[1].stems);
  EXPECT_EQ(p.mixer.master->fader_db, -3.0f) << "the project handed in is never touched";
}

TEST(MixPlanLoudness, TheLimiterThresholdReachesTheTarget) {
  model::Project p = placed(mixer_of({"Pad"}));
  add_fx(p, model::MixerTrackRef::master(), K::Limiter);
  ScriptedAudio audio;
  // A 997 Hz tone 18 dB under the limiter threshold: -18 LUFS at the default threshold of -1 dB.
  audio.fill = [](const model::Project& project, const RenderRequest&, engine::RenderResult& out) {
    const float t = project.mixer.master->effects[0].param("threshold").value_or(0.0f);
    // Makes the tone's level follow the threshold as it would behind a limiter with make-up gain:
    // at −1 it is −18 dB, at −5 it is −14 dB. A 997 Hz sine in both channels reads about the same
    // in LUFS as its peak in dBFS, so the target needs a threshold of −5.
    const double a = std::pow(10.0, (-19.0 - t) / 20.0);
    // Two seconds at 48 kHz, long enough for gated loudness, which is measured in blocks of 400
    // ms.
    out.audio.resize(96000);
    for (std::size_t i = 0; i < out.audio.size(); ++i) {
      const auto v =
          static_cast<float>(a * std::sin(2.0 * std::numbers::pi * 997.0 * static_cast<double>(i) / 48000.0));
      out.audio[i] = {v, v};
    }
  };
  PlanOptions o;
  o.rules = {"loudness"};
  auto made = plan(audio, p, o);
  ASSERT_TRUE(made.has_value()) << made.error();
  ASSERT_EQ(made->steps.size(), 1u);
  const Step& step = made->steps[0];
  EXPECT_EQ(step.label, "混音 · 响度对标 -14 LUFS · 主输出");
  ASSERT_EQ(step.changes.size(), 2u);
  EXPECT_EQ(step.changes[0], "master：限幅器 fx1 阈值 -1.0 → -5.0 dB，上限 -1.0 → -1.0 dB");
  EXPECT_EQ(step.changes[1], "预计 -14.0 LUFS（目标 -14），真峰值 -14.0 dBTP");
  ASSERT_TRUE(made->expected_lufs);
  EXPECT_DOUBLE_EQ(*made->expected_lufs, -14.0);
  EXPECT_TRUE(made->expected_true_peak_db);
  EXPECT_TRUE(made->skipped.empty());
  ASSERT_EQ(audio.requests.size(), 3u) << "the stems render, then two trials";
  // The trials need only the finished mix, so they do not ask for stems.
  EXPECT_FALSE(audio.requests[1].stems);
}

Plan sample_plan() {
  Plan plan;
  plan.style = Style::Streaming;
  plan.style_reason = "你指定的";
  plan.target_lufs = window(Style::Streaming);
  return plan;
}

// The text adapts to what the plan holds: without steps it says there is nothing to do, a step
// without changes prints only its heading, and the expected line appears once a loudness is known,
// with n/a for a missing peak.
TEST(MixPlanText, Lines) {
  Plan plan = sample_plan();
  EXPECT_EQ(
      text(plan, false),
      "style streaming（你指定的）target -15…-13 LUFS\nnothing to do: no rule found anything to change");
  plan.steps.push_back(Step{"混音 · 母带链 · 主输出", {"master：加EQ", "b"}, {}, "master"});
  plan.steps.push_back(Step{"混音 · 增益配平", {}, {}, "gain"});
  plan.skipped = {"没动：m1 \"Pad\"（静音）", "loudness：主输出被锁定"};
  plan.expected_lufs = -14.3;
  EXPECT_EQ(text(plan, true),
            "style streaming（你指定的）target -15…-13 LUFS\n1. 混音 · 母带链 · 主输出（已做，一步撤销）\n   "
            "- master：加EQ\n   - b\n"
            "2. 混音 · 增益配平（已做，一步撤销）\nskipped: 没动：m1 \"Pad\"（静音）\nskipped: "
            "loudness：主输出被锁定\n"
            "expected: -14.3 LUFS, true peak n/a");
  plan.expected_true_peak_db = -1.0;
  // With the flag off, no step may claim to have been carried out, so the note about being done
  // and undone in one go has to be gone from the whole text.
  const std::string dry = text(plan, false);
  EXPECT_EQ(dry.find("已做"), std::string::npos);
  EXPECT_TRUE(dry.ends_with("\nexpected: -14.3 LUFS, true peak -1.0 dBTP")) << dry;
}

TEST(MixPlanText, Json) {
  Plan plan = sample_plan();
  plan.steps.push_back(
      Step{"混音 · 增益配平", {}, {op::SetMixerTrack{track(0), std::nullopt, -5.0f}}, "gain"});
  // The arguments after the plan are the number of applied steps, the dry-run flag and the
  // revision. The test also fixes the order of the keys, so adding or moving one changes the
  // expected list.
  const base::Json j = plan_json(plan, 0, true, 7);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"style", "style_reason", "target_lufs", "steps", "skipped",
                                            "expected_lufs", "expected_true_peak_db", "dry_run", "applied",
                                            "revision", "needs_human_listen"}));
  EXPECT_EQ(j["target_lufs"], base::Json::array({-15.0, -13.0}));
  // An unknown value is written as null and its key stays, so a reader finds the same keys in each
  // plan.
  EXPECT_TRUE(j["expected_lufs"].is_null());
  EXPECT_EQ(j["dry_run"], true);
  EXPECT_EQ(j["applied"], 0);
  EXPECT_EQ(j["revision"], 7);
  EXPECT_EQ(j["needs_human_listen"], true);
  const base::Json& step = j["steps"][0];
  // Doubled braces are literal ones for fmt; the single pair takes the operation. It is encoded
  // with op_json, so this test checks that the plan uses that encoding and does not repeat its
  // details.
  EXPECT_EQ(step.dump(), fmt::format(R"({{"rule":"gain","label":"混音 · 增益配平","changes":[],"ops":[{}]}})",
                                     model::op_json(plan.steps[0].ops[0]).dump()));
}

}  // namespace
}  // namespace tavrin::agent::mix
