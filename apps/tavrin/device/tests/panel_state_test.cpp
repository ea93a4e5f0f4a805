// The panel's state and commands without a window, on a reverb, a compressor and a synthesizer: the
// parameters' knob laws (drags as one "调整{label}" step, Alt resets, typed text), the menu, the audition
// notes, bypass, presets, the sidechain sources and the shown flags.
#include "device/panel_state.hpp"

#include <gtest/gtest.h>

#include "device/laws.hpp"
#include "device/menus.hpp"
#include "device/tests/fixture.hpp"
#include "model/mixfx.hpp"
#include "panels/param_text.hpp"

namespace tavrin::app::device {
namespace {

using app::testing::count_calls;
using app::testing::StateFixture;
using namespace device::testing;

class PanelStateTest : public ::testing::Test {
 public:
  void SetUp() override { rig = build_rig(s()); }
  AppState& s() { return *f.state; }
  float stored(const Device& d, std::string_view key) { return *device_value(s().project(), d, key); }
  void show(const Device& d) { p.show(s(), d); }

  StateFixture f;
  Rig rig;
  PanelState p;
};

// The knob control's law of a parameter, driven as the control drives it: a drag's live writes under
// one gesture, the Alt-click's default, typed text.
TEST_F(PanelStateTest, ParamLawDragsResetsAndReadsTypedText) {
  const Device reverb = Device::effect(rig.reverb);
  const Device comp = Device::effect(rig.compressor);
  auto law = [&](const Device& d, std::string_view key) {
    return param_law(s().project(), d, key, [this, d, key = std::string(key)](const AppState& st) {
      return device::value(st.project(), d, p.automated, key);
    });
  };
  show(reverb);
  const auto room = law(reverb, "room");
  ASSERT_TRUE(room);
  EXPECT_EQ(room->id, "param:room");
  // 200 px is the whole range: 0..100 % room moves 25 % in 50 px; every move from the start, one step.
  const float start = *room->value(s());
  const Gesture g = s().begin_gesture();
  for (float y : {280.0f, 250.0f})
    room->write(s(), widgets::KnobWrite::Drag, g, room->drag(start, 300, y, false));
  s().end_gesture();
  EXPECT_FLOAT_EQ(stored(reverb, "room"), 90);
  EXPECT_EQ(steps(s()), 1u);
  EXPECT_EQ(last_label(s()), "调整" + params::label(false, 3, "room"));

  // Alt-click restores the default: the control sends nothing when the value is already there.
  show(comp);
  const auto ratio = law(comp, "ratio");
  EXPECT_FLOAT_EQ(ratio->rest, 4);
  EXPECT_EQ(ratio->value(s()), std::optional<float>(4));
  p.choose(s(), "ratio", 8);
  ratio->write(s(), widgets::KnobWrite::Reset, std::nullopt, ratio->rest);
  EXPECT_FLOAT_EQ(stored(comp, "ratio"), 4);
  EXPECT_EQ(steps(s()), 3u);
  EXPECT_EQ(last_label(s()), "调整比率");

  // The box's first text, and typed text read with units; unreadable text gives nothing.
  EXPECT_EQ(law(comp, "release")->typing_text(s()), "120");
  const auto threshold = law(comp, "threshold");
  EXPECT_EQ(threshold->typing_text(s()), "-18.0");
  EXPECT_FALSE(threshold->parse("abc"));
  EXPECT_EQ(threshold->parse("-24 dB"), std::optional<float>(-24));
  threshold->write(s(), widgets::KnobWrite::Typed, std::nullopt, -24);
  EXPECT_FLOAT_EQ(stored(comp, "threshold"), -24);
  EXPECT_EQ(steps(s()), 4u);
  EXPECT_FALSE(law(comp, "nope"));

  // Showing the same device again keeps the menu; another device closes it.
  p.menu = PanelMenu{MenuKind::Choice, "x", 0, 0};
  EXPECT_FALSE(p.show(s(), comp));
  EXPECT_TRUE(p.menu && p.busy());
  EXPECT_TRUE(p.escape());
  EXPECT_FALSE(p.menu);
  p.menu = PanelMenu{MenuKind::Choice, "x", 0, 0};
  show(reverb);
  EXPECT_FALSE(p.menu);
}

TEST_F(PanelStateTest, AuditionHeldLatchedAndStoppedOnEveryExit) {
  const Device synth = Device::instrument(rig.synth);
  auto& calls = *f.calls;
  show(synth);
  p.start_audition(s(), false);
  EXPECT_EQ(calls.back(), "note_on ch1 60 100");
  EXPECT_TRUE(p.busy());
  p.stop_audition(s());  // the release anywhere
  EXPECT_EQ(calls.back(), "note_off ch1 60");
  // Latched: stops on hidden and on another device.
  p.start_audition(s(), true);
  EXPECT_TRUE(p.audition);
  EXPECT_EQ(count_calls(calls, "note_off"), 1u);
  p.hidden(s());
  EXPECT_EQ(calls.back(), "note_off ch1 60");
  p.start_audition(s(), true);
  show(Device::effect(rig.reverb));
  EXPECT_EQ(count_calls(calls, "note_off"), 3u);
  // A sampler sounds its root; a deleted channel still gets its note off.
  show(Device::instrument(rig.sampler));
  (void)s().edit(model::op::SetInstrumentParams{rig.sampler, {{"root", 200.0f}}}, "x");
  p.start_audition(s(), true);
  EXPECT_EQ(calls.back(), "note_on ch2 127 100");
  (void)s().edit(model::op::RemoveChannel{rig.sampler}, "删除");
  p.state_changed(s());
  EXPECT_EQ(calls.back(), "note_off ch2 127");
  EXPECT_FALSE(p.device);
  // An effect never sounds.
  show(Device::effect(rig.reverb));
  EXPECT_FALSE(p.start_audition(s(), false));
}

TEST_F(PanelStateTest, BypassAndSidechainEdits) {
  show(Device::effect(rig.compressor));
  p.toggle_bypass(s());
  EXPECT_EQ(last_label(s()), "旁路效果");
  EXPECT_FALSE(p.effect(s())->enabled);
  p.toggle_bypass(s());
  EXPECT_EQ(last_label(s()), "启用效果");
  ASSERT_TRUE(s().undo());
  EXPECT_FALSE(p.effect(s())->enabled);

  // The compressor on track 3 (which feeds track 5): no own track, track 5 disabled with the loop.
  const auto rows = sidechain_rows(s().project(), rig.compressor);
  ASSERT_EQ(rows.size(), s().project().mixer.tracks.size());
  EXPECT_EQ(rows[0].label, "无（听自己的输入）");
  EXPECT_TRUE(rows[0].checked);
  for (const MenuRow& r : rows) EXPECT_NE(r.value, 3u);
  const MenuRow& five = rows[4];
  EXPECT_EQ(five.value, 5u);
  EXPECT_FALSE(five.enabled);
  EXPECT_TRUE(five.label.starts_with("5 · ")) << five.label;
  EXPECT_TRUE(five.label.ends_with("）")) << five.label;
  EXPECT_TRUE(rows[1].enabled);
  // On the master every track is listed and enabled.
  const auto master = sidechain_rows(s().project(), rig.master_comp);
  EXPECT_EQ(master.size(), s().project().mixer.tracks.size() + 1);
  for (const MenuRow& r : master) EXPECT_TRUE(r.enabled);

  p.set_sidechain(s(), 2);
  EXPECT_EQ(sidechain_text(s().project(), rig.compressor),
            s().project().mixer.tracks[1]->name + " · 混音轨 2");
  EXPECT_TRUE(sidechain_rows(s().project(), rig.compressor)[2].checked);
  // A source past the last track (tracks removed since) names only the number.
  s().doc.project.track_mut(2).effects[0].params["sidechain"] = 40;
  EXPECT_EQ(sidechain_text(s().project(), rig.compressor), "混音轨 40");
}

TEST_F(PanelStateTest, SynthPresetsModifiedAndSteppingAroundBothEnds) {
  const auto presets = dsp::synth_presets();
  const std::size_t n = presets.size();
  show(Device::instrument(rig.synth));
  auto patch = [&] { return std::get<model::Instrument::SynthPatch>(p.channel(s())->instrument.value); };
  EXPECT_EQ(synth_preset_text(patch()), std::string(presets[0].name));
  p.step_synth_preset(s(), -1);
  EXPECT_EQ(patch().preset, presets[n - 1].name);
  p.step_synth_preset(s(), 1);
  EXPECT_EQ(patch().preset, presets[0].name);
  EXPECT_EQ(last_label(s()), "切换预置");
  // Any change, even too small to show, marks it modified.
  p.choose(s(), "flt_cutoff", 0);
  (void)params::set_param(s(), *p.device, "flt_cutoff", std::nullopt,
                          presets[0].instrument().param("flt_cutoff").value() + 0.001f);
  EXPECT_EQ(synth_preset_text(patch()), std::string(presets[0].name) + "（已修改）");
  EXPECT_EQ(synth_preset_text({"", {}}), "未命名");
  EXPECT_EQ(synth_preset_text({"", {{"flt_cutoff", 100.0f}}}), "未命名（已修改）");
  EXPECT_EQ(step_preset("no such", -1), n - 1);
  EXPECT_EQ(step_preset("no such", 1), 0u);
  const auto rows = synth_preset_rows(presets[0].name);
  EXPECT_TRUE(rows[0].header);
  EXPECT_TRUE(rows[1].checked);
}

TEST_F(PanelStateTest, ShownFlagsColoursAndAutomation) {
  show(Device::instrument(rig.synth));
  (void)s().edit(
      model::op::SetInstrumentParams{rig.synth, {{"lfo_sync", 1.0f}, {"lfo_div", 2.0f}, {"osc2_on", 0.0f}}},
      "x");
  const auto rate = p.shown(s(), "lfo_rate");
  ASSERT_TRUE(rate);
  EXPECT_TRUE(rate->derived && rate->inactive);
  EXPECT_FLOAT_EQ(rate->value, 2);  // tempo 120, 1/4
  // Derived: the knob control's law has no value, so it neither drags nor types it.
  const auto law = param_law(s().project(), Device::instrument(rig.synth), "lfo_rate",
                             [](const AppState&) { return 0.0f; });
  ASSERT_TRUE(law);
  EXPECT_FALSE(law->value(s()));
  EXPECT_TRUE(p.shown(s(), "osc2_pw")->inactive);
  EXPECT_EQ(p.color(s()), p.channel(s())->color.rgb);
  // Track 3 is fed by no channel, track 2 by two: the default accent; track 1 by the synth alone.
  show(Device::effect(rig.compressor));
  EXPECT_EQ(p.color(s()), kDefaultAccent);
  const auto on_two = add_effect(s(), model::MixerTrackRef::track(1), model::EffectKind::Delay);
  EXPECT_EQ(accent_color(s().project(), Device::effect(on_two)), kDefaultAccent);
  EXPECT_EQ(accent_color(s().project(), Device::effect(rig.reverb)),
            s().project().channel(rig.synth)->color.rgb);
  // Automated values of the shown device only.
  EXPECT_TRUE(p.set_automated({{model::ParamTarget::effect(rig.compressor, "ratio"), 9.0f},
                               {model::ParamTarget::effect(rig.reverb, "mix"), 1.0f}}));
  EXPECT_FLOAT_EQ(p.value(s(), "ratio"), 9);
  EXPECT_FALSE(p.set_automated({{model::ParamTarget::effect(rig.compressor, "ratio"), 9.0f}}));
  EXPECT_FALSE(p.shown(s(), "nope"));
}

TEST_F(PanelStateTest, BandMetersRepaintOnlyOnVisibleChangesAndTheMeterFollowsCompressors) {
  const auto mb = add_effect(s(), model::MixerTrackRef::track(5), model::EffectKind::Multiband);
  show(Device::effect(mb));
  EXPECT_FALSE(p.meter_source(s()));
  std::array<float, 8> v{-3.02f, -1, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(p.follow_meters(s(), {{mb.text(), v}}));
  v[0] = -3.04f;  // the same in tenths
  EXPECT_FALSE(p.follow_meters(s(), {{mb.text(), v}}));
  v[0] = -3.2f;
  EXPECT_TRUE(p.follow_meters(s(), {{mb.text(), v}}));
  EXPECT_TRUE(p.follow_meters(s(), {}));  // left the list
  EXPECT_FALSE(p.band_meters);
  show(Device::effect(rig.compressor));
  EXPECT_EQ(p.meter_source(s()), rig.compressor);
  EXPECT_FALSE(p.follow_meters(s(), {{rig.compressor.text(), v}}));
}

}  // namespace
}  // namespace tavrin::app::device

namespace tavrin::app::device {
namespace {

TEST_F(PanelStateTest, PresetChipsSamplesAndNames) {
  // A built-in preset sets every parameter it does not name back to the default, once.
  const auto mb = add_effect(s(), model::MixerTrackRef::track(5), model::EffectKind::Multiband);
  show(Device::effect(mb));
  p.choose(s(), "depth", 40);
  const auto presets = model::mixfx::fx_presets(model::EffectKind::Multiband);
  std::size_t glue = presets.size();
  for (std::size_t i = 0; i < presets.size(); ++i)
    if (presets[i].name == "温和粘合") glue = i;
  ASSERT_LT(glue, presets.size());
  const std::size_t before = steps(s());
  EXPECT_TRUE(p.apply_fx_preset(s(), glue));
  EXPECT_EQ(last_label(s()), "载入预置「温和粘合」");
  EXPECT_FLOAT_EQ(stored(Device::effect(mb), "depth"), 100);
  EXPECT_FLOAT_EQ(stored(Device::effect(mb), "xover_low"), 120);
  EXPECT_FALSE(p.apply_fx_preset(s(), glue));
  EXPECT_EQ(steps(s()), before + 1);

  // Another drum sample keeps the sampler's parameters, one step "更换采样".
  const std::vector<SoundEntry> library = {
      {"drums/kick", "底鼓", "", "", model::Instrument(model::Instrument::Sampler{"factory:drums/kick", {}}),
       SoundCategory::Drum},
      {"drums/snare", "军鼓", "", "",
       model::Instrument(model::Instrument::Sampler{"factory:drums/snare", {}}), SoundCategory::Drum},
      {"synth/Pad", "铺底", "", "", model::Instrument::synth(), SoundCategory::Synth},
  };
  show(Device::instrument(rig.sampler));
  p.choose(s(), "tune", 7);
  const auto rows = sample_rows(library, "factory:drums/kick");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].checked);
  EXPECT_TRUE(p.pick_sample(s(), library[rows[1].value]));
  EXPECT_EQ(last_label(s()), "更换采样");
  const auto& smp = std::get<model::Instrument::Sampler>(p.channel(s())->instrument.value);
  EXPECT_EQ(smp.sample_ref, "factory:drums/snare");
  EXPECT_FLOAT_EQ(smp.params.at("tune"), 7);

  EXPECT_EQ(sample_name(library, "factory:drums/snare"), "军鼓");
  EXPECT_EQ(sample_name(library, "/home/me/hits/clap.wav"), "clap.wav");
  EXPECT_EQ(sample_name(library, "clap.wav"), "clap.wav");
  EXPECT_EQ(sample_name(library, ""), "未选择");
  const model::Instrument::SoundFont sf{"gm", 0, 5, {}};
  EXPECT_EQ(soundfont_name(library, sf), "bank 0 · program 5");
}

}  // namespace
}  // namespace tavrin::app::device
