/*
 * Checks how argument records become JSON schemas, in two stages: generated() writes the full form
 * with references into "$defs", and schema_of() gives the published form, with references inlined
 * and redundant keywords removed. Most expectations compare dumped text, so the order of keys is
 * part of what is tested, not only their values. The middle tests take allow_null and slim on
 * their own, the steps behind optional fields and publishing. The last group hands whole schemas
 * to a Python validator and is skipped where that is not installed.
 */
#include "agent/catalog/schema_builder.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "agent/args.hpp"

namespace tavrin::agent::schema {
namespace {

namespace fs = std::filesystem;
using model::schema::SchemaType;

// The published schema of a record with the one field "f".
Json published_field(const Type& type, const std::string& doc,
                     std::optional<Default> declared = std::nullopt) {
  // Without a declared default the shorter call is used, so the field has no default at all. That
  // differs from a declared null, which is a default whose value is null.
  Record r("OneField");
  if (declared)
    r.field("f", type, doc, *declared);
  else
    r.field("f", type, doc);
  return schema_of(r)["properties"]["f"];
}

TEST(SchemaBuilder, NoArgsPublishesAnEmptyClosedObject) {
  EXPECT_EQ(no_args_schema().dump(), R"({"type":"object","additionalProperties":false,"properties":{}})");
  // The generated root before publishing names its type and the meta-schema, and has no "$defs".
  EXPECT_EQ(generated(Record("NoArgs")).dump(),
            R"({"type":"object","additionalProperties":false,"title":"NoArgs",)"
            R"("$schema":"https://json-schema.org/draft/2020-12/schema"})");
}

TEST(SchemaBuilder, PublishedFieldForms) {
  struct Case {
    const char* what;
    Type type;
    std::string doc;
    // Three states matter here: nullopt declares nothing, default_value gives a default that can
    // be written as JSON, and default_without_json makes the field optional without writing a
    // "default" key.
    std::optional<Default> declared;
    const char* expected;
  };
  // Null is published only when the description mentions it. With the text "D" an optional field
  // loses its null type and its null default, whereas "Key; null clears." keeps both. A reference
  // with a description of its own puts "description" before "type": "$ref" is removed, the
  // description moves into its place, and the definition's members are added after it, without
  // replacing the description. Without one, the definition's own description is used.
  const std::vector<Case> cases = {
      {"string", string(), "D", std::nullopt, R"({"type":"string","description":"D"})"},
      {"boolean with default", boolean(), "D", default_value(false),
       R"({"type":"boolean","description":"D","default":false})"},
      {"platform unsigned", uint(), "D", std::nullopt, R"({"type":"integer","description":"D"})"},
      // Removing "format" moves the description up; removing "minimum" moves "maximum" into its place.
      {"u8", uint8(), "D", std::nullopt, R"({"type":"integer","description":"D","maximum":255})"},
      {"u16", uint16(), "D", std::nullopt, R"({"type":"integer","description":"D","maximum":65535})"},
      {"u32", uint32(), "D", std::nullopt, R"({"type":"integer","description":"D"})"},
      {"u64", uint64(), "D", std::nullopt, R"({"type":"integer","description":"D"})"},
      {"i32", int32(), "D", std::nullopt, R"({"type":"integer","description":"D"})"},
      {"f32", float32(), "D", std::nullopt, R"({"type":"number","description":"D"})"},
      {"f64", float64(), "D", std::nullopt, R"({"type":"number","description":"D"})"},
      {"array", array(string()), "D", std::nullopt,
       R"({"type":"array","items":{"type":"string"},"description":"D"})"},
      {"optional array of ids", optional(array(channel_id())), "D", std::nullopt,
       R"({"type":"array","items":{"type":"string","description":"A channel of the channel rack."},"description":"D"})"},
      {"optional usize with null default", optional(uint()), "D", default_value(nullptr),
       R"({"type":"integer","description":"D"})"},
      {"object of any values", any_object(), "D", default_value(Json::object()),
       R"({"type":"object","additionalProperties":true,"description":"D","default":{}})"},
      {"any value", any(), "D", std::nullopt, R"({"description":"D"})"},
      {"identifier with doc", pattern_id(), "D", std::nullopt, R"({"description":"D","type":"string"})"},
      {"identifier without doc", pattern_id(), "", std::nullopt,
       R"({"type":"string","description":"A pattern."})"},
      {"optional identifier with doc", optional(pattern_id()), "D", default_value(nullptr),
       R"({"description":"D","type":"string"})"},
      {"optional identifier without doc", optional(pattern_id()), "", std::nullopt,
       R"({"type":"string","description":"A pattern."})"},
      {"bars", optional(bars()), "D", std::nullopt, R"({"description":"D","type":["string","integer"]})"},
      {"track", track_arg(), "D", std::nullopt, R"({"description":"D","type":["integer","string"]})"},
      {"colour", optional(color()), "D", std::nullopt,
       R"({"description":"D","type":"string","pattern":"^#[0-9a-fA-F]{6}$"})"},
      {"format without a JSON default", format(), "D", default_without_json(),
       R"({"description":"D","type":"string","enum":["text","json"]})"},
      {"instrument object", optional(instrument_object()), "D", default_value(nullptr),
       R"({"type":"object","description":"D"})"},
      {"text whose description mentions null", optional(string()), "Key; null clears.",
       default_value(nullptr),
       R"({"type":["string","null"],"description":"Key; null clears.","default":null})"},
      {"bars whose description mentions null", optional(bars()), "Loop; null clears.", default_value(nullptr),
       R"({"anyOf":[{"type":["string","integer"],"description":"Bars from 1, both ends included: \"5-8\", or one )"
       R"(bar: 3."},{"type":"null"}],"description":"Loop; null clears.","default":null})"},
      {"style", optional(style()), "D", std::nullopt,
       R"({"description":"D","oneOf":[{"type":"string","enum":["edm","dubstep","trap","hiphop","lofi"]},)"
       R"({"type":"string","const":"streaming","description":"Streaming platforms normalise to about −14 LUFS."}]})"},
      {"preset kind without doc", preset_kind(), "", std::nullopt,
       R"({"oneOf":[{"type":"string","const":"instrument","description":"A channel's instrument with its )"
       R"(parameters."},{"type":"string","const":"effect","description":"One effect with its parameters."},)"
       R"({"type":"string","const":"chain","description":"The whole effect chain of a mixer strip."}],)"
       R"("description":"What a preset holds."})"},
      {"target", target_arg(), "D", std::nullopt,
       R"({"description":"D","type":"object","additionalProperties":false,"properties":{)"
       R"("channel":{"description":"A channel (id or name): a parameter of its instrument (get_params), or the )"
       R"(channel's own `volume` (dB) or `pan`.","type":"string"},)"
       R"("effect":{"description":"An effect (fx1): one of its parameters.","type":"string"},)"
       R"("mixer":{"description":"A mixer strip, 1, 2, … or \"master\": `volume` (dB) or `pan`.",)"
       R"("type":["integer","string"]},)"
       R"("param":{"type":"string","description":"Parameter id: from get_params, or volume / pan."}},)"
       R"("required":["param"]})"},
  };
  // The dumps are compared as text, so a change in key order fails a case even when the schema
  // means the same.
  for (const Case& c : cases) {
    EXPECT_EQ(published_field(c.type, c.doc, c.declared).dump(), c.expected) << c.what;
  }
}

