/*
 * Checks how a project is turned into a playable Plan. Each test but the first, which covers only
 * the tick and tempo arithmetic, edits a fixture project. expand_pattern and expand_song then give
 * its notes in ticks, while compile gives events in frames together with the mixer order, the
 * sidechain flags and the instrument keys. Most expected numbers rest on 960 ticks per beat, so a
 * sixteenth step is 240 ticks and a 4/4 bar 3840; at 120 BPM and 48000 Hz one tick is 25 frames.
 */
#include "engine/plan.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "engine/time.hpp"
#include "fixtures.hpp"

namespace tavrin::engine {
namespace {

using test::note;
using test::project;
using test::row;
using test::steps;

TEST(EngineTime, TicksToSamples) {
  // One beat at 120 BPM lasts 0.5 s, hence 24000 frames at 48000 Hz; the next line takes four
  // beats, 2 s, at 44100 Hz.
  EXPECT_EQ(tick_to_sample(960, 120.0, 48000), 24000);
  EXPECT_EQ(tick_to_sample(3840, 120.0, 44100), 88200);
  EXPECT_EQ(sample_to_tick(24000, 120.0, 48000), 960);
  EXPECT_EQ(sanitize_tempo(0.0), 120.0);
  EXPECT_EQ(sanitize_tempo(std::nan("")), 120.0);
  EXPECT_EQ(sanitize_tempo(-5.0), 120.0);
  // Huge tick values saturate instead of overflowing.
  EXPECT_EQ(tick_to_sample(INT64_MAX, 20.0, 768000), INT64_MAX);
  EXPECT_EQ(tick_to_sample(INT64_MIN, 20.0, 768000), INT64_MIN);
  // At 999 BPM and 1000 Hz a sample spans 960 * 999 / 60 / 1000 = 15.984 ticks, so this direction
  // can overflow too.
  EXPECT_EQ(sample_to_tick(INT64_MAX, 999.0, 1000), INT64_MAX);
}

TEST(Plan, CompilesTempoRateAndMeter) {
  auto p = project(1, 1);
  p.tempo_bpm = 0.0;
  Plan plan = compile(p, 48000, std::nullopt);
  // The plan holds the corrected tempo, not the project's 0, and plan.sample converts with it.
  EXPECT_EQ(plan.tempo_bpm, 120.0);
  EXPECT_EQ(plan.sample(960), 24000);
  // A rate of 0 is raised to 1.
  EXPECT_EQ(compile(p, 0, std::nullopt).sample_rate, 1u);
}

TEST(Plan, FourOnTheFloorStartsAtExactFrames) {
  auto p = project(1, 1);
  steps(p, "ch1", {0, 4, 8, 12});
  Plan plan = compile(p, 48000, std::nullopt);
  std::vector<std::int64_t> starts;
  for (const auto& e : plan.song.events) starts.push_back(e.start);
  // Four steps are 4 * 240 = 960 ticks, or 24000 frames, between hits.
  EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 24000, 48000, 72000}));
  EXPECT_EQ(plan.song.length, 96000);
  EXPECT_EQ(plan.pattern.events.size(), 4u);
  EXPECT_TRUE(plan.pattern.loop_on);
  // The loop end is in frames: one bar of 3840 ticks * 25.
  EXPECT_EQ(plan.pattern.loop_end, 96000);
}

TEST(Plan, SwingWarpsOffbeatSixteenths) {
  struct Case {
    float swing;
    int step;
    std::int64_t start;
  };
  // Full swing delays every second sixteenth by 80 ticks, so 0.5 moves step 1 from 240 to 280 and
  // 1.0 moves step 3 from 720 to 800. A swing of 2.0 counts as 1.0, and step 0 stays put.
  for (const Case c :
       {Case{0.5f, 1, 280}, Case{0.5f, 0, 0}, Case{2.0f, 1, 320}, Case{0.0f, 1, 240}, Case{1.0f, 3, 800}}) {
    auto p = project(1, 1);
    p.swing = c.swing;
    steps(p, "ch1", {c.step});
    auto notes = expand_pattern(p, "p1");
    // ASSERT rather than EXPECT, since notes[0] is read next.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].start, c.start) << c.swing << " step " << c.step;
  }
}

