// Every pointer gesture of the device panel and its pages, started, moved and then ended without a
// release by each way the panel can lose it (Escape, the window's deactivation, the host hiding the
// panel, the panel no longer drawn, another device shown): the project, the undo history, the audition
// and the panel's own state must be as they were before the press.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "device/tests/fixture.hpp"
#include "device/view/device_panel.hpp"
#include "device_pages/dynamics.hpp"
#include "device_pages/envelope.hpp"
#include "device_pages/eq.hpp"
#include "device_pages/view/effects/effect_pages.hpp"
#include "device_pages/view/instruments/instrument_pages.hpp"
#include "model/document_json.hpp"
#include "shell/root_state.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"
#include "widgets/theme.hpp"
#include "widgets/window_test.hpp"

namespace tavrin::app::effects {
namespace {

using device::DevicePanel;
using namespace device::testing;

constexpr shell::Rect kArea{0, 0, 1100, 1400};

class PanelGesturesTest : public widgets::WindowTest<1100, 1400> {
 public:
  void SetUp() override {
    WindowTest::SetUp();
    install_key_bindings(h.window().keymap());
    auto port = std::make_unique<app::testing::FakePort>();
    calls = port->calls;
    // The window's root, for its clean-up after a release; the panel shares its state.
    root = std::make_unique<shell::RootState>(model::Project::create("Song"), std::move(port),
                                              std::make_shared<ManualClock>());
    state = root->state_entity();
    calls->clear();
    state.update([&](AppState& s) {
      rig = build_rig(s);
      eq = add_effect(s, model::MixerTrackRef::track(3), model::EffectKind::Eq);
      filter = add_effect(s, model::MixerTrackRef::track(3), model::EffectKind::Filter);
      s.doc.history.clear();
    });
    panel = DevicePanel::create(state, h.window());
    panel.update([&](DevicePanel& p) { p.state().body_width = 480; });
    pages = instruments::InstrumentPages::install(panel, state, h.window());
    install(panel, state);
    h.window().set_root_fn([this](ui::Window& w) {
      ui::Element root = ui::div();
      root.size_full().bg(theme::rgb(theme::kPanelBg));
      if (drawn) root.child(panel.update([&](DevicePanel& p) { return p.render(w, kArea); }));
      return root;
    });
    h.frame();
  }

  void show(const Device& d) {
    panel.update([&](DevicePanel& p) { p.show(d); });
    h.frame();
    h.frame();
  }
  // The project as saved, without its edit counter (which every edit and every cancel raises).
  std::string project_text() const {
    model::Project p = state.read().project();
    p.revision = 0;
    std::string out;
    EXPECT_TRUE(model::write_project_json(out, p).has_value());
    return out;
  }
  std::vector<std::string> undo_labels() const {
    std::vector<std::string> out;
    for (const auto& e : state.read().doc.history.undo_entries()) out.push_back(e.label);
    return out;
  }
  float shown(std::string_view key) const { return panel.read().state().value(state.read(), key); }