TEST(SchemaBuilder, EffectKindKeepsTheLineBreakOfTheTimeEffect) {
  const Json f = published_field(effect_kind(), "");
  ASSERT_TRUE(f.contains("oneOf")) << f.dump();
  const Json& one_of = f["oneOf"];
  // The first branch holds seven kinds in a single enum, so the eight branches stand for more than
  // eight kinds, and "timefx" is found at index 1.
  ASSERT_EQ(one_of.size(), 8u);
  EXPECT_EQ(
      one_of[0].dump(),
      R"({"type":"string","enum":["eq","filter","delay","reverb","distortion","compressor","limiter"]})");
  // The description of this kind contains a real line feed between "half" and "speed", which has
  // to come through publishing unchanged.
  EXPECT_EQ(one_of[1]["const"], "timefx");
  EXPECT_EQ(one_of[1]["description"],
            "Rhythmic time effect: 16 steps per bar, each repeat, reverse, half\nspeed, tape stop or gate.");
  EXPECT_EQ(one_of[6]["description"], "好听化: one amount driving multiband, saturation and a limiter.");
  EXPECT_EQ(f["description"], "The effects a slot can hold.");
}

TEST(SchemaBuilder, RecordRootOrderAndRequiredFields) {
  Record r("SetPatternArgs", "Rename or resize a pattern.");
  // The fields cover the ways to be optional: an optional type, a default with a JSON value and a
  // default without one. Only "pattern" and "label" have none of these, so only they end up in
  // "required".
  r.field("pattern", pattern_id(), "Pattern id (p1) or name.")
      .field("name", optional(string()))
      .field("bars", optional(uint32()), "Length in bars, 1–64.")
      .field("tail", boolean(), "Keep the tail.", default_value(false))
      .field("format", format(), "", default_without_json())
      .field("label", string(), "A label.");
  // The published root carries neither the record's description nor its title, "$schema" or
  // "$defs"; the reference in "pattern" has been replaced by the definition's content.
  EXPECT_EQ(schema_of(r).dump(),
            R"({"type":"object","additionalProperties":false,"properties":{)"
            R"("pattern":{"description":"Pattern id (p1) or name.","type":"string"},)"
            R"("name":{"type":"string"},)"
            R"("bars":{"type":"integer","description":"Length in bars, 1–64."},)"
            R"("tail":{"type":"boolean","description":"Keep the tail.","default":false},)"
            R"("format":{"type":"string","enum":["text","json"]},)"
            R"("label":{"type":"string","description":"A label."}},)"
            R"("required":["pattern","label"]})");

  // Generated: references into "$defs", the record's description, title and meta-schema after it.
  const Json root = generated(r);
  // The keys are collected by iteration because their stored order is what is being checked;
  // comparing two objects member by member would not show it as clearly.
  std::vector<std::string> keys;
  for (auto it = root.begin(); it != root.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "additionalProperties", "properties", "required",
                                            "description", "title", "$schema", "$defs"}));
  // The reference and the field's description stand side by side, which draft 2020-12 allows;
  // earlier drafts ignored whatever stood next to "$ref".
  EXPECT_EQ(root["properties"]["pattern"].dump(),
            R"({"$ref":"#/$defs/PatternId","description":"Pattern id (p1) or name."})");
  EXPECT_EQ(root["properties"]["name"].dump(), R"({"type":["string","null"]})");
  // The null type, "format" and the zero "minimum" are still present at this stage. Publishing
  // takes all three away, as the expected text for "bars" further up shows.
  EXPECT_EQ(
      root["properties"]["bars"].dump(),
      R"({"type":["integer","null"],"format":"uint32","minimum":0,"description":"Length in bars, 1–64."})");
  // Definitions are listed in the order in which the fields first refer to them, so PatternId
  // comes before Format.
  EXPECT_EQ(
      root["$defs"].dump(),
      R"({"PatternId":{"type":"string","description":"A pattern."},"Format":{"type":"string","enum":["text","json"]}})");
}

