#include "dsp/synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "dsp/osc.hpp"
#include "measure.hpp"

namespace tavrin::dsp {
namespace {

using Overrides = std::initializer_list<std::pair<const char*, float>>;

std::unique_ptr<Synth> make(std::uint32_t rate, Overrides o) {
  model::ParamMap map;
  for (const auto& [k, v] : o) map[k] = v;
  auto r = make_synth("", map, rate);
  EXPECT_TRUE(r.has_value());
  return std::unique_ptr<Synth>(static_cast<Synth*>(r->release()));
}

// Renders `frames` frames in calls of the given sizes (cycled).
std::vector<StereoFrame> render(InstrumentDsp& s, std::size_t frames,
                                std::initializer_list<std::size_t> blocks = {64}) {
  std::vector<StereoFrame> out(frames, StereoFrame{123.0f, -55.0f});
  std::vector<std::size_t> sizes(blocks);
  std::size_t at = 0, i = 0;
  while (at < frames) {
    const std::size_t n = std::min(sizes[i++ % sizes.size()], frames - at);
    s.process(std::span(out).subspan(at, n));
    at += n;
  }
  return out;
}

// A clean sine on oscillator 1 with the filter wide open.
const Overrides kSine = {{"osc1_wave", 3}, {"osc2_on", 0}, {"flt_cutoff", 20000}, {"flt_env", 0},
                         {"amp_a", 1},     {"amp_s", 100}, {"lfo_depth", 0},      {"width", 0}};

std::unique_ptr<Synth> sine_synth(std::uint32_t rate, Overrides extra = {}) {
  auto s = make(rate, kSine);
  for (const auto& [k, v] : extra) s->set_param(k, v);
  return s;
}

double measure_freq(InstrumentDsp& s, std::uint32_t rate, std::uint8_t key, bool right = false) {
  s.note_on(key, 100);
  const auto out = render(s, rate * 3 / 2);
  const auto tail = std::span(out).subspan(rate / 2);
  const auto ch = right ? test::right_of(tail) : test::left_of(tail);
  return test::zero_cross_freq(ch, rate);
}

TEST(SynthPitch, TuningAcrossRates) {
  struct Case {
    Overrides extra;
    std::uint8_t key;
    double want;
  };
  const Case cases[] = {
      {{}, 69, 440.0},
      {{{"osc1_oct", 1}}, 69, 880.0},
      {{{"osc1_oct", -2}}, 69, 110.0},
      {{}, 57, 220.0},
      {{{"osc1_semi", 7}}, 69, 440.0 * std::exp2(7.0 / 12.0)},
      {{{"osc1_semi", -12}}, 81, 440.0},
      {{{"osc1_fine", 50}}, 69, 440.0 * std::exp2(50.0 / 1200.0)},
      {{{"osc1_fine", -100}}, 69, 440.0 * std::exp2(-100.0 / 1200.0)},
      {{{"osc1_semi", 2.4f}}, 69, 440.0 * std::exp2(2.0 / 12.0)},  // whole semitones only
  };
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    for (const auto& c : cases) {
      auto s = sine_synth(rate, c.extra);
      const double f = measure_freq(*s, rate, c.key);
      EXPECT_NEAR(f, c.want, 0.005 + c.want * 1e-6)
          << "rate " << rate << " key " << int(c.key) << " want " << c.want;
    }
  }
}

TEST(SynthPitch, TuningSetDuringAHeldNoteTakesHold) {
  // A note whose pitch holds keeps its increments from step to step; a tuning or detune set while it
  // sounds still reaches it.
  struct Case {
    Overrides set;
    bool right;
    double want;
  };
  const Case cases[] = {
      {{{"osc1_semi", 7}}, false, 440.0 * std::exp2(7.0 / 12.0)},
      {{{"osc1_fine", 50}}, false, 440.0 * std::exp2(50.0 / 1200.0)},
      {{{"osc1_oct", -1}}, false, 220.0},
      {{{"osc1_voices", 2}, {"osc1_spread", 50}, {"width", 100}}, true, 440.0 * std::exp2(50.0 / 1200.0)},
  };
  for (const auto& c : cases) {
    auto s = sine_synth(48000);
    s->note_on(69, 100);
    render(*s, 24000);
    for (const auto& [k, v] : c.set) s->set_param(k, v);
    const auto out = render(*s, 72000);
    const auto tail = std::span(out).subspan(24000);
    const auto ch = c.right ? test::right_of(tail) : test::left_of(tail);
    EXPECT_NEAR(test::zero_cross_freq(ch, 48000), c.want, 0.01) << c.set.begin()->first;
  }
}

TEST(SynthPitch, UnisonSpreadDetunesCopiesSymmetrically) {
  // Two copies at full width sit hard left and hard right, detuned by −spread and +spread cents.
  for (float spread : {10.0f, 50.0f, 100.0f}) {
    auto s = sine_synth(48000, {{"osc1_voices", 2}, {"osc1_spread", spread}, {"width", 100}});
    s->note_on(69, 100);
    const auto out = render(*s, 72000);
    const auto tail = std::span(out).subspan(24000);
    EXPECT_NEAR(test::zero_cross_freq(test::left_of(tail), 48000), 440.0 * std::exp2(-spread / 1200.0), 0.01);
    EXPECT_NEAR(test::zero_cross_freq(test::right_of(tail), 48000), 440.0 * std::exp2(spread / 1200.0), 0.01);
  }
}

TEST(SynthPitch, OscillatorParamsDeriveLayout) {
  osc::OscParams p;
  p.voices = 3;
  p.spread = 30.0f;
  p.derive(1.0f);
  EXPECT_NEAR(p.ratio[0], std::exp2(-30.0 / 1200.0), 1e-12);
  EXPECT_NEAR(p.ratio[1], 1.0, 1e-12);
  EXPECT_NEAR(p.ratio[2], std::exp2(30.0 / 1200.0), 1e-12);
  // Odd copy counts negate odd copies' pan; the centre copy sits in the middle.
  EXPECT_NEAR(p.gain_l[1], p.gain_r[1], 1e-6);
  EXPECT_NEAR(p.gain_l[0] * p.gain_l[0] + p.gain_r[0] * p.gain_r[0], 2.0 / 3.0, 1e-6);
  p.voices = 1;
  p.derive(1.0f);
  EXPECT_NEAR(p.gain_l[0], 1.0f, 1e-6);
  EXPECT_NEAR(p.gain_r[0], 1.0f, 1e-6);
}

TEST(SynthOutput, SilentWhenNewOrResetAndOverwritesGarbage) {
  auto s = make(48000, {});
  for (const auto& f : render(*s, 256, {1, 63, 64})) EXPECT_EQ(f, StereoFrame{});
  s->note_on(60, 100);
  render(*s, 1000);
  EXPECT_EQ(s->active_voices(), 1u);
  s->reset();
  EXPECT_EQ(s->active_voices(), 0u);
  for (const auto& f : render(*s, 256)) EXPECT_EQ(f, StereoFrame{});
  std::vector<StereoFrame> none;
  s->process(none);
}

TEST(SynthOutput, BlockSplitDoesNotChangeSamples) {
  // A busy patch: unison, wavetable, phase modulation, LFO on cutoff, formant off, glide.
  const Overrides patch = {{"osc1_wave", 4},  {"osc1_table", 5}, {"osc1_voices", 5},   {"osc1_wt_pos", 40},
                           {"osc2_wave", 1},  {"fm_amount", 30}, {"fm_feedback", 20},  {"lfo_rate", 7},
                           {"lfo_depth", 60}, {"glide", 30},     {"noise_level", -20}, {"drive", 40}};
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    std::vector<std::vector<StereoFrame>> outs;
    for (auto blocks : {std::initializer_list<std::size_t>{64}, {1, 63}, {1}, {32, 32}, {17, 5, 64, 40}}) {
      auto s = make(rate, patch);
      s->note_on(60, 110);
      auto a = render(*s, 3000, blocks);
      s->note_on(67, 90);
      s->set_param("flt_cutoff", 900);
      auto b = render(*s, 3000, blocks);
      s->note_off(60);
      auto c = render(*s, 3000, blocks);
      a.insert(a.end(), b.begin(), b.end());
      a.insert(a.end(), c.begin(), c.end());
      outs.push_back(std::move(a));
    }
    for (std::size_t i = 1; i < outs.size(); ++i) {
      ASSERT_EQ(outs[i].size(), outs[0].size());
      for (std::size_t n = 0; n < outs[0].size(); ++n) {
        ASSERT_EQ(outs[i][n], outs[0][n]) << "rate " << rate << " split " << i << " frame " << n;
      }
    }
  }
}

