// The device panel in a headless window, hosted the way the mixer hosts it (an area of the window, the
// Escape ladder, the panel's events), on a reverb, a compressor and a synthesizer, driven through the
// real dispatch: knob drags (also past the panel's edge), Shift, Alt-click, the typing box, Escape, the
// automation menu, bypass, float and close, the sidechain menu, synth presets, the audition buttons;
// and the colours of the knob, the switches and the segments.
#include "device/view/device_panel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "automation/create.hpp"
#include "device/laws.hpp"
#include "device/menus.hpp"
#include "device/tests/fixture.hpp"
#include "device_pages/view/effects/effect_pages.hpp"
#include "device_pages/view/instruments/instrument_pages.hpp"
#include "panels/param_text.hpp"
#include "shell/root_view.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"
#include "widgets/theme.hpp"
#include "widgets/window_test.hpp"

namespace tavrin::app::device {
namespace {

using app::testing::count_calls;
using namespace device::testing;
using ui::testing::Harness;

constexpr shell::Rect kArea{0, 0, 1224, 1000};

struct AutomationCall {
  model::ParamTarget target;
  bool song = false;
};

class DevicePanelTest : public widgets::WindowTest<1400, 1100> {
 public:
  void SetUp() override {
    WindowTest::SetUp();
    install_key_bindings(h.window().keymap());
    auto port = std::make_unique<app::testing::FakePort>();
    calls = port->calls;
    state = ui::Entity<AppState>::make(model::Project::create("Song"), std::move(port),
                                       std::make_shared<ManualClock>());
    state.update([&](AppState& s) { rig = build_rig(s); });
    panel = DevicePanel::create(state, h.window());
    panel.update([&](DevicePanel& p) {
      p.on_event = [this](PanelEvent e) { events.push_back(e); };
      p.create_automation = [this](AppState&, const model::ParamTarget& t, bool song) {
        automation.push_back({t, song});
        return true;
      };
      p.state().body_width = kArea.w;
    });
    effects::install(panel, state);  // as the mixer hosts it
    h.window().set_root_fn([this](ui::Window& w) {
      ui::Element root = ui::div();
      root.size_full().bg(theme::rgb(theme::kPanelBg));
      root.child(panel.update([&](DevicePanel& p) { return p.render(w, kArea); }));
      return root;
    });
    h.frame();
  }

  void show(const Device& d) {
    panel.update([&](DevicePanel& p) { p.show(d); });
    h.frame();
    h.frame();
  }
  // The host's Escape: the panel first, then the window's live gesture.
  void escape() {
    const bool handled = panel.update([&](DevicePanel& p) { return p.escape(h.window()); });
    if (!handled) state.update([](AppState& s) { (void)s.cancel_gesture(); });
    state.notify();
    h.frame();
  }
  float stored(const Device& d, std::string_view key) const {
    return *device_value(state.read().project(), d, key);
  }
  std::size_t undo_steps() const { return steps(state.read()); }
  std::string label() const { return last_label(state.read()); }
  // Lets the double-click interval pass, so the next press is a single click.
  void pause() { h.tick(1000); }
  // Whether a pixel within one pixel of (x, y) has exactly this colour.
  bool near_colour(float x, float y, std::uint32_t c) const {
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (h.pixel(std::round(x) + dx, std::round(y) + dy).rgb24() == c) return true;
    return false;
  }
  // A point on the knob of `id` at control position t and radius r.
  ui::Point knob_point(std::string_view id, float t, float r) const {
    const auto b = h.find("param:" + std::string(id));
    EXPECT_TRUE(b.has_value());
    const double a = knob_angle(t) * std::numbers::pi / 180.0;
    return {static_cast<float>(b->x + 20 + r * std::cos(a)), static_cast<float>(b->y + 23 + r * std::sin(a))};
  }

