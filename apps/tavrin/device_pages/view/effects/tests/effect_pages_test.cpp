// The effect pages in a headless window, inside the device panel as the mixer hosts it, driven through
// the real dispatch: every kind's page at the layout widths (drawn, no overlap, nothing negative), the
// equalizer's node drags, Alt-drags, wheel runs and double-click typing, the compressor's threshold
// handle, the multiband labels and live bars, the time effect's cells, the volume shaper's curve, the
// sweetener's loudness box and the preset chips.
#include "device_pages/view/effects/effect_pages.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/tests/fixture.hpp"
#include "device/view/device_panel.hpp"
#include "device_pages/dynamics.hpp"
#include "device_pages/effect_layouts.hpp"
#include "device_pages/eq.hpp"
#include "device_pages/rhythm_fx.hpp"
#include "model/mixfx.hpp"
#include "panels/device.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"
#include "widgets/theme.hpp"
#include "widgets/window_test.hpp"

namespace tavrin::app::effects {
namespace {

using device::DevicePanel;
using namespace device::testing;
using model::EffectKind;
using ui::testing::Harness;

constexpr shell::Rect kArea{0, 0, 1100, 1400};

constexpr std::array<EffectKind, 14> kKinds = {
    EffectKind::Eq,         EffectKind::Filter,     EffectKind::Delay,   EffectKind::Reverb,
    EffectKind::Distortion, EffectKind::Compressor, EffectKind::Limiter, EffectKind::Timefx,
    EffectKind::Multiband,  EffectKind::Saturation, EffectKind::Width,   EffectKind::Transient,
    EffectKind::Sweeten,    EffectKind::Volshaper};

class EffectPagesTest : public widgets::WindowTest<1100, 1400> {
 public:
  void SetUp() override {
    WindowTest::SetUp();
    clock = std::make_shared<ManualClock>();
    state = ui::Entity<AppState>::make(model::Project::create("Song"),
                                       std::make_unique<app::testing::FakePort>(), clock);
    state.update([&](AppState& s) { rig = build_rig(s); });
    panel = DevicePanel::create(state, h.window());
    install(panel, state);
    set_width(480);
    h.window().set_root_fn([this](ui::Window& w) {
      ui::Element root = ui::div();
      root.size_full().bg(theme::rgb(theme::kPanelBg));
      root.child(panel.update([&](DevicePanel& p) { return p.render(w, kArea); }));
      return root;
    });
    h.frame();
  }

  // The page `w` px wide: the host gives the width inside the body's padding.
  void set_width(float w) {
    panel.update([&](DevicePanel& p) { p.state().body_width = w; });
    panel.notify();
  }

  model::EffectId add(EffectKind kind, std::size_t track = 3) {
    model::EffectId id;
    state.update([&](AppState& s) {
      id = add_effect(s, model::MixerTrackRef::track(track), kind);
      s.doc.history.clear();
    });
    return id;
  }
  void show(const model::EffectId& id) {
    panel.update([&](DevicePanel& p) { p.show(Device::effect(id)); });
    h.frame();
    h.frame();
  }
  model::EffectId show_kind(EffectKind kind) {
    const auto id = add(kind);
    show(id);
    return id;
  }
  float value(const model::EffectId& id, std::string_view param) {
    return device_value(state.read().project(), Device::effect(id), param).value_or(NAN);
  }
  void set(const model::EffectId& id, std::string_view param, float v) {
    state.update([&](AppState& s) {
      (void)params::set_param(s, Device::effect(id), param, std::nullopt, v);
      s.doc.history.clear();
    });
    state.notify();
    h.frame();
  }
  void live_bands(const model::EffectId& id, std::array<float, 8> v) {
    Live live;
    live.bands.push_back({id.text(), v});
    panel.update([&](DevicePanel& p) { p.set_live(live); });
    h.frame();
  }
  ui::Bounds bounds(std::string_view id) {
    auto b = h.find(id);
    EXPECT_TRUE(b.has_value()) << id;
    return b.value_or(ui::Bounds{});
  }
  bool shown(std::string_view id) { return h.find(id).has_value(); }
  std::size_t undo_steps() { return steps(state.read()); }

