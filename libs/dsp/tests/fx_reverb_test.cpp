#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/cpu.hpp"
#include "dsp/fx/reverb.hpp"
#include "effect_harness.hpp"
#include "measure.hpp"

namespace tavrin::dsp {
namespace {

using test::kBlocks;
using test::kRates;

// Energy of both channels over frames [from, from + n).
double energy(std::span<const StereoFrame> f, std::size_t from, std::size_t n) {
  double e = 0.0;
  for (std::size_t i = from; i < from + n; ++i)
    e += double{f[i].left} * f[i].left + double{f[i].right} * f[i].right;
  return e;
}

std::vector<StereoFrame> impulse_response(Reverb& r, std::size_t n, std::size_t block = 64) {
  std::vector<StereoFrame> buf(n);
  buf[0] = {1.0f, 1.0f};
  test::run_blocks(r, buf, block);
  return buf;
}

TEST(Reverb, SilenceStaysSilentAndResetSilencesTheTail) {
  for (std::uint32_t rate : kRates) {
    Reverb r(rate);
    r.set_param("mix", 100.0f);
    std::vector<StereoFrame> quiet(rate / 2);
    test::run_blocks(r, quiet);
    for (const auto& f : quiet) ASSERT_EQ(f, StereoFrame{}) << rate;

    auto loud = test::noise(rate / 4, 0.9f);
    test::run_blocks(r, loud);
    r.reset();
    std::vector<StereoFrame> after(rate / 2);
    test::run_blocks(r, after);
    for (const auto& f : after) ASSERT_EQ(f, StereoFrame{}) << rate;
  }
}

TEST(Reverb, TailFallsSixtyDecibelsInTheDecayTime) {
  // Without damping the tank's all-passes are lossless, so the energy falls by the decay gain alone:
  // 60 dB per decay time (measured about 56: the all-passes' longest paths dominate the late tail).
  struct Case {
    float decay, room;
  };
  const Case cases[] = {{0.6f, 20.0f}, {1.0f, 50.0f}, {2.0f, 100.0f}};
  for (std::uint32_t rate : kRates) {
    for (const auto& c : cases) {
      Reverb r(rate);
      r.set_param("decay", c.decay);
      r.set_param("room", c.room);
      r.set_param("damp", 0.0f);
      r.set_param("mix", 100.0f);
      r.set_param("predelay", 0.0f);
      const auto n = static_cast<std::size_t>(rate * (c.decay + 0.6));
      const auto buf = impulse_response(r, n);
      ASSERT_TRUE(test::all_finite(buf));
      const auto win = static_cast<std::size_t>(rate * 0.1);
      const auto early = static_cast<std::size_t>(rate * 0.3);
      const auto late = static_cast<std::size_t>(rate * (c.decay + 0.3));
      const double drop_db = 10.0 * std::log10(energy(buf, early, win) / energy(buf, late, win));
      EXPECT_NEAR(drop_db, 60.0, 6.0) << rate << " decay " << c.decay << " room " << c.room;
    }
  }
}

TEST(Reverb, LongestDecayStillDiesAway) {
  // 30 s (above the control's 12 s) is accepted, but the gain stays at most 0.985.
  Reverb r(48000);
  r.set_param("decay", 100.0f);
  r.set_param("room", 100.0f);
  r.set_param("damp", 0.0f);
  r.set_param("mix", 100.0f);
  const auto buf = impulse_response(r, 48000 * 12);
  ASSERT_TRUE(test::all_finite(buf));
  const double first = energy(buf, 48000, 48000);
  const double last = energy(buf, 48000 * 11, 48000);
  EXPECT_LT(last, first * 0.5);
  EXPECT_GT(last, 0.0);
}

TEST(Reverb, DampingShortensTheHighs) {
  // Damping 0 leaves no tank low-pass; full damping makes the tail darker.
  auto high_share = [](float damp) {
    Reverb r(48000);
    r.set_param("damp", damp);
    r.set_param("mix", 100.0f);
    const auto buf = impulse_response(r, 48000);
    const auto tail = test::left_of(std::span<const StereoFrame>(buf).subspan(24000, 4800));
    return test::tone_amplitude(tail, 8000.0, 48000) / test::tone_amplitude(tail, 300.0, 48000);
  };
  EXPECT_GT(high_share(0.0f), 5.0 * high_share(100.0f));
}

TEST(Reverb, FirstReflectionArrivesAfterPreDelayAndShortestTap) {
  // The first left output comes from tap 266 of the 4217 line, the first right one from tap 353 of the
  // 4453 line: pre-delay + tap length − 1 frames after the impulse (taps are read after the frame's
  // writes).
  for (std::uint32_t rate : kRates) {
    for (float predelay : {0.0f, 10.0f, 200.0f}) {
      Reverb r(rate);
      r.set_param("predelay", predelay);
      r.set_param("room", 50.0f);  // size 1
      r.set_param("mix", 100.0f);
      const auto buf = impulse_response(r, rate / 2);
      auto first = [&](bool left) {
        for (std::size_t i = 0; i < buf.size(); ++i) {
          if ((left ? buf[i].left : buf[i].right) != 0.0f) return i;
        }
        return buf.size();
      };
      const double w = rate / Reverb::kBaseRate;
      const auto pre = static_cast<std::size_t>(std::round(predelay * 0.001 * rate));
      EXPECT_EQ(first(true), pre + static_cast<std::size_t>(std::round(266 * w)) - 1)
          << rate << " " << predelay;
      EXPECT_EQ(first(false), pre + static_cast<std::size_t>(std::round(353 * w)) - 1)
          << rate << " " << predelay;
    }
  }
}

TEST(Reverb, WetSignalIsTheSameForLeftOnlyAndRightOnlyInput) {
  Reverb a(44100), b(44100);
  for (auto* r : {&a, &b}) {
    r->set_param("mix", 100.0f);
    r->set_param("predelay", 3.3f);
  }
  std::vector<StereoFrame> left(20000), right(20000);
  left[0] = {1.0f, 0.0f};
  right[0] = {0.0f, 1.0f};
  test::run_blocks(a, left);
  test::run_blocks(b, right, 63);
  EXPECT_TRUE(std::equal(left.begin() + 1, left.end(), right.begin() + 1));
}

TEST(Reverb, BlockSizeIndependentWithRoomGlideAndResetStartsAtTargets) {
  const auto input = test::noise(63 * 64 * 3, 0.5f, 6);
  for (std::uint32_t rate : kRates) {
    auto render = [&](std::size_t block, bool warm_and_reset) {
      Reverb r(rate);
      r.set_param("room", 80.0f);
      r.set_param("decay", 3.0f);
      r.set_param("mix", 50.0f);
      r.set_param("decay", std::numeric_limits<float>::quiet_NaN());
      r.set_param("size", 10.0f);
      if (warm_and_reset) {
        auto warm = test::noise(3000, 0.9f, 1);
        r.set_param("room", 0.0f);
        r.set_param("predelay", 150.0f);
        test::run_blocks(r, warm);
        r.set_param("room", 80.0f);
        r.set_param("predelay", 20.0f);
        r.reset();
      }
      auto buf = input;
      test::run_blocks(r, std::span(buf).first(63 * 64), block);
      r.set_param("room", 100.0f);  // largest size: the modulated reads stay inside the lines
      r.set_param("predelay", 57.3f);
      r.set_param("damp", 0.0f);
      test::run_blocks(r, std::span(buf).subspan(63 * 64), block);
      return buf;
    };
    const auto ref = render(64, false);
    ASSERT_TRUE(test::all_finite(ref));
    for (std::size_t block : kBlocks)
      EXPECT_EQ(test::first_difference(render(block, false), ref), std::ssize(ref)) << rate << " " << block;
    EXPECT_EQ(test::first_difference(render(64, true), ref), std::ssize(ref)) << rate;
  }
}

TEST(Reverb, PreDelayBlocksMatchFrameByFrame) {
  // A settled pre-delay runs a chunk at a time, a gliding one frame by frame. Glides between short and
  // long pre-delays settle at frames that fall in different places of the chunks for each block size,
  // so the two ways meet at different frames and must give the same bits.
  const auto input = test::noise(12000, 0.5f, 9);
  for (double samples : {0.0, 1.5, 63.5, 64.25, 9000.0}) {
    auto render = [&](std::size_t block) {
      Reverb r(48000);
      r.set_param("predelay", static_cast<float>(samples / 48.0));
      r.set_param("mix", 70.0f);
      auto buf = input;
      test::run_blocks(r, std::span(buf).first(4000), block);
      r.set_param("predelay", static_cast<float>(samples < 100.0 ? 3.0 : 0.5));
      test::run_blocks(r, std::span(buf).subspan(4000), block);
      return buf;
    };
    const auto ref = render(64);
    for (std::size_t block : {1, 17, 63})
      EXPECT_EQ(test::first_difference(render(block), ref), std::ssize(ref)) << samples << " " << block;
  }
}

// The chunks run in AVX-512 or AVX2 registers where the processor has them and in the portable code
// otherwise: each wide form must give the portable form's bits, through room and pre-delay glides that
// settle inside chunks, every block size and a decay long enough for the modulated reads to sweep their
// whole range.
TEST(Reverb, WideAndPortableRegistersGiveTheSameBits) {
  using base::cpu::Registers;
  auto render = [&](Registers regs, std::uint32_t rate, std::size_t block, float level, float room) {
    const base::cpu::ScopedCap cap(regs);
    Reverb r(rate);
    r.set_param("mix", 60.0f);
    r.set_param("decay", 4.0f);
    auto buf = test::noise(48000, level, 11);
    const std::size_t third = buf.size() / 3;
    test::run_blocks(r, std::span(buf).first(third), block);
    r.set_param("room", room);
    r.set_param("predelay", 41.7f);
    r.set_param("damp", 0.0f);
    test::run_blocks(r, std::span(buf).subspan(third), block);
    return buf;
  };
  // Blocks of 48 run the wide diffusers' loops with writes that run past the small rings' ends, blocks of
  // 40 run them in AVX2's groups of eight frames but not in AVX-512's of sixteen; a faint input (near the
  // 1e-15 below which the lines store zero) takes the flushes; the smallest room at the lowest rate brings
  // the taps and the modulated reads nearest the chunk's own writes.
  struct Case {
    std::uint32_t rate;
    std::size_t block;
    float level = 0.7f;
    float room = 100.0f;
  };
  for (const Registers regs : {Registers::kAvx2, Registers::kAvx512}) {
    if (regs > base::cpu::widest()) continue;
    SCOPED_TRACE(testing::Message() << "wide: " << base::cpu::name(regs));
    for (const Case c : {Case{48000, 64}, Case{48000, 37}, Case{44100, 1}, Case{96000, 1024}, Case{48000, 48},
                         Case{48000, 40}, Case{48000, 64, 3e-15f}, Case{44100, 64, 0.7f, 0.0f}}) {
      const auto wide = render(regs, c.rate, c.block, c.level, c.room);
      const auto portable = render(Registers::kPortable, c.rate, c.block, c.level, c.room);
      ASSERT_TRUE(test::all_finite(wide));
      EXPECT_EQ(std::memcmp(wide.data(), portable.data(), wide.size() * sizeof(StereoFrame)), 0)
          << c.rate << " " << c.block << " " << c.level << " " << c.room;
    }
  }
}

TEST(Reverb, NonFiniteInputDoesNotSilenceTheTank) {
  Reverb r(48000);
  auto buf = test::noise(64, 0.5f);
  buf[3].left = std::numeric_limits<float>::infinity();
  r.process(buf);
  auto next = test::noise(48000, 0.5f, 3);
  test::run_blocks(r, next);
  EXPECT_TRUE(test::all_finite(next));
}

}  // namespace
}  // namespace tavrin::dsp