TEST(SynthOutput, MonoWithoutStereoUnison) {
  for (Overrides o :
       {Overrides{{"osc1_voices", 5}, {"width", 0}}, Overrides{{"osc1_voices", 1}, {"osc2_voices", 1}}}) {
    auto s = make(48000, o);
    s->note_on(48, 100);
    for (const auto& f : render(*s, 4000)) ASSERT_EQ(f.left, f.right);
  }
  auto st = make(48000, {{"osc1_voices", 5}, {"width", 100}});
  st->note_on(48, 100);
  const auto out = render(*st, 4000);
  bool differs = false;
  for (const auto& f : out) differs = differs || f.left != f.right;
  EXPECT_TRUE(differs);
}

TEST(SynthOutput, PhaseModulationNeedsOscillatorTwo) {
  // With oscillator 2 off, "fm_amount" leaves the sine clean (only the DC blocker switches on).
  auto s = sine_synth(48000, {{"fm_amount", 100}});
  s->note_on(69, 100);
  const auto out = render(*s, 48000);
  const auto left = test::left_of(std::span(out).subspan(24000));
  const double h1 = test::tone_amplitude(left, 440, 48000);
  EXPECT_GT(h1, 0.05);
  EXPECT_LT(test::tone_amplitude(left, 880, 48000), h1 * 1e-3);
  // With oscillator 2 on, the same amount adds sidebands.
  auto fm = sine_synth(
      48000, {{"fm_amount", 100}, {"osc2_on", 1}, {"osc2_wave", 3}, {"osc2_level", -60}, {"osc2_fine", 0}});
  fm->note_on(69, 100);
  const auto out2 = render(*fm, 48000);
  const auto left2 = test::left_of(std::span(out2).subspan(24000));
  EXPECT_GT(test::tone_amplitude(left2, 880, 48000), 0.003);
}

TEST(SynthOutput, VoicesTogetherSumToEachAlone) {
  // Voices are rendered four at a time (or in a pair, or alone) with their filters side by side, and only
  // sounding voices are visited: notes together give the sum of each alone (up to the rounding of the
  // shared decimator), in mono and with stereo unison, with a 24 dB filter whose cutoff moves, notes
  // starting mid-block and some ending, so that the groups change size; high- and band-pass at both slopes.
  for (const Overrides& patch :
       {Overrides{{"flt_env", 60}, {"amp_r", 20}},
        Overrides{{"osc1_voices", 3}, {"width", 80}, {"flt_slope", 0}, {"flt_env", 40}, {"amp_r", 20}},
        Overrides{{"flt_type", 1}, {"flt_cutoff", 200}, {"flt_env", 50}, {"amp_r", 20}},
        Overrides{{"flt_type", 2}, {"flt_slope", 0}, {"flt_cutoff", 400}, {"flt_env", 50}, {"amp_r", 20}}}) {
    struct Note {
      int key;
      std::size_t on, off;
    };
    const Note notes[] = {{48, 0, 3000},   {55, 100, 5000}, {64, 700, 1500},
                          {67, 810, 4000}, {71, 905, 2500}, {60, 1000, 3500}};
    const std::size_t frames = 6000;
    // `earlier`: notes started (and released at once, before any sound) ahead, so that a note alone has
    // the same place in the note count as together (its unison phases depend on it).
    const auto run = [&](std::span<const Note> play, int earlier) {
      auto s = make(48000, patch);
      for (int k = 0; k < earlier; ++k) {
        s->note_on(static_cast<std::uint8_t>(100 + k), 100);
        s->note_off(static_cast<std::uint8_t>(100 + k));
      }
      std::vector<StereoFrame> out(frames);
      for (std::size_t at = 0; at < frames;) {
        for (const Note& n : play) {
          if (n.on == at) s->note_on(static_cast<std::uint8_t>(n.key), 100);
          if (n.off == at) s->note_off(static_cast<std::uint8_t>(n.key));
        }
        std::size_t next = std::min<std::size_t>(at + 50, frames);
        for (const Note& n : play) {
          if (n.on > at && n.on < next) next = n.on;
          if (n.off > at && n.off < next) next = n.off;
        }
        s->process(std::span(out).subspan(at, next - at));
        at = next;
      }
      return out;
    };
    const auto together = run(notes, 0);
    std::vector<StereoFrame> sum(frames);
    for (int k = 0; k < static_cast<int>(std::size(notes)); ++k) {
      const auto alone = run(std::span(&notes[k], 1), k);
      for (std::size_t i = 0; i < frames; ++i) sum[i].left += alone[i].left, sum[i].right += alone[i].right;
    }
    double peak = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
      peak = std::max(peak, static_cast<double>(std::fabs(together[i].left)));
      ASSERT_NEAR(together[i].left, sum[i].left, 1e-6) << i;
      ASSERT_NEAR(together[i].right, sum[i].right, 1e-6) << i;
    }
    EXPECT_GT(peak, 0.05);
  }
}

