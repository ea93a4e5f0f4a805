/*
 * Exercises the JSON reading layer from text to typed values, mostly through tables that pair an
 * input with the exact message expected. Text first goes through parse_json, and the resulting
 * tree is then handed to value readers, to read_variant for enumerations, to read_record for
 * structs, or to read_tag followed by read_record for tagged enumerations. Small structs such as
 * Song and Instrument stand in for real documents and show how the readers nest. Since whole
 * messages are compared, the tests also fix which of several faults in one input is reported
 * first. A change of wording or of checking order therefore shows up here.
 */
#include "base/json_read.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/json_write.hpp"

using namespace tavrin::base;

namespace {

// Parses text that a test takes to be valid. A failure is recorded but does not stop the test: the
// caller gets a null Json, so messages about null further down may be only a consequence.
Json parse_ok(std::string_view text, ParseOptions options = {}) {
  auto r = parse_json(text, options);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().message());
  return r ? *r : Json();
}

// The message of a failed read, or "ok".
template <class R>
std::string outcome(const R& r) {
  return r ? std::string("ok") : r.error().message();
}

constexpr std::array<std::string_view, 2> kOneTwo{"one", "two"};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Parsing

TEST(JsonParse, MalformedTextGivesDescriptionLineAndColumn) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"[1] [2]", "trailing characters at line 1 column 5"},
      {"01", "trailing characters at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"tru", "expected value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 10"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"1.", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
  };
  for (const auto& c : cases) {
    auto r = parse_json(c.text);
    // This has to be an assertion that stops the test, because error() may not be called on a
    // result that holds a value.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

TEST(JsonParse, NumbersKeepTheirKind) {
  Json v = parse_ok(
      "[0, 5, -5, 18446744073709551615, 18446744073709551616, -9223372036854775808, "
      "-9223372036854775809, 1.0, 1e2, -0]");
  // The kind chosen here decides later what the integer readers accept. Whole numbers from 0 up
  // are unsigned and those below 0 are signed. Numbers beyond 64 bits become floats, as does
  // anything written with a fraction or an exponent, even if its value is whole, like 1.0 and 1e2.
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_TRUE(v[1].is_number_unsigned());
  EXPECT_TRUE(v[2].is_number_integer());
  EXPECT_EQ(v[3].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_TRUE(v[4].is_number_float());
  EXPECT_EQ(v[5].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(v[6].is_number_float());
  EXPECT_TRUE(v[7].is_number_float());
  EXPECT_TRUE(v[8].is_number_float());
  // "-0" is not an integer: it reads as the float -0.0.
  ASSERT_TRUE(v[9].is_number_float());
  // The sign bit is tested because -0.0 == 0.0 holds and would hide a lost sign.
  EXPECT_TRUE(std::signbit(v[9].get<double>()));
}

TEST(JsonParse, RepeatedKeysMergeOrStayAsWritten) {
  // Merged: the first position, the last value.
  Json merged = parse_ok(R"({"name":"a","x":1,"name":"b"})");
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged.begin().key(), "name");
  EXPECT_EQ(merged["name"], "b");

  // Merging replaces the earlier value as a whole. The object under the first "a" is dropped, not
  // combined with the later 2.
  Json nested = parse_ok(R"({"a":{"x":[1,2]},"a":2})");
  EXPECT_EQ(nested.dump(), R"({"a":2})");

  Json kept = parse_ok(R"({"name":"a","x":1,"name":"b"})", {.duplicates = DuplicateKeys::keep});
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.dump(), R"({"name":"a","x":1,"name":"b"})");
}

// The default limit of 128 counts open arrays and objects together. The error points at the
// bracket that goes one too deep, so 129 nested arrays fail at column 129.
TEST(JsonParse, NestingDepthIsLimited) {
  auto nest = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json(nest(128)).has_value());
  auto deep = parse_json(nest(129));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded at line 1 column 129");

  // Brackets inside strings do not count; the limit is adjustable.
  EXPECT_TRUE(parse_json(R"([["[[[[", {"a": "{{{{"}]])", {.max_depth = 3}).has_value());
  // With a limit of 2 the object is level 1 and the first "[" is level 2. The second "[", at
  // column 2 of the second line, is the one refused.
  auto shallow = parse_json("{\"a\":\n[[1]]}", {.max_depth = 2});
  ASSERT_FALSE(shallow.has_value());
  EXPECT_EQ(shallow.error().message(), "recursion limit exceeded at line 2 column 2");

  // A huge nesting is refused without exhausting the stack.
  EXPECT_FALSE(parse_json(nest(1'000'000)).has_value());
}

TEST(JsonParse, WhiteSpaceAroundAndByteOrderMark) {
  EXPECT_EQ(parse_ok(" \t\r\n{\"a\":1} \n").dump(), R"({"a":1})");
  EXPECT_EQ(parse_ok("\xEF\xBB\xBF{}").dump(), "{}");
  EXPECT_FALSE(parse_json("{}\f").has_value());  // form feed is not JSON white space
}

// The member is sought at the top level only, so the schema_version inside patterns neither counts
// as an occurrence nor supplies the value. Repeats are counted, and the last one gives the value.
TEST(JsonParse, PeekReadsOneTopLevelMemberOnly) {
  auto peek = peek_json_member(R"({"name":"x","patterns":[{"schema_version":9}],"schema_version":4,"n":{}})",
                               "schema_version");
  ASSERT_TRUE(peek.has_value());
  EXPECT_TRUE(peek->root_is_object);
  EXPECT_EQ(peek->occurrences, 1u);
  EXPECT_EQ(peek->value, Json(4));

  auto twice = peek_json_member(R"({"schema_version":3,"schema_version":null})", "schema_version");
  EXPECT_EQ(twice->occurrences, 2u);
  // A member that is present with the value null yields a Json null, which differs from the empty
  // optional of an absent member in the next case.
  EXPECT_EQ(twice->value, Json(nullptr));

  auto none = peek_json_member(R"({"name":"x"})", "schema_version");
  EXPECT_FALSE(none->value.has_value());
  // A root that is not an object is no error. The peek succeeds and reports it through
  // root_is_object, so callers have to look at that flag.
  EXPECT_FALSE(peek_json_member("[4]", "schema_version")->root_is_object);

  // Skipped members are still checked as JSON, depth included.
  EXPECT_EQ(peek_json_member(R"({"a":[1,}, "schema_version":4})", "schema_version").error().message(),
            "expected value at line 1 column 9");
  EXPECT_EQ(peek_json_member(R"({"a":[[[1]]],"schema_version":4})", "schema_version", {.max_depth = 3})
                .error()
                .description,
            "recursion limit exceeded");
  // Finding the member does not end the work: what follows is still read, so trailing text fails
  // the peek.
  EXPECT_EQ(peek_json_member(R"({"schema_version":4} x)", "schema_version").error().description,
            "trailing characters");
}

// Random damage to a valid document never crashes the parser or the readers, and every text that still
// parses is shown and parsed again to the same tree.
TEST(JsonParse, SurvivesDamagedText) {
  // The seed mixes escapes, nested containers, null, the limits of the 64-bit integers and
  // exponents, so that small edits can land in many different parts of the parser.
  const std::string seed_text =
      R"({"schema_version":4,"name":"S \u00e9\n","tempo_bpm":120.5,"meter":[3,4],"key":null,)"
      R"("ids":{"clip":7},"channels":[{"id":"ch1","gain_db":-3,"mute":false,"params":{"a":1e-3}}],)"
      R"("ticks":[-1,0,18446744073709551615,-9223372036854775808,1.5e300]})";
  // A fixed seed gives the same 20000 damaged texts on each run, so a failing round can be
  // reproduced.
  std::mt19937 rng(7);
  // Mostly characters that mean something in JSON, since damage made of these gets further into
  // the parser than random bytes would. The byte \xff cannot occur in UTF-8 at all, and \xc3
  // begins a two-byte character that is then usually left incomplete.
  const std::string alphabet = "{}[]:,\"\\ 0123456789-+.eEtrufalsn\n\xff\xc3";
  for (int round = 0; round < 20000; ++round) {
    std::string text = seed_text;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the size. Inserting there appends, while erasing and overwriting
      // need a character to act on and are skipped by their own checks.
      std::size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0:
          if (at < text.size()) text.erase(at, 1 + rng() % 3);
          break;
        case 1:
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        default:
          if (at < text.size()) text[at] = alphabet[rng() % alphabet.size()];
      }
    }
    // The undamaged text nests four levels deep, so a limit of 8 leaves room for added brackets
    // and still keeps the nesting shallow.
    auto tree = parse_json(text, {.max_depth = 8});
    if (!tree) {
      EXPECT_FALSE(tree.error().description.empty());
      // An error must point into the text: no line beyond the number of line breaks plus one, and
      // no column beyond the text's length.
      EXPECT_LE(tree.error().line, 1u + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
      EXPECT_LE(tree.error().column, text.size());
      continue;
    }
    // Targets for two reads whose results are thrown away on purpose. A damaged tree may well be
    // refused, and the reads only have to return without crashing.
    std::uint8_t u8 = 0;
    std::optional<std::string> key;
    (void)read_record(*tree, {.expecting = "struct X", .unknown = UnknownFields::refuse},
                      {Field::required("schema_version", u8), Field::optional("key", key)});
    (void)read_tag(*tree, {.expecting = "internally tagged enum X", .variants = kOneTwo});
    // The writer's output must be read back under the default options, so this also checks that
    // json_text and parse_json agree on what is valid.
    auto again = parse_json(json_text(*tree));
    ASSERT_TRUE(again.has_value()) << text;
    EXPECT_EQ(*again, *tree) << text;
  }
}

// ---------------------------------------------------------------------------------------------------
// Single values

TEST(JsonRead, DescribesFoundValues) {
  struct Case {
    std::string text;
    std::string described;
  };
  // A float shows a point even when it is whole, so 5.0 can be told from the integer 5 in a
  // message. Large values use their shortest digits padded with zeros: 2^64 prints as
  // 18446744073709552000.0 and not as its exact digits. Strings are shown with their escapes.
  const std::vector<Case> cases = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"4.5", "floating point `4.5`"},
      {"5.0", "floating point `5.0`"},
      {"1e20", "floating point `100000000000000000000.0`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {"-0", "floating point `-0.0`"},
      {"0.1", "floating point `0.1`"},
      {R"("x")", R"(string "x")"},
      {R"("a\"b\n")", R"(string "a\"b\n")"},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(parse_ok(c.text)), c.described) << c.text;
}

TEST(JsonRead, ValueRulesGiveTheStandardTexts) {
  using Reader = std::function<std::string(const Json&)>;
  // Wraps a reader so that it returns only its outcome text. The readers have different result
  // types, and this gives them one signature so they can share the map below.
  auto via = [](auto fn) -> Reader { return [fn](const Json& v) { return outcome(fn(v)); }; };
  struct Case {
    const char* reader;
    std::string text;
    std::string message;
  };
  const std::map<std::string, Reader> readers = {
      {"u8", via(read_u8)},
      {"u16", via(read_u16)},
      {"u32", via(read_u32)},
      {"u64", via(read_u64)},
      {"usize", via(read_usize)},
      {"i32", via(read_i32)},
      {"i64", via(read_i64)},
      {"f32", via(read_f32)},
      {"f64", via(read_f64)},
      {"bool", via(read_bool)},
      {"string", via(read_string)},
      {"vec<u8>", via(read<std::vector<std::uint8_t>>)},
      {"opt<u8>", via(read<std::optional<std::uint8_t>>)},
      {"map<f32>", via(read<std::map<std::string, float>>)},
  };
  // Two families of messages. "invalid value" means an integer of the right kind that does not
  // fit, such as 300 for u8. "invalid type" means the wrong kind altogether, and that includes 4.0
  // for an integer, since the kind is judged and not whether the value is whole. Containers pass
  // on the message of their first bad element, so [1,300,-1] reports 300 and never gets to -1.
  const std::vector<Case> cases = {
      {"u8", "255", "ok"},
      {"u8", "300", "invalid value: integer `300`, expected u8"},
      {"u8", "-1", "invalid value: integer `-1`, expected u8"},
      {"u8", "4.5", "invalid type: floating point `4.5`, expected u8"},
      {"u8", "4.0", "invalid type: floating point `4.0`, expected u8"},
      {"u8", "1e2", "invalid type: floating point `100.0`, expected u8"},
      {"u8", "null", "invalid type: null, expected u8"},
      {"u8", R"("5")", R"(invalid type: string "5", expected u8)"},
      {"u16", "70000", "invalid value: integer `70000`, expected u16"},
      {"u32", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"u64", "18446744073709551615", "ok"},
      {"u64", R"("n1")", R"(invalid type: string "n1", expected u64)"},
      {"u64", "18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"usize", "-1", "invalid value: integer `-1`, expected usize"},
      {"usize", "1.0", "invalid type: floating point `1.0`, expected usize"},
      {"i32", "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
      {"i64", "9223372036854775807", "ok"},
      {"i64", "-9223372036854775808", "ok"},
      {"i64", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"i64", "1.5", "invalid type: floating point `1.5`, expected i64"},
      {"i64", "true", "invalid type: boolean `true`, expected i64"},
      {"f32", "1", "ok"},
      {"f32", "-3", "ok"},
      {"f32", "0.5", "ok"},
      {"f32", "null", "invalid type: null, expected f32"},
      {"f32", R"("0.5")", R"(invalid type: string "0.5", expected f32)"},
      {"f64", "[]", "invalid type: sequence, expected f64"},
      {"bool", R"("false")", R"(invalid type: string "false", expected a boolean)"},
      {"bool", "0", "invalid type: integer `0`, expected a boolean"},
      {"string", "16711680", "invalid type: integer `16711680`, expected a string"},
      {"string", "{}", "invalid type: map, expected a string"},
      {"vec<u8>", "[1,2]", "ok"},
      {"vec<u8>", "null", "invalid type: null, expected a sequence"},
      {"vec<u8>", "[1,300,-1]", "invalid value: integer `300`, expected u8"},
      {"opt<u8>", "null", "ok"},
      {"opt<u8>", "true", "invalid type: boolean `true`, expected u8"},
      {"map<f32>", R"({"a":1,"b":0.5})", "ok"},
      {"map<f32>", "[]", "invalid type: sequence, expected a map"},
      {"map<f32>", R"({"a":null})", "invalid type: null, expected f32"},
  };
  for (const auto& c : cases) {
    // at() throws on a reader name that is not in the map, so a misspelt table row fails the test
    // and is not skipped.
    EXPECT_EQ(readers.at(c.reader)(parse_ok(c.text)), c.message) << c.reader << " " << c.text;
  }
}

// The long integer is 2^53 + 2^29 + 1, just above the midpoint between two neighbouring floats, so
// it rounds up. A detour through double would first drop the final 1, leave an exact tie and then
// round down to 2^53.
TEST(JsonRead, NumbersConvertToTheFieldWidth) {
  EXPECT_EQ(*read_f32(parse_ok("0.1")), 0.1f);
  EXPECT_EQ(*read_f64(parse_ok("120")), 120.0);
  EXPECT_EQ(*read_f64(parse_ok("-7")), -7.0);
  // An integer goes to the nearest 32-bit float directly, not through a 64-bit float first.
  EXPECT_EQ(*read_f32(parse_ok("9007199791611905")), static_cast<float>(9007199791611905ull));
  EXPECT_EQ(*read_u8(parse_ok("255")), 255);
  EXPECT_EQ(*read_i64(parse_ok("-9223372036854775808")), INT64_MIN);
  // Beyond the float range: the nearest float, or the infinity of that sign.
  constexpr float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(*read_f32(parse_ok("3.4028235e38")), std::numeric_limits<float>::max());
  // This is larger than the greatest float, about 3.40282347e38, but lies below the midpoint to
  // the next step, about 3.40282357e38, so it rounds back to the maximum and not to infinity.
  EXPECT_EQ(*read_f32(parse_ok("3.40282356e38")), std::numeric_limits<float>::max());
  EXPECT_EQ(*read_f32(parse_ok("1e39")), inf);
  EXPECT_EQ(*read_f32(parse_ok("-1e300")), -inf);
}

// The wording depends on how many names there are: one stands alone, two are joined by "or", three
// or more follow "one of", and an empty list says that there are none.
TEST(JsonRead, NameListsAndContext) {
  const std::array<std::string_view, 1> one{"a"};
  const std::array<std::string_view, 2> two{"section", "loop_start"};
  const std::array<std::string_view, 3> three{"a", "b", "c"};
  EXPECT_EQ(unknown_variant("x", one).message(), "unknown variant `x`, expected `a`");
  EXPECT_EQ(unknown_variant("Section", two).message(),
            "unknown variant `Section`, expected `section` or `loop_start`");
  EXPECT_EQ(unknown_field("x", three).message(), "unknown field `x`, expected one of `a`, `b`, `c`");
  EXPECT_EQ(unknown_field("x", {}).message(), "unknown field `x`, there are no fields");
  EXPECT_EQ(unknown_variant("x", {}).message(), "unknown variant `x`, there are no variants");
  // Only the "one of" form is shortened. The two-name message has no such part and comes back
  // unchanged.
  EXPECT_EQ(cut_before_one_of(unknown_field("x", three).message()), "unknown field `x`");
  EXPECT_EQ(cut_before_one_of(unknown_field("x", two).message()),
            "unknown field `x`, expected `section` or `loop_start`");
  EXPECT_EQ(missing_field("since").in("steps[2]").message(), "steps[2]: missing field `since`");
}

// ---------------------------------------------------------------------------------------------------
// Enumerations by name

namespace {
constexpr std::array<std::string_view, 2> kMarkerKinds{"section", "loop_start"};
// Readers return a position in this list, so the order is part of the expected results: "stairs"
// must stay at 2.
constexpr std::array<std::string_view, 4> kShapes{"linear", "curve", "stairs", "hold"};

// A mixed enumeration: the master (a unit variant) or an insert track by index (a newtype variant).
struct TrackRef {
  // index has a meaning only when master is false. A reference to the master leaves it at 0.
  bool master = true;
  std::size_t index = 0;
};
ReadResult<TrackRef> read_track_ref(const Json& v) {
  static constexpr std::array<std::string_view, 2> names{"master", "track"};
  // Gives the position of the name in names and a pointer to the value next to it. The pointer is
  // null when the text was a bare string such as "track".
  auto var = read_variant(v, names);
  if (!var) return std::unexpected(var.error());
  if (var->index == 0) {
    // The pointer is passed on unchecked because a unit variant may have no value: "master" alone,
    // {"master":null} and {"master":{}} all read as the master.
    if (auto s = read_unit(var->value, UnitForm::null_or_empty_map); !s) return std::unexpected(s.error());
    return TrackRef{};
  }
  // Must come before the dereference below. "track" without an index has nothing to point to and
  // gets its own message.
  if (var->value == nullptr) return std::unexpected(invalid_type_text("unit variant", "newtype variant"));
  auto i = read_usize(*var->value);
  if (!i) return std::unexpected(i.error());
  return TrackRef{false, *i};
}
}  // namespace

TEST(JsonRead, EnumerationsByNameOrSingleKeyMap) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Uses the default unit form, under which {"section":null} passes and {"section":{}} is refused.
  // The empty map is accepted further down, where null_or_empty_map is asked for.
  auto kind = [](const Json& v) { return outcome(read_unit_variant(v, kMarkerKinds)); };
  const std::vector<Case> cases = {
      {R"("section")", "ok"},
      {R"({"loop_start":null})", "ok"},
      {R"({"section":1})", "invalid type: integer `1`, expected unit"},
      {R"({"section":{}})", "invalid type: map, expected unit"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"section":null,"loop_start":null})", "invalid value: map, expected map with a single key"},
      {R"("Section")", "unknown variant `Section`, expected `section` or `loop_start`"},
      {R"({"Section":null})", "unknown variant `Section`, expected `section` or `loop_start`"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(kind(parse_ok(c.text)), c.message) << c.text;

  // The result is a position, so the map form {"stairs":null} yields 2, as the bare string would.
  EXPECT_EQ(*read_unit_variant(parse_ok(R"({"stairs":null})"), kShapes), 2u);
  EXPECT_EQ(outcome(read_unit_variant(parse_ok(R"("Linear")"), kShapes)),
            "unknown variant `Linear`, expected one of `linear`, `curve`, `stairs`, `hold`");
  EXPECT_EQ(outcome(read_unit_variant(parse_ok(R"({"curve":{}})"), kShapes, UnitForm::null_or_empty_map)),
            "ok");

  auto ref = [](const Json& v) { return outcome(read_track_ref(v)); };
  EXPECT_EQ(ref(parse_ok(R"("master")")), "ok");
  EXPECT_EQ(ref(parse_ok(R"({"master":{}})")), "ok");
  EXPECT_EQ(read_track_ref(parse_ok(R"({"track":2})"))->index, 2u);
  EXPECT_EQ(ref(parse_ok(R"("track")")), "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(ref(parse_ok(R"({"track":-1})")), "invalid value: integer `-1`, expected usize");
  EXPECT_EQ(ref(parse_ok("2")), "invalid type: integer `2`, expected string or map");
  EXPECT_EQ(ref(parse_ok(R"("bus")")), "unknown variant `bus`, expected `master` or `track`");
}

// ---------------------------------------------------------------------------------------------------
// Records: a small document in the shape of the project file, read through the framework.

namespace {

struct Meter {
  std::uint8_t numerator = 0;
  std::uint8_t denominator = 0;
};
// Fills m field by field from an object or from an array. In an array the order of the field list
// gives the positions, so [3,4] sets numerator to 3 and denominator to 4, and swapping the two
// lines would swap the meaning. After a failure m may be half filled.
ReadStatus read_meter(const Json& v, Meter& m) {
  return read_record(
      v, {.expecting = "struct Meter"},
      {Field::required("numerator", m.numerator), Field::required("denominator", m.denominator)});
}

}  // namespace

// A record made readable by type, so that fields of that type need no reader of their own.
template <>
struct tavrin::base::JsonRead<Meter> {
  // Lets Field::required("meter", s.meter) find its reader from the type alone. The record is read
  // into a local and returned only if every step succeeded, so a half-filled Meter does not get
  // out.
  static ReadResult<Meter> read(const Json& v) {
    Meter m;
    if (auto s = read_meter(v, m); !s) return std::unexpected(s.error());
    return m;
  }
};

namespace {

struct Counters {
  // Starting values that stay in place for counters the text leaves out, so {"clip":7} keeps
  // channel and pattern at 1.
  std::uint64_t channel = 1, pattern = 1, clip = 1;
};

// The initial values double as defaults for optional fields, because reading leaves an absent
// field untouched. The caller therefore has to pass in a fresh Song.
struct Song {
  std::uint32_t schema_version = 0;
  std::string name;
  double tempo_bpm = 0;
  Meter meter;
  std::optional<std::string> key;
  float swing = 0;
  std::vector<std::int64_t> ticks;
  std::uint64_t revision = 0;
  Counters ids;
};

ReadStatus read_song(const Json& v, Song& s) {
  // Reads a nested record straight into s.ids and returns only a status. It holds a reference to
  // s, which is fine because the lambda is used only inside this call.
  auto counters = [&s](const Json& c) -> ReadStatus {
    return read_record(c, {.expecting = "struct IdCounters"},
                       {Field::optional("channel", s.ids.channel), Field::optional("pattern", s.ids.pattern),
                        Field::optional("clip", s.ids.clip)});
  };
  // The list order matters twice: it gives the positions in the array form, and it decides which
  // missing field is named first. Ticks shows a field with a reader passed in, and ids one built
  // from a reader that writes its own target.
  return read_record(v, {.expecting = "struct Song"},
                     {Field::required("schema_version", s.schema_version), Field::required("name", s.name),
                      Field::required("tempo_bpm", s.tempo_bpm), Field::required("meter", s.meter),
                      Field::optional("key", s.key), Field::optional("swing", s.swing),
                      Field::required("ticks", s.ticks, [](const Json& t) { return read_seq(t, read_i64); }),
                      Field::optional("revision", s.revision), Field("ids", Need::optional, counters)});
}

std::string song_outcome(std::string_view text) {
  Song s;
  return outcome(read_song(parse_ok(text), s));
}

}  // namespace

// The first text has an unknown member, "extra", which is skipped by default, and gives meter as
// an array. The second gives the same record as an object with its keys in another order.
TEST(JsonRecord, RequiredOptionalAndDefaultedFields) {
  Song s;
  ASSERT_TRUE(read_song(parse_ok(R"({"schema_version":4,"name":"a","tempo_bpm":120,"meter":[3,4],
      "ticks":[0,-960],"ids":{"clip":7},"extra":{"anything":[1,2]}})"),
                        s));
  EXPECT_EQ(s.name, "a");
  EXPECT_EQ(s.tempo_bpm, 120.0);
  EXPECT_EQ(s.meter.numerator, 3);
  EXPECT_EQ(s.meter.denominator, 4);
  EXPECT_FALSE(s.key.has_value());
  EXPECT_EQ(s.swing, 0.0f);
  EXPECT_EQ(s.ticks, (std::vector<std::int64_t>{0, -960}));
  EXPECT_EQ(s.ids.channel, 1u);
  EXPECT_EQ(s.ids.clip, 7u);

  Song k;
  ASSERT_TRUE(read_song(parse_ok(R"({"key":"C major","schema_version":4,"name":"b","tempo_bpm":90.5,
      "meter":{"denominator":8,"numerator":6},"ticks":[],"key":null})"),
                        k));
  EXPECT_FALSE(k.key.has_value());  // the repeated key keeps its last value, null
  EXPECT_EQ(k.meter.numerator, 6);
}

TEST(JsonRecord, FailuresInReadingOrder) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Valid members shared by many rows. It lacks name and meter on purpose, so that each row can
  // add them, spoil them or leave them out.
  const std::string base = R"("schema_version":4,"tempo_bpm":1,"ticks":[])";
  // Where an input has two faults, the expected text shows which one wins. With name missing and
  // meter a string, the wrong meter is reported. [3,400,5] fails on the value 400 before its
  // length is judged. Arrays may stop early once only defaulted fields remain: seven elements
  // reach ticks and leave out revision and ids, whereas five stop before the required ticks and
  // are refused.
  const std::vector<Case> cases = {
      // Missing fields are checked after every present value, in field order.
      {R"({"schema_version":4,"tempo_bpm":1})", "missing field `name`"},
      {R"({"schema_version":4,"tempo_bpm":1,"meter":"3/4"})",
       R"(invalid type: string "3/4", expected struct Meter)"},
      {"{" + base + R"(,"name":"x"})", "missing field `meter`"},
      {"{" + base + R"(,"name":"x","meter":[3]})", "invalid length 1, expected struct Meter with 2 elements"},
      {"{" + base + R"(,"name":"x","meter":[]})", "invalid length 0, expected struct Meter with 2 elements"},
      {"{" + base + R"(,"name":"x","meter":[3,4,5]})", "invalid length 3, expected fewer elements in array"},
      {"{" + base + R"(,"name":"x","meter":[3,400,5]})", "invalid value: integer `400`, expected u8"},
      {"{" + base + R"(,"name":"x","meter":{"numerator":300}})", "invalid value: integer `300`, expected u8"},
      {"{" + base + R"(,"name":"x","meter":{"numerator":4.5}})",
       "invalid type: floating point `4.5`, expected u8"},
      {"{" + base + R"(,"name":"x","meter":{"numerator":4}})", "missing field `denominator`"},
      {"{" + base + R"(,"name":"x","meter":[4,4],"key":5})", "invalid type: integer `5`, expected a string"},
      {"{" + base + R"(,"name":"x","meter":[4,4],"swing":null})", "invalid type: null, expected f32"},
      {"{" + base + R"(,"name":"x","meter":[4,4],"ids":{"clip":-1}})",
       "invalid value: integer `-1`, expected u64"},
      {"{" + base + R"(,"name":"x","meter":[4,4],"ids":[]})", "ok"},
      {"{" + base + R"(,"name":"x","meter":[4,4],"ids":[1,2,3,4]})",
       "invalid length 4, expected fewer elements in array"},
      {"{" + base + R"(,"name":"x","meter":[4,4],"ids":"x"})",
       R"(invalid type: string "x", expected struct IdCounters)"},
      {R"({"schema_version":4,"tempo_bpm":1,"name":"x","meter":[4,4],"ticks":[1,1.5]})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"schema_version":4,"tempo_bpm":1,"name":"x","meter":[4,4],"ticks":{}})",
       "invalid type: map, expected a sequence"},
      {"[]", "invalid length 0, expected struct Song with 9 elements"},
      {R"([4,"x",1,[4,4],null])", "invalid length 5, expected struct Song with 9 elements"},
      {R"([4,"x",1,[4,4],null,0,[]])", "ok"},
      {"null", "invalid type: null, expected struct Song"},
  };
  for (const auto& c : cases) EXPECT_EQ(song_outcome(c.text), c.message) << c.text;
}

TEST(JsonRecord, UnknownAndRepeatedFieldsInStrictRecords) {
  struct Args {
    std::uint64_t since = 0;
    std::optional<std::string> label;
    bool all = false;
  };
  // Reads a record that refuses unknown fields, with one field of each need. The label may be
  // absent from an object but needs its place in an array, where null can fill it.
  auto read_args = [](const Json& v) {
    Args a;
    return outcome(read_record(
        v, {.expecting = "struct Args", .unknown = UnknownFields::refuse},
        {Field::required("since", a.since), Field::with_need("label", Need::optional_in_object, a.label),
         Field::optional("all", a.all)}));
  };
  // Repeated keys can be noticed only if the parser kept them, so the strict cases parse this way.
  // The default merges them before the record reader sees the tree.
  auto keep = [](std::string_view text) { return parse_ok(text, {.duplicates = DuplicateKeys::keep}); };
  EXPECT_EQ(read_args(keep(R"({"since":1,"x":2})")),
            "unknown field `x`, expected one of `since`, `label`, `all`");
  // Members are judged in the order of the text, so the unknown x is reported before the bad value
  // of since.
  EXPECT_EQ(read_args(keep(R"({"x":2,"since":"bad"})")),
            "unknown field `x`, expected one of `since`, `label`, `all`");
  EXPECT_EQ(read_args(keep(R"({"since":1,"since":2})")), "duplicate field `since`");
  // The first since is read at once and fails there, before the second one could be found to be a
  // duplicate.
  EXPECT_EQ(read_args(keep(R"({"since":"x","since":5})")), R"(invalid type: string "x", expected u64)");
  EXPECT_EQ(read_args(parse_ok(R"({"since":1,"since":2})")), "ok");  // merged while parsing
  EXPECT_EQ(read_args(keep("{}")), "missing field `since`");
  // Positionally, a plain optional field without a default must be present; a defaulted one need not.
  EXPECT_EQ(read_args(keep("[1]")), "invalid length 1, expected struct Args with 3 elements");
  EXPECT_EQ(read_args(keep("[1,null]")), "ok");
  EXPECT_EQ(read_args(keep("[1,null,true,4]")), "invalid length 4, expected fewer elements in array");

  // An empty field list makes a record that takes {} and refuses any member, with a message of its
  // own because there are no names to list.
  auto no_args = [](const Json& v) {
    return outcome(read_record(v, {.expecting = "struct NoArgs", .unknown = UnknownFields::refuse}, {}));
  };
  EXPECT_EQ(no_args(parse_ok("{}")), "ok");
  EXPECT_EQ(no_args(parse_ok(R"({"revision":5})")), "unknown field `revision`, there are no fields");
}

// ---------------------------------------------------------------------------------------------------
// Internally tagged enumerations

namespace {

struct Instrument {
  // The position in kInstrumentKinds, which also tells which of the fields below apply. A field
  // the variant does not have keeps its initial value.
  std::size_t kind = 0;  // sampler, soundfont, synth
  std::string ref;       // sample_ref or sf_ref
  std::uint16_t bank = 0;
  std::uint8_t program = 0;
  std::string preset;
  std::map<std::string, float> params;
};

// The order has to match the case labels in read_instrument, which switch on the position of the
// name.
constexpr std::array<std::string_view, 3> kInstrumentKinds{"sampler", "soundfont", "synth"};

// Reads in two steps: read_tag settles the variant, then read_record reads the remaining members
// or elements with that variant's field list. The tag result is passed on in place of v, so the
// tag itself is neither an unknown field nor counted as an element.
ReadResult<Instrument> read_instrument(const Json& v, bool accept_index = false) {
  auto tag = read_tag(v, {.expecting = "internally tagged enum Instrument",
                          .variants = kInstrumentKinds,
                          .accept_index = accept_index});
  if (!tag) return std::unexpected(tag.error());
  Instrument ins;
  ins.kind = tag->variant;
  ReadStatus s;
  switch (tag->variant) {
    case 0:
      // The extra option changes how an overlong array is reported: the expected count is named,
      // as in "expected 2 elements in sequence", where plain records say "expected fewer elements
      // in array".
      s = read_record(*tag, {.expecting = "struct Sampler", .extra = ExtraElements::elements_in_sequence},
                      {Field::required("sample_ref", ins.ref), Field::optional("params", ins.params)});
      break;
    case 1:
      s = read_record(*tag, {.expecting = "struct SoundFont", .extra = ExtraElements::elements_in_sequence},
                      {Field::required("sf_ref", ins.ref), Field::optional("bank", ins.bank),
                       Field::optional("program", ins.program), Field::optional("params", ins.params)});
      break;
    // Covers position 2, synth. read_tag has already refused names outside the list and numbers
    // from 3 up.
    default:
      s = read_record(*tag, {.expecting = "struct SynthPatch", .extra = ExtraElements::elements_in_sequence},
                      {Field::optional("preset", ins.preset), Field::optional("params", ins.params)});
  }
  if (!s) return std::unexpected(s.error());
  return ins;
}

}  // namespace

TEST(JsonTagged, TagIsJudgedFirstThenTheVariantFields) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Since the tag comes first, an unknown type hides a bad sf_ref, even when sf_ref stands earlier
  // in the text. Lengths in the array form leave the tag out: ["soundfont"] has length 0 and
  // ["synth","lead",{},1] has length 3. The reader checks width and not meaning, so program 128
  // passes because it fits u8, while 300 does not.
  const std::vector<Case> cases = {
      {R"({"type":"synth"})", "ok"},
      {R"({"sample_ref":"factory:drums/kick","type":"sampler"})", "ok"},
      {R"({"type":"sampler"})", "missing field `sample_ref`"},
      {R"({"sample_ref":"factory:drums/kick"})", "missing field `type`"},
      {R"({"type":"Synth"})", "unknown variant `Synth`, expected one of `sampler`, `soundfont`, `synth`"},
      {R"({"sf_ref":5,"type":"drum"})",
       "unknown variant `drum`, expected one of `sampler`, `soundfont`, `synth`"},
      {R"({"sf_ref":5,"type":"soundfont"})", "invalid type: integer `5`, expected a string"},
      {R"({"type":2})", "invalid type: integer `2`, expected variant identifier"},
      {R"("synth")", R"(invalid type: string "synth", expected internally tagged enum Instrument)"},
      {R"({"type":"soundfont","sf_ref":"gm","bank":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"type":"soundfont","sf_ref":"gm","program":128})", "ok"},
      {R"({"type":"soundfont","sf_ref":"gm","program":300})", "invalid value: integer `300`, expected u8"},
      {R"({"type":"synth","params":{"cutoff":null}})", "invalid type: null, expected f32"},
      {R"({"type":"synth","params":[]})", "invalid type: sequence, expected a map"},
      {R"({"type":"synth","unknown":1})", "ok"},
      {R"(["sampler","factory:drums/kick"])", "ok"},
      {R"(["soundfont"])", "invalid length 0, expected struct SoundFont with 4 elements"},
      {R"(["synth","lead",{},1])", "invalid length 3, expected 2 elements in sequence"},
      {"[]", "missing field `type`"},
      {"[3]", "invalid type: integer `3`, expected variant identifier"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_instrument(parse_ok(c.text))), c.message) << c.text;

  auto sf = read_instrument(parse_ok(R"({"type":"soundfont","sf_ref":"gm","params":{"b":1,"a":0.25}})"));
  // Stops the test on failure, because the lines below dereference the result.
  ASSERT_TRUE(sf.has_value());
  EXPECT_EQ(sf->kind, 1u);
  EXPECT_EQ(sf->bank, 0);
  EXPECT_EQ(sf->params.at("a"), 0.25f);

  // The variant's number, where a reader allows it.
  EXPECT_EQ(read_instrument(parse_ok(R"({"type":2})"), true)->kind, 2u);
  EXPECT_EQ(outcome(read_instrument(parse_ok(R"({"type":3})"), true)),
            "invalid value: integer `3`, expected variant index 0 <= i < 3");
  EXPECT_EQ(outcome(read_instrument(parse_ok(R"({"type":-1})"), true)),
            "invalid type: integer `-1`, expected variant identifier");

  // A repeated tag in a tree that kept repeated keys.
  EXPECT_EQ(outcome(read_instrument(
                parse_ok(R"({"type":"synth","type":"synth"})", {.duplicates = DuplicateKeys::keep}))),
            "duplicate field `type`");
}

TEST(JsonTagged, StructVariantsAndStrictVariantFields) {
  // kinds holds the names used in the text and names the ones used in messages. Both are indexed
  // by the same variant, so their orders must agree.
  constexpr std::array<std::string_view, 4> kinds{"channel", "instrument", "mixer_track", "effect"};
  constexpr std::array<std::string_view, 4> names{"Channel", "Instrument", "MixerTrack", "Effect"};
  // Reads any of the four variants with one field list. They differ only in the name of the first
  // field, and whether unknown fields are skipped or refused is up to the caller.
  auto target = [&](const Json& v, UnknownFields unknown) -> std::string {
    auto tag = read_tag(v, {.expecting = "internally tagged enum ParamTarget", .variants = kinds});
    if (!tag) return tag.error().message();
    std::string owner, param;
    // Built as a named local so that the text is still there while read_record uses it for its
    // messages.
    std::string expecting = "struct variant ParamTarget::" + std::string(names[tag->variant]);
    // Position 2 names its owner "track" and position 3 "effect". Positions 0 and 1, channel and
    // instrument, both use "channel".
    std::string_view first = tag->variant == 2 ? "track" : tag->variant == 3 ? "effect" : "channel";
    return outcome(read_record(
        *tag, {.expecting = expecting, .unknown = unknown, .extra = ExtraElements::elements_in_sequence},
        {Field::required(first, owner), Field::required("param", param)}));
  };
  auto skip = [&](std::string_view t) { return target(parse_ok(t), UnknownFields::skip); };
  EXPECT_EQ(skip(R"({"param":"gain_db","channel":"ch1","type":"channel"})"), "ok");
  EXPECT_EQ(skip(R"({"type":"effect","effect":"fx3"})"), "missing field `param`");
  EXPECT_EQ(skip(R"({"type":"send","param":"level_db"})"),
            "unknown variant `send`, expected one of `channel`, `instrument`, `mixer_track`, `effect`");
  // The same extra member "bus" that passes here is refused in the last case. That text also lacks
  // param, yet the unknown field is what gets reported, because missing fields are looked for
  // after the members present.
  EXPECT_EQ(skip(R"({"type":"channel","channel":"ch1","param":"pan","bus":1})"), "ok");
  // The array form is tag, owner, param, so "ch2" fills channel and "cutoff" fills param.
  EXPECT_EQ(skip(R"(["instrument","ch2","cutoff"])"), "ok");
  EXPECT_EQ(skip(R"(["effect","fx1"])"),
            "invalid length 1, expected struct variant ParamTarget::Effect with 2 elements");
  EXPECT_EQ(skip(R"(["channel","ch1","pan","x"])"), "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(skip(R"("channel")"),
            R"(invalid type: string "channel", expected internally tagged enum ParamTarget)");
  // A variant that refuses unknown fields lists its own keys, never the tag.
  EXPECT_EQ(target(parse_ok(R"({"type":"channel","channel":"ch1","bus":1})"), UnknownFields::refuse),
            "unknown field `bus`, expected `channel` or `param`");
}
