/*
 * Checks the song model through its public calls: reading and writing keys, pitches and colours,
 * the defaults of a new project, and the lookups and figures worked out from it. Project tests
 * start from Project::create and reach records through the calls ending in _mut, which copy a
 * record first when another Project still shares it. The snapshot tests rest on that rule: they
 * copy a Project, edit one side and then compare addresses as well as values. The last tests pin
 * the texts, equality and tags of the small value types.
 */
#include "model/project.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/text.hpp"

using namespace tavrin::model;

// ---------------------------------------------------------------------------------------------------
// Keys, pitches and colours

TEST(Keys, ReadsKeyTexts) {
  struct Case {
    const char* text;
    const char* written;
  };
  // Each row reads text and writes it back in one fixed spelling. The tonic is kept as a number,
  // so G# and Ab are both 8 and come out as Ab, while Db comes out as C# and Cb wraps from 0 down
  // to 11, B. Case is ignored, which is why "CM" is minor and not major. Space around the text,
  // U+3000 included, is dropped, and inside a mode name one hyphen or underscore counts as a
  // space.
  const Case cases[] = {
      {"A minor", "A minor"},
      {"a minor", "A minor"},
      {"Am", "A minor"},
      {"am", "A minor"},
      {"A min", "A minor"},
      {"  A   minor  ", "A minor"},
      {"\u3000A minor\u3000", "A minor"},
      {"CM", "C minor"},
      {"Cmaj", "C major"},
      {"C", "C major"},
      {"G# minor", "Ab minor"},
      {"Db major", "C# major"},
      {"Cb major", "B major"},
      {"E#", "F major"},
      {"C\u266F dorian", "C# dorian"},
      {"B\u266D lydian", "Bb lydian"},
      {"C harmonic-minor", "C harmonic minor"},
      {"C harmonic_minor", "C harmonic minor"},
      {"c HARMONIC MINOR", "C harmonic minor"},
      {"F# dorian", "F# dorian"},
      {"Eb major", "Eb major"},
      {"D minor pentatonic", "D minor pentatonic"},
      {"G chromatic", "G chromatic"},
  };
  for (const auto& c : cases) {
    auto k = Key::from_str(c.text);
    // ASSERT leaves the test on failure, since the next line reads through k, which holds no key
    // then. The message, with k.error(), is evaluated only when the check fails.
    ASSERT_TRUE(k) << c.text << ": " << k.error();
    EXPECT_EQ(k->str(), c.written) << c.text;
  }
  // Tonics count semitones up from C = 0, so A is 9. This checks the stored value, which the text
  // comparisons above can't show.
  EXPECT_EQ(*Key::from_str("A minor"), (Key{9, KeyMode::Minor}));
}

TEST(Keys, RefusesOtherTexts) {
  // Near misses of accepted texts. A hyphen may join the words of a mode but not the tonic to the
  // mode, one accidental is the limit, and a mode name may not hold two spaces in a row although
  // any gap after the tonic is fine. Ionian and aeolian are not taken as other names for major and
  // minor.
  const char* cases[] = {"A-minor", "Bbb",    "C harmonic  minor", "C ionian", "C aeolian", "H major",
                         "",        " minor", "C minor x"};
  for (const char* text : cases) {
    auto k = Key::from_str(text);
    ASSERT_FALSE(k) << text;
    // The error quotes the text as it was given, with the leading space of " minor" still there.
    EXPECT_EQ(k.error(), tavrin::base::quoted(text) + " is not a key like \"A minor\" or \"F# dorian\"");
  }
  // Spelled out in full so that the message is also pinned without the help of quoted().
  EXPECT_EQ(Key::from_str("H major").error(), "\"H major\" is not a key like \"A minor\" or \"F# dorian\"");
  // A tonic beyond 11 (only possible outside key texts) is written modulo 12.
  EXPECT_EQ((Key{14, KeyMode::Blues}).str(), "D blues");
}

