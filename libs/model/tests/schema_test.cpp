/*
 * Checks the JSON schema pieces the model offers for its ids, colour and tag types. Definitions
 * are compared as dumped text, so the order of keys counts as well as their content. A Definitions
 * object hands out references and gathers each type used, and schema_with puts the gathered set
 * under "$defs", where those references point. The last test writes schemas and sample values to a
 * temporary file and lets Python's jsonschema judge them; it is skipped where that package can't
 * be loaded.
 */
#include "model/schema.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace tavrin::model;
using namespace tavrin::model::schema;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Runs the command through the shell and appends its standard output to output. Returns true only
// if the shell could be started and the command ended with status 0. Error output is caught only
// when the command itself redirects it, as both callers do with 2>&1.
bool run(const std::string& command, std::string& output) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  // Called after reading to the end: closing earlier could cut off a command that is still writing
  // and spoil its status.
  return ::pclose(pipe) == 0;
}

// Builds a complete schema around body. The definitions must sit at the root, because references
// are written as "#/$defs/..." and are looked up from there. A "$defs" key in body would be
// overwritten.
Json schema_with(const Json& defs, Json body) {
  Json s = Json::object();
  s["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  for (auto& [k, v] : body.items()) s[k] = v;
  s["$defs"] = defs;
  return s;
}

}  // namespace

