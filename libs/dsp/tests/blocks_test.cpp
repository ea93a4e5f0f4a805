#include "dsp/blocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "dsp/dsp.hpp"
#include "dsp/halfband.hpp"
#include "dsp/halfband_pieces.hpp"
#include "dsp/smoothing.hpp"

namespace tavrin::dsp {
namespace {

TEST(SmoothedParam, ReachesTargetExactlyAndSnapsWithinThreshold) {
  // Tiny remaining distance where one step makes no progress in 32-bit arithmetic.
  SmoothedParam p{1.0f, 1.0f + 1e-7f, 0.001f, 0.0f};
  p.step();
  EXPECT_EQ(p.current, p.target);

  auto q = SmoothedParam::make(0.0f, 0.02, 48000.0, 0.001f);
  EXPECT_NEAR(q.coef, 1.0 - std::exp(-1.0 / 960.0), 1e-9);
  q.set_target(1.0f);
  int steps = 0;
  while (!q.settled() && steps < 100000) {
    q.step();
    ++steps;
  }
  EXPECT_EQ(q.current, 1.0f);
  // ln(1/0.001) time constants ≈ 6.9 × 960 samples, then the snap.
  EXPECT_NEAR(steps, 6632, 10);
}

TEST(Halfband, DesignMatchesKnownCoefficients) {
  const auto c = HalfbandCoefs::design(6, 0.1);
  ASSERT_EQ(c.count_a, 3);
  ASSERT_EQ(c.count_b, 3);
  const float want_a[] = {0.0391516f, 0.3026468f, 0.6746159f};
  const float want_b[] = {0.1473771f, 0.4824685f, 0.8830050f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(c.a[i], want_a[i], 2e-7f);
    EXPECT_NEAR(c.b[i], want_b[i], 2e-7f);
  }
  const auto s = HalfbandCoefs::design(8, 0.06);
  EXPECT_EQ(s.count_a, 4);
  EXPECT_EQ(s.count_b, 4);
}

TEST(Halfband, UpThenDownSettlesToConstantAndRejectsUpperBand) {
  const auto c = HalfbandCoefs::design(6, 0.1);
  HalfbandUp up;
  HalfbandDown down;
  float y = 0.0f;
  for (int i = 0; i < 2000; ++i) {
    auto [u1, u2] = up.process(c, 0.75f);
    y = down.process(c, u1, u2);
  }
  EXPECT_NEAR(y, 0.75f, 1e-5f);

  // A tone at 0.45 × the high rate (above the low rate's Nyquist) is strongly attenuated by decimation,
  // one at 0.1 × passes with unity gain.
  auto level = [&](double f) {
    HalfbandDown d;
    double sum = 0.0;
    int count = 0;
    for (int n = 0; n < 4000; ++n) {
      const float u1 = static_cast<float>(std::sin(2 * std::numbers::pi * f * (2 * n)));
      const float u2 = static_cast<float>(std::sin(2 * std::numbers::pi * f * (2 * n + 1)));
      const float o = d.process(c, u1, u2);
      if (n >= 1000) sum += static_cast<double>(o) * o, ++count;
    }
    return std::sqrt(2.0 * sum / count);
  };
  EXPECT_NEAR(level(0.0513), 1.0, 0.01);
  EXPECT_LT(level(0.45), 0.01);
}

TEST(Halfband, FourLanesMatchTheSingleSignalFiltersBitForBit) {
  // Four different signals (one decaying to denormal-small values, where the flush to zero acts) through
  // the four-lane filters and through one pair of single-signal filters each; then a NaN in one lane is
  // cleared without touching the others.
  const auto c = HalfbandCoefs::design(6, 0.1);
  HalfbandUp4 up4;
  HalfbandDown4 down4;
  HalfbandUp up[4];
  HalfbandDown down[4];
  std::uint32_t seed = 7;
  const auto signal = [&](int lane, int n) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    switch (lane) {
      case 0:
        return noise;
      case 1:
        return static_cast<float>(std::sin(0.05 * n));
      case 2:
        return n < 300 ? noise : 0.0f;  // rings out to exact zeros
      default:
        return noise * 1e-12f;
    }
  };
  for (int n = 0; n < 2000; ++n) {
    Lanes4 x;
    for (int lane = 0; lane < 4; ++lane) x[lane] = signal(lane, n);
    const auto [u1, u2] = up4.process(c, x);
    const Lanes4 y = down4.process(c, u1, 0.5f * u2);
    for (int lane = 0; lane < 4; ++lane) {
      const auto [a, b] = up[lane].process(c, x[lane]);
      ASSERT_EQ(y[lane], down[lane].process(c, a, 0.5f * b)) << "lane " << lane << " at " << n;
    }
  }
  EXPECT_EQ(down4.a.y1[0][2], 0.0f);

