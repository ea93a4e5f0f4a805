#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "base/cpu.hpp"
#include "dsp/decibels.hpp"
#include "dsp/fx/compressor.hpp"
#include "dsp/fx/crossover.hpp"
#include "dsp/fx/multiband.hpp"
#include "dsp/smoothing.hpp"
#include "fx_dyn_util.hpp"
#include "measure.hpp"

namespace tavrin::dsp {
namespace {

using model::EffectKind;
using test::apply_params;
using test::Overrides;
using test::run_blocks;

constexpr std::uint32_t kRates[] = {44100, 48000, 96000};

double mag(double re, double im) {
  return std::hypot(re, im);
}

TEST(Crossover, SplitResponseIsMinusSixAtCrossoverAndSumsToAllPass) {
  for (double fs : {44100.0, 48000.0, 96000.0}) {
    for (double fc : {40.0, 120.0, 1000.0, 2500.0, 16000.0}) {
      const auto at = crossover::split_response(fc, fc, fs);
      EXPECT_NEAR(mag(at[0], at[1]), 0.5, 1e-9) << fs << " " << fc;
      EXPECT_NEAR(mag(at[2], at[3]), 0.5, 1e-9) << fs << " " << fc;
      for (double f : {5.0, 50.0, 300.0, 999.0, 5000.0, 15000.0, 0.49 * fs}) {
        const auto r = crossover::split_response(fc, f, fs);
        EXPECT_NEAR(mag(r[0] + r[2], r[1] + r[3]), 1.0, 1e-9) << fs << " " << fc << " " << f;
      }
    }
  }
  // An octave away each side the fourth-order slopes are near 24 dB per octave.
  const auto lo = crossover::split_response(1000, 4000, 48000);
  EXPECT_LT(test::to_db(mag(lo[0], lo[1])), -20.0);
  const auto hi = crossover::split_response(1000, 250, 48000);
  EXPECT_LT(test::to_db(mag(hi[2], hi[3])), -20.0);
}

// Output of a fresh multiband for a unit sine at `freq` after one second, as an amplitude.
double sine_gain(std::uint32_t rate, double freq, const Overrides& over, std::size_t block = 64) {
  Multiband mb(rate);
  apply_params(mb, EffectKind::Multiband, over);
  auto buf = test::sine(rate, freq, rate, 0.25f);
  run_blocks(mb, buf, block);
  const auto tail = test::left_of(std::span(buf).subspan(rate / 2));
  return test::tone_amplitude(tail, freq, rate) / 0.25;
}

const Overrides kNeutral = {
    {"low_ratio", 1}, {"mid_ratio", 1}, {"high_ratio", 1}, {"xover_low", 200}, {"xover_high", 3000}};

TEST(Multiband, NeutralBandsSumFlatAtAnyDepth) {
  for (auto rate : kRates) {
    for (double f : {30.0, 200.0, 900.0, 3000.0, 12000.0}) {
      for (float depth : {0.0f, 50.0f, 100.0f}) {
        const double g = sine_gain(rate, f,
                                   {{"low_ratio", 1},
                                    {"mid_ratio", 1},
                                    {"high_ratio", 1},
                                    {"xover_low", 200},
                                    {"xover_high", 3000},
                                    {"depth", depth}});
        EXPECT_NEAR(test::to_db(g), 0.0, 0.01) << rate << " " << f << " " << depth;
      }
    }
  }
}

// One band's gain raised by 6 dB: the difference from the neutral run is that band alone, times (g − 1).
TEST(Multiband, BandsMatchSplitResponse) {
  const double xl = 200, xh = 3000;
  const double g6 = std::pow(10.0, 6.0 / 20.0);
  const char* gain_ids[] = {"low_gain", "mid_gain", "high_gain"};
  for (auto rate : kRates) {
    for (double f : {60.0, 200.0, 700.0, 3000.0, 9000.0}) {
      auto neutral = test::sine(rate, f, rate, 0.25f);
      {
        Multiband mb(rate);
        apply_params(mb, EffectKind::Multiband, kNeutral);
        run_blocks(mb, neutral, 64);
      }
      const auto lo = crossover::split_response(xl, f, rate);
      const auto hi = crossover::split_response(xh, f, rate);
      const double want[3] = {mag(lo[0], lo[1]), mag(lo[2], lo[3]) * mag(hi[0], hi[1]),
                              mag(lo[2], lo[3]) * mag(hi[2], hi[3])};
      for (int b = 0; b < 3; ++b) {
        auto buf = test::sine(rate, f, rate, 0.25f);
        Multiband mb(rate);
        apply_params(mb, EffectKind::Multiband, kNeutral);
        mb.set_param(gain_ids[b], 6.0f);
        run_blocks(mb, buf, 64);
        std::vector<float> diff(rate / 2);
        for (std::size_t i = 0; i < diff.size(); ++i)
          diff[i] = buf[rate / 2 + i].left - neutral[rate / 2 + i].left;
        const double got = test::tone_amplitude(diff, f, rate) / (0.25 * (g6 - 1.0));
        EXPECT_NEAR(got, want[b], 2e-3 + 0.01 * want[b]) << rate << " " << f << " band " << b;
      }
    }
  }
}

TEST(Multiband, DownwardAndUpwardRulesWithMeters) {
  struct Case {
    float threshold, ratio, upward;
    double level_db;  // level of the tone in the high band
    double change_db;
  };
  const Case cases[] = {
      {-30, 4, 1, -6, -(24.0 * 0.75)},    // compressed 24 dB over at 4:1
      {-20, 50, 1, -10, -(10.0 * 0.98)},  // nearly a wall
      {-20, 4, 2, -40, 10.0},             // upward 2: half the distance below the threshold
      {-10, 4, 10, -50, 18.0},            // upward boost capped at 18 dB
      {-20, 4, 1, -40, 0.0},              // below the threshold without upward: untouched
      {-20, 1, 3, -20, 0.0},              // at the threshold: no upward action
  };
  const std::uint32_t rate = 96000;
  for (const auto& c : cases) {
    Multiband mb(rate);
    apply_params(mb, EffectKind::Multiband,
                 {{"xover_low", 40},
                  {"xover_high", 1000},
                  {"high_threshold", c.threshold},
                  {"high_ratio", c.ratio},
                  {"high_upward", c.upward},
                  {"high_attack", 200},
                  {"high_release", 200}});
    const double f = 4000;
    const auto lo = crossover::split_response(40, f, rate);
    const auto hi = crossover::split_response(1000, f, rate);
    const double band = mag(lo[2], lo[3]) * mag(hi[2], hi[3]);
    const auto amp = static_cast<float>(std::pow(10.0, c.level_db / 20.0) / band);
    auto buf = test::sine(rate * 3, f, rate, amp);
    run_blocks(mb, buf, 64);
    MeterReadout m{};
    ASSERT_TRUE(mb.meters(m));
    EXPECT_NEAR(m[2], c.level_db, 0.2) << c.level_db;
    EXPECT_NEAR(m[5], c.change_db, 0.25) << c.level_db << " " << c.threshold;
    EXPECT_EQ(m[6], 0.0f);
    EXPECT_EQ(m[7], 0.0f);
    // The output carries the change.
    const auto tail = test::left_of(std::span(buf).subspan(rate * 2));
    EXPECT_NEAR(test::to_db(test::tone_amplitude(tail, f, rate) / amp), c.change_db, 0.3);
  }
}

TEST(Multiband, SilenceMetersAndUpwardCap) {
  Multiband mb(48000);
  apply_params(mb, EffectKind::Multiband, {{"mid_upward", 2}});
  MeterReadout m{};
  ASSERT_TRUE(mb.meters(m));
  EXPECT_EQ(m[0], -120.0f);
  EXPECT_EQ(m[1], -120.0f);
  EXPECT_EQ(m[2], -120.0f);
  auto buf = test::constant(48000 * 3, 0.0f);
  run_blocks(mb, buf, 64);
  ASSERT_TRUE(mb.meters(m));
  EXPECT_EQ(m[1], -120.0f);
  EXPECT_NEAR(m[4], 18.0f, 1e-3);  // silence at −120 asks for +18, not +51
  EXPECT_EQ(m[3], 0.0f);
  for (const auto& f : buf) ASSERT_EQ(f.left, 0.0f);
  mb.reset();
  ASSERT_TRUE(mb.meters(m));
  EXPECT_EQ(m[4], 0.0f);
}

// A burst that every band compresses, then silence: the gain changes glide back and settle at exact zeros
// (the flush of tiny changes; without it they would shrink towards zero for ages), the envelopes and the
// output fall to zero, whatever the block size.
TEST(Multiband, ChangesSettleAtExactZerosInSilence) {
  const std::uint32_t rate = 48000;
  for (std::size_t block : {64, 37, 5}) {
    Multiband mb(rate);
    apply_params(mb, EffectKind::Multiband,
                 {{"low_threshold", -40},
                  {"mid_threshold", -30},
                  {"high_threshold", -30},
                  {"low_release", 10},
                  {"mid_release", 10},
                  {"high_release", 10}});
    auto buf = test::sine(rate / 4, 90, rate, 0.5f);
    for (std::size_t i = 0; i < buf.size(); ++i) {
      buf[i].right =
          0.3f * std::sin(0.9f * static_cast<float>(i)) + 0.01f * std::sin(0.06f * static_cast<float>(i));
    }
    buf.resize(rate);  // then 0.75 s of silence (without the flush a change would still be near 1e-30 dB)
    run_blocks(mb, buf, block);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(mb.band_change_db(i), 0.0f) << block << " band " << i;
    MeterReadout m{};
    ASSERT_TRUE(mb.meters(m));
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(m[i], i < 3 ? -120.0f : 0.0f) << block << " slot " << i;
    EXPECT_EQ(buf.back().left, 0.0f);
    EXPECT_EQ(buf.back().right, 0.0f);
  }
}

TEST(Multiband, DepthZeroIsBandSumTimesOutputAndBlockSizeIndependent) {
  const std::uint32_t rate = 48000;
  auto src = test::sine(rate / 2, 440, rate, 0.8f);
  for (std::size_t i = 0; i < src.size(); ++i)
    src[i].right = 0.3f * std::sin(0.01f * static_cast<float>(i * i % 7919));
  Overrides heavy = {{"low_threshold", -50}, {"mid_threshold", -50}, {"high_threshold", -50},
                     {"low_ratio", 20},      {"mid_upward", 4},      {"high_gain", 12},
                     {"depth", 0},           {"output", -6}};
  auto a = src;
  Multiband heavy_mb(rate);
  apply_params(heavy_mb, EffectKind::Multiband, heavy);
  run_blocks(heavy_mb, a, 64);
  auto b = src;
  Multiband plain(rate);
  apply_params(plain, EffectKind::Multiband,
               {{"low_ratio", 1}, {"mid_ratio", 1}, {"high_ratio", 1}, {"output", -6}});
  run_blocks(plain, b, 64);
  EXPECT_EQ(a, b);

  std::vector<std::vector<StereoFrame>> outs;
  for (std::size_t block : {1, 63, 64, 512}) {
    auto buf = src;
    Multiband mb(rate);
    apply_params(mb, EffectKind::Multiband, {{"low_threshold", -40}, {"mid_upward", 3}, {"depth", 70}});
    mb.set_param("xover_low", 400);  // glides during the run
    run_blocks(mb, buf, block);
    outs.push_back(buf);
  }
  EXPECT_EQ(outs[0], outs[1]);
  EXPECT_EQ(outs[0], outs[2]);
  EXPECT_EQ(outs[0], outs[3]);
}

// The crossovers run in 256-bit registers with AVX2 and in the loop any x86-64 runs otherwise, and the
// other passes at every register width: all must give the same bits, with crossovers
// settled and gliding and any block size.
TEST(Multiband, WideAndPortableCrossoversGiveTheSameBits) {
  using base::cpu::Registers;
  const std::uint32_t rate = 48000;
  auto src = test::sine(rate / 2, 95, rate, 0.7f);
  for (std::size_t i = 0; i < src.size(); ++i) {
    src[i].left += 0.2f * std::sin(0.37f * static_cast<float>(i));
    src[i].right = 0.4f * std::sin(0.013f * static_cast<float>(i * i % 7919));
  }
  auto render = [&](Registers set, std::size_t block) {
    const base::cpu::ScopedCap cap(set);
    Multiband mb(rate);
    apply_params(mb, EffectKind::Multiband, {{"low_threshold", -35}, {"mid_upward", 3}, {"high_gain", 5}});
    auto buf = src;
    const std::size_t third = buf.size() / 3;
    run_blocks(mb, std::span(buf).first(third), block);
    mb.set_param("xover_low", 300);  // both crossovers glide, then settle again
    mb.set_param("xover_high", 6000);
    run_blocks(mb, std::span(buf).subspan(third), block);
    return buf;
  };
  for (std::size_t block : {37, 64}) {
    const auto wide = render(Registers::kAvx512, block);
    for (const auto set : {Registers::kAvx2, Registers::kPortable}) {
      const auto other = render(set, block);
      ASSERT_EQ(wide.size(), other.size());
      EXPECT_EQ(std::memcmp(wide.data(), other.data(), wide.size() * sizeof(StereoFrame)), 0)
          << block << " " << base::cpu::name(base::cpu::widest()) << " against " << base::cpu::name(set);
    }
  }
}

// With neutral bands at depth 0 the output is the band sum alone: settled crossovers (wide and portable)
// against crossover::Section run frame by frame, bit for bit, through noise and a ring-out long enough for
// every section's state to pass the 1e-20 flush limit and reach exact zeros.
TEST(Multiband, SettledCrossoversMatchTheSectionsFrameByFrame) {
  const std::uint32_t rate = 48000;
  std::vector<StereoFrame> src(30000);
  std::uint32_t seed = 17;
  for (std::size_t i = 0; i < 3000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    src[i] = {static_cast<float>(seed >> 8) / 16777216.0f - 0.5f,
              0.3f * std::sin(0.05f * static_cast<float>(i))};
  }
  const auto lo = crossover::Coefs::make(note_to_hz(hz_to_note(200.0f)), rate);
  const auto hi = crossover::Coefs::make(note_to_hz(hz_to_note(3000.0f)), rate);
  std::vector<StereoFrame> want(src.size());
  for (int c = 0; c < 2; ++c) {
    crossover::Section low[3], high[3], ap;
    for (std::size_t i = 0; i < src.size(); ++i) {
      const double x = c == 0 ? src[i].left : src[i].right;
      double bp, lp1, lp2;
      low[0].tick(lo, x, bp, lp1);
      const double hp1 = x - crossover::kSqrt2 * bp - lp1;
      const double lows = low[1].lowpass(lo, lp1);
      const double rest = low[2].highpass(lo, hp1);
      high[0].tick(hi, rest, bp, lp2);
      const double hp2 = rest - crossover::kSqrt2 * bp - lp2;
      const double b0 = ap.allpass(hi, lows), b1 = high[1].lowpass(hi, lp2), b2 = high[2].highpass(hi, hp2);
      const double dry = b0 + b1 + b2, wet = b0 * 1.0 + b1 * 1.0 + b2 * 1.0;
      const float out = static_cast<float>((dry + (wet - dry) * 0.0) * 1.0);
      (c == 0 ? want[i].left : want[i].right) = out;
    }
    EXPECT_EQ(low[0].s1, 0.0);  // the ring-out reached exact zeros
  }
  for (const bool wide : {true, false}) {
    const base::cpu::ScopedCap cap(wide ? base::cpu::Registers::kAvx512 : base::cpu::Registers::kPortable);
    SCOPED_TRACE(base::cpu::name(base::cpu::in_use()));
    Multiband mb(rate);
    apply_params(mb, EffectKind::Multiband,
                 {{"low_ratio", 1},
                  {"mid_ratio", 1},
                  {"high_ratio", 1},
                  {"xover_low", 200},
                  {"xover_high", 3000},
                  {"depth", 0}});
    auto buf = src;
    run_blocks(mb, buf, 64);
    EXPECT_EQ(std::memcmp(buf.data(), want.data(), buf.size() * sizeof(StereoFrame)), 0) << wide;
  }
}

// The block runs in passes, with the logarithms and powers in polynomial form over the whole block: the
// result stays within 1e-6 (relative) of the frame-by-frame form with the library's functions, and is bit
// for bit the frame-by-frame form with the polynomials at every register width (whatever shortcuts the
// passes take). Bursts that compress, an upward band that boosts, band gains, then a ring-out long enough
// for the envelopes and changes to fall under their flush limits.
TEST(Multiband, PassesMatchTheFrameByFrameForm) {
  const std::uint32_t rate = 48000;
  const std::size_t sounding = rate / 2;
  std::vector<StereoFrame> input(sounding + 3 * rate);
  for (std::size_t i = 0; i < sounding; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = (i / 3000) % 2 == 0 ? 0.8 : 0.02;
    input[i] = {static_cast<float>(env * (std::sin(2.0 * std::numbers::pi * 80.0 * t) +
                                          0.5 * std::sin(2.0 * std::numbers::pi * 5000.0 * t))),
                static_cast<float>(env * std::sin(2.0 * std::numbers::pi * 900.0 * t))};
  }
  const Overrides params = {{"low_threshold", -30}, {"mid_upward", 3}, {"mid_threshold", -20},
                            {"high_gain", 4},       {"high_ratio", 8}, {"low_attack", 2},
                            {"depth", 80},          {"output", -3}};

  // The frame-by-frame form, every parameter settled from the start, with the library's functions (`want`)
  // and with the polynomials (`exact`).
  std::vector<StereoFrame> want = input, exact = input;
  for (const bool polynomials : {false, true}) {
    const auto lo = crossover::Coefs::make(note_to_hz(hz_to_note(120.0f)), rate);
    const auto hi = crossover::Coefs::make(note_to_hz(hz_to_note(2500.0f)), rate);
    struct Band {
      float threshold, ratio, upward, gain_db;
      double attack, release, change = 0.0;
      float envelope = 0.0f;
    };
    auto coef = [&](double ms) { return std::exp(-1.0 / (ms * 0.001 * rate)); };
    Band bands[3] = {{-30, 4, 1, 0, coef(2.0f), coef(150.0f)},
                     {-20, 4, 3, 0, coef(10.0f), coef(150.0f)},
                     {-18, 8, 1, 4, coef(10.0f), coef(150.0f)}};
    const auto decay = static_cast<float>(std::exp(-1.0 / (0.01 * rate)));
    const double depth = 80.0f * 0.01f, out_gain = std::pow(10.0f, -3.0f / 20.0f);
    crossover::Section sec[2][7]{};
    for (auto& fr : polynomials ? exact : want) {
      double band[3][2];
      const float in[2] = {fr.left, fr.right};
      for (int c = 0; c < 2; ++c) {
        auto* s = sec[c];
        double bp, lp1, lp2;
        s[0].tick(lo, in[c], bp, lp1);
        const double low = s[1].lowpass(lo, lp1);
        const double rest = s[2].highpass(lo, in[c] - crossover::kSqrt2 * bp - lp1);
        s[3].tick(hi, rest, bp, lp2);
        band[1][c] = s[4].lowpass(hi, lp2);
        band[2][c] = s[5].highpass(hi, rest - crossover::kSqrt2 * bp - lp2);
        band[0][c] = s[6].allpass(hi, low);
      }
      double gains[3];
      for (int i = 0; i < 3; ++i) {
        Band& b = bands[i];
        const auto peak = static_cast<float>(std::max(std::fabs(band[i][0]), std::fabs(band[i][1])));
        b.envelope = peak > b.envelope ? peak : b.envelope * decay;
        if (!(b.envelope >= 1e-9f)) b.envelope = 0.0f;
        const float lg =
            polynomials ? static_cast<float>(decibels::log10_poly(b.envelope)) : std::log10(b.envelope);
        const float x = b.envelope > 0.0f ? std::max(20.0f * lg, -120.0f) : -120.0f;
        const float reduction = soft_knee_reduction_db(x, b.threshold, b.ratio);
        const float boost = (b.upward > 1.0f && x < b.threshold)
                                ? std::min((1.0f - 1.0f / b.upward) * (b.threshold - x), 18.0f)
                                : 0.0f;
        const double wanted = static_cast<double>(boost) - reduction;
        double change = wanted + (b.change <= wanted ? b.release : b.attack) * (b.change - wanted);
        if (std::fabs(change) < 1e-6) change = 0.0;
        b.change = change;
        const double sum = b.gain_db + change;
        gains[i] =
            sum == 0.0 ? 1.0 : (polynomials ? decibels::exp10_poly(sum / 20.0) : std::pow(10.0, sum / 20.0));
      }
      double out[2];
      for (int c = 0; c < 2; ++c) {
        const double dry = band[0][c] + band[1][c] + band[2][c];
        const double wet = band[0][c] * gains[0] + band[1][c] * gains[1] + band[2][c] * gains[2];
        out[c] = (dry + (wet - dry) * depth) * out_gain;
      }
      fr = {static_cast<float>(out[0]), static_cast<float>(out[1])};
    }
  }

  for (const auto set :
       {base::cpu::Registers::kAvx512, base::cpu::Registers::kAvx2, base::cpu::Registers::kPortable}) {
    const base::cpu::ScopedCap cap(set);
    const char* bits = base::cpu::name(base::cpu::in_use());
    for (const std::size_t block : {std::size_t{64}, std::size_t{45}}) {
      Multiband mb(rate);
      apply_params(mb, EffectKind::Multiband, params);
      auto buf = input;
      run_blocks(mb, buf, block);
      EXPECT_EQ(std::memcmp(buf.data(), exact.data(), buf.size() * sizeof(StereoFrame)), 0)
          << block << " bits " << bits;
      MeterReadout m{};
      mb.meters(m);
      EXPECT_EQ(m[0], -120.0f) << "the envelopes and changes rang out to zero";
      EXPECT_EQ(m[3], 0.0f);
    }
  }
  Multiband mb(rate);
  apply_params(mb, EffectKind::Multiband, params);
  auto buf = input;
  run_blocks(mb, buf, 64);
  // The bands' gains differ by about a 32-bit rounding step at most; where the bands cancel, the sum's own
  // size says little, so each difference is measured against the largest output of its 1000-frame stretch.
  double worst = 0.0;
  for (std::size_t at = 0; at < sounding; at += 1000) {
    double peak = 0.0, diff = 0.0;
    for (std::size_t i = at; i < std::min(at + 1000, sounding); ++i) {
      peak = std::max({peak, std::fabs(double{want[i].left}), std::fabs(double{want[i].right})});
      diff = std::max({diff, std::fabs(double{buf[i].left} - want[i].left),
                       std::fabs(double{buf[i].right} - want[i].right)});
    }
    worst = std::max(worst, diff / peak);
  }
  EXPECT_LE(worst, 1e-6);
}

TEST(Multiband, NonFiniteInputRecoversAfterTheBlock) {
  Multiband mb(48000);
  apply_params(mb, EffectKind::Multiband);
  mb.set_param("low_gain", std::numeric_limits<float>::quiet_NaN());
  mb.set_param("nonsense_gain", 3);
  mb.set_param("gain", 3);
  auto buf = test::constant(64, 0.1f);
  buf[5].left = std::numeric_limits<float>::infinity();
  mb.process(buf);
  auto next = test::sine(4800, 300, 48000, 0.5f);
  run_blocks(mb, next, 64);
  for (const auto& f : next) {
    ASSERT_TRUE(std::isfinite(f.left));
    ASSERT_TRUE(std::isfinite(f.right));
  }
  MeterReadout m{};
  mb.meters(m);
  for (float v : m) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace tavrin::dsp
