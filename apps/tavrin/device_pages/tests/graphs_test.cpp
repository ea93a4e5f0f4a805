// Graph axes, envelope geometry and drag law, and the filter graph.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "device_pages/axes.hpp"
#include "device_pages/envelope.hpp"
#include "device_pages/filter_graph.hpp"
#include "model/ops.hpp"
#include "panels/device.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::pages {
namespace {

// The id must name an existing synthesizer parameter, because the lookup's result is dereferenced
// at once.
const model::ParamDesc& synth_desc(std::string_view id) {
  return *model::params::find_param(model::params::synth_params(), id);
}

TEST(Axes, FrequencyAxisPinsAndInverts) {
  const Rect r{10, 0, 300, 100};
  EXPECT_FLOAT_EQ(axes::freq_x(r, 0), 10);
  EXPECT_FLOAT_EQ(axes::freq_x(r, 5), 10);
  EXPECT_FLOAT_EQ(axes::freq_x(r, 1e6), 310);
  // 632.4555 is √(20 · 20000), the middle of a logarithmic axis, so it falls at 10 + 150.
  // Frequencies and positions outside the range pin to the ends, in both directions.
  EXPECT_NEAR(axes::freq_x(r, 632.4555), 160, 1e-3);
  EXPECT_DOUBLE_EQ(axes::freq_at(r, -50), 20);
  EXPECT_DOUBLE_EQ(axes::freq_at(r, 400), 20000);
  EXPECT_NEAR(axes::freq_at(r, 160), 632.4555, 1e-3);
}

TEST(Axes, CurveSamplingKeepsTwoPointsOnNarrowPlots) {
  struct Case {
    float w;
    std::size_t n;
  };
  // A point for every 2 px, rounded up, plus the end point: 3 gives 3, 100 gives 51 and 101 gives
  // 52. The floor of two keeps both ends of the axis on plots of no width.
  for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 3}, Case{100, 51}, Case{101, 52}}) {
    const auto fs = axes::curve_freqs({0, 0, c.w, 10});
    ASSERT_EQ(fs.size(), c.n) << c.w;
    EXPECT_DOUBLE_EQ(fs.front(), 20);
    EXPECT_NEAR(fs.back(), 20000, 1e-9);
  }
  // Zero magnitude has no finite logarithm, so −180 dB stands in for it.
  EXPECT_DOUBLE_EQ(axes::mag_db(0), -180);
  EXPECT_NEAR(axes::mag_db(10), 20, 1e-12);
}

TEST(Axes, TickLabelsStayInsideThePlot) {
  const auto ticks = axes::freq_ticks({32, 6, 300, 134}, 143);
  ASSERT_EQ(ticks.size(), 5u);
  EXPECT_EQ(ticks[0].text, "20");
  // The end labels are aligned inwards: "20" starts at the plot's left edge, and "20k" starts 30
  // px before the right edge at 332. Those between are centred, 15 px to each side.
  EXPECT_FLOAT_EQ(ticks[0].left, 32);
  EXPECT_EQ(ticks[0].align, axes::Align::Start);
  EXPECT_EQ(ticks[2].text, "1k");
  EXPECT_NEAR(ticks[2].left, axes::freq_x({32, 6, 300, 134}, 1000) - 15, 1e-3);
  EXPECT_EQ(ticks[2].align, axes::Align::Centre);
  EXPECT_EQ(ticks[4].text, "20k");
  EXPECT_NEAR(ticks[4].left, 332 - 30, 1e-3);
  EXPECT_EQ(ticks[4].align, axes::Align::End);
  for (const auto& t : ticks) EXPECT_FLOAT_EQ(t.top, 143);
  // Grid lines snap to whole pixels: 0.4 becomes 0 and 300.4 becomes 300.
  const auto grid = axes::grid_xs({0.4f, 0, 300, 10});
  EXPECT_FLOAT_EQ(grid.front(), 0);
  EXPECT_FLOAT_EQ(grid.back(), 300);
}

