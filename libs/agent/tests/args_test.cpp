/*
 * Checks how tool arguments are read and how argument errors, input schemas and result objects are
 * put together. Tests that need a tool's schema and example install `mixer_catalogue` through a
 * `CatalogueGuard` held in the test body. `parse_with` then runs a reader such as `read_mix`, and
 * a failed read comes back as the text `bad_args` makes for that tool. Tool names outside the
 * catalogue get the short text without fields or example.
 */
#include "agent/args.hpp"

#include <gtest/gtest.h>

#include "agent/tests/host_fake.hpp"
#include "base/json_read.hpp"
#include "base/json_write.hpp"

namespace tavrin::agent {
namespace {

using base::Json;
using testing::CatalogueGuard;
using testing::make_tool;

// The result is dereferenced unchecked, so the literal must be valid JSON.
Json parse_text(std::string_view text) {
  return *base::parse_json(text);
}

// `pan` is missing from the catalogue's schema on purpose of contrast: the error texts list no
// `pan`, which shows that legal fields come from the schema and not from the reader.
struct MixArgs {
  std::string track;
  std::optional<float> fader_db;
  std::optional<float> pan;
};

base::ReadResult<MixArgs> read_mix(const Json& v) {
  MixArgs a;
  auto s =
      base::read_record(v, {.expecting = "struct MixArgs", .unknown = base::UnknownFields::refuse},
                        {base::Field::required("track", a.track),
                         base::Field::optional("fader_db", a.fader_db), base::Field::optional("pan", a.pan)});
  if (!s) return std::unexpected(s.error());
  return a;
}

struct OptionalArgs {
  std::optional<std::string> query;
};

base::ReadResult<OptionalArgs> read_optional_args(const Json& v) {
  OptionalArgs a;
  auto s = base::read_record(v, {.expecting = "struct OptionalArgs", .unknown = base::UnknownFields::refuse},
                             {base::Field::optional("query", a.query)});
  if (!s) return std::unexpected(s.error());
  return a;
}

// The 5 in "required" is no field name and must be passed over without harm. The schema has no
// `revision`; the error text adds it because the tool edits.
Catalogue mixer_catalogue() {
  Catalogue c;
  ToolSpec t =
      make_tool("set_mixer", Access::edits, WriteHandler{}, "Sets a strip.", R"({"track":"master"})");
  t.schema = [] {
    return parse_text(
        R"({"type":"object","properties":{"track":{"type":"string"},"fader_db":{"type":"number"}},"required":["track",5]})");
  };
  c.tools.push_back(std::move(t));
  return c;
}

TEST(Args, BadArgsListsFieldsWithRevisionAndExample) {
  CatalogueGuard guard(mixer_catalogue());
  EXPECT_EQ(bad_args("set_mixer", "missing field `track`"),
            "set_mixer 的参数不对：missing field `track`。合法字段：track（必填）、fader_db、revision。"
            "正确的例子：{\"track\":\"master\"}");
  EXPECT_EQ(bad_args("nope", "oops"), "参数不对：oops");
}

TEST(Args, BadArgsSortsFieldsForTheCommandLine) {
  CatalogueGuard guard(mixer_catalogue());
  set_json_key_order(base::KeyOrder::sorted);
  std::string text = bad_args("set_mixer", "x");
  // The order outlives the call, so it is put back before the check, ahead of later tests that
  // expect the stored order.
  set_json_key_order(base::KeyOrder::stored);
  EXPECT_NE(text.find("合法字段：fader_db、revision、track（必填）。"), std::string::npos) << text;
}

TEST(Args, ParseCutsTheExpectedListOfUnknownFields) {
  CatalogueGuard guard(mixer_catalogue());
  auto r = parse_with("set_mixer", parse_text(R"({"track":"m1","fadr":3})"), read_mix);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text,
            "set_mixer 的参数不对：unknown field `fadr`。合法字段：track（必填）、fader_db、revision。"
            "正确的例子：{\"track\":\"master\"}");

  auto ok = parse_with("set_mixer", parse_text(R"({"track":"m1","fader_db":-3})"), read_mix);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->track, "m1");
  EXPECT_EQ(ok->fader_db, -3.0f);
}

TEST(Args, ParseOfNullReadsAnEmptyObject) {
  auto r = parse_with("anything", Json(nullptr), read_optional_args);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->query);
}

// Null counts as an empty object. The ending about there being no fields stays in the text, unlike
// the list of expected fields cut in the test above.
TEST(Args, NoArgsRefusesEveryField) {
  EXPECT_TRUE(parse<NoArgs>("t", Json(nullptr)));
  EXPECT_TRUE(parse<NoArgs>("t", Json::object()));
  auto r = parse<NoArgs>("t", parse_text(R"({"revision":5})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "参数不对：unknown field `revision`, there are no fields");
}

TEST(Args, InputSchemaAddsRevisionOnlyToEditingTools) {
  Json plain = parse_text(R"({"type":"object"})");
  EXPECT_EQ(input_schema(plain, Access::read_only), plain);
  EXPECT_EQ(input_schema(plain, Access::other), plain);
  Json edited = input_schema(plain, Access::edits);
  EXPECT_EQ(base::json_text(edited),
            std::string(R"({"type":"object","properties":{"revision":{"type":"integer","description":")") +
                std::string(kRevisionDescription) + "\"}}}");
  EXPECT_FALSE(edited.contains("required"));
}

// A null is skipped rather than stored, so it does not erase an earlier value: a=1 then a=null
// leaves 1. A repeated key takes the new value at its first position.
TEST(Args, ObjLeavesOutNullsAndReplacesInPlace) {
  EXPECT_EQ(base::json_text(obj({{"a", 1}, {"b", nullptr}})), R"({"a":1})");
  EXPECT_EQ(base::json_text(obj({{"a", 1}, {"b", 2}, {"a", 3}})), R"({"a":3,"b":2})");
  EXPECT_EQ(base::json_text(obj({{"a", 1}, {"a", nullptr}})), R"({"a":1})");
}

}  // namespace
}  // namespace tavrin::agent