TEST(Keys, PitchClasses) {
  // The result pairs the pitch class with the rest of the text that was not read. For "c#4" that
  // is C = 0 plus 1 for the sharp, and "4" is left for the caller.
  auto c = parse_pitch_class("c#4");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->first, 1);
  EXPECT_EQ(c->second, "4");
  auto e = parse_pitch_class("Eb");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->first, 3);
  EXPECT_EQ(e->second, "");
  // Accidentals wrap within the octave: B# is 11 + 1 = 12, so 0, and Cb is 0 - 1, so 11.
  EXPECT_EQ(parse_pitch_class("B#")->first, 0);
  EXPECT_EQ(parse_pitch_class("Cb")->first, 11);
  // One accidental is read at most; the second sharp stays in the rest, and the caller has to
  // refuse it.
  EXPECT_EQ(parse_pitch_class("D##")->second, "#");
  EXPECT_FALSE(parse_pitch_class("x"));
  EXPECT_FALSE(parse_pitch_class(""));
  // A sharp sign with no letter before it is no pitch class.
  EXPECT_FALSE(parse_pitch_class("\u266F"));
}

TEST(Keys, PitchTexts) {
  // The name comes from p % 12 and the octave from p / 12 - 1. For 60 that is remainder 0 and 5 -
  // 1, so C4; for 255 it is remainder 3 and 21 - 1, so D#20. Values above 127 are written by the
  // same rule and not clamped. Sharps are used throughout, so class 3 is D# here but Eb in a key
  // text.
  const std::pair<int, const char*> cases[] = {{60, "C4"},  {61, "C#4"},  {21, "A0"}, {0, "C-1"},
                                               {127, "G9"}, {59, "B3"},   {69, "A4"}, {12, "C0"},
                                               {11, "B-1"}, {255, "D#20"}};
  for (auto [p, text] : cases) EXPECT_EQ(pitch_text(static_cast<Pitch>(p)), text) << p;
}

TEST(Colors, ReadsAndWrites) {
  // The hash and the letter case are optional on reading, but writing gives one form: a hash and
  // six lower-case digits.
  for (const char* text : {"#7fabda", "7fabda", "#7FABDA", "7FaBdA"}) {
    auto c = Color::from_str(text);
    ASSERT_TRUE(c) << text;
    EXPECT_EQ(c->rgb, 0x7fabdau);
    EXPECT_EQ(c->str(), "#7fabda");
  }
  // Small values are padded with zeros to six digits.
  EXPECT_EQ(Color(1).str(), "#000001");
  EXPECT_EQ(Color(0xffffff).str(), "#ffffff");
  for (const char* text :
       {"#7fabd", "#7fabdaa", "", "#", " #7fabda", "#7fabda ", "#+7fabd", "##7fabd", "0x7fab"}) {
    auto c = Color::from_str(text);
    ASSERT_FALSE(c) << text;
    EXPECT_EQ(c.error(), tavrin::base::quoted(text) + " is not a colour like #7fabda");
  }
}

// ---------------------------------------------------------------------------------------------------
// The document

TEST(Project, NewSongDefaults) {
  const Project p = Project::create("Demo");
  EXPECT_EQ(p.schema_version, 4u);
  EXPECT_EQ(p.name, "Demo");
  EXPECT_EQ(p.tempo_bpm, 120.0);
  EXPECT_EQ(p.meter, (Meter{4, 4}));
  EXPECT_FALSE(p.key);
  EXPECT_EQ(p.swing, 0.0f);
  EXPECT_TRUE(p.channels.empty());
  ASSERT_EQ(p.patterns.size(), 1u);
  EXPECT_EQ(p.patterns[0]->id.text(), "p1");
  EXPECT_EQ(p.patterns[0]->name, "Pattern 1");
  EXPECT_EQ(p.patterns[0]->length_bars, 1u);
  EXPECT_TRUE(p.patterns[0]->rows.empty());
  EXPECT_TRUE(p.patterns[0]->automation.empty());
  ASSERT_EQ(p.playlist.tracks.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(p.playlist.tracks[i].name, "Track " + std::to_string(i + 1));
    EXPECT_FALSE(p.playlist.tracks[i].mute);
  }
  EXPECT_TRUE(p.playlist.clips.empty());
  EXPECT_TRUE(p.playlist.automation.empty());
  EXPECT_TRUE(p.playlist.markers.empty());
  EXPECT_FALSE(p.playlist.loop_region);
  ASSERT_EQ(p.mixer.tracks.size(), 8u);
  // A default MixerTrack with only its name changed is compared as a whole, so a new insert or
  // master may differ from the type's own defaults in nothing but the name.
  MixerTrack plain;
  for (std::size_t i = 0; i < 8; ++i) {
    plain.name = "Insert " + std::to_string(i + 1);
    EXPECT_EQ(*p.mixer.tracks[i], plain);
  }
  plain.name = "Master";
  EXPECT_EQ(*p.mixer.master, plain);
  EXPECT_EQ(p.revision, 0u);
  // Each counter holds the next number to hand out. Pattern stands at 2 because "p1" went to the
  // first pattern; the others have issued nothing yet.
  EXPECT_EQ(p.ids, (IdCounters{.channel = 1, .pattern = 2, .clip = 1, .effect = 1, .note = 1}));
}

