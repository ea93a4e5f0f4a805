// Interface promises shared by the equalizer, delay, reverb, distortion, saturation and width effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/fx/delay.hpp"
#include "dsp/fx/distortion.hpp"
#include "dsp/fx/eq.hpp"
#include "dsp/fx/reverb.hpp"
#include "dsp/fx/saturation.hpp"
#include "dsp/fx/width.hpp"
#include "effect_harness.hpp"

namespace tavrin::dsp {
namespace {

struct Kind {
  std::string name;
  std::function<std::unique_ptr<EffectDsp>(std::uint32_t)> make;
  std::string param;  // a parameter that audibly changes the sound
  float value;
};

std::vector<Kind> kinds() {
  return {
      {"eq", [](std::uint32_t r) { return std::make_unique<ParametricEq>(r); }, "b2_gain", 12.0f},
      {"delay", [](std::uint32_t r) { return std::make_unique<Delay>(r); }, "mix", 80.0f},
      {"reverb", [](std::uint32_t r) { return std::make_unique<Reverb>(r); }, "mix", 80.0f},
      {"distortion", [](std::uint32_t r) { return std::make_unique<Distortion>(r); }, "drive", 30.0f},
      {"saturation", [](std::uint32_t r) { return std::make_unique<Saturation>(r); }, "drive", 30.0f},
      {"width", [](std::uint32_t r) { return std::make_unique<StereoWidth>(r); }, "width", 180.0f},
  };
}

TEST(EffectContract, DefaultsSidechainEmptyCallsAndSilence) {
  for (const auto& k : kinds()) {
    for (std::uint32_t rate : test::kRates) {
      const auto input = test::noise(640, 0.6f);
      auto fx = k.make(rate);
      EXPECT_EQ(fx->latency_samples(), 0u) << k.name;
      EXPECT_EQ(fx->gain_reduction_db(), 0.0f) << k.name;
      MeterReadout m{};
      EXPECT_FALSE(fx->meters(m)) << k.name;

      // An empty call does nothing: the parameter set after it still applies without a glide.
      auto ref_fx = k.make(rate);
      ref_fx->set_param(k.param, k.value);
      auto ref = input;
      test::run_blocks(*ref_fx, ref);
      fx->process(std::span<StereoFrame>{});
      fx->set_param(k.param, k.value);
      fx->set_param("no_such_param", 1.0f);
      auto got = input;
      const std::vector<StereoFrame> side(640, StereoFrame{1.0f, -1.0f});
      for (std::size_t at = 0; at < got.size(); at += 64) {
        fx->process_sidechain(std::span(got).subspan(at, 64), std::span(side).subspan(at, 64));
      }
      EXPECT_EQ(test::first_difference(got, ref), std::ssize(ref)) << k.name << " " << rate;
      EXPECT_NE(test::first_difference(got, input), std::ssize(input)) << k.name << " changes the sound";

      auto quiet_fx = k.make(rate);
      std::vector<StereoFrame> quiet(rate / 10);
      test::run_blocks(*quiet_fx, quiet, 63);
      for (const auto& f : quiet) ASSERT_EQ(f, StereoFrame{}) << k.name << " " << rate;
    }
  }
}

// An effect that skips its work on silence once it has rung out gives exactly the output of processing
// every block: bursts with long silences between, a parameter glide begun during a silence, a reset, and
// input of negative zeros. The effects with tails skip (the others never do).
TEST(EffectContract, IdleSkippingChangesNothing) {
  const std::uint32_t rate = 48000;
  for (const auto& k : kinds()) {
    SCOPED_TRACE(k.name);
    if (k.name != "reverb" && k.name != "delay") {
      auto fx = k.make(rate);
      std::vector<StereoFrame> silence(64);
      fx->process(silence);
      EXPECT_FALSE(fx->idle_skip(64));
      continue;
    }
    auto always = k.make(rate);
    auto skipping = k.make(rate);
    std::vector<StereoFrame> signal;
    const auto burst = test::noise(4800, 0.5f, 7);
    for (int round = 0; round < 3; ++round) {
      signal.insert(signal.end(), burst.begin(), burst.end());
      signal.resize(signal.size() + 14 * rate, StereoFrame{round == 2 ? -0.0f : 0.0f, -0.0f});
    }
    auto a = signal, b = signal;
    std::size_t skipped = 0;
    for (std::size_t at = 0, block = 0; at < signal.size(); at += 64, ++block) {
      if (block == 16000 || block == 22000) {  // in a silence: a glide, then a reset
        for (auto* fx : {always.get(), skipping.get()}) {
          if (block == 16000)
            fx->set_param(k.param, k.value);
          else
            fx->reset();
        }
      }
      const std::size_t n = std::min<std::size_t>(64, signal.size() - at);
      always->process(std::span(a).subspan(at, n));
      auto in = std::span(b).subspan(at, n);
      const bool silent = std::all_of(in.begin(), in.end(),
                                      [](const StereoFrame& f) { return f.left == 0.0f && f.right == 0.0f; });
      if (silent && skipping->idle_skip(n)) {
        std::fill(in.begin(), in.end(), StereoFrame{});
        ++skipped;
      } else {
        skipping->process(in);
      }
    }
    ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(StereoFrame)), 0);
    EXPECT_GT(skipped, 10000u);
  }
}

}  // namespace
}  // namespace tavrin::dsp
