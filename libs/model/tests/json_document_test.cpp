// The document's JSON form: golden files, round trips, key order, omissions and defaults.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "json_test_util.hpp"
#include "model/document_json.hpp"
#include "model/validate.hpp"

using namespace tavrin::model;
using tavrin::base::parse_json;

namespace {

std::string data_path(const std::string& name) {
  // Points into the source tree, so rewritten golden files replace the ones the tests read.
  return std::string(TAVRIN_SOURCE_DIR) + "/libs/model/tests/data/" + name;
}

std::string read_text(const std::string& path) {
  // Binary mode keeps line endings as they are, since the comparison is byte for byte. A file that
  // cannot be opened reads as empty text and so fails the comparison.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string write(const Project& p) {
  std::string out;
  auto r = write_project_json(out, p);
  // EXPECT is used because ASSERT can only stand in functions that return void. After a failure
  // the text written so far is returned and the test goes on.
  EXPECT_TRUE(r) << r.error().message();
  return out;
}

// Runs the parser and the document reader only, without migration or the load check, so tests can
// read documents that would not open as a project file.
Project read_back(const std::string& text) {
  auto doc = parse_json(text);
  EXPECT_TRUE(doc) << doc.error().message();
  auto p = read_project(*doc);
  EXPECT_TRUE(p) << p.error().message();
  // A document the reader refuses gives an empty project; the failure has been recorded by then.
  return p ? *p : Project{};
}

// Compares with the golden file; TAVRIN_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& name, const std::string& text) {
  // The variable's mere presence switches to rewriting, whatever its value. Nothing is compared in
  // such a run.
  if (std::getenv("TAVRIN_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(data_path(name), std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, read_text(data_path(name))) << name;
}

// The text of one record inside the written document, as a sub-tree printed compactly.
Project minimal_with(const char* member, const char* json) {
  // Holds the required keys only. The text stops short of the document's closing brace so that one
  // more member can be appended.
  std::string text =
      R"({"schema_version":4,"name":"x","tempo_bpm":120,"meter":{"numerator":4,"denominator":4},)"
      R"("channels":[],"patterns":[],"playlist":{"tracks":[],"clips":[]},)"
      R"("mixer":{"tracks":[],"master":{"name":"M","fader_db":0,"pan":0,"mute":false,"solo":false}})";
  // The value goes in as raw JSON, so a string needs its own quotes, as in "\"F# dorian\"".
  if (member != nullptr) text += std::string(",\"") + member + "\":" + json;
  text += "}";
  return read_back(text);
}

}  // namespace

TEST(JsonDocument, NewProjectMatchesGoldenAndRoundTrips) {
  Project p = Project::create("Demo");
  std::string text = write(p);
  expect_golden("new_project.json", text);
  Project back = read_back(text);
  EXPECT_EQ(back, p);
  // Writing the project read back must give the same bytes. This catches differences in the text
  // that comparing the two projects would miss.
  EXPECT_EQ(write(back), text);
}

TEST(JsonDocument, RichProjectMatchesGoldenAndRoundTrips) {
  Project p = json_fixtures::rich_project();
  // The fixture has to pass the load check first; otherwise the golden file would record a project
  // that cannot be opened.
  ASSERT_EQ(validate(p), std::vector<std::string>{});
  std::string text = write(p);
  expect_golden("rich_project.json", text);
  Project back = read_back(text);
  EXPECT_EQ(back, p);
  EXPECT_EQ(write(back), text);
}

TEST(JsonDocument, WrittenFormsOfSmallValues) {
  Project p = json_fixtures::rich_project();
  std::string text = write(p);
  // Each piece is searched for in the whole text, so its punctuation matters: a closing brace
  // right after a value proves that no further key was written there.
  struct Piece {
    const char* what;
    const char* text;
  } pieces[] = {
      {"32-bit floats shortest", R"("swing":0.1,)"},
      {"pan 0.1 of a channel", R"("gain_db":-1.5,"pan":0.1,"mute":false,"solo":true,"mixer_track":1})"},
      {"key text", R"("key":"A minor")"},
      {"colour", R"("color":"#0a0b0c")"},
      {"parameters in byte order", R"("params":{"osc1_wave":1.0,"osc2_level":-8.0})"},
      {"rows in byte order", R"("rows":{"ch1":)"},
      {"ch10 before ch2 order kept",
       R"(,"ch10":{"steps":[],"notes":[{"id":3,"pitch":60,"start":0,"length":240,"velocity":100},)"},
      {"slide last", R"("velocity":127,"slide":true})"},
      {"recipe args as stored",
       R"("recipe":{"tool":"theory_render","args":{"b":1,"a":[1,2.5,"x"],"c":null}})"},
      {"row without recipe", R"("recipe":null})"},
      {"shape and tension",
       R"({"at":0,"value":400.0,"shape":"curve","tension":0.5},{"at":3840,"value":8000.0}])"},
      {"disabled lane",
       R"({"target":{"type":"channel","channel":"ch1","param":"gain_db"},"enabled":false,"points":[]})"},
      {"mixer track target",
       R"("target":{"type":"mixer_track","track":{"track":0},"param":"fader_db"},"points")"},
      {"master target", R"({"type":"mixer_track","track":"master","param":"pan"})"},
      {"disabled clip",
       R"("target":{"type":"effect","effect":"fx1","param":"mix"},"enabled":false,"points":[]})"},
      {"loop region", R"("loop_region":{"start":0,"end":7680})"},
      {"markers", R"("markers":[{"at":0,"name":"Intro","color":"#123456","kind":"section"},)"
                  R"({"at":3840,"name":"Drop","color":"#abcdef","kind":"loop_start"}])"},
      {"effects",
       R"("effects":[{"id":"fx1","kind":"reverb","enabled":true,"params":{"decay":2.5,"mix":30.0}},)"
       R"({"id":"fx2","kind":"compressor","enabled":false,"params":{}}],"output":2})"},
      {"sends", R"("sends":[{"to":3,"level_db":-6.5,"pre":true},{"to":4,"level_db":-12.0}]})"},
      {"send track", R"("effects":[],"is_send":true})"},
      {"locked track", R"("effects":[],"mix_lock":true})"},
      {"soundfont", R"({"type":"soundfont","sf_ref":"gm.sf2","bank":8,"program":33,"params":{"fine":12.5}})"},
      {"escaped name", R"("name":"Night \"Drive\" )"
                       "\xE2\x9C\x93"
                       R"(\n")"},
      {"ids", R"("revision":42,"ids":{"channel":11,"pattern":3,"clip":6,"effect":4,"note":4}})"},
  };
  // Failures print the whole document, because a missing piece alone does not show what was
  // written in its place.
  for (const auto& piece : pieces)
    EXPECT_NE(text.find(piece.text), std::string::npos) << piece.what << "\n" << text;
  // Compact: no white space between tokens.
  bool in_string = false;
  // White space is allowed inside strings, so the scan keeps track of whether it is in one.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skips the escaped character too. Without this the \" in the project's name would end the
      // string early, and the blanks after it would be reported.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else {
      ASSERT_TRUE(c != ' ' && c != '\n' && c != '\t' && c != '\r') << "white space at byte " << i;
    }
  }
}

TEST(JsonDocument, AbsentOptionalKeysTakeTheirDefaults) {
  // The project read here is also the reference for the unknown-key check further down.
  Project p = minimal_with(nullptr, nullptr);
  EXPECT_FALSE(p.key);
  EXPECT_EQ(p.swing, 0.0F);
  EXPECT_EQ(p.revision, 0u);
  EXPECT_EQ(p.ids, (IdCounters{1, 1, 1, 1, 1}));
  EXPECT_EQ(p.tempo_bpm, 120.0);
  std::string text = write(p);
  // Absent values are written out once read: the key becomes null and the swing 0.0.
  EXPECT_NE(text.find(R"("key":null,"swing":0.0,)"), std::string::npos) << text;
  // The loop region is written as null, while empty marker and automation lists are left out
  // altogether.
  EXPECT_NE(text.find(R"("playlist":{"tracks":[],"clips":[],"loop_region":null},)"), std::string::npos)
      << text;
  // Whole numbers gain ".0" because these fields are floats. The effects list is written even when
  // empty; an unset output is not.
  EXPECT_NE(
      text.find(R"("master":{"name":"M","fader_db":0.0,"pan":0.0,"mute":false,"solo":false,"effects":[]}})"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("revision":0,"ids":{"channel":1,"pattern":1,"clip":1,"effect":1,"note":1}})"),
            std::string::npos)
      << text;

  // A counter missing from the object takes its own default of 1; one present counter does not
  // make the others required.
  EXPECT_EQ(minimal_with("ids", R"({"clip":7})").ids, (IdCounters{1, 1, 7, 1, 1}));
  EXPECT_FALSE(minimal_with("key", "null").key);
  // The tonic is counted in semitones from C, so F# is 6.
  EXPECT_EQ(minimal_with("key", R"("F# dorian")").key, (Key{6, KeyMode::Dorian}));
  EXPECT_EQ(minimal_with("unknown", R"({"x":[1,2]})"), p) << "an unknown key is skipped";
  EXPECT_EQ(write(minimal_with("unknown", "1")).find("unknown"), std::string::npos) << "and not written back";
}

TEST(JsonDocument, RepeatedKeyKeepsTheLastValue) {
  // Records are also accepted as arrays with their fields in order: the meter as [3,4], the
  // playlist as tracks then clips, the mixer as tracks then master. The repeated "name" comes
  // after another key, so the reader cannot rely on duplicates being neighbours.
  auto doc =
      parse_json(R"({"name":"a","schema_version":4,"name":"b","tempo_bpm":90,"meter":[3,4],)"
                 R"("channels":[],"patterns":[],"playlist":[[],[]],"mixer":[[],["M",0,0,false,false]]})");
  ASSERT_TRUE(doc);
  auto p = read_project(*doc);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->name, "b");
  EXPECT_EQ(p->meter, (Meter{3, 4}));
  EXPECT_EQ(p->tempo_bpm, 90.0);
}

// Reads one record through its reader and writes it back through the document writer.
TEST(JsonDocument, RecordsReadWithDefaultsAndWriteBack) {
  // Several input forms lead to one written form: tag first, defaults filled in, parameters sorted
  // and unknown keys gone.
  struct Case {
    const char* what;
    const char* in;
    const char* out;  // the record's text inside the written document
  } cases[] = {
      {"synth defaults", R"({"type":"synth"})", R"({"type":"synth","preset":"","params":{}})"},
      {"soundfont defaults", R"({"type":"soundfont","sf_ref":"a.sf2"})",
       R"({"type":"soundfont","sf_ref":"a.sf2","bank":0,"program":0,"params":{}})"},
      {"tag anywhere", R"({"sample_ref":"factory:drums/kick","type":"sampler","extra":1})",
       R"({"type":"sampler","sample_ref":"factory:drums/kick","params":{}})"},
      {"positional sampler", R"(["sampler","factory:drums/kick"])",
       R"({"type":"sampler","sample_ref":"factory:drums/kick","params":{}})"},
      {"params sorted", R"({"type":"synth","params":{"osc2_level":-8,"osc1_wave":0}})",
       R"({"type":"synth","preset":"","params":{"osc1_wave":0.0,"osc2_level":-8.0}})"},
  };
  for (const auto& c : cases) {
    auto doc = parse_json(c.in);
    ASSERT_TRUE(doc);
    auto inst = read_instrument(*doc);
    // Stops at the first bad case, because the instrument is dereferenced below.
    ASSERT_TRUE(inst) << c.what << ": " << inst.error().message();
    std::string out;
    tavrin::base::JsonWriter w(out);
    write_instrument(w, *inst);
    EXPECT_EQ(out, c.out) << c.what;
  }
  // Program 128 reads here (ranges are the load check's).
  auto sf = read_instrument(*parse_json(R"({"type":"soundfont","sf_ref":"a","program":128})"));
  ASSERT_TRUE(sf);
  // The value survives unchanged: the reader neither clamps nor refuses it.
  EXPECT_EQ(std::get<Instrument::SoundFont>(sf->value).program, 128);
  // The preset library's numbered tag.
  auto numbered = read_instrument(*parse_json(R"({"type":2,"preset":"P"})"), true);
  // The second argument allows a number as the type tag; 2 then selects the synth patch.
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->kind(), Instrument::Kind::SynthPatch);
  // The outer result succeeds and holds no instrument: JSON null is a valid way to say "none".
  EXPECT_FALSE(*read_optional_instrument(nullptr));
}

TEST(JsonDocument, PatternRecordsDefaultsAndOrder) {
  auto pat = read_pattern(*parse_json(
      R"({"id":"p1","name":"A","length_bars":2,"rows":{"ch2":{},"ch10":[],"ch1":{"steps":[{"on":true},[false,90]],)"
      R"("notes":[{"id":1,"pitch":60,"start":0,"length":240,"velocity":100,"flag":1,"slide":false},)"
      R"([2,62,0,240,90,true]],"recipe":{"tool":"theory_render"}},"anything":{"recipe":null}},"automation":[]})"));
  ASSERT_TRUE(pat) << pat.error().message();
  // An empty object, an empty array and a row with only a null recipe all count as rows and are
  // kept.
  ASSERT_EQ(pat->rows.size(), 4u);
  const PatternRow& ch1 = pat->rows.at(ChannelId("ch1"));
  // A step without a velocity takes 100. The second step is in the positional form: on, then
  // velocity.
  EXPECT_EQ(ch1.steps, (std::vector<Step>{{true, 100}, {false, 90}}));
  // The positional note lists id, pitch, start, length, velocity and slide.
  EXPECT_EQ(ch1.notes[1], (Note{NoteId(2), 62, 0, 240, 90, true}));
  // A recipe without arguments is still a recipe, with null arguments. This differs from
  // "recipe":null, which means that the row has none.
  ASSERT_TRUE(ch1.recipe);
  EXPECT_TRUE(ch1.recipe->args.is_null());
  EXPECT_TRUE(pat->automation.empty());

  Project p = Project::create("x");
  // The pattern goes straight into the project and is only written here, so it need not match the
  // project's channels.
  p.patterns = {*pat};
  std::string text = write(p);
  // Rows come out in byte order, not in the input's order: "anything", "ch1", "ch10", "ch2". A
  // slide that is false is omitted, the unknown "flag" is gone, and the empty automation list is
  // left out.
  EXPECT_NE(
      text.find(
          R"("rows":{"anything":{"steps":[],"notes":[],"recipe":null},"ch1":{"steps":[{"on":true,"velocity":100},{"on":false,"velocity":90}],)"
          R"("notes":[{"id":1,"pitch":60,"start":0,"length":240,"velocity":100},)"
          R"({"id":2,"pitch":62,"start":0,"length":240,"velocity":90,"slide":true}],)"
          R"("recipe":{"tool":"theory_render","args":null}},"ch10":{"steps":[],"notes":[],"recipe":null},)"
          R"("ch2":{"steps":[],"notes":[],"recipe":null}}}])"),
      std::string::npos)
      << text;

  auto notes_out_of_order = read_pattern(*parse_json(
      R"({"id":"p1","name":"A","length_bars":1,"rows":{"c":{"notes":[[5,60,960,1,1],[4,60,0,1,1]]}}})"));
  ASSERT_TRUE(notes_out_of_order);
  // Note 5 starts at 960 and note 4 at 0, yet 5 stays first: the reader does not sort.
  EXPECT_EQ(notes_out_of_order->rows.begin()->second.notes[0].id, NoteId(5)) << "kept in file order";

  // The lane is given as target and enabled flag only, so its missing points read as an empty
  // list.
  auto lane = read_pattern(*parse_json(R"(["p1","A",1,{},[[["channel","ch1","pan"],true]]])"));
  ASSERT_TRUE(lane) << lane.error().message();
  EXPECT_TRUE(lane->automation[0].enabled);
  EXPECT_TRUE(lane->automation[0].points.empty());
}

TEST(JsonDocument, PointsTargetsAndShapes) {
  auto pts = read_points(
      *parse_json(R"([{"at":0,"value":0.5},{"at":960,"value":0.25,"shape":"linear","tension":0},[1920,1],)"
                  R"({"at":2000,"value":1,"shape":{"stairs":null},"tension":-0.0},[3000,0.5,"hold",0.2]])"));
  ASSERT_TRUE(pts) << pts.error().message();
  // The five points mix objects and arrays; an array may stop after position and value.
  ASSERT_EQ(pts->size(), 5u);
  EXPECT_EQ((*pts)[2], (AutomationPoint{1920, 1.0F, CurveShape::Linear, 0.0F}));
  // A shape may also be written as an object whose only key is its name and whose value is null.
  EXPECT_EQ((*pts)[3].shape, CurveShape::Stairs);
  std::string out;
  tavrin::base::JsonWriter w(out);
  write_points(w, *pts);
  // A linear shape and a zero tension are omitted on writing. The -0.0 at 2000 counts as zero, so
  // that point keeps its shape but gets no tension.
  EXPECT_EQ(
      out,
      R"([{"at":0,"value":0.5},{"at":960,"value":0.25},{"at":1920,"value":1.0},)"
      R"({"at":2000,"value":1.0,"shape":"stairs"},{"at":3000,"value":0.5,"shape":"hold","tension":0.2}])");

  // The type may stand anywhere among the keys, and the unknown "bus" is skipped. Writing puts the
  // type first again.
  auto t = read_param_target(*parse_json(R"({"param":"gain_db","channel":"ch1","type":"channel","bus":1})"));
  ASSERT_TRUE(t);
  out.clear();
  tavrin::base::JsonWriter w2(out);
  write_param_target(w2, *t);
  EXPECT_EQ(out, R"({"type":"channel","channel":"ch1","param":"gain_db"})");
  // In the array form the type is the first element and its fields follow in order.
  EXPECT_EQ(*read_param_target(*parse_json(R"(["instrument","ch2","cutoff"])")),
            ParamTarget::instrument(ChannelId("ch2"), "cutoff"));
  EXPECT_EQ(*read_param_target(*parse_json(R"({"type":"mixer_track","track":"master","param":"pan"})")),
            ParamTarget::mixer_track(MixerTrackRef::master(), "pan"));
  EXPECT_EQ(*read_param_target(*parse_json(R"({"type":"mixer_track","track":{"track":2},"param":"pan"})")),
            ParamTarget::mixer_track(MixerTrackRef::track(2), "pan"));

  // The master carries no data, so as an object key it accepts either null or an empty object.
  EXPECT_EQ(*read_mixer_track_ref(*parse_json(R"({"master":null})")), MixerTrackRef::master());
  EXPECT_EQ(*read_mixer_track_ref(*parse_json(R"({"master":{}})")), MixerTrackRef::master());
  EXPECT_EQ(*read_effect_kind(*parse_json(R"({"eq":null})")), EffectKind::Eq);
  EXPECT_EQ(*read_effect_kind(*parse_json(R"("volshaper")")), EffectKind::Volshaper);
  EXPECT_EQ(*read_marker_kind(*parse_json(R"({"section":null})")), MarkerKind::Section);
  // Null reads as "no shape given", which a caller can tell apart from an explicit linear shape.
  EXPECT_EQ(*read_optional_curve_shape(*parse_json("null")), std::nullopt);
  EXPECT_EQ(*read_optional_curve_shape(*parse_json(R"("curve")")), CurveShape::Curve);
}

TEST(JsonDocument, PlaylistAndMixerDefaults) {
  auto pl = read_playlist(*parse_json(
      R"({"tracks":[["T"],{"name":"U","mute":true}],"clips":[{"id":"clip1","pattern":"p9","track":99,)"
      R"("start":0,"length":1,"color":"#fff"}],"loop_region":null,"markers":[],)"
      R"("automation":[{"id":"c","track":0,"start":0,"length":1,"target":["effect","fx1","mix"],"enabled":true}]})"));
  ASSERT_TRUE(pl) << pl.error().message();
  // The one-element array gives just the name; mute falls back to false.
  EXPECT_EQ(pl->tracks[0], (PlaylistTrack{"T", false}));
  // Neither pattern p9 nor track 99 exists here. The reader takes references as they stand and
  // leaves checking them to the load check. The three-digit colour is accepted too.
  EXPECT_EQ(pl->clips[0].track, 99u);
  EXPECT_FALSE(pl->loop_region);
  EXPECT_TRUE(pl->automation[0].enabled);
  EXPECT_TRUE(pl->automation[0].points.empty());
  auto marker = read_playlist(
      *parse_json(R"({"tracks":[],"clips":[],"markers":[{"at":5,"name":"m","color":"ABCDEF"}]})"));
  ASSERT_TRUE(marker);
  // The colour reads without its '#' and in capitals, and a marker without a kind is a section.
  EXPECT_EQ(marker->markers[0], (Marker{5, "m", Color(0xabcdef), MarkerKind::Section}));

  auto track = read_mixer_track(*parse_json(
      R"({"name":"A","fader_db":-3,"pan":0,"mute":false,"solo":false,"output":null,"is_send":false,"mix_lock":false,)"
      R"("effects":[["fx1","eq",true]],"sends":[[1,-6.5]]})"));
  ASSERT_TRUE(track) << track.error().message();
  EXPECT_EQ(track->fader_db, -3.0F);
  // An explicit null means the same as a missing output.
  EXPECT_FALSE(track->output);
  EXPECT_EQ(track->effects[0], (EffectSlot{EffectId("fx1"), EffectKind::Eq, true, {}}));
  // The send lists only its target and level, so its pre flag falls back to false.
  EXPECT_EQ(track->sends[0], (MixerSend{1, -6.5F, false}));
  auto out0 = read_mixer_track(*parse_json(R"(["A",0,0,false,false,[],0])"));
  ASSERT_TRUE(out0);
  // Track 0 is a real output. It must not be confused with "no output", hence the comparison with
  // a filled optional.
  EXPECT_EQ(out0->output, std::optional<std::size_t>(0));
}

// Every finite 32-bit float survives writing and reading bit for bit, at any magnitude.
TEST(JsonDocument, FloatsRoundTripExactly) {
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  Project p = Project::create("f");
  ParamMap params;
  // Chosen for the edges: a negative zero, the smallest subnormal, the largest finite value, the
  // smallest normal one with a minus sign, and 16777217, which a 32-bit float can only hold as
  // 16777216.
  std::vector<float> specials{0.1F,        -0.0F, 1e-45F, 3.4028235e38F, -1.17549435e-38F,
                              16777217.0F, 0.3F,  1e20F,  1.5e-7F};
  for (int i = 0; i < 4000; ++i) {
    // Random bits instead of random numbers spread the values over all exponents. Patterns that
    // are NaN or infinite are skipped, since the writer refuses them.
    float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    if (std::isfinite(f)) specials.push_back(f);
  }
  // Numbered names keep the keys distinct; otherwise a repeated name would silently replace an
  // earlier value.
  for (std::size_t i = 0; i < specials.size(); ++i) params["p" + std::to_string(i)] = specials[i];
  p.channels.push_back(Channel{ChannelId("ch1"), "c", Color(0),
                               Instrument(Instrument::SynthPatch{"", params}), 0, 0, false, false, 0});
  // The tempo is a double. The added 1e-15 would vanish if it passed through a 32-bit float on the
  // way.
  p.tempo_bpm = 0.1 + 1e-15;
  Project back = read_back(write(p));
  const ParamMap& got = back.channels[0]->instrument.params();
  for (const auto& [id, v] : params) {
    // Compares bits because 0.0 == -0.0 holds, so a lost sign would go unnoticed.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got.at(id)), std::bit_cast<std::uint32_t>(v)) << id << " " << v;
  }
  EXPECT_EQ(back.tempo_bpm, p.tempo_bpm);
}

TEST(JsonDocument, NonFiniteFloatsAndTooDeepArgumentsAreRefused) {
  Project p = json_fixtures::rich_project();
  p.track_mut(2).fader_db = NAN;
  std::string out;
  auto r = write_project_json(out, p);
  ASSERT_FALSE(r);
  // The message gives the path of the bad number with its index, so the user can find the track.
  EXPECT_EQ(r.error().message(), "the number at mixer.tracks[2].fader_db is not finite (NaN)");

  Project q = json_fixtures::rich_project();
  nlohmann::ordered_json args = 1;
  // Six containers surround the arguments: document, pattern list, pattern, rows, row and recipe.
  // The loop adds 122 arrays, which makes 128 levels in all.
  for (std::size_t i = 0; i < kDocumentMaxDepth - 6; ++i) args = nlohmann::ordered_json::array({args});
  q.pattern_mut(0).rows[ChannelId("ch1")].recipe = Recipe{"t", args};
  std::string deepest = write(q);  // exactly at the limit: written and readable
  EXPECT_EQ(read_back(deepest), q);
  // One more array makes 129 levels. The writer refuses it, so no file is written that the reader
  // could not open again.
  q.pattern_mut(0).rows[ChannelId("ch1")].recipe = Recipe{"t", nlohmann::ordered_json::array({args})};
  out.clear();
  r = write_project_json(out, q);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "the recipe arguments of pattern p1, row ch1 nest deeper than a project file may (128 levels)");
}