  std::shared_ptr<ManualClock> clock;
  ui::Entity<AppState> state;
  ui::Entity<DevicePanel> panel;
  Rig rig;
};

// ---- every kind's page ----

// The marks a page's layout places, by item.
std::vector<std::string> marks_of(EffectKind kind, float w) {
  namespace lay = pages::layouts;
  std::vector<std::string> out;
  const lay::Page page = lay::effect_page(kind, w, {true, false});
  for (const lay::Item* it : lay::flatten(page)) {
    switch (it->kind) {
      case lay::ItemKind::EqBody:
        out.push_back("eq-graph");
        for (int n = 1; n <= 4; ++n) out.push_back(fmt::format("eq-band:{}", n));
        for (const char* id : {"b2_type", "b2_freq", "b2_gain", "b2_q"})
          out.push_back(fmt::format("param:{}", id));
        break;
      case lay::ItemKind::Graph:
        out.push_back(it->id);
        break;
      case lay::ItemKind::Choice:
      case lay::ItemKind::Toggle:
        out.push_back("param:" + it->id);
        break;
      case lay::ItemKind::KnobRows:
      case lay::ItemKind::Fields:
        for (const auto& id : it->ids) out.push_back("param:" + id);
        break;
      case lay::ItemKind::Steps:
        for (int i = 1; i <= 16; ++i) out.push_back(fmt::format("param:step{}", i));
        break;
      case lay::ItemKind::Chips:
        if (it->id == "fx") {
          for (const auto& p : model::mixfx::fx_presets(kind))
            out.push_back(fmt::format("fx-preset:{}", p.name));
        } else {
          for (const auto& n :
               it->id == "timefx" ? pages::timefx::preset_names() : pages::volshaper::preset_names())
            out.push_back(fmt::format("{}-preset:{}", it->id, n));
        }
        break;
      case lay::ItemKind::GrMeter:
        out.push_back("gr-meter");
        break;
      case lay::ItemKind::Sidechain:
        out.push_back("param:sidechain");
        break;
      case lay::ItemKind::Loudness:
        out.push_back("sweeten-loudness");
        break;
      case lay::ItemKind::Summary:
        out.push_back("sweeten-summary");
        break;
      default:
        break;
    }
  }
  return out;
}

bool overlap(const ui::Bounds& a, const ui::Bounds& b) {
  return a.x + 0.5f < b.x + b.width && b.x + 0.5f < a.x + a.width && a.y + 0.5f < b.y + b.height &&
         b.y + 0.5f < a.y + a.height;
}

TEST_F(EffectPagesTest, EveryKindsPageIsDrawnAtTheLayoutWidthsWithoutOverlapOrNegativeSizes) {
  std::vector<model::EffectId> ids;
  for (std::size_t i = 0; i < kKinds.size(); ++i) ids.push_back(add(kKinds[i], i / 2));
  for (float w : {316.0f, 399.0f, 480.0f, 700.0f}) {
    set_width(w);
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
      const EffectKind kind = kKinds[k];
      SCOPED_TRACE(fmt::format("kind {} at {} px", static_cast<int>(kind), w));
      ui::clear_bounds();
      show(ids[k]);
      const ui::Bounds page = bounds("effect-page");
      EXPECT_FALSE(shown("generic-page"));
      EXPECT_NEAR(page.width, w, 0.5f);
      const auto marks = marks_of(kind, w);
      std::vector<ui::Bounds> bs;
      for (const auto& m : marks) {
        const ui::Bounds b = bounds(m);
        EXPECT_GE(b.width, 0.0f) << m;
        EXPECT_GE(b.height, 0.0f) << m;
        EXPECT_GT(b.width * b.height, 0.0f) << m << " is drawn";
        EXPECT_GE(b.x, page.x - 0.5f) << m;
        EXPECT_LE(b.x + b.width, page.x + page.width + 0.5f) << m;
        bs.push_back(b);
      }
      for (std::size_t i = 0; i < bs.size(); ++i)
        for (std::size_t j = i + 1; j < bs.size(); ++j)
          EXPECT_FALSE(overlap(bs[i], bs[j])) << marks[i] << " overlaps " << marks[j];
    }
  }
  // The pages as a person sees them (kept for a look when TAVRIN_SHOTS names a folder).
  if (const char* dir = std::getenv("TAVRIN_SHOTS")) {
    set_width(480);
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
      show(ids[k]);
      h.save_png(fmt::format("{}/effect-{}.png", dir, static_cast<int>(kKinds[k])));
    }
  }
}