TEST(SchemaBuilder, EditingToolPublishesRevisionLast) {
  Record r("SetPatternArgs");
  r.field("pattern", pattern_id(), "Pattern id (p1) or name.")
      .field("name", optional(string()))
      .field("bars", optional(uint32()), "Length in bars, 1–64.");
  // The revision becomes the last property but is not added to "required", so a caller may edit
  // without naming the revision it has seen.
  EXPECT_EQ(
      input_schema(schema_of(r), Access::edits).dump(),
      R"({"type":"object","additionalProperties":false,"properties":{)"
      R"("pattern":{"description":"Pattern id (p1) or name.","type":"string"},"name":{"type":"string"},)"
      R"("bars":{"type":"integer","description":"Length in bars, 1–64."},)"
      R"("revision":{"type":"integer","description":"Revision your view is based on (from an earlier )"
      R"(result). If the project changed since, the edit is refused and you get what changed."}},)"
      R"("required":["pattern"]})");
  // For a tool that does not edit, the schema comes back unchanged, without a revision property.
  EXPECT_EQ(input_schema(schema_of(r), Access::other), schema_of(r));
}

TEST(SchemaBuilder, ModelTypesUseTheModelsForms) {
  // The generator answers for the model's types exactly as the model's own collector does.
  for (SchemaType t : model::schema::all_schema_types) {
    // Both collectors are created anew for each type, so a definition registered for an earlier
    // type cannot hide one that is missing for this one.
    model::schema::Definitions model_defs;
    Generator g;
    EXPECT_EQ(g.generate(model_type(t)), model_defs.ref(t)) << model::schema::definition_name(t);
    // The wrapped forms are compared as well because null is added differently depending on what
    // is wrapped: a plain type gains "null" in its type list, while a reference needs an "anyOf"
    // around it.
    EXPECT_EQ(g.generate(optional(model_type(t))), model_defs.optional(t));
    EXPECT_EQ(g.generate(array(model_type(t))), model_defs.list(t));
    EXPECT_EQ(g.generate(optional(array(model_type(t)))), model_defs.optional_list(t));
    const std::string name(model::schema::definition_name(t));
    // Only the comparison of the definition is left out for this type; its four forms above are
    // still compared.
    if (t != SchemaType::EffectKind) {
      EXPECT_EQ(g.definitions()[name], model_defs.defs()[name]) << name;
    }
  }
}