TEST(SynthOutput, PlainSpanLoopsMatchThePerSampleLoop) {
  // Spans without noise, drive or the other per-sample extras run in vector loops, and the filters of
  // voices together in lanes (a voice alone with its coefficients made ahead); they must give the general
  // loop's and svf::State's bits: mono and stereo unison, one voice and several, 12 and 24 dB, low-, high-
  // and band-pass, a cutoff that ramps and one that holds, the pulse width moving, noise and drive
  // switching on part way (spans of both kinds in one block), notes ending, and the oscillators silenced
  // at the end so that the filter states decay to where they are flushed.
  for (const Overrides& patch :
       {Overrides{{"osc1_wave", 1}, {"osc2_wave", 1}, {"flt_env", 60}, {"lfo_target", 3}, {"amp_r", 30}},
        Overrides{{"osc1_voices", 3},
                  {"width", 70},
                  {"flt_slope", 0},
                  {"flt_env", 0},
                  {"osc2_wave", 1},
                  {"lfo_target", 3},
                  {"lfo_depth", 40},
                  {"amp_r", 30}},
        Overrides{{"osc1_voices", 4}, {"width", 100}, {"flt_type", 2}, {"flt_env", 30}, {"vel_sens", 50}},
        Overrides{{"osc1_voices", 2}, {"width", 40}, {"flt_type", 1}, {"flt_cutoff", 300}, {"flt_env", 40}},
        // One voice: its filter runs alone over the block (high-pass 24 dB, band-pass 12 dB).
        Overrides{{"voices", 1}, {"flt_type", 1}, {"flt_cutoff", 400}, {"flt_env", 70}, {"amp_r", 30}},
        Overrides{{"voices", 1}, {"flt_type", 2}, {"flt_slope", 0}, {"flt_env", -50}, {"lfo_target", 1}}}) {
    // The plain spans with their mixing loops in 256-bit lanes (where the processor has them) and in
    // 128-bit ones, and the general loop.
    std::vector<std::vector<StereoFrame>> outs;
    for (int form = 0; form < 3; ++form) {
      synth_plain_spans(form < 2);
      synth_wide_loops(form == 0);
      auto s = make(48000, patch);
      for (int k = 0; k < 5; ++k) s->note_on(static_cast<std::uint8_t>(48 + 5 * k), 60 + 10 * k);
      auto out = render(*s, 3000, {17, 64, 5, 40});
      s->set_param("noise_level", -30);
      s->note_off(48);
      s->note_off(58);
      auto b = render(*s, 2000, {17, 64, 5, 40});
      s->set_param("noise_level", -120);
      s->set_param("drive", 30);
      auto c = render(*s, 2000, {17, 64, 5, 40});
      s->set_param("drive", 0);
      s->set_param("flt_cutoff", 500);
      auto d = render(*s, 3000, {17, 64, 5, 40});
      s->set_param("osc1_level", -120);
      s->set_param("osc2_level", -120);
      auto e = render(*s, 12000, {17, 64, 5, 40});
      for (const auto* part : {&b, &c, &d, &e}) out.insert(out.end(), part->begin(), part->end());
      outs.push_back(std::move(out));
    }
    synth_plain_spans(true);
    synth_wide_loops(true);
    double peak = 0.0;
    for (int form = 1; form < 3; ++form) {
      ASSERT_EQ(outs[0].size(), outs[form].size());
      for (std::size_t n = 0; n < outs[0].size(); ++n) {
        peak = std::max(peak, static_cast<double>(std::fabs(outs[0][n].left)));
        ASSERT_EQ(outs[0][n], outs[form][n]) << "form " << form << " frame " << n;
      }
    }
    EXPECT_GT(peak, 0.05);
  }
}

TEST(SynthOutput, VoicesSideBySideMatchEachVoiceAlone) {
  // With the plain spans on, four voices render span by span together and the saw, triangle and sine
  // copies of those whose spans have the same length run side by side in lanes; each voice's samples must be
  // the bits of its own loop (plain spans off). Notes start at odd frames (so their control steps fall on
  // different samples), end at different times and some fade as they are stolen; one to seven copies (up to
  // 28 side by side), saws, squares, a triangle and a sine, the pitch held, moving or gliding, with the
  // saws' and squares' 256-bit lanes on and off.
  struct WideSaw {
    explicit WideSaw(bool on) {
      osc::use_wide_saw(on);
      osc::use_wide_square(on);
    }
    ~WideSaw() {
      osc::use_wide_saw(true);
      osc::use_wide_square(true);
    }
  };
  for (const Overrides& patch :
       {Overrides{{"flt_env", 40}, {"amp_r", 25}},
        Overrides{{"osc1_voices", 2},
                  {"width", 60},
                  {"osc2_wave", 1},
                  {"lfo_target", 0},
                  {"lfo_depth", 40},
                  {"amp_r", 40}},
        Overrides{{"osc1_voices", 3}, {"osc2_voices", 3}, {"width", 100}, {"flt_slope", 0}, {"amp_r", 30}},
        Overrides{{"osc1_voices", 7}, {"osc2_voices", 7}, {"width", 0}, {"voices", 5}, {"amp_r", 60}},
        Overrides{{"osc1_wave", 2}, {"osc2_wave", 3}, {"osc2_voices", 2}, {"glide", 30}, {"amp_r", 30}},
        // Squares: both oscillators of a voice side by side, one pulse width walking, and the voices'
        // squares across them.
        Overrides{{"osc1_wave", 1}, {"osc2_wave", 1}, {"osc2_oct", -1}, {"lfo_target", 3}, {"amp_r", 30}},
        Overrides{{"osc1_wave", 1},
                  {"osc2_wave", 1},
                  {"osc1_voices", 2},
                  {"width", 50},
                  {"osc2_pw", 30},
                  {"lfo_target", 0},
                  {"lfo_depth", 30},
                  {"amp_r", 30}},
        Overrides{{"osc1_wave", 1}, {"osc2_wave", 1}, {"voices", 1}, {"glide", 40}, {"flt_key", 40}}}) {
    for (const bool wide : {true, false}) {
      const WideSaw form(wide);
      std::vector<std::vector<StereoFrame>> outs;
      for (const bool plain : {true, false}) {
        synth_plain_spans(plain);
        auto s = make(48000, patch);
        std::vector<StereoFrame> out;
        const std::uint8_t keys[] = {48, 52, 55, 59, 62, 64, 67};
        for (int k = 0; k < 7; ++k) {
          s->note_on(keys[k], static_cast<std::uint8_t>(70 + 7 * k));
          const auto part = render(*s, 37 + 211 * static_cast<std::size_t>(k % 3), {13, 64, 7});
          out.insert(out.end(), part.begin(), part.end());
          if (k % 2 == 1) s->note_off(keys[k - 1]);
        }
        const auto tail = render(*s, 6000, {29, 64});
        out.insert(out.end(), tail.begin(), tail.end());
        outs.push_back(std::move(out));
      }
      synth_plain_spans(true);
      ASSERT_EQ(outs[0].size(), outs[1].size());
      for (std::size_t n = 0; n < outs[0].size(); ++n) ASSERT_EQ(outs[0][n], outs[1][n]) << "frame " << n;
    }
  }
}