TEST(Axes, VerticalScalesClampWhereTheGraphsDo) {
  const Rect r{0, 10, 100, 120};
  EXPECT_FLOAT_EQ(axes::eq_y(r, 18), 10);
  // 120 px cover 36 dB, so −36 lies 54 dB under the top: 10 + 180 = 190, well past the bottom at
  // 130.
  EXPECT_FLOAT_EQ(axes::eq_y(r, -36), 190);  // nodes are not clamped
  EXPECT_FLOAT_EQ(axes::filter_y(r, 100), 10);
  EXPECT_FLOAT_EQ(axes::filter_y(r, -180), 130);
  EXPECT_FLOAT_EQ(axes::comp_x(r, -60), 0);
  EXPECT_FLOAT_EQ(axes::comp_y(r, 0), 10);
  // The split scale keeps 2 px free at both ends: top 1 + 2 = 3, bottom 71 − 2 = 69.
  EXPECT_FLOAT_EQ(axes::split_y({1, 1, 10, 70}, 0), 3);
  EXPECT_FLOAT_EQ(axes::split_y({1, 1, 10, 70}, -99), 69);
  // Half of 54 is 27, less 1 px that keeps the longest bar off the edge.
  EXPECT_FLOAT_EQ(axes::gain_offset({1, 1, 10, 54}, 30), 26);
  EXPECT_EQ(axes::graph_rate(0), 48000u);
  // Unusable rates fall back to 48000; a real one such as 44100 passes through.
  EXPECT_EQ(axes::graph_rate(1), 48000u);
  EXPECT_EQ(axes::graph_rate(44100), 44100u);
}

TEST(Axes, SnappedFollowsStepLogAndKind) {
  const auto& cutoff = synth_desc("flt_cutoff");
  const auto& q = synth_desc("flt_q");
  struct Case {
    const model::ParamDesc* d;
    float in, out;
  };
  // Rounds to three significant digits (3556.2 gives 3560, 12.34 gives 12.3) and clamps to the
  // parameter's range, as 5 gives 20 for the cutoff and 40 gives 18 for the resonance.
  for (const Case c :
       {Case{&cutoff, 12345, 12300}, Case{&cutoff, 999.4f, 999}, Case{&cutoff, 3556.2f, 3560},
        Case{&cutoff, 5, 20}, Case{&q, 12.34f, 12.3f}, Case{&q, 40, 18}, Case{&q, 16.4f, 16.4f}}) {
    EXPECT_NEAR(axes::snapped(*c.d, c.in), c.out, 1e-4) << c.in;
  }
  // NaN cannot be clamped, so the parameter's default is used.
  EXPECT_EQ(axes::snapped(q, NAN), q.default_value);
  EXPECT_EQ(axes::whole_db(6, true), "+6");
  EXPECT_EQ(axes::whole_db(-6, true), "-6");
  EXPECT_EQ(axes::whole_db(0, true), "0");
}

// ---- envelope ----

using env::Env;