TEST(Plan, PatternNotesDropOutOfRangeAndClampValues) {
  auto p = project(1, 1);
  auto& r = row(p, "ch1");
  // The first three are dropped: one starts at the pattern's end, one has no length, one starts
  // before 0. The last stays, its pitch 200 lowered to 127 and its velocity 0 raised to 1.
  r.notes = {note(3840, 100), note(10, 0), note(-5, 100), note(100, 50, 200, 0)};
  r.steps = {model::Step{true, 0}};
  auto notes = expand_pattern(p, "p1");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].start, 0);
  EXPECT_EQ(notes[0].velocity, 1);  // step with velocity 0
  EXPECT_EQ(notes[1].start, 100);
  EXPECT_EQ(notes[1].pitch, 127);
  EXPECT_EQ(notes[1].velocity, 1);
  // A note of absurd length under swing saturates instead of overflowing.
  p.swing = 1.0f;
  r.notes = {note(240, INT64_MAX)};
  notes = expand_pattern(p, "p1");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].end, 3840);  // cut at the pattern's end
  p.swing = 0.0f;
  // A meter of 0/0 makes every pattern 0 ticks long: nothing plays.
  p.meter = model::Meter{0, 0};
  EXPECT_TRUE(expand_pattern(p, "p1").empty());
  EXPECT_TRUE(expand_song(p).empty());
}

TEST(Plan, ClipsRepeatCutAndMute) {
  auto p = project(1, 0);
  row(p, "ch1").notes = {note(0, 960), note(2880, 1920)};  // the second crosses the pattern end
  auto clip = [](std::string id, std::size_t track, std::int64_t start, std::int64_t length) {
    model::PatternClip c;
    c.id = model::ClipId(id);
    c.pattern = model::PatternId("p1");
    c.track = track;
    c.start = start;
    c.length = length;
    return c;
  };
  p.playlist.clips = {clip("c1", 0, 0, 7680)};
  auto song = expand_song(p);
  // Two passes of the 3840-tick pattern fit in 7680 ticks, giving starts 0, 2880, 3840 and 6720.
  // The last would end at 8640.
  ASSERT_EQ(song.size(), 4u);
  EXPECT_EQ(song[1].start, 2880);
  EXPECT_EQ(song[1].end, 4800);  // runs past the repetition, not cut there
  EXPECT_EQ(song[2].start, 3840);
  EXPECT_EQ(song[3].end, 7680);  // cut at the clip end

  p.playlist.clips = {clip("c1", 0, 0, 1920)};
  song = expand_song(p);
  // The note at 2880 starts after the clip's end at 1920, so it is left out rather than shortened.
  ASSERT_EQ(song.size(), 1u);

  p.playlist.clips = {clip("c1", 0, 0, 3000)};
  song = expand_song(p);
  // Here it starts inside the clip and keeps only 120 ticks.
  ASSERT_EQ(song.size(), 2u);
  EXPECT_EQ(song[1].end, 3000);

  p.playlist.tracks[1].mute = true;
  p.playlist.clips = {clip("c1", 0, 0, 3840), clip("c2", 1, 3840, 3840), clip("c3", 99, 7680, 3840)};
  Plan plan = compile(p, 48000, std::nullopt);
  EXPECT_EQ(plan.song.events.size(), 4u);           // c1 and c3 (track beyond the list plays)
  EXPECT_EQ(plan.song.length, plan.sample(11520));  // the muted clip still counts for the length
}

// A clip of absurd length must not expand into unbounded memory or overflow its repetition counter.
TEST(Plan, HugeClipExpansionIsBounded) {
  auto p = project(1, 0);
  steps(p, "ch1", {0});
  model::PatternClip c;
  c.id = model::ClipId("c1");
  c.pattern = model::PatternId("p1");
  // Start plus length exceeds the int64 range for this clip; the second one, from 0, would repeat
  // its pattern about 10^15 times.
  c.start = INT64_MAX - 10;
  c.length = INT64_MAX;
  p.playlist.clips = {c};
  c.start = 0;
  c.length = INT64_MAX / 2;
  p.playlist.clips.push_back(c);
  const auto song = expand_song(p);
  EXPECT_LE(song.size(), 4'000'000u);
  EXPECT_GT(song.size(), 0u);
  Plan plan = compile(p, 48000, std::nullopt);
  EXPECT_EQ(plan.song.length, INT64_MAX);
}