TEST(SynthOutput, SyncParametersChangeNothing) {
  auto a = make(48000, {});
  auto b = make(48000, {{"lfo_sync", 1}, {"lfo_div", 9}});
  a->note_on(60, 100);
  b->note_on(60, 100);
  const auto oa = render(*a, 2000);
  const auto ob = render(*b, 2000);
  EXPECT_EQ(oa, ob);
  b->set_param("no_such_param", 3.0f);
  b->set_param("flt_cutoff", std::nanf(""));
  a->set_param("lfo_div", 4);
  EXPECT_EQ(render(*a, 2000), render(*b, 2000));
}

TEST(SynthEnvelope, SustainChangeGlides) {
  auto s = make(48000, {{"amp_a", 1}, {"amp_d", 1}, {"amp_s", 70}});
  s->note_on(60, 127);
  render(*s, 4800);
  EXPECT_NEAR(s->voice(0).amp_level, 0.7, 1e-4);
  s->set_param("amp_s", 20);
  render(*s, 1);  // two internal samples
  const double l = s->voice(0).amp_level;
  const double expect = 0.7 + (0.2 - 0.7) * 0.002;
  EXPECT_NEAR(l, 0.7 + (expect - 0.7) + (0.2 - expect) * 0.002, 1e-6);
  render(*s, 24000);
  EXPECT_NEAR(s->voice(0).amp_level, 0.2, 1e-4);
}

TEST(SynthEnvelope, AttackReachesPeakOnTime) {
  // The attack reaches 1.0 after amp_a ms: at 48 kHz the internal rate is 96 kHz, 10 ms = 960 samples.
  auto s = make(48000, {{"amp_a", 10}});
  s->note_on(60, 127);
  render(*s, 479);
  EXPECT_EQ(s->voice(0).amp_stage, Synth::kAttack);
  render(*s, 2);
  EXPECT_NE(s->voice(0).amp_stage, Synth::kAttack);
}

