#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/cpu.hpp"
#include "dsp/fx/saturation.hpp"
#include "dsp/fx/shaping.hpp"
#include "effect_harness.hpp"
#include "measure.hpp"

namespace tavrin::dsp {
namespace {

using base::cpu::Registers;

using test::kBlocks;
using test::kRates;

TEST(Saturation, SilenceStaysExactlySilentForEveryCurveAndBias) {
  for (std::uint32_t rate : kRates) {
    for (float type : {0.0f, 1.0f, 2.0f, 3.0f}) {
      for (float bias : {-100.0f, -37.0f, 0.0f, 60.0f, 100.0f}) {
        Saturation s(rate);
        s.set_param("type", type);
        s.set_param("bias", bias);
        s.set_param("drive", 24.0f);
        s.set_param("tone", 80.0f);
        std::vector<StereoFrame> buf(rate / 10);
        test::run_blocks(s, buf, 64);
        for (const auto& f : buf) {
          ASSERT_EQ(f.left, 0.0f) << rate << " type " << type << " bias " << bias;
          ASSERT_EQ(f.right, 0.0f);
        }
      }
    }
  }
}

TEST(Saturation, LoudInputStaysBoundedAndFinite) {
  // Full drive on a full-scale sine: the curves are bounded (the tube's negative side by 1/0.6), so the
  // output stays within the compensated output gain plus the half-band filters' small overshoot.
  for (std::uint32_t rate : kRates) {
    for (float type : {0.0f, 1.0f, 2.0f, 3.0f}) {
      Saturation s(rate);
      s.set_param("type", type);
      s.set_param("drive", 36.0f);
      s.set_param("bias", 40.0f);
      auto buf = test::sine(rate / 4, 3000.0, rate, 1.0f);
      test::run_blocks(s, buf);
      ASSERT_TRUE(test::all_finite(buf));
      // Output gain 10^(−18/20) ≈ 0.126. The curves span at most −1/0.6..1 and the DC blocker may shift
      // that span around zero, so the output stays within the span plus a little filter overshoot.
      EXPECT_LT(test::peak_of(buf), 0.126 * (1.0 + 1.0 / 0.6) * 1.2) << rate << " type " << type;
      EXPECT_GT(test::peak_of(buf), 0.05);
    }
  }
}

TEST(Saturation, DcInputIsRemoved) {
  // A constant input with a bias: the rest offset is removed and the 5 Hz blocker takes out the rest.
  for (std::uint32_t rate : kRates) {
    for (float type : {0.0f, 1.0f, 3.0f}) {
      Saturation s(rate);
      s.set_param("type", type);
      s.set_param("bias", 50.0f);
      std::vector<StereoFrame> buf(rate, StereoFrame{0.4f, -0.3f});
      test::run_blocks(s, buf);
      for (std::size_t i = rate / 2; i < buf.size(); ++i) {
        ASSERT_LT(std::fabs(buf[i].left), 1e-4f) << rate << " type " << type << " at " << i;
        ASSERT_LT(std::fabs(buf[i].right), 1e-4f);
      }
    }
  }
}

// Gain of a small sine (the tape curve's unit slope at rest), relative to the same effect at tone 0 when
// `relative` is set: the anti-aliasing step itself is a gentle low-pass at high frequencies.
double gain_at(std::uint32_t rate, float tone, double freq, bool relative = true) {
  Saturation s(rate);
  s.set_param("drive", 0.0f);
  s.set_param("tone", tone);
  auto buf = test::sine(rate / 2, freq, rate, 0.001f);
  test::run_blocks(s, buf);
  const auto left = test::left_of(std::span(buf).subspan(rate / 4));
  const double g = test::tone_amplitude(left, freq, rate) / 0.001;
  return relative ? g / gain_at(rate, 0.0f, freq, false) : g;
}

TEST(Saturation, TiltAroundEightHundredHertz) {
  struct Case {
    float tone;
    double freq, want_db;
  };
  // ±100 % tilts by about ±6 dB at the extremes, relative to tone 0; at 800 Hz the shelves meet at
  // |1/b + j·b| / √2.
  const Case cases[] = {
      {100, 40, -5.87}, {100, 15000, 6.0}, {-100, 40, 5.87}, {-100, 15000, -6.0}, {50, 800, 0.963},
  };
  for (std::uint32_t rate : kRates) {
    // Tone 0 with drive 0 dB passes a small signal at unity through the low and middle range.
    for (double freq : {100.0, 1000.0, 4000.0}) {
      EXPECT_NEAR(test::to_db(gain_at(rate, 0.0f, freq, false)), 0.0, 0.1) << rate << " " << freq;
    }
    for (const auto& c : cases) {
      EXPECT_NEAR(test::to_db(gain_at(rate, c.tone, c.freq)), c.want_db, 0.25)
          << rate << " tone " << c.tone << " freq " << c.freq;
    }
  }
}

TEST(Saturation, CurvesAndAntiderivatives) {
  // Each antiderivative's slope is its curve (central difference), and F(0) is the stored rest value.
  for (std::uint8_t c = 0; c < 4; ++c) {
    for (double x : {-3.0, -1.2, -0.4, 0.3, 0.9, 1.5, 4.0}) {
      const double h = 1e-5;
      const double slope = (Saturation::curve_int(c, x + h) - Saturation::curve_int(c, x - h)) / (2 * h);
      EXPECT_NEAR(slope, Saturation::curve(c, x), 1e-6) << int(c) << " at " << x;
    }
  }
  // The tube curve compresses negative peaks less than positive ones.
  EXPECT_GT(-Saturation::curve(Saturation::kTube, -2.0), Saturation::curve(Saturation::kTube, 2.0));
  // Tape is never linear: at drive 0 dB a full-scale sine loses level.
  Saturation s(48000);
  s.set_param("drive", 0.0f);
  auto buf = test::sine(24000, 1000.0, 48000, 1.0f);
  test::run_blocks(s, buf);
  EXPECT_LT(test::tone_amplitude(test::left_of(std::span(buf).subspan(12000)), 1000.0, 48000), 0.8);
}

TEST(Saturation, TapeShaperRunInVectorsGivesTheStepsBits) {
  // The whole-run tape shaper against the step taken value by value: runs of steps far apart, closer than
  // the 1e-5 midpoint limit, repeated values, a run longer than its internal piece, and non-finite values.
  std::vector<double> xs;
  for (int i = 0; i < 300; ++i) xs.push_back(3.0 * std::sin(0.37 * i) + (i % 7 == 0 ? 40.0 : 0.0));
  for (int i = 0; i < 20; ++i) xs.push_back(0.25 + 3e-6 * i);
  xs.insert(xs.end(), {0.25, 0.25, -0.0, 0.0, 1e-300, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                       0.5, std::numeric_limits<double>::quiet_NaN(), 0.5, -2.0});
  // In every kind of vector registers the processor has.
  for (const auto r : {Registers::kPortable, Registers::kAvx2, Registers::kAvx512}) {
    if (r > base::cpu::widest()) continue;
    SCOPED_TRACE(base::cpu::name(r));
    const base::cpu::ScopedCap cap(r);
    shaping::AdaaMemory step{0.1, shaping::tape_int(0.1)}, many = step;
    std::vector<double> ys(xs.size());
    shaping::tape_adaa_many(many, xs.data(), ys.data(), xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const double want = step.shape(xs[i], shaping::tape, shaping::tape_int);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(ys[i])) << i;
      } else {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ys[i]), std::bit_cast<std::uint64_t>(want)) << i;
      }
    }
    EXPECT_EQ(many.prev, step.prev);
    EXPECT_EQ(many.prev_int, step.prev_int);
  }
}

