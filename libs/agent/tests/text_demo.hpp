// The "Demo" project of the text-view tests: three channels on two strips, two patterns (one with a
// recipe row and one with only default steps), two playlist tracks, section and loop-start markers, a
// loop region, pattern lanes and song automation clips, effects with detail values, a send strip and a
// bus. Its overview is kept in tests/data/overview_demo.txt.
#pragma once

#include "agent/tests/text_fixture.hpp"

namespace tavrin::agent::testing {

// Fills one project value by hand and returns it, so tests that print a project start from the
// same known state. It works outward: channels, then the patterns whose rows refer to channel ids,
// then the playlist whose clips refer to pattern ids, then mixer strips and effects. The links are
// plain ids and indexes, so a changed id has to be changed in each place that names it. Text kept
// for comparison depends on the exact values here.
inline model::Project demo_project() {
  model::Project p = model::Project::create("Demo");
  p.tempo_bpm = 90;
  p.key = model::Key{9, model::KeyMode::Minor};
  p.swing = 0.25f;

  model::Channel kick = make_channel("ch1", "Kick", drum("kick"), 0);
  model::Channel bass = make_channel("ch2", "Bass", synth("Sub Bass"), 1);
  bass.gain_db = -3;
  bass.pan = -0.2f;
  bass.mute = true;
  model::Channel keys = make_channel("ch3", "Keys", gm_program(0, 4), 1);
  keys.gain_db = -96;
  keys.solo = true;
  // The braces copy the three channels into the project, so gain, pan, mute and solo have to be
  // set before this line; later edits to the locals would not reach it.
  p.channels = {kick, bass, keys};

  model::Pattern& verse = p.pattern_mut(0);
  verse.name = "Verse";
  verse.length_bars = 4;
  verse.rows[model::ChannelId("ch1")] =
      step_row(64, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60});
  model::PatternRow chords;
  // Builds eight three-note chords: i / 3 picks the chord and i % 3 the note in it. For i = 5 the
  // pitch is 57 + 2 * 4 = 65 and the start 1 * 1920. The last chord ends at tick 15360, four bars
  // of 3840.
  for (std::uint64_t i = 0; i < 24; ++i) {
    chords.notes.push_back(note(i + 1, static_cast<model::Pitch>(57 + i % 3 * 4),
                                static_cast<model::Ticks>(i / 3) * 1920, 1920));
  }
  chords.recipe = model::Recipe{
      "theory_render",
      base::Json::parse(R"({"recipe":{"type":"chords","voicing":"close"},"progression":"Am F C G"})")};
  verse.rows[model::ChannelId("ch3")] = chords;
  model::PatternRow ghost;
  ghost.steps.resize(16);
  // Only the velocity is set, so the step stays off. The row's channel, ch10, is not in the
  // channel list either.
  ghost.steps[3].velocity = 80;
  verse.rows[model::ChannelId("ch10")] = ghost;
  verse.automation.push_back(model::AutomationLane{
      model::ParamTarget::instrument(model::ChannelId("ch2"), "flt_cutoff"), true, {{0, 1000}}});
  verse.automation.push_back(model::AutomationLane{
      model::ParamTarget::mixer_track(model::MixerTrackRef::track(1), "fader_db"), false, {{0, -6}}});

  model::Pattern empty;
  empty.id = model::PatternId("p2");
  empty.name = "Empty";
  empty.length_bars = 1;
  empty.rows[model::ChannelId("ch2")] = step_row(16, {});
  p.patterns.emplace_back(std::move(empty));

  p.playlist.clips = {clip("clip1", "p1", 0, 0, 15360), clip("clip2", "p2", 1, 7680, 3840)};
  p.playlist.tracks[1].mute = true;
  p.playlist.markers = {marker(0, "Intro", 0x4a90d9),
                        marker(3840, "Drop", 0xff0000, model::MarkerKind::LoopStart),
                        marker(11520, "Outro", 0x00ff00)};
  p.playlist.loop_region = model::LoopRegion{3840, 7680};
  p.playlist.automation.push_back(
      model::AutomationClip{model::ClipId("clip3"),
                            2,
                            0,
                            15360,
                            model::ParamTarget::mixer_track(model::MixerTrackRef::master(), "pan"),
                            true,
                            {{0, 0}}});
  // The target names fx1 before the slot with that id is added to the first strip below; the id is
  // only stored here.
  p.playlist.automation.push_back(
      model::AutomationClip{model::ClipId("clip4"),
                            3,
                            1920,
                            3840,
                            model::ParamTarget::effect(model::EffectId("fx1"), "mix"),
                            false,
                            {{0, 50}}});

  model::MixerTrack& m1 = p.track_mut(0);
  m1.effects.push_back(model::EffectSlot{
      model::EffectId("fx1"), model::EffectKind::Eq, true, {{"b1_type", 1.0f}, {"b1_gain", -3.0f}}});
  m1.effects.push_back(
      model::EffectSlot{model::EffectId("fx2"), model::EffectKind::Compressor, true, {{"sidechain", 2.5f}}});
  model::MixerTrack& m2 = p.track_mut(1);
  m2.output = 7;
  m2.sends.push_back(model::MixerSend{2, -6, false});
  model::MixerTrack& m3 = p.track_mut(2);
  m3.name = "Verb";
  m3.fader_db = -6;
  m3.is_send = true;
  m3.mix_lock = true;
  m3.effects.push_back(model::EffectSlot{
      model::EffectId("fx3"), model::EffectKind::Reverb, true, {{"mix", 100.0f}, {"room", 80.0f}}});
  p.track_mut(4).mix_lock = true;  // the mix lock alone does not show a strip
  p.master_mut().effects.push_back(
      model::EffectSlot{model::EffectId("fx4"), model::EffectKind::Limiter, false, {{"ceiling", -1.0f}}});
  // Set last, so the value is 7 whatever the calls above did to it.
  p.revision = 7;
  return p;
}

}  // namespace tavrin::agent::testing