  down4.process(c, Lanes4{0.0f, 0.0f, NAN, 0.0f}, Lanes4{0.0f, 0.0f, 0.0f, 0.0f});
  HalfbandDown4 kept = down4;
  clear_lanes_not_finite(down4);
  for (std::size_t i = 0; i < down4.a.x1.size(); ++i) {
    for (int lane : {0, 1, 3}) {
      EXPECT_EQ(down4.a.x1[i][lane], kept.a.x1[i][lane]);
      EXPECT_EQ(down4.b.y1[i][lane], kept.b.y1[i][lane]);
    }
    EXPECT_EQ(down4.a.x1[i][2], 0.0f);
    EXPECT_EQ(down4.a.y1[i][2], 0.0f);
    EXPECT_EQ(down4.b.y1[i][2], 0.0f);
  }
}

void halfband_runs_match_single_steps();

TEST(Halfband, RunsOverManySamplesMatchTheSingleSteps) {
  // process_many (the chains of three sections with their states in registers, four lanes or both chains
  // in eight) against process() step by step, through runs of several lengths: noise, a sine, a ring-out
  // to exact zeros and values near the flush limit; the outputs and then the whole states (every
  // section's previous input and output) agree. For every kind of registers the processor has.
  using cpu::Registers;
  for (const auto r : {Registers::kPortable, Registers::kAvx2, Registers::kAvx512}) {
    if (r > cpu::widest()) continue;
    SCOPED_TRACE(cpu::name(r));
    const cpu::ScopedCap cap(r);
    halfband_runs_match_single_steps();
  }
}

void halfband_runs_match_single_steps() {
  const auto c = HalfbandCoefs::design(6, 0.1);
  ASSERT_EQ(c.count_a, 3);
  ASSERT_EQ(c.count_b, 3);
  HalfbandUp4 up_many, up_step, up_pieces, up_shaped;
  HalfbandDown4 down_many, down_step, down_pieces, down_shaped;
  // A stand-in shaper for the pieces: any change of the values in order, the same for both paths.
  const auto shaped = [](Lanes4 v) { return v * 0.75f + 0.125f * v * v; };
  std::uint32_t seed = 3;
  int n = 0;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    ++n;
    return Lanes4{noise, static_cast<float>(std::sin(0.07 * n)), n < 300 ? noise : 0.0f,
                  noise * (n % 400 < 200 ? 3e-15f : 1e-13f)};
  };
  for (const std::size_t len :
       {1u,  7u,  64u, 3u,  64u, 64u, 50u, 64u, 64u, 64u, 64u, 64u, 64u, 64u, 64u, 64u,
        64u, 64u, 64u, 64u, 64u, 64u, 64u, 64u, 64u, 64u, 64u, 64u, 64u, 64u, 64u, 64u}) {
    Lanes4 in[64], u1[64], u2[64], out[64];
    for (std::size_t k = 0; k < len; ++k) in[k] = next();
    up_many.process_many(c, in, u1, u2, len);
    down_many.process_many(c, u1, u2, out, len);
    // Up-sampling, shaping and down-sampling in pieces of 16, each piece's down-sampling beside the next
    // one's up-sampling.
    // The finisher, a copy of which may run, keeps its count in a member.
    struct Finish {
      Lanes4* out;
      std::size_t done = 0;
      bool in_order = true;
      void operator()(std::size_t k, Lanes4 y) {
        in_order &= k == done++;  // the frames come finished in order
        out[k] = y;
      }
    };
    Lanes4 p1[64], p2[64], finished[64];
    Finish finish{finished};
    oversample_in_pieces<16>(
        up_pieces, down_pieces, c, in, p1, p2, len,
        [&](std::size_t at, std::size_t m) {
          for (std::size_t k = at; k < at + m; ++k) p1[k] = shaped(p1[k]), p2[k] = shaped(p2[k]);
        },
        finish);
    ASSERT_TRUE(finish.in_order);
    ASSERT_EQ(finish.done, len);
    for (std::size_t k = 0; k < len; ++k) {
      const auto [s1, s2] = up_step.process(c, in[k]);
      const Lanes4 y = down_step.process(c, s1, s2);
      const auto [t1, t2] = up_shaped.process(c, in[k]);
      const Lanes4 z = down_shaped.process(c, shaped(t1), shaped(t2));
      for (int lane = 0; lane < 4; ++lane) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(u1[k][lane]), std::bit_cast<std::uint32_t>(s1[lane]));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(u2[k][lane]), std::bit_cast<std::uint32_t>(s2[lane]));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[k][lane]), std::bit_cast<std::uint32_t>(y[lane]));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(finished[k][lane]), std::bit_cast<std::uint32_t>(z[lane]));
      }
    }
  }
  for (const auto& [many, step] :
       {std::pair{&up_many.a, &up_step.a}, std::pair{&up_many.b, &up_step.b},
        std::pair{&down_many.a, &down_step.a}, std::pair{&down_many.b, &down_step.b},
        std::pair{&up_pieces.a, &up_shaped.a}, std::pair{&up_pieces.b, &up_shaped.b},
        std::pair{&down_pieces.a, &down_shaped.a}, std::pair{&down_pieces.b, &down_shaped.b}}) {
    for (std::size_t i = 0; i < 3; ++i) {
      for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(many->x1[i][lane]),
                  std::bit_cast<std::uint32_t>(step->x1[i][lane]));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(many->y1[i][lane]),
                  std::bit_cast<std::uint32_t>(step->y1[i][lane]));
      }
    }
  }
  EXPECT_EQ(down_many.a.y1[2][2], 0.0f);  // the ring-out lane reached exact zeros
}