  std::unique_ptr<shell::RootState> root;
  ui::Entity<AppState> state;
  ui::Entity<DevicePanel> panel;
  ui::Entity<instruments::InstrumentPages> pages;
  std::shared_ptr<std::vector<std::string>> calls;
  Rig rig;
  model::EffectId eq, filter;
  bool drawn = true;
};

struct GestureCase {
  const char* name;
  std::function<Device(PanelGesturesTest&)> device;
  std::function<ui::Point(PanelGesturesTest&)> press;
  ui::Point by;         // the move after the press
  bool sounds = false;  // the press sounds a note instead of editing
};

struct Ending {
  const char* name;
  std::function<void(PanelGesturesTest&)> end;
};

TEST_F(PanelGesturesTest, EveryGestureAbortedMidwayLeavesNothingBehind) {
  const std::vector<GestureCase> gestures = {
      {"knob",
       [](auto& t) { return Device::effect(t.rig.reverb); },
       [](auto& t) { return t.h.center("param:room"); },
       {0, -50}},
      {"value field",
       [](auto& t) { return Device::effect(t.eq); },
       [](auto& t) { return t.h.center("param:b2_gain"); },
       {0, -30}},
      {"held audition",
       [](auto& t) { return Device::instrument(t.rig.synth); },
       [](auto& t) { return t.h.center("audition"); },
       {300, 200},
       true},
      {"envelope node",
       [](auto& t) { return Device::instrument(t.rig.synth); },
       [](auto& t) {
         namespace env = pages::env;
         const ui::Bounds b = *t.h.find("env:amp");
         const env::Values v{t.shown("amp_a"), t.shown("amp_d"), t.shown("amp_s"), t.shown("amp_r")};
         const pages::Point n = env::node(env::Geom::of_box(b.width, b.height), env::Env::Amp, v, 1);
         return ui::Point{b.x + n.x, b.y + n.y};
       },
       {30, 20}},
      {"synth filter graph",
       [](auto& t) { return Device::instrument(t.rig.synth); },
       [](auto& t) { return t.h.center("filter-graph"); },
       {40, -30}},
      {"filter effect graph",
       [](auto& t) { return Device::effect(t.filter); },
       [](auto& t) { return t.h.center("filter-graph"); },
       {40, -30}},
      {"equalizer node",
       [](auto& t) { return Device::effect(t.eq); },
       [](auto& t) {
         const ui::Bounds g = *t.h.find("eq-graph");
         const auto n =
             pages::eq::node_centre(pages::eq::plot_from_bounds(g.width, g.height), pages::eq::band({}, 1));
         return ui::Point{g.x + n.x, g.y + n.y};
       },
       {30, -20}},
      {"threshold line",
       [](auto& t) { return Device::effect(t.rig.compressor); },
       [](auto& t) {
         const ui::Bounds g = *t.h.find("comp-graph");
         const pages::Point c =
             pages::comp::handle(pages::comp::plot(g.width), t.shown("threshold"), t.shown("ratio"));
         return ui::Point{g.x + c.x, g.y + c.y};
       },
       {60, 0}},
  };
  const std::vector<Ending> endings = {
      {"Escape",
       [](auto& t) {
         // The host's ladder: the panel first, then the window's live gesture.
         const bool handled = t.panel.update([&](DevicePanel& p) { return p.escape(t.h.window()); });
         EXPECT_TRUE(handled);
         if (!handled) t.state.update([](AppState& s) { (void)s.cancel_gesture(); });
         t.state.notify();
       }},
      {"deactivation", [](auto& t) { t.h.deactivate(); }},
      {"hidden", [](auto& t) { t.panel.update([](DevicePanel& p) { p.hidden(); }); }},
      {"no longer drawn",
       [](auto& t) {
         t.drawn = false;
         t.h.window().refresh();
         t.h.frame();
         t.drawn = true;
       }},
      {"another device",
       [](auto& t) { t.panel.update([&](DevicePanel& p) { p.show(Device::effect(t.rig.master_comp)); }); }},
  };
  for (const GestureCase& g : gestures) {
    for (const Ending& e : endings) {
      const std::string at = std::string(g.name) + " / " + e.name;
      const Device d = g.device(*this);
      show(d);
      h.tick(1000);  // not a double click
      const std::string before = project_text();
      const std::vector<std::string> steps_before = undo_labels();
      const std::size_t calls_before = calls->size();

      const ui::Point from = g.press(*this);
      h.mouse_down(from);
      h.mouse_move({from.x + g.by.x / 2, from.y + g.by.y / 2});
      h.mouse_move({from.x + g.by.x, from.y + g.by.y});
      ASSERT_TRUE(panel.read().gesture().active()) << at;
      if (g.sounds) {
        ASSERT_EQ(calls->size(), calls_before + 1) << at;
        EXPECT_TRUE(calls->back().starts_with("note_on")) << at;
      } else {
        ASSERT_NE(project_text(), before) << at;
      }

      e.end(*this);
      h.frame();
      EXPECT_FALSE(panel.read().gesture().active()) << at;
      EXPECT_FALSE(panel.read().busy()) << at;
      EXPECT_FALSE(pages.read().drag()) << at;
      EXPECT_FALSE(state.read().live_gesture) << at;
      EXPECT_EQ(project_text(), before) << at;
      EXPECT_EQ(undo_labels(), steps_before) << at;
      EXPECT_FALSE(panel.read().state().audition) << at;
      if (g.sounds) {
        EXPECT_EQ(calls->size(), calls_before + 2) << at;
        EXPECT_TRUE(calls->back().starts_with("note_off")) << at;
      }

      // The release and moves that come after write nothing, and a second abort is harmless.
      h.mouse_move({from.x + g.by.x * 2, from.y + g.by.y * 2});
      h.mouse_up({from.x + g.by.x * 2, from.y + g.by.y * 2});
      panel.update([](DevicePanel& p) { p.abort_gesture(); });
      h.frame();
      EXPECT_EQ(project_text(), before) << at;
      EXPECT_EQ(undo_labels(), steps_before) << at;
      EXPECT_FALSE(state.read().live_gesture) << at;
    }
  }
}

// The equalizer's wheel steps merge for 400 ms under one gesture; a value field pressed within those
// 400 ms is a second gesture. Whatever ends one of them (Escape, the window's deactivation, the wheel's
// timer, the release, the window's clean-up after the release) must leave the other's edits where they
// are.
TEST_F(PanelGesturesTest, EndingOneOfTwoGesturesInFlightLeavesTheOther) {
  struct Route {
    const char* name;
    bool drag_field;  // the field is dragged before the route, not only pressed
    std::function<void(PanelGesturesTest&)> run;
    bool field_kept;     // the field's drag stays
    bool shell = false;  // the window's root sees the press and the release, as it does in the app
  };
  const auto escape = [](PanelGesturesTest& t) {
    const bool handled = t.panel.update([&](DevicePanel& p) { return p.escape(t.h.window()); });
    EXPECT_TRUE(handled);
    if (!handled) t.state.update([](AppState& s) { (void)s.cancel_gesture(); });
    t.state.notify();
  };
  const auto field = [](PanelGesturesTest& t) { return t.h.center("param:b2_gain"); };
  const std::vector<Route> routes = {
      {"Escape before the field moved", false, escape, false},
      {"deactivation before the field moved", false, [](auto& t) { t.h.deactivate(); }, false},
      {"the wheel's timer, then Escape", true,
       [&](auto& t) {
         t.h.tick(400);
         EXPECT_TRUE(t.panel.read().gesture().active());
         escape(t);
       },
       false},
      {"the wheel's timer, then deactivation", true,
       [](auto& t) {
         t.h.tick(400);
         t.h.deactivate();
       },
       false},
      {"the field's release", true, [&](auto& t) { t.h.mouse_up(t.h.window().mouse_position()); }, true},
      {"the field's release before it moved", false,
       [&](auto& t) {
         t.h.mouse_up(t.h.window().mouse_position());
         EXPECT_TRUE(t.state.read().live_gesture);  // the wheel's run goes on
       },
       false},
      {"the field's release before it moved, and the window's clean-up after it", false,
       [&](auto& t) {
         const std::optional<Gesture> wheel = t.state.read().live_gesture;
         t.h.mouse_up(t.h.window().mouse_position());
         t.root->human_mouse_up();
         (void)t.root->tick();
         EXPECT_EQ(t.state.read().live_gesture, wheel);  // the press began no gesture: the run goes on
       },
       false, true},
  };
  const Device d = Device::effect(eq);
  for (const Route& r : routes) {
    show(d);
    h.tick(1000);
    const std::string before = project_text();
    const std::vector<std::string> steps_before = undo_labels();
    const float gain0 = shown("b2_gain");
    const ui::Bounds g = *h.find("eq-graph");
    const auto node =
        pages::eq::node_centre(pages::eq::plot_from_bounds(g.width, g.height), pages::eq::band({}, 1));
    h.wheel({g.x + node.x, g.y + node.y}, 0, 12);
    const float q = shown("b2_q");
    ASSERT_NE(project_text(), before) << r.name;
    const std::string wheel_label = undo_labels().back();

    h.tick(100);
    const ui::Point at = field(*this);
    if (r.shell) root->human_mouse_down();  // the root's hook runs before the views see the press
    h.mouse_down(at);
    if (r.drag_field) {
      h.mouse_move({at.x, at.y - 10});
      h.mouse_move({at.x, at.y - 20});
      ASSERT_NE(shown("b2_gain"), gain0) << r.name;
    }
    const float gain = shown("b2_gain");
    r.run(*this);
    h.frame();
    h.tick(500);  // the wheel's run is over either way
    h.mouse_up(h.window().mouse_position());
    h.frame();

    EXPECT_FALSE(state.read().live_gesture) << r.name;
    EXPECT_FALSE(panel.read().gesture().active()) << r.name;
    EXPECT_EQ(shown("b2_q"), q) << r.name;
    EXPECT_EQ(shown("b2_gain"), r.field_kept ? gain : gain0) << r.name;
    std::vector<std::string> steps = steps_before;
    steps.push_back(wheel_label);
    if (r.field_kept) steps.push_back(undo_labels().back());
    EXPECT_EQ(undo_labels(), steps) << r.name;

    // Back to the state before the wheel for the next route.
    while (undo_labels().size() > steps_before.size()) state.update([](AppState& s) { (void)s.undo(); });
    state.notify();
    h.frame();
    EXPECT_EQ(project_text(), before) << r.name;
  }
}

}  // namespace
}  // namespace tavrin::app::effects