TEST(Saturation, EveryKindOfRegistersGivesTheSameBits) {
  // The whole effect in every kind of vector registers the processor has (each runs its own filter and
  // shaper loops: with AVX2 or AVX-512 the tape curve runs frame by frame in a pipeline with the filters)
  // against the portable loops, bit for bit: every curve, gliding bias, drive and tone, blocks of odd
  // lengths, noise, held values (steps under the midpoint limit) and silence; and with the tilt and the mix
  // left at their defaults (the finisher then skips its products by 1) while bias and drive glide.
  auto input = test::noise(5000, 0.9f, 5);
  for (std::size_t k = 1200; k < 1700; ++k) input[k] = input[1200];
  for (std::size_t k = 3000; k < 3400; ++k) input[k] = StereoFrame{0.0f, 0.0f};
  for (std::size_t k = 3400; k < 3600; ++k)
    input[k].right = input[k].left + 1e-7f * static_cast<float>(k % 3);
  const auto render = [&](int curve, Registers r, bool tilt_and_mix = true) {
    const base::cpu::ScopedCap cap(r);
    Saturation s(48000);
    s.set_param("type", static_cast<float>(curve));
    s.set_param("bias", 25.0f);
    auto buf = input;
    std::size_t at = 0;
    for (const std::size_t block : {37u, 64u, 1u, 200u, 64u, 5u, 512u}) {
      for (std::size_t done = 0; done < 5 && at < buf.size(); ++done) {
        const std::size_t m = std::min(block, buf.size() - at);
        s.process(std::span(buf).subspan(at, m));
        at += m;
      }
      s.set_param("bias", static_cast<float>(block % 50) - 20.0f);
      s.set_param("drive", static_cast<float>(block % 30));
      if (tilt_and_mix) s.set_param("tone", static_cast<float>(block % 90) - 45.0f);
    }
    s.process(std::span(buf).subspan(at));
    return buf;
  };
  for (const bool tilt_and_mix : {true, false}) {
    for (int curve = 0; curve < 4; ++curve) {
      SCOPED_TRACE(curve);
      const auto want = render(curve, Registers::kPortable, tilt_and_mix);
      for (const auto r : {Registers::kAvx2, Registers::kAvx512}) {
        if (r > base::cpu::widest()) continue;
        EXPECT_EQ(test::first_difference(render(curve, r, tilt_and_mix), want), std::ssize(want))
            << base::cpu::name(r) << " against portable, tilt and mix " << tilt_and_mix;
      }
    }
  }
}

