/*
 * Checks MIDI export at two levels. Whole projects go through export_midi, and parse() turns the
 * bytes back into tracks of events with absolute ticks, which are compared with hand-written
 * lists. Slides are tested one level lower: channel_events() takes notes in ticks and returns note
 * and pitch bend events before any bytes exist. The small builders tn, on, off, bend and bv write
 * inputs and expectations for that level. Event order within a tick matters throughout, because
 * most lists are compared whole.
 */
#include "engine/midi.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/fsio.hpp"
#include "engine/tests/fixtures.hpp"

namespace tavrin::engine {
namespace {

// A decoded track event: absolute tick and its bytes (status first; meta events as FF type length data).
struct Msg {
  // The file stores the distance to the previous event; parse() adds these up, so expectations can
  // be written as positions.
  std::int64_t tick = 0;
  std::vector<int> bytes;
  friend bool operator==(const Msg&, const Msg&) = default;
};
struct Smf {
  int format = 0, tracks = 0, division = 0;
  std::vector<std::vector<Msg>> track;
};

// Reads what a well-formed exporter writes and no more. f.at() throws past the end, which fails
// the test. EXPECT is used because ASSERT can only stand in functions that return void.
Smf parse(const std::string& f) {
  Smf s;
  auto u8 = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(f.at(i))); };
  // MIDI files are big-endian: the bytes 03 C0 give 3 * 256 + 192 = 960.
  auto be = [&](std::size_t i, int n) {
    std::uint32_t v = 0;
    for (int k = 0; k < n; ++k)
      v = (v << 8) | static_cast<std::uint32_t>(u8(i + static_cast<std::size_t>(k)));
    return v;
  };
  EXPECT_EQ(f.substr(0, 4), "MThd");
  EXPECT_EQ(be(4, 4), 6u);
  s.format = static_cast<int>(be(8, 2));
  s.tracks = static_cast<int>(be(10, 2));
  s.division = static_cast<int>(be(12, 2));
  // The header is 8 bytes of tag and length plus 6 bytes of content.
  std::size_t p = 14;
  while (p < f.size()) {
    EXPECT_EQ(f.substr(p, 4), "MTrk");
    const std::size_t len = be(p + 4, 4);
    std::size_t i = p + 8;
    const std::size_t end = i + len;
    std::vector<Msg> msgs;
    std::int64_t tick = 0;
    // Variable-length number: seven bits per byte, highest group first, and a set top bit means
    // another byte follows. 87 40 gives 7 * 128 + 64 = 960.
    auto vlq = [&]() {
      std::uint32_t v = 0;
      int b;
      do {
        b = u8(i++);
        v = (v << 7) | static_cast<std::uint32_t>(b & 0x7F);
      } while (b & 0x80);
      return v;
    };
    while (i < end) {
      tick += vlq();
      Msg m{tick, {}};
      // Each event must bring its own status byte; running status is not understood here.
      const int status = u8(i++);
      m.bytes.push_back(status);
      if (status == 0xFF) {
        m.bytes.push_back(u8(i++));
        const std::uint32_t n = vlq();
        // The decoded length is kept as one element, which is how text() and the expected lists
        // write it.
        m.bytes.push_back(static_cast<int>(n));
        for (std::uint32_t k = 0; k < n; ++k) m.bytes.push_back(u8(i++));
      } else {
        const int hi = status & 0xF0;
        // Program change and channel pressure carry one data byte, the other channel messages two.
        const int data = (hi == 0xC0 || hi == 0xD0) ? 1 : 2;
        for (int k = 0; k < data; ++k) m.bytes.push_back(u8(i++));
      }
      msgs.push_back(m);
    }
    // The events must fill the declared track length exactly, neither stopping short nor running
    // over.
    EXPECT_EQ(i, end);
    s.track.push_back(msgs);
    p = end;
  }
  return s;
}

std::vector<int> text(int type, const std::string& t) {
  std::vector<int> v{0xFF, type, static_cast<int>(t.size())};
  // Through unsigned char, so that bytes above 127 match what parse() returns.
  for (char c : t) v.push_back(static_cast<unsigned char>(c));
  return v;
}

// The velocities 0 and 200 are there on purpose: they lie outside the 1 to 127 that a note on may
// carry. Two notes start at the tick where the first one ends, which tests the order of offs and
// ons.
model::Project song() {
  model::Project p = test::project(1, 1, false);
  p.name = "Demo";
  p.channel_mut(0).name = "Lead";
  auto& r = test::row(p, "ch1");
  r.notes = {test::note(0, 480, 60, 100), test::note(480, 480, 64, 0), test::note(480, 240, 67, 200)};
  return p;
}

