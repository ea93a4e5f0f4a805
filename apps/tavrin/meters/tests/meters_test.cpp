// Meter ballistics on a manual clock: hold for one second then fall at 24 dB/s, levels fall at once,
// peaks between ticks are kept, clip lights latch until cleared, the gain-reduction reading, and the
// draw records of a group.
#include "meters/meters.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tavrin::app::meters {
namespace {

using std::chrono::milliseconds;

constexpr float kMinus10 = 0.31622777f;  // −10 dB

TEST(Meters, HoldStaysOneSecondThenFallsWhileTheLevelFallsAtOnce) {
  Instant t{};
  MeterBank bank(t);
  t += milliseconds(33);
  EXPECT_TRUE(bank.tick(t, 1, {{kMinus10, kMinus10}}));
  EXPECT_NEAR(bank.states()[0].left.level, -10, 0.01);
  EXPECT_NEAR(bank.states()[0].left.peak_hold, -10, 0.01);
  // Silence for 1 s: the level falls 24 dB/s, the hold stays.
  for (int i = 0; i < 30; ++i) {
    t += milliseconds(33);
    bank.tick(t, 1, {});
  }
  t += milliseconds(10);  // exactly 1 s after the peak
  bank.tick(t, 1, {});
  EXPECT_NEAR(bank.states()[0].left.peak_hold, -10, 0.01);
  EXPECT_NEAR(bank.states()[0].left.level, -34, 0.05);
  // 0.5 s later the hold has fallen 12 dB, never below the level.
  for (int i = 0; i < 5; ++i) {
    t += milliseconds(100);
    bank.tick(t, 1, {});
  }
  EXPECT_NEAR(bank.states()[0].left.peak_hold, -22, 0.05);
  EXPECT_GE(bank.states()[0].left.peak_hold, bank.states()[0].left.level);
}

TEST(Meters, PeaksBetweenTicksAreKeptAndClipLatchesUntilCleared) {
  Instant t{};
  MeterBank bank(t);
  bank.fold({{0.5f, 0.1f}});
  bank.fold({{0.2f, 1.01f}});  // a later, quieter left peak does not lower the pending maximum
  EXPECT_EQ(bank.pending()[0], (Peak{0.5f, 1.01f}));
  t += milliseconds(33);
  bank.tick(t, 2, {});
  EXPECT_NEAR(bank.states()[0].left.level, peak_db(0.5f), 1e-4);
  EXPECT_FALSE(bank.states()[0].left.clip);
  EXPECT_TRUE(bank.states()[0].right.clip);
  EXPECT_TRUE(bank.pending().empty());
  // A full-scale peak reads 0 dB without clipping.
  t += milliseconds(33);
  bank.tick(t, 2, {{0, 0}, {1.0f, 1.0f}});
  EXPECT_NEAR(bank.states()[1].left.level, 0, 1e-6);
  EXPECT_FALSE(bank.clipped(1));
  // Latched through silence and further ticks; clearing meter 0 leaves others alone.
  for (int i = 0; i < 100; ++i) {
    t += milliseconds(33);
    bank.tick(t, 2, {});
  }
  EXPECT_TRUE(bank.clipped(0));
  EXPECT_FALSE(bank.clear_clip(1));
  EXPECT_TRUE(bank.clear_clip(0));
  EXPECT_FALSE(bank.clipped(0));
}

TEST(Meters, SilenceAndChangesBelowMinus60DoNotRepaint) {
  Instant t{};
  MeterBank bank(t);
  t += milliseconds(33);
  EXPECT_TRUE(bank.tick(t, 3, {}));  // the count changed
  t += milliseconds(33);
  EXPECT_FALSE(bank.tick(t, 3, {}));
  t += milliseconds(33);
  EXPECT_FALSE(bank.tick(t, 3, {{0.0005f, 0.0005f}}));  // −66 dB
  t += milliseconds(33);
  EXPECT_TRUE(bank.tick(t, 2, {}));  // fewer tracks
  EXPECT_EQ(bank.states().size(), 2u);
  // A clock that goes backwards does not move anything.
  MeterBank back(t);
  back.tick(t, 1, {{1.0f, 1.0f}});
  EXPECT_FALSE(back.tick(t - milliseconds(500), 1, {}));
}

TEST(Meters, GainReductionFallsAndResetsOnANewEffect) {
  Instant t{};
  GainReductionMeter gr(t);
  const std::vector<std::pair<std::string, float>> live = {{"fx1", 30.0f}, {"fx2", 3.0f}};
  EXPECT_TRUE(gr.watch("fx1"));
  t += milliseconds(33);
  EXPECT_TRUE(gr.tick(t, live));
  EXPECT_FLOAT_EQ(gr.shown(), 30);
  EXPECT_EQ(gr.reading(), "30.0 dB");
  EXPECT_FLOAT_EQ(gr.fill(120), 120);  // beyond 24 dB fills the bar
  EXPECT_FALSE(gr.watch("fx1"));       // the same effect keeps running
  t += milliseconds(500);
  gr.tick(t, {});  // removed from the list: falls at 24 dB/s
  EXPECT_NEAR(gr.shown(), 18, 1e-3);
  EXPECT_TRUE(gr.watch(std::nullopt));
  EXPECT_FLOAT_EQ(gr.shown(), 0);
}

TEST(Meters, DrawRecordsFollowTheFadersRectangle) {
  MeterState st;
  st.left.level = -3;  // into the amber zone
  st.left.peak_hold = -3;
  st.right.clip = true;
  const auto q = meter_quads(st, 72, 100, 200);
  EXPECT_TRUE(meter_quads(st, 72, 100, 0).empty());
  // Left: background, green to the −6 dB mark, amber above, amber hold, clip light off 6 px above.
  ASSERT_EQ(q.size(), 7u);
  EXPECT_EQ(q[0], (MeterQuad{72, 100, 5, 200, 0x171b20, 0}));
  EXPECT_EQ(q[1], (MeterQuad{72, 120, 5, 180, 0x8ac7a0, 0}));
  EXPECT_EQ(q[2].colour, 0xf3be62u);
  EXPECT_NEAR(q[2].y, 110, 1e-3);
  EXPECT_EQ(q[3].colour, 0xf3be62u);
  EXPECT_EQ(q[4], (MeterQuad{72, 94, 5, 4, 0x36414c, 1}));
  // Right (silent): background and a lit clip light 7 px further.
  EXPECT_EQ(q[5], (MeterQuad{79, 100, 5, 200, 0x171b20, 0}));
  EXPECT_EQ(q[6], (MeterQuad{79, 94, 5, 4, 0xf17f84, 1}));
}

// On the 16 ms frame clock the meters keep their own 33 ms pace (about 30 ticks a second, not every
// third frame), for the level meters and the gain-reduction meter alike.
TEST(Meters, TicksKeepThe33MsPaceOnA16MsFrameClock) {
  Instant t{};
  MeterBank bank(t);
  GainReductionMeter gr(t);
  int bank_ticks = 0;
  int gr_ticks = 0;
  for (int frame = 1; frame <= 125; ++frame) {  // two seconds
    t += milliseconds(16);
    if (bank.due(t)) {
      ++bank_ticks;
      bank.tick(t, 1, {});
    }
    if (gr.due(t)) {
      ++gr_ticks;
      gr.tick(t, {});
    }
  }
  EXPECT_NEAR(bank_ticks, 60, 1);
  EXPECT_EQ(gr_ticks, bank_ticks);
  // A stall of half a second gives one late tick, then the pace again from there.
  t += milliseconds(500);
  EXPECT_TRUE(bank.due(t));
  bank.tick(t, 1, {});
  EXPECT_FALSE(bank.due(t + milliseconds(32)));
  EXPECT_TRUE(bank.due(t + milliseconds(33)));
}

}  // namespace
}  // namespace tavrin::app::meters
