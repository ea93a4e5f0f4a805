#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "base/cpu.hpp"
#include "dsp/decibels.hpp"
#include "dsp/fx/compressor.hpp"
#include "dsp/smoothing.hpp"
#include "fx_dyn_util.hpp"

namespace tavrin::dsp {
namespace {

using model::EffectKind;
using test::apply_params;
using test::db_gain;
using test::run_blocks;

constexpr std::uint32_t kRates[] = {44100, 48000, 96000};
constexpr std::size_t kBlocks[] = {1, 63, 64};

TEST(Compressor, StaticCurveMakeupAndMix) {
  struct Case {
    float threshold, ratio, makeup, mix;
    double level_db;      // constant detector level
    double reduction_db;  // expected settled reduction
  };
  const Case cases[] = {
      {-18, 4, 0, 100, -21.0, 0.0},                     // 3 dB below: untouched
      {-18, 4, 0, 100, -18.0, 0.75 * 0.75},             // at the threshold: 0.75·(1 − 1/R)
      {-18, 4, 0, 100, -15.0, -15.0 - (-18.0 + 0.75)},  // knee meets the line T + 3/R
      {-18, 4, 0, 100, -6.0, 9.0},                      // 12 dB over at 4:1
      {-30, 2, 0, 100, -10.0, 10.0},
      {-30, 100, 0, 100, -10.0, 19.8},
      {-12, 1, 0, 100, 0.0, 0.0},   // ratio 1 never compresses
      {-18, 4, 6, 100, -6.0, 9.0},  // makeup adds after the reduction
      {-24, 3, 0, 50, -6.0, 12.0},  // parallel mix
      {-24, 3, 0, 0, -6.0, 12.0},   // mix 0: dry
      {-24, 3, 4, 25, -6.0, 12.0},
  };
  for (auto rate : kRates) {
    for (auto block : kBlocks) {
      for (const auto& c : cases) {
        Compressor comp(rate);
        apply_params(comp, EffectKind::Compressor,
                     {{"threshold", c.threshold},
                      {"ratio", c.ratio},
                      {"makeup", c.makeup},
                      {"mix", c.mix},
                      {"attack", 1.0f},
                      {"release", 10.0f}});
        const float in = db_gain(c.level_db);
        auto buf = test::constant(rate / 4, in);
        run_blocks(comp, buf, block);
        comp.gain_reduction_db();
        const float reported = comp.gain_reduction_db();  // second read: the current reduction
        EXPECT_NEAR(reported, c.reduction_db, 1e-3) << rate << " " << block << " " << c.level_db;
        const double g = std::pow(10.0, (c.makeup - c.reduction_db) / 20.0);
        const double want = 1.0 + c.mix * 0.01 * (g - 1.0);
        EXPECT_NEAR(buf.back().left / in, want, 2e-4) << rate << " " << block << " " << c.level_db;
        EXPECT_EQ(buf.back().left, buf.back().right);
      }
    }
  }
}

TEST(Compressor, MixZeroLeavesSignalBitIdentical) {
  Compressor comp(48000);
  apply_params(comp, EffectKind::Compressor, {{"mix", 0.0f}, {"threshold", -40.0f}});
  auto in = test::sine(4800, 440, 48000, 0.9f);
  auto buf = in;
  run_blocks(comp, buf, 64);
  EXPECT_GT(comp.gain_reduction_db(), 20.0f);
  EXPECT_EQ(buf, in);
}

// Attack and release are one-pole glides in dB: after one time constant 63.2 % of the step is done.
TEST(Compressor, AttackAndReleaseTimeConstants) {
  for (auto rate : kRates) {
    const float attack_ms = 5.0f, release_ms = 80.0f;
    Compressor comp(rate);
    apply_params(comp, EffectKind::Compressor,
                 {{"threshold", -30.0f}, {"ratio", 100.0f}, {"attack", attack_ms}, {"release", release_ms}});
    // Loud part: 0 dBFS asks for 29.7 dB. Quiet part: −50 dBFS asks for none.
    const std::size_t loud = rate / 2, quiet = rate / 2;
    const float hi = 1.0f, lo = db_gain(-50.0);
    std::vector<StereoFrame> buf(loud + quiet);
    for (std::size_t i = 0; i < buf.size(); ++i)
      buf[i] = i < loud ? StereoFrame{hi, hi} : StereoFrame{lo, lo};
    run_blocks(comp, buf, 64);
    const double target = 30.0 - 0.3;
    const auto red = [&](std::size_t i, float in) { return -20.0 * std::log10(buf[i].left / in); };
    const auto na = static_cast<std::size_t>(std::round(attack_ms * 0.001 * rate));
    EXPECT_NEAR(red(na - 1, hi), target * (1.0 - std::exp(-1.0)), 0.05) << rate;
    EXPECT_NEAR(red(loud - 1, hi), target, 1e-3) << rate;
    const auto nr = static_cast<std::size_t>(std::round(release_ms * 0.001 * rate));
    EXPECT_NEAR(red(loud + nr - 1, lo), target * std::exp(-1.0), 0.05) << rate;
  }
}

// A slow release towards a lower, non-zero reduction used to stall about 0.1 dB short in 32-bit arithmetic.
TEST(Compressor, SlowReleaseReachesANonZeroReduction) {
  const std::uint32_t rate = 96000;
  Compressor comp(rate);
  apply_params(comp, EffectKind::Compressor,
               {{"threshold", -40.0f}, {"ratio", 100.0f}, {"attack", 0.1f}, {"release", 2000.0f}});
  auto loud = test::constant(rate / 10, 1.0f);
  run_blocks(comp, loud, 64);
  auto softer = test::constant(rate * 40, db_gain(-20.0));
  run_blocks(comp, softer, 64);
  comp.gain_reduction_db();
  EXPECT_NEAR(comp.gain_reduction_db(), 20.0f * 0.99f, 1e-4);
}

TEST(Compressor, SidechainKeysTheDetector) {
  const std::uint32_t rate = 48000;
  const float quiet = db_gain(-40.0), key = db_gain(-6.0);
  Compressor keyed(rate), plain(rate);
  for (auto* c : {&keyed, &plain}) {
    apply_params(*c, EffectKind::Compressor, {{"threshold", -24.0f}, {"ratio", 4.0f}, {"attack", 1.0f}});
  }
  auto main = test::constant(rate / 2, quiet);
  auto main2 = main;
  const auto side = test::constant(rate / 2, key);
  for (std::size_t at = 0; at < main.size(); at += 64) {
    keyed.process_sidechain(std::span(main).subspan(at, 64), std::span(side).subspan(at, 64));
    plain.process(std::span(main2).subspan(at, 64));
  }
  EXPECT_NEAR(-20.0 * std::log10(main.back().left / quiet), 18.0 * 0.75, 1e-3);
  EXPECT_EQ(main2.back().left, quiet);  // its own level is below the knee
  EXPECT_NEAR(keyed.gain_reduction_db(), 13.5f, 1e-3);
  EXPECT_EQ(plain.gain_reduction_db(), 0.0f);

  // A side list shorter than the block: the missing frames ask for no reduction, so the gain releases.
  std::vector<StereoFrame> blk(64, StereoFrame{quiet, quiet});
  keyed.process_sidechain(blk, std::span(side).first(16));
  EXPECT_NEAR(blk[15].left, main.back().left, 1e-9);
  EXPECT_GT(blk[63].left, blk[16].left);
  EXPECT_GT(blk[16].left, blk[15].left);
}

TEST(Compressor, GainReductionReadHoldsPeakThenRestarts) {
  Compressor comp(48000);
  apply_params(comp, EffectKind::Compressor,
               {{"threshold", -20.0f}, {"ratio", 20.0f}, {"attack", 0.1f}, {"release", 50.0f}});
  EXPECT_EQ(comp.gain_reduction_db(), 0.0f);
  auto loud = test::constant(64, 1.0f);
  comp.process(loud);
  auto quiet = test::constant(2400, db_gain(-60.0));
  run_blocks(comp, quiet, 64);  // 50 ms: the reduction falls to about a third
  const float first = comp.gain_reduction_db();
  EXPECT_NEAR(first, 19.0f, 0.2f);  // the peak of the burst
  const float second = comp.gain_reduction_db();
  EXPECT_LT(second, 0.4f * first);
  EXPECT_GT(second, 0.3f * first);
  EXPECT_EQ(comp.gain_reduction_db(), second);

  comp.reset();
  EXPECT_EQ(comp.gain_reduction_db(), 0.0f);
}

TEST(Compressor, SilenceAndNonFiniteInputAskForNoReduction) {
  Compressor comp(48000);
  apply_params(comp, EffectKind::Compressor, {{"threshold", -60.0f}});
  comp.set_param("threshold", std::numeric_limits<float>::quiet_NaN());
  comp.set_param("bogus", 3.0f);
  auto buf = test::constant(64, 1e-6f);
  comp.process(buf);
  EXPECT_EQ(comp.gain_reduction_db(), 0.0f);
  EXPECT_EQ(buf[63].left, 1e-6f);
  buf[10].left = std::numeric_limits<float>::infinity();
  buf[11].right = std::numeric_limits<float>::quiet_NaN();
  comp.process(buf);
  EXPECT_EQ(comp.gain_reduction_db(), 0.0f);
  EXPECT_EQ(buf[63].left, 1e-6f);
}

TEST(Compressor, ParametersJumpBeforeFirstBlockAndGlideAfter) {
  Compressor comp(48000);
  apply_params(comp, EffectKind::Compressor, {{"makeup", 12.0f}});
  const float in = db_gain(-40.0);  // far below the threshold
  auto buf = test::constant(960, in);
  comp.process(std::span(buf).first(64));
  EXPECT_NEAR(buf[0].left / in, db_gain(12.0), 1e-5);
  comp.set_param("makeup", 0.0f);
  run_blocks(comp, std::span(buf).subspan(64), 64);
  EXPECT_GT(buf[64].left / in, db_gain(11.9));
  // 20 ms one-pole in dB: 12·e^−1 dB left after 960 steps (the last frame here is step 896).
  EXPECT_NEAR(20.0 * std::log10(buf[959].left / in), 12.0 * std::exp(-896.0 / 960.0), 0.02);
}

// The block runs in passes, with the logarithms and powers in polynomial form over the whole block: the
// result stays within 1e-6 (relative) of the frame-by-frame form with the library's 32-bit functions, is
// bit for bit the frame-by-frame form with the polynomials (whatever shortcuts the passes take for quiet
// frames and pieces), and is the same for every block size and every register width.
// Bursts, quiet stretches, gliding parameters, a parallel mix and makeup.
TEST(Compressor, PassesMatchTheFrameByFrameForm) {
  const std::uint32_t rate = 48000;
  std::vector<StereoFrame> input(rate);
  for (std::size_t i = 0; i < input.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = i < 1500 || (i >= 16000 && i < 20000)
                           ? 0.01
                           : ((i / 4000) % 3 == 0 ? 0.9 : ((i / 4000) % 3 == 1 ? 0.05 : 0.3));
    input[i] = {static_cast<float>(env * std::sin(2.0 * std::numbers::pi * 110.0 * t)),
                static_cast<float>(env * 0.7 * std::sin(2.0 * std::numbers::pi * 173.0 * t))};
  }
  const test::Overrides params = {{"threshold", -24.0f}, {"ratio", 6.0f},  {"attack", 3.0f},
                                  {"release", 80.0f},    {"makeup", 5.0f}, {"mix", 70.0f}};
  const auto change = [](EffectDsp& fx) {
    fx.set_param("threshold", -12.0f);
    fx.set_param("mix", 100.0f);
    fx.set_param("makeup", 0.0f);
  };

  // The frame-by-frame form, with the library's functions (`want`) and with the polynomials (`exact`).
  std::vector<StereoFrame> want = input, exact = input;
  {
    auto smooth = [&](float v, float threshold) { return SmoothedParam::make(v, 0.02, rate, threshold); };
    SmoothedParam t = smooth(-24.0f, 1e-4f), r = smooth(6.0f, 1e-4f), mk = smooth(5.0f, 1e-4f),
                  mx = smooth(0.7f, 1e-5f);
    const double attack = std::exp(-1.0 / (0.003 * rate)), release = std::exp(-1.0 / (0.08 * rate));
    // The effect's coefficients, from the times in milliseconds as 32-bit values.
    const auto coef = [&](float ms) { return std::exp(-1.0 / (static_cast<double>(ms * 0.001f) * rate)); };
    const double attack_e = coef(3.0f), release_e = coef(80.0f);
    double g = 0.0, ge = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (i == want.size() / 2) {
        t.set_target(-12.0f);
        mx.set_target(1.0f);
        mk.set_target(0.0f);
      }
      auto& fr = want[i];
      const float T = t.step(), R = r.step(), makeup = mk.step(), mix = mx.step();
      const float p = std::max(std::fabs(fr.left), std::fabs(fr.right));
      const float wanted = p > 1e-6f ? soft_knee_reduction_db(20.0f * std::log10(p), T, R) : 0.0f;
      const double c = wanted > g ? attack : release;
      g = wanted + c * (g - wanted);
      if (!(g >= 1e-6)) g = 0.0;
      const auto gf = static_cast<float>(g);
      if (!(mix == 1.0f && makeup == gf)) {
        const float k = 1.0f + mix * (std::pow(10.0f, (makeup - gf) / 20.0f) - 1.0f);
        fr.left *= k;
        fr.right *= k;
      }

      const float quiet = std::pow(10.0f, (T - 3.0f) / 20.0f) * 0.9999f;
      const float we = p > 1e-6f && !(p < quiet)
                           ? soft_knee_reduction_db(20.0f * static_cast<float>(decibels::log10_poly(p)), T, R)
                           : 0.0f;
      ge = we + (we > ge ? attack_e : release_e) * (ge - we);
      if (!(ge >= 1e-6)) ge = 0.0;
      const auto gef = static_cast<float>(ge);
      if (!(mix == 1.0f && makeup == gef)) {
        const float k =
            1.0f + mix * (static_cast<float>(decibels::exp10_poly((makeup - gef) / 20.0f)) - 1.0f);
        exact[i].left *= k;
        exact[i].right *= k;
      }
    }
  }

