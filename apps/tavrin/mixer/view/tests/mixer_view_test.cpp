// The mixer in a headless window over a small project, driven through the real dispatch by element
// ids: strip and chain widths in both layouts, a fader dragged with the mouse (one undo step, also when
// the drag loses its release to a window switch), typed values, the floating panel's place, clip
// lights, meter frames that repaint only the meter canvases, and every gesture aborted mid-way.
#include "mixer/view/mixer_view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "device_pages/view/effects/effect_pages.hpp"
#include "device_pages/view/instruments/instrument_pages.hpp"
#include "model/document_json.hpp"
#include "state/tests/fakes.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"
#include "widgets/theme.hpp"
#include "widgets/window_test.hpp"

namespace tavrin::app::mixer {
namespace {

using ui::testing::Harness;
namespace op = model::op;

class MixerViewTest : public widgets::WindowTest<1400, 800> {
 public:
  void SetUp() override {
    WindowTest::SetUp();
    install_key_bindings(h.window().keymap());
    clock = std::make_shared<ManualClock>();
    auto port = std::make_unique<testing::FakePort>();
    calls = port->calls;
    state = ui::Entity<AppState>::make(model::Project::create("Song"), std::move(port), clock);
    state.update([](AppState& s) {
      for (const char* n : {"鼓", "贝斯"}) (void)s.add_channel(n, model::Instrument::synth());
      (void)s.edit(op::AddEffect{.track = MixerTrackRef::track(0), .kind = model::EffectKind::Compressor},
                   "x");
      s.doc.history.clear();
      s.expanded_editor = EditorKind::Mixer;
    });
    view = MixerView::create(state, h.window(), [this] { return &live; });
    h.window().set_root_fn([this](ui::Window& w) {
      ui::Element root = ui::div();
      root.size_full().flex();
      root.child(
          ui::div().size_full().child(view.update([&](MixerView& v) { return v.render(w, width, height); })));
      return root;
    });
    frame_sub =
        h.window().on_frame([this](ui::Window& w) { view.update([&](MixerView& v) { v.frame(w); }); });
    h.frame();
    h.frame();
  }

  const model::Project& project() const { return state.read().project(); }
  std::size_t steps() const { return state.read().doc.history.undo_entries().size(); }
  std::string label() const {
    return steps() == 0 ? "" : state.read().doc.history.undo_entries().back().label;
  }
  void set_expanded(bool on) {
    state.update(
        [&](AppState& s) { s.expanded_editor = on ? std::optional(EditorKind::Mixer) : std::nullopt; });
    state.notify();
    h.frame();
    h.frame();
  }
  // A frame 33 ms later on both clocks.
  void meter_tick() {
    clock->advance(std::chrono::milliseconds(33));
    h.tick(33);
  }