TEST(Schema, DefinitionsInTheirFixedForm) {
  EXPECT_EQ(definition(SchemaType::ChannelId).dump(),
            R"({"type":"string","description":"A channel of the channel rack."})");
  EXPECT_EQ(definition(SchemaType::EffectId).dump(),
            R"({"type":"string","description":"An effect in a mixer track's chain."})");
  EXPECT_EQ(definition(SchemaType::Color).dump(),
            R"({"type":"string","pattern":"^#[0-9a-fA-F]{6}$","description":"sRGB colour, e.g. #7fabda"})");
  EXPECT_EQ(
      definition(SchemaType::MarkerKind).dump(),
      "{\"oneOf\":[{\"type\":\"string\",\"const\":\"section\",\"description\":\"A part of the song (intro, "
      "drop\u2026); it lasts until the next section marker.\"},{\"type\":\"string\",\"const\":\"loop_start\","
      "\"description\":\"Where a loop starts: \u2318-click loops from here to the next marker.\"}],"
      "\"description\":\"What a marker on the playlist is for.\"}");
  // Holds for every type, so a new one must also start with "type" or "oneOf", end with its
  // description and carry no title.
  for (SchemaType t : all_schema_types) {
    const Json d = definition(t);
    EXPECT_EQ(d.items().begin().key(), d.contains("oneOf") ? "oneOf" : "type") << definition_name(t);
    EXPECT_EQ((--d.end()).key(), "description") << definition_name(t);
    EXPECT_FALSE(d.dump().find("\"title\"") != std::string::npos) << definition_name(t);
  }
  EXPECT_EQ(definition_name(SchemaType::ClipId), "ClipId");
  EXPECT_EQ(reference_text(SchemaType::CurveShape), "#/$defs/CurveShape");
  // Settled at compile time: a type without a schema, such as int, has to be told apart before any
  // code runs.
  static_assert(schema_type_of<EffectKind> == SchemaType::EffectKind && has_schema<Color> &&
                !has_schema<int>);
}

TEST(Schema, EffectKindNamesEveryKindOnce) {
  const Json d = definition(SchemaType::EffectKind);
  const Json& one_of = d.at("oneOf");
  // The first entry gathers the seven kinds without a description of their own in one enum. The
  // other seven entries hold one kind each, so that each can carry its description.
  ASSERT_EQ(one_of.size(), 8u);
  EXPECT_EQ(
      one_of[0].dump(),
      R"({"type":"string","enum":["eq","filter","delay","reverb","distortion","compressor","limiter"]})");
  std::vector<std::string> tags = one_of[0].at("enum").get<std::vector<std::string>>();
  for (std::size_t i = 1; i < one_of.size(); ++i) {
    EXPECT_EQ(one_of[i].size(), 3u);
    tags.push_back(one_of[i].at("const").get<std::string>());
  }
  // Checked with ASSERT because the loop below indexes tags up to this count. The tags must also
  // come in the order of effect_kind_tags, so a new kind has to fit both lists.
  ASSERT_EQ(tags.size(), effect_kind_count);
  for (std::size_t i = 0; i < effect_kind_count; ++i) EXPECT_EQ(tags[i], effect_kind_tags[i]);
  EXPECT_EQ(one_of[6].at("description"),
            "\u597d\u542c\u5316: one amount driving multiband, saturation and a limiter.");
  EXPECT_EQ(one_of[4].at("description"), "Stereo width 0\u2013200 %, with mono bass below a cutoff.");
  EXPECT_EQ(d.at("description"), "The effects a slot can hold.");

  const Json shapes = definition(SchemaType::CurveShape).at("oneOf");
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_EQ(shapes[2].at("const"), "stairs");
  EXPECT_EQ(shapes[2].at("description"),
            "Even steps from this value to the next; the tension sets how many (2 to 32, 4 at 0).");
}

TEST(Schema, FormsReferToOneDefinitionPerType) {
  Definitions defs;
  EXPECT_EQ(defs.optional(SchemaType::ChannelId).dump(),
            R"({"anyOf":[{"$ref":"#/$defs/ChannelId"},{"type":"null"}]})");
  // Asking again gives the same text and must not add a second definition; the list of names below
  // shows that ChannelId appears once.
  EXPECT_EQ(defs.optional(SchemaType::ChannelId).dump(),
            R"({"anyOf":[{"$ref":"#/$defs/ChannelId"},{"type":"null"}]})");
  EXPECT_EQ(defs.optional(SchemaType::Color).dump(),
            R"({"anyOf":[{"$ref":"#/$defs/Color"},{"type":"null"}]})");
  EXPECT_EQ(defs.list(SchemaType::PatternId).dump(),
            R"({"type":"array","items":{"$ref":"#/$defs/PatternId"}})");
  // A list that may be null needs no anyOf: the type names both, and in JSON Schema "items"
  // applies to arrays only, so null passes.
  EXPECT_EQ(defs.optional_list(SchemaType::ChannelId).dump(),
            R"({"type":["array","null"],"items":{"$ref":"#/$defs/ChannelId"}})");
  EXPECT_EQ(defs.ref(SchemaType::EffectKind).dump(), R"({"$ref":"#/$defs/EffectKind"})");
  // Each type once, in order of first use.
  std::vector<std::string> names;
  for (const auto& [name, def] : defs.defs().items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"ChannelId", "Color", "PatternId", "EffectKind"}));
  EXPECT_EQ(defs.defs().at("Color"), definition(SchemaType::Color));
}

// Checks the definitions against the draft 2020-12 metaschema and a few instances with Python's
// jsonschema package (the system interpreter's).
TEST(Schema, ValidWithJsonschema) {
  std::string probe;
  // The file is looked for first, so no shell is started when the interpreter is absent. A failing
  // import gives a status other than 0 and also skips the test.
  if (!std::filesystem::exists(kPython) ||
      !run(std::string(kPython) + " -c \"import jsonschema\" 2>&1", probe)) {
    GTEST_SKIP() << "no jsonschema for " << kPython;
  }

  Definitions defs;
  Json props = Json::object();
  props["channel"] = defs.optional(SchemaType::ChannelId);
  props["other"] = defs.optional(SchemaType::ChannelId);
  props["patterns"] = defs.list(SchemaType::PatternId);
  props["maybe_patterns"] = defs.optional_list(SchemaType::PatternId);
  props["clip"] = defs.ref(SchemaType::ClipId);
  props["effect"] = defs.ref(SchemaType::EffectId);
  props["color"] = defs.optional(SchemaType::Color);
  props["marker"] = defs.ref(SchemaType::MarkerKind);
  props["shape"] = defs.ref(SchemaType::CurveShape);
  props["kind"] = defs.ref(SchemaType::EffectKind);
  // The properties above must use every type at least once, so that the checks below cover them
  // all. A new schema type fails here until a property refers to it.
  ASSERT_EQ(defs.defs().size(), schema_type_count);
  const Json& d = defs.defs();

  Json doc = Json::object();
  doc["schemas"] = Json::array();
  doc["cases"] = Json::array();
  doc["schemas"].push_back(schema_with(d, Json{{"type", "object"}, {"properties", props}}));
  // Each definition is also checked by itself with empty "$defs".
  for (SchemaType t : all_schema_types) doc["schemas"].push_back(schema_with(Json::object(), definition(t)));

  auto add_case = [&](const std::string& name, const Json& body, const Json& instance, bool valid) {
    // Every case carries the full set of definitions, since a property alone holds only references
    // that would lead nowhere.
    doc["cases"].push_back(
        Json{{"name", name}, {"schema", schema_with(d, body)}, {"instance", instance}, {"valid", valid}});
  };
  const auto prop = [&](const char* k) { return props.at(k); };
  add_case("color", prop("color"), "#7fabda", true);
  add_case("color", prop("color"), "#7FABDA", true);
  add_case("color", prop("color"), nullptr, true);
  // The schema insists on the hash, although Color::from_str reads the same text without it.
  add_case("color", prop("color"), "7fabda", false);
  add_case("color", prop("color"), "#7fabd", false);
  add_case("color", prop("color"), "#7fabdz", false);
  // This is 0x7fabda as a plain number; a colour must be a string.
  add_case("color", prop("color"), 8367066, false);
  // Ids are described as strings without a pattern, so any text passes and only the type is
  // checked.
  add_case("channel", prop("channel"), "anything at all", true);
  add_case("channel", prop("channel"), nullptr, true);
  add_case("channel", prop("channel"), 3, false);
  // A plain reference does not allow null, unlike the optional form used for "channel".
  add_case("clip", prop("clip"), nullptr, false);
  add_case("patterns", prop("patterns"), Json::array({"p1", "p2"}), true);
  add_case("patterns", prop("patterns"), Json::array({1}), false);
  add_case("patterns", prop("patterns"), nullptr, false);
  add_case("maybe_patterns", prop("maybe_patterns"), nullptr, true);
  add_case("maybe_patterns", prop("maybe_patterns"), Json::array({"p1"}), true);
  add_case("marker", prop("marker"), "section", true);
  add_case("marker", prop("marker"), "loop_start", true);
  add_case("marker", prop("marker"), "Section", false);
  for (const char* s : {"linear", "curve", "stairs", "hold"}) add_case("shape", prop("shape"), s, true);
  add_case("shape", prop("shape"), "smooth", false);
  // Takes the tags from the model's own table, so a kind missing from the schema would fail here.
  for (std::string_view tag : effect_kind_tags) add_case("kind", prop("kind"), std::string(tag), true);
  add_case("kind", prop("kind"), "chorus", false);
  add_case("kind", prop("kind"), nullptr, false);

  // The process id keeps test runs going on at the same time from writing to the same file.
  const auto path =
      std::filesystem::temp_directory_path() / ("tavrin_schema_test_" + std::to_string(::getpid()) + ".json");
  {
    // The inner block closes the stream, and so writes out what is buffered, before Python opens
    // the file.
    std::ofstream f(path, std::ios::binary);
    f << doc.dump();
  }
  // The script is passed to the shell between single quotes, so it must not contain one itself.
  // check_schema raises on a bad schema, which ends Python with a failing status; cases whose
  // verdict differs from the expected one are printed by name and value.
  const std::string script =
      "import json, sys\n"
      "from jsonschema import Draft202012Validator as V\n"
      "d = json.load(open(sys.argv[1], encoding=\"utf-8\"))\n"
      "for s in d[\"schemas\"]: V.check_schema(s)\n"
      "bad = [c[\"name\"] + \" \" + json.dumps(c[\"instance\"]) for c in d[\"cases\"]\n"
      "       if V(c[\"schema\"]).is_valid(c[\"instance\"]) != c[\"valid\"]]\n"
      "print(\"\\n\".join(bad) if bad else \"OK\")\n";
  std::string out;
  const bool ok = run(std::string(kPython) + " -c '" + script + "' '" + path.string() + "' 2>&1", out);
  std::filesystem::remove(path);
  // Error output was merged into out, so a Python traceback shows up in the failure message.
  EXPECT_TRUE(ok) << out;
  // Needed besides the status, because wrong verdicts are only printed and Python still ends with
  // 0.
  EXPECT_EQ(out, "OK\n");
}