// ---- equalizer ----

TEST_F(EffectPagesTest, EqNodeDragsLandOnTheLimitsAsOneUndoStep) {
  const auto id = show_kind(EffectKind::Eq);
  const ui::Bounds g = bounds("eq-graph");
  const pages::Rect plot = pages::eq::plot_from_bounds(g.width, g.height);
  const auto node = pages::eq::node_centre(plot, pages::eq::band({}, 1));
  const ui::Point from{g.x + node.x, g.y + node.y};
  // Past the left edge and above the top: 20 Hz and +18 dB.
  h.drag(from, {g.x - 40, g.y - 30});
  EXPECT_EQ(value(id, "b2_freq"), 20.0f);
  EXPECT_EQ(value(id, "b2_gain"), 18.0f);
  EXPECT_EQ(undo_steps(), 1u);
  EXPECT_EQ(last_label(state.read()), "调整频率");
  EXPECT_FALSE(state.read().live_gesture.has_value());
  // The node now sits on the plot's top edge at the left; dragged past the right edge: 20 kHz.
  h.drag({g.x + plot.x, g.y + plot.y}, {g.x + g.width + 50, g.y + plot.y + plot.h / 2});
  EXPECT_EQ(value(id, "b2_freq"), 20000.0f);
  EXPECT_EQ(value(id, "b2_gain"), 0.0f);
  EXPECT_EQ(undo_steps(), 2u);
  // A press that hits no node does nothing.
  h.drag({g.x + plot.x + plot.w / 2, g.y + plot.y + 3}, {g.x + plot.x + 10, g.y + plot.y + 10});
  EXPECT_EQ(undo_steps(), 2u);
}

TEST_F(EffectPagesTest, EqAltDragAndWheelChangeQAndCloseWheelStepsMergeIntoOneStep) {
  const auto id = show_kind(EffectKind::Eq);
  const ui::Bounds g = bounds("eq-graph");
  const pages::Rect plot = pages::eq::plot_from_bounds(g.width, g.height);
  auto centre = [&](std::size_t band) {
    const auto n = pages::eq::node_centre(
        plot, pages::eq::band(state.read().project().mixer.tracks[3]->effects.back().params, band));
    return ui::Point{g.x + n.x, g.y + n.y};
  };
  const float q0 = value(id, "b3_q");
  const ui::Point c = centre(2);
  ui::Modifiers alt;
  alt.alt = true;
  h.drag(c, {c.x + 30, c.y - 48}, alt);  // 48 px up doubles Q; the node does not move
  EXPECT_NEAR(value(id, "b3_q"), pages::eq::round_q(q0 * 2), 1e-6);
  EXPECT_EQ(value(id, "b3_freq"), 2500.0f);
  EXPECT_EQ(undo_steps(), 1u);

  // Three wheel steps on band 1's node 100 ms apart: one gesture, one undo step, band 1 selected.
  const float q1 = value(id, "b1_q");
  const ui::Point c1 = centre(0);
  for (int i = 0; i < 3; ++i) {
    h.wheel(c1, 0, 12);
    h.tick(100);
  }
  EXPECT_NEAR(value(id, "b1_q"),
              pages::eq::round_q(
                  pages::eq::round_q(pages::eq::round_q(q1 * std::exp2(1.0 / 12)) * std::exp2(1.0 / 12)) *
                  std::exp2(1.0 / 12)),
              1e-5);
  EXPECT_TRUE(state.read().live_gesture.has_value());
  h.tick(400);
  EXPECT_FALSE(state.read().live_gesture.has_value());
  EXPECT_EQ(undo_steps(), 2u);
  EXPECT_EQ(bounds("eq-band:1").x, bounds("eq-band:1").x);  // the band row is drawn
  // A step after the pause is a new undo step; the wheel over empty plot works on the selected band.
  h.wheel({g.x + plot.x + plot.w / 2, g.y + plot.y + 4}, 0, -12);
  h.tick(500);
  EXPECT_EQ(undo_steps(), 3u);
  // Undoing the last step restores band 1's Q before it.
  state.update([](AppState& s) { (void)s.undo(); });
  state.notify();
  h.frame();
  EXPECT_NEAR(value(id, "b1_q"),
              pages::eq::round_q(
                  pages::eq::round_q(pages::eq::round_q(q1 * std::exp2(1.0 / 12)) * std::exp2(1.0 / 12)) *
                  std::exp2(1.0 / 12)),
              1e-5);
}

