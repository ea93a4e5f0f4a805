// Documents shared by the JSON and project-file tests.
#pragma once

#include <string>

#include "model/project.hpp"

namespace tavrin::model::json_fixtures {

// A document that uses every record and every optional key of the file format, and passes the load check.
inline Project rich_project() {
  // The name mixes quotes, non-ASCII UTF-8 bytes and a trailing newline, so it survives a save and
  // load only if string escaping works both ways.
  Project p = Project::create("Night \"Drive\" \xE2\x9C\x93\n");
  p.tempo_bpm = 128.5;
  p.meter = Meter{4, 4};
  p.key = Key{9, KeyMode::Minor};
  // 0.1F has no exact binary form and prints as 0.10000000149... once widened to double, so it
  // shows whether floats are written at their own precision.
  p.swing = 0.1F;

  Channel kick{ChannelId("ch1"),
               "Kick",
               Color(0xff0000),
               Instrument(Instrument::Sampler{"factory:drums/kick", {{"level", -3.5F}, {"tune", -2.0F}}}),
               0.0F,
               0.0F,
               false,
               false,
               0};
  Channel bass{ChannelId("ch2"),
               "Bass",
               Color(0x00ff00),
               Instrument(Instrument::SoundFont{"gm.sf2", 8, 33, {{"fine", 12.5F}}}),
               -6.0F,
               -0.25F,
               true,
               false,
               2};
  // ch10 follows ch2 here but sorts before it as text, which tells list order apart from order by
  // identifier.
  Channel lead{ChannelId("ch10"),
               "Lead",
               Color(0x0a0b0c),
               Instrument(Instrument::SynthPatch{"Acid Bass", {{"osc2_level", -8.0F}, {"osc1_wave", 1.0F}}}),
               -1.5F,
               0.1F,
               false,
               true,
               1};
  p.channels = {kick, bass, lead};

  Pattern& p1 = p.pattern_mut(0);
  p1.name = "Beat";
  PatternRow kick_row;
  // Steps 0, 4, 8 and 12 are on. Step 0 carries 127 and the others 100, including the steps that
  // are off.
  for (int i = 0; i < 16; ++i)
    kick_row.steps.push_back(Step{i % 4 == 0, static_cast<std::uint8_t>(i == 0 ? 127 : 100)});
  p1.rows[ChannelId("ch1")] = kick_row;
  PatternRow lead_row;
  // The identifiers run 3, 1, 2 while the notes go by start and then pitch (60 before 64 at tick
  // 0), so sorting by identifier would change the list.
  lead_row.notes = {Note{NoteId(3), 60, 0, 240, 100, false}, Note{NoteId(1), 64, 0, 240, 90, false},
                    Note{NoteId(2), 67, 480, 960, 127, true}};
  // ordered_json keeps keys as inserted, b before a, where plain nlohmann::json would sort them.
  lead_row.recipe =
      Recipe{"theory_render", nlohmann::ordered_json::parse(R"({"b":1,"a":[1,2.5,"x"],"c":null})")};
  p1.rows[ChannelId("ch10")] = lead_row;
  p1.automation.push_back(AutomationLane{ParamTarget::instrument(ChannelId("ch10"), "flt_cutoff"),
                                         true,
                                         {AutomationPoint{0, 400.0F, CurveShape::Curve, 0.5F},
                                          AutomationPoint{3840, 8000.0F, CurveShape::Linear, 0.0F}}});

  Pattern p2;
  p2.id = PatternId("p2");
  p2.name = "Break";
  p2.length_bars = 2;
  p2.automation.push_back(AutomationLane{ParamTarget::channel(ChannelId("ch1"), "gain_db"), false, {}});
  // The last write through the reference p1 comes before this call grows p.patterns; keep later
  // edits of the first pattern above it or fetch the reference again.
  p.patterns.emplace_back(std::move(p2));

  p.playlist.tracks[3].mute = true;
  p.playlist.clips = {PatternClip{ClipId("clip1"), PatternId("p1"), 0, 0, 3840},
                      PatternClip{ClipId("clip2"), PatternId("p2"), 1, 3840, 7680}};
  p.playlist.loop_region = LoopRegion{0, 7680};
  // Pattern clips and automation clips share one run of identifiers, clip1 to clip5. clip4 aims at
  // effect fx1, which is added to track 0 further down, so the project is consistent only once the
  // function has finished.
  p.playlist.automation = {
      AutomationClip{ClipId("clip3"),
                     2,
                     0,
                     3840,
                     ParamTarget::mixer_track(MixerTrackRef::track(0), "fader_db"),
                     true,
                     {AutomationPoint{0, -6.0F, CurveShape::Hold, 0.0F},
                      AutomationPoint{960, -3.25F, CurveShape::Stairs, -0.3F}}},
      AutomationClip{ClipId("clip4"), 3, 0, 3840, ParamTarget::effect(EffectId("fx1"), "mix"), false, {}},
      AutomationClip{ClipId("clip5"),
                     4,
                     3840,
                     3840,
                     ParamTarget::mixer_track(MixerTrackRef::master(), "pan"),
                     true,
                     {AutomationPoint{0, 0.1F, CurveShape::Linear, 0.0F}}}};
  p.playlist.markers = {Marker{0, "Intro", Color(0x123456), MarkerKind::Section},
                        Marker{3840, "Drop", Color(0xabcdef), MarkerKind::LoopStart}};

  MixerTrack& t0 = p.track_mut(0);
  t0.fader_db = -1.5F;
  t0.pan = 0.1F;
  t0.effects = {EffectSlot{EffectId("fx1"), EffectKind::Reverb, true, {{"mix", 30.0F}, {"decay", 2.5F}}},
                EffectSlot{EffectId("fx2"), EffectKind::Compressor, false, {}}};
  t0.output = 2;
  MixerTrack& t1 = p.track_mut(1);
  t1.sends = {MixerSend{3, -6.5F, true}, MixerSend{4, -12.0F, false}};
  t1.mute = true;
  t1.solo = true;
  p.track_mut(3).is_send = true;
  p.track_mut(4).mix_lock = true;
  p.master_mut().effects = {EffectSlot{EffectId("fx3"), EffectKind::Limiter, true, {{"ceiling", -0.3F}}}};

  p.revision = 42;
  // Each counter is one past the highest number in use: 11 after ch10, 3 after p2, 6 after clip5,
  // and 4 for both notes and effects, whose highest is 3. A lower value could let a new object
  // repeat an existing identifier.
  p.ids = IdCounters{11, 3, 6, 4, 4};
  return p;
}

}  // namespace tavrin::model::json_fixtures
