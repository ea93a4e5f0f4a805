#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/cpu.hpp"
#include "dsp/fx/distortion.hpp"
#include "dsp/fx/shaping.hpp"
#include "dsp/halfband.hpp"
#include "effect_harness.hpp"
#include "measure.hpp"

namespace tavrin::dsp {
namespace {

using test::kBlocks;
using test::kRates;

// Runs body() once with each kind of vector registers the processor has.
template <class Body>
void with_each_registers(Body body) {
  using base::cpu::Registers;
  for (const auto r : {Registers::kPortable, Registers::kAvx2, Registers::kAvx512}) {
    if (r > base::cpu::widest()) continue;
    SCOPED_TRACE(base::cpu::name(r));
    const base::cpu::ScopedCap cap(r);
    body();
  }
}

TEST(Distortion, SoftShaperIntegralFromPolynomialsMatchesTheLibraryForm) {
  // ln cosh from polynomials stays within a few 64-bit rounding steps of |y| + log1p(e^(−2|y|)) − ln 2
  // (the difference quotient divides it by steps down to 1e-5), and the vector loop gives the scalar
  // form's bits in every kind of registers (run lengths that are not whole vectors too); the edges: 0,
  // the 19 cut-off, huge values, infinities and NaN.
  std::vector<double> xs;
  for (double x = -40.0; x <= 40.0; x += 0.0009765625 * 3.1) xs.push_back(x);
  for (double x : {0.0, -0.0, 1e-300, 1e-9, 18.999999, 19.0, 19.000001, 700.0, 1e300,
                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    xs.push_back(x);
  }
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double x = xs[i], want = shaping::log_cosh(x), got = shaping::log_cosh_poly(x);
    SCOPED_TRACE(x);
    if (std::isnan(x)) {
      EXPECT_TRUE(std::isnan(got));
    } else if (std::isinf(x)) {
      EXPECT_EQ(got, want);
    } else {
      EXPECT_LE(std::fabs(got - want), 1e-15 * std::max(1.0, std::fabs(want)));
    }
  }
  with_each_registers([&] {
    for (const std::size_t skip : {0u, 3u, 17u}) {
      const std::size_t n = xs.size() - skip;
      std::vector<double> many(n);
      shaping::log_cosh_many(xs.data() + skip, many.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        const double x = xs[skip + i], got = shaping::log_cosh_poly(x);
        if (std::isnan(x)) {
          EXPECT_TRUE(std::isnan(many[i]));
        } else {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(many[i]), std::bit_cast<std::uint64_t>(got)) << x;
        }
      }
    }
  });
}

TEST(Distortion, SoftShaperStepsInVectorsGiveTheStepsBits) {
  // The difference quotients in vectors with the midpoints filled in afterwards against the step taken
  // value by value, in every kind of registers: steps far apart, closer than the 1e-5 limit, repeats,
  // a run ending inside a vector, non-finite values.
  std::vector<double> xs;
  for (int i = 0; i < 150; ++i) xs.push_back(4.0 * std::sin(0.41 * i) + (i % 11 == 0 ? 25.0 : 0.0));
  for (int i = 0; i < 13; ++i) xs.push_back(-0.6 + 4e-6 * i);
  xs.insert(xs.end(), {-0.6, -0.6, 0.0, -0.0, 1e-300, 30.0, -1e300, std::numeric_limits<double>::infinity(),
                       0.5, std::numeric_limits<double>::quiet_NaN(), 0.5, 2.0, 2.0});
  std::vector<double> fxs(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) fxs[i] = shaping::log_cosh_poly(xs[i]);
  const auto f = [](double v) { return std::tanh(v); };
  with_each_registers([&] {
    shaping::AdaaMemory step{0.3, shaping::log_cosh_poly(0.3)}, many = step;
    std::vector<double> ys(xs.size());
    shaping::adaa_many(many, xs.data(), fxs.data(), ys.data(), xs.size(), f);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const double want = step.shape_at(xs[i], fxs[i], f);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(ys[i])) << i;
      } else {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ys[i]), std::bit_cast<std::uint64_t>(want)) << i;
      }
    }
    EXPECT_EQ(many.prev, step.prev);
    EXPECT_EQ(many.prev_int, step.prev_int);
  });
}