TEST_F(EffectPagesTest, EqDoubleClickOnANodeTypesItsFrequencyWithoutADrag) {
  const auto id = show_kind(EffectKind::Eq);
  const ui::Bounds g = bounds("eq-graph");
  const pages::Rect plot = pages::eq::plot_from_bounds(g.width, g.height);
  const auto n = pages::eq::node_centre(plot, pages::eq::band({}, 3));
  h.double_click(ui::Point{g.x + n.x, g.y + n.y});
  EXPECT_EQ(panel.read().typing(), std::optional<std::string>("b4_freq"));
  EXPECT_TRUE(shown("typing-box"));
  EXPECT_FALSE(state.read().live_gesture.has_value());
  h.type("1234");
  h.key("enter");
  EXPECT_EQ(value(id, "b4_freq"), 1234.0f);
  EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(EffectPagesTest, EqFrequencyLabelsFollowTheBodyWidth) {
  for (auto [w, ten_k] : {std::pair{399.0f, false}, std::pair{400.0f, true}}) {
    set_width(w);
    ui::clear_bounds();
    show_kind(EffectKind::Eq);
    EXPECT_EQ(shown("eq-freq:10k"), ten_k) << w;
    EXPECT_TRUE(shown("eq-freq:20k"));
    EXPECT_TRUE(shown("eq-freq:1k"));
  }
}

TEST_F(EffectPagesTest, EqBandButtonsSelectTheBandTheControlsShow) {
  show_kind(EffectKind::Eq);
  EXPECT_TRUE(shown("param:b2_freq"));
  h.click("eq-band:4");
  ui::clear_bounds();
  panel.notify();
  h.frame();
  EXPECT_TRUE(shown("param:b4_freq"));
  EXPECT_FALSE(shown("param:b2_freq"));
}

// ---- compressor ----

TEST_F(EffectPagesTest, CompressorThresholdHandleIgnoresFarPressesAndDragsWriteExactLimits) {
  const auto id = show_kind(EffectKind::Compressor);
  set(id, "threshold", -60);
  const ui::Bounds g = bounds("comp-graph");
  const pages::Rect plot = pages::comp::plot(g.width);
  const float hx = g.x + plot.x;  // −60 dB: the left edge
  const float y = g.y + plot.y + plot.h / 2;
  h.drag({hx + 11, y}, {hx + 80, y});  // 11 px away: ignored
  EXPECT_EQ(value(id, "threshold"), -60.0f);
  EXPECT_EQ(undo_steps(), 0u);
  h.drag({hx + 9, y + 40}, {g.x + g.width + 100, y});  // any height within 10 px
  EXPECT_EQ(value(id, "threshold"), 0.0f);
  EXPECT_EQ(undo_steps(), 1u);
  const float right = g.x + plot.x + plot.w;
  h.drag({right, y}, {g.x - 100, y});
  EXPECT_EQ(value(id, "threshold"), -60.0f);
  EXPECT_EQ(undo_steps(), 2u);
  EXPECT_FALSE(state.read().live_gesture.has_value());
}

TEST_F(EffectPagesTest, CompressorLabelsHideOnNarrowGraphs) {
  for (auto [w, shown_60] : {std::pair{315.0f, false}, std::pair{316.0f, true}}) {
    set_width(w);
    ui::clear_bounds();
    show_kind(EffectKind::Compressor);
    EXPECT_EQ(bounds("comp-graph").width, pages::comp::graph_width(w));
    EXPECT_EQ(shown("axis:comp-graph:-60:2"), shown_60) << w;  // the x axis's, after the y axis's
    EXPECT_TRUE(shown("axis:comp-graph:-60"));
    EXPECT_TRUE(shown("axis:comp-graph:-12"));
  }
}

TEST_F(EffectPagesTest, EscapeDuringAThresholdDragPutsTheValueBackAndTheDragWritesNothingMore) {
  const auto id = show_kind(EffectKind::Compressor);
  const float before = value(id, "threshold");
  const ui::Bounds g = bounds("comp-graph");
  const pages::Rect plot = pages::comp::plot(g.width);
  const float hx = g.x + pages::comp::handle(plot, before, value(id, "ratio")).x;
  const float y = g.y + 60;
  h.mouse_down({hx, y});
  h.mouse_move({hx + 40, y});
  EXPECT_NE(value(id, "threshold"), before);
  state.update([](AppState& s) { (void)s.cancel_gesture(); });
  state.notify();
  h.frame();
  h.mouse_move({hx + 60, y});
  h.mouse_up({hx + 60, y});
  EXPECT_EQ(value(id, "threshold"), before);
  EXPECT_EQ(undo_steps(), 0u);
}

TEST_F(EffectPagesTest, DeactivationAbortsAnEqDrag) {
  const auto id = show_kind(EffectKind::Eq);
  const ui::Bounds g = bounds("eq-graph");
  const pages::Rect plot = pages::eq::plot_from_bounds(g.width, g.height);
  const auto n = pages::eq::node_centre(plot, pages::eq::band({}, 1));
  h.mouse_down({g.x + n.x, g.y + n.y});
  h.mouse_move({g.x + n.x + 30, g.y + n.y});
  EXPECT_TRUE(state.read().live_gesture.has_value());
  ASSERT_NE(value(id, "b2_freq"), 350.0f);
  h.deactivate();
  EXPECT_FALSE(state.read().live_gesture.has_value());
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_EQ(value(id, "b2_freq"), 350.0f);
}

TEST_F(EffectPagesTest, AnEqDragIsAbortedWhenThePanelShowsAnotherDeviceOrThePageGoes) {
  const auto other = add(EffectKind::Reverb);
  const auto id = show_kind(EffectKind::Eq);
  const ui::Bounds g = bounds("eq-graph");
  const pages::Rect plot = pages::eq::plot_from_bounds(g.width, g.height);
  const auto n = pages::eq::node_centre(plot, pages::eq::band({}, 1));
  h.mouse_down({g.x + n.x, g.y + n.y});
  h.mouse_move({g.x + n.x + 30, g.y + n.y - 20});
  ASSERT_TRUE(state.read().live_gesture.has_value());
  show(other);
  EXPECT_FALSE(state.read().live_gesture.has_value());
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_EQ(value(id, "b2_freq"), 350.0f);
  h.mouse_up({g.x + n.x + 30, g.y + n.y - 20});

  // The host stops drawing the panel in the middle of a drag: the gesture is aborted.
  show(id);
  h.tick(1000);  // not a double click
  h.mouse_down({g.x + n.x, g.y + n.y});
  h.mouse_move({g.x + n.x + 60, g.y + n.y});
  ASSERT_TRUE(state.read().live_gesture.has_value());
  h.window().set_root_fn([](ui::Window&) { return ui::div(); });
  h.window().refresh();
  h.frame();
  EXPECT_FALSE(state.read().live_gesture.has_value());
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_EQ(value(id, "b2_freq"), 350.0f);
}

// The compressor's and the limiter's one gain-reduction meter: at the right of the graph (or the knobs),
// as tall as the graph, inside the page; it runs at its own pace from the live reductions and repaints
// only its canvases.
TEST_F(EffectPagesTest, TheGainReductionMeterFollowsTheLiveValueWithoutARebuild) {
  for (const float w : {308.0f, 480.0f}) {
    set_width(w);
    for (const EffectKind kind : {EffectKind::Compressor, EffectKind::Limiter}) {
      show_kind(kind);
      const ui::Bounds page = bounds("effect-page");
      const ui::Bounds meter = bounds("gr-meter");
      EXPECT_NEAR(meter.right(), page.right(), 0.5f) << w;
      EXPECT_LE(meter.width, 76.0f) << w;
      if (kind == EffectKind::Compressor) {
        EXPECT_FLOAT_EQ(meter.height, bounds("comp-graph").height) << w;
      }
    }
  }
  const auto id = show_kind(EffectKind::Compressor);
  EXPECT_EQ(panel.read().gr_meter().effect(), id.text());
  const ui::Bounds bar = bounds("gr-bar");
  const float x = bar.x + bar.width / 2;
  const float y = bar.y + bar.height * 0.4f;
  EXPECT_EQ(h.pixel(x, y + 3).rgb24(), theme::kPageBg);
  const auto builds = h.window().stats().builds;
  Live live;
  live.reductions = {{id.text(), 30.0f}};
  for (int i = 0; i < 2; ++i) {
    clock->advance(std::chrono::milliseconds(33));
    panel.update([&](DevicePanel& p) { p.set_live(live); });
    h.frame();
  }
  EXPECT_EQ(h.pixel(x, y + 3).rgb24(), theme::kMeterGreen);
  EXPECT_EQ(panel.read().gr_meter().reading(), "30.0 dB");
  EXPECT_EQ(h.window().stats().builds, builds);
  // Another effect points it elsewhere, starting again from 0.
  show_kind(EffectKind::Eq);
  EXPECT_FALSE(panel.read().gr_meter().effect().has_value());
  EXPECT_FLOAT_EQ(panel.read().gr_meter().shown(), 0);
}

// ---- filter ----

TEST_F(EffectPagesTest, TheFilterGraphDragsLikeTheSynthesizersAsOneUndoStepAndEscapePutsItBack) {
  const auto id = show_kind(EffectKind::Filter);
  const ui::Bounds b = bounds("filter-graph");
  EXPECT_EQ(b.height, 120.0f);
  EXPECT_TRUE(shown("axis:filter-graph:1k"));  // the labels under the graph, dim on 16 px lines
  const ui::Bounds tick = bounds("axis:filter-graph:1k");
  EXPECT_EQ(tick.height, 16.0f);
  bool dim = false;
  for (float px = tick.x; px < tick.right(); ++px)
    for (float py = tick.y; py < tick.bottom(); ++py) dim = dim || h.pixel(px, py).rgb24() == theme::kTextDim;
  EXPECT_TRUE(dim);
  const float y = b.y + 60;
  // A click at the plot's left edge: 20 Hz, the resonance as it was.
  h.click({b.x + 1, y});
  EXPECT_EQ(value(id, "cutoff"), 20.0f);
  EXPECT_EQ(value(id, "q"), 0.707f);
  EXPECT_EQ(undo_steps(), 1u);
  h.tick(1000);
  // Across to the right edge and 24 px up: 20 kHz and the resonance doubled, one more step.
  h.drag({b.x + 1, y}, {b.x + b.width - 1, y - 24}, {}, 3);
  EXPECT_EQ(value(id, "cutoff"), 20000.0f);
  EXPECT_NEAR(value(id, "q"), 1.41f, 1e-5);
  EXPECT_EQ(undo_steps(), 2u);
  EXPECT_FALSE(state.read().live_gesture.has_value());
  // Escape in the middle of a drag puts the values back, and the drag writes nothing more.
  h.tick(1000);
  h.mouse_down({b.x + b.width / 2, y});
  h.mouse_move({b.x + b.width / 4, y - 30});
  EXPECT_NE(value(id, "cutoff"), 20000.0f);
  state.update([](AppState& s) { (void)s.cancel_gesture(); });
  state.notify();
  h.frame();
  h.mouse_move({b.x + 10, y + 30});
  h.mouse_up({b.x + 10, y + 30});
  EXPECT_EQ(value(id, "cutoff"), 20000.0f);
  EXPECT_NEAR(value(id, "q"), 1.41f, 1e-5);
  EXPECT_EQ(undo_steps(), 2u);
  EXPECT_FALSE(state.read().live_gesture.has_value());
}

// ---- multiband ----

TEST_F(EffectPagesTest, MultibandLabelsWithoutAndWithReadingsAndSmallChangesDoNotRepaint) {
  const auto id = show_kind(EffectKind::Multiband);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(shown(fmt::format("multiband-gain:{}:—", i))) << i;
  live_bands(id, {-20, -30, -70, 1.5f, -3.0f, 0.04f, 0, 0});
  EXPECT_TRUE(shown("multiband-gain:0:+1.5 dB"));
  EXPECT_TRUE(shown("multiband-gain:1:−3.0 dB"));
  EXPECT_TRUE(shown("multiband-gain:2:0 dB"));
  // The low band's gain bar rises above the centre line in the band colour.
  const ui::Bounds g = bounds("multiband-gains");
  const pages::Rect plot = pages::multiband::gains_plot(g.width);
  const auto bars =
      pages::multiband::bars(plot, 120, 2500, std::array<float, 8>{-20, -30, -70, 1.5f, -3.0f, 0.04f, 0, 0});
  ASSERT_EQ(bars.gains.size(), 2u);
  const auto& bar = bars.gains[0].rect;
  EXPECT_EQ(h.pixel(g.x + bar.x + bar.w / 2, g.y + bar.y + bar.h / 2).rgb24(),
            pages::multiband::kBandColours[0]);
  // A change below a tenth of a dB builds nothing new.
  const auto builds = h.window().stats().builds;
  live_bands(id, {-20.01f, -30, -70, 1.52f, -3.0f, 0.04f, 0, 0});
  h.frame();
  EXPECT_EQ(h.window().stats().builds, builds);
  live_bands(id, {-20, -30, -70, 2.5f, -3.0f, 0.04f, 0, 0});
  EXPECT_GT(h.window().stats().builds, builds);
  EXPECT_TRUE(shown("multiband-gain:0:+2.5 dB"));
}

TEST_F(EffectPagesTest, ChainPresetChipsResetEveryUnnamedParameter) {
  const auto id = show_kind(EffectKind::Multiband);
  set(id, "depth", 40);
  set(id, "xover_low", 300);
  h.click("fx-preset:温和粘合");
  EXPECT_EQ(value(id, "depth"), 100.0f);
  EXPECT_EQ(value(id, "xover_low"), 120.0f);
  EXPECT_EQ(value(id, "low_ratio"), 2.0f);
  EXPECT_EQ(undo_steps(), 1u);
  EXPECT_EQ(last_label(state.read()), "载入预置「温和粘合」");
  h.click("fx-preset:温和粘合");  // already in effect: no step
  EXPECT_EQ(undo_steps(), 1u);
}

// ---- time effect and volume shaper ----

TEST_F(EffectPagesTest, TimeEffectCellsTakeTheirWidthFromThePageAndClicksCycleTheKinds) {
  set_width(700);
  const auto id = show_kind(EffectKind::Timefx);
  EXPECT_EQ(bounds("param:step1").width, 41.0f);
  EXPECT_EQ(bounds("param:step5").x - (bounds("param:step4").x + 41), 6.0f);
  ui::Modifiers shift, alt;
  shift.shift = true;
  alt.alt = true;
  h.click("param:step3");
  EXPECT_EQ(value(id, "step3"), 1.0f);
  h.click("param:step3");
  EXPECT_EQ(value(id, "step3"), 2.0f);
  h.click("param:step3", shift);
  EXPECT_EQ(value(id, "step3"), 1.0f);
  h.click("param:step3", shift);
  h.click("param:step3", shift);
  EXPECT_EQ(value(id, "step3"), 5.0f);  // wraps to 静音
  h.click("param:step3");
  EXPECT_EQ(value(id, "step3"), 0.0f);  // and on to 正常
  h.click("param:step3", shift);
  h.click("param:step3", alt);
  EXPECT_EQ(value(id, "step3"), 0.0f);
  EXPECT_EQ(undo_steps(), 8u);
  h.click("timefx-preset:半速");
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(value(id, fmt::format("step{}", i)), 3.0f) << i;
  EXPECT_EQ(last_label(state.read()), "载入预置「半速」");
}

TEST_F(EffectPagesTest, VolumeShaperDrawsASeparatorPerCycle) {
  const auto id = show_kind(EffectKind::Volshaper);
  const ui::Bounds g = bounds("volshaper-graph");
  const pages::Rect plot{1, 1, g.width - 2, 70};
  auto separators = [&] {
    int n = 0;
    for (float x : pages::volshaper::separators(plot, 16)) {
      // A steep ramp stays low, so the top of the plot shows the frame and the separators only.
      if (h.pixel(g.x + x, g.y + 4).rgb24() == theme::kGraphGrid) ++n;
    }
    return n;
  };
  set(id, "shape", 2);
  set(id, "curve", 0.25f);
  set(id, "depth", 100);
  set(id, "rate", 0);  // 1/16: 15 separators
  EXPECT_EQ(separators(), 15);
  set(id, "rate", 4);  // 1 bar: none
  EXPECT_EQ(separators(), 0);
  set(id, "rate", 2);  // 1/4: 3 of the 1/16 positions
  EXPECT_EQ(separators(), 3);
  h.click("volshaper-preset:Gate");
  EXPECT_EQ(last_label(state.read()), "载入预置「Gate」");
}

// ---- sweetener ----

TEST_F(EffectPagesTest, SweetenWaitsForAReadingAndMatchesOnlyOnRealReadings) {
  const auto id = show_kind(EffectKind::Sweeten);
  EXPECT_TRUE(shown("sweeten-waiting"));
  EXPECT_FALSE(shown("sweeten-live"));
  h.click("sweeten-match");  // disabled
  EXPECT_EQ(undo_steps(), 0u);
  // A silent input (below the floor) is no real reading: still no match.
  ui::clear_bounds();
  live_bands(id, {-120, -14, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(shown("sweeten-waiting"));
  EXPECT_FALSE(shown("sweeten-change"));
  h.click("sweeten-match");
  EXPECT_EQ(undo_steps(), 0u);
  // Both real: the output moves by the difference, clamped to its range.
  const float out0 = value(id, "output");
  ui::clear_bounds();
  live_bands(id, {-17, -14, 1, -2, 0.5f, -3, 0, 0});
  EXPECT_TRUE(shown("sweeten-live"));
  EXPECT_TRUE(shown("sweeten-change"));
  EXPECT_FALSE(shown("sweeten-waiting"));
  h.click("sweeten-match");
  EXPECT_EQ(undo_steps(), 1u);
  EXPECT_NEAR(value(id, "output"), std::clamp(out0 - 3.0f, -24.0f, 12.0f), 1e-4);
  EXPECT_TRUE(shown("sweeten-summary"));
}

}  // namespace
}  // namespace tavrin::app::effects