TEST(Envelope, GeometryOfA254WideBox) {
  const env::Geom g = env::Geom::of_box(254, 96);
  // Margins take 44 px of the width and 16 px of the height. Attack, decay and release may each
  // use up to 0.27 of the 210 px (56.7) and the sustain always uses 0.19 (39.9), which together
  // fill the plot.
  EXPECT_FLOAT_EQ(g.wp, 210);
  EXPECT_FLOAT_EQ(g.hp, 80);
  EXPECT_NEAR(g.seg(), 56.7, 1e-4);
  const env::Values v{1, 1, 50, 1};  // times at their minimum
  const auto s = env::stops(g, Env::Amp, v);
  // Minimum times give segments of no width, so the peak and the decay's end share the left edge,
  // x = 34.
  EXPECT_FLOAT_EQ(s.xa, 34);
  EXPECT_FLOAT_EQ(s.xd, 34);
  EXPECT_NEAR(s.xs - s.xd, 39.9, 1e-4);
  EXPECT_FLOAT_EQ(s.ys, 48);
  const auto letters = env::letters(g, Env::Amp, v);
  // Attack, decay and release have no width here, so only the sustain has room for its letter.
  ASSERT_EQ(letters.size(), 1u);
  EXPECT_EQ(letters[0].text, "S");
  // A box of no size still gets a 1 × 1 plot, which keeps the divisions by its width and height
  // defined.
  EXPECT_EQ(env::Geom::of_box(0, 0), (env::Geom{34, 8, 1, 1}));
  const auto levels = env::level_labels(g);
  EXPECT_EQ(levels[0], (env::Letter{"100%", 0, 0}));
  EXPECT_EQ(levels[2], (env::Letter{"0%", 0, 80}));
}

TEST(Envelope, OutlineReachesEachNodeAndCapsCurvePoints) {
  const env::Geom g = env::Geom::of_box(1000, 96);
  const env::Values v{100, 500, 0, 20000};
  const Points out = env::outline(g, Env::Amp, v);
  const env::Stops s = env::stops(g, Env::Amp, v);
  // start, peak, decay curve, sustain end, release curve (release segment 258 px: 64 points at most)
  const int m1 = std::clamp(static_cast<int>(std::ceil((s.xd - s.xa) / 3)), 1, 64);
  ASSERT_EQ(out.size(), static_cast<std::size_t>(2 + m1 + 1 + 64));
  EXPECT_EQ(out[1], env::node(g, Env::Amp, v, 0));
  EXPECT_NEAR(out[1 + m1].x, s.xd, 1e-3);
  EXPECT_NEAR(out[1 + m1].y, s.ys, 1e-3);
  EXPECT_NEAR(out.back().x, s.xr, 1e-3);
  EXPECT_NEAR(out.back().y, 88, 1e-3);
  // sustain 100 %: the decay curve is flat on the top line
  for (const Point& p : env::outline(g, Env::Amp, {100, 500, 100, 100})) {
    if (p.x > s.xa && p.x <= s.xd) {
      EXPECT_FLOAT_EQ(p.y, 8);
    }
  }
  // The fill adds a single point to the outline.
  EXPECT_EQ(env::fill(g, Env::Amp, v).size(), out.size() + 1);
}

TEST(Envelope, HitPicksNearestAndTheHigherNodeOnTies) {
  const env::Geom g = env::Geom::of_box(254, 96);
  const env::Values v{1, 1, 50, 1};
  // nodes: 0 (34, 8), 1 (34, 48), 2 (73.9, 48), 3 (73.9 + seg·0, 88)
  EXPECT_EQ(env::hit(g, Env::Amp, v, {34, 9}), std::optional<std::uint8_t>(0));
  EXPECT_EQ(env::hit(g, Env::Amp, v, {34, 48}), std::optional<std::uint8_t>(1));
  // The nearest node is more than 40 px away, so the press grabs nothing.
  EXPECT_EQ(env::hit(g, Env::Amp, v, {90, 8}), std::nullopt);
  // two nodes 5 px away at the same distance: the higher index wins
  const env::Values tie{1, 1, 100, 1};  // nodes 0 and 1 at (34, 8) are one point
  EXPECT_EQ(env::hit(g, Env::Amp, tie, {34, 8}), std::optional<std::uint8_t>(1));
  const env::Values tie2{1, 1, 0, 1};  // nodes 2 and 3 both at (73.9, 88)
  EXPECT_EQ(env::hit(g, Env::Amp, tie2, {73.9f, 86}), std::optional<std::uint8_t>(3));
}

