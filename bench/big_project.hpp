// A valid song whose project file is about 10 MB (100 patterns of 16 rows with steps and notes, 32
// channels, 1600 clips, automation), shared by the benchmarks of saving and loading.
#pragma once

#include <string>

#include "model/project.hpp"

namespace tavrin::bench {

using namespace tavrin::model;

// A valid song whose file is about 10 MB.
inline Project big_project() {
  Project p = Project::create("Big");
  for (int c = 1; c <= 32; ++c) {
    Channel ch;
    ch.id = p.ids.issue_channel();
    ch.name = "Channel " + std::to_string(c);
    ch.color = Color(0x336699);
    ch.instrument = Instrument(Instrument::SynthPatch{"Lead", {{"osc1_wave", 1.0F}, {"osc2_level", -8.0F}}});
    ch.gain_db = -3.5F;
    ch.pan = 0.1F;
    // Spreads the 32 channels over eight strips, four to each; channel 8 wraps round to strip 0.
    ch.mixer_track = static_cast<std::size_t>(c % 8);
    p.channels.emplace_back(std::move(ch));
  }
  p.patterns.clear();
  // Restarts the numbering only after the old patterns are gone; otherwise a new id could repeat
  // one still in the list.
  p.ids.pattern = 1;
  for (int k = 0; k < 100; ++k) {
    Pattern pat;
    pat.id = p.ids.issue_pattern();
    pat.name = "Pattern " + std::to_string(k + 1);
    pat.length_bars = 4;
    for (int r = 0; r < 16; ++r) {
      PatternRow row;
      for (int s = 0; s < 64; ++s)
        row.steps.push_back(Step{s % 4 == 0, static_cast<std::uint8_t>(90 + s % 30)});
      // The last note starts at tick 13800 and ends at 13950, inside the pattern's 15360 ticks.
      // Pitches stay within 36 to 83 and velocities within 60 to 119.
      for (int n = 0; n < 70; ++n) {
        row.notes.push_back(Note{p.ids.issue_note(), static_cast<Pitch>(36 + (n * 7) % 48),
                                 static_cast<Ticks>(n) * 200, 150, static_cast<std::uint8_t>(60 + n % 60),
                                 n % 9 == 0});
      }
      // Rows are keyed by channel id, so the channels must exist before the patterns are built.
      pat.rows[p.channels[static_cast<std::size_t>(r)]->id] = std::move(row);
    }
    pat.automation.push_back(
        AutomationLane{ParamTarget::channel(p.channels[0]->id, "pan"),
                       true,
                       {{0, -0.5F, CurveShape::Curve, 0.3F}, {15360, 0.5F, CurveShape::Linear, 0.0F}}});
    p.patterns.emplace_back(std::move(pat));
  }
  // Eight clips share each start, one per track: clip 9 goes on track 1 at tick 15360. Each track
  // holds 200 clips end to end.
  for (int i = 0; i < 1600; ++i) {
    p.playlist.clips.push_back(
        PatternClip{p.ids.issue_clip(), p.patterns[static_cast<std::size_t>(i % 100)]->id,
                    static_cast<std::size_t>(i % 8), static_cast<Ticks>(i / 8) * 15360, 15360});
  }
  // One clip per mixer strip, with ids from the same counter as the pattern clips. The 400 points
  // are a beat apart, the last at 383040, just inside the length of 384000; their values fall from
  // 0 to -9.75 and start over every 40 points.
  for (int i = 0; i < 8; ++i) {
    AutomationClip clip{
        p.ids.issue_clip(),
        static_cast<std::size_t>(i),
        0,
        3840 * 100,
        ParamTarget::mixer_track(MixerTrackRef::track(static_cast<std::size_t>(i)), "fader_db"),
        true,
        {}};
    for (int k = 0; k < 400; ++k)
      clip.points.push_back(AutomationPoint{static_cast<Ticks>(k) * 960, -0.25F * (k % 40)});
    p.playlist.automation.push_back(std::move(clip));
  }
  for (int t = 0; t < 8; ++t) {
    MixerTrack& mt = p.track_mut(static_cast<std::size_t>(t));
    mt.effects.push_back(
        EffectSlot{p.ids.issue_effect(), EffectKind::Reverb, true, {{"mix", 30.0F}, {"decay", 2.5F}}});
  }
  return p;
}

}  // namespace tavrin::bench