TEST(Halfband, PairedChainsMatchTheSingleDownSampler) {
  // Both channels' chains A and B in one four-lane chain give each channel's HalfbandDown output bit for
  // bit, through noise, a sine, a ring-out to exact zeros and tiny values; a cleared pair is silent.
  const auto c = HalfbandCoefs::design(8, 0.06);
  ASSERT_EQ(c.count_a, c.count_b);
  HalfbandDownPair pair = HalfbandDownPair::make(c);
  HalfbandDown left, right;
  std::uint32_t seed = 11;
  const auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  };
  for (int n = 0; n < 3000; ++n) {
    const float l1 = n < 2000 ? noise() : 0.0f, l2 = n < 2000 ? noise() : 0.0f;
    const auto r1 = static_cast<float>(std::sin(0.05 * n) * (n % 500 < 250 ? 1.0 : 1e-14));
    const auto r2 = static_cast<float>(std::sin(0.05 * n + 0.025));
    const auto [l, r] = pair.process(l1, r1, l2, r2);
    ASSERT_EQ(l, left.process(c, l1, l2)) << n;
    ASSERT_EQ(r, right.process(c, r1, r2)) << n;
  }
  EXPECT_FALSE(pair.silent());
  pair.clear();
  EXPECT_TRUE(pair.silent());
  EXPECT_EQ(pair.count, c.count_a);
}