namespace {
// Gives three channels at indexes 0 to 2, named "Channel 1" to "Channel 3". The ids come from the
// project's own counters, so channels added later can't clash with them. Tests below count on
// index 1 being "Channel 2".
Project song_with_channels() {
  Project p = Project::create("Song");
  for (int i = 0; i < 3; ++i) {
    Channel ch;
    ch.id = p.ids.issue_channel();
    ch.name = "Channel " + std::to_string(i + 1);
    ch.instrument = Instrument::synth();
    p.channels.emplace_back(std::move(ch));
  }
  return p;
}
}  // namespace

TEST(Project, CopyTakenBeforeAnEditDoesNotSeeIt) {
  Project p = song_with_channels();
  // The copy has to be taken before the edits: it shares every record with p, and that sharing
  // makes the first edit of a record below copy it.
  const Project snapshot = p;

  p.channel_mut(1).name = "Bass";
  p.pattern_mut(0).length_bars = 4;
  p.track_mut(2).fader_db = -6;
  p.master_mut().mute = true;
  p.channel_mut(1).gain_db = -3;  // a second change to the now private record copies nothing more

  EXPECT_EQ(snapshot.channels[1]->name, "Channel 2");
  EXPECT_EQ(snapshot.channels[1]->gain_db, 0.0f);
  EXPECT_EQ(snapshot.patterns[0]->length_bars, 1u);
  EXPECT_EQ(snapshot.mixer.tracks[2]->fader_db, 0.0f);
  EXPECT_FALSE(snapshot.mixer.master->mute);
  EXPECT_EQ(p.channels[1]->name, "Bass");
  EXPECT_EQ(p.channels[1]->gain_db, -3.0f);

  // Untouched records stay shared; edited ones are private.
  EXPECT_TRUE(p.channels[0].same(snapshot.channels[0]));
  EXPECT_TRUE(p.channels[2].same(snapshot.channels[2]));
  EXPECT_FALSE(p.channels[1].same(snapshot.channels[1]));
  // Reading through * must not detach a record, so both sides still give the same address.
  EXPECT_EQ(&*p.channels[0], &*snapshot.channels[0]);
  // Only track 2 was edited, so it alone may have left the shared set. Detaching the whole mixer
  // for one edit would fail here.
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(p.mixer.tracks[i].same(snapshot.mixer.tracks[i]), i != 2) << i;
  EXPECT_FALSE(p.patterns[0].same(snapshot.patterns[0]));
  EXPECT_FALSE(p.mixer.master.same(snapshot.mixer.master));
  EXPECT_NE(p, snapshot);
}

TEST(Project, RecordOwnedByOneProjectIsChangedInPlace) {
  Project p = song_with_channels();
  // The address is read without a _mut call, which leaves the record as it is. With no second
  // Project holding it, the edit must write in place and keep this address.
  const Channel* before = &*p.channels[0];
  p.channel_mut(0).mute = true;
  EXPECT_EQ(&*p.channels[0], before);
}

