// The equalizer graph and band editing, the compressor graph and the multiband graphs.
#include <gtest/gtest.h>

#include <cmath>

#include "device_pages/dynamics.hpp"
#include "device_pages/eq.hpp"
#include "model/ops.hpp"
#include "panels/device.hpp"
#include "panels/param_edit.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::pages {
namespace {

// An equalizer "fx1" and a compressor "fx2" on the first insert track.
model::Project fx_song() {
  model::Project p = model::Project::create("Song");
  std::vector<model::Op> ops;
  // The order of the two ops matters: `Fixture` reaches the equalizer as "fx1" and the compressor
  // as "fx2".
  ops.push_back(model::op::AddEffect{model::MixerTrackRef::track(0), model::EffectKind::Eq, {}, {}, {}});
  ops.push_back(
      model::op::AddEffect{model::MixerTrackRef::track(0), model::EffectKind::Compressor, {}, {}, {}});
  EXPECT_TRUE(model::apply_batch(p, std::move(ops)));
  return p;
}

// `s` refers into `f`, so `f` must stay declared before it. `value` dereferences the lookup at
// once and needs an id that the device has.
struct Fixture {
  testing::StateFixture f{fx_song()};
  AppState& s = *f.state;
  const Device eq = Device::effect(model::EffectId("fx1"));
  const Device comp = Device::effect(model::EffectId("fx2"));
  std::size_t steps() const { return s.doc.history.undo_entries().size(); }
  float value(const Device& d, std::string_view id) const { return *device_value(s.project(), d, id); }
};

// An empty map yields the band's defaults, and a stored value replaces only its own field. Indices
// past the last band clamp to it: 9 and 7 both reach "b4".
TEST(Eq, BandsDefaultAndIdsClamp) {
  EXPECT_EQ(eq::band({}, 0), (eq::Band{80, 0, 0.707f}));
  EXPECT_EQ(eq::band({{"b4_gain", 3}}, 9), (eq::Band{10000, 3, 0.707f}));
  EXPECT_EQ(eq::band_ids(7).freq, "b4_freq");
  EXPECT_EQ(eq::plot(500), (Rect{32, 6, 460, 134}));
  // Plot sizes stop at 1 px, so later divisions by width or height have a nonzero divisor.
  EXPECT_EQ(eq::plot_from_bounds(0, 0), (Rect{32, 6, 1, 1}));
}

TEST(Eq, LabelsAndLayoutAtWidths) {
  const Rect p = eq::plot(500);
  const auto db = eq::db_labels(p);
  ASSERT_EQ(db.size(), 7u);
  EXPECT_EQ(db[0].text, "+18");
  EXPECT_EQ(db[3].text, "0");
  EXPECT_EQ(db[4].text, "-6");
  // Seven labels from +18 down in steps of 6 put 0 dB at index 3, halfway down the plot: 6 + 67,
  // less 8 to centre the text.
  EXPECT_FLOAT_EQ(db[3].top, 6 + 67 - 8);
  EXPECT_FLOAT_EQ(db[3].width, 26);
  const auto grid = eq::grid_lines(p);
  EXPECT_TRUE(grid[3].reference);
  EXPECT_FLOAT_EQ(grid[0].y, 6);
  auto has_10k = [](float w) {
    const auto t = eq::freq_labels(eq::plot(w), w);
    return std::any_of(t.begin(), t.end(), [](const auto& l) { return l.text == "10k"; });
  };
  EXPECT_FALSE(has_10k(399));
  EXPECT_TRUE(has_10k(400));
  // The plot ends at 6 + 134 = 140, and the labels start 3 px lower.
  EXPECT_FLOAT_EQ(eq::freq_labels(p, 500)[0].top, 143);
  struct Case {
    float w, field;
    bool one_row;
  };
  // From 480 the fields share one row at 112. Below that they take a third of w − 16, rounded
  // down: 479 gives 154 and 316 gives 100, while 10 clamps to 0.
  for (const Case c :
       {Case{480, 112, true}, Case{479, 154, false}, Case{316, 100, false}, Case{10, 0, false}}) {
    const auto l = eq::layout(c.w);
    EXPECT_EQ(l.field_width, c.field) << c.w;
    EXPECT_EQ(l.one_row, c.one_row) << c.w;
  }
}

TEST(Eq, CurvesFromTheEffectsCoefficients) {
  const Rect p = eq::plot(240);
  // A gain this close to zero gives no curve at all, not a flat one.
  EXPECT_FALSE(eq::band_curve(p, {{"b2_gain", 0.02f}}, 1, 48000));
  const auto bell = eq::band_curve(p, {{"b2_gain", 6}, {"b2_freq", 1000}}, 1, 48000);
  ASSERT_TRUE(bell);
  // The plot is 240 − 40 = 200 px wide and is sampled every 2 px, both ends included.
  EXPECT_EQ(bell->size(), 101u);
  // flat sum at 0 dB everywhere with all gains 0
  for (const Point& pt : eq::sum_curve(p, {}, 48000)) EXPECT_NEAR(pt.y, axes::eq_y(p, 0), 1e-3);
  // a +6 dB bell at 1 kHz peaks near +6 dB; huge boosts clamp to the top
  float top = 1e9;
  // Pixel y grows downwards, so the smallest y is the peak.
  for (const Point& pt : eq::sum_curve(p, {{"b2_gain", 6}, {"b2_freq", 1000}}, 48000))
    top = std::min(top, pt.y);
  EXPECT_NEAR(top, axes::eq_y(p, 6), 1.0);
  // Two +18 dB bells at one frequency add up to about +36, far above the axis. The rate of 32000
  // also puts the axis end of 20 kHz above half the sample rate, where the values must still be
  // finite.
  for (const Point& pt :
       eq::sum_curve(p, {{"b2_gain", 18}, {"b3_gain", 18}, {"b2_freq", 1000}, {"b3_freq", 1000}}, 32000)) {
    EXPECT_GE(pt.y, p.y - 1e-3);
    EXPECT_TRUE(std::isfinite(pt.y));
  }
}

TEST(Eq, HitPicksNearestAndTheLowerBandOnTies) {
  const Rect p = eq::plot(500);
  const model::ParamMap two{{"b1_freq", 1000}, {"b2_freq", 1000}, {"b1_gain", 1}, {"b2_gain", -1}};
  const Point c1 = eq::node_centre(p, eq::band(two, 0));
  const Point c2 = eq::node_centre(p, eq::band(two, 1));
  // One dB is 134 / 36 = 3.7 px, so the nodes at ±1 dB are 7.4 px apart and the midpoint is
  // equally near both; index 0 must win.
  EXPECT_EQ(eq::hit(p, two, {c1.x, (c1.y + c2.y) / 2}), std::optional<std::size_t>(0));
  EXPECT_EQ(eq::hit(p, two, {c2.x, c2.y - 1}), std::optional<std::size_t>(1));
  // 11 px from the nearer node is already a miss.
  EXPECT_EQ(eq::hit(p, two, {c2.x + 11, c2.y}), std::nullopt);
}

// y = 73 is the plot's middle, 6 + 67, hence 0 dB. Points outside the plot clamp to 20 Hz, 20 kHz
// and ±18 dB.
TEST(Eq, DragAndQLaws) {
  // bounds 500 × 160: plot x 32..492, h 134
  EXPECT_EQ(eq::drag_node(500, 160, {32, 73}), (eq::Drag{20, 0}));
  EXPECT_EQ(eq::drag_node(500, 160, {492, 73}), (eq::Drag{20000, 0}));
  EXPECT_EQ(eq::drag_node(500, 160, {-100, -500}).gain, 18);
  EXPECT_EQ(eq::drag_node(500, 160, {0, 500}).gain, -18);
  // 1234.4 Hz raw is written as 1230
  const double t = std::log(1234.4 / 20) / std::log(1000.0);
  EXPECT_EQ(eq::drag_node(500, 160, {static_cast<float>(32 + 460 * t), 73}).freq, 1230);
  EXPECT_NEAR(eq::drag_node(500, 160, {32, 73 - 134 / 36.0f * 6}).gain, 6.0f, 1e-5);
  // Q: 48 px up doubles; wheel laws and rounding
  EXPECT_FLOAT_EQ(eq::drag_q(1, 100, 52), 2);
  // Twelve steps are a factor of 2, so one step is 2^(1/12): 9.97 becomes 10.56 and rounds to
  // 10.6, and 17 becomes 18.01 and ends at 18.
  EXPECT_FLOAT_EQ(eq::wheel_q(4, -12), 2);
  EXPECT_FLOAT_EQ(eq::wheel_q(17, 1), 18);
  EXPECT_FLOAT_EQ(eq::wheel_q(9.97f, 1), 10.6f);
  EXPECT_FLOAT_EQ(eq::wheel_q(0.1f, -24), 0.1f);
  // NaN falls back to 1/√2.
  EXPECT_FLOAT_EQ(eq::round_q(NAN), 0.70710677f);
  // Without a step count, 12 px make one step; a given count wins over the pixels.
  EXPECT_DOUBLE_EQ(eq::wheel_steps(std::nullopt, -24), -2);
  EXPECT_DOUBLE_EQ(eq::wheel_steps(3.0, -24), 3);
  // One notch of the toolkit (48 px, not precise) is three lines; a touchpad's 48 px are four steps.
  EXPECT_DOUBLE_EQ(eq::wheel_event_steps(48, false), 3);
  EXPECT_DOUBLE_EQ(eq::wheel_event_steps(-48, false), -3);
  EXPECT_DOUBLE_EQ(eq::wheel_event_steps(48, true), 4);
}

TEST(Eq, NodeDragIsOneUndoStep) {
  Fixture x;
  const std::size_t before = x.steps();
  const Gesture g = x.s.begin_gesture();
  // Index 1 is the band stored as "b2". The flag chooses between moving the node (false) and
  // changing Q (true); the last two values are the press height and the Q at the press.
  const eq::NodeDrag d{1, false, 0, 0};
  eq::drag_step(x.s, x.eq, g, d, 500, 160, {100, 40});
  // Both moves share one gesture, so they collapse into one undo step and the later position is
  // what remains.
  eq::drag_step(x.s, x.eq, g, d, 500, 160, {492, -400});
  x.s.end_gesture();
  EXPECT_EQ(x.steps(), before + 1);
  EXPECT_EQ(x.value(x.eq, "b2_freq"), 20000);
  EXPECT_EQ(x.value(x.eq, "b2_gain"), 18);
  // Alt-drag: only Q
  const Gesture q = x.s.begin_gesture();
  // From 100 up to 52 is 48 px, which doubles 0.707 to 1.41. The x of 0 would mean 20 Hz in a node
  // drag, so the unchanged 20000 below shows that frequency is left alone.
  eq::drag_step(x.s, x.eq, q, {1, true, 100, 0.707f}, 500, 160, {0, 52});
  x.s.end_gesture();
  EXPECT_FLOAT_EQ(x.value(x.eq, "b2_q"), 1.41f);
  EXPECT_EQ(x.value(x.eq, "b2_freq"), 20000);
}

TEST(Eq, WheelStepsCloserThanTheIntervalMerge) {
  Fixture x;
  const std::size_t before = x.steps();
  eq::WheelMerge wheel;
  Instant t = x.s.clock().now();
  using std::chrono::milliseconds;
  wheel.step(x.s, x.eq, 2, 12, t);
  EXPECT_FALSE(wheel.tick(x.s, t + milliseconds(399)));
  // Arrives 399 ms after the first step, inside the 400 ms interval, and restarts the wait. At 700
  // only 301 ms have passed since this step; at 799 the full 400 have, and the merged change is
  // closed.
  wheel.step(x.s, x.eq, 2, 12, t + milliseconds(399));
  EXPECT_FALSE(wheel.tick(x.s, t + milliseconds(700)));
  EXPECT_TRUE(wheel.tick(x.s, t + milliseconds(799)));
  EXPECT_FALSE(wheel.pending());
  EXPECT_EQ(x.steps(), before + 1);
  EXPECT_FLOAT_EQ(x.value(x.eq, "b3_q"), 2.82f);  // 0.707 → 1.41 → 2.82
  wheel.step(x.s, x.eq, 2, 0, t);                 // no step count: nothing
  EXPECT_FALSE(wheel.pending());
  // Comes after the merge was closed, so it starts a second undo step.
  wheel.step(x.s, x.eq, 2, -1, t + milliseconds(2000));
  EXPECT_TRUE(wheel.tick(x.s, t + milliseconds(2400)));
  EXPECT_EQ(x.steps(), before + 2);
}

TEST(Eq, NodeAndButtonLooks) {
  EXPECT_EQ(node_look(true, 0x4488cc, 0x4488cc), (NodeLook{5, 0x4488cc, 0xedf1f4}));
  EXPECT_EQ(node_look(false, 0x4488cc, 0x4488cc), (NodeLook{4, 0x20262d, 0x4488cc}));
  const auto sel = eq::band_button(true, false, 0x4488cc);
  EXPECT_EQ(sel.background, 0x3d4a57u);
  EXPECT_EQ(sel.dot, Tint::plain(0x4488cc));
  const auto idle = eq::band_button(false, false, 0x4488cc);
  EXPECT_EQ(idle.background, 0u);
  // An idle band shows its dot at half strength, mixed with a background colour, while the
  // selected one above is plain accent.
  EXPECT_EQ(idle.dot, (Tint{0x4488cc, 0x29313a, 0.5f}));
  EXPECT_EQ(eq::band_button(false, true, 0x4488cc).outline, 0x697989u);
  EXPECT_EQ(eq::band_tooltip(2), "第 3 段");
}

TEST(Eq, TypedFrequencyGoesThroughTheTypingCommit) {
  Fixture x;
  // Typed text may carry a "k" suffix: "1.5k" is stored as 1500.
  EXPECT_EQ(params::commit_typed(x.s, x.eq, eq::band_ids(1).freq, "1.5k", true),
            params::TypedCommit::Accepted);
  EXPECT_EQ(x.value(x.eq, "b2_freq"), 1500);
}

// ---- compressor ----

TEST(Comp, TransferCurveAndHandle) {
  // The plot loses 38 px of the graph's width (300 gives 262) and stops at 1 px; the graph itself
  // loses 76 px of the page's and stops at 0.
  const Rect p = comp::plot(300);
  EXPECT_EQ(p, (Rect{30, 6, 262, 128}));
  EXPECT_EQ(comp::plot(10).w, 1);
  EXPECT_EQ(comp::graph_width(376), 300);
  EXPECT_EQ(comp::graph_width(300), 224);
  EXPECT_EQ(comp::graph_width(50), 0);
  // ratio 1 (and below): the unity line; the handle on it
  for (double r : {1.0, 0.5}) {
    for (const Point& pt : comp::curve(p, -20, r))
      EXPECT_NEAR((pt.x - p.x) / p.w, (p.bottom() - pt.y) / p.h, 1e-5);
    const Point h = comp::handle(p, -20, r);
    EXPECT_NEAR((h.x - p.x) / p.w, (p.bottom() - h.y) / p.h, 1e-5);
  }
  EXPECT_DOUBLE_EQ(comp::transfer(-40, -18, 4), -40);
  // −6 lies 12 dB over the threshold; at 4:1 that leaves 3 dB, hence −15.
  EXPECT_DOUBLE_EQ(comp::transfer(-6, -18, 4), -15);
  // Exactly at the threshold the output is already 0.5625 dB lower. That is what a quadratic knee
  // 6 dB wide gives: 3² / (2 · 6) = 0.75, times 1/4 − 1.
  EXPECT_DOUBLE_EQ(comp::transfer(-18, -18, 4), -18 + 0.75 * (0.25 - 1));
  EXPECT_EQ(comp::curve(p, -18, 4).size(), 121u);
}

TEST(Comp, PressRadiusAndDragLimits) {
  // threshold −60: handle on the left edge (bounds at x 100, 300 wide)
  EXPECT_TRUE(comp::press_hits_handle(100, 300, -60, 130 + 10));
  EXPECT_FALSE(comp::press_hits_handle(100, 300, -60, 130 + 11));
  EXPECT_FLOAT_EQ(comp::threshold_at(100, 300, -500), -60);
  EXPECT_FLOAT_EQ(comp::threshold_at(100, 300, 5000), 0);
  // 131 px is half of the 262 px plot, so halfway along −60 to 0.
  EXPECT_FLOAT_EQ(comp::threshold_at(100, 300, 130 + 131), -30);
  // Empty bounds must still give a value in range.
  EXPECT_FLOAT_EQ(comp::threshold_at(0, 0, 0), -60);
  Fixture x;
  const Gesture g = x.s.begin_gesture();
  EXPECT_TRUE(comp::drag_threshold(x.s, x.comp, g, 100, 300, 9999));
  x.s.end_gesture();
  EXPECT_EQ(x.value(x.comp, "threshold"), 0);
}

TEST(Comp, LabelsHideOnNarrowGraphs) {
  auto has_60 = [](float gw) {
    const auto l = comp::x_labels(comp::plot(gw), gw);
    return std::any_of(l.begin(), l.end(), [](const auto& x) { return x.text == "-60"; });
  };
  EXPECT_FALSE(has_60(239));
  EXPECT_TRUE(has_60(240));
  // Only the label disappears on a narrow graph; all six grid lines stay.
  EXPECT_EQ(comp::grid(comp::plot(239)).xs.size(), 6u);
  const auto l = comp::x_labels(comp::plot(300), 300);
  EXPECT_EQ(l.front().text, "0");
  EXPECT_EQ(l.front().align, axes::Align::End);
  // The right edge is 30 + 262 = 292, and the label is placed 24 px to its left so that its text
  // ends at the edge.
  EXPECT_FLOAT_EQ(l.front().left, 292 - 24);
  EXPECT_EQ(comp::y_labels(comp::plot(300)).back().text, "-60");
}

// ---- multiband ----

TEST(Multiband, SplitCurvesSumAndSpans) {
  const Rect p = multiband::split_plot(402);
  const auto c = multiband::split_curves(p, 120, 2500, 48000);
  EXPECT_EQ(c[0].stroke.size(), 201u);
  // Two points more than the stroke, which close the outline into a fillable shape.
  EXPECT_EQ(c[0].area.size(), 203u);
  // low band at 20 Hz near 0 dB; high band at 20 Hz far down
  EXPECT_NEAR(c[0].stroke.front().y, axes::split_y(p, 0), 0.5);
  // Very low levels are held 2 px above the bottom edge so the line stays in view.
  EXPECT_FLOAT_EQ(c[2].stroke.front().y, p.bottom() - 2);
  const auto sp = multiband::spans(p, 120, 2500);
  EXPECT_FLOAT_EQ(sp[0].x0, 1);
  EXPECT_FLOAT_EQ(sp[2].x1, 401);
  EXPECT_EQ(multiband::split_plot(0).w, 0);
}

TEST(Multiband, BarsAndLabelsWithAndWithoutAReading) {
  const Rect p = multiband::gains_plot(402);
  EXPECT_TRUE(multiband::bars(p, 120, 2500, std::nullopt).gains.empty());
  for (const auto& l : multiband::band_labels(p, 120, 2500, std::nullopt)) EXPECT_EQ(l.text, "\u2014");
  // The first three entries are the bands' input levels, the next three their gains: inputs −60, 0
  // and −30, gains 0.04, +30 and −3.
  const std::array<float, 8> m{-60, 0, -30, 0.04f, 30, -3, 0, 0};
  const auto b = multiband::bars(p, 120, 2500, m);
  ASSERT_EQ(b.gains.size(), 2u);          // 0.04 dB draws no bar
  EXPECT_FLOAT_EQ(b.gains[0].rect.y, 2);  // +30 stops 1 px short of the top
  // A cut starts at the centre line, y = 28, and grows downwards; the boost above reaches 26 px up
  // from it, to y = 2.
  EXPECT_FLOAT_EQ(b.gains[1].rect.y, 28);
  ASSERT_EQ(b.inputs.size(), 2u);  // −60 dB draws no input bar
  const auto sp = multiband::spans(p, 120, 2500);
  // The low band has no input bar, so the first one belongs to the middle band, `sp[1]`, less 1 px
  // on each side.
  EXPECT_FLOAT_EQ(b.inputs[0].rect.w, sp[1].width() - 2);
  const auto labels = multiband::band_labels(p, 120, 2500, m);
  EXPECT_EQ(labels[0].text, "0 dB");
  EXPECT_EQ(labels[1].text, "+30.0 dB");
  EXPECT_EQ(labels[2].text, "\u22123.0 dB");
  EXPECT_GE(labels[0].width, 40);
}

TEST(Multiband, MeterRepaintsOnlyOnTenthsOrPresence) {
  const std::array<float, 8> a{-10, -10, -10, 1.01f, 0, 0, 0, 0};
  std::array<float, 8> b = a;
  // Both 1.01 and 1.04 read as 1.0, so nothing visible changes; 1.06 reads as 1.1 and does. A
  // reading that appears also counts as a change.
  b[3] = 1.04f;
  EXPECT_FALSE(multiband::meters_changed(a, b));
  b[3] = 1.06f;
  EXPECT_TRUE(multiband::meters_changed(a, b));
  EXPECT_TRUE(multiband::meters_changed(std::nullopt, a));
  EXPECT_FALSE(multiband::meters_changed(std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace tavrin::app::pages
