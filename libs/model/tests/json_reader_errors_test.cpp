// Every reader text of the document's records, word for word.
#include <gtest/gtest.h>

#include <functional>

#include "model/document_json.hpp"

using namespace tavrin::model;

namespace {

using Reader = std::function<std::string(const Json&)>;

// Gives readers with different result types one signature, so that a single table can refer to
// them all. The wrapped reader turns a `Json` value into the text of its error, or into a marker
// when the value is accepted. `F` is deduced, so plain functions and lambdas both work.
template <class F>
Reader reader(F f) {
  // `f` is captured by copy because the returned `Reader` outlives this call and its parameter.
  return [f](const Json& v) -> std::string {
    auto r = f(v);
    // `<ok>` equals none of the expected messages, so a reader that wrongly accepts a value fails
    // its case and the output shows why. `error()` is reached only when the result holds no value.
    return r ? std::string("<ok>") : r.error().message();
  };
}

// The tables store the addresses of these wrappers, so they have to be named objects that live
// through the tests, not temporaries.
const Reader project = reader(read_project);
const Reader meter = reader(read_meter);
// Counters must be integers: the string `"1"` is refused, not converted.
const Reader ids = reader(read_id_counters);
// Two kinds of failure are possible: a value that is not a string gives a type error, and a string
// that names no key gives a message quoting it. The second kind is checked through `project` with
// `H minor`.
const Reader key = reader(read_key);
// `#12345` is one digit short of the `#7fabda` form and is quoted back in the error. The number
// 16711680 is refused as well, although it equals 0xff0000, because only a string will do.
const Reader color = reader(read_color);
const Reader opt_color = reader(read_optional_color);
// A variant without data can be written as a string or as a map with one key, whose value must be
// unit. `{"section":1}` therefore gets past the name and fails on the 1.
const Reader marker_kind = reader(read_marker_kind);
// A bad element is reported by itself, not as a bad list: `["ch1",2]` complains about the integer
// 2. A lone string is not taken as a list of one.
const Reader channel_ids = reader(read_channel_ids);
const Reader pattern_ids = reader(read_optional_pattern_ids);
// The lambda fixes which arguments are passed, since `read_instrument` is also called with a
// second one below. In this form the `type` tag has to be a string: 2 is refused with `expected
// variant identifier`.
const Reader instrument = reader([](const Json& v) { return read_instrument(v); });
// With `true`, a number is accepted as `type` and taken as a variant index. 0 selects the sampler,
// so `{"type":0}` goes on to miss `sample_ref`, while 3 is just past the three variants and is
// refused.
const Reader preset_instrument = reader([](const Json& v) { return read_instrument(v, true); });
const Reader channel = reader(read_channel);
// Rows, notes, steps, recipes and automation lanes have no wrapper of their own here. Their errors
// are provoked inside a pattern and come out of this reader as they are, with no path to the place
// where they arose.
const Reader pattern = reader(read_pattern);
const Reader points = reader(read_points);
// The `type` tag decides which fields are needed, so it is judged before them wherever it stands:
// `{"channel":5,"type":"nope"}` reports `nope`, not the 5.
const Reader target = reader(read_param_target);
const Reader shape = reader(read_optional_curve_shape);
// Covers tracks, clips, automation clips, markers and the loop region too, as these are reached
// here through a playlist.
const Reader playlist = reader(read_playlist);
const Reader mixer = reader(read_mixer);
// Read directly, so that errors in effects and sends need no mixer around them. The `mixer` cases
// then only have to show that a bad entry in its track list is reported in the same way.
const Reader mixer_track = reader(read_mixer_track);
const Reader kind = reader(read_effect_kind);
// A reference is the string `master` or a map such as `{"track":1}`, so several mistakes get
// different texts: a bare 2 is neither string nor map, `"track"` as a string lacks its index, and
// `{"master":1}` carries a value it must not have.
const Reader track_ref = reader(read_mixer_track_ref);

// Wraps `inner` as the value of `key` inside an otherwise complete record text.
std::string pattern_with_row(const std::string& row) {
  // `row` is pasted in as raw JSON, so a caller passing a string value has to include its quotes.
  // The two closing braces end `rows` and the pattern: with `1` the text ends in
  // `"rows":{"ch1":1}}`.
  return R"({"id":"p1","name":"A","length_bars":1,"rows":{"ch1":)" + row + "}}";
}
// Builds on `pattern_with_row`, so the note is the only part a caller varies: the array form
// `[1,60,0,240]` becomes the single element of `notes` in row `ch1`.
std::string row_with_note(const std::string& note) {
  return pattern_with_row(R"({"notes":[)" + note + "]}");
}
// Supplies the clip fields except `track`, which `extra` has to bring. `extra` must not be empty,
// because the comma before it would then be the last thing in the object and the text would no
// longer be JSON.
std::string clip_with(const std::string& extra) {
  return R"({"tracks":[],"clips":[{"id":"clip1","pattern":"p1","start":0,"length":1,)" + extra + "}]}";
}
// The five members are the same as in `kMaster`, so the track is complete without `extra` and an
// error comes from what the caller adds.
std::string track_with(const std::string& extra) {
  return R"({"name":"A","fader_db":0,"pan":0,"mute":false,"solo":false,)" + extra + "}";
}
// Leaves out `kind` so that each caller sets it, right or wrong. With a valid `eq` the reader gets
// as far as `params`; with `EQ` it stops at the name, which is case-sensitive.
std::string slot_with(const std::string& extra) {
  return track_with(R"("effects":[{"id":"fx1","enabled":true,)" + extra + "}]");
}
// `solo` and `mixer_track` are left to `extra`, so passing only `mixer_track` shows the missing
// `solo`. Two callers repeat a key that is already here, `instrument` or `gain_db`. They expect
// the error of the later value, so they depend on a repeated key not being settled by its first
// value alone.
std::string channel_with(const std::string& extra) {
  return R"({"id":"ch1","name":"A","color":"#000000","instrument":{"type":"synth"},"gain_db":0,"pan":0,"mute":false,)" +
         extra + "}";
}
// A `std::string`, not a `const char*`, so that the raw literals around it can be joined with `+`.
// It is a complete track, which leaves `tracks` or the array length as the source of a mixer
// error.
const std::string kMaster = R"({"name":"M","fader_db":0,"pan":0,"mute":false,"solo":false})";
// Puts `schema_version` 4 first, so the cases fail on what follows. Those that need an
// out-of-range version, an array or a bare number write the whole text themselves.
std::string project_with(const std::string& members) {
  return R"({"schema_version":4,)" + members + "}";
}

// Shared tail of the unknown-variant messages for effect kinds, in the order the reader lists
// them; a new or moved kind has to be entered here too. As this is a plain pointer, callers build
// a `std::string` from their own part before adding it, since two pointers cannot be added.
const char* const kKinds =
    "one of `eq`, `filter`, `delay`, `reverb`, `distortion`, `compressor`, `limiter`, `timefx`, `multiband`, "
    "`saturation`, `width`, `transient`, `sweeten`, `volshaper`";

}  // namespace

