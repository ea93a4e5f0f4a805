// The project overview, mixer text and revision differences: exact texts for small projects.
#include "agent/text/text.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/tests/text_demo.hpp"
#include "agent/text/text_arrange.hpp"
#include "agent/text/text_automation.hpp"

namespace tavrin::agent {
namespace {

using namespace testing;

// Reads a golden file byte for byte; binary mode keeps line endings untranslated, so the
// comparison sees what is on disk. A file that can't be opened yields an empty string instead of
// an error, and the caller's EXPECT_EQ then fails against the full text.
std::string read_data(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_SOURCE_DIR) + "/libs/agent/tests/data/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------------------------------------------
// Number writers

TEST(TextNumbers, NumWritesTwoDecimalsWithoutTrailingZeros) {
  // Rounding works on the stored binary value. 0.125 and 0.375 are exact ties and go to the even
  // digit (0.12, 0.38), while 2.675 is stored a little below the tie and gives 2.67. The sign
  // survives rounding to zero, so -0.004 reads "-0". Only zeros after the point are dropped: 120
  // and 10 keep theirs, and 1e20 is written without an exponent.
  const std::vector<std::pair<double, std::string>> cases = {
      {120.0, "120"},  {0.5, "0.5"},          {-6.25, "-6.25"}, {0.333, "0.33"},
      {0.004, "0"},    {-0.004, "-0"},        {0.125, "0.12"},  {0.375, "0.38"},
      {2.675, "2.67"}, {double(0.1f), "0.1"}, {-0.0, "-0"},     {1e20, "100000000000000000000"},
      {10.0, "10"},    {100.5, "100.5"},      {-1.999, "-2"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(num(value), text) << value;
}

TEST(TextNumbers, DbAndStripFlags) {
  // The floor is inclusive and tested on the unrounded value: -96 is already "-inf", but -95.999
  // lies above it and is then rounded to "-96dB".
  EXPECT_EQ(db(-96.0f), "-inf");
  EXPECT_EQ(db(-120.0f), "-inf");
  EXPECT_EQ(db(-95.999f), "-96dB");
  EXPECT_EQ(db(0.0f), "0dB");
  EXPECT_EQ(db(-3.5f), "-3.5dB");
  EXPECT_EQ(db(6.0f), "6dB");

  struct Case {
    bool mute, solo;
    float pan;
    std::string text;
  };
  // Pan is left out only when it equals zero before rounding. -0.0f compares equal to zero and
  // writes nothing, but -0.004f does not and shows as " pan -0". The order is fixed as pan, mute,
  // solo.
  const std::vector<Case> cases = {
      {false, false, 0.0f, ""},           {false, false, -0.0f, ""},
      {true, false, 0.0f, " mute"},       {true, true, -0.2f, " pan -0.2 mute solo"},
      {false, true, 1.0f, " pan 1 solo"}, {false, false, -0.004f, " pan -0"},
  };
  for (const Case& c : cases) {
    // Starting from a non-empty string proves that the flags are appended to the caller's text and
    // don't replace it.
    std::string text = "x";
    strip_flags(text, c.mute, c.solo, c.pan);
    EXPECT_EQ(text, "x" + c.text);
  }
}

TEST(TextNumbers, ParamValueTextNamesChoices) {
  const model::ParamTable eq = model::effect_params(model::EffectKind::Eq);
  EXPECT_EQ(param_value_text(eq, "b1_type", 0.0f), "lowshelf");
  EXPECT_EQ(param_value_text(eq, "b1_type", 1.6f), "highshelf");  // rounded to the third choice
  EXPECT_EQ(param_value_text(eq, "b1_type", 0.5f), "bell");       // halves away from zero
  EXPECT_EQ(param_value_text(eq, "b1_type", 7.0f), "highshelf");  // clamped into the range first
  EXPECT_EQ(param_value_text(eq, "b1_type", -3.0f), "lowshelf");
  EXPECT_EQ(param_value_text(eq, "b1_type", std::nanf("")), "lowshelf");  // NaN reads as the default
  EXPECT_EQ(param_value_text(eq, "b1_freq", 120.0f), "120");
  // An id that the table lacks is no error; its value is written as a plain number.
  EXPECT_EQ(param_value_text(eq, "nothing", 0.25f), "0.25");

  // A choice whose range runs past its labels writes such values as numbers.
  static constexpr std::string_view labels[] = {"a", "b"};
  const model::ParamDesc wide[] = {{.id = "pick",
                                    .label = "Pick",
                                    .choices = labels,
                                    .min = 0,
                                    .max = 5,
                                    .default_value = 0,
                                    .kind = model::ParamKind::Choice}};
  EXPECT_EQ(param_value_text(wide, "pick", 1.0f), "b");
  // 3 lies inside the range 0 to 5, so clamping leaves it alone, but only indexes 0 and 1 have
  // labels.
  EXPECT_EQ(param_value_text(wide, "pick", 3.0f), "3");
}

// ---------------------------------------------------------------------------------------------------
// Project overview

TEST(TextOverview, DemoProjectMatchesGolden) {
  // The whole text is compared, so a change to the demo project or to the wording of a line has to
  // be matched in the data file.
  EXPECT_EQ(project_overview(demo_project()), read_data("overview_demo.txt"));
}

TEST(TextOverview, EmptyProject) {
  const model::Project p = model::Project::create("Empty");
  // A new project already holds one pattern and eight inserts. Untouched inserts get no line of
  // their own, while the master is written even at its defaults. Lines are joined by newlines,
  // with none after the last.
  EXPECT_EQ(project_overview(p),
            "project \"Empty\" 120bpm 4/4 key=none swing=0 song=0bars(0s)\n"
            "channels: (none)\n"
            "patterns:\n"
            "p1 \"Pattern 1\" 1 bars (empty)\n"
            "playlist: (empty)\n"
            "mixer (8 inserts):\n"
            "master \"Master\" 0dB");
}

TEST(TextOverview, HeaderSongLengthAndKey) {
  model::Project p = model::Project::create("Song");
  p.tempo_bpm = 90;
  // A 4/4 bar is 3840 ticks, 960 to the quarter note. Eight bars are 32 beats, which at 90 bpm
  // last 32 * 60 / 90 = 21.33 seconds.
  p.playlist.clips = {clip("clip1", "p1", 0, 0, 8 * 3840)};
  EXPECT_EQ(header_line(p), "project \"Song\" 90bpm 4/4 key=none swing=0 song=8bars(21.33s)");
  p.playlist.clips[0].length = 8 * 3840 + 1;  // one tick into bar 9: the bars round up, the seconds do not
  EXPECT_EQ(header_line(p), "project \"Song\" 90bpm 4/4 key=none swing=0 song=9bars(21.33s)");

  p.key = model::Key{10, model::KeyMode::Major};
  p.tempo_bpm = 95.5;
  p.meter = model::Meter{6, 8};
  // 2880 ticks are six eighths of 480, exactly one 6/8 bar. The tempo still counts quarter notes:
  // three of them at 95.5 bpm take 3 * 60 / 95.5 = 1.88 seconds.
  p.playlist.clips[0].length = 2880;
  EXPECT_EQ(header_line(p), "project \"Song\" 95.5bpm 6/8 key=Bb major swing=0 song=1bars(1.88s)");
  // The key's number counts semitones from C, so 10 was Bb above and 6 is F# here. The mode's name
  // is written in lower case as separate words.
  p.key = model::Key{6, model::KeyMode::HarmonicMinor};
  EXPECT_NE(header_line(p).find("key=F# harmonic minor "), std::string::npos);
}

TEST(TextOverview, ChannelLines) {
  // The last argument is a zero-based mixer index, while the text counts strips from one: 1 shows
  // as m2.
  model::Channel c = make_channel("ch2", "Bass", synth("Sub Bass"), 1);
  c.gain_db = -3;
  c.pan = -0.2f;
  c.mute = true;
  EXPECT_EQ(channel_line(c), "ch2 \"Bass\" synth/Sub Bass →m2 -3dB pan -0.2 mute");
  c.instrument = model::Instrument::Sampler{};
  c.pan = 0;
  c.mute = false;
  // -100 is below the -96 floor, so the gain reads "-inf" without a unit. The zero pan and the
  // cleared mute vanish from the line.
  c.gain_db = -100;
  EXPECT_EQ(channel_line(c), "ch2 \"Bass\" sampler(empty) →m2 -inf");
  // A sample reference is written whole after "sample:", its own "file:" prefix included.
  c.instrument = model::Instrument::Sampler{.sample_ref = "file:/tmp/a.wav", .params = {}};
  EXPECT_EQ(channel_line(c), "ch2 \"Bass\" sample:file:/tmp/a.wav →m2 -inf");
}

TEST(TextOverview, PatternLineRows) {
  model::Pattern p;
  p.id = model::PatternId("p3");
  p.name = "Fill";
  p.length_bars = 2;
  EXPECT_EQ(pattern_line(p), "p3 \"Fill\" 2 bars (empty)");
  p.rows[model::ChannelId("ch1")] = step_row(16, {});  // default steps only: left out
  EXPECT_EQ(pattern_line(p), "p3 \"Fill\" 2 bars (empty)");
  model::PatternRow quiet = step_row(16, {});
  quiet.steps[2].velocity = 80;  // an off step that is not at rest
  // The row is listed because its velocity differs from the default, yet it has no active step and
  // no note to count. Just the id and its trailing space remain, and that space is part of the
  // expected text.
  p.rows[model::ChannelId("ch4")] = quiet;
  EXPECT_EQ(pattern_line(p), "p3 \"Fill\" 2 bars: ch4 ");
  model::PatternRow made = step_row(16, {0, 8});
  made.notes.push_back(note(1, 60, 0, 240));
  // A recipe whose type is a number must neither fail nor leave a trace in the line. ch2 is listed
  // before ch4 although its row was added later.
  made.recipe =
      model::Recipe{"theory_render", base::Json::parse(R"({"recipe":{"type":7}})")};  // no kind text
  p.rows[model::ChannelId("ch2")] = made;
  EXPECT_EQ(pattern_line(p), "p3 \"Fill\" 2 bars: ch2 steps×2 notes×1, ch4 ");
}

TEST(TextOverview, MarkerSpans) {
  model::Project p = model::Project::create("M");
  p.meter = model::Meter{6, 8};
  // 2880 is the first tick of bar 2 in 6/8. There are no clips, so the one-bar minimum decides the
  // end and both ends name bar 2.
  p.playlist.markers = {marker(2880, "B", 0x123456)};
  EXPECT_EQ(markers_text(p), std::vector<std::string>{"\"B\" bars 2-2 #123456"});

  p.meter = model::Meter{4, 4};
  // Tick 960 is beat 2 of bar 1. The minimum span of one bar ends at 4800, which is beat 2 of bar
  // 2, hence 1:2:0–2:2:0.
  p.playlist.markers = {marker(960, "Off", 0xabcdef)};  // not on a bar line: bar:beat:tick
  EXPECT_EQ(markers_text(p), std::vector<std::string>{"\"Off\" 1:2:0–2:2:0 #abcdef"});

  // The last marker spans at least one bar and at least to the song end; an equal position is skipped.
  p.playlist.clips = {clip("clip1", "p1", 0, 0, 5 * 3840)};
  // "A" and "Same" share tick 0, so both run to the next later marker at 3840 and cover bar 1
  // only. "Last" runs to the song end, bar 5. Colours are padded to six hex digits, so 1 becomes
  // #000001.
  p.playlist.markers = {marker(0, "A", 0), marker(0, "Same", 1, model::MarkerKind::LoopStart),
                        marker(3840, "Last", 2)};
  EXPECT_EQ(markers_text(p),
            (std::vector<std::string>{"\"A\" bars 1-1 #000000", "loop_start \"Same\" bars 1-1 #000001",
                                      "\"Last\" bars 2-5 #000002"}));
}

// ---------------------------------------------------------------------------------------------------
// Arrangement and automation lines

TEST(TextArrange, PositionTexts) {
  // Zero parts at the end are dropped. 9600 is two bars plus 1920 ticks, which is bar 3 beat 3,
  // and another 240 ticks bring in the third part.
  EXPECT_EQ(arrange::position_text(4, 4, 0), "1");
  EXPECT_EQ(arrange::position_text(4, 4, 9600), "3:3");
  EXPECT_EQ(arrange::position_text(4, 4, 9840), "3:3:240");
  // Positions before the start count down through bar 0, so one 4/4 bar early is "0".
  EXPECT_EQ(arrange::position_text(4, 4, -3840), "0");
  // In 6/8 the beat is an eighth of 480 ticks, so one bar of 2880 plus 480 is beat 2 of bar 2.
  EXPECT_EQ(arrange::position_text(6, 8, 2880 + 480), "2:2");
}

TEST(TextArrange, TrackItems) {
  model::Project p = model::Project::create("A");
  // Clip lengths are written relative to their pattern's length, so the test needs a two-bar
  // pattern beside the one-bar p1.
  model::Pattern two;
  two.id = model::PatternId("p2");
  two.length_bars = 2;
  p.patterns.emplace_back(two);
  p.playlist.clips = {
      clip("clip10", "p1", 0, 3840, 3840),     // after a one-bar gap
      clip("clip9", "p1", 0, 3840, 3840 * 3),  // same start, after clip10 by id text: before the cursor
      clip("clip3", "p2", 0, 6 * 3840, 7680),  // two bars after the cursor: a two-bar rest
      clip("clip4", "p2", 0, 12 * 3840 + 960, 1920),   // not a whole number of bars away; half a bar long
      clip("clip5", "p2", 2, 0, 3840),                 // one bar of a two-bar pattern
      clip("clip6", "p9", 2, 3840, 1000),              // unknown pattern, odd length
      clip("clip7", "p1", 2, 3 * 3840, 7 * 3840 / 4),  // 1.75 bars of a one-bar pattern
  };
  // The cursor stands at the end of the last clip written. clip9 begins before it and gets an
  // explicit @2; its three bars move the cursor to bar 5, so clip3 at bar 7 needs only a rest of
  // two. clip4 is 4.25 bars past the cursor, which no whole rest can express, so it gets @13:2.
  // Tracks are numbered from one, and the unused second track has no line.
  EXPECT_EQ(arrange::write(p), (std::vector<std::string>{"1: _ | p1 | p1@2 x3 | _ x2 | p2 | p2@13:2/0.5",
                                                         "3: p2/1 | p9/1000t | p1@4/1.75"}));
}

TEST(TextAutomation, TargetTexts) {
  using model::ParamTarget;
  // The stored names gain_db on a channel and fader_db on a mixer track both read as "volume";
  // other parameter names pass through unchanged.
  EXPECT_EQ(automation::target_text(ParamTarget::channel(model::ChannelId("ch1"), "gain_db")), "ch1.volume");
  EXPECT_EQ(automation::target_text(ParamTarget::channel(model::ChannelId("ch1"), "pan")), "ch1.pan");
  EXPECT_EQ(automation::target_text(ParamTarget::instrument(model::ChannelId("ch4"), "flt_cutoff")),
            "ch4.flt_cutoff");
  // Track indexes start at zero, so track(1) is written as m2. The master has no number.
  EXPECT_EQ(automation::target_text(ParamTarget::mixer_track(model::MixerTrackRef::track(1), "fader_db")),
            "m2.volume");
  EXPECT_EQ(automation::target_text(ParamTarget::mixer_track(model::MixerTrackRef::master(), "send_2")),
            "master.send_2");
  EXPECT_EQ(automation::target_text(ParamTarget::effect(model::EffectId("fx1"), "mix")), "fx1.mix");
}

// ---------------------------------------------------------------------------------------------------
// Mixer text

TEST(TextMixer, AllStripsWithDetail) {
  // The two flags ask for all strips and for effect parameters, so this golden text also covers
  // strips that the short form leaves out.
  EXPECT_EQ(mixer_text(demo_project(), true, true), read_data("mixer_demo_all.txt"));
}

TEST(TextMixer, ShownStrips) {
  model::Project p = model::Project::create("X");
  // A strip that only receives a send is shown but lists no feeders.
  p.track_mut(5).sends.push_back(model::MixerSend{6, -12, true});
  EXPECT_EQ(mixer_text(p, false, false),
            "m6 \"Insert 6\" 0dB sends: m7 \"Insert 7\" -12dB pre\n"
            "m7 \"Insert 7\" 0dB\n"
            "master \"Master\" 0dB");
}

TEST(TextMixer, EffectSlots) {
  model::Project p = model::Project::create("X");
  model::MixerTrack& m1 = p.track_mut(0);
  // The sidechain parameter is written as a source after the effect and never inside the braces.
  // Its value already counts strips from one, unlike the zero-based output index: 1.0 means m1,
  // and 0.0 means no source and writes nothing.
  m1.effects = {
      model::EffectSlot{model::EffectId("fx2"), model::EffectKind::Delay, false, {}},
      model::EffectSlot{model::EffectId("fx5"), model::EffectKind::Compressor, true, {{"sidechain", 0.0f}}},
      model::EffectSlot{model::EffectId("fx6"),
                        model::EffectKind::Compressor,
                        true,
                        {{"sidechain", 1.0f}, {"ratio", 8.0f}}},
  };
  m1.output = 20;  // no such strip: an empty name
  const std::string line = mixer_line(p, model::MixerTrackRef::track(0), *p.mixer.tracks[0], true);
  // With detail, effects are separated by "; " and non-sidechain parameters follow in braces.
  // Without detail the braces go and the separator becomes ", ".
  EXPECT_EQ(line,
            "m1 \"Insert 1\" 0dB → m21 \"\" fx: fx2 delay(off); fx5 compressor; fx6 compressor {ratio=8} "
            "sidechain←m1");
  EXPECT_EQ(mixer_line(p, model::MixerTrackRef::track(0), *p.mixer.tracks[0], false),
            "m1 \"Insert 1\" 0dB → m21 \"\" fx: fx2 delay(off), fx5 compressor, fx6 compressor sidechain←m1");
  // The master never lists feeders.
  p.channels.push_back(make_channel("ch1", "K", drum("kick"), 0));
  EXPECT_EQ(mixer_line(p, model::MixerTrackRef::master(), *p.mixer.master, false), "master \"Master\" 0dB");
}

// ---------------------------------------------------------------------------------------------------
// Revision differences

TEST(TextDiff, SameProjectAndReorderingGiveNothing) {
  const model::Project before = demo_project();
  EXPECT_TRUE(diff_text(before, before).empty());
  model::Project after = before;
  // Channels and patterns are matched by id, so a new order alone is no difference.
  std::swap(after.channels[0], after.channels[2]);
  std::swap(after.patterns[0], after.patterns[1]);
  EXPECT_TRUE(diff_text(before, after).empty());
}

TEST(TextDiff, ChannelsAddedChangedRemoved) {
  const model::Project before = demo_project();
  model::Project after = before;
  after.channel_mut(0).name = "Kick 2";
  after.channels.erase(after.channels.begin() + 2);
  after.channels.push_back(make_channel("ch4", "Hat", drum("hat-closed"), 0));
  // Changed and added channels come first, in the order of the newer project, and removed ones
  // follow. A removed channel shows just its id and name.
  EXPECT_EQ(diff_text(before, after), (std::vector<std::string>{
                                          "~ channel ch1 \"Kick 2\" drums/kick →m1 0dB",
                                          "+ channel ch4 \"Hat\" drums/hat-closed →m1 0dB",
                                          "- channel ch3 \"Keys\"",
                                      }));
  // An instrument parameter value counts as a change.
  model::Project tuned = before;
  // The channel line doesn't show this parameter, so the expected text is the same as for the old
  // channel. The comparison must therefore look at the data and not at the written lines.
  tuned.channel_mut(1).instrument.params()["flt_cutoff"] = 500;
  EXPECT_EQ(diff_text(before, tuned),
            std::vector<std::string>{"~ channel ch2 \"Bass\" synth/Sub Bass →m2 -3dB pan -0.2 mute"});
}

TEST(TextDiff, PatternChanges) {
  const model::Project before = demo_project();
  struct Case {
    std::string name;
    void (*change)(model::Pattern&);
    std::string line;
  };
  const std::vector<Case> cases = {
      {"rows",
       [](model::Pattern& p) {
         // ch3 is edited and ch1 removed. Removed rows are listed after changed ones, so ch1 comes
         // last although its id sorts first.
         p.rows[model::ChannelId("ch3")].notes.pop_back();
         p.rows.erase(model::ChannelId("ch1"));
       },
       "~ pattern p1 \"Verse\" 4 bars: rows ch3,ch1(removed)"},
      {"name", [](model::Pattern& p) { p.name = "Chorus"; },
       "~ pattern p1 \"Chorus\" 4 bars: name or length"},
      {"length", [](model::Pattern& p) { p.length_bars = 8; },
       "~ pattern p1 \"Verse\" 8 bars: name or length"},
      {"lanes", [](model::Pattern& p) { p.automation[0].enabled = false; },
       "~ pattern p1 \"Verse\" 4 bars: automation"},
      {"rows and lanes",
       [](model::Pattern& p) {
         // Row ids are joined by a bare comma, while ", " separates the row list from the
         // automation note. A new row is listed like a changed one, without a mark.
         p.rows[model::ChannelId("ch1")].steps[1].on = true;
         p.rows[model::ChannelId("ch5")] = step_row(16, {1});
         p.automation.pop_back();
       },
       "~ pattern p1 \"Verse\" 4 bars: rows ch1,ch5, automation"},
  };
  for (const Case& c : cases) {
    model::Project after = before;
    c.change(after.pattern_mut(0));
    // Exactly one line may come out for each case. This also checks that an edit through
    // pattern_mut on the copy leaves the earlier project alone; otherwise the two would compare
    // equal and the result would be empty.
    EXPECT_EQ(diff_text(before, after), std::vector<std::string>{c.line}) << c.name;
  }
  model::Project added = before;
  model::Pattern extra;
  extra.id = model::PatternId("p3");
  extra.name = "New";
  added.patterns.emplace_back(extra);
  // The new pattern went to the end, so index 1 is still p2.
  added.patterns.erase(added.patterns.begin() + 1);
  EXPECT_EQ(diff_text(before, added),
            (std::vector<std::string>{"+ pattern p3 \"New\" 1 bars (empty)", "- pattern p2 \"Empty\""}));
}

TEST(TextDiff, PlaylistLines) {
  const model::Project before = demo_project();
  model::Project moved = before;
  // Any playlist change writes out the whole playlist on one line, markers first, then tracks,
  // joined by " ; ". The moved clip now starts at bar 2, so its track gains a one-bar rest.
  moved.playlist.clips[1].start = 3840;  // within the song: the header stays the same
  EXPECT_EQ(diff_text(before, moved),
            std::vector<std::string>{"~ playlist: ## Intro @1 ; ## Outro @4 ; 1: p1 ; 2: _ | p2  (muted)"});

  model::Project cleared = before;
  // Without clips the song length falls from four bars to zero, which changes the header too; one
  // edit therefore gives two lines.
  cleared.playlist.clips.clear();
  cleared.playlist.markers.clear();
  EXPECT_EQ(
      diff_text(before, cleared),
      (std::vector<std::string>{"project: project \"Demo\" 90bpm 4/4 key=A minor swing=0.25 song=0bars(0s)",
                                "~ playlist: (empty)"}));
}

TEST(TextDiff, MixerAndHeader) {
  const model::Project before = demo_project();
  model::Project after = before;
  // Four 4/4 bars are 16 beats, so 128 bpm gives 16 * 60 / 128 = 7.5 seconds in the header.
  after.tempo_bpm = 128;
  after.track_mut(0).effects[0].params["b1_gain"] = 2;
  after.master_mut().fader_db = -1;
  model::MixerTrack ninth;
  ninth.name = "Insert 9";
  // A different number of inserts is reported as a count at the end, without a line for the new
  // strip itself.
  after.mixer.tracks.emplace_back(ninth);
  EXPECT_EQ(diff_text(before, after),
            (std::vector<std::string>{
                "project: project \"Demo\" 128bpm 4/4 key=A minor swing=0.25 song=4bars(7.5s)",
                "~ mixer m1 \"Insert 1\" 0dB ← ch1 fx: fx1 eq {b1_gain=2 b1_type=bell}; fx2 compressor "
                "sidechain←m3",
                "~ mixer master \"Master\" -1dB fx: fx4 limiter(off) {ceiling=-1}",
                "~ mixer: 9 inserts (was 8)",
            }));
}

}  // namespace
}  // namespace tavrin::agent