TEST(Envelope, DragLawSnapsAndDecaySetsSustain) {
  const env::Geom g = env::Geom::of_box(254, 96);
  const env::Values v{1, 1, 50, 1};
  const auto& a = synth_desc("amp_a");
  // attack node dragged to the segment's end: the maximum
  EXPECT_EQ(env::drag(g, Env::Amp, v, 0, {34 + 60, 0}).a, a.max);
  EXPECT_EQ(env::drag(g, Env::Amp, v, 0, {0, 0}).a, a.min);
  // decay node: decay from x, sustain from y, both in one move
  const env::Values d = env::drag(g, Env::Amp, v, 1, {34 + 56.7f, 8 + 20});
  EXPECT_EQ(d.d, synth_desc("amp_d").max);
  EXPECT_FLOAT_EQ(d.s, 75);
  EXPECT_EQ(d.a, v.a);
  EXPECT_EQ(d.r, v.r);
  // sustain below the plot clamps to 0, above to 100
  EXPECT_FLOAT_EQ(env::drag(g, Env::Amp, v, 2, {0, 500}).s, 0);
  EXPECT_FLOAT_EQ(env::drag(g, Env::Amp, v, 2, {0, -500}).s, 100);
  // release: measured from the sustain end
  const float xs = env::stops(g, Env::Amp, v).xs;
  EXPECT_EQ(env::drag(g, Env::Amp, v, 3, {xs - 5, 0}).r, synth_desc("amp_r").min);
}

model::Project synth_song() {
  model::Project p = model::Project::create("Song");
  std::vector<model::Op> ops;
  ops.push_back(model::op::AddChannel{"Lead", model::Instrument::synth(), {}, {}, {}});
  EXPECT_TRUE(model::apply_batch(p, std::move(ops)));
  return p;
}

TEST(Envelope, DecayDragIsOneUndoStep) {
  testing::StateFixture f{synth_song()};
  AppState& s = *f.state;
  const Device lead = Device::instrument(model::ChannelId("ch1"));
  const env::Geom g = env::Geom::of_box(254, 96);
  // The reads follow the member order of `env::Values`: attack, decay, sustain, release.
  auto read = [&] {
    return env::Values{*device_value(s.project(), lead, "mod_a"), *device_value(s.project(), lead, "mod_d"),
                       *device_value(s.project(), lead, "mod_s"), *device_value(s.project(), lead, "mod_r")};
  };
  const env::Values before = read();
  const std::size_t steps = s.doc.history.undo_entries().size();
  const Gesture gesture = s.begin_gesture();
  const Point n1 = env::node(g, Env::Mod, before, 1);
  EXPECT_EQ(env::drag_envelope(s, lead, gesture, Env::Mod, g, before, 1, {n1.x + 10, 20}), 2);
  // The second move is given freshly read values, not `before`, as the first one has already
  // changed the document.
  EXPECT_EQ(env::drag_envelope(s, lead, gesture, Env::Mod, g, read(), 1, {n1.x + 12, 30}), 2);
  s.end_gesture();
  EXPECT_EQ(s.doc.history.undo_entries().size(), steps + 1);
  EXPECT_NE(read(), before);
  // A single undo must bring back all four values, which shows that both moves landed in the same
  // step.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(read(), before);
}

