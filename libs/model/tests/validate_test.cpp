/*
 * Builds projects in memory and compares the complete list of problems that validate returns, so a
 * missing, extra or reordered message fails. Small helpers make the parts with harmless defaults,
 * and a valid song serves as the base for single faults. One large test breaks nearly everything
 * at once to fix the order of the checks, and a table then changes one aspect at a time to find
 * the exact limits. The last two tests call the parameter and automation checks directly, where
 * the first problem found is the result.
 */
#include "model/validate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace tavrin::model;

namespace {

using Problems = std::vector<std::string>;
// NaN is false in every ordered comparison, so a check of the form "below the minimum or above the
// maximum" would let it pass. The cases using it make sure range checks refuse it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The name repeats the id, and the mixer track keeps its default, which is insert 0.
Channel channel(const char* id, Instrument instrument = Instrument::synth()) {
  Channel c;
  c.id = ChannelId(id);
  c.name = id;
  c.instrument = std::move(instrument);
  return c;
}

// Pitch and velocity default to valid values. The id must also be below ids.note of the project,
// so cases that add notes usually raise that counter as well.
Note note(std::uint64_t id, Ticks start, Ticks length, Pitch pitch = 60, std::uint8_t velocity = 100) {
  Note n;
  n.id = NoteId(id);
  n.pitch = pitch;
  n.start = start;
  n.length = length;
  n.velocity = velocity;
  return n;
}

// The value is in the parameter's own unit, such as decibels for gain_db, and the valid tension
// runs from -1 to 1.
AutomationPoint point(Ticks at, float value, float tension = 0) {
  return AutomationPoint{at, value, CurveShape::Linear, tension};
}

// The defaults point at pattern p1 and track 0, both present in a new project, so a test spells
// out just the part it wants to break.
PatternClip clip(const char* id, Ticks start, Ticks length = 10, const char* pattern = "p1",
                 std::size_t track = 0) {
  return PatternClip{ClipId(id), PatternId(pattern), track, start, length};
}

// Without points the clip is still valid, which lets tests of ids, order and placement leave them
// out.
AutomationClip auto_clip(const char* id, Ticks start, ParamTarget target,
                         std::vector<AutomationPoint> points = {}, std::size_t track = 0, Ticks length = 10) {
  AutomationClip c;
  c.id = ClipId(id);
  c.track = track;
  c.start = start;
  c.length = length;
  c.target = std::move(target);
  c.points = std::move(points);
  return c;
}

// An empty parameter map is valid. Entries are needed only when the test is about parameters.
EffectSlot slot(const char* id, EffectKind kind, ParamMap params = {}) {
  return EffectSlot{EffectId(id), kind, true, std::move(params)};
}

// A valid song with one synth channel ch1 routed to insert 0, with counters past everything in it.
Project song() {
  Project p = Project::create("Demo");
  p.channels.emplace_back(channel("ch1"));
  // An id number must be strictly below its counter, so 2 is the smallest value that lets ch1
  // pass. A case that adds numbered objects has to raise the matching counter too, or gets an
  // extra message.
  p.ids.channel = 2;
  return p;
}

// Puts one problem on each line, for the output of a failed comparison.
std::string join(const Problems& ps) {
  std::string out;
  for (const auto& s : ps) out += "  " + s + "\n";
  return out;
}

}  // namespace