TEST(SchemaBuilder, AllowNull) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Null has to pass every keyword of the schema, not just "type". A "const" of "a" would still
  // refuse it, so it becomes an "enum" of "a" and null, and an existing "enum" gains null too.
  // Forms with no type list to extend, such as "$ref" or "oneOf", are wrapped in "anyOf" with a
  // null branch. An "anyOf" that already has that branch is left as it is, one without it is
  // wrapped again, and the schema true accepts null already.
  const std::vector<Case> cases = {
      {R"({"type":"string"})", R"({"type":["string","null"]})"},
      {R"({"type":"null"})", R"({"type":"null"})"},
      {R"({"type":["string","integer"]})", R"({"type":["string","integer","null"]})"},
      {R"({"type":["string","null"]})", R"({"type":["string","null"]})"},
      {R"({"type":"string","const":"a","description":"x"})",
       R"({"type":["string","null"],"enum":["a",null],"description":"x"})"},
      {R"({"type":"string","enum":["a","b"]})", R"({"type":["string","null"],"enum":["a","b",null]})"},
      {R"({"$ref":"#/$defs/X"})", R"({"anyOf":[{"$ref":"#/$defs/X"},{"type":"null"}]})"},
      {R"({"oneOf":[{"const":1},{"const":2}]})",
       R"({"anyOf":[{"oneOf":[{"const":1},{"const":2}]},{"type":"null"}]})"},
      // An optional optional value is written like a single optional value.
      {R"({"anyOf":[{"$ref":"#/$defs/X"},{"type":"null"}]})",
       R"({"anyOf":[{"$ref":"#/$defs/X"},{"type":"null"}]})"},
      {R"({"anyOf":[{"type":"string"},{"type":"integer"}]})",
       R"({"anyOf":[{"anyOf":[{"type":"string"},{"type":"integer"}]},{"type":"null"}]})"},
      {"true", "true"},
  };
  for (const Case& c : cases) EXPECT_EQ(allow_null(Json::parse(c.in)).dump(), c.out) << c.in;
}

TEST(SchemaBuilder, SlimTreatsSchemaObjectsOnly) {
  // A property called "format" stays; the "format" keyword goes; data under "default" and "enum" is kept.
  Json v = Json::parse(
      R"({"type":"object","properties":{"format":{"type":"string","format":"x"},)"
      R"("opts":{"type":"object","default":{"format":"kept","minimum":0}}},"required":["format"]})");
  // slim changes the value in place. The empty object says that there are no definitions, which is
  // enough here because the schema holds no references.
  slim(v, Json::object());
  EXPECT_EQ(v.dump(),
            R"({"type":"object","properties":{"format":{"type":"string"},)"
            R"("opts":{"type":"object","default":{"format":"kept","minimum":0}}},"required":["format"]})");

  // A non-zero minimum stays, a float zero goes.
  Json m = Json::parse(R"({"type":"number","minimum":0.0,"maximum":1,"description":"d"})");
  // Removal moves the last member into the gap instead of shifting the rest: once "minimum" is
  // gone, "description" takes its place and ends up ahead of "maximum".
  slim(m, Json::object());
  EXPECT_EQ(m.dump(), R"({"type":"number","description":"d","maximum":1})");
  Json m1 = Json::parse(R"({"type":"integer","minimum":1})");
  slim(m1, Json::object());
  EXPECT_EQ(m1.dump(), R"({"type":"integer","minimum":1})");

  // A reference whose definition is missing is left; so is a null-only branch list.
  Json r = Json::parse(R"({"$ref":"#/$defs/Missing","description":"d"})");
  // The definitions are not empty but lack the name asked for, so the lookup itself fails.
  // Dropping the reference anyway would leave a schema that accepts any value.
  slim(r, Json::parse(R"({"Other":{"type":"string"}})"));
  EXPECT_EQ(r.dump(), R"({"$ref":"#/$defs/Missing","description":"d"})");
  // Taking null out of these lists would leave them empty, and draft 2020-12 does not allow an
  // empty "anyOf". Null is therefore only removed where something else remains.
  Json n = Json::parse(R"({"anyOf":[{"type":"null"}],"type":["null"]})");
  slim(n, Json::object());
  EXPECT_EQ(n.dump(), R"({"anyOf":[{"type":"null"}],"type":["null"]})");
}

TEST(SchemaBuilder, SlimInlinesReferencesOnlyAboveDepthSixteen) {
  const Json defs = Json::parse(R"({"Id":{"type":"string","description":"An id."}})");
  // Nested arrays of arrays: each level of "items" is one level deeper.
  auto nested = [](int levels) {
    Json v = Json::parse(R"({"$ref":"#/$defs/Id"})");
    for (int i = 0; i < levels; ++i) {
      Json wrap = Json::object();
      wrap["type"] = "array";
      // The inner schema is moved into the wrapper, and the next line gives v a new value before
      // it is used again.
      wrap["items"] = std::move(v);
      v = std::move(wrap);
    }
    return v;
  };
  // Counting the root as depth 0, fifteen wrappers put the reference at depth 15, the deepest
  // place where it is still replaced.
  Json shallow = nested(15);
  slim(shallow, defs);
  const Json* leaf = &shallow;
  // Follows "items" once per wrapper, so the loop count has to match the number passed to nested.
  for (int i = 0; i < 15; ++i) leaf = &(*leaf)["items"];
  EXPECT_EQ(leaf->dump(), R"({"type":"string","description":"An id."})");

  // One more wrapper puts the reference at depth 16, where it stays as it was although its
  // definition exists. The two cases together pin the limit from both sides.
  Json deep = nested(16);
  slim(deep, defs);
  leaf = &deep;
  for (int i = 0; i < 16; ++i) leaf = &(*leaf)["items"];
  EXPECT_EQ(leaf->dump(), R"({"$ref":"#/$defs/Id"})");
}

// ---------------------------------------------------------------------------------------------------
// Validity as draft 2020-12, checked by the Python jsonschema module when it is installed.

constexpr const char* kPython = "/usr/bin/python3";

// Gives each test a temporary folder through which it exchanges files with Python. A test writes
// schema.json first and then calls check_schema or validate, which both read that file. SetUp
// skips the test when the interpreter or the module is missing, so a machine without them reports
// a skip and not a failure.
class Draft202012 : public ::testing::Test {
 protected:
  void SetUp() override {
    // This skip leaves SetUp before dir_ is set, and TearDown still runs afterwards.
    if (!fs::exists(kPython)) GTEST_SKIP() << "no " << kPython;
    // The process id and the test name keep tests that run at the same time from sharing files.
    dir_ = fs::temp_directory_path() / ("tavrin-schema-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // The folder must exist by now, because run writes its script there even for this small probe.
    if (run("import jsonschema") != 0) GTEST_SKIP() << "the Python jsonschema module is missing";
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure without throwing, so a failed cleanup does
    // not fail the test.
    std::error_code ec;
    // The path is still empty when SetUp skipped for want of the interpreter; then there is
    // nothing to remove.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Runs a Python script in the folder; its exit status.
  int run(const std::string& script) {
    const fs::path file = dir_ / "check.py";
    // The stream is a temporary that is closed at the end of this statement, so the script is
    // complete on disk before Python starts. Each run overwrites the script of the one before.
    std::ofstream(file) << script << "\n";
    // All output is thrown away, so the exit status is the only thing a caller learns from the
    // script.
    const std::string command = std::string(kPython) + " " + file.string() + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code itself. When the shell did not exit
    // normally the result is -1, which no exit code can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // As with the script, the temporary stream closes the file before the function returns, so a
  // Python run that follows reads all of it.
  void write(const std::string& name, const Json& value) { std::ofstream(dir_ / name) << value.dump(); }

  // 0 when the schema in `schema.json` is a valid draft 2020-12 schema.
  int check_schema() {
    // An invalid schema or a failed assertion raises an exception, and Python then exits with a
    // status other than 0. The assertion falls back to the expected identifier when "$schema" is
    // absent, so published schemas pass without it, while a generated one has to name the right
    // draft.
    return run(
        "import json, jsonschema\n"
        "s = json.load(open('" +
        (dir_ / "schema.json").string() +
        "'))\n"
        "jsonschema.Draft202012Validator.check_schema(s)\n"
        "assert s.get('$schema', jsonschema.Draft202012Validator.META_SCHEMA['$id']) == "
        "jsonschema.Draft202012Validator.META_SCHEMA['$id']\n");
  }

  // For each instance, 0 when it satisfies the schema in `schema.json` and 1 when it does not; empty when
  // the check could not run.
  std::vector<int> validate(const Json& instances) {
    write("instances.json", instances);
    const fs::path results = dir_ / "results.json";
    // The verdicts come back in a file because the script's output is discarded. They are in the
    // order of the instances.
    const int status =
        run("import json, jsonschema\n"
            "s = json.load(open('" +
            (dir_ / "schema.json").string() +
            "'))\n"
            "v = jsonschema.Draft202012Validator(s)\n"
            "r = [0 if v.is_valid(i) else 1 for i in json.load(open('" +
            (dir_ / "instances.json").string() +
            "'))]\n"
            "json.dump(r, open('" +
            results.string() + "', 'w'))\n");
    // After a failed run the results file may be missing or incomplete, so it is not read. Callers
    // recognise the failure by the size of the returned vector.
    if (status != 0) return {};
    std::ifstream in(results);
    return Json::parse(in).get<std::vector<int>>();
  }

  fs::path dir_;
};

// Brings together the builder's field types, including those that become references, so that one
// record exercises most forms at once. "pattern" and "value" are the two fields that are neither
// optional nor given a default.
Record rich_record() {
  Record r("RichArgs", "Everything the builder writes.");
  r.field("pattern", pattern_id(), "Pattern id.")
      .field("channels", optional(array(channel_id())), "Channels.")
      .field("bars", optional(bars()), "Bars; null clears.", default_value(nullptr))
      .field("track", optional(track_arg()), "Strip.")
      .field("color", optional(color()))
      .field("format", format(), "Format.", default_without_json())
      .field("kind", optional(preset_kind()))
      .field("style", optional(style()), "Style.")
      .field("effect", optional(effect_kind()))
      .field("target", optional(target_arg()), "Target.")
      .field("velocity", optional(uint8()), "Velocity.")
      .field("gain", optional(float32()), "Gain.")
      .field("params", any_object(), "Params.", default_value(Json::object()))
      .field("value", any(), "Any value.")
      .field("instrument", optional(instrument_object()), "Instrument.", default_value(nullptr))
      .field("on", boolean(), "On.", default_value(false));
  return r;
}

TEST_F(Draft202012, GeneratedAndPublishedSchemasAreValid) {
  // Each write replaces the same schema.json, so every check has to follow its own write directly.
  write("schema.json", generated(rich_record()));
  EXPECT_EQ(check_schema(), 0);
  write("schema.json", schema_of(rich_record()));
  EXPECT_EQ(check_schema(), 0);
  write("schema.json", no_args_schema());
  EXPECT_EQ(check_schema(), 0);
}

TEST_F(Draft202012, GeneratedSchemaAcceptsWhatTheRecordReads) {
  // The generated form is used because its optional fields accept null. The published form drops
  // null where the description does not mention it, and would refuse the instances below that pass
  // null for "channels" or "target".
  write("schema.json", generated(rich_record()));
  struct Case {
    const char* instance;
    int expected;  // 0 valid, 1 invalid
  };
  // Several cases sit on a boundary: velocity 255 passes and 256 fails, and "bars" is accepted
  // both as the text "5-8" and as the number 3. Both the root and the target object are closed, so
  // an unknown member fails at either level. Apart from the one that lacks "pattern", the invalid
  // instances carry both required fields, so they fail only for the reason being tested.
  const std::vector<Case> cases = {
      {R"({"pattern":"p1","value":1})", 0},
      {R"({"pattern":"p1","value":null,"channels":null,"bars":"5-8","track":"master","color":"#7fabda",)"
       R"("format":"json","kind":"chain","style":"streaming","effect":"timefx",)"
       R"("target":{"mixer":2,"param":"volume"},"velocity":255,"gain":-3.5,"params":{"a":[1]},)"
       R"("instrument":{"type":"synth"},"on":true})",
       0},
      {R"({"pattern":"p1","value":1,"bars":3,"track":null,"target":null})", 0},
      {R"({"value":1})", 1},                                            // missing required field
      {R"({"pattern":"p1","value":1,"extra":1})", 1},                   // unknown field
      {R"({"pattern":"p1","value":1,"color":"red"})", 1},               // colour pattern
      {R"({"pattern":"p1","value":1,"format":"xml"})", 1},              // not a format
      {R"({"pattern":"p1","value":1,"velocity":256})", 1},              // above u8
      {R"({"pattern":"p1","value":1,"target":{"channel":"ch1"}})", 1},  // target without param
      {R"({"pattern":"p1","value":1,"target":{"param":"x","y":1}})", 1},
      {R"({"pattern":"p1","value":1,"effect":"chorus"})", 1},
  };
  // All instances go into one array, so Python is started once for the whole table and not once
  // per case.
  Json instances = Json::array();
  for (const Case& c : cases) instances.push_back(Json::parse(c.instance));
  const std::vector<int> results = validate(instances);
  // This has to stop the test: validate returns an empty vector when Python failed, and the loop
  // below would then read past its end.
  ASSERT_EQ(results.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(results[i], cases[i].expected) << cases[i].instance;
}

}  // namespace
}  // namespace tavrin::agent::schema