// Phases sit on the turning points: shape 1 starts at 0 and peaks at 0.25, shape 3 starts at the
// top, shape 4 at the bottom. The square changes exactly at 0.5, which already belongs to the low
// half.
TEST(Lfo, ShapesAndStepEdges) {
  EXPECT_NEAR(env::lfo_sample(0, 0.25), 1, 1e-6);
  EXPECT_NEAR(env::lfo_sample(1, 0), 0, 1e-6);
  EXPECT_NEAR(env::lfo_sample(1, 0.25), 1, 1e-6);
  EXPECT_EQ(env::lfo_sample(2, 0.49), 1);
  EXPECT_EQ(env::lfo_sample(2, 0.5), -1);
  EXPECT_NEAR(env::lfo_sample(3, 0), 1, 1e-6);
  EXPECT_NEAR(env::lfo_sample(4, 0), -1, 1e-6);
  EXPECT_FLOAT_EQ(env::lfo_sample(5, 0.99), 0.1f);
  // An index above the listed shapes still gives a level of the stepped wave, and a phase of
  // exactly 1 is accepted.
  EXPECT_FLOAT_EQ(env::lfo_sample(9, 1.0), 0.6f);
  // Stored shapes are floats: negatives give 0 and fractions are cut off, so 2.9 is 2.
  EXPECT_EQ(env::shape_index(-3), 0u);
  EXPECT_EQ(env::shape_index(2.9f), 2u);
  // square over 100 steps: each change of level becomes a vertical edge
  const Points sq = env::lfo_points({0, 0, 116, 64}, 2);
  EXPECT_EQ(sq.size(), 101u + 4u);  // edges at phases 0.5, 1, 1.5 and 2
  const Points sine = env::lfo_points({0, 0, 116, 64}, 0);
  // The sine never jumps far enough between neighbours to gain an extra point. 116 px less 8 px on
  // each side leaves 100 steps.
  EXPECT_EQ(sine.size(), 101u);
  EXPECT_FLOAT_EQ(sine.front().x, 8);
}

// ---- filter ----

TEST(FilterGraph, CurveClampsAndMarkerFollowsCutoffOrFormant) {
  const Rect p = filter::plot(302, 120);
  // The plot is inset by 1 px on every side.
  EXPECT_EQ(p, (Rect{1, 1, 300, 118}));
  filter::Shape lp = filter::Shape::from_values(filter::Ids::effect(), 0, 1, 1000, 18, 2);
  EXPECT_EQ(lp.vowel, 0);  // the effect's ids do not read the vowel
  const auto c = filter::curve(p, lp, 48000);
  // 300 px sampled every 2 px give 151 points; the area has two more to close it along the base.
  ASSERT_EQ(c.stroke.size(), 151u);
  ASSERT_EQ(c.area.size(), 153u);
  for (const Point& pt : c.stroke) {
    EXPECT_GE(pt.y, p.y);
    EXPECT_LE(pt.y, p.bottom() - 1);
  }
  EXPECT_FLOAT_EQ(c.stroke.back().y, p.bottom() - 1);  // far below −42 dB
  const Point m = filter::marker(p, lp, 48000);
  // For this low-pass the marker's x is the cutoff itself; for the formant below it is a frequency
  // derived from the vowel.
  EXPECT_FLOAT_EQ(m.x, axes::freq_x(p, 1000));
  EXPECT_FLOAT_EQ(m.y, p.y);  // Q 18 peaks above +18 dB

  const filter::Shape formant = filter::Shape::from_values(filter::Ids::synth(), 3, 0, 1000, 1, 2.5f);
  const double f = filter::marker_freq(formant);
  // Vowel 2.5 lies midway between 290 and 430 Hz on a logarithmic scale: √(290 · 430) is about
  // 353, not the linear 360.
  EXPECT_NEAR(f, 290 * std::sqrt(430.0 / 290.0), 0.05);
  // A NaN vowel must still give a usable frequency.
  EXPECT_NEAR(filter::marker_freq(filter::Shape::from_values(filter::Ids::synth(), 3, 0, 1000, 1, NAN)), 650,
              1e-3);
}