TEST(Distortion, SoftShaperOverFramesGivesEachChannelsSteps) {
  // The soft shaper over whole oversampled frames (both channels' two samples each, as the effect keeps
  // them) against each channel's steps value by value, rounded to float, in every kind of registers:
  // calls of several lengths in a row (the memory carries over, runs longer than the internal one), steps
  // closer than the midpoint limit in one channel only, and the other lanes left alone.
  constexpr std::size_t kFrames = 1 + 7 + 64 + 150;
  std::vector<Lanes4> u1(kFrames), u2(kFrames);
  for (std::size_t k = 0; k < kFrames; ++k) {
    const auto i = static_cast<double>(k);
    const bool held = k >= 40 && k < 60;
    u1[k] = Lanes4{static_cast<float>(3.0 * std::sin(0.37 * i) + (k % 13 == 0 ? 20.0 : 0.0)),
                   held ? 0.25f : static_cast<float>(2.0 * std::cos(0.11 * i)), 7.0f, -7.0f};
    u2[k] = Lanes4{static_cast<float>(3.0 * std::sin(0.37 * i + 0.2)),
                   held ? 0.25f + 1e-7f * static_cast<float>(k % 2)
                        : static_cast<float>(2.0 * std::cos(0.11 * i + 0.05)),
                   5.0f, -5.0f};
  }
  const auto f = [](double v) { return std::tanh(v); };
  with_each_registers([&] {
    std::array<shaping::AdaaMemory, 2> step{
        {{0.3, shaping::log_cosh_poly(0.3)}, {-1.0, shaping::log_cosh_poly(-1.0)}}};
    auto frames = step;
    auto a = u1, b = u2;
    std::size_t at = 0;
    for (const std::size_t m : {1u, 7u, 64u, 150u}) {
      shaping::soft_adaa_frames(frames, a.data() + at, b.data() + at, m);
      at += m;
    }
    for (std::size_t k = 0; k < kFrames; ++k) {
      for (int c = 0; c < 2; ++c) {
        auto& mem = step[static_cast<std::size_t>(c)];
        const double x1 = u1[k][c], x2 = u2[k][c];
        const float want1 = static_cast<float>(mem.shape_at(x1, shaping::log_cosh_poly(x1), f));
        const float want2 = static_cast<float>(mem.shape_at(x2, shaping::log_cosh_poly(x2), f));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k][c]), std::bit_cast<std::uint32_t>(want1))
            << k << " " << c;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(b[k][c]), std::bit_cast<std::uint32_t>(want2))
            << k << " " << c;
        EXPECT_EQ(a[k][2 + c], u1[k][2 + c]);
        EXPECT_EQ(b[k][2 + c], u2[k][2 + c]);
      }
    }
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(frames[static_cast<std::size_t>(c)].prev, step[static_cast<std::size_t>(c)].prev);
      EXPECT_EQ(frames[static_cast<std::size_t>(c)].prev_int, step[static_cast<std::size_t>(c)].prev_int);
    }
  });
}

TEST(Distortion, DryPathIsTheOversamplingFiltersAlone) {
  // Mix 0 gives the input through the half-band up- and down-sampler, exactly.
  for (std::uint32_t rate : kRates) {
    Distortion d(rate);
    d.set_param("mix", 0.0f);
    d.set_param("drive", 30.0f);
    const auto input = test::noise(1000, 0.9f);
    auto buf = input;
    test::run_blocks(d, buf, 63);
    const auto hb = HalfbandCoefs::design(6, 0.1);
    HalfbandUp up;
    HalfbandDown down;
    for (std::size_t i = 0; i < input.size(); ++i) {
      const auto [a, b] = up.process(hb, input[i].left);
      ASSERT_EQ(buf[i].left, down.process(hb, a, b)) << rate << " at " << i;
    }
  }
}

TEST(Distortion, OutputBoundedAtHighestDrive) {
  // Drive 48 dB (above the control's 36) is accepted; the shapers are bounded by 1, so the output stays
  // near the compensated gain 10^(−24/20). The near-square result rings in the band-limiting filters
  // (Gibbs overshoot plus the half-band filters' phase), hence the margin.
  for (std::uint32_t rate : kRates) {
    for (float type : {0.0f, 1.0f, 2.0f}) {
      Distortion d(rate);
      d.set_param("type", type);
      d.set_param("drive", 60.0f);
      d.set_param("mix", 100.0f);
      d.set_param("out", 0.0f);
      d.set_param("tone", 22000.0f);
      auto buf = test::sine(rate / 4, 440.0, rate, 1.0f);
      test::run_blocks(d, buf);
      ASSERT_TRUE(test::all_finite(buf));
      const double peak = test::peak_of(buf);
      EXPECT_LT(peak, 0.0631 * 1.5) << rate << " type " << type;
      EXPECT_GT(peak, 0.0631 * 0.5) << rate << " type " << type;
    }
  }
}

