/*
 * Checks the two number helpers behind rendering: gates turned into whole thousandths and applied
 * to a slot of ticks, and a seeded hash for repeatable random choices. Both are pure calculations,
 * so the tests pin exact results or compare hashes with each other.
 */
#include "theory/recipe_hash.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace tavrin::theory::recipe;

TEST(RecipeGate, ThousandthsAndGatedLengths) {
  struct Case {
    float gate, lo, hi;
    std::uint16_t fallback, milli;
    std::int64_t slot, length;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN and infinity take the fallback; infinity is not clamped to hi. Finite gates are clamped to
  // lo and hi first: 9.0 becomes 4.0, so 4000 thousandths of 240 ticks are 960.
  const Case cases[] = {
      {0.5f, 0.01f, 2.0f, 1000, 500, 3840, 1920},
      {0.0f, 0.01f, 2.0f, 1000, 10, 3840, 38},  // raised to 0.01: 38.4 rounds to 38
      {nan, 0.01f, 2.0f, 1000, 1000, 3840, 3840},
      {nan, 0.1f, 2.0f, 800, 800, 240, 192},
      {inf, 0.1f, 2.0f, 800, 800, 240, 192},
      {9.0f, 0.01f, 4.0f, 1000, 4000, 240, 960},
      {0.1f, 0.1f, 2.0f, 800, 100, 120, 12},
      {0.0125f, 0.01f, 2.0f, 1000, 13, 100, 1},  // 12.5 rounds away from zero; 1.3 ticks
      {0.01f, 0.01f, 2.0f, 1000, 10, 50, 1},     // 0.5 tick rounds up to 1
      {0.01f, 0.01f, 2.0f, 1000, 10, 0, 1},      // never shorter than a tick
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gate);
    EXPECT_EQ(gate_milli(c.gate, c.lo, c.hi, c.fallback), c.milli);
    EXPECT_EQ(gated_length(c.slot, c.milli), c.length);
  }
  EXPECT_EQ(gated_length(150, 10), 2);  // 1.5 rounds half up
}

TEST(RecipeHash, DependsOnSeedEveryValueAndTheirOrder) {
  const auto base = seeded_hash(7, {3, 323});
  EXPECT_EQ(base, seeded_hash(7, {3, 323}));
  // Eight distinct entries show that order and count matter too: appending a 0 changes the hash
  // even when the seed and the other values are 0.
  std::set<std::uint64_t> seen{base,
                               seeded_hash(8, {3, 323}),
                               seeded_hash(7, {323, 3}),
                               seeded_hash(7, {3, 324}),
                               seeded_hash(7, {3}),
                               seeded_hash(7, {3, 323, 0}),
                               seeded_hash(0, {0}),
                               seeded_hash(0, {0, 0})};
  EXPECT_EQ(seen.size(), 8u);
  // Low bits spread evenly enough for the coin flips that use bit 0.
  int ones = 0;
  // About 500 ones are expected with a standard deviation near 16, so the bounds sit more than
  // four deviations out. Seed and inputs are fixed, so the outcome does not vary between runs.
  for (std::uint64_t i = 0; i < 1000; ++i) ones += static_cast<int>(seeded_hash(42, {i, 77}) & 1);
  EXPECT_GT(ones, 430);
  EXPECT_LT(ones, 570);
}