// The bounds start at 100 and are 302 wide, so the axis runs from 101 to 401. Height is relative
// to the press at y = 50: every 24 px up doubles the resonance, every 24 px down halves it.
TEST(FilterGraph, DragLaw) {
  const auto& c = synth_desc("flt_cutoff");
  const auto& q = synth_desc("flt_q");
  // a click at the plot's left edge: 20 Hz, resonance unchanged
  EXPECT_EQ(filter::drag_step(c, q, 100, 302, {50, 0.7f}, {101, 50}), (filter::Step{20, 0.7f}));
  EXPECT_EQ(filter::drag_step(c, q, 100, 302, {50, 0.7f}, {500, 50}).cutoff, 20000);
  EXPECT_NEAR(filter::drag_step(c, q, 100, 302, {50, 8.2f}, {101, 26}).resonance, 16.4f, 1e-5);
  // 150 px up would multiply 8.2 by about 76; the result stops at the maximum, 18.
  EXPECT_EQ(filter::drag_step(c, q, 100, 302, {50, 8.2f}, {101, -100}).resonance, 18);
  EXPECT_NEAR(filter::drag_step(c, q, 100, 302, {50, 1.0f}, {101, 74}).resonance, 0.5f, 1e-5);
  // zero-width bounds do not divide by zero
  EXPECT_EQ(filter::drag_step(c, q, 0, 0, {0, 1}, {0.5f, 0}).cutoff, 20);
}

TEST(FilterGraph, DragWritesOneUndoStep) {
  testing::StateFixture f{synth_song()};
  AppState& s = *f.state;
  const Device lead = Device::instrument(model::ChannelId("ch1"));
  const std::size_t steps = s.doc.history.undo_entries().size();
  const Gesture g = s.begin_gesture();
  ASSERT_TRUE(filter::drag_filter(s, lead, filter::Ids::synth(), g, 0, 302, {50, 1}, {1, 26}));
  // Resonance is worked out from the press each time, not from the previous move: 48 px up makes 1
  // into 4. Building on the 2 left by the first call would have given 8.
  ASSERT_TRUE(filter::drag_filter(s, lead, filter::Ids::synth(), g, 0, 302, {50, 1}, {151, 2}));
  s.end_gesture();
  EXPECT_EQ(s.doc.history.undo_entries().size(), steps + 1);
  EXPECT_NEAR(*device_value(s.project(), lead, "flt_cutoff"), 632, 1.0);
  EXPECT_FLOAT_EQ(*device_value(s.project(), lead, "flt_q"), 4);
  // A channel that does not exist makes the call return false.
  EXPECT_FALSE(filter::drag_filter(s, Device::instrument(model::ChannelId("nope")), filter::Ids::synth(), g,
                                   0, 302, {50, 1}, {1, 26}));
}

// A synthesizer channel "ch1" and a filter effect "fx1" on the first insert track: the two pages that
// show the filter graph.
model::Project filter_song() {
  // Starts from `synth_song`, so the channel keeps the id "ch1" and both pages can be tested on
  // one project.
  model::Project p = synth_song();
  std::vector<model::Op> ops;
  ops.push_back(model::op::AddEffect{model::MixerTrackRef::track(0), model::EffectKind::Filter, {}, {}, {}});
  EXPECT_TRUE(model::apply_batch(p, std::move(ops)));
  return p;
}