// The amplitude envelope through every stage against its recurrence written out per stage, bit for bit
// after every call (the voice steps it twice per frame): short and long stages, a sustain of zero (the
// voice ends on reaching it), a release from the attack and from a level above the sustain.
TEST(SynthEnvelope, StagesFollowTheirRecurrenceExactly) {
  struct Case {
    float a, d, s, r;
    int held_frames;
  };
  const Case cases[] = {{3, 7, 40, 11, 2400}, {0.1f, 0.1f, 70, 0.1f, 300}, {900, 180, 55, 1800, 9000},
                        {5, 20, 0, 30, 4800}, {1, 400, 100, 50, 700},      {30, 10, 25, 3, 20000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "a " << c.a << " d " << c.d << " s " << c.s << " r " << c.r);
    auto s = make(48000, {{"amp_a", c.a}, {"amp_d", c.d}, {"amp_s", c.s}, {"amp_r", c.r}});
    const auto k = Synth::EnvCoefs::make(c.a, c.d, c.s, c.r, 96000.0);
    double level = 0.0;
    std::uint8_t stage = Synth::kAttack;
    const auto step = [&] {
      switch (stage) {
        case Synth::kAttack:
          level = k.attack * level + (1.0 - k.attack) * 1.3;
          if (level >= 1.0) level = 1.0, stage = Synth::kDecay;
          break;
        case Synth::kDecay:
          level = k.decay * level + (k.sustain - 0.0001) * (1.0 - k.decay);
          if (level <= k.sustain) level = k.sustain, stage = Synth::kSustain;
          break;
        case Synth::kSustain:
          level = std::fabs(k.sustain - level) < 0.00001 ? k.sustain : level + (k.sustain - level) * 0.002;
          break;
        case Synth::kRelease:
          level = k.release * level - 0.0001 * (1.0 - k.release);
          if (level <= 0.0) level = 0.0, stage = Synth::kIdle;
          break;
        default:
          break;
      }
    };
    s->note_on(60, 100);
    bool ended = false;
    for (int frame = 0, call = 0; frame < c.held_frames + 96000 && !ended; ++call) {
      if (frame >= c.held_frames && stage != Synth::kIdle && stage != Synth::kRelease) {
        s->note_off(60);
        stage = Synth::kRelease;
      }
      const int n = call % 3 == 0 ? 37 : 64;
      render(*s, static_cast<std::size_t>(n));
      for (int j = 0; j < 2 * n && !ended; ++j) {
        step();
        ended = stage == Synth::kIdle || (stage == Synth::kSustain && level == 0.0);
      }
      frame += n;
      ASSERT_EQ(s->voice(0).amp_level, level) << "frame " << frame;
      ASSERT_EQ(s->voice(0).amp_stage, stage) << "frame " << frame;
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(s->voice(0).active);
  }
}

// Two to four voices' envelopes made together in vector lanes against each voice stepping its own, bit
// for bit (the output and every voice's level, stage and end after every call): notes started and released
// at different times so that the voices are in different stages, every stage landing, a sustain of zero
// (a voice ends on reaching it), releases that end voices part way through a call, a steal's fade.
TEST(SynthEnvelope, VoicesInLanesMatchTheirOwnSteps) {
  struct Case {
    float a, d, s, r;
  };
  const Case cases[] = {
      {3, 7, 40, 11}, {0.1f, 0.1f, 70, 0.1f}, {5, 20, 0, 30}, {30, 10, 25, 3}, {1, 400, 100, 50}};
  for (const auto& c : cases) {
    for (const int voices : {2, 3, 4, 5}) {
      SCOPED_TRACE(testing::Message() << "a " << c.a << " d " << c.d << " s " << c.s << " r " << c.r << ", "
                                      << voices << " voices");
      const Overrides patch = {{"amp_a", c.a},  {"amp_d", c.d}, {"amp_s", c.s},       {"amp_r", c.r},
                               {"mod_a", c.d},  {"mod_d", c.a}, {"mod_s", 100 - c.s}, {"mod_r", 2 * c.r},
                               {"flt_env", 50}, {"voices", 4}};
      auto lanes = make(48000, patch), own = make(48000, patch);
      for (int call = 0; call < 240; ++call) {
        for (auto* s : {lanes.get(), own.get()}) {
          const int k = call % 24;
          if (call % 6 == 0 && call / 6 % 8 < voices)
            s->note_on(static_cast<std::uint8_t>(50 + call / 6 % 8), 100);
          if (k == 17) s->note_off(static_cast<std::uint8_t>(50 + call / 24 % voices));
          if (call == 100) s->note_off(51), s->note_off(52);
        }
        // (calls of one frame too, where a voice often ends on a call's last sample)
        const std::size_t sizes[] = {37, 64, 5, 1, 1, 2};
        const std::size_t n = sizes[call % 6];
        synth_plain_spans(true);
        const auto a = render(*lanes, n);
        synth_plain_spans(false);
        const auto b = render(*own, n);
        synth_plain_spans(true);
        for (std::size_t f = 0; f < n; ++f) ASSERT_EQ(a[f], b[f]) << "call " << call << " frame " << f;
        for (int slot = 0; slot < 8; ++slot) {
          const auto x = lanes->voice(slot), y = own->voice(slot);
          ASSERT_EQ(x.active, y.active) << "call " << call << " slot " << slot;
          ASSERT_EQ(x.amp_level, y.amp_level) << "call " << call << " slot " << slot;
          ASSERT_EQ(x.amp_stage, y.amp_stage) << "call " << call << " slot " << slot;
        }
      }
    }
  }
}

// Voices whose envelopes run in lanes ending on a call's last sample (calls of one frame through their
// releases): they end with that call, as a voice stepping its own does, so that the next note finds the
// same voices sounding.
TEST(SynthEnvelope, VoicesInLanesEndWithTheCallTheyEndIn) {
  for (const float r : {3.0f, 4.0f, 5.0f, 7.0f, 11.0f, 13.0f}) {
    SCOPED_TRACE(testing::Message() << "release " << r);
    const Overrides patch = {{"amp_a", 1}, {"amp_d", 5}, {"amp_s", 60}, {"amp_r", r}, {"voices", 3}};
    auto lanes = make(48000, patch), own = make(48000, patch);
    for (auto* s : {lanes.get(), own.get()}) {
      for (const std::uint8_t key : {60, 64, 67}) s->note_on(key, 100);
      render(*s, 1000);
      s->note_off(60);
      s->note_off(64);
    }
    for (int call = 0; call < 1500; ++call) {
      if (call == 1000) lanes->note_on(72, 90), own->note_on(72, 90);
      synth_plain_spans(true);
      const auto a = render(*lanes, 1);
      synth_plain_spans(false);
      const auto b = render(*own, 1);
      synth_plain_spans(true);
      ASSERT_EQ(a[0], b[0]) << "call " << call;
      ASSERT_EQ(lanes->active_voices(), own->active_voices()) << "call " << call;
      for (int slot = 0; slot < 4; ++slot) {
        ASSERT_EQ(lanes->voice(slot).active, own->voice(slot).active) << "call " << call << " slot " << slot;
        ASSERT_EQ(lanes->voice(slot).amp_level, own->voice(slot).amp_level)
            << "call " << call << " slot " << slot;
      }
    }
  }
}

TEST(SynthNotes, VelocityGainAndVoiceCounts) {
  auto s = make(48000, {{"vel_sens", 100}});
  s->note_on(60, 64);
  EXPECT_NEAR(s->voice(0).velocity_gain, (64.0f / 127.0f) * (64.0f / 127.0f), 1e-6);
  s->set_param("vel_sens", 0);
  s->note_on(61, 64);
  EXPECT_NEAR(s->voice(1).velocity_gain, 1.0f, 1e-7);
  s->set_param("voices", 0);
  EXPECT_EQ(s->polyphony(), 1);
  s->set_param("voices", 20);
  EXPECT_EQ(s->polyphony(), 16);
  s->set_param("voices", -3);
  EXPECT_EQ(s->polyphony(), 1);
}

TEST(SynthNotes, SameKeyRetriggersAndVelocityZeroReleases) {
  auto s = make(48000, {});
  s->note_on(60, 100);
  render(*s, 2000);
  s->note_on(60, 80);
  EXPECT_EQ(s->active_voices(), 1u);
  EXPECT_EQ(s->voice(0).amp_stage, Synth::kAttack);
  EXPECT_GT(s->voice(0).amp_level, 0.5);  // from the present level
  s->note_on(60, 0);
  EXPECT_FALSE(s->voice(0).held);
  EXPECT_EQ(s->voice(0).amp_stage, Synth::kRelease);
  s->note_on(200, 200);  // counts as key 127, velocity 127
  EXPECT_EQ(s->voice(1).key, 127);
}

TEST(SynthNotes, StealingFadesOldestHeldOrQuietestReleased) {
  auto s = make(48000, {{"voices", 4}});
  for (std::uint8_t k : {60, 62, 64, 65}) {
    s->note_on(k, 100);
    render(*s, 64);
  }
  s->note_on(67, 100);
  EXPECT_TRUE(s->voice(0).fading);  // the oldest note
  EXPECT_FALSE(s->voice(0).held);
  EXPECT_EQ(s->voice(4).key, 67);
  EXPECT_EQ(s->active_voices(), 5u);
  render(*s, 143);  // just under 3 ms at 48 kHz
  EXPECT_TRUE(s->voice(0).active);
  render(*s, 2);
  EXPECT_FALSE(s->voice(0).active);
  EXPECT_EQ(s->active_voices(), 4u);

  // Two released notes: the quieter one is faded.
  auto r = make(48000, {{"voices", 4}, {"amp_r", 2000}});
  for (std::uint8_t k : {60, 62, 64, 65}) r->note_on(k, 100);
  render(*r, 4800);
  r->note_off(62);
  render(*r, 9600);
  r->note_off(64);  // released later, still louder
  render(*r, 64);
  r->note_on(67, 100);
  EXPECT_TRUE(r->voice(1).fading);
  EXPECT_FALSE(r->voice(2).fading);
  EXPECT_FALSE(r->voice(0).fading);
}

TEST(SynthNotes, FullSlotsReuseTheMostFadedVoice) {
  auto s = make(48000, {{"voices", 16}});
  for (int k = 0; k < 16; ++k) s->note_on(static_cast<std::uint8_t>(40 + k), 100);
  render(*s, 64);
  s->note_off(45);      // slot 5 released
  s->note_on(70, 100);  // at polyphony: slot 5 fades, the note takes slot 16
  EXPECT_TRUE(s->voice(5).fading);
  EXPECT_EQ(s->voice(16).key, 70);
  render(*s, 24);      // slot 5 partly faded
  s->all_notes_off();  // everything else starts fading from 1.0
  EXPECT_EQ(s->held_keys(), 0);
  for (int k = 0; k < 7; ++k) s->note_on(static_cast<std::uint8_t>(80 + k), 100);
  EXPECT_EQ(s->active_voices(), 24u);
  s->note_on(100, 100);
  EXPECT_EQ(s->voice(5).key, 100);
  EXPECT_FALSE(s->voice(5).fading);
}

TEST(SynthNotes, MonoLegatoGlidesWithoutRetrigger) {
  auto s = make(48000, {{"voices", 1}, {"legato", 1}, {"glide", 100}, {"amp_a", 1}, {"amp_d", 5}});
  s->note_on(60, 100);
  render(*s, 4800);
  EXPECT_EQ(s->voice(0).amp_stage, Synth::kSustain);
  s->note_on(64, 100);
  EXPECT_EQ(s->active_voices(), 1u);
  EXPECT_EQ(s->voice(0).amp_stage, Synth::kSustain);  // no retrigger
  EXPECT_EQ(s->voice(0).target, 64.0f);
  render(*s, 2400);  // half of the 100 ms glide
  EXPECT_NEAR(s->voice(0).pitch, 62.0f, 0.1f);
  render(*s, 4800);
  EXPECT_EQ(s->voice(0).pitch, 64.0f);
  s->note_off(64);  // back to the held C
  EXPECT_TRUE(s->voice(0).held);
  EXPECT_EQ(s->voice(0).target, 60.0f);
  EXPECT_EQ(s->voice(0).key, 60);
  render(*s, 7200);
  EXPECT_EQ(s->voice(0).pitch, 60.0f);
  s->note_off(60);
  EXPECT_FALSE(s->voice(0).held);
  EXPECT_EQ(s->voice(0).amp_stage, Synth::kRelease);
  // A new key while released retriggers and jumps.
  s->note_on(72, 100);
  EXPECT_EQ(s->voice(0).amp_stage, Synth::kAttack);
  EXPECT_EQ(s->voice(0).pitch, 72.0f);
}

TEST(SynthNotes, MonoWithoutLegatoRetriggersEveryKey) {
  auto s = make(48000, {{"voices", 1}, {"glide", 50}});
  s->note_on(60, 100);
  render(*s, 4800);
  const double before = s->voice(0).amp_level;
  s->note_on(67, 100);
  EXPECT_EQ(s->voice(0).amp_stage, Synth::kAttack);
  EXPECT_EQ(s->voice(0).amp_level, before);  // from the present level
  EXPECT_EQ(s->voice(0).pitch, 60.0f);       // glides from the current pitch
  EXPECT_EQ(s->voice(0).target, 67.0f);
  EXPECT_EQ(s->active_voices(), 1u);
}

TEST(SynthNotes, MonoStackDropsOldestOfSeventeen) {
  auto s = make(48000, {{"voices", 1}});
  for (int k = 40; k <= 56; ++k) s->note_on(static_cast<std::uint8_t>(k), 100);
  EXPECT_EQ(s->held_keys(), 16);
  for (int k = 56; k >= 42; --k) s->note_off(static_cast<std::uint8_t>(k));
  EXPECT_EQ(s->voice(0).key, 41);
  EXPECT_TRUE(s->voice(0).held);
  s->note_off(41);  // 40 was dropped: nothing left to return to
  EXPECT_FALSE(s->voice(0).held);
}

TEST(SynthNotes, SlideJumpsOrGlidesInControlSteps) {
  auto s = make(48000, {});
  s->note_on(60, 100);
  render(*s, 64);
  s->slide(60, 65, 7);
  EXPECT_EQ(s->voice(0).pitch, 65.0f);
  EXPECT_EQ(s->voice(0).key, 65);
  s->slide(65, 70, 16);  // one control step = 16 frames
  EXPECT_EQ(s->voice(0).pitch, 65.0f);
  render(*s, 16);
  EXPECT_EQ(s->voice(0).pitch, 70.0f);
  s->slide(50, 52, 100);  // nothing on key 50
  EXPECT_EQ(s->voice(0).key, 70);
}

TEST(SynthNotes, PolyGlideFromLastNote) {
  auto s = make(48000, {{"glide", 100}});
  s->note_on(60, 100);
  render(*s, 64);
  s->note_on(72, 100);
  EXPECT_EQ(s->voice(1).pitch, 60.0f);
  EXPECT_EQ(s->voice(1).target, 72.0f);
  // Legato in poly mode: no glide when no key is held.
  auto l = make(48000, {{"glide", 100}, {"legato", 1}});
  l->note_on(60, 100);
  l->note_off(60);
  l->note_on(72, 100);
  EXPECT_EQ(l->voice(1).pitch, 72.0f);
}

TEST(SynthNotes, AllNotesOffFadesInThreeMilliseconds) {
  auto s = make(44100, {});
  for (std::uint8_t k : {60, 64, 67}) s->note_on(k, 100);
  render(*s, 500);
  s->all_notes_off();
  EXPECT_EQ(s->active_voices(), 3u);
  render(*s, 134);  // 3 ms at 44.1 kHz is 132.3 frames
  EXPECT_EQ(s->active_voices(), 0u);
  // The decimator's tail dies away and leaves exact zeros.
  render(*s, 4410);
  for (const auto& f : render(*s, 64)) EXPECT_EQ(f, StereoFrame{});
}

TEST(SynthPitch, GlideEndsOnTheTargetFrequency) {
  // Mono glide from A3 to A4 over 50 ms: afterwards the sine measures 440 Hz.
  for (std::uint32_t rate : {44100u, 96000u}) {
    auto s = sine_synth(rate, {{"voices", 1}, {"glide", 50}});
    s->note_on(57, 100);
    render(*s, rate / 10);
    EXPECT_NEAR(measure_freq(*s, rate, 69), 440.0, 0.005) << rate;
  }
}

TEST(SynthOutput, NarrowPulseStaysAudibleOnHighNotes) {
  auto s =
      make(44100, {{"osc1_wave", 1}, {"osc1_pw", 5}, {"osc2_on", 0}, {"flt_cutoff", 20000}, {"flt_env", 0}});
  s->set_param("osc1_pw", 5);
  s->note_on(127, 127);
  const auto out = render(*s, 8820);
  double sum = 0.0;
  for (const auto& f : std::span(out).subspan(4410)) sum += double{f.left} * f.left;
  EXPECT_GT(std::sqrt(sum / 4410), 0.05);
  // The waveform function itself: width limited to at least two increments.
  double energy = 0.0;
  for (int n = 0; n < 100; ++n) {
    const float v = osc::analog(osc::kSquare, n / 100.0, 0.2, 0.05f);
    energy += double{v} * v;
  }
  EXPECT_GT(energy / 100.0, 0.1);
}

template <int G, bool kHeld>
void expect_square_group_matches_analog(const double (&inc0)[4], const double (&ramp)[4], float pw0,
                                        float pw_ramp) {
  // Runs of 25 to 32 (the state carried between runs) against osc::analog per sample, bit for bit; every
  // copy starts at its own phase so that edges fall at every place in a run.
  double ph_a[4] = {0.0, 0.31, 0.9999, 0.5}, inc_a[4], ph_b[4], inc_b[4];
  std::copy_n(inc0, 4, inc_a);
  std::copy_n(ph_a, 4, ph_b);
  std::copy_n(inc0, 4, inc_b);
  float out[4][32], pw[32];
  float p = pw0;
  for (int run = 0; run < 40; ++run) {
    for (float& x : pw) x = kHeld ? pw0 : std::clamp(p += pw_ramp, 0.0f, 1.0f);
    const int m = 25 + run % 8;
    ASSERT_TRUE(osc::square_bounds_hold(inc_a, ramp, G, m));
    osc::square_group<G, kHeld>(ph_a, inc_a, ramp, pw, m, out);
    for (int g = 0; g < G; ++g) {
      for (int k = 0; k < m; ++k) {
        const float want = osc::analog(osc::kSquare, ph_b[g], inc_b[g], pw[k]);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[g][k]), std::bit_cast<std::uint32_t>(want))
            << "copy " << g << " run " << run << " sample " << k << " pw " << pw[k];
        osc::advance_phase(ph_b[g], inc_b[g], ramp[g]);
      }
      ASSERT_EQ(ph_a[g], ph_b[g]);
      ASSERT_EQ(inc_a[g], inc_b[g]);
    }
  }
}