TEST(Plan, EmptyProjectAndMissingPattern) {
  auto p = project(1, 0);
  Plan plan = compile(p, 48000, std::string("nope"));
  EXPECT_TRUE(plan.song.events.empty());
  EXPECT_EQ(plan.song.length, 0);
  // An unknown pattern id falls back to the project's p1; only with no patterns at all is the id
  // empty and the loop off.
  EXPECT_EQ(plan.pattern_id, std::optional<std::string>("p1"));
  p.patterns.clear();
  plan = compile(p, 48000, std::nullopt);
  EXPECT_FALSE(plan.pattern_id);
  EXPECT_FALSE(plan.pattern.loop_on);
}

TEST(Plan, RoutingOrderBreaksCyclesAndDropsBackwardRoutes) {
  auto p = project(0, 0);
  p.mixer.tracks.resize(4);
  // 0 -> 1 -> 2, send 2 -> 0 (a cycle)
  p.track_mut(0).output = 1;
  p.track_mut(1).output = 2;
  p.track_mut(2).sends = {model::MixerSend{0, -6.0f, false}};
  Plan plan = compile(p, 48000, std::nullopt);
  // Strip 3, which nothing feeds, comes first, and the cycle is entered at 0. That leaves the send
  // from 2 to 0 pointing at a strip already mixed.
  EXPECT_EQ(plan.order, (std::vector<std::uint16_t>{3, 0, 1, 2}));
  EXPECT_TRUE(plan.strips[0].output_valid);
  EXPECT_TRUE(plan.strips[1].output_valid);
  EXPECT_TRUE(plan.strips[2].sends.empty());  // points backward: dropped

  auto q = project(0, 0);
  q.mixer.tracks.resize(4);
  q.track_mut(3).output = 0;
  q.track_mut(1).output = 0;
  plan = compile(q, 48000, std::nullopt);
  EXPECT_EQ(plan.order, (std::vector<std::uint16_t>{1, 2, 3, 0}));
  // Bit n stands for strip n: strips 1 and 3 feed strip 0, so 2 + 8.
  EXPECT_EQ(plan.strips[0].feeding, 0b1010u);
  EXPECT_EQ(plan.strips[1].downstream, 0b0001u);
}

TEST(Plan, SidechainValidOnlyWhenSourceComesFirst) {
  for (bool forward : {true, false}) {
    auto p = project(0, 0);
    p.mixer.tracks.resize(2);
    model::EffectSlot comp;
    comp.id = model::EffectId("fx1");
    comp.kind = model::EffectKind::Compressor;
    // The parameter counts from one: 2 means strip index 1.
    comp.params["sidechain"] = 2.0f;  // track 1
    p.track_mut(0).effects = {comp};
    if (forward)
      p.track_mut(1).output = 0;
    else
      p.track_mut(0).output = 1;
    Plan plan = compile(p, 48000, std::nullopt);
    // The compressor on strip 0 can use strip 1's signal only if strip 1 is mixed earlier. Routing
    // 1 into 0 ensures that; routing 0 into 1 reverses the order, and strip 1 is then not marked
    // as a source either.
    EXPECT_EQ(plan.effects[0].sidechain_valid, forward);
    EXPECT_EQ(plan.strips[1].sidechain_source, forward);
  }
}

TEST(Plan, ChannelsKeysAndChoke) {
  auto p = project(3, 0);
  p.channels[0].mut().instrument = model::Instrument(model::Instrument::Sampler{"a.wav", {{"choke", 3.7f}}});
  p.channels[1].mut().instrument = model::Instrument(model::Instrument::SoundFont{"gm.sf2", 1, 2, {}});
  p.channels[2].mut().mixer_track = 99;
  Plan plan = compile(p, 48000, std::nullopt);
  // The fractional choke value 3.7 is cut to 3, not rounded to 4.
  EXPECT_EQ(plan.channels[0].choke, 3);
  EXPECT_EQ(plan.channels[0].key, InstrumentKey(SampleKey{"a.wav"}));
  EXPECT_EQ(plan.channels[1].key, InstrumentKey(SoundFontKey{"gm.sf2", 1, 2}));
  // Mixer track 99 does not exist, so the channel is marked unrouted instead of compile failing.
  EXPECT_FALSE(plan.channels[2].routed);
}

}  // namespace
}  // namespace tavrin::engine