  ui::Entity<AppState> state;
  ui::Entity<DevicePanel> panel;
  std::shared_ptr<std::vector<std::string>> calls;
  Rig rig;
  std::vector<PanelEvent> events;
  std::vector<AutomationCall> automation;
};

TEST_F(DevicePanelTest, KnobDragsFollowTheLawAsOneStep) {
  const Device reverb = Device::effect(rig.reverb);
  show(reverb);
  const std::string room_label = "调整" + params::label(false, 3, "room");
  struct Case {
    const char* name;
    ui::Point to_offset;
    ui::Modifiers mods;
    float want;
  };
  const Case cases[] = {
      {"50 px up is a quarter of the range", {0, -50}, {}, 90},
      {"Shift: a tenth", {0, -50}, {.shift = true}, 67.5f},
      // Past the panel's right edge: the capture keeps tracking, the release there ends the gesture.
      {"leaving the panel", {400, 80}, {}, 25},
  };
  for (const Case& c : cases) {
    state.update([&](AppState& s) {
      (void)params::set_param(s, reverb, "room", std::nullopt, 65);
      s.doc.history.clear();
    });
    state.notify();
    h.frame();
    pause();
    const ui::Point from = h.center("param:room");
    const float to_x = c.to_offset.x > 0 ? kArea.w + 100 : from.x;  // past the panel's right edge
    h.drag(from, {to_x, from.y + c.to_offset.y}, c.mods, 5);
    EXPECT_FLOAT_EQ(stored(reverb, "room"), c.want) << c.name;
    EXPECT_EQ(undo_steps(), 1u) << c.name;
    EXPECT_EQ(label(), room_label) << c.name;
    EXPECT_FALSE(state.read().live_gesture) << c.name;
    EXPECT_FALSE(panel.read().gesture().active()) << c.name;
  }
  // A stepped parameter of the compressor: "sidechain" is not a knob, "ratio" is continuous; the synth's
  // semitone (−12..12) moves one step per 200/24 px.
  show(Device::instrument(rig.synth));
  const ui::Point semi = h.center("param:osc1_semi");
  h.drag(semi, {semi.x, semi.y - 200.0f / 24 * 3}, {}, 3);
  EXPECT_FLOAT_EQ(stored(Device::instrument(rig.synth), "osc1_semi"), 3);
}

TEST_F(DevicePanelTest, AltClickResetsAndAddsNoStepAtTheDefault) {
  const Device comp = Device::effect(rig.compressor);
  show(comp);
  h.click("param:ratio", {.alt = true});
  EXPECT_EQ(undo_steps(), 0u);
  pause();
  const ui::Point c = h.center("param:ratio");
  h.drag(c, {c.x, c.y - 30});
  ASSERT_EQ(undo_steps(), 1u);
  pause();
  h.click("param:ratio", {.alt = true});
  EXPECT_FLOAT_EQ(stored(comp, "ratio"), 4);
  EXPECT_EQ(undo_steps(), 2u);
}

TEST_F(DevicePanelTest, TypingBoxOpensAcceptsUnitsAndMarksBadTextRed) {
  const Device comp = Device::effect(rig.compressor);
  show(comp);
  h.double_click("param:threshold");
  ASSERT_TRUE(h.find("typing-box"));
  EXPECT_EQ(panel.read().typing_input().read().text(), "-18.0");
  EXPECT_TRUE(h.window().has_context("Input"));  // the agent's follow waits while a person types
  h.key("cmd-a");
  h.type("abc");
  h.key("enter");
  EXPECT_EQ(panel.read().typing(), "threshold");
  EXPECT_TRUE(panel.read().typed_refused());
  const auto box = *h.find("typing-box");
  EXPECT_TRUE(near_colour(box.x + box.width / 2, box.y, theme::kError));
  h.key("cmd-a");
  h.type("-24 dB");
  EXPECT_FALSE(panel.read().typed_refused());
  h.key("enter");
  EXPECT_FLOAT_EQ(stored(comp, "threshold"), -24);
  EXPECT_FALSE(panel.read().typing());
  EXPECT_EQ(label(), "调整" + params::label(false, 5, "threshold"));

  // The value box's double click opens it too; Escape keeps the old value; a click elsewhere commits.
  pause();
  h.double_click("value:release");
  EXPECT_EQ(panel.read().typing_input().read().text(), "120");
  h.type("9");
  h.key("escape");
  EXPECT_FALSE(panel.read().typing());
  EXPECT_FLOAT_EQ(stored(comp, "release"), 120);
  pause();
  h.double_click("value:release");
  h.key("cmd-a");
  h.type("250ms");
  h.click(ui::Point{1350, 1080});
  EXPECT_FLOAT_EQ(stored(comp, "release"), 250);
}

TEST_F(DevicePanelTest, EscapeDuringADragRestoresAndLaterMovesChangeNothing) {
  const Device comp = Device::effect(rig.compressor);
  show(comp);
  const ui::Point c = h.center("param:threshold");
  h.mouse_down(c);
  h.mouse_move({c.x, c.y - 60});
  EXPECT_NE(stored(comp, "threshold"), -18.0f);
  escape();
  EXPECT_FLOAT_EQ(stored(comp, "threshold"), -18);
  h.mouse_move({c.x, c.y - 120});
  EXPECT_FLOAT_EQ(stored(comp, "threshold"), -18);
  h.mouse_up({c.x, c.y - 120});
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_FALSE(panel.read().gesture().active());
}

TEST_F(DevicePanelTest, RightClickCreatesAutomation) {
  show(Device::effect(rig.reverb));
  for (bool song : {false, true}) {
    h.right_click(h.center("param:decay"));
    EXPECT_TRUE(h.window().has_context("PopupMenu"));
    h.click("menu:" + std::string(song ? kNewClip : kNewLane));
    ASSERT_EQ(automation.size(), song ? 2u : 1u);
    EXPECT_EQ(automation.back().target, model::ParamTarget::effect(rig.reverb, "decay"));
    EXPECT_EQ(automation.back().song, song);
  }
  show(Device::instrument(rig.synth));
  h.right_click(h.center("param:flt_cutoff"));
  h.click("menu:" + std::string(kNewLane));
  EXPECT_EQ(automation.back().target, model::ParamTarget::instrument(rig.synth, "flt_cutoff"));
}

TEST_F(DevicePanelTest, AutomationMenuMakesTheLaneAndTheClip) {
  panel.update([](DevicePanel& p) {
    p.create_automation = [](AppState& s, const model::ParamTarget& t, bool song) {
      return automation::create(s, t, song);
    };
  });
  show(Device::effect(rig.reverb));
  const model::ParamTarget target = model::ParamTarget::effect(rig.reverb, "mix");
  h.right_click(h.center("param:mix"));
  h.click("menu:" + std::string(kNewLane));
  const model::Project& p = state.read().project();
  EXPECT_NE(p.automation_lane(p.patterns.front()->id, target), nullptr);
  pause();
  h.right_click(h.center("param:mix"));
  h.click("menu:" + std::string(kNewClip));
  const auto& clips = state.read().project().playlist.automation;
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips.front().target, target);
  EXPECT_EQ(undo_steps(), 2u);
}

TEST_F(DevicePanelTest, BypassDimsTheBodyAndShowsTheTag) {
  show(Device::effect(rig.reverb));
  const auto sw = *h.find("fx-bypass");
  EXPECT_FALSE(h.find("fx-bypass-tag"));
  EXPECT_TRUE(near_colour(sw.x + sw.width - 6, sw.y + sw.height / 2, theme::kSwitchOffBg));
  const std::uint32_t accent = state.read().project().channel(rig.synth)->color.rgb;
  const ui::Point arc = knob_point("room", 0.3f, kKnobRadius);
  EXPECT_TRUE(near_colour(arc.x, arc.y, accent));
  h.click("fx-bypass");
  EXPECT_EQ(label(), "旁路效果");
  EXPECT_TRUE(h.find("fx-bypass-tag"));
  EXPECT_TRUE(near_colour(sw.x + 6, sw.y + sw.height / 2, theme::kSwitchOnBg));
  EXPECT_FALSE(near_colour(arc.x, arc.y, accent));  // the body at 60 %
  h.click("fx-bypass");
  EXPECT_EQ(label(), "启用效果");
  EXPECT_TRUE(near_colour(arc.x, arc.y, accent));
}

TEST_F(DevicePanelTest, KnobsFollowAutomationWhileItPlays) {
  show(Device::effect(rig.reverb));
  const ui::Point bottom = knob_point("room", 0, 14);
  EXPECT_FALSE(near_colour(bottom.x, bottom.y, theme::kKnobPointer));
  Live live;
  live.automated = {{model::ParamTarget::effect(rig.reverb, "room"), 0.0f},
                    {model::ParamTarget::effect(rig.compressor, "ratio"), 2.0f}};
  panel.update([&](DevicePanel& p) { p.set_live(live); });
  h.frame();
  EXPECT_TRUE(near_colour(bottom.x, bottom.y, theme::kKnobPointer));
  EXPECT_EQ(panel.read().state().automated.size(), 1u);
  EXPECT_FLOAT_EQ(stored(Device::effect(rig.reverb), "room"), 65);  // the project keeps its value
}

// A panel narrower than its paddings: widths computed as differences stay at zero, never negative.
TEST_F(DevicePanelTest, NarrowPanelsClampSizesAtZero) {
  panel.update([](DevicePanel& p) {
    p.state().body_width = 10;
    p.state().floating = true;
  });
  show(Device::effect(rig.compressor));
  const auto page = h.find("effect-page");  // the compressor's own page, as wide as the host says
  ASSERT_TRUE(page);
  EXPECT_FLOAT_EQ(page->width, 10);
  EXPECT_FLOAT_EQ(h.find("comp-graph")->width, 0);
  const auto picker = h.find("param:sidechain");
  ASSERT_TRUE(picker);
  EXPECT_GE(picker->width, 0);
  show(Device::instrument(rig.synth));
  EXPECT_GE(h.find("generic-page")->width, 0);
}

// An edit from elsewhere (the agent's set_params) on the shown device shows on its page at once.
TEST_F(DevicePanelTest, OutsideEditsOfTheShownDeviceAreDrawn) {
  show(Device::effect(rig.reverb));
  const ui::Point bottom = knob_point("damp", 0, 14);
  EXPECT_FALSE(near_colour(bottom.x, bottom.y, theme::kKnobPointer));
  state.update([&](AppState& s) {
    (void)params::set_params(s, Device::effect(rig.reverb), {{"damp", 0.0f}}, "Agent");
  });
  state.notify();
  h.frame();
  EXPECT_TRUE(near_colour(bottom.x, bottom.y, theme::kKnobPointer));
}

TEST_F(DevicePanelTest, FloatAndCloseReachTheHost) {
  show(Device::effect(rig.compressor));
  h.click("fx-float");
  h.click("fx-close");
  EXPECT_EQ(events, (std::vector<PanelEvent>{PanelEvent::ToggleFloating, PanelEvent::Close}));
  EXPECT_EQ(undo_steps(), 0u);
}

TEST_F(DevicePanelTest, SidechainMenuLeavesOutTheStripAndDisablesLoops) {
  show(Device::effect(rig.compressor));
  h.click("param:sidechain");
  const auto rows = sidechain_rows(state.read().project(), rig.compressor);
  for (const MenuRow& r : rows) EXPECT_TRUE(h.find("menu:" + r.label)) << r.label;
  const std::string own = "3 · " + state.read().project().mixer.tracks[2]->name;
  EXPECT_FALSE(h.find("menu:" + own));
  // The looping strip stays disabled: clicking it changes nothing.
  h.click("menu:" + rows[4].label);
  EXPECT_EQ(undo_steps(), 0u);
  h.key("escape");
  h.click("param:sidechain");
  h.click("menu:" + rows[1].label);
  EXPECT_FLOAT_EQ(stored(Device::effect(rig.compressor), "sidechain"), 1);
}

TEST_F(DevicePanelTest, SynthPresetsStepAroundBothEndsAndShowModified) {
  const auto presets = dsp::synth_presets();
  show(Device::instrument(rig.synth));
  auto preset = [&] {
    return std::get<model::Instrument::SynthPatch>(
        state.read().project().channel(rig.synth)->instrument.value);
  };
  h.click("preset-prev");
  EXPECT_EQ(preset().preset, presets.back().name);
  h.click("preset-next");
  EXPECT_EQ(preset().preset, presets.front().name);
  EXPECT_EQ(synth_preset_text(preset()), std::string(presets.front().name));
  const ui::Point c = h.center("param:flt_cutoff");
  pause();
  h.drag(c, {c.x, c.y - 10});
  EXPECT_EQ(synth_preset_text(preset()), std::string(presets.front().name) + "（已修改）");
  h.click("preset");
  h.click("menu:" + std::string(presets[3].name));
  EXPECT_EQ(preset().preset, presets[3].name);
}

TEST_F(DevicePanelTest, HeldAuditionStopsOnReleaseAnywhereAndLatchedOnClose) {
  show(Device::instrument(rig.synth));
  // Held: the release outside the panel, even outside the window's content, ends the note.
  h.mouse_down(h.center("audition"));
  EXPECT_EQ(calls->back(), "note_on ch1 60 100");
  h.mouse_move({1350, 1080});
  h.mouse_up({1350, 1080});
  EXPECT_EQ(calls->back(), "note_off ch1 60");
  // Latched: survives knob drags; stops when the panel shows nothing and on deactivation.
  pause();
  h.click("audition-latch");
  EXPECT_EQ(calls->back(), "note_on ch1 60 100");
  const ui::Point c = h.center("param:flt_cutoff");
  pause();
  h.drag(c, {c.x, c.y - 10});
  EXPECT_EQ(count_calls(*calls, "note_off"), 1u);
  pause();
  h.click("audition-latch");
  EXPECT_EQ(count_calls(*calls, "note_off"), 2u);
  pause();
  h.click("audition-latch");
  panel.update([](DevicePanel& p) { p.show(std::nullopt); });
  h.frame();
  EXPECT_EQ(count_calls(*calls, "note_off"), 3u);
  show(Device::instrument(rig.synth));
  pause();
  h.click("audition-latch");
  h.deactivate();
  EXPECT_EQ(count_calls(*calls, "note_off"), 4u);
  EXPECT_FALSE(panel.read().state().audition);
  // The host hiding the panel: the note stops and an open typing box closes, handing the keyboard back.
  pause();
  h.click("audition-latch");
  h.double_click("value:flt_cutoff");
  ASSERT_TRUE(panel.read().typing());
  panel.update([](DevicePanel& p) { p.hidden(); });
  h.frame();
  EXPECT_EQ(count_calls(*calls, "note_off"), 5u);
  EXPECT_FALSE(panel.read().typing());
  EXPECT_FALSE(h.window().has_context("Input"));
}

// The mixer hides its panels whenever the shell says the window deactivated. The typing box must
// survive that (the text a person types is not lost by switching windows) while the drag is aborted and
// the held and latched notes still end there. (Hidden while the window stays active, the box closes:
// HeldAuditionStopsOnReleaseAnywhereAndLatchedOnClose.)
TEST_F(DevicePanelTest, HostHidingOnDeactivationKeepsTheTypingBoxButEndsGesturesAndNotes) {
  const ui::Subscription host =
      h.window().on_deactivate([this](ui::Window&) { panel.update([](DevicePanel& p) { p.hidden(); }); });
  const Device comp = Device::effect(rig.compressor);
  show(comp);
  h.double_click("param:threshold");
  h.key("cmd-a");
  h.type("-30");
  h.deactivate();
  h.frame();
  EXPECT_EQ(panel.read().typing(), "threshold");
  EXPECT_TRUE(h.find("typing-box"));
  EXPECT_TRUE(h.window().has_context("Input"));
  EXPECT_TRUE(panel.read().busy());  // the agent's follow still waits for the person typing
  EXPECT_EQ(panel.read().typing_input().read().text(), "-30");
  h.key("enter");
  EXPECT_FLOAT_EQ(stored(comp, "threshold"), -30);
  EXPECT_EQ(undo_steps(), 1u);

  // A drag the deactivation interrupts is aborted: the value comes back and no step is left.
  pause();
  const ui::Point c = h.center("param:threshold");
  h.mouse_down(c);
  h.mouse_move({c.x, c.y - 40});
  ASSERT_NE(stored(comp, "threshold"), -30);
  h.deactivate();
  h.frame();
  EXPECT_FALSE(panel.read().gesture().active());
  EXPECT_FALSE(state.read().live_gesture);
  EXPECT_EQ(undo_steps(), 1u);
  EXPECT_FLOAT_EQ(stored(comp, "threshold"), -30);

  // The held audition note stops, and so does a latched one.
  show(Device::instrument(rig.synth));
  for (const char* button : {"audition", "audition-latch"}) {
    pause();
    const std::size_t offs = count_calls(*calls, "note_off");
    if (std::string_view(button) == "audition") {
      h.mouse_down(h.center(button));
    } else {
      h.click(button);
    }
    ASSERT_TRUE(calls->back().starts_with("note_on")) << button;
    h.deactivate();
    h.frame();
    EXPECT_EQ(count_calls(*calls, "note_off"), offs + 1) << button;
    EXPECT_FALSE(panel.read().state().audition) << button;
    EXPECT_FALSE(panel.read().busy()) << button;
  }
}

TEST_F(DevicePanelTest, KnobSwitchAndSegmentColours) {
  show(Device::instrument(rig.synth));
  // Track beyond the value, arc under it, pointer; the pointer brightens while dragged.
  const float u = panel.read()
                      .state()
                      .shown(state.read(), "flt_cutoff")
                      ->desc->normalized(stored(Device::instrument(rig.synth), "flt_cutoff"));
  const ui::Point track = knob_point("flt_cutoff", std::min(u + 0.15f, 1.0f), kKnobRadius);
  EXPECT_TRUE(near_colour(track.x, track.y, theme::kKnobTrack));
  const ui::Point arc = knob_point("flt_cutoff", u / 2, kKnobRadius);
  EXPECT_TRUE(near_colour(arc.x, arc.y, state.read().project().channel(rig.synth)->color.rgb));
  const ui::Point ptr = knob_point("flt_cutoff", u, 14);
  EXPECT_TRUE(near_colour(ptr.x, ptr.y, theme::kKnobPointer));
  h.mouse_down(h.center("param:flt_cutoff"));
  EXPECT_TRUE(near_colour(ptr.x, ptr.y, theme::kKnobPointerDrag));
  h.mouse_up(h.center("param:flt_cutoff"));
  // An inactive knob's arc is dimmed toward the card colour: osc 2 off.
  state.update([&](AppState& s) {
    (void)s.edit(model::op::SetInstrumentParams{rig.synth, {{"osc2_on", 0.0f}, {"osc2_level", 0.8f}}}, "x");
  });
  state.notify();
  h.frame();
  const auto level = panel.read().state().shown(state.read(), "osc2_level");
  ASSERT_TRUE(level && level->inactive);
  const ui::Point dim = knob_point("osc2_level", level->desc->normalized(level->value) / 2, kKnobRadius);
  EXPECT_TRUE(near_colour(dim.x, dim.y, arc_color(level->color, true)));
  // Its value text is drawn in the label grey, an active one in the text white.
  auto text_has = [&](std::string_view id, std::uint32_t c) {
    const auto b = h.find("value:" + std::string(id));
    if (!b) {
      ADD_FAILURE() << "no value box " << id;
      return false;
    }
    for (float x = b->x; x < b->x + b->width; ++x)
      for (float y = b->y; y < b->y + b->height; ++y)
        if (h.pixel(x, y).rgb24() == c) return true;
    return false;
  };
  EXPECT_TRUE(text_has("osc2_level", theme::kTextDim));
  EXPECT_FALSE(text_has("osc2_level", theme::kText));
  EXPECT_TRUE(text_has("osc1_level", theme::kText));
  // A switch, on and off.
  const auto sw = *h.find("param:lfo_sync");
  const bool on = panel.read().state().value(state.read(), "lfo_sync") >= 0.5f;
  EXPECT_TRUE(near_colour(on ? sw.x + 6 : sw.x + sw.width - 6, sw.y + sw.height / 2,
                          on ? theme::kSwitchOnBg : theme::kSwitchOffBg));
  h.click("param:lfo_sync");
  EXPECT_TRUE(near_colour(on ? sw.x + sw.width - 6 : sw.x + 6, sw.y + sw.height / 2,
                          on ? theme::kSwitchOffBg : theme::kSwitchOnBg));
  // The selected segment's fill.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto seg = h.find("seg:flt_slope:" + std::to_string(i));
    if (!seg) continue;
    const bool selected = i == selected_index(*panel.read().state().shown(state.read(), "flt_slope")->desc,
                                              panel.read().state().value(state.read(), "flt_slope"));
    EXPECT_EQ(near_colour(seg->x + 4, seg->y + 4, theme::kSegmentSelected), selected) << i;
  }
  ASSERT_TRUE(h.find("seg:flt_slope:0"));
}

