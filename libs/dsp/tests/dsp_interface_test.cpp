/*
 * Pins down the behaviour that the common DSP interface promises to its callers. It covers the
 * silent instrument, the defaults an effect inherits when it overrides only the required methods,
 * the acceptance of transport rates, two conversion helpers and the scoped denormal guard.
 * Expected values are mostly exact, since callers may compare against them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/dsp.hpp"

namespace tavrin::dsp {
namespace {

TEST(Silent, WritesZerosOverGarbageAndAnswersEverything) {
  Silent s;
  std::vector<StereoFrame> buf(64, StereoFrame{0.7f, -3.0f});
  s.note_on(60, 100);
  s.set_param("flt_cutoff", 1000.0f);
  s.slide(60, 62, 10);
  s.choke();
  s.all_notes_off();
  s.process(buf);
  for (const auto& f : buf) EXPECT_EQ(f, StereoFrame{});
  s.process(std::span<StereoFrame>{});
  EXPECT_EQ(s.active_voices(), 0u);
  // Silent may hold no data of its own beyond the pointer used for virtual dispatch.
  static_assert(std::is_empty_v<Silent> || sizeof(Silent) == sizeof(void*));
}

// Doubles the left channel only, so a result shows both that process ran and how often: 1 becomes
// 2 after one call and 4 after two.
struct Passthrough final : EffectDsp {
  int calls = 0;
  void set_param(std::string_view, float) noexcept override {}
  void process(std::span<StereoFrame> f) noexcept override {
    ++calls;
    for (auto& x : f) x.left *= 2.0f;
  }
  void reset() noexcept override {}
};

TEST(EffectDefaults, OptionalOperationsBehaveAsDocumented) {
  Passthrough fx;
  EXPECT_EQ(fx.latency_samples(), 0u);
  EXPECT_EQ(fx.gain_reduction_db(), 0.0f);
  MeterReadout m{};
  EXPECT_FALSE(fx.meters(m));
  for (float v : m) EXPECT_EQ(v, 0.0f);
  std::vector<StereoFrame> main(4, StereoFrame{1.0f, 1.0f});
  std::vector<StereoFrame> side(4, StereoFrame{100.0f, 100.0f});
  // The side signal is far louder than the main one, so any leak into the result would show.
  fx.process_sidechain(main, side);
  EXPECT_EQ(fx.calls, 1);
  EXPECT_EQ(main[0], (StereoFrame{2.0f, 1.0f}));
}

TEST(Transport, RatesAcceptedOnlyWhenUsable) {
  struct Case {
    double beat, bar;
    bool accepted;
    double want_beat, want_bar;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {24000.0, 96000.0, true, 24000.0, 96000.0},
      {24000.0, 100.0, true, 24000.0, 24000.0},  // bar raised to a beat
      {0.5, 96000.0, false, 10.0, 40.0},
      {nan, 96000.0, false, 10.0, 40.0},
      {24000.0, inf, false, 10.0, 40.0},
      {1.0, 1.0, true, 1.0, 1.0},
  };
  for (const auto& c : cases) {
    // Starting values that differ from every input make a rejected pair visible: both must keep 10
    // and 40, even when only one rate is bad.
    double beat = 10.0, bar = 40.0;
    TransportInfo t{0, c.beat, c.bar, true};
    EXPECT_EQ(accept_transport_rates(t, beat, bar), c.accepted) << c.beat << " " << c.bar;
    EXPECT_EQ(beat, c.want_beat);
    EXPECT_EQ(bar, c.want_bar);
  }
}

TEST(Helpers, DbToGainAndChoiceIndex) {
  EXPECT_EQ(db_to_gain(-96.0f), 0.0f);
  EXPECT_EQ(db_to_gain(-200.0f), 0.0f);
  EXPECT_EQ(db_to_gain(std::nanf("")), 0.0f);
  EXPECT_NEAR(db_to_gain(-6.0f), 0.501187f, 1e-5f);
  EXPECT_NEAR(db_to_gain(0.0f), 1.0f, 1e-7f);
  EXPECT_EQ(choice_index(-1.0f), 0u);
  EXPECT_EQ(choice_index(std::nanf("")), 0u);
  // Halves round up, so 2.5 selects 3 while 2.4 selects 2.
  EXPECT_EQ(choice_index(2.5f), 3u);
  EXPECT_EQ(choice_index(2.4f), 2u);
}

TEST(DenormalGuard, FlushesSubnormalResultsAndRestores) {
  // Volatile keeps the multiplications at run time; folded by the compiler, they would not see the
  // guard's processor state. Half of the smallest normal float is subnormal.
  volatile float tiny = std::numeric_limits<float>::min();
  {
    DenormalGuard g;
    volatile float r = tiny * 0.5f;
    EXPECT_EQ(r, 0.0f);
  }
  volatile float r2 = tiny * 0.5f;
  EXPECT_NE(r2, 0.0f);
}

}  // namespace
}  // namespace tavrin::dsp
