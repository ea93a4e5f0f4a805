#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "dsp/soundfont/envelopes.hpp"

namespace tavrin::dsp::corvane {
namespace {

// An envelope that holds its sustain level stops taking the time: block by block, through the decay, the
// held level and the release, its value and stage must be those of the same envelope evaluated afresh
// (its hold forgotten), bit for bit. Levels of 0 and 1 and a decay that lands exactly on its level are
// among the cases.
TEST(SoundFontEnvelopes, HeldSustainLevelsAreTheLevelsEvaluatedAfresh) {
  struct Case {
    double attack, hold, decay, sustain;
    int release_block;
    bool holds;  // reaches its level before the release
  };
  const Case cases[] = {{0.01, 0.0, 0.2, 0.5, 300, true},
                        {0.0, 0.05, 0.1, 0.0, 200, true},
                        {0.001, 0.0, 0.05, 1.0, 100, true},
                        {0.0, 0.0, 64.0 / 48000 * 10, 0.5, 150, true},  // about 0.5 at block 5
                        {0.02, 0.01, 1.5, 0.25, 400, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "decay " << c.decay << ", sustain " << c.sustain);
    ModulationEnvelope mod;
    VolumeEnvelope vol;
    mod.start(0.0, c.attack, c.hold, c.decay, c.sustain, 0.3, 48000);
    vol.start(0.0, c.attack, c.hold, c.decay, c.sustain, 0.3, 48000);
    bool held = false;
    for (int block = 1; block < 500; ++block) {
      if (block == c.release_block) {
        mod.start_release();
        vol.start_release();
      }
      mod.advance(64, true);
      vol.advance(64);
      ModulationEnvelope fresh_mod = mod;
      VolumeEnvelope fresh_vol = vol;
      fresh_mod.sustaining = fresh_vol.sustaining = false;
      fresh_mod.evaluate();
      fresh_vol.evaluate();
      ASSERT_EQ(std::bit_cast<std::uint64_t>(mod.value), std::bit_cast<std::uint64_t>(fresh_mod.value))
          << "modulation, block " << block;
      ASSERT_EQ(mod.stage, fresh_mod.stage) << "block " << block;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(vol.value), std::bit_cast<std::uint64_t>(fresh_vol.value))
          << "volume, block " << block;
      held = held || mod.sustaining;
    }
    EXPECT_EQ(held, c.holds);
  }
}

}  // namespace
}  // namespace tavrin::dsp::corvane