template <int G>
void expect_walking_square_matches_analog(const double (&inc0)[4], const double (&ramp)[4], float pw0,
                                          float pw_ramp) {
  // The width walking inside the loop: the same samples and end state as the width walked into an array.
  double ph_a[4] = {0.0, 0.31, 0.9999, 0.5}, inc_a[4], ph_b[4], inc_b[4];
  std::copy_n(inc0, 4, inc_a);
  std::copy_n(ph_a, 4, ph_b);
  std::copy_n(inc0, 4, inc_b);
  float walked[4][32], arrayed[4][32], pw[32];
  float p_a = pw0, p_b = pw0;
  for (int run = 0; run < 40; ++run) {
    const int m = 25 + run % 8;
    for (int k = 0; k < m; ++k) pw[k] = p_b, p_b += pw_ramp;
    osc::square_group_walking<G>(ph_a, inc_a, ramp, p_a, pw_ramp, m, walked);
    osc::square_group<G, false>(ph_b, inc_b, ramp, pw, m, arrayed);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(p_a), std::bit_cast<std::uint32_t>(p_b)) << run;
    for (int g = 0; g < G; ++g) {
      for (int k = 0; k < m; ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(walked[g][k]), std::bit_cast<std::uint32_t>(arrayed[g][k]))
            << "copy " << g << " run " << run << " sample " << k;
      }
      ASSERT_EQ(ph_a[g], ph_b[g]);
      ASSERT_EQ(inc_a[g], inc_b[g]);
    }
  }
}