TEST(Halfband, PairedBlockMatchesFrameByFrame) {
  // process_block over blocks of varied lengths (the state carried between them) gives process()'s
  // outputs and state bit for bit, for the four-section design the synthesizer uses and for others,
  // through noise, a ring-out to exact zeros and tiny values. For every kind of registers the processor
  // has (blocks from six frames on take a skewed loop: with AVX-512 the one that carries the unflushed
  // values, else the one skewed by a step).
  for (const auto kind : {cpu::Registers::kPortable, cpu::Registers::kAvx2, cpu::Registers::kAvx512}) {
    if (kind > cpu::widest()) continue;
    SCOPED_TRACE(cpu::name(kind));
    const cpu::ScopedCap cap(kind);
    for (const int design : {8, 6, 4}) {
      const auto c = HalfbandCoefs::design(design, 0.06);
      HalfbandDownPair block = HalfbandDownPair::make(c), frame = HalfbandDownPair::make(c);
      std::uint32_t seed = 5;
      const auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
      };
      float left[64], right[64], out_l[32], out_r[32];
      int at = 0;
      for (int round = 0; round < 200; ++round) {
        const int n = 1 + (round * 7) % 32;
        for (int k = 0; k < 2 * n; ++k, ++at) {
          const float tiny = at % 900 < 300 ? 1.0f : 1e-14f;
          left[k] = at < 4000 ? noise() * tiny : 0.0f;
          right[k] = static_cast<float>(std::sin(0.03 * at)) * tiny;
        }
        block.process_block(left, right, out_l, out_r, static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
          const auto [l, r] = frame.process(left[2 * k], right[2 * k], left[2 * k + 1], right[2 * k + 1]);
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out_l[k]), std::bit_cast<std::uint32_t>(l))
              << design << " " << at;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out_r[k]), std::bit_cast<std::uint32_t>(r))
              << design << " " << at;
        }
      }
      for (std::size_t i = 0; i < 6; ++i) {
        for (int lane = 0; lane < 4; ++lane) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(block.chain.x1[i][lane]),
                    std::bit_cast<std::uint32_t>(frame.chain.x1[i][lane]));
          EXPECT_EQ(std::bit_cast<std::uint32_t>(block.chain.y1[i][lane]),
                    std::bit_cast<std::uint32_t>(frame.chain.y1[i][lane]));
        }
      }
    }
  }
}

TEST(Line, LengthsAndReadWrite) {
  Line l(100);
  EXPECT_EQ(l.size(), 128u);
  Line l2(125);
  EXPECT_EQ(l2.size(), 256u);  // > 128
  for (int i = 1; i <= 10; ++i) l.write(static_cast<float>(i));
  EXPECT_EQ(l.read(1), 10.0f);
  EXPECT_EQ(l.read(3), 8.0f);
  EXPECT_EQ(l.read(20), 0.0f);
  EXPECT_FLOAT_EQ(l.read_frac(1.5), 9.5f);
  l.write(1e-20f);
  EXPECT_EQ(l.read(1), 0.0f);
}

TEST(Line, BlockAccessMatchesSampleAccess) {
  // Values the lines must flush (tiny, negative zero) or keep (NaN, the smallest kept magnitude), written
  // in runs of every length from many starting positions so that runs wrap around the ring's end.
  const float special[] = {1e-20f, -1e-16f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 1e-15f, -1e-15f};
  std::uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    if (seed % 5 == 0) return special[(seed >> 8) % std::size(special)];
    return static_cast<float>((seed >> 8) * (1.0 / 8388608.0) - 1.0);
  };
  auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  Line by_block(40), by_sample(40);  // 64 values
  const std::size_t size = by_block.size();
  for (std::size_t n = 1; n <= size; n += (n < 8 ? 1 : 7)) {
    for (int round = 0; round < 5; ++round) {
      std::vector<float> in(n);
      for (float& v : in) v = round == 3 ? 1e-17f : round == 4 ? 0.0f : next();  // the last two rounds quiet
      bool loud = false;
      for (float v : in) loud |= !(std::fabs(v) < 1e-15f);
      EXPECT_EQ(by_block.write_block(in.data(), n), loud) << n;
      for (float v : in) by_sample.write(v);
      for (std::size_t d = 1; d <= size; ++d)
        ASSERT_TRUE(same(by_block.read(d), by_sample.read(d))) << n << " " << d;
      // Views give what the copying reads give, wrapped or not.
      std::vector<float> copied(n), scratch(n);
      for (std::size_t d = n; d + n <= size + 1; d += 3) {
        by_block.read_block(d, copied.data(), n);
        const float* view = by_block.view_block(d, scratch.data(), n);
        for (std::size_t k = 0; k < n; ++k)
          ASSERT_TRUE(same(view[k], copied[k])) << n << " " << d << " " << k;
        by_block.read_after(d, copied.data(), n);
        view = by_block.view_after(d, scratch.data(), n);
        for (std::size_t k = 0; k < n; ++k)
          ASSERT_TRUE(same(view[k], copied[k])) << n << " " << d << " " << k;
      }
    }
  }
}