TEST(Midi, SmallSongBytes) {
  auto bytes = export_midi(song(), {});
  ASSERT_TRUE(bytes.has_value());
  // The length is given because the literal contains zero bytes, at which a plain C string would
  // end.
  const std::string expected_head("MThd\0\0\0\6\0\1\0\2\x03\xC0", 14);
  EXPECT_EQ(bytes->substr(0, 14), expected_head);
  const Smf s = parse(*bytes);
  EXPECT_EQ(s.format, 1);
  EXPECT_EQ(s.tracks, 2);
  EXPECT_EQ(s.division, 960);
  ASSERT_EQ(s.track.size(), 2u);
  // 60,000,000 / 120 bpm = 500000 = 07 A1 20 in hex. The meter's denominator is stored as a power
  // of two, so 4 becomes 2.
  const std::vector<Msg> conductor = {
      {0, text(0x03, "Demo")},
      {0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}},  // 500000 us per quarter
      {0, {0xFF, 0x58, 4, 4, 2, 24, 8}},
      {0, {0xFF, 0x2F, 0}},
  };
  EXPECT_EQ(s.track[0], conductor);
  const std::vector<Msg> lead = {
      {0, text(0x03, "Lead")},
      {0, {0x90, 60, 100}},
      {480, {0x80, 60, 0}},  // note offs come before note ons
                             // at the same tick
      {480, {0x90, 64, 1}},  // velocity 0 is sent as 1
      {480, {0x90, 67, 127}},
      {720, {0x80, 67, 0}},
      {960, {0x80, 64, 0}},
      {960, {0xFF, 0x2F, 0}},
  };
  EXPECT_EQ(s.track[1], lead);
  // Same project, same bytes.
  EXPECT_EQ(*bytes, export_midi(song(), {}).value());
}

TEST(Midi, ConductorTempoAndMeterTable) {
  struct Case {
    double tempo;
    std::uint8_t num, den;
    std::uint32_t us;
    int log2;
  };
  // The tempo field has three bytes, so 16777215 is the slowest value; 0 and NaN end there, and
  // infinity ends at 1. 140 bpm gives 428571 and 999 gives 60060 after rounding. Denominator 0 is
  // written as power 0.
  const Case cases[] = {
      {120, 4, 4, 500000, 2},
      {0, 6, 8, 16777215, 3},
      {std::numeric_limits<double>::quiet_NaN(), 3, 2, 16777215, 1},
      {std::numeric_limits<double>::infinity(), 7, 1, 1, 0},
      {140, 5, 0, 428571, 0},
      {999, 12, 16, 60060, 4},
  };
  for (const Case& c : cases) {
    model::Project p = model::Project::create("T");
    p.tempo_bpm = c.tempo;
    p.meter.numerator = c.num;
    p.meter.denominator = c.den;
    const Smf s = parse(export_midi(p, {}).value());
    ASSERT_EQ(s.tracks, 1);  // no channels: the conductor only
    const auto& t = s.track.at(0);
    // Name, tempo, meter and end of track, in that order; the indexes below depend on it.
    ASSERT_EQ(t.size(), 4u);
    const auto& tempo = t[1].bytes;
    EXPECT_EQ(static_cast<std::uint32_t>((tempo[3] << 16) | (tempo[4] << 8) | tempo[5]), c.us) << c.tempo;
    EXPECT_EQ(t[2].bytes, (std::vector<int>{0xFF, 0x58, 4, c.num, c.log2, 24, 8})) << int{c.den};
  }
}

