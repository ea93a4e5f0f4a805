/*
 * Checks that a synthesizer split into parts and a finisher gives the same frames as an unsplit
 * one. A fixed script of note, parameter and process calls first runs in order on one whole
 * instance, which yields the expected output. The finisher and its parts then each walk through
 * the full script at their own pace, interleaved by a seeded random sequence within the ordering
 * rules. Only the finisher's output is collected; the parts must leave their buffers untouched.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "dsp/synth.hpp"

namespace tavrin::dsp {
namespace {

using Overrides = std::initializer_list<std::pair<const char*, float>>;

std::unique_ptr<InstrumentDsp> make(Overrides o) {
  model::ParamMap map;
  for (const auto& [k, v] : o) map[k] = v;
  auto r = make_synth("", map, 48000);
  EXPECT_TRUE(r.has_value());
  return std::move(*r);
}

// A script of calls: a note or parameter call (`act`), or a process call of `frames` frames.
struct Step {
  std::function<void(InstrumentDsp&)> act;
  std::size_t frames = 0;
};

// The voice count changes just one step of the script, the early release: key 68, the last one
// pressed, when mono, and key 59 otherwise.
std::vector<Step> script(bool mono) {
  std::vector<Step> s;
  const auto act = [&](std::function<void(InstrumentDsp&)> f) { s.push_back({std::move(f), 0}); };
  const auto run = [&](std::size_t frames) {
    // The block sizes repeat with a sum of 219 and the last block is cut to fit: run(500) makes
    // two rounds, 438 frames, and then a block of 62 in place of 64. Uneven blocks, down to a
    // single frame, move the calls off any fixed grid.
    const std::size_t sizes[] = {64, 17, 1, 40, 64, 33};
    for (std::size_t k = 0; frames > 0; ++k) {
      const std::size_t n = std::min(sizes[k % 6], frames);
      s.push_back({nullptr, n});
      frames -= n;
    }
  };
  run(300);
  // More notes than voices (stealing), a key again while it sounds, releases, a slide and glides.
  for (int k = 0; k < 7; ++k) {
    act([k](InstrumentDsp& i) {
      i.note_on(static_cast<std::uint8_t>(50 + 3 * k), static_cast<std::uint8_t>(70 + 7 * k));
    });
    run(500 + 90 * static_cast<std::size_t>(k));
  }
  act([](InstrumentDsp& i) { i.note_on(53, 90); });
  act([](InstrumentDsp& i) { i.note_off(50); });
  run(1500);
  act([](InstrumentDsp& i) { i.slide(56, 61, 900); });
  act([](InstrumentDsp& i) { i.set_param("flt_cutoff", 700.0f); });
  act([](InstrumentDsp& i) { i.set_param("width", 0.0f); });  // stereo unison off, then on again
  run(1200);
  act([](InstrumentDsp& i) { i.set_param("width", 70.0f); });
  run(1300);
  act([mono](InstrumentDsp& i) { i.note_off(mono ? 68 : 59); });
  act([](InstrumentDsp& i) { i.set_param("out_level", -12.0f); });
  act([](InstrumentDsp& i) { i.set_param("osc1_pw", 30.0f); });
  run(3000);
  // Releases all seven keys, including those let go before, so a second release of the same key is
  // covered too.
  for (int k = 0; k < 7; ++k)
    act([k](InstrumentDsp& i) { i.note_off(static_cast<std::uint8_t>(50 + 3 * k)); });
  act([](InstrumentDsp& i) { i.note_off(61); });
  run(9000);
  act([](InstrumentDsp& i) { i.note_on(72, 100); });
  act([](InstrumentDsp& i) { i.note_on(76, 100); });
  run(2000);
  act([](InstrumentDsp& i) { i.all_notes_off(); });
  run(4000);
  return s;
}

TEST(SynthSplit, PartsAndFinisherGiveTheWholeSynthesizersBits) {
  // Seven different keys are pressed before the first release, against 4, 16, 6 and 1 voices, so
  // both stealing and spare voices occur.
  for (const Overrides& patch :
       {Overrides{{"voices", 4},
                  {"osc1_voices", 3},
                  {"osc1_spread", 12},
                  {"osc2_wave", 1},
                  {"width", 70},
                  {"flt_slope", 0},
                  {"flt_env", 17},
                  {"amp_a", 90},
                  {"amp_r", 180},
                  {"lfo_target", 3},
                  {"lfo_depth", 33},
                  {"glide", 40}},
        Overrides{{"voices", 16},
                  {"osc1_wave", 1},
                  {"noise_level", -20},
                  {"drive", 20},
                  {"flt_type", 2},
                  {"amp_r", 400},
                  {"fm_amount", 30}},
        Overrides{{"voices", 6}, {"flt_type", 3}, {"osc1_voices", 2}, {"width", 50}, {"amp_r", 120}},
        Overrides{{"voices", 1}, {"legato", 1}, {"glide", 80}, {"amp_r", 50}}}) {
    // Reads the first pair of the patch, so "voices" has to stay first in each list.
    const bool mono = patch.begin()[0].second == 1;
    if (mono) {
      // A monophonic synthesizer does not split, but one split with more voices may turn monophonic.
      EXPECT_TRUE(make(patch)->split_voices(2).empty());
    }
    const std::vector<Step> steps = script(mono);
    auto whole = make(patch);
    std::vector<StereoFrame> expected;
    for (const Step& st : steps) {
      if (st.act) {
        st.act(*whole);
        continue;
      }
      std::vector<StereoFrame> out(st.frames);
      whole->process(out);
      expected.insert(expected.end(), out.begin(), out.end());
    }
    for (std::size_t parts : {1, 2, 3, 8}) {
      for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "parts " << parts << ", seed " << seed);
        auto finisher = make(patch);
        // With one voice the split would return nothing, so the finisher has two voices just for
        // the split. It and the pieces go back to one before the first step, to match the whole
        // instance.
        if (mono) finisher->set_param("voices", 2);
        std::vector<std::unique_ptr<InstrumentDsp>> pieces = finisher->split_voices(parts);
        ASSERT_EQ(pieces.size(), parts);
        if (mono) {
          finisher->set_param("voices", 1);
          for (auto& piece : pieces) piece->set_param("voices", 1);
        }
        EXPECT_TRUE(pieces[0]->split_voices(2).empty());
        // The objects take turns at random, each as far as the rules let it: a part's process call at
        // most `split_lead` calls ahead of the finisher's, its note calls once every other part has
        // finished the calls before, the finisher's process call once every part has made it.
        std::vector<std::size_t> at(parts + 1, 0), calls(parts + 1, 0);
        std::vector<StereoFrame> got;
        // A value no part should produce: a part that writes to its buffer is caught, and so is a
        // finisher that adds to the buffer or leaves frames unset.
        const StereoFrame marker{123.0f, -55.0f};
        std::uint32_t rng = seed * 2654435761u;
        const auto may = [&](std::size_t who) {
          if (at[who] == steps.size()) return false;
          const Step& st = steps[at[who]];
          if (who == parts) {
            if (st.act) return true;
            for (std::size_t p = 0; p < parts; ++p)
              if (calls[p] <= calls[parts]) return false;
            return true;
          }
          // The lead is counted from the finisher's calls: once a part is split_lead calls ahead,
          // it waits for the finisher.
          if (!st.act) return calls[who] < calls[parts] + split_lead;
          // With parts at 5 and 4 calls, the one at 5 must hold its note call until the other
          // reaches 5.
          for (std::size_t p = 0; p < parts; ++p)
            if (calls[p] < calls[who]) return false;
          return true;
        };
        // The script ends with a process call, which the finisher may make only after all the
        // parts, so they are through as well when this loop ends.
        while (at[parts] < steps.size()) {
          rng = rng * 1664525u + 1013904223u;
          // The low bits of such a generator repeat quickly, hence the shift. If the chosen object
          // may not move, the next one is tried; the search ends because the object furthest
          // behind is free to go on.
          std::size_t who = (rng >> 8) % (parts + 1);
          while (!may(who)) who = (who + 1) % (parts + 1);
          InstrumentDsp& obj = who == parts ? *finisher : *pieces[who];
          const Step& st = steps[at[who]++];
          if (st.act) {
            st.act(obj);
            continue;
          }
          ++calls[who];
          std::vector<StereoFrame> out(st.frames, marker);
          obj.process(out);
          if (who == parts) {
            got.insert(got.end(), out.begin(), out.end());
          } else {
            for (const StereoFrame& f : out) ASSERT_EQ(f, marker);
          }
        }
        ASSERT_EQ(got.size(), expected.size());
        double peak = 0.0;
        for (std::size_t n = 0; n < got.size(); ++n) {
          peak = std::max(peak, static_cast<double>(std::fabs(expected[n].left)));
          ASSERT_EQ(got[n], expected[n]) << "frame " << n;
        }
        // Two silent outputs would match as well, so the reference must have been audible.
        EXPECT_GT(peak, 0.01);
      }
    }
  }
}

}  // namespace
}  // namespace tavrin::dsp