// One document with a problem for every check (the meter aside, which switches the pattern checks off):
// the problems come out all together, in the order of the checks.
TEST(Validate, ReportsEveryProblemInCheckOrder) {
  Project p = Project::create("Broken");
  // Each counter is chosen so that the many filler ids stay below it and just the planted ones
  // reach it. Channel 200, clip 20000 and note 100000 equal their counters, which is already too
  // high, while pattern 5, clip 30000 and effect 900 are past theirs.
  p.ids = IdCounters{.channel = 200, .pattern = 2, .clip = 20000, .effect = 500, .note = 100000};
  p.schema_version = 3;
  p.tempo_bpm = 1000;
  p.swing = 1.5f;
  // Tonics are numbered 0 to 11, so 12 is the first bad one.
  p.key = Key{12, KeyMode::Minor};

  // Channels: 129 of them.
  Channel a = channel("ch1", Instrument::Sampler{"factory:drums/kick", {{"root", 60.5f}}});
  a.gain_db = 7;
  a.pan = -1.5f;
  // There will be 65 insert tracks, numbered 0 to 64, so 70 stays missing even after the mixer is
  // filled up below.
  a.mixer_track = 70;
  p.channels.emplace_back(a);
  // A repeated id does not end the checks of this channel: its parameters and bank are still
  // reported. The bad tune is not, because the parameter check stops at its first problem,
  // "bogus".
  Channel b = channel("ch1", Instrument::SoundFont{"gm.sf2", 16384, 0, {{"bogus", 1}, {"tune", 99}}});
  p.channels.emplace_back(b);
  p.channels.emplace_back(channel("ch200"));
  // 3 + 126 = 129 channels, one over the limit. The x names do not have the form of a numbered
  // channel id, so the counter does not apply to them.
  for (int i = 0; i < 126; ++i) p.channels.emplace_back(channel(("x" + std::to_string(i)).c_str()));

  // Patterns: 1000 of them.
  {
    Pattern& p1 = p.pattern_mut(0);
    PatternRow crowded;
    // All notes share start and pitch and have rising ids below the counter, so the row is sorted
    // and its size is the one thing wrong with it.
    for (std::uint64_t i = 0; i < 16385; ++i) crowded.notes.push_back(note(1000 + i, 0, 1));
    p1.rows.emplace(ChannelId("ch1"), std::move(crowded));
    PatternRow ghost;
    // One bar of 4/4 has 16 steps, so 17 is one too many. The step given velocity 0 is switched
    // off, yet its velocity is still checked.
    ghost.steps.assign(17, Step{false, 100});
    ghost.steps[3].velocity = 0;
    // Starting at 100, 0 and 3839, the notes are out of order. The second repeats id 1, has a bad
    // pitch and velocity and ends at 3841, one tick past the bar. The third ends exactly at 3840
    // and is fine apart from its id.
    ghost.notes = {note(1, 100, 10), note(1, 0, 3841, 128, 0), note(100000, 3839, 1)};
    p1.rows.emplace(ChannelId("ghost"), std::move(ghost));

    const auto fader0 = ParamTarget::mixer_track(MixerTrackRef::track(0), "fader_db");
    // A valid lane: a point may sit on the pattern's end, here 3840. The next lane repeats its
    // target, and the third names a channel that does not exist.
    p1.automation.push_back(
        {ParamTarget::channel(ChannelId("ch1"), "gain_db"), true, {point(0, 0), point(3840, 0)}});
    p1.automation.push_back({ParamTarget::channel(ChannelId("ch1"), "gain_db"), true, {}});
    p1.automation.push_back({ParamTarget::channel(ChannelId("nope"), "gain_db"), true, {}});
    // 4097 points is one over the limit. Every automation problem from here on sits in a lane of
    // its own, because a lane reports just its first one.
    p1.automation.push_back({fader0, true, std::vector<AutomationPoint>(4097, point(0, 0))});
    p1.automation.push_back(
        {ParamTarget::mixer_track(MixerTrackRef::track(0), "pan"), true, {point(10, 0), point(5, 0)}});
    p1.automation.push_back(
        {ParamTarget::mixer_track(MixerTrackRef::track(1), "fader_db"), true, {point(0, 0), point(3841, 0)}});
    p1.automation.push_back({ParamTarget::mixer_track(MixerTrackRef::track(1), "pan"), true, {point(0, 2)}});
    p1.automation.push_back(
        {ParamTarget::mixer_track(MixerTrackRef::master(), "pan"), true, {point(0, 0, 1.5f)}});
    // Eight lanes are in place, and 57 more make 65, one over the limit. The channels x0 to x56
    // exist and differ, so these lanes add no other problem.
    for (int i = 0; i < 57; ++i) {
      p1.automation.push_back({ParamTarget::channel(ChannelId("x" + std::to_string(i)), "pan"), true, {}});
    }
  }
  Pattern twin;
  // Repeats the id of the first pattern.
  twin.id = PatternId("p1");
  p.patterns.emplace_back(twin);
  Pattern ahead;
  // Number 5 is past the pattern counter 2, and 65 bars is too long, so this pattern gives two
  // messages.
  ahead.id = PatternId("p5");
  ahead.length_bars = 65;
  p.patterns.emplace_back(ahead);
  // The first pattern, the two above and 997 fillers make 1000, one over the limit.
  for (int i = 0; i < 997; ++i) {
    Pattern filler;
    filler.id = PatternId("q" + std::to_string(i));
    p.patterns.emplace_back(filler);
  }

  // Playlist: 65 tracks, 8193 clips, a bad loop, 257 markers, 2049 automation clips.
  p.playlist.tracks.resize(65);
  // The second clip carries most faults: it starts before the first, repeats its id, names a
  // missing pattern and track, and has length 0. Three clips and 8190 fillers make 8193, one over
  // the limit.
  p.playlist.clips = {clip("clip5", 10), clip("clip5", 5, 0, "p404", 70), clip("clip20000", 20)};
  for (int i = 0; i < 8190; ++i)
    p.playlist.clips.push_back(clip(("clip" + std::to_string(100 + i)).c_str(), 1000 + i));
  // The end lies before the start.
  p.playlist.loop_region = LoopRegion{10, 5};
  p.playlist.markers.push_back(Marker{100, "intro", Color(), MarkerKind::Section});
  // Position 50 after 100 breaks the marker order.
  p.playlist.markers.push_back(Marker{50, "verse", Color(), MarkerKind::Section});
  for (int i = 0; i < 254; ++i) p.playlist.markers.push_back(Marker{200, "m", Color(), MarkerKind::Section});
  // Marker number 257, one over the limit. It sits exactly on the playlist end, 7'680'000 ticks or
  // 2000 bars of 4/4, which no longer counts as inside. The quote in its name must come out
  // escaped.
  p.playlist.markers.push_back(Marker{7'680'000, "a\"b", Color(), MarkerKind::LoopStart});
  // All but one of the automation clips use this target. Several may share it, unlike the lanes of
  // a pattern.
  const auto gain1 = ParamTarget::channel(ChannelId("ch1"), "gain_db");
  p.playlist.automation = {
      auto_clip("clip5", 0, gain1),
      auto_clip("clip30000", 1, gain1, {}, 99),
      auto_clip("clip7", 0, ParamTarget::effect(EffectId("fx404"), "mix"), {}, 0, 0),
      auto_clip("clip8", 2, gain1, {point(-1, 0), point(100000, 0)}),
  };
  // 4 + 2045 = 2049 automation clips, one over the limit. The ids clip10000 to clip12044 stay
  // clear of the pattern clips, which end at clip8289, because both kinds draw on the same set of
  // ids.
  for (int i = 0; i < 2045; ++i) {
    p.playlist.automation.push_back(auto_clip(("clip" + std::to_string(10000 + i)).c_str(), 100 + i, gain1));
  }

  // Mixer: 65 insert tracks.
  for (int i = 8; i < 65; ++i) p.mixer.tracks.emplace_back(MixerTrack{.name = "Extra"});
  {
    // The loop above adds 57 tracks to the 8 of a new project, which gives 65.
    MixerTrack& t0 = p.track_mut(0);
    t0.fader_db = 7;
    t0.pan = kNaN;
    // A sidechain value counts tracks from 1, so 70 means track 69 in the messages. It fails
    // twice: as a parameter value, and later as a route to a track that does not exist.
    t0.effects.push_back(slot("fx1", EffectKind::Compressor, {{"sidechain", 70}}));
    t0.effects.push_back(slot("fx1", EffectKind::Reverb));
    t0.effects.push_back(slot("fx900", EffectKind::Reverb));
    t0.effects.push_back(slot("fx3", EffectKind::Eq, {{"b1_gain", 100}, {"mix", 1}}));
    // Four effects and these 13 make 17 on one track, which is too many.
    for (int i = 0; i < 13; ++i)
      t0.effects.push_back(slot(("fx" + std::to_string(10 + i)).c_str(), EffectKind::Reverb));
  }
  // The track feeds itself. That is reported as a bad output and, at the very end, as the shortest
  // possible cycle.
  p.track_mut(1).output = 1;
  // One list with several faults: the targets are out of order, 2 is the track itself, 99 does not
  // exist, and the level 7 for track 4 is too high. The sends to 5 and 3 add no message of their
  // own.
  p.track_mut(2).sends = {{5, 0, false}, {3, 0, false}, {2, 0, false}, {99, 0, false}, {4, 7, false}};
  p.master_mut().pan = 2;
  // The master takes no output at all, not even to an existing track.
  p.master_mut().output = 0;

  // The order is part of what is tested: song settings, channels, patterns, playlist, mixer tracks
  // and effects, then routing. Within a section the size limit comes before the entries. Tracks
  // are counted from 0 here, but the names in the cycle text count from 1, so track 1 appears
  // there as "Insert 2 (2)".
  const Problems expected{
      "schema_version is 3, expected 4",
      "tempo_bpm 1000 is outside 20..=999",
      "swing 1.5 is outside 0..=1",
      "key tonic 12 is not a pitch class",
      "129 channels, at most 128",
      "channel ch1: gain_db 7 out of range",
      "channel ch1: pan -1.5 out of range",
      "channel ch1: mixer track 70 does not exist",
      "channel ch1: parameter \"root\" = 60.5 is not a valid value",
      "channel id ch1 is used twice",
      "channel ch1: unknown parameter \"bogus\"",
      "channel ch1: bank 16384 / program 0 out of range",
      "channel id ch200 is ahead of the id counter",
      "1000 patterns, at most 999",
      "pattern p1 row ch1: too many notes",
      "pattern p1 row ghost: no such channel",
      "pattern p1 row ghost: 17 steps, the pattern has 16",
      "pattern p1 row ghost: step velocity out of range",
      "pattern p1 row ghost: notes are not sorted",
      "pattern p1 row ghost: note id n1 is used twice",
      "pattern p1 row ghost: note n1 pitch or velocity out of range",
      "pattern p1 row ghost: note n1 lies outside the pattern",
      "pattern p1 row ghost: note id n100000 is ahead of the id counter",
      "pattern p1: 65 automation lanes, at most 64",
      "pattern p1: two automation lanes for Channel { channel: ChannelId(\"ch1\"), param: \"gain_db\" }",
      "pattern p1 automation: Channel { channel: ChannelId(\"nope\"), param: \"gain_db\" } is not a "
      "parameter of "
      "this project",
      "pattern p1 automation: 4097 points, at most 4096",
      "pattern p1 automation: points are not sorted",
      "pattern p1 automation: point at 3841 lies outside",
      "pattern p1 automation: point value 2 is not a valid pan",
      "pattern p1 automation: point tension 1.5 is outside -1..=1",
      "pattern id p1 is used twice",
      "pattern id p5 is ahead of the id counter",
      "pattern p5: length 65 bars out of range",
      "65 playlist tracks, expected 1..=64",
      "8193 clips, at most 8192",
      "clips are not sorted",
      "clip id clip5 is used twice",
      "clip clip5: no pattern p404",
      "clip clip5: no playlist track 70",
      "clip clip5 lies outside the playlist",
      "clip id clip20000 is ahead of the id counter",
      "loop region 10..5 is not valid",
      "257 markers, at most 256",
      "markers are not sorted",
      "marker \"a\\\"b\" lies outside the playlist",
      "2049 automation clips, at most 2048",
      "automation clips are not sorted",
      "clip id clip5 is used twice",
      "clip id clip30000 is ahead of the id counter",
      "automation clip clip30000: no playlist track 99",
      "automation clip clip7 lies outside the playlist",
      "automation clip clip7: Effect { effect: EffectId(\"fx404\"), param: \"mix\" } is not a parameter of "
      "this "
      "project",
      "automation clip clip8: point at -1 lies outside",
      "65 mixer tracks, expected 1..=64",
      "mixer Track(0): fader_db 7 out of range",
      "mixer Track(0): pan NaN out of range",
      "mixer Track(0): too many effects",
      "effect fx1: parameter \"sidechain\" = 70 is not a valid value",
      "effect id fx1 is used twice",
      "effect id fx900 is ahead of the id counter",
      "effect fx3: parameter \"b1_gain\" = 100 is not a valid value",
      "mixer Master: pan 2 out of range",
      "the master has an output, sends or is a send track",
      "mixer track 1: output 1 is not another track",
      "mixer track 2: sends are not sorted by track, or repeat one",
      "mixer track 2: send to 2 is not valid",
      "mixer track 2: send to 99 is not valid",
      "mixer track 2: send to 4 is not valid",
      "effect fx1: sidechain track 69 is not valid",
      "the mixer routing has a cycle: Insert 2 (2) \u2192 Insert 2 (2)",
  };
  // Prints the whole list on failure, which makes a shifted or missing entry easier to spot.
  const Problems got = validate(p);
  EXPECT_EQ(got, expected) << join(got);
}