TEST(FilterGraph, ADragOnEitherPageWritesTheLawsValuesAsOneUndoStep) {
  // Bounds from x 100, 302 wide: the axis runs from x 101 to 401. Both resonances start at 0.707.
  struct Case {
    const char* what;
    std::vector<Point> path;  // the press, then the moves
    float cutoff, q;
  };
  // Changed resonances snap to steps of 0.01, so 0.707 doubled is 1.41 and a quarter of it is
  // 0.18. At the press's own height the starting value returns untouched, 0.707 and not 0.71.
  const Case cases[] = {
      {"a click at the left edge: 20 Hz, the resonance unchanged (not snapped to 0.71)",
       {{101, 50}},
       20,
       0.707f},
      {"across to the right edge and 24 px up: 20 kHz, resonance doubled",
       {{101, 50}, {300, 40}, {401, 26}},
       20000,
       1.41f},
      {"past the right edge and far down: 20 kHz, the resonance's floor",
       {{200, 50}, {900, 1000}},
       20000,
       0.1f},
      {"the middle, 48 px down: 20·1000^0.5 Hz, a quarter of the resonance",
       {{251, 50}, {251, 98}},
       632,
       0.18f},
      {"up and back to the press's height: the resonance as it was",
       {{251, 50}, {251, 20}, {251, 50}},
       632,
       0.707f},
  };
  const std::pair<Device, filter::Ids> graphs[] = {
      {Device::instrument(model::ChannelId("ch1")), filter::Ids::synth()},
      {Device::effect(model::EffectId("fx1")), filter::Ids::effect()},
  };
  for (const auto& [device, ids] : graphs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} on {}", c.what, device.id));
      // A new project for each case, so every run starts from the same resonance and a drag cannot
      // inherit the values of the one before.
      testing::StateFixture f{filter_song()};
      AppState& s = *f.state;
      const std::size_t steps = s.doc.history.undo_entries().size();
      // Read before the press, because the press already writes to the device and the whole drag
      // scales from this value.
      const float q0 = *device_value(s.project(), device, ids.resonance);
      const auto drag = filter::Drag::press(s, device, ids, q0, 100, 302, c.path.front());
      ASSERT_TRUE(drag.has_value());
      // Begins at 1 as the press has applied the first point; a path of one point is a plain click
      // and must still make one undo step.
      for (std::size_t i = 1; i < c.path.size(); ++i) EXPECT_TRUE(drag->move(s, 100, 302, c.path[i]));
      drag->end(s);
      // Ending the drag has to close the gesture as well, or later edits would find it still live.
      EXPECT_FALSE(s.live_gesture.has_value());
      EXPECT_EQ(s.doc.history.undo_entries().size(), steps + 1);
      EXPECT_FLOAT_EQ(*device_value(s.project(), device, ids.cutoff), c.cutoff);
      EXPECT_NEAR(*device_value(s.project(), device, ids.resonance), c.q, 1e-5);
    }
  }
}

TEST(FilterGraph, APressWithoutTheIdsStartsNothingAndACancelledDragWritesNoMore) {
  testing::StateFixture f{filter_song()};
  AppState& s = *f.state;
  const Device fx = Device::effect(model::EffectId("fx1"));
  const std::size_t steps = s.doc.history.undo_entries().size();
  // A missing device, or ids the device does not have: no drag, no gesture, nothing written.
  EXPECT_FALSE(filter::Drag::press(s, Device::effect(model::EffectId("fx9")), filter::Ids::effect(), 1, 0,
                                   302, {1, 0}));
  // The device exists but lacks the synthesizer's parameter names, so the press must fail before
  // it opens a gesture.
  EXPECT_FALSE(filter::Drag::press(s, fx, filter::Ids::synth(), 1, 0, 302, {1, 0}));
  EXPECT_FALSE(s.live_gesture.has_value());
  EXPECT_EQ(s.doc.history.undo_entries().size(), steps);
  // Escape cancels the gesture: the value before the drag comes back and later moves write nothing.
  const float before = *device_value(s.project(), fx, "cutoff");
  const auto drag = filter::Drag::press(s, fx, filter::Ids::effect(), 0.707f, 0, 302, {1, 50});
  ASSERT_TRUE(drag.has_value());
  // The press writes at once: x = 1 is the axis start, 20 Hz, before any move.
  EXPECT_EQ(*device_value(s.project(), fx, "cutoff"), 20);
  ASSERT_TRUE(s.cancel_gesture());
  EXPECT_FALSE(drag->move(s, 0, 302, {301, 50}));
  // Ending after a cancel must do nothing: neither the cutoff nor the number of undo steps may
  // change.
  drag->end(s);
  EXPECT_EQ(*device_value(s.project(), fx, "cutoff"), before);
  EXPECT_EQ(s.doc.history.undo_entries().size(), steps);
}

}  // namespace
}  // namespace tavrin::app::pages