template <bool kHeld>
void expect_square_groups_match_analog(const double (&inc)[4], const double (&ramp)[4], float pw,
                                       float pw_ramp) {
  expect_square_group_matches_analog<1, kHeld>(inc, ramp, pw, pw_ramp);
  expect_square_group_matches_analog<2, kHeld>(inc, ramp, pw, pw_ramp);
  expect_square_group_matches_analog<3, kHeld>(inc, ramp, pw, pw_ramp);
  expect_square_group_matches_analog<4, kHeld>(inc, ramp, pw, pw_ramp);
}

TEST(SynthOscillator, SquareInHeldBoundsMatchesTheGeneralShape) {
  // Increments from deep bass to just under where the pulse-width bounds start to follow the increment,
  // held and ramping both ways, widths inside and outside the bounds, held or moving (through the bounds,
  // from an array or walking in the loop), one to four copies side by side; a lone copy's levels in both
  // forms (256-bit lanes where the processor has them, 128-bit ones).
  struct WideSquare {
    explicit WideSquare(bool on) { osc::use_wide_square(on); }
    ~WideSquare() { osc::use_wide_square(true); }
  };
  const double inc[4] = {0.0046, 0.0001, 0.0097, 0.03 / 48.0};
  const double held[4] = {0.0, 0.0, 0.0, 0.0};
  const double ramping[4] = {1e-7, -5e-8, 2e-8, 3e-6};
  for (const bool wide : {true, false}) {
    const WideSquare form(wide);
    SCOPED_TRACE(wide ? "256-bit lanes" : "128-bit lanes");
    for (const auto* ramp : {&held, &ramping}) {
      for (const float pw : {0.5f, 0.3f, 0.05f, 0.95f, 0.01f, 0.999f})
        expect_square_groups_match_analog<true>(inc, *ramp, pw, 0.0f);
      expect_square_groups_match_analog<false>(inc, *ramp, 0.3f, 0.0007f);
      expect_square_groups_match_analog<false>(inc, *ramp, 0.99f, -0.0009f);
      expect_walking_square_matches_analog<1>(inc, *ramp, 0.3f, 0.0007f);
      expect_walking_square_matches_analog<1>(inc, *ramp, 0.6f, -0.0003f);
      expect_walking_square_matches_analog<4>(inc, *ramp, 0.99f, -0.0009f);
    }
  }
  // Where 2·dt reaches 0.02 within a run (or an increment ramps towards it) the bounds do not hold.
  const double high[1] = {0.01}, near[1] = {0.0099}, up[1] = {5e-6}, none[1] = {0.0};
  EXPECT_FALSE(osc::square_bounds_hold(high, none, 1, 32));
  EXPECT_FALSE(osc::square_bounds_hold(near, up, 1, 32));
  EXPECT_TRUE(osc::square_bounds_hold(near, none, 1, 32));
}