// The table below rests on this: if the base song had a problem of its own, its cases would report
// that one as well.
TEST(Validate, NewSongIsValid) {
  EXPECT_EQ(validate(Project::create("Demo")), Problems{});
  EXPECT_EQ(validate(song()), Problems{});
}

// Single faults on an otherwise valid song, each with exactly the problems it must give.
TEST(Validate, EdgeCases) {
  struct Case {
    const char* name;
    // A std::function, because some of the changes capture the helpers defined below.
    std::function<void(Project&)> change;
    Problems expected;
  };
  // Packs many faults into one row of a missing channel. Setting the note counter to 10 keeps the
  // repeated id 9 below it, so no counter message joins in. Two cases share this helper: one
  // expects all of its problems, the other expects them hidden.
  const auto bad_row = [](Project& p) {
    PatternRow r;
    r.steps.assign(500, Step{true, 0});
    r.notes = {note(9, 5000, 0, 200, 0), note(9, 0, 1)};
    p.pattern_mut(0).rows.emplace(ChannelId("ghost"), std::move(r));
    p.pattern_mut(0).automation.push_back({ParamTarget::channel(ChannelId("zz"), "pan"), true, {}});
    p.ids.note = 10;
  };
  // Leaves tracks 0 and 1, so that a small sidechain number already points past the last track.
  const auto two_insert_tracks = [](Project& p) { p.mixer.tracks.resize(2); };
  // An empty list of problems means that the change must be accepted. Many cases come in pairs,
  // one on the last allowed value and one just past it.
  const std::vector<Case> cases = {
      {"tempo too fast", [](Project& p) { p.tempo_bpm = 1000; }, {"tempo_bpm 1000 is outside 20..=999"}},
      {"tempo NaN", [](Project& p) { p.tempo_bpm = std::nan(""); }, {"tempo_bpm NaN is outside 20..=999"}},
      {"tempo slow fraction", [](Project& p) { p.tempo_bpm = 19.5; }, {"tempo_bpm 19.5 is outside 20..=999"}},
      {"tempo at bounds", [](Project& p) { p.tempo_bpm = 20; }, {}},
      {"swing NaN", [](Project& p) { p.swing = kNaN; }, {"swing NaN is outside 0..=1"}},
      {"swing tiny negative", [](Project& p) { p.swing = -1e-7f; }, {"swing -0.0000001 is outside 0..=1"}},
      {"meter 5/6 hides pattern faults",
       [&](Project& p) {
         // A meter that is not supported gives no usable bar length, so the pattern checks are
         // skipped and only the meter is reported.
         p.meter = Meter{5, 6};
         bad_row(p);
       },
       {"meter 5/6 is not supported"}},
      {"meter 33/4",
       [](Project& p) {
         // One past the highest numerator: 32 is accepted in the 32/16 case below.
         p.meter = Meter{33, 4};
       },
       {"meter 33/4 is not supported"}},
      {"meter 4/32",
       [](Project& p) {
         // The denominator 32 is refused, while 16 and 1 are accepted further down.
         p.meter = Meter{4, 32};
       },
       {"meter 4/32 is not supported"}},
      {"meter 0/4",
       [](Project& p) {
         // A numerator of 0 would make a bar of no length.
         p.meter = Meter{0, 4};
       },
       {"meter 0/4 is not supported"}},
      {"meter 32/16",
       [](Project& p) {
         p.meter = Meter{32, 16};
       },
       {}},
      {"meter 1/1",
       [](Project& p) {
         p.meter = Meter{1, 1};
       },
       {}},
      {"key tonic 11",
       [](Project& p) {
         // The highest valid tonic.
         p.key = Key{11, KeyMode::Major};
       },
       {}},
      {"channel twice at the second only",
       [](Project& p) { p.channels.emplace_back(channel("ch1")); },
       {"channel id ch1 is used twice"}},
      {"channel number equal to counter",
       [](Project& p) {
         p.channels.emplace_back(channel("ch5"));
         // The counter holds the next free number, so an id equal to it could be handed out a
         // second time. With 6 in the next case the same id is accepted.
         p.ids.channel = 5;
       },
       {"channel id ch5 is ahead of the id counter"}},
      {"channel number below counter",
       [](Project& p) {
         p.channels.emplace_back(channel("ch5"));
         p.ids.channel = 6;
       },
       {}},
      {"channel number with a plus",
       [](Project& p) { p.channels.emplace_back(channel("ch+7")); },
       {"channel id ch+7 is ahead of the id counter"}},
      {"channel ids without a number are not compared",
       [](Project& p) {
         // None of these has a readable number after the prefix: it is absent, negative, too large
         // for 64 bits or followed by a letter. They are accepted as plain names.
         for (const char* id : {"drums", "ch", "ch-3", "ch99999999999999999999", "ch1x"})
           p.channels.emplace_back(channel(id));
       },
       {}},
      {"channel gain and pan edges",
       [](Project& p) {
         // -96 dB and a pan of 1 are both still inside their ranges. The second channel goes just
         // below the gain limit and has a NaN pan, and gets one message for each.
         p.channel_mut(0).gain_db = -96;
         p.channel_mut(0).pan = 1;
         Channel c = channel("drums");
         c.gain_db = -96.5f;
         c.pan = kNaN;
         p.channels.emplace_back(c);
       },
       {"channel drums: gain_db -96.5 out of range", "channel drums: pan NaN out of range"}},
      {"soundfont program",
       [](Project& p) {
         // Bank 16383 and program 127 are the upper MIDI limits, so it is the program that fails
         // here.
         p.channel_mut(0).instrument = Instrument::SoundFont{"gm", 16383, 128, {}};
       },
       {"channel ch1: bank 16383 / program 128 out of range"}},
      {"row of a missing channel keeps its checks",
       [&](Project& p) { bad_row(p); },
       {"pattern p1 row ghost: no such channel", "pattern p1 row ghost: 500 steps, the pattern has 16",
        "pattern p1 row ghost: step velocity out of range", "pattern p1 row ghost: notes are not sorted",
        "pattern p1 row ghost: note n9 pitch or velocity out of range",
        "pattern p1 row ghost: note n9 lies outside the pattern",
        "pattern p1 row ghost: note id n9 is used twice",
        "pattern p1 automation: Channel { channel: ChannelId(\"zz\"), param: \"pan\" } is not a parameter of "
        "this "
        "project"}},
      {"two bars of 4/4 take 32 steps",
       [](Project& p) {
         // A 4/4 bar holds 16 steps, so two bars allow 32. The case after this one adds a single
         // step more.
         p.pattern_mut(0).length_bars = 2;
         p.pattern_mut(0).rows[ChannelId("ch1")].steps.assign(32, Step{});
       },
       {}},
      {"two bars of 4/4 refuse 33 steps",
       [](Project& p) {
         p.pattern_mut(0).length_bars = 2;
         p.pattern_mut(0).rows[ChannelId("ch1")].steps.assign(33, Step{});
       },
       {"pattern p1 row ch1: 33 steps, the pattern has 32"}},
      {"a bar of 7/8 has 14 steps",
       [](Project& p) {
         // The step count follows the meter: 7/8 is 3360 ticks, and at 240 ticks a step that makes
         // 14.
         p.meter = Meter{7, 8};
         p.pattern_mut(0).rows[ChannelId("ch1")].steps.assign(15, Step{});
       },
       {"pattern p1 row ch1: 15 steps, the pattern has 14"}},
      {"step velocity off steps count too, once per row",
       [](Project& p) {
         auto& steps = p.pattern_mut(0).rows[ChannelId("ch1")].steps;
         // All four steps have a bad velocity and all are off, yet the row gives a single message.
         steps.assign(4, Step{false, 0});
         steps[2].velocity = 128;
       },
       {"pattern p1 row ch1: step velocity out of range"}},
      {"note ending at the pattern end is inside",
       [](Project& p) {
         // The end is start plus length and may equal the pattern length: 0 + 3840 and 3839 + 1
         // both give 3840.
         p.pattern_mut(0).rows[ChannelId("ch1")].notes = {note(1, 0, 3840), note(2, 3839, 1)};
         p.ids.note = 3;
       },
       {}},
      {"note one tick past the end, negative start, zero length, huge length",
       [](Project& p) {
         // The last note would overflow if start and length were simply added, and a wrapped
         // negative end could look as if it were inside. The check has to refuse it without
         // relying on that sum.
         p.pattern_mut(0).rows[ChannelId("ch1")].notes = {note(1, -1, 5), note(2, 0, 0), note(3, 0, 3841),
                                                          note(4, 1, std::numeric_limits<Ticks>::max())};
         p.ids.note = 5;
       },
       {"pattern p1 row ch1: note n1 lies outside the pattern",
        "pattern p1 row ch1: note n2 lies outside the pattern",
        "pattern p1 row ch1: note n3 lies outside the pattern",
        "pattern p1 row ch1: note n4 lies outside the pattern"}},
      {"notes sorted by start, pitch, then id",
       [](Project& p) {
         // Id 2 may stand before id 1, since pitch 60 sorts before 61 and the id decides only
         // between notes equal in start and pitch.
         p.pattern_mut(0).rows[ChannelId("ch1")].notes = {note(2, 0, 1, 60), note(1, 0, 1, 61),
                                                          note(3, 0, 1, 61)};
         p.ids.note = 4;
       },
       {}},
      {"notes equal in start and pitch out of id order",
       [](Project& p) {
         // Start and pitch are equal, so the ids 3 and 2 alone break the order.
         p.pattern_mut(0).rows[ChannelId("ch1")].notes = {note(3, 0, 1, 60), note(2, 0, 1, 60)};
         p.ids.note = 4;
       },
       {"pattern p1 row ch1: notes are not sorted"}},
      {"note velocity 0 and pitch 128",
       [](Project& p) {
         // Pitch and velocity share one message per note, whichever of the two is wrong.
         p.pattern_mut(0).rows[ChannelId("ch1")].notes = {note(1, 0, 1, 60, 0), note(2, 0, 1, 128)};
         p.ids.note = 3;
       },
       {"pattern p1 row ch1: note n1 pitch or velocity out of range",
        "pattern p1 row ch1: note n2 pitch or velocity out of range"}},
      {"note id repeated in a row and in another pattern",
       [](Project& p) {
         // Note ids are unique across the whole project, not per row. The third note repeats id 1
         // within the row, and pattern p2 repeats it again, so each repeat is reported where it
         // occurs.
         p.pattern_mut(0).rows[ChannelId("ch1")].notes = {note(1, 0, 1), note(2, 0, 1), note(1, 5, 1)};
         Pattern q;
         q.id = PatternId("p2");
         q.rows[ChannelId("ch1")].notes = {note(1, 0, 1)};
         p.patterns.emplace_back(q);
         p.ids.pattern = 3;
         p.ids.note = 3;
       },
       {"pattern p1 row ch1: note id n1 is used twice", "pattern p2 row ch1: note id n1 is used twice"}},
      {"note id at the counter",
       [](Project& p) { p.pattern_mut(0).rows[ChannelId("ch1")].notes = {note(1, 0, 1)}; },
       {"pattern p1 row ch1: note id n1 is ahead of the id counter"}},
      {"pattern length 0",
       [](Project& p) {
         // The rows are still checked against a length of 0, so a single step is already too many.
         p.pattern_mut(0).length_bars = 0;
         p.pattern_mut(0).rows[ChannelId("ch1")].steps.assign(1, Step{});
       },
       {"pattern p1: length 0 bars out of range", "pattern p1 row ch1: 1 steps, the pattern has 0"}},
      {"lane points at 0 and at the pattern length",
       [](Project& p) {
         // Both ends of every range at once: points at 0 and 3840, gains of -96 and 6, and a
         // tension of -1.
         p.pattern_mut(0).automation.push_back(
             {ParamTarget::channel(ChannelId("ch1"), "gain_db"), true, {point(0, -96), point(3840, 6, -1)}});
       },
       {}},
      {"lane target differing only in the parameter is another lane",
       [](Project& p) {
         // Lanes are the same when both the object and the parameter match. The second and third
         // lane for pan each give a message, while gain_db and osc1_on do not collide with it.
         p.pattern_mut(0).automation.push_back({ParamTarget::channel(ChannelId("ch1"), "gain_db"), true, {}});
         p.pattern_mut(0).automation.push_back({ParamTarget::channel(ChannelId("ch1"), "pan"), true, {}});
         p.pattern_mut(0).automation.push_back(
             {ParamTarget::instrument(ChannelId("ch1"), "osc1_on"), true, {}});
         p.pattern_mut(0).automation.push_back({ParamTarget::channel(ChannelId("ch1"), "pan"), true, {}});
         p.pattern_mut(0).automation.push_back({ParamTarget::channel(ChannelId("ch1"), "pan"), true, {}});
       },
       {"pattern p1: two automation lanes for Channel { channel: ChannelId(\"ch1\"), param: \"pan\" }",
        "pattern p1: two automation lanes for Channel { channel: ChannelId(\"ch1\"), param: \"pan\" }"}},
      {"instrument lane value must be whole for a toggle",
       [](Project& p) {
         // A toggle takes whole values, so 0.5 fails although it lies between off and on.
         p.pattern_mut(0).automation.push_back(
             {ParamTarget::instrument(ChannelId("ch1"), "osc1_on"), true, {point(0, 1), point(10, 0.5f)}});
       },
       {"pattern p1 automation: point value 0.5 is not a valid osc1_on"}},
      {"first problem of a point only",
       [](Project& p) {
         // The second point is wrong in position, value and tension, but the check ends with the
         // tension of the first, so none of that is reported.
         p.pattern_mut(0).automation.push_back(
             {ParamTarget::channel(ChannelId("ch1"), "pan"), true, {point(0, 0, kNaN), point(4000, 5, 5)}});
       },
       {"pattern p1 automation: point tension NaN is outside -1..=1"}},
      {"automation clip points past the clip are fine",
       [](Project& p) {
         // The clip is 10 ticks long and the point sits at 100000. Unlike a pattern lane, a clip
         // sets no upper limit for its points.
         p.playlist.automation.push_back(auto_clip("clip1", 0, ParamTarget::channel(ChannelId("ch1"), "pan"),
                                                   {point(0, 0), point(100000, 1)}));
         p.ids.clip = 2;
       },
       {}},
      {"automation clip with a pattern clip's id",
       [](Project& p) {
         // Pattern clips and automation clips share one set of ids, so clip1 may exist only once
         // between them.
         p.playlist.clips.push_back(clip("clip1", 0));
         p.playlist.automation.push_back(
             auto_clip("clip1", 0, ParamTarget::channel(ChannelId("ch1"), "pan")));
         p.ids.clip = 2;
       },
       {"clip id clip1 is used twice"}},
      {"clip order: start, track, number, then text",
       [](Project& p) {
         // With equal start and track, a name without a number comes first, then clip2, then the
         // two that read as 10, where the text decides: "clip010" sorts before "clip10". The last
         // clip has a lower track, but its later start counts first.
         p.playlist.clips = {clip("zz", 0, 10, "p1", 1), clip("clip2", 0, 10, "p1", 1),
                             clip("clip010", 0, 10, "p1", 1), clip("clip10", 0, 10, "p1", 1),
                             clip("clip1", 5, 10, "p1", 0)};
         p.ids.clip = 11;
       },
       {}},
      {"clip numbers compare as numbers, not texts",
       [](Project& p) {
         // Sorted as text, "clip10" would rightly come before "clip2". Compared as numbers, 10
         // before 2 is the wrong order.
         p.playlist.clips = {clip("clip10", 0), clip("clip2", 0)};
         p.ids.clip = 11;
       },
       {"clips are not sorted"}},
      {"clip at the end of the playlist",
       [](Project& p) {
         // The first clip ends exactly at 7'680'000 and is accepted, the second ends one tick
         // later and is not.
         p.playlist.clips = {clip("clip1", 7'679'999, 1), clip("clip2", 7'679'999, 2)};
         p.ids.clip = 3;
       },
       {"clip clip2 lies outside the playlist"}},
      {"clip overflowing its end",
       [](Project& p) {
         // 1 plus the largest tick value does not fit in 64 bits, and the clip must still be
         // reported as outside.
         p.playlist.clips = {clip("clip1", 1, std::numeric_limits<Ticks>::max())};
         p.ids.clip = 2;
       },
       {"clip clip1 lies outside the playlist"}},
      {"loop region edges",
       [](Project& p) {
         // The end of the loop may equal the playlist end. One tick more, in the next case, is
         // refused.
         p.playlist.loop_region = LoopRegion{0, 7'680'000};
       },
       {}},
      {"loop region past the end",
       [](Project& p) {
         p.playlist.loop_region = LoopRegion{0, 7'680'001};
       },
       {"loop region 0..7680001 is not valid"}},
      {"empty loop region",
       [](Project& p) {
         // Starts before 0 and is empty as well, which still gives one message.
         p.playlist.loop_region = LoopRegion{-5, -5};
       },
       {"loop region -5..-5 is not valid"}},
      {"marker at the playlist end lies outside",
       [](Project& p) {
         // A marker takes up a single position, so the last valid one is 7'679'999, whereas clips
         // and loops may end at 7'680'000. The line break in the name is escaped to keep the
         // message on one line.
         p.playlist.markers = {Marker{7'679'999, "ok", Color(), MarkerKind::Section},
                               Marker{7'680'000, "end\n", Color(), MarkerKind::Section}};
       },
       {"marker \"end\\n\" lies outside the playlist"}},
      {"no playlist tracks",
       [](Project& p) { p.playlist.tracks.clear(); },
       {"0 playlist tracks, expected 1..=64"}},
      {"no insert tracks",
       [](Project& p) { p.mixer.tracks.clear(); },
       {"channel ch1: mixer track 0 does not exist", "0 mixer tracks, expected 1..=64"}},
      {"master pan", [](Project& p) { p.master_mut().pan = 2; }, {"mixer Master: pan 2 out of range"}},
      {"master as a send track",
       [](Project& p) { p.master_mut().is_send = true; },
       {"the master has an output, sends or is a send track"}},
      {"master sends and output reported once",
       [](Project& p) {
         // Two faults on the master still give one message, since a single check covers output,
         // sends and the send flag.
         p.master_mut().sends = {{1, 0, false}};
         p.master_mut().output = 2;
       },
       {"the master has an output, sends or is a send track"}},
      {"output past the insert tracks",
       [](Project& p) { p.track_mut(3).output = 8; },
       {"mixer track 3: output 8 is not another track"}},
      {"repeated send target",
       [](Project& p) {
         // Send targets must rise strictly, so two sends to track 1 fail even though they differ
         // in level and flag.
         p.track_mut(0).sends = {{1, 0, false}, {1, -3, true}};
       },
       {"mixer track 0: sends are not sorted by track, or repeat one"}},
      {"send level NaN",
       [](Project& p) {
         p.track_mut(0).sends = {{1, kNaN, false}};
       },
       {"mixer track 0: send to 1 is not valid"}},
      {"effect ids: duplicates across tracks and the master, master last",
       [](Project& p) {
         // Shows the order in which effects are visited. Tracks 0 and 5 come first and claim fx2
         // and fx1, so both repeats are found on the master, in its own order: fx1, then fx2. Were
         // the master visited first, the messages would be swapped.
         p.track_mut(5).effects = {slot("fx1", EffectKind::Reverb)};
         p.master_mut().effects = {slot("fx1", EffectKind::Limiter), slot("fx2", EffectKind::Limiter)};
         p.track_mut(0).effects = {slot("fx2", EffectKind::Delay)};
         p.ids.effect = 3;
       },
       {"effect id fx1 is used twice", "effect id fx2 is used twice"}},
      {"effect with another kind's parameter reports it alone",
       [](Project& p) {
         // Parameters are checked in name order, and the check ends at "cutoff", which this kind
         // lacks. The bad mix and the NaN room are therefore not mentioned.
         p.track_mut(0).effects = {
             slot("fx1", EffectKind::Reverb, {{"cutoff", 100}, {"mix", 500}, {"room", kNaN}})};
         p.ids.effect = 2;
       },
       {"effect fx1: unknown parameter \"cutoff\""}},
      {"effect value not finite",
       [](Project& p) {
         p.track_mut(0).effects = {
             slot("fx1", EffectKind::Reverb, {{"mix", std::numeric_limits<float>::infinity()}})};
         p.ids.effect = 2;
       },
       {"effect fx1: parameter \"mix\" = inf is not a valid value"}},
      {"sidechain past the insert tracks",
       [&](Project& p) {
         two_insert_tracks(p);
         // The value 3 is valid as a parameter but means track 2, and just tracks 0 and 1 exist.
         p.track_mut(0).effects = {slot("fx1", EffectKind::Compressor, {{"sidechain", 3}})};
         p.ids.effect = 2;
       },
       {"effect fx1: sidechain track 2 is not valid"}},
      {"sidechain on the master",
       [&](Project& p) {
         two_insert_tracks(p);
         // The value fails because it is not whole. The routing check still rounds 2.5 up to 3,
         // which is track 2 and missing here, so both messages appear. Cutting it down to 2 would
         // have named the existing track 1.
         p.master_mut().effects = {slot("fx1", EffectKind::Compressor, {{"sidechain", 2.5f}})};
         p.ids.effect = 2;
       },
       {"effect fx1: parameter \"sidechain\" = 2.5 is not a valid value",
        "effect fx1: sidechain track 2 is not valid"}},
      {"sidechain below 1 names no track",
       [&](Project& p) {
         two_insert_tracks(p);
         // 0.4 rounds to 0, which stands for no sidechain, so there is no track to complain about
         // and the bad value is reported alone.
         p.track_mut(0).effects = {slot("fx1", EffectKind::Compressor, {{"sidechain", 0.4f}})};
         p.ids.effect = 2;
       },
       {"effect fx1: parameter \"sidechain\" = 0.4 is not a valid value"}},
      {"sidechain of another kind is no sidechain",
       [&](Project& p) {
         two_insert_tracks(p);
         // A limiter has no such parameter, so the entry is unknown and the routing check does not
         // treat it as a route.
         p.track_mut(0).effects = {slot("fx1", EffectKind::Limiter, {{"sidechain", 9}})};
         p.ids.effect = 2;
       },
       {"effect fx1: unknown parameter \"sidechain\""}},
      {"routing cycle over outputs and sends",
       [](Project& p) {
         // The cycle runs through different kinds of route: track 0 outputs to 2, which sends to
         // 5, which outputs to 0. The message counts these from 1, so they read 1, 3, 6 and 1
         // again.
         p.track_mut(0).output = 2;
         p.track_mut(2).sends = {{5, 0, false}};
         p.track_mut(5).output = 0;
       },
       {"the mixer routing has a cycle: Insert 1 (1) \u2192 Insert 3 (3) \u2192 Insert 6 (6) \u2192 Insert 1 "
        "(1)"}},
      {"routing cycle closed by a sidechain",
       [](Project& p) {
         p.track_mut(0).output = 1;
         // The value 2 means track 1, whose signal is then needed by track 0. As track 0 already
         // outputs to track 1, each would have to be processed before the other.
         p.track_mut(0).effects = {slot("fx1", EffectKind::Compressor, {{"sidechain", 2}})};
         p.ids.effect = 2;
       },
       {"the mixer routing has a cycle: Insert 1 (1) \u2192 Insert 2 (2) \u2192 Insert 1 (1)"}},
  };
  for (const Case& c : cases) {
    // A fresh song for each case keeps one change from reaching the next.
    Project p = song();
    c.change(p);
    const Problems got = validate(p);
    EXPECT_EQ(got, c.expected) << c.name << "\n" << join(got);
  }
}