TEST(Distortion, ConstantInputSettlesOnTheShaperValue) {
  // Successive equal oversampled values use the shaper itself: DC never divides by zero, and silence
  // stays exactly silent.
  struct Case {
    float type;
    double (*f)(double);
  };
  const Case cases[] = {
      {0, [](double x) { return std::tanh(x); }},
      {1, [](double x) { return std::clamp(x, -1.0, 1.0); }},
      {2, [](double x) { return std::sin(std::numbers::pi * x / 2); }},
  };
  for (std::uint32_t rate : kRates) {
    for (const auto& c : cases) {
      for (float level : {0.0f, 0.15f, -0.5f}) {
        Distortion d(rate);
        d.set_param("type", c.type);
        d.set_param("drive", 12.0f);
        d.set_param("mix", 100.0f);
        std::vector<StereoFrame> buf(rate / 5, StereoFrame{level, level});
        test::run_blocks(d, buf);
        const double want = c.f(level * std::pow(10.0, 12.0 / 20)) * std::pow(10.0, -12.0 / 20);
        EXPECT_NEAR(buf.back().left, want, 1e-4) << rate << " type " << c.type << " level " << level;
        if (level == 0.0f) {
          for (const auto& f : buf) ASSERT_EQ(f.left, 0.0f);
        }
      }
    }
  }
}

TEST(Distortion, TwelveDbMoreDriveRaisesSmallSignalsBySix) {
  auto level = [](float drive) {
    Distortion d(48000);
    d.set_param("drive", drive);
    d.set_param("mix", 100.0f);
    auto buf = test::sine(24000, 500.0, 48000, 0.001f);
    test::run_blocks(d, buf);
    return test::tone_amplitude(test::left_of(std::span(buf).subspan(12000)), 500.0, 48000);
  };
  EXPECT_NEAR(test::to_db(level(12.0f) / level(0.0f)), 6.0, 0.05);
  EXPECT_NEAR(test::to_db(level(24.0f) / level(12.0f)), 6.0, 0.05);
}

TEST(Distortion, ShaperSwitchDoesNotClick) {
  for (float to : {1.0f, 2.0f, 0.0f}) {
    Distortion d(48000);
    d.set_param("type", to == 0.0f ? 2.0f : 0.0f);
    d.set_param("drive", 0.0f);
    d.set_param("mix", 100.0f);
    auto buf = test::sine(4800, 300.0, 48000, 0.05f);
    for (std::size_t at = 0; at < buf.size(); at += 64) {
      if (at == 2400 + 16) d.set_param("type", to);
      d.process(std::span(buf).subspan(at, std::min<std::size_t>(64, buf.size() - at)));
    }
    double jump = 0.0;
    for (std::size_t i = 1; i < buf.size(); ++i) {
      jump = std::max(jump, std::fabs(double{buf[i].left} - buf[i - 1].left));
    }
    EXPECT_LT(jump, 0.005) << "to " << to;
  }
}

TEST(Distortion, EveryKindOfRegistersGivesTheSameBits) {
  // The whole effect in every kind of vector registers the processor has (each runs its own filter and
  // shaper loops: with AVX-512 the tone filter runs in the down-sampler's loop) against the portable loops,
  // bit for bit: every shaper, gliding drive, tone and mix, blocks of odd lengths, noise, held values and
  // silence.
  auto input = test::noise(5000, 0.9f, 9);
  for (std::size_t k = 1200; k < 1700; ++k) input[k] = input[1200];
  for (std::size_t k = 3000; k < 3400; ++k) input[k] = StereoFrame{0.0f, 0.0f};
  for (int type = 0; type < 3; ++type) {
    SCOPED_TRACE(type);
    std::vector<std::vector<StereoFrame>> outs;
    with_each_registers([&] {
      Distortion d(48000);
      d.set_param("type", static_cast<float>(type));
      auto buf = input;
      std::size_t at = 0;
      for (const std::size_t block : {37u, 64u, 1u, 200u, 64u, 5u, 512u}) {
        for (std::size_t done = 0; done < 5 && at < buf.size(); ++done) {
          const std::size_t m = std::min(block, buf.size() - at);
          d.process(std::span(buf).subspan(at, m));
          at += m;
        }
        d.set_param("drive", static_cast<float>(block % 40));
        d.set_param("tone", 300.0f + 40.0f * static_cast<float>(block % 200));
        d.set_param("mix", static_cast<float>(block % 100));
      }
      d.process(std::span(buf).subspan(at));
      outs.push_back(buf);
    });
    for (std::size_t i = 1; i < outs.size(); ++i) {
      EXPECT_EQ(test::first_difference(outs[i], outs[0]), std::ssize(outs[0])) << i;
    }
  }
}