// saw_group against osc::analog per sample, with the phases moving by advance_phase: starts just before
// the wrap, on it and mid-cycle, increments that ramp up and down, and high notes whose edge windows
// cover much of the cycle.
template <int G>
void expect_saw_group_matches_analog(const double (&ph0)[4], const double (&inc0)[4],
                                     const double (&ramp)[4]) {
  double ph_a[4], inc_a[4], ph_b[4], inc_b[4];
  std::copy(ph0, ph0 + 4, ph_a), std::copy(ph0, ph0 + 4, ph_b);
  std::copy(inc0, inc0 + 4, inc_a), std::copy(inc0, inc0 + 4, inc_b);
  float out[4][32];
  for (int run = 0; run < 6; ++run) {
    osc::saw_group<G>(ph_a, inc_a, ramp, 32, out);
    for (int k = 0; k < 32; ++k) {
      for (int g = 0; g < G; ++g) {
        const float want = osc::analog(osc::kSaw, ph_b[g], inc_b[g], 0.5f);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[g][k]), std::bit_cast<std::uint32_t>(want))
            << "copy " << g << " run " << run << " sample " << k;
        osc::advance_phase(ph_b[g], inc_b[g], ramp[g]);
      }
    }
    for (int g = 0; g < G; ++g) {
      ASSERT_EQ(ph_a[g], ph_b[g]);
      ASSERT_EQ(inc_a[g], inc_b[g]);
    }
  }
}

// Both forms of saw_group: the copies in vector lanes (where the processor has them) and the scalar loop.
template <int G>
void expect_square_copies_match_each_alone(const double (&inc0)[4], const double (&ramp)[4],
                                           const float (&pw0)[4], const float (&pw_ramp)[4]) {
  // Copies side by side, each at its own width (held or walking, through the bounds or not): each copy's
  // samples, phase, increment and width are those square_group_walking gives it alone.
  double ph_a[4] = {0.0, 0.31, 0.9999, 0.5}, inc_a[4], ph_b[4], inc_b[4];
  std::copy_n(inc0, 4, inc_a);
  std::copy_n(ph_a, 4, ph_b);
  std::copy_n(inc0, 4, inc_b);
  float p_a[4], p_b[4], together[4][32], alone[1][32];
  std::copy_n(pw0, 4, p_a);
  std::copy_n(pw0, 4, p_b);
  float* rows[4] = {together[0], together[1], together[2], together[3]};
  for (int run = 0; run < 40; ++run) {
    const int m = 25 + run % 8;
    ASSERT_TRUE(osc::square_bounds_hold(inc_a, ramp, G, m));
    ASSERT_TRUE(osc::phases_in_cycle(ph_a, inc_a, ramp, G, m));
    osc::square_copies_walking<G>(ph_a, inc_a, ramp, p_a, pw_ramp, m, rows);
    for (int g = 0; g < G; ++g) {
      osc::square_group_walking<1>(ph_b + g, inc_b + g, ramp + g, p_b[g], pw_ramp[g], m, alone);
      for (int k = 0; k < m; ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(together[g][k]), std::bit_cast<std::uint32_t>(alone[0][k]))
            << G << " copies, copy " << g << " run " << run << " sample " << k;
      }
      ASSERT_EQ(ph_a[g], ph_b[g]);
      ASSERT_EQ(inc_a[g], inc_b[g]);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(p_a[g]), std::bit_cast<std::uint32_t>(p_b[g]));
    }
  }
}

TEST(SynthOscillator, SquareCopiesSideBySideMatchEachAlone) {
  // One to four copies (of different oscillators or voices) in lanes: 256-bit ones where the processor has
  // them, and the four-samples form.
  struct WideSquare {
    explicit WideSquare(bool on) { osc::use_wide_square(on); }
    ~WideSquare() { osc::use_wide_square(true); }
  };
  const double inc[4] = {0.0046, 0.0001, 0.0097, 0.03 / 48.0};
  const double held[4] = {0.0, 0.0, 0.0, 0.0};
  const double ramping[4] = {1e-7, -5e-8, 2e-8, 3e-6};
  const float widths[][4] = {{0.5f, 0.5f, 0.5f, 0.5f}, {0.3f, 0.01f, 0.999f, 0.95f}};
  const float walks[][4] = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0007f, -0.0009f, 0.0f, -0.0003f}};
  for (const bool wide : {true, false}) {
    const WideSquare form(wide);
    SCOPED_TRACE(wide ? "256-bit lanes" : "four-samples form");
    for (const auto* ramp : {&held, &ramping}) {
      for (const auto& pw : widths) {
        for (const auto& walk : walks) {
          expect_square_copies_match_each_alone<1>(inc, *ramp, pw, walk);
          expect_square_copies_match_each_alone<2>(inc, *ramp, pw, walk);
          expect_square_copies_match_each_alone<3>(inc, *ramp, pw, walk);
          expect_square_copies_match_each_alone<4>(inc, *ramp, pw, walk);
        }
      }
    }
  }
}

TEST(SynthOscillator, SawGroupMatchesTheGeneralShape) {
  struct WideSaw {
    explicit WideSaw(bool on) { osc::use_wide_saw(on); }
    ~WideSaw() { osc::use_wide_saw(true); }
  };
  const double phases[][4] = {{0.0, 0.999, 0.5, 0.9999999}, {0.9995, 0.0, 0.99999, 0.25}};
  const double incs[][4] = {{0.01, 0.0123, 0.0071, 0.02}, {0.3, 0.45, 0.21, 0.49}, {1e-4, 2e-5, 0.0, 0.003}};
  const double ramps[][4] = {{0.0, 0.0, 0.0, 0.0}, {1e-6, -2e-6, 3e-7, -1e-7}, {-1e-4, 1e-4, 5e-5, -5e-5}};
  for (const bool wide : {true, false}) {
    const WideSaw form(wide);
    SCOPED_TRACE(wide ? "lanes" : "scalar");
    for (const auto& ph : phases) {
      for (const auto& inc : incs) {
        for (const auto& ramp : ramps) {
          expect_saw_group_matches_analog<1>(ph, inc, ramp);
          expect_saw_group_matches_analog<2>(ph, inc, ramp);
          expect_saw_group_matches_analog<3>(ph, inc, ramp);
          expect_saw_group_matches_analog<4>(ph, inc, ramp);
        }
      }
    }
  }
}

TEST(MakeSynth, RejectsUnusableRates) {
  EXPECT_FALSE(make_synth("", {}, 0).has_value());
  EXPECT_TRUE(make_synth("Pluck", {}, 44100).has_value());
}

}  // namespace
}  // namespace tavrin::dsp