TEST(Midi, ChannelTracksSoundFontAndMidiChannels) {
  model::Project p = test::project(17, 1, false);
  // Bank 128 does not fit a 7-bit data byte and is sent as 127.
  p.channel_mut(0).instrument =
      model::Instrument(model::Instrument::SoundFont{"factory:gm.sf2", 128, 25, {}});
  p.channel_mut(16).instrument = model::Instrument(model::Instrument::SoundFont{"x.sf2", 3, 200, {}});
  test::row(p, "ch17").notes = {test::note(0, 10, 40, 90)};
  const Smf s = parse(export_midi(p, {}).value());
  // One conductor track plus one for each of the 17 channels, including those without notes.
  ASSERT_EQ(s.tracks, 18);
  // The bank comes before the program change, since a receiver applies the bank when the program
  // arrives.
  EXPECT_EQ(s.track[1],
            (std::vector<Msg>{
                {0, text(0x03, "Chan 1")}, {0, {0xB0, 0, 127}}, {0, {0xC0, 25}}, {0, {0xFF, 0x2F, 0}}}));
  // A synth channel has no bank or program to send, leaving just the name and the end.
  EXPECT_EQ(s.track[2], (std::vector<Msg>{{0, text(0x03, "Chan 2")}, {0, {0xFF, 0x2F, 0}}}));
  // The 17th channel plays on MIDI channel 1 again; program numbers are capped at 127.
  EXPECT_EQ(s.track[17], (std::vector<Msg>{{0, text(0x03, "Chan 17")},
                                           {0, {0xB0, 0, 3}},
                                           {0, {0xC0, 127}},
                                           {0, {0x90, 40, 90}},
                                           {10, {0x80, 40, 0}},
                                           {10, {0xFF, 0x2F, 0}}}));
}

TEST(Midi, RangeKeepsNotesStartingInsideAndCutsEnds) {
  model::Project p = test::project(1, 5, false);
  test::row(p, "ch1").notes = {};
  // The pattern must span all five bars for the later notes to lie inside it.
  p.pattern_mut(0).length_bars = 5;
  test::row(p, "ch1").notes = {test::note(3840 + 3000, 2000, 50),       // bar 2 into bar 3: dropped
                               test::note(2 * 3840, 100, 52),           // bar 3 start
                               test::note(4 * 3840 + 3000, 2000, 54)};  // runs past the range end
  MidiExportOptions o;
  o.range = std::pair<std::int64_t, std::int64_t>{2 * 3840, 5 * 3840};
  const Smf s = parse(export_midi(p, o).value());
  // Ticks count from the start of the range at 7680. The last note starts at 18360, so at 10680
  // here, and its end is cut from 20360 to 19200, which is 11520.
  EXPECT_EQ(s.track[1], (std::vector<Msg>{{0, text(0x03, "Chan 1")},
                                          {0, {0x90, 52, 127}},
                                          {100, {0x80, 52, 0}},
                                          {2 * 3840 + 3000, {0x90, 54, 127}},
                                          {3 * 3840, {0x80, 54, 0}},
                                          {3 * 3840, {0xFF, 0x2F, 0}}}));
}

TEST(Midi, SwingIsKeptUnlessTurnedOff) {
  model::Project p = test::project(1, 1, false);
  p.swing = 1.0f;
  test::row(p, "ch1").notes = {test::note(240, 120, 60)};
  const Smf swung = parse(export_midi(p, {}).value());
  // Full swing delays the off-beat sixteenth at 240 by 80 ticks, a third of a step. Index 1 is the
  // first event after the track name.
  EXPECT_EQ(swung.track[1][1], (Msg{320, {0x90, 60, 127}}));
  MidiExportOptions o;
  o.swing = false;
  const Smf straight = parse(export_midi(p, o).value());
  EXPECT_EQ(straight.track[1][1], (Msg{240, {0x90, 60, 127}}));
}

TEST(Midi, GlideChannelSetsTheBendRangeFirst) {
  model::Project p = test::project(2, 1, false);
  // A slide of 13 semitones does not fit a bend range of 12, so the next size, 24, has to be
  // announced.
  test::row(p, "ch2").notes = {test::note(0, 960, 48), test::note(480, 480, 61, 100, true)};  // 13 semitones
  const Smf s = parse(export_midi(p, {}).value());
  const auto& t = s.track.at(2);
  ASSERT_GT(t.size(), 9u);
  // Controllers 101 and 100 select the bend range, 6 and 38 set it to 24 semitones and 0 cents,
  // and 127 in both closes the selection so that later data entry cannot change it. The low digit
  // 1 is the second MIDI channel. The bend value 8192 is sent as 0 and 64, low seven bits first.
  const std::vector<Msg> head = {{0, text(0x03, "Chan 2")}, {0, {0xB1, 101, 0}},  {0, {0xB1, 100, 0}},
                                 {0, {0xB1, 6, 24}},        {0, {0xB1, 38, 0}},   {0, {0xB1, 101, 127}},
                                 {0, {0xB1, 100, 127}},     {0, {0x91, 48, 127}}, {480, {0xE1, 0, 64}}};
  EXPECT_EQ(std::vector<Msg>(t.begin(), t.begin() + 9), head);
  // The note off precedes the return to centre; the other way round, the pitch would jump while
  // the note still sounds.
  EXPECT_EQ(t[t.size() - 3], (Msg{960, {0x81, 48, 0}}));
  EXPECT_EQ(t[t.size() - 2], (Msg{960, {0xE1, 0, 64}}));  // back to the centre
}