// The wording follows the kind of mismatch. A value of the wrong JSON type is an `invalid type`,
// an integer outside the target's range an `invalid value`: 300 does not fit u8, whereas 4.5 is
// the wrong type for it. A whole-valued float does not pass as an integer either, so `1.0` is
// refused as a track index. Null is not the same as an absent key: `"swing":null` is a type error.
TEST(JsonReaderErrors, EveryTextWordForWord) {
  struct Case {
    // A pointer, so that cases sharing a reader do not copy its `std::function`.
    const Reader* read;
    // Owned text, because many cases are put together at run time by the helpers above and a
    // `const char*` would point into a destroyed temporary.
    std::string json;
    std::string message;
  };
  // Records can be arrays with their fields in declared order, and the length message depends on
  // the direction. Too few elements names the expected count, as `[3]` does for a meter; too many
  // gives `expected fewer elements in array`. For tagged types the first element is the tag and is
  // not counted: `["effect","fx1"]` has length 1, and `["channel","ch1","pan","x"]` has length 3
  // where 2 are wanted. An empty array has no tag, so it reports a missing `type`, where a plain
  // record reports length 0.
  const std::vector<Case> cases = {
      // The top level and small values.
      {&project, project_with(R"("tempo_bpm":1,"meter":[4,4],"channels":[],"patterns":[])"),
       "missing field `name`"},
      {&project, project_with(R"("name":"x","tempo_bpm":"fast")"),
       "invalid type: string \"fast\", expected f64"},
      {&project, project_with(R"("tempo_bpm":1,"meter":"3/4")"),
       "invalid type: string \"3/4\", expected struct Meter"},
      {&project,
       project_with(
           R"("name":"x","tempo_bpm":1,"meter":[4,4],"channels":[],"patterns":[],"playlist":[[],[]])"),
       "missing field `mixer`"},
      {&project, project_with(R"("name":"x","tempo_bpm":1,"meter":[4,4],"channels":{})"),
       "invalid type: map, expected a sequence"},
      {&project, project_with(R"("name":"x","key":"H minor")"),
       "\"H minor\" is not a key like \"A minor\" or \"F# dorian\""},
      {&project, project_with(R"("name":"x","ids":[1,2,3,4,5,6])"),
       "invalid length 6, expected fewer elements in array"},
      {&project, project_with(R"("name":"x","revision":-1)"), "invalid value: integer `-1`, expected u64"},
      {&project, project_with(R"("name":"x","swing":null)"), "invalid type: null, expected f32"},
      {&project, R"({"schema_version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {&project, "[]", "invalid length 0, expected struct Project with 12 elements"},
      {&project, "7", "invalid type: integer `7`, expected struct Project"},
      {&meter, "[3]", "invalid length 1, expected struct Meter with 2 elements"},
      {&meter, "[3,4,5]", "invalid length 3, expected fewer elements in array"},
      {&meter, R"({"numerator":300,"denominator":4})", "invalid value: integer `300`, expected u8"},
      {&meter, R"({"numerator":4.5,"denominator":4})", "invalid type: floating point `4.5`, expected u8"},
      {&meter, R"({"numerator":4})", "missing field `denominator`"},
      {&ids, R"({"note":"1"})", "invalid type: string \"1\", expected u64"},
      {&ids, "null", "invalid type: null, expected struct IdCounters"},
      {&key, "5", "invalid type: integer `5`, expected a string"},
      {&color, "16711680", "invalid type: integer `16711680`, expected a string"},
      {&color, R"("#12345")", "\"#12345\" is not a colour like #7fabda"},
      {&opt_color, "true", "invalid type: boolean `true`, expected a string"},
      {&marker_kind, R"({"section":1})", "invalid type: integer `1`, expected unit"},
      {&marker_kind, "{}", "invalid value: map, expected map with a single key"},
      {&marker_kind, R"({"section":null,"loop_start":null})",
       "invalid value: map, expected map with a single key"},
      {&marker_kind, R"("Section")", "unknown variant `Section`, expected `section` or `loop_start`"},
      {&marker_kind, "1", "invalid type: integer `1`, expected string or map"},
      {&channel_ids, R"(["ch1",2])", "invalid type: integer `2`, expected a string"},
      {&channel_ids, R"("ch1")", "invalid type: string \"ch1\", expected a sequence"},
      {&pattern_ids, R"({"p1":1})", "invalid type: map, expected a sequence"},
      // Channels and instruments.
      {&instrument, R"({"type":"sampler"})", "missing field `sample_ref`"},
      {&instrument, R"({"type":"soundfont","bank":1})", "missing field `sf_ref`"},
      {&instrument, R"({"sample_ref":"factory:drums/kick"})", "missing field `type`"},
      {&instrument, R"({"type":"Synth"})",
       "unknown variant `Synth`, expected one of `sampler`, `soundfont`, `synth`"},
      {&instrument, R"({"sf_ref":5,"type":"piano"})",
       "unknown variant `piano`, expected one of `sampler`, `soundfont`, `synth`"},
      {&instrument, R"({"type":2})", "invalid type: integer `2`, expected variant identifier"},
      {&instrument, R"("synth")",
       "invalid type: string \"synth\", expected internally tagged enum Instrument"},
      {&instrument, "[]", "missing field `type`"},
      {&instrument, R"(["sampler"])", "invalid length 0, expected struct Sampler with 2 elements"},
      {&instrument, R"(["soundfont"])", "invalid length 0, expected struct SoundFont with 4 elements"},
      {&instrument, R"(["synth","P",{},1])", "invalid length 3, expected 2 elements in sequence"},
      {&instrument, R"({"type":"synth","params":{"a":null}})", "invalid type: null, expected f32"},
      {&instrument, R"({"type":"synth","params":[]})", "invalid type: sequence, expected a map"},
      {&instrument, R"({"type":"synth","preset":3})", "invalid type: integer `3`, expected a string"},
      {&instrument, R"({"type":"soundfont","sf_ref":"a","bank":70000})",
       "invalid value: integer `70000`, expected u16"},
      {&instrument, R"({"type":"soundfont","sf_ref":"a","bank":1.5})",
       "invalid type: floating point `1.5`, expected u16"},
      {&instrument, R"({"type":"soundfont","sf_ref":"a","program":300})",
       "invalid value: integer `300`, expected u8"},
      {&instrument, R"({"type":0,"sample_ref":"x"})",
       "invalid type: integer `0`, expected variant identifier"},
      {&preset_instrument, R"({"type":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {&preset_instrument, R"({"type":0})", "missing field `sample_ref`"},
      {&channel, channel_with(R"("mixer_track":0)"), "missing field `solo`"},
      {&channel, channel_with(R"("solo":false,"mixer_track":-1)"),
       "invalid value: integer `-1`, expected usize"},
      {&channel, channel_with(R"("solo":"false","mixer_track":0)"),
       "invalid type: string \"false\", expected a boolean"},
      {&channel, channel_with(R"("solo":false,"mixer_track":0,"instrument":"synth")"),
       "invalid type: string \"synth\", expected internally tagged enum Instrument"},
      {&channel, R"(["ch1","A","#000000",{"type":"synth"},0,0,false,false])",
       "invalid length 8, expected struct Channel with 9 elements"},
      {&channel, "5", "invalid type: integer `5`, expected struct Channel"},
      {&channel, channel_with(R"("solo":false,"mixer_track":0,"gain_db":"loud")"),
       "invalid type: string \"loud\", expected f32"},
      // Patterns, rows, notes and steps.
      {&pattern, R"({"id":"p1"})", "missing field `name`"},
      {&pattern, R"({"id":"p1","name":"A"})", "missing field `length_bars`"},
      {&pattern, R"({"id":"p1","name":"A","length_bars":-1})", "invalid value: integer `-1`, expected u32"},
      {&pattern, R"({"id":1,"name":"A","length_bars":1})", "invalid type: integer `1`, expected a string"},
      {&pattern, R"(["p1","A"])", "invalid length 2, expected struct Pattern with 5 elements"},
      {&pattern, R"(["p1","A",1,{},[],0])", "invalid length 6, expected fewer elements in array"},
      {&pattern, "null", "invalid type: null, expected struct Pattern"},
      {&pattern, R"({"id":"p1","name":"A","length_bars":1,"rows":[]})",
       "invalid type: sequence, expected a map"},
      {&pattern, R"({"id":"p1","name":"A","length_bars":1,"automation":null})",
       "invalid type: null, expected a sequence"},
      {&pattern, R"({"id":"p1","name":"A","length_bars":1,"automation":[{"enabled":true}]})",
       "missing field `target`"},
      {&pattern, R"({"id":"p1","name":"A","length_bars":1,"automation":[[]]})",
       "invalid length 0, expected struct AutomationLane with 3 elements"},
      {&pattern, R"({"id":"p1","name":"A","length_bars":1,"automation":[7]})",
       "invalid type: integer `7`, expected struct AutomationLane"},
      {&pattern, pattern_with_row("1"), "invalid type: integer `1`, expected struct PatternRow"},
      {&pattern, pattern_with_row("[[],[],null,1]"), "invalid length 4, expected fewer elements in array"},
      {&pattern, pattern_with_row(R"({"steps":{}})"), "invalid type: map, expected a sequence"},
      {&pattern, pattern_with_row(R"({"steps":[{"velocity":90}]})"), "missing field `on`"},
      {&pattern, pattern_with_row(R"({"steps":[[]]})"),
       "invalid length 0, expected struct Step with 2 elements"},
      {&pattern, pattern_with_row(R"({"steps":[[true,90,1]]})"),
       "invalid length 3, expected fewer elements in array"},
      {&pattern, pattern_with_row(R"({"steps":[{"on":1}]})"),
       "invalid type: integer `1`, expected a boolean"},
      {&pattern, pattern_with_row(R"({"steps":[{"on":true,"velocity":256}]})"),
       "invalid value: integer `256`, expected u8"},
      {&pattern, pattern_with_row(R"({"steps":["on"]})"),
       "invalid type: string \"on\", expected struct Step"},
      {&pattern, pattern_with_row(R"({"recipe":"theory_render"})"),
       "invalid type: string \"theory_render\", expected struct Recipe"},
      {&pattern, pattern_with_row(R"({"recipe":{"args":1}})"), "missing field `tool`"},
      {&pattern, pattern_with_row(R"({"recipe":[]})"),
       "invalid length 0, expected struct Recipe with 2 elements"},
      {&pattern, row_with_note(R"({"id":1,"pitch":60,"start":0,"length":240})"), "missing field `velocity`"},
      {&pattern, row_with_note(R"({"pitch":60})"), "missing field `id`"},
      {&pattern, row_with_note(R"({"id":"n1","pitch":60,"start":0,"length":240,"velocity":1})"),
       "invalid type: string \"n1\", expected u64"},
      {&pattern, row_with_note(R"({"id":1,"pitch":300,"start":0,"length":240,"velocity":1})"),
       "invalid value: integer `300`, expected u8"},
      {&pattern, row_with_note(R"({"id":1,"pitch":60,"start":1.5,"length":240,"velocity":1})"),
       "invalid type: floating point `1.5`, expected i64"},
      {&pattern,
       row_with_note(R"({"id":1,"pitch":60,"start":9223372036854775808,"length":240,"velocity":1})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {&pattern, row_with_note(R"({"id":1,"pitch":60,"start":"0","length":240,"velocity":1})"),
       "invalid type: string \"0\", expected i64"},
      {&pattern, row_with_note(R"({"id":1,"pitch":60,"start":0,"length":240,"velocity":1,"slide":null})"),
       "invalid type: null, expected a boolean"},
      {&pattern, row_with_note("[1,60,0,240]"), "invalid length 4, expected struct Note with 6 elements"},
      {&pattern, row_with_note("[1,60,0,240,1,false,0]"),
       "invalid length 7, expected fewer elements in array"},
      {&pattern, row_with_note("true"), "invalid type: boolean `true`, expected struct Note"},
      // Automation points, curve shapes and parameter targets.
      {&points, R"([{"at":0,"value":"0.5"}])", "invalid type: string \"0.5\", expected f32"},
      {&points, R"([{"at":0}])", "missing field `value`"},
      {&points, R"([{"shape":"hold"}])", "missing field `at`"},
      {&points, R"([{"at":0,"value":1,"tension":null}])", "invalid type: null, expected f32"},
      {&points, R"([{"at":0,"value":1,"shape":{"stairs":1}}])", "invalid type: integer `1`, expected unit"},
      {&points, R"([{"at":0,"value":1,"shape":{}}])", "invalid value: map, expected map with a single key"},
      {&points, R"([{"at":0,"value":1,"shape":"Linear"}])",
       "unknown variant `Linear`, expected one of `linear`, `curve`, `stairs`, `hold`"},
      {&points, R"([{"at":0,"value":1,"shape":{"ramp":null}}])",
       "unknown variant `ramp`, expected one of `linear`, `curve`, `stairs`, `hold`"},
      {&points, R"([{"at":0,"value":1,"shape":null}])", "invalid type: null, expected string or map"},
      {&points, "[[0]]", "invalid length 1, expected struct AutomationPoint with 4 elements"},
      {&points, R"([[0,0.5,"hold",0.2,1]])", "invalid length 5, expected fewer elements in array"},
      {&points, R"(["x"])", "invalid type: string \"x\", expected struct AutomationPoint"},
      {&points, "{}", "invalid type: map, expected a sequence"},
      {&shape, "3", "invalid type: integer `3`, expected string or map"},
      {&target, R"({"type":"effect","effect":"fx3"})", "missing field `param`"},
      {&target, R"({"type":"effect","param":"mix"})", "missing field `effect`"},
      {&target, R"({"type":"mixer_track"})", "missing field `track`"},
      {&target, R"({"channel":"ch1","param":"gain_db"})", "missing field `type`"},
      {&target, R"({"type":"send","param":"level_db"})",
       "unknown variant `send`, expected one of `channel`, `instrument`, `mixer_track`, `effect`"},
      {&target, R"({"type":7})", "invalid type: integer `7`, expected variant identifier"},
      {&target, R"({"channel":5,"type":"nope"})",
       "unknown variant `nope`, expected one of `channel`, `instrument`, `mixer_track`, `effect`"},
      {&target, R"({"type":"channel","channel":5,"param":"pan"})",
       "invalid type: integer `5`, expected a string"},
      {&target, R"("channel")",
       "invalid type: string \"channel\", expected internally tagged enum ParamTarget"},
      {&target, R"(["effect","fx1"])",
       "invalid length 1, expected struct variant ParamTarget::Effect with 2 elements"},
      {&target, R"(["channel"])",
       "invalid length 0, expected struct variant ParamTarget::Channel with 2 elements"},
      {&target, R"(["instrument","ch1"])",
       "invalid length 1, expected struct variant ParamTarget::Instrument with 2 elements"},
      {&target, R"(["mixer_track"])",
       "invalid length 0, expected struct variant ParamTarget::MixerTrack with 2 elements"},
      {&target, R"(["channel","ch1","pan","x"])", "invalid length 3, expected 2 elements in sequence"},
      {&target, "[]", "missing field `type`"},
      {&target, R"({"type":"mixer_track","track":2,"param":"pan"})",
       "invalid type: integer `2`, expected string or map"},
      // Playlist.
      {&playlist, R"({"tracks":[]})", "missing field `clips`"},
      {&playlist, R"({"clips":[]})", "missing field `tracks`"},
      {&playlist, "1", "invalid type: integer `1`, expected struct Playlist"},
      {&playlist, "[]", "invalid length 0, expected struct Playlist with 5 elements"},
      {&playlist, "[[],[],null,[],[],1]", "invalid length 6, expected fewer elements in array"},
      {&playlist, R"({"tracks":[],"clips":[],"loop_region":{"start":0}})", "missing field `end`"},
      {&playlist, R"({"tracks":[],"clips":[],"loop_region":[0]})",
       "invalid length 1, expected struct LoopRegion with 2 elements"},
      {&playlist, R"({"tracks":[],"clips":[],"loop_region":0})",
       "invalid type: integer `0`, expected struct LoopRegion"},
      {&playlist, R"({"tracks":[["a",false,1]],"clips":[]})",
       "invalid length 3, expected fewer elements in array"},
      {&playlist, R"({"tracks":[[]],"clips":[]})",
       "invalid length 0, expected struct PlaylistTrack with 2 elements"},
      {&playlist, R"({"tracks":[{"mute":true}],"clips":[]})", "missing field `name`"},
      {&playlist, R"({"tracks":["a"],"clips":[]})",
       "invalid type: string \"a\", expected struct PlaylistTrack"},
      {&playlist, R"({"tracks":null,"clips":[]})", "invalid type: null, expected a sequence"},
      {&playlist, clip_with(R"("track":-1)"), "invalid value: integer `-1`, expected usize"},
      {&playlist, clip_with(R"("track":1.0)"), "invalid type: floating point `1.0`, expected usize"},
      {&playlist, R"({"tracks":[],"clips":[{"id":"clip1","track":0,"start":0}]})", "missing field `pattern`"},
      {&playlist, R"({"tracks":[],"clips":[["clip1","p1",0,0]]})",
       "invalid length 4, expected struct PatternClip with 5 elements"},
      {&playlist, R"({"tracks":[],"clips":[null]})", "invalid type: null, expected struct PatternClip"},
      {&playlist, R"({"tracks":[],"clips":[],"automation":[{"id":"c","track":0,"start":0,"length":1}]})",
       "missing field `target`"},
      {&playlist, R"({"tracks":[],"clips":[],"automation":[["c",0,0,1]]})",
       "invalid length 4, expected struct AutomationClip with 7 elements"},
      {&playlist, R"({"tracks":[],"clips":[],"automation":[1]})",
       "invalid type: integer `1`, expected struct AutomationClip"},
      {&playlist,
       R"({"tracks":[],"clips":[],"automation":[{"id":"c","track":0,"start":0,"length":1,"target":["channel","a","b"],"enabled":0}]})",
       "invalid type: integer `0`, expected a boolean"},
      {&playlist, R"({"tracks":[],"clips":[],"markers":[[0,"x"]]})",
       "invalid length 2, expected struct Marker with 4 elements"},
      {&playlist, R"({"tracks":[],"clips":[],"markers":[{"at":0,"name":"x"}]})", "missing field `color`"},
      {&playlist,
       R"({"tracks":[],"clips":[],"markers":[{"at":0,"name":"x","color":"#000000","kind":"Section"}]})",
       "unknown variant `Section`, expected `section` or `loop_start`"},
      {&playlist, R"({"tracks":[],"clips":[],"markers":[{"at":0,"name":"x","color":1}]})",
       "invalid type: integer `1`, expected a string"},
      {&playlist, R"({"tracks":[],"clips":[],"markers":["m"]})",
       "invalid type: string \"m\", expected struct Marker"},
      // Mixer.
      {&mixer, R"({"master":)" + kMaster + "}", "missing field `tracks`"},
      {&mixer, R"({"tracks":[]})", "missing field `master`"},
      {&mixer, "[]", "invalid length 0, expected struct Mixer with 2 elements"},
      {&mixer, "[[]," + kMaster + ",1]", "invalid length 3, expected fewer elements in array"},
      {&mixer, "true", "invalid type: boolean `true`, expected struct Mixer"},
      {&mixer, R"({"tracks":[1],"master":)" + kMaster + "}",
       "invalid type: integer `1`, expected struct MixerTrack"},
      {&mixer_track, R"({"name":"A","fader_db":0,"mute":false})", "missing field `pan`"},
      {&mixer_track, R"({"name":"A","fader_db":null,"pan":0,"mute":false,"solo":false})",
       "invalid type: null, expected f32"},
      {&mixer_track, R"(["A",0,0,false])", "invalid length 4, expected struct MixerTrack with 10 elements"},
      {&mixer_track, R"(["A",0,0,false,false,[],null,[],false,false,1])",
       "invalid length 11, expected fewer elements in array"},
      {&mixer_track, track_with(R"("output":-1)"), "invalid value: integer `-1`, expected usize"},
      {&mixer_track, track_with(R"("output":"1")"), "invalid type: string \"1\", expected usize"},
      {&mixer_track, track_with(R"("is_send":null)"), "invalid type: null, expected a boolean"},
      {&mixer_track, track_with(R"("effects":{})"), "invalid type: map, expected a sequence"},
      {&mixer_track, track_with(R"("sends":[{"to":1}])"), "missing field `level_db`"},
      {&mixer_track, track_with(R"("sends":[[1]])"),
       "invalid length 1, expected struct MixerSend with 3 elements"},
      {&mixer_track, track_with(R"("sends":[{"to":-2,"level_db":0}])"),
       "invalid value: integer `-2`, expected usize"},
      {&mixer_track, track_with(R"("sends":["x"])"), "invalid type: string \"x\", expected struct MixerSend"},
      {&mixer_track, track_with(R"("effects":[["fx1","eq"]])"),
       "invalid length 2, expected struct EffectSlot with 4 elements"},
      {&mixer_track, track_with(R"("effects":[1])"), "invalid type: integer `1`, expected struct EffectSlot"},
      {&mixer_track, track_with(R"("effects":[{"id":"fx1","kind":"eq"}])"), "missing field `enabled`"},
      {&mixer_track, slot_with(R"("kind":"EQ")"), std::string("unknown variant `EQ`, expected ") + kKinds},
      {&mixer_track, slot_with(R"("kind":"eq","params":"x")"), "invalid type: string \"x\", expected a map"},
      {&mixer_track, slot_with(R"("kind":"eq","params":{"b1_gain":"1"})"),
       "invalid type: string \"1\", expected f32"},
      {&kind, "{}", "invalid value: map, expected map with a single key"},
      {&kind, R"({"eq":null,"delay":null})", "invalid value: map, expected map with a single key"},
      {&kind, "3", "invalid type: integer `3`, expected string or map"},
      {&kind, R"({"reverb":1})", "invalid type: integer `1`, expected unit"},
      {&kind, R"({"Reverb":null})", std::string("unknown variant `Reverb`, expected ") + kKinds},
      {&track_ref, "2", "invalid type: integer `2`, expected string or map"},
      {&track_ref, "[0]", "invalid type: sequence, expected string or map"},
      {&track_ref, R"({"track":-1})", "invalid value: integer `-1`, expected usize"},
      {&track_ref, R"({"track":"1"})", "invalid type: string \"1\", expected usize"},
      {&track_ref, R"({"track":null})", "invalid type: null, expected usize"},
      {&track_ref, R"("track")", "invalid type: unit variant, expected newtype variant"},
      {&track_ref, R"("bus")", "unknown variant `bus`, expected `master` or `track`"},
      {&track_ref, R"({"bus":1})", "unknown variant `bus`, expected `master` or `track`"},
      {&track_ref, R"({"master":1})", "invalid type: integer `1`, expected unit"},
      {&track_ref, R"({"master":null,"track":1})", "invalid value: map, expected map with a single key"},
      {&track_ref, "{}", "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) {
    // Number kinds have to survive parsing, as the messages depend on them: `1.0` must stay a
    // floating point value, and 9223372036854775808, one above the i64 maximum, must stay an
    // integer.
    auto doc = tavrin::base::parse_json(c.json);
    // A text that does not parse is a mistake in the table, not a reader error. `ASSERT_TRUE` ends
    // the test there, which keeps the next line from using a result without a value.
    ASSERT_TRUE(doc) << c.json;
    // The whole message is compared, not a part of it. A mismatch is recorded with the JSON text
    // that caused it, and the loop goes on to the next case.
    EXPECT_EQ((*c.read)(*doc), c.message) << c.json;
  }
}

// The first failing value is reported even when a required key is missing too; the first missing key
// in declared order is reported when all present values are fine.
TEST(JsonReaderErrors, ValueErrorsComeBeforeMissingKeysAndKeysInDeclaredOrder) {
  // The texts break more than one rule at once, so the message shows which takes precedence.
  // `[{"value":"x"}]` lacks `at` but reports the string; a track without `pan` and `solo` reports
  // `pan`, which is declared first. In a target the unknown type `x` comes before the wrong
  // `param`, although `param` stands earlier in the text.
  struct Case {
    const Reader* read;
    // Literals suffice here, since no case is assembled from the helpers.
    const char* json;
    const char* message;
  } cases[] = {
      {&project, R"({"schema_version":4,"meter":"x"})", "invalid type: string \"x\", expected struct Meter"},
      {&project, R"({"schema_version":4,"tempo_bpm":1})", "missing field `name`"},
      {&pattern, R"({"id":"p1","rows":[]})", "invalid type: sequence, expected a map"},
      {&playlist, R"({"tracks":[],"clips":[{"id":"clip1","track":0,"start":0}]})", "missing field `pattern`"},
      {&mixer_track, R"({"name":"A","fader_db":0,"mute":false})", "missing field `pan`"},
      {&points, R"([{"value":"x"}])", "invalid type: string \"x\", expected f32"},
      {&target, R"({"effect":"fx1","param":3,"type":"x"})",
       "unknown variant `x`, expected one of `channel`, `instrument`, `mixer_track`, `effect`"},
      {&target, R"({"param":3,"type":"effect"})", "invalid type: integer `3`, expected a string"},
  };
  // The texts have to be valid JSON, because the parse result is dereferenced within the call.
  // That temporary lives until the end of the full expression, which is long enough: the reader
  // returns its message as a separate `std::string`.
  for (const auto& c : cases) EXPECT_EQ((*c.read)(*tavrin::base::parse_json(c.json)), c.message) << c.json;
}
