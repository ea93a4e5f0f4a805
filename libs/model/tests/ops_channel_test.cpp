// Song settings, channel and instrument operations.
#include <gtest/gtest.h>

#include <cmath>

#include "model/ops.hpp"
#include "ops_test_util.hpp"

namespace tavrin::model {
namespace {

using testing::fails;
using testing::fields;
using testing::ok;
using testing::row;
using testing::song;
using testing::spec;

const ChannelId ch1("ch1");

TEST(OpsChannel, SetProjectClampsAndChecksTheMeter) {
  Project p = song();
  // Fields not named in the initializer stay absent and leave the song's value as it is. The tempo
  // is held to 20 to 999, so 1000 is applied as 999, and the warning reports both numbers.
  const Outcome o = ok(p, op::SetProject{.tempo_bpm = 1000});
  EXPECT_EQ(p.tempo_bpm, 999);
  ASSERT_EQ(o.warnings.size(), 1U);
  EXPECT_EQ(o.warnings[0].requested, 1000.0);
  EXPECT_EQ(o.warnings[0].applied, 999.0);
  ok(p, op::SetProject{.tempo_bpm = 10});
  EXPECT_EQ(p.tempo_bpm, 20);
  EXPECT_EQ(fields(ok(p, op::SetProject{.swing = 2.0F})), std::vector<std::string>{"swing"});

  const std::string meter_error =
      " is not supported: the numerator must be 1..=32 and the denominator one of 1, 2, 4, 8, 16";
  // An unsupported meter is refused outright, unlike tempo and swing, which are corrected with a
  // warning.
  EXPECT_EQ(fails(p, op::SetProject{.meter = Meter{7, 3}}), "meter: 7/3" + meter_error);
  EXPECT_EQ(fails(p, op::SetProject{.meter = Meter{0, 4}}), "meter: 0/4" + meter_error);
  EXPECT_EQ(fails(p, op::SetProject{.meter = Meter{33, 4}}), "meter: 33/4" + meter_error);
  // Both fields are bad, and the tempo's error is the one reported. NaN cannot be clamped to a
  // range, so it is an error and not a warning.
  EXPECT_EQ(fails(p, op::SetProject{.tempo_bpm = std::nan(""), .meter = Meter{7, 3}}),
            "tempo_bpm: not a number");
  ok(p, op::SetProject{.meter = Meter{5, 16}});
  EXPECT_EQ(p.meter, (Meter{5, 16}));
}

TEST(OpsChannel, MeterChangeRefitsPatternsAndDoesNotBringContentBack) {
  Project p = song();
  // A 4/4 bar has 3840 ticks and a 3/4 bar 2880. The note at 3000 starts beyond the new end and is
  // dropped; the one from 2500 to 3000 is cut to 2880 - 2500 = 380 ticks; the one at 0 is
  // untouched.
  ok(p, op::AddNotes{PatternId("p1"), ch1, {spec(60, 0, 100), spec(61, 3000, 500), spec(62, 2500, 500)}});
  EXPECT_TRUE(ok(p, op::SetProject{.meter = Meter{4, 4}}).warnings.empty());
  const Outcome o = ok(p, op::SetProject{.meter = Meter{3, 4}});
  EXPECT_EQ(o.warnings.at(0).message,
            "pattern p1: dropped 1 notes and 0 steps beyond the new end, shortened 1 notes");
  // Going back to 4/4 makes the room again but not the content: two notes remain, and the
  // shortened one keeps its 380 ticks.
  ok(p, op::SetProject{.meter = Meter{4, 4}});
  const auto& notes = row(p, 0, "ch1")->notes;
  ASSERT_EQ(notes.size(), 2U);
  EXPECT_EQ(notes[1].length, 380);
}

TEST(OpsChannel, SetKeyReducesTheTonic) {
  Project p = song();
  // The tonic is taken modulo 12, so 14 becomes 2.
  ok(p, op::SetKey{Key{14, KeyMode::Dorian}});
  EXPECT_EQ(p.key, (Key{2, KeyMode::Dorian}));
  // An operation without a key clears the one that was set.
  ok(p, op::SetKey{});
  EXPECT_FALSE(p.key.has_value());
}

TEST(OpsChannel, AddChannelRoutesColoursAndPlaces) {
  Project p = song(3);
  const Outcome o = ok(p, op::AddChannel{"Lead", Instrument::synth(), std::nullopt, std::nullopt, 99});
  // Index 99 is past the end of three channels, so the new one goes last, at index 3, with a
  // warning.
  EXPECT_EQ(fields(o), std::vector<std::string>{"index"});
  EXPECT_EQ(p.channels[3]->id.text(), "ch4");
  // No mixer track was asked for, and the fourth channel is routed to track 3.
  EXPECT_EQ(p.channels[3]->mixer_track, 3U);
  EXPECT_EQ(o.touched, std::vector<ObjectRef>{ObjectRef::channel(ChannelId("ch4"))});
  ok(p, op::AddChannel{"First", Instrument::synth(), Color(1), 50, 0});
  EXPECT_EQ(p.channels[0]->name, "First");
  EXPECT_EQ(p.channels[0]->color, Color(1));
  // The requested track 50 is brought down to 7, the last one of the mixer.
  EXPECT_EQ(p.channels[0]->mixer_track, 7U);

  // Moving the counter by hand reaches a higher channel number without adding the channels in
  // between. No colour is asked for below, so the operation picks one.
  p.ids.channel = 10;
  ok(p, op::AddChannel{"Ten", Instrument::synth(), std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(p.channels.back()->color, Color(0xe6bd72));
  // ch1 sits at index 1 now because "First" was placed in front of it.
  EXPECT_EQ(p.channels[1]->color, Color(0xe9957d));  // ch1
}

TEST(OpsChannel, ChannelLimitIssuesNoIdentifier) {
  Project p = song();
  while (p.channels.size() < 128) p.channels.push_back(*p.channels[0]);
  // The copies above were pushed straight into the list, so the counter has not moved with them.
  // The refused add must leave it alone too, or a failed operation would use up an identifier.
  const auto counter = p.ids.channel;
  EXPECT_EQ(fails(p, op::AddChannel{"x", Instrument::synth()}), "too many channels: the limit is 128");
  EXPECT_EQ(p.ids.channel, counter);
}

TEST(OpsChannel, SetChannelClampsAndLeavesAbsentFields) {
  Project p = song();
  // A full copy, so the comparison below covers every field that takes part in Channel's equality.
  const Channel before = *p.channels[0];
  ok(p, op::SetChannel{ch1});
  EXPECT_EQ(*p.channels[0], before);
  // Each of the three values is out of range and is clamped with its own warning: gain 12 to 6,
  // pan -2 to -1, mixer track 20 to 7.
  const Outcome o = ok(p, op::SetChannel{.channel = ch1, .gain_db = 12, .pan = -2, .mixer_track = 20});
  EXPECT_EQ(fields(o), (std::vector<std::string>{"gain_db", "pan", "mixer_track"}));
  EXPECT_EQ(p.channels[0]->gain_db, 6);
  EXPECT_EQ(p.channels[0]->pan, -1);
  EXPECT_EQ(p.channels[0]->mixer_track, 7U);
  EXPECT_EQ(fails(p, op::SetChannel{.channel = ch1, .pan = std::nanf("")}), "pan: not a number");
  EXPECT_EQ(fails(p, op::SetChannel{ChannelId("ch9")}), "no channel \"ch9\"");
}

TEST(OpsChannel, MoveChannel) {
  Project p = song(3);
  // Moving a channel to the place it already has succeeds and still reports it as touched.
  EXPECT_EQ(ok(p, op::MoveChannel{ch1, 0}).touched, std::vector<ObjectRef>{ObjectRef::channel(ch1)});
  // Index 10 is clamped to 2, the last of three places; ch2 then slides down to the front.
  EXPECT_EQ(fields(ok(p, op::MoveChannel{ch1, 10})), std::vector<std::string>{"index"});
  EXPECT_EQ(p.channels[2]->id, ch1);
  EXPECT_EQ(p.channels[0]->id.text(), "ch2");
}

TEST(OpsChannel, InstrumentParams) {
  Project p = song();
  // An empty set of parameters is accepted, and the channel still counts as touched.
  EXPECT_EQ(ok(p, op::SetInstrumentParams{ch1, {}}).touched, std::vector<ObjectRef>{ObjectRef::channel(ch1)});
  ok(p, op::SetInstrumentParams{ch1, {{"flt_cutoff", 1000.0F}}});
  // The second call merges into the stored parameters, so flt_cutoff from the first is still there
  // below.
  ok(p, op::SetInstrumentParams{ch1, {{"osc1_wave", 2.0F}}});
  EXPECT_EQ(p.channels[0]->instrument.params().at("flt_cutoff"), 1000.0F);
  EXPECT_EQ(p.channels[0]->instrument.params().at("osc1_wave"), 2.0F);
  EXPECT_EQ(fails(p, op::SetInstrumentParams{ch1, {{"cutof", 1.0F}}}),
            "the instrument of channel ch1 has no parameter \"cutof\"");
  // The same misspelt name is also refused inside a whole instrument, but there the message names
  // the synth and not the channel.
  EXPECT_EQ(fails(p, op::SetInstrument{ch1, Instrument(Instrument::SynthPatch{"x", {{"cutof", 1.0F}}})}),
            "the synth has no parameter \"cutof\"");
}

TEST(OpsChannel, RemoveChannelRemovesItsRows) {
  Project p = song(2);
  ok(p, op::AddPattern{});
  ok(p, op::AddPattern{});
  // ch1 gets notes in p1 and p3 but none in p2, so p2 must be missing from the touched list below.
  for (const char* pat : {"p1", "p3"}) ok(p, op::AddNotes{PatternId(pat), ch1, {spec(60, 0, 10)}});
  ok(p, op::AddNotes{PatternId("p1"), ChannelId("ch2"), {spec(60, 0, 10)}});
  const Outcome o = ok(p, op::RemoveChannel{ch1});
  EXPECT_EQ(o.touched, (std::vector<ObjectRef>{ObjectRef::channel(ch1), ObjectRef::pattern(PatternId("p1")),
                                               ObjectRef::pattern(PatternId("p3"))}));
  // row gives a null pointer when the pattern has no row for the channel; the row of ch2 in the
  // same pattern must survive.
  EXPECT_EQ(row(p, 0, "ch1"), nullptr);
  EXPECT_NE(row(p, 0, "ch2"), nullptr);
  EXPECT_EQ(p.channels.size(), 1U);
}

}  // namespace
}  // namespace tavrin::model