// The dial fills its 40 × 40 box: centre (x + 20, y + 23), the pointer from radius 9.2 to 19.
TEST_F(DevicePanelTest, KnobDialSitsAtItsBoxsCentre) {
  const Device reverb = Device::effect(rig.reverb);
  show(reverb);
  const float mid = panel.read().state().shown(state.read(), "room")->desc->denormalized(0.5f);
  state.update([&](AppState& s) { (void)params::set_param(s, reverb, "room", std::nullopt, mid); });
  state.notify();
  h.frame();
  const ui::Bounds box = *h.find("param:room");
  EXPECT_EQ(box.width, 40);
  EXPECT_EQ(box.height, 40);
  EXPECT_TRUE(widgets::upright_pointer(h, {box.x + 20, box.y + 23}, 9.2f, 19, theme::kKnobPointer));
}

// The field, label and power controls the specific pages are built from, in a host of their own.
TEST_F(DevicePanelTest, FieldsAndPowerButton) {
  h.window().set_root_fn([this](ui::Window& w) {
    ui::Element root = ui::div();
    root.size_full().flex_col().gap(8).p(20).bg(theme::rgb(theme::kPanelBg));
    panel.update([&](DevicePanel& p) {
      root.child(p.overlays(w));
      root.child(p.stacked_field("flt_cutoff", 120));
      root.child(p.labeled_field("osc2_pw", 50));
      root.child(p.power("osc2_on"));
      root.child(p.field("no_such", 120));
      root.child(
          instruments::card("振荡器", p.module_mark(), {p.power("osc1_on")}, p.knob_rows({"osc1_level"}, 200))
              .w(240)
              .mark("module:osc"));
    });
    return root;
  });
  show(Device::instrument(rig.synth));
  const Device synth = Device::instrument(rig.synth);
  const auto f = *h.find("param:flt_cutoff");
  EXPECT_FLOAT_EQ(f.width, 120);
  EXPECT_FLOAT_EQ(f.height, 28);
  // Drag on the field: the same law and one step; the field is drawn pressed meanwhile.
  const float before = stored(synth, "flt_cutoff");
  const ui::Point c = h.center("param:flt_cutoff");
  h.mouse_down(c);
  h.mouse_move({c.x, c.y - 20});
  EXPECT_TRUE(near_colour(f.x + 3, f.y + f.height / 2, theme::kActiveBg));
  h.mouse_up({c.x, c.y - 20});
  EXPECT_GT(stored(synth, "flt_cutoff"), before);
  EXPECT_EQ(undo_steps(), 1u);
  // Double click: the typing box takes the field's place at its size.
  pause();
  h.double_click("param:flt_cutoff");
  const auto box = h.find("typing-box");
  ASSERT_TRUE(box);
  EXPECT_FLOAT_EQ(box->width, 120);
  h.key("escape");
  EXPECT_FALSE(panel.read().typing());
  // Right click: the automation menu.
  h.right_click(h.center("param:osc2_pw"));
  EXPECT_TRUE(h.find("menu:" + std::string(kNewLane)));
  h.key("escape");
  // Power: one plain edit each way; the icon in the accent colour when on.
  const std::uint32_t accent = state.read().project().channel(rig.synth)->color.rgb;
  const bool on = panel.read().state().value(state.read(), "osc2_on") >= 0.5f;
  pause();
  h.click("param:osc2_on");
  EXPECT_EQ(panel.read().state().value(state.read(), "osc2_on") >= 0.5f, !on);
  EXPECT_EQ(undo_steps(), 2u);
  pause();
  h.click("param:osc2_on");
  EXPECT_EQ(panel.read().state().value(state.read(), "osc2_on") >= 0.5f, on);
  const auto pw = *h.find("param:osc2_on");
  bool accent_seen = false;
  for (float x = pw.x; x < pw.x + pw.width; ++x)
    for (float y = pw.y; y < pw.y + pw.height; ++y) accent_seen |= h.pixel(x, y).rgb24() == accent;
  EXPECT_EQ(accent_seen, on);
  EXPECT_FALSE(h.find("param:no_such"));
  // A card: the framed box with its header row, the dot in the device colour.
  const auto card_box = *h.find("module:osc");
  EXPECT_TRUE(near_colour(card_box.x, card_box.y + 16, theme::kBorder));
  EXPECT_TRUE(near_colour(card_box.x + 12 + 12, card_box.y + 16, accent));
  EXPECT_TRUE(near_colour(card_box.x + 100, card_box.y + 33, theme::kBorder));  // the rule under the header
}

}  // namespace
}  // namespace tavrin::app::device