TEST(Project, SnapshotsTravelToOtherThreads) {
  Project p = song_with_channels();
  // The four copies share their records with p, so the threads and the edits below start from the
  // same channel record.
  std::vector<Project> copies(4, p);
  std::vector<std::thread> readers;
  // Sized before the threads start, because growing it later would move the elements. Each thread
  // adds to its own element only, so no lock is needed.
  std::vector<std::size_t> sums(copies.size());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    // i is captured by value since the loop goes on changing it. The vectors are captured by
    // reference and outlive the threads, which are joined below.
    readers.emplace_back([&, i] {
      for (int round = 0; round < 200; ++round) {
        Project local = copies[i];  // copying on another thread touches only the atomic counts
        sums[i] += local.channels.size() + local.channels[1]->name.size();
      }
    });
  }
  // Runs while the readers copy. The first round gives p its own record, and later rounds change
  // that one, so the readers keep seeing the old name.
  for (int round = 0; round < 200; ++round) p.channel_mut(1).name = "Edit " + std::to_string(round);
  for (auto& t : readers) t.join();
  // Each round adds 3 channels and the 9 characters of "Channel 2", so 200 rounds give 2400. A
  // reader that saw an "Edit" name would miss this sum.
  for (std::size_t s : sums) EXPECT_EQ(s, 200u * (3 + std::string("Channel 2").size()));
}

TEST(Project, DefaultMixerTrack) {
  Project p = Project::create("x");
  EXPECT_EQ(p.default_mixer_track(0), 0u);
  // An index past the end is held at the last track: 11 becomes 7 with eight tracks.
  EXPECT_EQ(p.default_mixer_track(11), 7u);
  p.track_mut(0).is_send = true;
  p.track_mut(1).is_send = true;
  // Send tracks are passed over and the index counts among the rest. With 0 and 1 as sends the
  // choice is 2 to 7, so 0 gives 2, 3 gives 5, and 6 is held at 7.
  EXPECT_EQ(p.default_mixer_track(0), 2u);
  EXPECT_EQ(p.default_mixer_track(5), 7u);
  EXPECT_EQ(p.default_mixer_track(6), 7u);
  EXPECT_EQ(p.default_mixer_track(3), 5u);

  p.mixer.tracks.resize(3);
  // When every track is a send there is nothing to pass over to, so the index applies to all
  // tracks again, still held at the last one.
  for (std::size_t i = 0; i < 3; ++i) p.track_mut(i).is_send = true;
  EXPECT_EQ(p.default_mixer_track(1), 1u);
  EXPECT_EQ(p.default_mixer_track(9), 2u);
  p.mixer.tracks.clear();
  // With no tracks the answer is 0 although no track 0 exists, so a caller can't take the result
  // as proof of a valid index.
  EXPECT_EQ(p.default_mixer_track(5), 0u);
}

TEST(Project, SongLengthBars) {
  struct Case {
    Meter meter;
    std::vector<std::pair<Ticks, Ticks>> clips;  // start, length
    std::uint64_t bars;
  };
  // The length is the latest clip end rounded up to whole bars, a 4/4 bar being 3840 ticks. A clip
  // at 1 ends at 3841 and needs 2 bars; in 3/4 a bar is 2880, and 2000 + 881 = 2881 also needs 2.
  // In the last row start + length would overflow, so the end is held at the largest Ticks value,
  // which is no multiple of 3840 and therefore adds one bar to the quotient.
  const Case cases[] = {
      {{4, 4}, {{0, 3840}, {1, 3840}}, 2},
      {{4, 4}, {{0, 3840}}, 1},
      {{4, 4}, {}, 0},
      {{3, 4}, {{2000, 881}}, 2},
      {{4, 4}, {{-7680, 100}}, 0},  // ends before the song start cover no bar
      {{4, 4}, {{std::numeric_limits<Ticks>::max(), 3840}}, std::numeric_limits<Ticks>::max() / 3840 + 1},
  };
  for (const auto& c : cases) {
    Project p = Project::create("x");
    p.meter = c.meter;
    for (auto [start, length] : c.clips)
      p.playlist.clips.push_back(PatternClip{p.ids.issue_clip(), PatternId("p1"), 0, start, length});
    EXPECT_EQ(p.song_length_bars(), c.bars);
  }
  // Only pattern clips count towards the length; an automation clip of 99999 ticks leaves it at 0.
  Project only_automation = Project::create("x");
  only_automation.playlist.automation.push_back(AutomationClip{ClipId("clip1"), 0, 0, 99999, {}, true, {}});
  EXPECT_EQ(only_automation.song_length_bars(), 0u);
}