TEST(Saturation, TapeWithOneParameterGlidingGivesThePortableBits) {
  // The tape pipeline reads a drive, bias or tone held still once per chunk and the rest per frame: each
  // parameter gliding while every other one holds still, in blocks of the engine's size and odd ones,
  // against the portable loops bit for bit.
  const auto input = test::noise(6000, 0.7f, 9);
  const struct {
    const char* id;
    float to;
  } glides[] = {{"drive", 20.0f}, {"bias", -30.0f}, {"tone", 40.0f}, {"mix", 60.0f}, {"output", -9.0f}};
  const auto render = [&](const char* id, float to, Registers r) {
    const base::cpu::ScopedCap cap(r);
    Saturation s(48000);
    s.set_param("bias", 10.0f);
    auto buf = input;
    std::size_t at = 0, blocks = 0;
    for (const std::size_t block : {64u, 64u, 37u, 64u, 512u, 64u, 100u, 64u, 64u, 3000u}) {
      if (++blocks == 6) s.set_param(id, to);  // at frame 741, a glide of about 960 frames
      const std::size_t m = std::min(block, buf.size() - at);
      s.process(std::span(buf).subspan(at, m));
      at += m;
    }
    s.process(std::span(buf).subspan(at));
    return buf;
  };
  for (const auto& g : glides) {
    const auto want = render(g.id, g.to, Registers::kPortable);
    for (const auto r : {Registers::kAvx2, Registers::kAvx512}) {
      if (r > base::cpu::widest()) continue;
      EXPECT_EQ(test::first_difference(render(g.id, g.to, r), want), std::ssize(want))
          << g.id << " gliding, " << base::cpu::name(r) << " against portable";
    }
  }
}