TEST(JsonDocument, ValueConverters) {
  EXPECT_EQ(color_json(Color(0x00ff00)), "#00ff00");
  // A missing identifier becomes JSON null, not an empty string.
  EXPECT_EQ(clip_id_json(std::nullopt), nullptr);
  EXPECT_EQ(clip_id_json(ClipId("clip3")), "clip3");
  std::vector<ClipId> ids{ClipId("clip1"), ClipId("clip2")};
  EXPECT_EQ(clip_ids_json(ids).dump(), R"(["clip1","clip2"])");
  std::vector<AutomationPoint> pts{{0, 0.5F, CurveShape::Linear, 0.0F},
                                   {960, 1.0F, CurveShape::Hold, 0.3F},
                                   {970, NAN, CurveShape::Linear, 0.0F}};
  // These trees store numbers as doubles, so 0.3F shows its widened value 0.30000001192092896,
  // where the document writer prints the shortest float text. NaN comes out as null here instead
  // of being refused.
  EXPECT_EQ(points_json(pts).dump(),
            R"([{"at":0,"value":0.5},{"at":960,"value":1.0,"shape":"hold","tension":0.30000001192092896},)"
            R"({"at":970,"value":null}])");
  EXPECT_EQ(mixer_track_ref_json(MixerTrackRef::track(3)).dump(), R"({"track":3})");
  EXPECT_EQ(mixer_track_ref_json(MixerTrackRef::master()).dump(), R"("master")");
  EXPECT_EQ(effect_kind_json(EffectKind::Timefx), "timefx");
  EXPECT_EQ(curve_shape_json(CurveShape::Stairs), "stairs");
  // Parameters are ordered by name, so "a" precedes "b" although it was given second.
  EXPECT_EQ(instrument_json(Instrument(Instrument::SynthPatch{"P", {{"b", 0.1F}, {"a", 1.0F}}})).dump(),
            R"({"type":"synth","preset":"P","params":{"a":1.0,"b":0.10000000149011612}})");

  auto chans = read_channel_ids(*parse_json(R"(["ch1","anything"])"));
  ASSERT_TRUE(chans);
  // Any text is taken as a channel identifier; a number in it is not required.
  EXPECT_EQ(*chans, (std::vector<ChannelId>{ChannelId("ch1"), ChannelId("anything")}));
  // Two layers: the read succeeded, and the optional inside it is empty.
  EXPECT_EQ(*read_optional_pattern_ids(nullptr), std::nullopt);
  EXPECT_EQ(read_optional_pattern_ids(*parse_json(R"(["p1"])"))->value(),
            std::vector<PatternId>{PatternId("p1")});
  EXPECT_EQ(*read_optional_color(nullptr), std::nullopt);
  EXPECT_EQ(*read_optional_color(*parse_json(R"("#FF0000")")), Color(0xff0000));
  EXPECT_EQ(*read_optional_marker_kind(*parse_json(R"("loop_start")")), MarkerKind::LoopStart);
}
