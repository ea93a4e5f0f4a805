/*
 * Checks the synth preset table from its static data through to sound. Identifiers and values are
 * held against the parameter descriptors, then the override map and the instrument built from a
 * preset are compared with expected contents, and finally a synth made from each map is rendered
 * at three rates. Table size, order and some values are pinned, so editing the table can require a
 * matching edit here.
 */
#include "dsp/presets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "dsp/synth.hpp"
#include "measure.hpp"

namespace tavrin::dsp {
namespace {

TEST(SynthPresets, TableShapeAndIdentifiers) {
  const auto presets = synth_presets();
  ASSERT_EQ(presets.size(), 27u);
  EXPECT_EQ(presets.front().name, "Supersaw Lead");
  EXPECT_EQ(presets.back().name, "Pluck 2");
  std::set<std::string_view> names;
  for (const auto& p : presets) {
    EXPECT_TRUE(names.insert(p.name).second) << p.name;
    for (const auto& v : p.params) {
      const auto* d = model::find_param(model::synth_params(), v.id);
      ASSERT_NE(d, nullptr) << p.name << ": " << v.id;
      // NaN fails here as well, since it never equals itself.
      EXPECT_EQ(d->sanitize(v.value), v.value) << p.name << ": " << v.id;
    }
  }
  // Comparing addresses shows that the lookup returns the table's own entry.
  EXPECT_EQ(find_synth_preset("Acid Bass"), &presets[5]);
  EXPECT_EQ(find_synth_preset("acid bass"), nullptr);
}

TEST(SynthPresets, InstrumentHoldsExactlyTheOverrides) {
  const auto* sub = find_synth_preset("Sub Bass");
  ASSERT_NE(sub, nullptr);
  const model::Instrument inst = sub->instrument();
  ASSERT_EQ(inst.kind(), model::Instrument::Kind::SynthPatch);
  const auto& patch = std::get<model::Instrument::SynthPatch>(inst.value);
  EXPECT_EQ(patch.preset, "Sub Bass");
  EXPECT_EQ(patch.params.size(), 13u);
  EXPECT_EQ(patch.params.at("osc2_on"), 0.0f);
  EXPECT_EQ(patch.params.begin()->first, "amp_a");  // byte order

  // The wobbles differ only in the synced period (and the fast one in its wave).
  const auto a = find_synth_preset("Wobble Slow 1/4")->param_map();
  // Mutable copies: once the entries known to differ are overwritten with those of the slow
  // preset, comparing whole maps exposes any other difference.
  auto b = find_synth_preset("Wobble Triplet 1/8T")->param_map();
  auto c = find_synth_preset("Wobble Fast 1/16")->param_map();
  EXPECT_EQ(b.at("lfo_div"), 9.0f);
  EXPECT_EQ(c.at("lfo_wave"), 3.0f);
  b["lfo_div"] = a.at("lfo_div");
  c["lfo_div"] = a.at("lfo_div");
  c["lfo_wave"] = a.at("lfo_wave");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
}

TEST(SynthPresets, LastRepeatedOverrideWins) {
  static constexpr model::ParamValue kList[] = {{"flt_q", 2.0f}, {"amp_a", 1.0f}, {"flt_q", 5.0f}};
  const SynthPreset p{"t", "Test", kList};
  const auto m = p.param_map();
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at("flt_q"), 5.0f);
}

TEST(SynthPresets, EveryPresetRendersFiniteAudibleAndBelowSixDb) {
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    for (const auto& preset : synth_presets()) {
      auto made = make_synth(preset.name, preset.param_map(), rate);
      ASSERT_TRUE(made.has_value());
      InstrumentDsp& s = **made;
      std::vector<StereoFrame> out(rate);
      for (std::uint8_t k : {36, 48, 60, 64, 67}) s.note_on(k, 127);
      const std::size_t hold = rate * 6 / 10;
      for (std::size_t at = 0; at < out.size(); at += 64) {
        // This 64-frame window holds exactly one block start, so the keys are released once even
        // if the hold is no multiple of 64: at 44100 Hz it is 26460 and the release falls at
        // 26496.
        if (at >= hold && at < hold + 64) {
          for (std::uint8_t k : {36, 48, 60, 64, 67}) s.note_off(k);
        }
        // The last block may be short: 44100 frames leave 4 after 689 full blocks.
        s.process(std::span(out).subspan(at, std::min<std::size_t>(64, out.size() - at)));
      }
      double sum = 0.0;
      // Tracked separately because std::max in peak_of keeps the earlier value against a NaN,
      // which therefore would not raise the peak.
      bool finite = true;
      for (const auto& f : out) {
        finite = finite && std::isfinite(f.left) && std::isfinite(f.right);
        sum += double{f.left} * f.left + double{f.right} * f.right;
      }
      // The sum covers both channels, hence twice the frame count.
      const double rms = std::sqrt(sum / (2.0 * out.size()));
      EXPECT_TRUE(finite) << preset.name << " at " << rate;
      EXPECT_GT(rms, 1e-3) << preset.name << " at " << rate;
      if (std::getenv("TAVRIN_PRESET_LEVELS"))
        std::printf("%-22s %6u peak %.3f rms %.4f\n", std::string(preset.name).c_str(), rate,
                    test::peak_of(out), rms);
      EXPECT_LE(test::peak_of(out), 2.0) << preset.name << " at " << rate;  // +6 dBFS
    }
  }
}

}  // namespace
}  // namespace tavrin::dsp