TEST(Distortion, BlockSizeIndependentAndResetRestoresFreshState) {
  const auto input = test::noise(3000, 0.7f);
  for (std::uint32_t rate : kRates) {
    auto render = [&](std::size_t block, bool reset_first) {
      Distortion d(rate);
      d.set_param("type", 2.0f);
      d.set_param("drive", 18.0f);
      d.set_param("tone", 3000.0f);
      d.set_param("mix", 60.0f);
      if (reset_first) {
        auto warm = test::noise(700, 0.9f, 3);
        test::run_blocks(d, warm);
        d.set_param("tone", 500.0f);
        d.set_param("tone", 3000.0f);
        d.reset();
      }
      d.set_param("mix", std::numeric_limits<float>::quiet_NaN());
      d.set_param("level", 3.0f);
      auto buf = input;
      test::run_blocks(d, buf, block);
      return buf;
    };
    const auto ref = render(64, false);
    for (std::size_t block : kBlocks)
      EXPECT_EQ(test::first_difference(render(block, false), ref), std::ssize(ref)) << rate << " " << block;
    EXPECT_EQ(test::first_difference(render(64, true), ref), std::ssize(ref)) << rate;
  }
}

TEST(Distortion, OneParameterGlidingIsBlockSizeIndependent) {
  // A chunk whose parameters hold still takes their values once: each parameter gliding alone (every other
  // one still) gives in blocks of 64 and of odd lengths what blocks of one frame give, in every kind of
  // registers.
  const auto input = test::noise(4000, 0.7f, 4);
  const struct {
    const char* id;
    float to;
  } glides[] = {{"drive", 20.0f}, {"tone", 1500.0f}, {"mix", 90.0f}, {"out", -15.0f}};
  for (const auto& g : glides) {
    const auto render = [&](std::size_t block) {
      Distortion d(48000);
      auto buf = input;
      test::run_blocks(d, std::span(buf).first(1000), block);
      d.set_param(g.id, g.to);
      test::run_blocks(d, std::span(buf).subspan(1000), block);
      return buf;
    };
    with_each_registers([&] {
      const auto want = render(1);
      for (const std::size_t block : {64u, 37u, 500u}) {
        EXPECT_EQ(test::first_difference(render(block), want), std::ssize(want)) << g.id << " " << block;
      }
    });
  }
}

TEST(Distortion, SilenceAtRestIsSkippedWithTheSameBits) {
  // Noise, then a second of silence (the filters come to rest: exact zeros), a lone sample, and noise
  // again: in blocks of 64 (silent blocks at rest leave the state as it is, without computing) and in one
  // call (which computes every frame), bit for bit, every shaper; the silence at rest comes out +0.
  const auto input = test::noise_rest_click_noise(48000);
  for (int type = 0; type < 3; ++type) {
    SCOPED_TRACE(type);
    const auto render = [&](std::size_t block) {
      Distortion d(48000);
      d.set_param("type", static_cast<float>(type));
      d.set_param("drive", 20.0f);
      auto buf = input;
      test::run_blocks(d, buf, block);
      return buf;
    };
    const auto whole = render(input.size());
    const auto blocks = render(64);
    EXPECT_EQ(test::first_difference(blocks, whole), std::ssize(whole));
    for (std::size_t k = 3000 + 40000; k < 3000 + 48000; ++k) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(blocks[k].left), 0u) << k;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(blocks[k].right), 0u) << k;
    }
  }
}

TEST(Distortion, NonFiniteInputRecoversAfterTheBlock) {
  Distortion d(48000);
  d.set_param("type", 2.0f);
  std::vector<StereoFrame> buf(64, StereoFrame{0.2f, 0.2f});
  buf[9].right = std::numeric_limits<float>::infinity();
  d.process(buf);
  std::vector<StereoFrame> next(1000, StereoFrame{0.1f, 0.1f});
  test::run_blocks(d, next);
  EXPECT_TRUE(test::all_finite(next));
}

}  // namespace
}  // namespace tavrin::dsp
