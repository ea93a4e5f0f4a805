// The built-in example song: its content, its validity, and that it sounds.
#include "state/demo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "dsp/presets.hpp"
#include "engine/factory.hpp"
#include "engine/render.hpp"
#include "model/validate.hpp"

namespace tavrin::app::demo {
namespace {

TEST(Demo, SongContent) {
  const model::Project p = night_flight();
  EXPECT_TRUE(model::validate(p).empty());
  EXPECT_EQ(p.name, "夜航");
  EXPECT_EQ(p.tempo_bpm, 90);
  EXPECT_EQ(p.meter.numerator, 4);
  EXPECT_EQ(p.meter.denominator, 4);
  EXPECT_EQ(p.key, (model::Key{9, model::KeyMode::Minor}));
  EXPECT_FLOAT_EQ(p.swing, 0.12f);

  const std::vector<std::string> names{"底鼓", "军鼓", "闭镲", "拍手", "贝斯", "电钢琴", "铺底", "主音"};
  // Whole decibels are exact in a float, so plain equality will do; the pans below, such as 0.06,
  // are not and need EXPECT_FLOAT_EQ.
  const std::vector<float> gains{0, -3, -6, -6, -4, -5, -7, -5};
  ASSERT_EQ(p.channels.size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) {
    const model::Channel& ch = *p.channels[k];
    EXPECT_EQ(ch.id.text(), "ch" + std::to_string(k + 1));
    EXPECT_EQ(ch.name, names[k]);
    EXPECT_EQ(ch.gain_db, gains[k]);
    EXPECT_EQ(ch.mixer_track, k);
    EXPECT_EQ(p.mixer.tracks[k]->name, names[k]);
  }
  EXPECT_FLOAT_EQ(p.channels[3]->pan, -0.06f);
  EXPECT_FLOAT_EQ(p.channels[6]->pan, 0.06f);
  // std::get also checks the kind: it throws, and so fails the test, if the channel holds another
  // type of instrument.
  const auto& bass = std::get<model::Instrument::SoundFont>(p.channels[4]->instrument.value);
  EXPECT_EQ(bass.program, 33);
  EXPECT_EQ(std::get<model::Instrument::SoundFont>(p.channels[5]->instrument.value).program, 4);
  EXPECT_EQ(p.channels[6]->instrument, dsp::find_synth_preset("Warm Pad")->instrument());
  EXPECT_EQ(p.channels[7]->instrument, dsp::find_synth_preset("Square Lead")->instrument());

  ASSERT_EQ(p.patterns.size(), 5u);
  const std::vector<std::string> patterns{"鼓组", "贝斯", "电钢琴", "铺底", "主音"};
  // The leading 0 is only a placeholder for the drum pattern, which the loop skips because its
  // content is steps, checked further down.
  const std::vector<std::size_t> note_counts{0, 24, 12, 8, 16};
  for (std::size_t i = 0; i < 5; ++i) {
    const model::Pattern& pat = *p.patterns[i];
    EXPECT_EQ(pat.id.text(), "p" + std::to_string(i + 1));
    EXPECT_EQ(pat.name, patterns[i]);
    EXPECT_EQ(pat.length_bars, 4u);
    if (i > 0) {
      // Pattern index i belongs to channel i + 4: index 1 is the bass on ch5, index 4 the lead on
      // ch8. at() throws if the row is missing.
      EXPECT_EQ(pat.rows.at(model::ChannelId("ch" + std::to_string(i + 4))).notes.size(), note_counts[i]);
    }
  }
  // Drum rows: 64 steps at velocity 100 whether on or off; the kick on every quarter.
  const auto& kick = p.patterns[0]->rows.at(model::ChannelId("ch1")).steps;
  // 4 bars of 16 steps. The ASSERT keeps the loop from reading past a shorter row.
  ASSERT_EQ(kick.size(), 64u);
  for (std::size_t s = 0; s < 64; ++s) {
    EXPECT_EQ(kick[s].on, s % 4 == 0) << s;
    EXPECT_EQ(kick[s].velocity, 100) << s;
  }
  const auto& bass_notes = p.patterns[1]->rows.at(model::ChannelId("ch5")).notes;
  EXPECT_EQ(bass_notes[2].pitch, 45);    // A1 + 12
  // A beat is 960 ticks, so beat 2 plus 480 is 1440.
  EXPECT_EQ(bass_notes[2].start, 1440);  // 1:2:480
  EXPECT_EQ(bass_notes[23].pitch, 43);   // G1 + 12 at 4:4:480
  // Three whole bars of 3840, then three beats and 480 ticks (2880 + 480 = 3360): 14880 in all.
  EXPECT_EQ(bass_notes[23].start, 3 * 3840 + 3360);

  EXPECT_EQ(p.playlist.clips.size(), 15u);
  EXPECT_EQ(p.playlist.tracks[0].name, "鼓组");
  EXPECT_EQ(p.playlist.tracks[4].name, "主音");
  EXPECT_EQ(p.song_length_bars(), 16u);
  ASSERT_TRUE(p.playlist.loop_region);
  EXPECT_EQ(p.playlist.loop_region->start, 0);
  // 16 bars of 3840 ticks, so the loop covers the whole song.
  EXPECT_EQ(p.playlist.loop_region->end, 61440);

  // Track 5 is the electric piano's. The order of the effects is checked as well as their kinds.
  const auto& chain = p.mixer.tracks[5]->effects;
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0].kind, model::EffectKind::Eq);
  EXPECT_EQ(chain[1].kind, model::EffectKind::Delay);
  EXPECT_EQ(chain[2].kind, model::EffectKind::Reverb);
  EXPECT_TRUE(chain[2].enabled);
  ASSERT_EQ(p.mixer.master->effects.size(), 1u);
  EXPECT_EQ(p.mixer.master->effects[0].kind, model::EffectKind::Limiter);

  // Two builds must be equal, ids included, so nothing random or time-based may enter the song.
  EXPECT_EQ(night_flight(), p);
}

TEST(Demo, SynthOfAnUnknownPresetHasNoParameters) {
  // An unknown name is no error: the patch keeps the name and has no parameters.
  const model::Instrument i = synth("No Such Preset");
  const auto& patch = std::get<model::Instrument::SynthPatch>(i.value);
  EXPECT_EQ(patch.preset, "No Such Preset");
  EXPECT_TRUE(patch.params.empty());
}

// The first eight bars carry drums, bass and piano: the render must not be silent.
TEST(Demo, RendersAudibly) {
  const model::Project p = night_flight();
  engine::RenderOptions opt;
  // 8 bars are 32 beats, about 21.3 seconds at 90 bpm; the modest sample rate below keeps the
  // number of frames down.
  opt.range.value = engine::RenderRange::Ticks{0, 8 * 3840};
  opt.sample_rate = 22050;
  // Built from a compile-time path, so the test does not depend on the directory it is started in.
  const std::filesystem::path assets = std::filesystem::path(TAVRIN_SOURCE_DIR) / "assets";
  auto out = engine::render(p, opt, std::make_unique<engine::DefaultFactory>(assets));
  ASSERT_TRUE(out) << out.error().message();
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(out->warnings.empty()) << out->warnings.front();  // every instrument was built
  double peak = 0;
  for (const auto& f : out->audio)
    peak = std::max({peak, std::fabs(double{f.left}), std::fabs(double{f.right})});
  // The lower bound asks for real signal rather than a stray nonzero sample. The upper one leaves
  // room above full scale (1.0) but catches a runaway level.
  EXPECT_GT(peak, 0.01);
  EXPECT_LT(peak, 1.5);
}

}  // namespace
}  // namespace tavrin::app::demo