TEST(Validate, ParamMapProblem) {
  struct Case {
    ParamTable table;
    ParamMap params;
    std::optional<std::string> expected;
  };
  // A missing result means that the map is valid. Whether fractions are allowed depends on the
  // parameter: fine takes 99.5, choke refuses 8.5. Negative zero counts as 0, and very small
  // values are printed as plain decimals, not with an exponent.
  const Case cases[] = {
      {sampler_params(), {}, std::nullopt},
      {sampler_params(), {{"root", 0}, {"tune", -24}, {"fine", 99.5f}}, std::nullopt},
      {sampler_params(), {{"choke", 8.5f}}, "parameter \"choke\" = 8.5 is not a valid value"},
      {sampler_params(), {{"choke", -0.0f}}, std::nullopt},
      {sampler_params(), {{"a\"b", 0}}, "unknown parameter \"a\\\"b\""},
      // Entries are checked in identifier order: "fine" before "tune".
      {sampler_params(), {{"tune", 30}, {"fine", kNaN}}, "parameter \"fine\" = NaN is not a valid value"},
      {effect_params(EffectKind::Delay), {{"time", 0.5f}}, "parameter \"time\" = 0.5 is not a valid value"},
      {effect_params(EffectKind::Delay),
       {{"time", 1e-7f}},
       "parameter \"time\" = 0.0000001 is not a valid value"},
  };
  for (const Case& c : cases) EXPECT_EQ(param_map_problem(c.table, c.params), c.expected);
}