TEST(Midi, PatternChoiceFallsBackToTheFirst) {
  // Zero bars means no clip on the playlist, which the second half of the test needs.
  model::Project p = test::project(1, 0, false);
  test::row(p, "ch1").notes = {test::note(0, 10, 70)};
  MidiExportOptions o;
  o.song = false;
  // No pattern has this id, so the first one is exported.
  o.pattern = "p99";
  Smf s = parse(export_midi(p, o).value());
  EXPECT_EQ(s.track[1].size(), 4u);  // name, on, off, end
  o.song = true;                     // no clips: an empty song
  s = parse(export_midi(p, o).value());
  EXPECT_EQ(s.track[1].size(), 2u);
}

// The velocity is fixed at 100, the same value that on() expects.
TickNote tn(std::int64_t start, std::int64_t end, std::uint8_t pitch, bool slide = false) {
  return TickNote{0, start, end, pitch, 100, slide};
}
MidiEv bend(std::int64_t t, std::uint16_t v) {
  return {t, MidiEv::Kind::Bend, v, 0};
}
MidiEv on(std::int64_t t, std::uint16_t p) {
  return {t, MidiEv::Kind::NoteOn, p, 100};
}
MidiEv off(std::int64_t t, std::uint16_t p) {
  return {t, MidiEv::Kind::NoteOff, p, 0};
}
// Maps an offset in semitones to the 14-bit bend value: 0 gives 8192, +2 in a range of 12 gives
// 9557. A full bend up would be 16384 and is clamped to 16383.
std::uint16_t bv(double offset, double range) {
  return static_cast<std::uint16_t>(std::clamp(std::round(offset / range * 8192.0 + 8192.0), 0.0, 16383.0));
}

TEST(Midi, OctaveSlideBendsTheHeldNote) {
  // The slide note gets no note on of its own; it only bends the note already sounding.
  const ChannelEvents c = channel_events({tn(0, 480, 60), tn(240, 480, 72, true)});
  EXPECT_EQ(c.bend_range, 12);
  std::vector<MidiEv> want = {on(0, 60)};
  // One bend every 30 ticks from 240 to 450, following a straight line to +12.
  for (std::int64_t x = 240; x < 480; x += 30) want.push_back(bend(x, bv(12.0 * (x - 240) / 240.0, 12)));
  // The last bend comes one tick before the end, at 479, since at 480 the note stops and the bend
  // returns to centre.
  want.push_back(bend(479, bv(12.0 * 239 / 240.0, 12)));
  want.push_back(off(480, 60));
  want.push_back(bend(480, 8192));
  EXPECT_EQ(c.events, want);
}

TEST(Midi, SlideLongerThanTheHeldNoteExtendsIt) {
  // The held note would end at 100, in the middle of a glide that runs from 50 to 200.
  const ChannelEvents c = channel_events({tn(0, 100, 60), tn(50, 200, 62, true)});
  ASSERT_FALSE(c.events.empty());
  EXPECT_EQ(c.events.front(), on(0, 60));
  // the note off moves to the slide note's end, where the bend returns to centre
  EXPECT_EQ(c.events[c.events.size() - 2], off(200, 60));
  EXPECT_EQ(c.events.back(), bend(200, 8192));
  // 149 of the glide's 150 ticks are done here, so the offset is just under +2.
  EXPECT_EQ(c.events[c.events.size() - 3], bend(199, bv(2.0 * 149 / 150.0, 12)));
}

