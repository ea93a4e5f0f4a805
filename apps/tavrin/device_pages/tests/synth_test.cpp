// The synthesizer page's layout arithmetic, drawings and FM ratio.
#include "device_pages/synth.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "device_pages/envelope.hpp"
#include "dsp/wavetable.hpp"

namespace tavrin::app::pages::synth {
namespace {

// The cards and the 16 px between them fill the body: at 1160, 576 + 16 + 568. The two oscillator
// cards share the left side the same way, 280 + 16 + 280 = 576.
TEST(SynthLayout, CardAndCellWidthsAtBodyWidths) {
  struct Case {
    float body, left, right, osc1, osc2, filter_graph, filter_knob, fm, output;
  };
  // The last case is a body of width 0, where subtracting the gaps would go below zero: every
  // width must come out as 0. From 1160 to 1224 the FM knob stays at 104 while the other widths
  // still grow.
  for (const Case c :
       {Case{1160, 576, 568, 280, 280, 542, 77, 104, 180}, Case{1224, 608, 600, 296, 296, 574, 82, 104, 191},
        Case{700, 344, 340, 164, 164, 314, 44, 35, 104}, Case{0, 0, 0, 0, 0, 0, 0, 0, 0}}) {
    const Layout l = layout(c.body);
    EXPECT_EQ(l.left, c.left) << c.body;
    EXPECT_EQ(l.right, c.right) << c.body;
    EXPECT_EQ(l.osc1, c.osc1) << c.body;
    EXPECT_EQ(l.osc2, c.osc2) << c.body;
    EXPECT_EQ(filter_card(l.right).graph_width, c.filter_graph) << c.body;
    EXPECT_EQ(filter_card(l.right).knob, c.filter_knob) << c.body;
    EXPECT_EQ(fm_knob(l.right), c.fm) << c.body;
    EXPECT_EQ(output_knob(l.right), c.output) << c.body;
    // Covers the cards that the expected figures above do not name, again including the body of
    // width 0.
    for (const auto& row : l.rows) {
      for (const Card& card : row) EXPECT_GE(card.width, 0) << card.module;
    }
  }
  const Layout l = layout(1160);
  EXPECT_EQ(l.rows[0][2].module, "module:filter");
  EXPECT_EQ(l.rows[0][2].height, 295);
  EXPECT_EQ(l.rows[3][0].module, "module:play");
}

// A card's inner width is 26 px less than its outer one: 280 gives 254 and 576 gives 550.
TEST(SynthLayout, InnerWidthsOfCards) {
  const OscCard o = osc_card(280);
  EXPECT_EQ(o.inner, 254);
  EXPECT_EQ(o.table_choice, 104);
  EXPECT_EQ(o.field, 79);
  EXPECT_EQ(o.knob, 50);
  // The table choice takes what the rest of the row leaves, 150 px less than the inner width: 174
  // - 150 = 24 here, 254 - 150 = 104 above. The 10 px card below must stop at 0.
  EXPECT_EQ(osc_card(200).table_choice, 24);
  EXPECT_EQ(osc_card(10).table_choice, 0);
  // the modulation card's five fields are narrower than the amplitude card's four
  const EnvCard amp = env_card(576, false), mod = env_card(568, true);
  EXPECT_EQ(amp.graph_width, 550);
  EXPECT_EQ(amp.field, 104);  // floor((550 − 36 − 96) / 4)
  EXPECT_EQ(mod.fields, 5);
  EXPECT_LT(mod.field, amp.field);
  // Checks the upper limit: the amplitude card's formula would give (1974 - 36 - 96) / 4 = 460,
  // but a field stops at 124.
  EXPECT_EQ(env_card(2000, false).field, 124);
  EXPECT_EQ(glide_knob(576), 227);
}

TEST(SynthDrawing, OscillatorShapes) {
  // The 116 px width less 8 px on each side gives the 100 steps, so step j lies at x = 8 + j.
  const Rect c{0, 0, 116, 48};  // 100 steps, amplitude 16 around y 24
  // square at 50 %: symmetric; at 95 % the high part spans 95 % of each cycle
  auto high_share = [&](float pw) {
    // Measures the pulse width from the drawing: the share of steps whose point lies above the
    // centre line.
    const Points pts = osc_points(c, {1, 0, 0, pw, true});
    int high = 0, total = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      // An edge adds a second point at the same x. Counting it would give that step double weight
      // and shift the share.
      if (i > 0 && pts[i].x == pts[i - 1].x) continue;  // edge points
      ++total;
      // Screen y grows downwards, so a point above the centre has a y below 24.
      high += pts[i].y < 24 ? 1 : 0;
    }
    return static_cast<double>(high) / total;
  };
  EXPECT_NEAR(high_share(50), 0.5, 0.02);
  EXPECT_NEAR(high_share(95), 0.95, 0.02);
  // A width over the limit is drawn as 95 %, and the 1 % below as 5 %, so the pulse keeps both
  // levels visible.
  EXPECT_NEAR(high_share(120), 0.95, 0.02);
  EXPECT_NEAR(high_share(1), 0.05, 0.03);
  // saw: three falling edges
  const Points saw = osc_points(c, {0, 0, 0, 50, true});
  // 100 steps need 101 points, and each of the three falling edges adds one more at its x.
  EXPECT_EQ(saw.size(), 101u + 3u);
  // The wave starts at its lowest value, -1, which is drawn 16 px below the centre.
  EXPECT_FLOAT_EQ(saw.front().y, 24 + 16);
  EXPECT_FLOAT_EQ(osc_wave(3, 0.25), 1);
  EXPECT_NEAR(osc_wave(4, 0.25), 0.75 - 0.25 + 0.12 * std::sin(3.5 * M_PI), 1e-6);
}

// Position 100 must select frame 15 of table 2, and a sample v is drawn at y = 24 - 16 * v. The
// expected height is computed straight from the table's data.
TEST(SynthDrawing, WavetableAtFullPositionShowsTheLastFrame) {
  const Rect c{0, 0, 116, 48};
  const Points pts = osc_points(c, {4, 2, 100, 50, true});
  const float* last = dsp::wavetables().block(2, 15, 3);
  // the point at step 25: phase 0.75, sample index 1536 (the last point at that x; an edge point may
  // come first)
  auto at_step = [](const Points& p, int j) {
    // Starts as NaN so that a missing step makes the later EXPECT_NEAR fail, as a comparison with
    // NaN is false. Assigning on each match keeps the last point at that x.
    float y = NAN;
    for (const Point& pt : p) {
      if (pt.x == 8 + j) y = pt.y;
    }
    return y;
  };
  // Three cycles over 100 steps put step 25 at phase 0.75, and 0.75 of 2048 samples is index 1536.
  EXPECT_NEAR(at_step(pts, 25), 24 - 16 * last[1536], 1e-3);
  // a table index past the bank reads the last table
  const Points far = osc_points(c, {4, 40, 0, 50, true});
  // Index 40 is read as table 9, and position 0 as its first frame, so a stored index that is too
  // large still draws a wave.
  EXPECT_NEAR(at_step(far, 25), 24 - 16 * dsp::wavetables().block(9, 0, 3)[1536], 1e-3);
}

// Muting changes the stroke's tint rather than removing the wave, and the icons sample any wave
// function handed to them.
TEST(SynthDrawing, MutedOscillatorAndWaveIcons) {
  EXPECT_EQ(osc_stroke(0x4488cc, true), Tint::plain(0x4488cc));
  EXPECT_EQ(osc_stroke(0x4488cc, false), (Tint{0x4488cc, 0x171b20, 0.35f}));
  const Points icon = wave_icon({0, 0, 28, 26}, 1, osc_wave);
  EXPECT_EQ(icon.size(), 17u + 2u);  // 16 steps, edges at the middle and the end
  EXPECT_FLOAT_EQ(icon.front().x, 6);
  const Points lfo = wave_icon({0, 0, 28, 26}, 0, env::lfo_sample);
  // The same 16 steps give 17 points here, with no added edge points.
  EXPECT_EQ(lfo.size(), 17u);
}

// The ratio is the second tuning's pitch over the first's. The fields count as octaves, semitones
// and cents: {1, 7, 0} is 19 semitones up, 2^(19/12) = 2.997, shown as 3.00. Raising the first
// tuning by an octave halves the ratio instead.
TEST(SynthFm, RatioTexts) {
  struct Case {
    Tuning a, b;
    const char* text;
  };
  for (const Case& c : {Case{{0, 0, 0}, {1, 7, 0}, "3.00 : 1"}, Case{{0, 0, 0}, {0, 0, 0}, "1.00 : 1"},
                        Case{{0, 0, 0}, {-1, 0, 0}, "0.50 : 1"}, Case{{0, 0, 0}, {0, 0, 7}, "1.00 : 1"},
                        Case{{1, 0, 0}, {0, 0, 0}, "0.50 : 1"}, Case{{0, -5, 0}, {0, 0, 0}, "1.33 : 1"}}) {
    EXPECT_EQ(fm_ratio_text(c.a, c.b), c.text);
  }
  // The index counts from 0 while the parameter names count from 1, so index 1 gives "osc2".
  EXPECT_EQ(osc_id(1, osc_params()[1].suffix), "osc2_wave");
  EXPECT_EQ(osc_params()[0].control, Control::Power);
  EXPECT_EQ(osc_params()[8].control, Control::Choice);
}

}  // namespace
}  // namespace tavrin::app::pages::synth