TEST(Validate, AutomationProblem) {
  // A single project serves all cases, since the check takes it as const and nothing here changes
  // it.
  const Project p = song();
  const auto pan = ParamTarget::channel(ChannelId("ch1"), "pan");
  struct Case {
    ParamTarget target;
    std::vector<AutomationPoint> points;
    // When true, points must lie between 0 and the given length. When false, there is no upper
    // limit.
    bool in_pattern;
    std::optional<std::string> expected;
  };
  // Several inputs also carry a fault that belongs to a later check, which fixes the order:
  // target, number of points, sorting, then position, value and tension of a point. Points at the
  // same position count as sorted. Track 8 is the first one missing, as a new project has tracks 0
  // to 7.
  const Case cases[] = {
      {pan, {}, true, std::nullopt},
      {ParamTarget::channel(ChannelId("ch1"), "volume"),
       {point(-5, 9)},
       false,
       "Channel { channel: ChannelId(\"ch1\"), param: \"volume\" } is not a parameter of this project"},
      {ParamTarget::mixer_track(MixerTrackRef::track(8), "pan"),
       {},
       false,
       "MixerTrack { track: Track(8), param: \"pan\" } is not a parameter of this project"},
      {ParamTarget::mixer_track(MixerTrackRef::master(), "send_0"),
       {},
       false,
       "MixerTrack { track: Master, param: \"send_0\" } is not a parameter of this project"},
      {pan, std::vector<AutomationPoint>(4097, point(-1, 9)), false, "4097 points, at most 4096"},
      {pan, std::vector<AutomationPoint>(4096, point(0, 0)), false, std::nullopt},
      {pan, {point(5, 9), point(4, 9)}, false, "points are not sorted"},
      {pan, {point(0, 0), point(0, 1), point(0, -1)}, true, std::nullopt},
      {pan, {point(3841, 9, 9)}, true, "point at 3841 lies outside"},
      {pan, {point(3841, 0)}, false, std::nullopt},
      {pan, {point(0, 0), point(10, kNaN, 9)}, false, "point value NaN is not a valid pan"},
      {pan, {point(0, 0, -1.0001f)}, false, "point tension -1.0001 is outside -1..=1"},
  };
  for (const Case& c : cases) {
    // 3840 is the pattern length, one bar of 4/4, so the point at 3841 fails in a pattern but
    // passes outside one.
    EXPECT_EQ(automation_problem(p, c.target, c.points, c.in_pattern, 3840), c.expected)
        << c.target.debug_text();
  }
}