  // The passes built for AVX-512, for AVX2 and for any x86-64 processor must give the same bits.
  std::vector<StereoFrame> first;
  for (const auto set :
       {base::cpu::Registers::kAvx512, base::cpu::Registers::kAvx2, base::cpu::Registers::kPortable}) {
    const base::cpu::ScopedCap cap(set);
    const char* bits = base::cpu::name(base::cpu::in_use());
    for (std::size_t block : {1, 17, 63, 64, 512}) {
      Compressor comp(rate);
      apply_params(comp, EffectKind::Compressor, params);
      auto buf = input;
      const std::size_t half = buf.size() / 2;
      run_blocks(comp, std::span(buf).first(half), block);
      change(comp);
      run_blocks(comp, std::span(buf).subspan(half), block);
      if (first.empty()) first = buf;
      EXPECT_TRUE(buf == first) << block << " bits " << bits;
      EXPECT_TRUE(buf == exact) << block << " bits " << bits;
      double worst = 0.0;
      for (std::size_t i = 0; i < buf.size(); ++i) {
        for (auto [got, exp] :
             {std::pair{buf[i].left, want[i].left}, std::pair{buf[i].right, want[i].right}}) {
          if (exp != got) worst = std::max(worst, std::fabs(static_cast<double>(got) - exp) / std::fabs(exp));
        }
      }
      EXPECT_LE(worst, 1e-6) << block << " bits " << bits;
    }
  }
}

TEST(SoftKnee, CurveIsContinuousAndMonotonic) {
  for (float ratio : {1.5f, 4.0f, 20.0f}) {
    float prev = 0.0f;
    for (float x = -40.0f; x <= 0.0f; x += 0.01f) {
      const float r = soft_knee_reduction_db(x, -20.0f, ratio);
      EXPECT_GE(r, prev - 1e-5f);
      EXPECT_LT(r - prev, 0.02f);  // no jump at the knee edges
      prev = r;
    }
  }
}

}  // namespace
}  // namespace tavrin::dsp