TEST(Saturation, BlockSizeIndependentAndResetRestoresFreshState) {
  const auto input = test::noise(3000, 0.8f);
  auto render = [&](std::size_t block, bool reset_first) {
    Saturation s(48000);
    s.set_param("type", 1.0f);
    s.set_param("bias", 30.0f);
    s.set_param("tone", -40.0f);
    s.set_param("mix", 70.0f);
    if (reset_first) {
      auto warm = test::noise(500, 0.9f, 7);
      test::run_blocks(s, warm);
      s.set_param("drive", 20.0f);
      s.set_param("drive", 6.0f);
      s.reset();
    }
    auto buf = input;
    s.set_param("drive", std::numeric_limits<float>::quiet_NaN());
    s.set_param("unknown", 12.0f);
    test::run_blocks(s, buf, block);
    return buf;
  };
  const auto ref = render(64, false);
  for (std::size_t block : kBlocks)
    EXPECT_EQ(test::first_difference(render(block, false), ref), std::ssize(ref)) << block;
  // After reset every filter is clear; only the anti-aliasing memory (re-seeded) matters.
  EXPECT_EQ(test::first_difference(render(64, true), ref), std::ssize(ref));
}

TEST(Saturation, SilenceAtRestIsSkippedWithTheSameBits) {
  // Noise, then two seconds of silence (the DC blocker and the filters come to rest: exact zeros), a lone
  // sample, and noise again: in blocks of 64 (silent blocks at rest leave the state as it is, without
  // computing) and in one call (which computes every frame), bit for bit, every curve with a bias, the
  // defaults (the tape pipeline's unit finisher) and a tone and mix; the silence at rest comes out +0.
  const auto input = test::noise_rest_click_noise(96000);
  for (int curve = 0; curve < 4; ++curve) {
    for (const bool defaults : {true, false}) {
      SCOPED_TRACE(curve);
      const auto render = [&](std::size_t block) {
        Saturation s(48000);
        s.set_param("type", static_cast<float>(curve));
        if (!defaults) {
          s.set_param("bias", -35.0f);
          s.set_param("tone", 40.0f);
          s.set_param("mix", 80.0f);
        }
        auto buf = input;
        test::run_blocks(s, buf, block);
        return buf;
      };
      const auto whole = render(input.size());
      const auto blocks = render(64);
      EXPECT_EQ(test::first_difference(blocks, whole), std::ssize(whole)) << defaults;
      for (std::size_t k = 3000 + 90000; k < 3000 + 96000; ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(blocks[k].left), 0u) << k;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(blocks[k].right), 0u) << k;
      }
    }
  }
}

TEST(Saturation, NonFiniteInputRecoversAfterTheBlock) {
  Saturation s(48000);
  std::vector<StereoFrame> buf(64, StereoFrame{0.2f, 0.2f});
  buf[5].left = std::numeric_limits<float>::quiet_NaN();
  s.process(buf);
  std::vector<StereoFrame> next(2000, StereoFrame{0.1f, 0.1f});
  test::run_blocks(s, next);
  EXPECT_TRUE(test::all_finite(next));
}

}  // namespace
}  // namespace tavrin::dsp

// At a 1 kHz engine rate the 800 Hz tilt pivot lies above half the rate; the output must stay finite.
TEST(Saturation, LowEngineRateStaysFinite) {
  tavrin::dsp::Saturation s(1000);
  s.set_param("tone", 1.0f);
  std::vector<tavrin::dsp::StereoFrame> buf(64);
  for (int block = 0; block < 200; ++block) {
    for (std::size_t i = 0; i < buf.size(); ++i) {
      float v = 0.5f * std::sin(0.3f * static_cast<float>(block * 64 + i));
      buf[i] = {v, v};
    }
    s.process(buf);
    for (const auto& f : buf) ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right)) << block;
  }
}