TEST(Midi, BendRangeChoice) {
  struct Case {
    int interval;
    int range;
    std::uint16_t last;  // the value one tick before the end
  };
  // The smallest of 12, 24 and 48 that covers the interval is chosen, in either direction: 13
  // needs 24 and 30 needs 48. Beyond 48 the range stays at 48.
  for (const Case& c : {Case{12, 12, 0}, Case{-12, 12, 0}, Case{13, 24, 0}, Case{24, 24, 0}, Case{30, 48, 0},
                        Case{60, 48, 16383}, Case{-60, 48, 0}}) {
    const ChannelEvents e =
        channel_events({tn(0, 960, 64), tn(0, 960, static_cast<std::uint8_t>(64 + c.interval), true)});
    // The slide starts with the held note: slides sort first within a tick, so nothing sounds yet.
    EXPECT_EQ(e.bend_range, 0) << c.interval;
    // Starting the slide one tick later gives it a sounding note to bend.
    const ChannelEvents g =
        channel_events({tn(0, 960, 64), tn(1, 961, static_cast<std::uint8_t>(64 + c.interval), true)});
    EXPECT_EQ(g.bend_range, c.range) << c.interval;
    if (std::abs(c.interval) > 48) {
      ASSERT_GE(g.events.size(), 3u);
      // The third event from the end is the last bend, before the note off and the return to
      // centre. An interval of 60 exceeds the range of 48, so the value rests at its limit.
      EXPECT_EQ(g.events[g.events.size() - 3].value, c.interval > 0 ? 16383 : 0);
    }
  }
}

TEST(Midi, SecondSlideStartsFromTheValueReached) {
  // Glide 0 -> +4 over 0..300; a second slide at 150 (offset 2 reached) aims at +7.
  // (slides sort first within a tick, so the held note starts one tick earlier to be sounding at 0)
  const ChannelEvents d = channel_events({tn(-1, 100, 60), tn(0, 300, 64, true), tn(150, 450, 67, true)});
  EXPECT_EQ(d.bend_range, 12);
  std::vector<MidiEv> bends;
  for (const MidiEv& e : d.events)
    if (e.kind == MidiEv::Kind::Bend) bends.push_back(e);
  // first glide: 0, 30, ..., 120, then one at 149 (cut by the second glide's start)
  ASSERT_GE(bends.size(), 7u);
  EXPECT_EQ(bends[0], bend(0, 8192));
  EXPECT_EQ(bends[4], bend(120, bv(4.0 * 120 / 300, 12)));
  EXPECT_EQ(bends[5], bend(149, bv(4.0 * 149 / 300, 12)));
  // Halfway through the first glide the offset is 4 * 150 / 300 = 2. Starting again from 0 would
  // be heard as a jump.
  EXPECT_EQ(bends[6], bend(150, bv(2.0, 12)));  // the second glide starts from the value reached
  EXPECT_EQ(bends.back(), bend(450, 8192));
  // The closing bend is the last event of all, so the note off comes before it.
  EXPECT_EQ(d.events.back(), bend(450, 8192));
}

TEST(Midi, PlainNoteWhileBentResetsBeforeItsNoteOn) {
  // The held note stays bent after the glide ends at 100, because it sounds until 1000.
  const ChannelEvents c = channel_events({tn(0, 1000, 60), tn(10, 100, 62, true), tn(500, 600, 65)});
  // at 500 the bend sits at +2: reset to centre, then the new note
  std::vector<MidiEv> at500;
  for (const MidiEv& e : c.events)
    if (e.tick == 500) at500.push_back(e);
  // Pitch bend acts on the whole MIDI channel: without the reset the new note 65 would sound two
  // semitones too high.
  EXPECT_EQ(at500, (std::vector<MidiEv>{bend(500, 8192), on(500, 65)}));
  // the glide ended at 100 (reached +2), the last bend before the reset is at its end
  bool has100 = false;
  for (const MidiEv& e : c.events) has100 |= e == bend(100, bv(2.0, 12));
  EXPECT_TRUE(has100);
}

TEST(Midi, SlideWithNothingSoundingProducesNothing) {
  // The first note has been over for 100 ticks when the slide begins.
  const ChannelEvents c = channel_events({tn(0, 100, 60), tn(200, 300, 62, true)});
  EXPECT_EQ(c.events, (std::vector<MidiEv>{on(0, 60), off(100, 60)}));
  // A range of 0 means that the channel never bends.
  EXPECT_EQ(c.bend_range, 0);
}

TEST(Midi, WriteFileThroughTemporary) {
  // The process id keeps test programs that run at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("tavrin-midi-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "song.mid";
  ASSERT_TRUE(write_midi_file(path, song(), {}).has_value());
  // The file must hold exactly what export_midi returns for an equal project.
  EXPECT_EQ(base::read_file(path).value(), export_midi(song(), {}).value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::engine