TEST(BoxFilter, UnityStartAndSettling) {
  BoxFilter b(5);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(b.push(1.0f), 1.0f);
  BoxFilter z(5);
  float out = 1.0f;
  for (int i = 0; i < 5; ++i) out = z.push(0.0f);
  EXPECT_EQ(out, 0.0f);
}

TEST(SlidingMin, HoldsLowValueForExactlyWindowPushes) {
  const std::size_t w = 4;
  SlidingMin m(w);
  EXPECT_EQ(m.push(5.0f), 5.0f);
  EXPECT_EQ(m.push(1.0f), 1.0f);  // push 1 of w
  EXPECT_EQ(m.push(3.0f), 1.0f);
  EXPECT_EQ(m.push(4.0f), 1.0f);
  EXPECT_EQ(m.push(6.0f), 1.0f);  // push w
  EXPECT_EQ(m.push(7.0f), 3.0f);
  EXPECT_EQ(m.push(8.0f), 4.0f);
}

// The branching flush keeps and drops exactly what flush_small does, at both thresholds and their edges.
TEST(FlushSmallBranch, SameValuesAsFlushSmall) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const float v : {0.0f, -0.0f, 1e-15f, -1e-15f, std::nextafter(1e-15f, 0.0f),
                        -std::nextafter(1e-15f, 0.0f), 1e-20f, 1e-40f, 0.5f, -3.0f, nan, inf, -inf}) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(flush_small_branch(v)),
              std::bit_cast<std::uint32_t>(flush_small(v)))
        << v;
  }
  for (const double v : {0.0, -0.0, 1e-20, -1e-20, std::nextafter(1e-20, 0.0), 1e-300, 1e-15, -2.0,
                         static_cast<double>(nan), static_cast<double>(inf)}) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(flush_small_branch(v)),
              std::bit_cast<std::uint64_t>(flush_small(v)))
        << v;
  }
}

// Runs of every length from one to past the window (and past the block filter's inner run), in place and
// not, give what single pushes give, bit for bit; the input mixes noise, steps and long flat stretches so
// that the minimum's queue both grows and empties.
TEST(WindowFilters, BlockPushesMatchSinglePushes) {
  std::vector<float> in(6000);
  std::uint32_t seed = 12345;
  for (std::size_t k = 0; k < in.size(); ++k) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0f;
    in[k] = (k / 700) % 3 == 1 ? 0.25f : (k % 97 < 40 ? noise : 1.0f - 0.001f * static_cast<float>(k % 97));
  }
  for (const std::size_t window : {1u, 3u, 50u, 121u, 300u}) {
    BoxFilter box_one(window), box_block(window), first_one(window), second_one(window / 2 + 2);
    BoxFilter first_block(first_one), second_block(second_one);
    std::vector<float> cascade_out(in.size());
    SlidingMin min_one(window), min_block(window);
    std::vector<float> box_out(in.size()), min_out(in.size());
    std::size_t at = 0, len = 1;
    bool in_place = false;
    while (at < in.size()) {
      const std::size_t m = std::min(len, in.size() - at);
      if (in_place) {
        std::copy_n(in.data() + at, m, box_out.data() + at);
        std::copy_n(in.data() + at, m, min_out.data() + at);
        box_block.push_block(box_out.data() + at, box_out.data() + at, m);
        min_block.push_block(min_out.data() + at, min_out.data() + at, m);
      } else {
        box_block.push_block(in.data() + at, box_out.data() + at, m);
        min_block.push_block(in.data() + at, min_out.data() + at, m);
      }
      std::copy_n(in.data() + at, m, cascade_out.data() + at);
      const float* from = in_place ? cascade_out.data() + at : in.data() + at;
      BoxFilter::push_block_cascade(first_block, second_block, from, cascade_out.data() + at, m);
      at += m;
      len = len % 400 + 37;
      in_place = !in_place;
    }
    for (std::size_t k = 0; k < in.size(); ++k) {
      const float b = box_one.push(in[k]), w = min_one.push(in[k]),
                  c = second_one.push(first_one.push(in[k]));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(c), std::bit_cast<std::uint32_t>(cascade_out[k]))
          << window << " " << k;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(b), std::bit_cast<std::uint32_t>(box_out[k]))
          << window << " " << k;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(w), std::bit_cast<std::uint32_t>(min_out[k]))
          << window << " " << k;
    }
  }
}

}  // namespace
}  // namespace tavrin::dsp