  float width = 1400;
  float height = 800;
  std::shared_ptr<ManualClock> clock;
  ui::Entity<AppState> state;
  ui::Entity<MixerView> view;
  Live live;
  ui::Subscription frame_sub;
  std::shared_ptr<std::vector<std::string>> calls;
};

TEST_F(MixerViewTest, StripAndChainWidthsInBothLayouts) {
  EXPECT_FLOAT_EQ(h.find("strip:master")->width, 96);
  EXPECT_FLOAT_EQ(h.find("strip:t1")->width, 88);
  EXPECT_FLOAT_EQ(h.find("chain")->width, 340);
  ASSERT_TRUE(h.find("source:t1").has_value());
  for (auto [w, want] : std::vector<std::pair<float, float>>{{1096, 280}, {1160, 310}, {1300, 340}}) {
    width = w;
    h.window().refresh();
    h.frame();
    EXPECT_FLOAT_EQ(h.find("chain")->width, want) << w;
  }
  set_expanded(false);
  EXPECT_FLOAT_EQ(h.find("strip:master")->width, 84);
  EXPECT_FLOAT_EQ(h.find("strip:t1")->width, 84);
  // Eight compact strips are visible, the rest scroll; a new track is scrolled into view.
  EXPECT_FLOAT_EQ(h.find("mixer-tracks")->width, 8 * 88);
  h.click("add-track");
  EXPECT_EQ(project().mixer.tracks.size(), 9u);
  EXPECT_EQ(label(), "添加混音轨");
  h.frame();
  ASSERT_TRUE(h.find("strip:t9").has_value());
  const ui::Bounds tracks = *h.find("mixer-tracks");
  EXPECT_LE(h.find("strip:t9")->right(), tracks.right() + 0.5f);
}

TEST_F(MixerViewTest, FaderDragWithTheMouseIsOneUndoStep) {
  const ui::Bounds f = *h.find("fader:t2");
  const ui::Point thumb{f.x + 42, f.y + 14 + (f.height - 22) * (1 - 0.8f)};
  h.drag(thumb, {thumb.x, thumb.y + 60});
  EXPECT_LT(project().mixer.tracks[1]->fader_db, 0);
  EXPECT_EQ(steps(), 1u);
  EXPECT_EQ(label(), "调整推子");
  EXPECT_FALSE(state.read().live_gesture.has_value());
  EXPECT_FALSE(view.read().ps.fader_drag.has_value());
  // The press selected the strip.
  EXPECT_EQ(view.read().ps.selected, MixerTrackRef::track(1));

  // A drag that loses its release to a window switch still ends as one step.
  h.mouse_down(thumb);
  h.mouse_move({thumb.x, thumb.y - 40});
  h.deactivate();
  view.update([&](MixerView& v) { v.hidden(h.window()); });
  h.frame();
  EXPECT_FALSE(state.read().live_gesture.has_value());
  EXPECT_FALSE(view.read().ps.dragging());
  EXPECT_EQ(steps(), 2u);
  h.mouse_up({thumb.x, thumb.y - 40});

  // A double click on the fader resets it.
  h.double_click(thumb);
  EXPECT_EQ(label(), "复位推子");
  EXPECT_FLOAT_EQ(project().mixer.tracks[1]->fader_db, 0);
}

TEST_F(MixerViewTest, PanAndSendKnobsThroughTheKnobControl) {
  state.update([](AppState& s) {
    (void)s.edit(op::SetRouting{.track = MixerTrackRef::track(6), .is_send = true}, "x");
    s.doc.history.clear();
  });
  state.notify();
  h.frame();
  const ui::Point pan = h.center("pan:t1");
  h.drag(pan, {pan.x, pan.y - 30});
  EXPECT_FLOAT_EQ(project().mixer.tracks[0]->pan, 0.3f);
  EXPECT_EQ(steps(), 1u);
  EXPECT_EQ(label(), "调整声像");
  h.click(pan, ui::Modifiers{.alt = true});
  EXPECT_EQ(label(), "复位声像");
  // The dial fills a canvas of the knob's size: centre (x + d / 2, y + 1 + d / 2), radius d / 2 − 2.
  const float d = strip_metrics(state.read().expanded_editor == EditorKind::Mixer).knob;
  const ui::Bounds dial = *h.find("pan:t1");
  EXPECT_EQ(dial.width, d);
  EXPECT_EQ(dial.height, d);
  EXPECT_TRUE(
      widgets::upright_pointer(h, {dial.x + d / 2, dial.y + 1 + d / 2}, d / 2 - 7, d / 2 - 1, theme::kText));
  // The send knob of track 7 (a send track): the first drag step creates the send.
  const ui::Point send = h.center("send:t2:7");
  h.drag(send, {send.x, send.y - 10});
  ASSERT_EQ(project().mixer.tracks[1]->sends.size(), 1u);
  EXPECT_FLOAT_EQ(project().mixer.tracks[1]->sends[0].level_db, -55);
  EXPECT_EQ(label(), "调整发送");
  EXPECT_EQ(view.read().ps.selected, MixerTrackRef::track(1));
  // A right press opens its menu; a double click removes the send.
  h.right_click(send);
  ASSERT_TRUE(view.read().ps.menu.has_value());
  EXPECT_EQ(view.read().ps.menu->kind, MenuKind::Send);
  h.key("escape");
  view.update([&](MixerView& v) { v.ps.menu.reset(); });
  h.tick(1000);
  h.double_click(send);
  EXPECT_TRUE(project().mixer.tracks[1]->sends.empty());
  EXPECT_EQ(label(), "删除发送");
}

TEST_F(MixerViewTest, RenameMuteAndSolo) {
  h.double_click("name:t3");
  ASSERT_EQ(view.read().ps.renaming, MixerTrackRef::track(2));
  h.key("cmd-a");
  h.type("  鼓组  ");
  h.key("enter");
  EXPECT_EQ(project().mixer.tracks[2]->name, "鼓组");
  EXPECT_EQ(label(), "重命名混音轨");
  // Escape stores nothing; confirming the offered title unchanged makes no step.
  h.tick(1000);
  h.double_click("name:t3");
  h.type("x");
  h.key("escape");
  EXPECT_FALSE(view.read().ps.renaming.has_value());
  EXPECT_EQ(project().mixer.tracks[2]->name, "鼓组");
  h.tick(1000);
  h.double_click("name:t4");
  h.key("enter");
  EXPECT_EQ(steps(), 1u);
  h.click("mute:t1");
  EXPECT_TRUE(project().mixer.tracks[0]->mute);
  EXPECT_EQ(label(), "静音");
  h.click("solo:t2");
  EXPECT_TRUE(project().mixer.tracks[1]->solo);
  EXPECT_EQ(label(), "独奏");
  h.click("mute:master");
  EXPECT_TRUE(project().mixer.master->mute);
  EXPECT_FALSE(h.find("solo:master").has_value());
}

TEST_F(MixerViewTest, TypedFaderValueAndEscape) {
  h.double_click("level:t1");
  ASSERT_EQ(view.read().ps.fader_typing, MixerTrackRef::track(0));
  h.key("cmd-a");
  h.type("3,5db");
  h.key("enter");
  EXPECT_FLOAT_EQ(project().mixer.tracks[0]->fader_db, 3.5f);
  EXPECT_EQ(label(), "设置推子");
  EXPECT_FALSE(view.read().ps.fader_typing.has_value());
  // Text that does not read keeps the entry open with its invalid look; Escape closes it unchanged.
  h.tick(1000);  // a new double click, not the third and fourth clicks of the first
  h.double_click("level:t1");
  ASSERT_TRUE(view.read().ps.fader_typing.has_value());
  h.key("cmd-a");
  h.type("nan");
  h.key("enter");
  EXPECT_TRUE(view.read().ps.value_invalid);
  EXPECT_TRUE(view.read().ps.fader_typing.has_value());
  h.key("escape");
  EXPECT_FALSE(view.read().ps.fader_typing.has_value());
  EXPECT_FLOAT_EQ(project().mixer.tracks[0]->fader_db, 3.5f);
}

TEST_F(MixerViewTest, ChainClickOpensTheDockedPanelAndFloatingPlacesIt) {
  const model::EffectId fx = project().mixer.tracks[0]->effects[0].id;
  view.update([](MixerView& v) { v.select(MixerTrackRef::track(0)); });
  h.frame();
  h.click("chain:" + fx.text());
  EXPECT_EQ(view.read().ps.shown_effect, fx);
  ASSERT_TRUE(h.find("device-panel").has_value());
  h.click("device-float");
  EXPECT_TRUE(view.read().ps.floating);
  h.frame();
  // MIXER_TEST_PNG=path keeps the floating panel as a picture, to look at.
  if (const char* png = std::getenv("MIXER_TEST_PNG")) (void)h.save_png(png);
  EXPECT_EQ(*h.find("fx-floating"), (ui::Bounds{400, 190, 600, 420}));
  // Escape docks it, the next one passes on.
  EXPECT_TRUE(view.update([&](MixerView& v) { return v.escape(h.window()); }));
  EXPECT_FALSE(view.read().ps.floating);
  EXPECT_FALSE(view.update([&](MixerView& v) { return v.escape(h.window()); }));
  h.frame();
  h.click("device-close");
  EXPECT_FALSE(view.read().ps.shown_effect.has_value());
}

// The real device panels in their three places: docked at the foot of the chain column (filling the
// height left there), floating, and on the instrument page with the synthesizer's page; their close and
// float buttons reach the mixer, and hiding the mixer stops a latched audition note.
TEST_F(MixerViewTest, RealDevicePanelsDockedFloatingAndOnTheInstrumentPage) {
  auto make = [&] { return device::DevicePanel::create(state, h.window()); };
  const ui::Entity<device::DevicePanel> effect = make();
  const ui::Entity<device::DevicePanel> instrument = make();
  (void)instruments::InstrumentPages::install(instrument, state, h.window());
  for (const auto& p : {effect, instrument}) effects::install(p, state);
  view.update([&](MixerView& v) {
    v.set_device_slots(std::make_shared<PanelSlot>(effect), std::make_shared<PanelSlot>(instrument));
  });
  const model::EffectId fx = project().mixer.tracks[0]->effects[0].id;
  view.update([](MixerView& v) { v.select(MixerTrackRef::track(0)); });
  h.frame();
  h.click("chain:" + fx.text());
  h.frame();
  ASSERT_TRUE(effect.read().shown_device().has_value());
  EXPECT_EQ(*effect.read().shown_device(), Device::effect(fx));
  const ui::Bounds chain = *h.find("chain");
  const auto docked = h.find("device-panel");
  ASSERT_TRUE(docked.has_value());
  EXPECT_FALSE(effect.read().state().floating);
  EXPECT_FLOAT_EQ(effect.read().state().body_width, chain.width - 26);
  // The panel ends at the column's foot (its border inside), neither cut off nor short.
  EXPECT_FLOAT_EQ(docked->height, docked_panel_height(height, 1));
  EXPECT_NEAR(docked->y + docked->height, chain.y + chain.height - 1, 0.5);
  EXPECT_GE(docked->x, chain.x);
  // The compressor's page is as wide as the host says, inside the body's padding (12 px docked, 16 px
  // floating), with its one gain-reduction meter at the graph's right and nothing cut off at the right.
  auto page_fills = [&](float pad) {
    const ui::Bounds panel = *h.find("device-panel");
    const ui::Bounds page = *h.find("effect-page");
    EXPECT_FLOAT_EQ(page.width, effect.read().state().body_width);
    EXPECT_NEAR(page.x, panel.x + pad, 0.5);
    EXPECT_NEAR(page.x + page.width + pad, panel.x + panel.width, 0.5);
    const ui::Bounds meter = *h.find("gr-meter");
    EXPECT_GT(meter.x, h.find("comp-graph")->right());
    for (const char* id : {"gr-meter", "param:attack", "param:mix", "param:sidechain"}) {
      EXPECT_LE(h.find(id)->right(), page.right() + 0.5f) << id;
    }
  };
  page_fills(12);
  // The meter reads the live reduction at its own pace, repainting only its canvases.
  const ui::FrameStats gr_before = h.window().stats();
  live.reductions = {{fx.text(), 6.0f}};
  meter_tick();
  meter_tick();
  EXPECT_FLOAT_EQ(effect.read().gr_meter().shown(), 6);
  EXPECT_EQ(h.window().stats().builds, gr_before.builds);
  live.reductions.clear();
  // Float, then close: the panel's own buttons.
  h.click("fx-float");
  h.frame();
  EXPECT_TRUE(view.read().ps.floating);
  EXPECT_TRUE(effect.read().state().floating);
  EXPECT_FLOAT_EQ(effect.read().state().body_width, kFloatingContentWidth);
  const ui::Bounds box = *h.find("fx-floating");
  const ui::Bounds floating = *h.find("device-panel");
  EXPECT_GE(floating.x, box.x);
  EXPECT_LE(floating.y + floating.height, box.y + box.height);
  page_fills(16);
  h.click("fx-close");
  ui::clear_bounds();
  h.frame();
  EXPECT_FALSE(effect.read().shown_device().has_value());
  EXPECT_FALSE(view.read().ps.shown_effect.has_value());
  EXPECT_FALSE(view.read().ps.floating);
  EXPECT_FALSE(h.find("device-panel").has_value());
  // A channel's instrument: the instrument page with the synthesizer's own page.
  const model::ChannelId ch = project().channels[1]->id;
  view.update([&](MixerView& v) { v.open_instrument(ch); });
  h.frame();
  h.frame();
  EXPECT_TRUE(h.find("instrument-header").has_value());
  EXPECT_TRUE(h.find("instrument-page").has_value());
  EXPECT_TRUE(h.find("module:filter").has_value());
  EXPECT_FALSE(h.find("generic-page").has_value());
  EXPECT_EQ(*instrument.read().shown_device(), Device::instrument(ch));
  // A latched audition note stops when the mixer is hidden; a held one makes the panel busy.
  h.mouse_down(h.center("audition"));
  EXPECT_TRUE(view.read().panels_busy());
  h.mouse_up(h.center("audition"));
  EXPECT_FALSE(view.read().panels_busy());
  h.click("audition-latch");
  ASSERT_TRUE(calls->back().starts_with("note_on " + ch.text()));
  view.update([&](MixerView& v) { v.hidden(h.window()); });
  EXPECT_TRUE(calls->back().starts_with("note_off " + ch.text()));
  EXPECT_FALSE(instrument.read().state().audition.has_value());
  // Leaving the page tells the instrument panel it is hidden.
  h.click("audition-latch");
  ASSERT_TRUE(calls->back().starts_with("note_on"));
  h.click("back-to-mixer");
  h.frame();
  EXPECT_TRUE(calls->back().starts_with("note_off"));
}

TEST_F(MixerViewTest, ChainSlotDragReordersAndAFullChainOffersNoAdd) {
  state.update([](AppState& s) {
    for (auto k : {model::EffectKind::Delay, model::EffectKind::Reverb}) {
      (void)s.edit(op::AddEffect{.track = MixerTrackRef::track(0), .kind = k}, "x");
    }
    s.doc.history.clear();
  });
  view.update([](MixerView& v) { v.select(MixerTrackRef::track(0)); });
  h.frame();
  const auto& fx = project().mixer.tracks[0]->effects;
  const model::EffectId first = fx[0].id;
  const ui::Point from = h.center("chain:" + first.text());
  const ui::Bounds last = *h.find("chain:" + fx[2].id.text());
  // Dragged below the last slot: the drop line shows while moving, and the slot goes to the end.
  h.mouse_down(from);
  h.mouse_move({from.x, from.y + 20});
  h.mouse_move({from.x, last.y + last.height + 4});
  ASSERT_TRUE(view.read().ps.slot_drag.has_value());
  EXPECT_EQ(view.read().ps.slot_drag->target, 3u);
  h.mouse_up({from.x, last.y + last.height + 4});
  EXPECT_EQ(project().mixer.tracks[0]->effects[2].id, first);
  EXPECT_EQ(label(), "移动效果");
  // Sixteen slots: the add button (the compact header's, always in view) opens nothing.
  set_expanded(false);
  state.update([](AppState& s) {
    while (s.project().mixer.tracks[0]->effects.size() < 16) {
      (void)s.edit(op::AddEffect{.track = MixerTrackRef::track(0), .kind = model::EffectKind::Eq}, "x");
    }
  });
  state.notify();
  h.frame();
  h.click("add-effect");
  EXPECT_FALSE(view.read().ps.menu.has_value());
  state.update([](AppState& s) {
    (void)s.edit(op::RemoveEffect{.effect = s.project().mixer.tracks[0]->effects[0].id}, "x");
  });
  state.notify();
  h.frame();
  h.click("add-effect");
  ASSERT_TRUE(view.read().ps.menu.has_value());
  EXPECT_EQ(view.read().ps.menu->kind, MenuKind::AddEffect);
}

TEST_F(MixerViewTest, AgentRevealsOpenAndSelectRealStrips) {
  const model::EffectId fx = project().mixer.tracks[0]->effects[0].id;
  view.update([&](MixerView& v) {
    v.reveal(FollowTarget{.focus = FollowTarget::ShowStrip{MixerTrackRef::track(4)}});
  });
  h.frame();
  EXPECT_EQ(view.read().ps.selected, MixerTrackRef::track(4));
  view.update([&](MixerView& v) { v.reveal(FollowTarget{.focus = FollowTarget::ShowEffect{fx}}); });
  h.frame();
  EXPECT_EQ(view.read().ps.selected, MixerTrackRef::track(0));
  EXPECT_EQ(view.read().ps.shown_effect, fx);
  EXPECT_TRUE(h.find("chain:" + fx.text()).has_value());
  view.update([&](MixerView& v) {
    v.reveal(FollowTarget{.channel = model::ChannelId("ch2"), .focus = FollowTarget::ShowInstrument{}});
  });
  h.frame();
  EXPECT_TRUE(view.read().ps.instrument_open);
  ASSERT_TRUE(h.find("instrument-header").has_value());
  // The back button returns to the mixer page.
  h.click("back-to-mixer");
  EXPECT_FALSE(view.read().ps.instrument_open);
}

TEST_F(MixerViewTest, MetersRepaintOnlyTheirCanvasesAndClipLatches) {
  live.track_peaks = {{0.5f, 0.5f}, {0.0f, 0.0f}};
  live.master_peak = {0.5f, 0.5f};
  meter_tick();
  meter_tick();
  const ui::FrameStats before = h.window().stats();
  for (int i = 0; i < 10; ++i) {
    const float p = 0.2f + 0.05f * static_cast<float>(i);
    live.track_peaks = {{p, p}, {0.0f, 0.0f}};
    live.master_peak = {p, p};
    meter_tick();
  }
  const ui::FrameStats after = h.window().stats();
  EXPECT_EQ(after.builds, before.builds);
  EXPECT_GT(after.live_paints, before.live_paints);
  // An overload latches the clip light until it is clicked.
  live.track_peaks = {{1.5f, 0.2f}, {0.0f, 0.0f}};
  meter_tick();
  live.track_peaks = {};
  for (int i = 0; i < 40; ++i) meter_tick();
  EXPECT_TRUE(view.read().track_meters.clipped(0));
  h.click("clip:t1");
  EXPECT_FALSE(view.read().track_meters.clipped(0));
  EXPECT_EQ(view.read().ps.selected, MixerTrackRef::track(1));  // the click did not reach strip 1

  // The mixer adds no gain-reduction meter of its own: that is the compressor page's.
  const model::EffectId comp = project().mixer.tracks[0]->effects[0].id;
  view.update([&](MixerView& v) { v.show_effect(comp); });
  h.frame();
  EXPECT_FALSE(h.find("gr-meter").has_value());
}

// Each strip's meter sits in its own fader's rectangle: scrolled to the last strips (the first strip not
// built), then with the window shrunk and with the mixer collapsed, the meter column lies beside the
// fader's travel, its clip light above it, clear of the value box, and the level is drawn there.
TEST_F(MixerViewTest, EachStripsMeterFollowsItsOwnFader) {
  state.update([](AppState& s) {
    for (int i = 0; i < 8; ++i) (void)s.edit(op::AddMixerTrack{}, "x");
    s.doc.history.clear();
  });
  state.notify();
  h.frame();
  const std::size_t n = project().mixer.tracks.size();
  live.track_peaks.assign(n, {0.5f, 0.5f});  // −6 dB
  h.wheel(h.center("mixer-tracks"), -5000, 0);
  h.frame();
  h.frame();
  ASSERT_TRUE(h.find(fmt::format("strip:t{}", n)).has_value());
  auto check = [&](const char* when) {
    ui::clear_bounds();  // only what this layout paints
    h.window().refresh();
    h.frame();
    meter_tick();
    meter_tick();
    const StripMetrics& m = strip_metrics(state.read().expanded_editor == EditorKind::Mixer);
    // The strips wholly in the scrolled view (the first strip is scrolled away).
    const ui::Bounds view = *h.find("mixer-tracks");
    std::vector<std::string> keys;
    for (std::size_t i = 1; i <= n; ++i) {
      const auto s = h.find(fmt::format("strip:t{}", i));
      if (s && s->x >= view.x && s->right() <= view.right()) keys.push_back(fmt::format("t{}", i));
    }
    ASSERT_GE(keys.size(), 2u) << when;
    EXPECT_NE(keys.front(), "t1") << when;
    for (const std::string& key : keys) {
      const ui::Bounds fader = *h.find("fader:" + key);
      const ui::Bounds clip = *h.find("clip:" + key);
      const FaderGeometry g = fader_geometry(m, m.insert_w);
      // The strip's own left edge: its frame is 2 px inside it.
      const float strip_x = h.find("strip:" + key)->x - 2;
      const float x = strip_x + (m.compact ? 46 : 62);
      EXPECT_FLOAT_EQ(fader.x, strip_x + kFaderAreaLeft) << when << key;
      EXPECT_NEAR(clip.x, x - 6, 0.5) << when << key;
      EXPECT_NEAR(clip.y, fader.y + g.top_inset - 12, 0.5) << when << key;
      EXPECT_LT(clip.bottom(), h.find("level:" + key)->y) << when << key;
      // Both bars 5 px wide, at x and x + 7, with the clip lights above them.
      const float bottom = fader.bottom() - g.bottom_inset;
      for (float dx = -1; dx <= 13; ++dx) {
        const bool bar = (dx >= 0 && dx < 5) || (dx >= 7 && dx < 12);
        EXPECT_EQ(h.pixel(x + dx, bottom - 2).rgb24() == theme::kMeterGreen, bar) << when << key << " " << dx;
        EXPECT_EQ(h.pixel(x + dx, fader.y + g.top_inset - 4).rgb24() == theme::kBorder, bar)
            << when << key << " " << dx;
      }
    }
  };
  check("scrolled ");
  width = 1100;
  height = 600;
  h.resize(1100, 600);
  h.frame();
  h.frame();
  check("shrunk ");
  set_expanded(false);
  check("collapsed ");
}

// Every pointer gesture of the mixer, moved and then aborted mid-way by each of the ways that abort it:
// the project, the undo and redo lists and the panel are as before the press, and the late release
// applies nothing.
TEST_F(MixerViewTest, EveryGestureAbortedMidWayLeavesNothing) {
  state.update([](AppState& s) {
    for (auto k : {model::EffectKind::Delay, model::EffectKind::Reverb}) {
      (void)s.edit(op::AddEffect{.track = MixerTrackRef::track(0), .kind = k}, "x");
    }
    (void)s.edit(op::SetRouting{.track = MixerTrackRef::track(6), .is_send = true}, "x");
    (void)s.edit(op::SetSend{.track = MixerTrackRef::track(2), .to = 6, .level_db = -12}, "x");
    s.doc.history.clear();
    // One step to undo and one to redo: an abort keeps both.
    (void)s.edit(op::SetMixerTrack{.track = MixerTrackRef::track(3), .fader_db = -3}, "x");
    (void)s.edit(op::SetMixerTrack{.track = MixerTrackRef::track(3), .fader_db = -4}, "x");
    (void)s.undo();
  });
  state.notify();
  h.frame();
  // The project's content (an abort may raise the revision; it changes nothing stored).
  auto json = [&] {
    model::Project p = project();
    p.revision = 0;
    std::string out;
    EXPECT_TRUE(model::write_project_json(out, p).has_value());
    return out;
  };
  struct Drag {
    const char* name;
    MixerTrackRef strip;  // selected before the press (the press selects it)
    std::function<ui::Point()> from;
    ui::Point by;
  };
  const std::vector<Drag> drags = {
      {"fader",
       MixerTrackRef::track(1),
       [&] {
         const ui::Bounds f = *h.find("fader:t2");
         return ui::Point{f.x + 42, f.y + 14 + (f.height - 22) * (1 - 0.8f)};
       },
       {0, 50}},
      {"chain slot",
       MixerTrackRef::track(0),
       [&] { return h.center("chain:" + project().mixer.tracks[0]->effects[0].id.text()); },
       {0, 100}},
      {"pan knob", MixerTrackRef::track(0), [&] { return h.center("pan:t1"); }, {0, -30}},
      {"send knob", MixerTrackRef::track(2), [&] { return h.center("send:t3:7"); }, {0, -10}},
      {"new send's knob", MixerTrackRef::track(1), [&] { return h.center("send:t2:7"); }, {0, -10}},
  };
  struct Abort {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Abort> aborts = {
      {"Escape", [&] { EXPECT_TRUE(view.update([&](MixerView& v) { return v.escape(h.window()); })); }},
      {"the view hidden", [&] { view.update([&](MixerView& v) { v.hidden(h.window()); }); }},
      {"the window left", [&] { h.deactivate(); }},
  };
  for (const Drag& g : drags) {
    for (const Abort& a : aborts) {
      SCOPED_TRACE(fmt::format("{}, {}", g.name, a.name));
      view.update([&](MixerView& v) { v.select(g.strip); });
      h.frame();
      const std::string before = json();
      const std::size_t undo = steps();
      const std::size_t redo = state.read().doc.history.redo_entries().size();
      const ui::Point from = g.from();
      const ui::Point to{from.x + g.by.x, from.y + g.by.y};
      h.mouse_down(from);
      h.mouse_move({from.x, from.y + g.by.y / 2});
      h.mouse_move(to);
      ASSERT_NE(view.read().gesture(), nullptr);
      const bool moved = view.read().ps.slot_drag ? view.read().ps.slot_drag->moved : json() != before;
      ASSERT_TRUE(moved);
      a.run();
      h.frame();
      auto unchanged = [&] {
        EXPECT_TRUE(json() == before);
        EXPECT_EQ(steps(), undo);
        EXPECT_EQ(state.read().doc.history.redo_entries().size(), redo);
        EXPECT_FALSE(state.read().live_gesture.has_value());
        EXPECT_EQ(view.read().gesture(), nullptr);
        EXPECT_FALSE(view.read().ps.dragging());
        EXPECT_EQ(view.read().ps.selected, g.strip);
      };
      unchanged();
      // The release that comes after the abort applies nothing.
      h.mouse_up(to);
      h.frame();
      unchanged();
      h.tick(1000);  // the next press is no double click
    }
  }
}

}  // namespace
}  // namespace tavrin::app::mixer