TEST(Project, FindsEffectSlots) {
  Project p = Project::create("x");
  p.track_mut(2).effects.push_back(EffectSlot{EffectId("fx1"), EffectKind::Eq, true, {}});
  p.track_mut(2).effects.push_back(EffectSlot{EffectId("fx2"), EffectKind::Reverb, true, {}});
  p.master_mut().effects.push_back(EffectSlot{EffectId("fx3"), EffectKind::Limiter, true, {}});
  p.master_mut().effects.push_back(EffectSlot{EffectId("fx2"), EffectKind::Delay, true, {}});  // a duplicate

  // A match tells the track, the index in that track's chain and the slot itself. Ids are not
  // required to be unique: the first match wins.
  auto a = p.effect(EffectId("fx2"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->track, MixerTrackRef::track(2));
  EXPECT_EQ(a->slot_index, 1u);
  EXPECT_EQ(a->slot->kind, EffectKind::Reverb);  // the insert tracks are searched before the master
  auto m = p.effect(EffectId("fx3"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->track, MixerTrackRef::master());
  EXPECT_EQ(m->slot->kind, EffectKind::Limiter);
  EXPECT_FALSE(p.effect(EffectId("fx9")));
}

TEST(Project, FindsPatternsLanesAndClips) {
  Project p = Project::create("x");
  const auto fader = ParamTarget::mixer_track(MixerTrackRef::track(0), "fader_db");
  p.pattern_mut(0).automation.push_back(AutomationLane{fader, true, {}});
  EXPECT_EQ(p.pattern_index(PatternId("p1")), 0u);
  EXPECT_FALSE(p.pattern_index(PatternId("p2")));
  // The result points into the pattern's own record, so adding lanes or detaching the pattern can
  // leave it stale.
  EXPECT_EQ(p.automation_lane(PatternId("p1"), fader), &p.patterns[0]->automation[0]);
  EXPECT_EQ(p.automation_lane(PatternId("p1"), ParamTarget::mixer_track(MixerTrackRef::track(0), "pan")),
            nullptr);
  EXPECT_EQ(p.automation_lane(PatternId("p1"), ParamTarget::mixer_track(MixerTrackRef::track(1), "fader_db")),
            nullptr);
  // A lane matches only when the whole target does. The same parameter name on a channel is
  // another target than on a mixer track.
  EXPECT_EQ(p.automation_lane(PatternId("p1"), ParamTarget::channel(ChannelId("ch1"), "fader_db")), nullptr);
  EXPECT_EQ(p.automation_lane(PatternId("p2"), fader), nullptr);

  p.playlist.clips.push_back(PatternClip{ClipId("clip1"), PatternId("p1"), 0, 0, 3840});
  p.playlist.automation.push_back(AutomationClip{ClipId("clip2"), 1, 0, 3840, fader, true, {}});
  EXPECT_EQ(p.automation_clip(ClipId("clip2")), &p.playlist.automation[0]);
  EXPECT_EQ(p.automation_clip(ClipId("clip1")), nullptr);  // pattern clips are not searched

  EXPECT_EQ(p.mixer_track(MixerTrackRef::track(7)), &*p.mixer.tracks[7]);
  EXPECT_EQ(p.mixer_track(MixerTrackRef::track(8)), nullptr);
  EXPECT_EQ(p.mixer_track(MixerTrackRef::master()), &*p.mixer.master);
  // The changing lookup also answers null past the end and adds no track.
  EXPECT_EQ(p.mixer_track_mut(MixerTrackRef::track(8)), nullptr);
}

TEST(Project, PositionsInTheProjectsMeter) {
  Project p = Project::create("x");
  p.meter = Meter{6, 8};
  // Bars count from 1, so "2" is the start of the second bar. In 6/8 a beat is an eighth of 480
  // ticks and a bar 6 * 480 = 2880.
  EXPECT_EQ(*p.parse_position("2"), 2880);
  // Beats count from 1 and ticks from 0: 1000 is 2 * 480 + 40, so beat 3, tick 40.
  EXPECT_EQ(p.format_position(1000), "1:3:40");
}

TEST(ParamTargets, DiagnosticTexts) {
  EXPECT_EQ(MixerTrackRef::master().debug_text(), "Master");
  EXPECT_EQ(MixerTrackRef::track(3).debug_text(), "Track(3)");
  EXPECT_EQ(ParamTarget::mixer_track(MixerTrackRef::track(0), "fader_db").debug_text(),
            "MixerTrack { track: Track(0), param: \"fader_db\" }");
  EXPECT_EQ(ParamTarget::channel(ChannelId("ch3"), "pan").debug_text(),
            "Channel { channel: ChannelId(\"ch3\"), param: \"pan\" }");
  EXPECT_EQ(ParamTarget::instrument(ChannelId("ch1"), "a\"b\\").debug_text(),
            "Instrument { channel: ChannelId(\"ch1\"), param: \"a\\\"b\\\\\" }");
  EXPECT_EQ(ParamTarget::effect(EffectId("fx4"), "mix").debug_text(),
            "Effect { effect: EffectId(\"fx4\"), param: \"mix\" }");
}

TEST(ParamTargets, EqualOnlyWhenCaseAndFieldsAgree) {
  EXPECT_EQ(ParamTarget::channel(ChannelId("ch1"), "pan"), ParamTarget::channel(ChannelId("ch1"), "pan"));
  // The fields agree here; the kind of target alone makes the two differ.
  EXPECT_NE(ParamTarget::channel(ChannelId("ch1"), "pan"), ParamTarget::instrument(ChannelId("ch1"), "pan"));
  EXPECT_NE(ParamTarget::channel(ChannelId("ch1"), "pan"), ParamTarget::channel(ChannelId("ch2"), "pan"));
  // The index means nothing for the master, so a leftover 5 must not make two master references
  // differ.
  EXPECT_EQ(ParamTarget::mixer_track(MixerTrackRef{MixerTrackRef::Kind::Master, 5}, "pan"),
            ParamTarget::mixer_track(MixerTrackRef::master(), "pan"));
}

TEST(Instruments, Variants) {
  Instrument s = Instrument::synth();
  EXPECT_EQ(s.kind(), Instrument::Kind::SynthPatch);
  EXPECT_EQ(s.tag(), "synth");
  EXPECT_TRUE(std::get<Instrument::SynthPatch>(s.value).preset.empty());
  EXPECT_TRUE(s.params().empty());
  Instrument sf = Instrument::SoundFont{"gm.sf2", 128, 5, {{"tune", 2.0f}}};
  EXPECT_EQ(sf.tag(), "soundfont");
  EXPECT_EQ(sf.params().at("tune"), 2.0f);
  // params() gives a reference into the variant's current alternative, so the new entry shows up
  // next to "tune" when the SoundFont is read directly.
  sf.params()["level"] = -3;
  EXPECT_EQ(std::get<Instrument::SoundFont>(sf.value).params.size(), 2u);
  EXPECT_EQ(Instrument(Instrument::Sampler{"factory:drums/kick", {}}).tag(), "sampler");
}

TEST(SmallEnums, Tags) {
  // Writing a shape's tag and reading it back must give the same shape for all four.
  for (auto s : {CurveShape::Linear, CurveShape::Curve, CurveShape::Stairs, CurveShape::Hold})
    EXPECT_EQ(curve_shape_from_tag(curve_shape_tag(s)), s);
  EXPECT_EQ(curve_shape_tag(CurveShape::Stairs), "stairs");
  // Tags must match exactly, case included, unlike key texts.
  EXPECT_FALSE(curve_shape_from_tag("Linear"));
  EXPECT_EQ(marker_kind_tag(MarkerKind::LoopStart), "loop_start");
  EXPECT_EQ(marker_kind_from_tag("section"), MarkerKind::Section);
  EXPECT_FALSE(marker_kind_from_tag("loop"));
  EXPECT_EQ(key_mode_word(KeyMode::HarmonicMinor), "harmonic minor");
  EXPECT_EQ(key_mode_from_word("blues"), KeyMode::Blues);
}
