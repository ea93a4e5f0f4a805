// Printing tool results, reading "call" arguments, schema type texts and the reply form of the
// headless target.
#include "tavrin-cli/cli_target.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/fsio.hpp"
#include "cli_fixture.hpp"

namespace tavrin::agent::cli::testing {
namespace {

// Each case pairs a schema with the short text type_of gives for it, looked up against defs. A
// null branch vanishes from anyOf and from a type list, while a null inside an enum is printed.
// Equal branches collapse, so number, number, string gives "number|string".
TEST(CliTarget, TypeTexts) {
  const Json defs = Json::parse(R"({
    "Plain": {"type": "object", "properties": {}},
    "Mode": {"enum": ["a", "b"]},
    "Either": {"anyOf": [{"type": "integer"}, {"type": "string"}]}
  })");
  // A $ref prints as its name when the target is a plain object or is absent from defs, but an
  // enum or a union is expanded in place. The name is the last path segment, or the whole text
  // when there is no slash, as for "Bare".
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type": "string"})", "string"},
      {R"({"type": "array", "items": {"type": "string"}})", "[string]"},
      {R"({"type": "array"})", "[any]"},
      {R"({"enum": ["x", 2, null]})", "x|2|null"},
      {R"({"const": "only"})", "only"},
      {R"({"const": 5})", "5"},
      {R"({"anyOf": [{"type": "number"}, {"type": "null"}]})", "number"},
      {R"({"oneOf": [{"type": "number"}, {"type": "number"}, {"type": "string"}]})", "number|string"},
      {R"({"type": ["string", "integer", "null"]})", "string|integer"},
      {R"({"$ref": "#/$defs/Plain"})", "Plain"},
      {R"({"$ref": "#/$defs/Mode"})", "a|b"},
      {R"({"$ref": "#/$defs/Either"})", "integer|string"},
      {R"({"$ref": "#/$defs/Missing"})", "Missing"},
      {R"({"$ref": "Bare"})", "Bare"},
      {R"({"description": "no type"})", "any"},
      {R"({"type": 3})", "any"},
  };
  for (const auto& [schema, text] : cases) EXPECT_EQ(type_of(Json::parse(schema), defs), text) << schema;
  // Without definitions the same reference cannot be expanded, so the name remains.
  EXPECT_EQ(type_of(Json::parse(R"({"$ref": "#/$defs/Mode"})"), nullptr), "Mode");
}

TEST(CliTarget, ShowPrintsTextsAndSavesImages) {
  TempHome home;
  std::ostringstream out;
  // The item of type "other" prints nothing, while the text item without a text still prints its
  // line end, which explains the blank last line expected below.
  const Json result = Json::parse(R"({"content": [
      {"type": "text", "text": "one"}, {"type": "image", "data": "QUJD", "mimeType": "image/png"},
      {"type": "other"}, {"type": "text"}], "isError": true})");
  EXPECT_TRUE(show(result, home.data(), out));
  const fs::path image = home.data() / "out" / fmt::format("image-{}-1.b64", ::getpid());
  EXPECT_EQ(out.str(), fmt::format("one\n[image (base64) saved: {}]\n\n", image.string()));
  // The file holds the base64 text itself, not the decoded bytes.
  EXPECT_EQ(*base::read_file(image), "QUJD");
  // Regression: a second reply in the same run (a replay) wrote over the first reply's image.
  std::ostringstream again;
  EXPECT_FALSE(show(Json::parse(R"({"content": [{"type": "text"}, {"type": "image", "data": "WFla"}]})"),
                    home.data(), again));
  // Both replies would use the number 1 in the same process, so the second name gains "-2" and
  // both files survive.
  const fs::path second = home.data() / "out" / fmt::format("image-{}-1-2.b64", ::getpid());
  EXPECT_EQ(again.str(), fmt::format("\n[image (base64) saved: {}]\n", second.string()));
  EXPECT_EQ(*base::read_file(image), "QUJD");
  EXPECT_EQ(*base::read_file(second), "WFla");
  std::ostringstream quiet;
  // Only a JSON boolean counts as an error; the string "true" does not, and missing content prints
  // nothing.
  EXPECT_FALSE(show(Json::parse(R"({"isError": "true"})"), home.data(), quiet));
  EXPECT_EQ(quiet.str(), "");
}

TEST(CliTarget, ReplyForm) {
  // The JSON body appears twice in the result, as compact text and as structuredContent, and the
  // image bytes "ABC" become base64 "QUJD".
  Reply reply = Reply::json(Json::parse(R"({"b": 1})"));
  reply.content.push_back(ImageContent{"image/png", "ABC"});
  const Json j = reply_json(reply);
  EXPECT_EQ(
      base::json_text(j, base::JsonStyle::compact, base::KeyOrder::sorted),
      R"({"content":[{"text":"{\"b\":1}","type":"text"},{"data":"QUJD","mimeType":"image/png","type":"image"}],"isError":false,"structuredContent":{"b":1}})");
  EXPECT_FALSE(reply_json(Reply::text("x")).contains("structuredContent"));
}

TEST(CliTarget, Fill) {
  // Replacement reaches strings at any depth and every occurrence within one string, so
  // "${OUT}${OUT}" becomes "/o/o". Object keys, numbers and booleans stay as they are.
  const Json doc = Json::parse(R"({"a": ["${OUT}/x", {"${OUT}": "${OUT}${OUT}"}], "n": 1, "t": true})");
  EXPECT_EQ(fill(doc, "/o"), Json::parse(R"({"a": ["/o/x", {"${OUT}": "/o/o"}], "n": 1, "t": true})"));
}

TEST(CliTarget, TakeLeavesADanglingOption) {
  // Only the first "--out" and its value are removed; the later pair stays in place.
  std::vector<std::string> args = {"a", "--out", "b", "--out", "c"};
  EXPECT_EQ(take(args, "-o", "--out", 2), "b");
  EXPECT_EQ(args, (std::vector<std::string>{"a", "--out", "c"}));
  // An option that ends the list has no value to return, so nothing is taken and both words
  // remain.
  std::vector<std::string> last = {"x", "--name"};
  EXPECT_FALSE(take(last, "--name"));
  EXPECT_EQ(last.size(), 2u);
  std::vector<std::string> one = {"--out", "v"};
  EXPECT_FALSE(take(one, "-o", "--out", 1));
  // One call removes a single word, so a repeated flag leaves its second copy behind.
  std::vector<std::string> q = {"a", "--quiet", "--quiet"};
  EXPECT_TRUE(flag(q));
  EXPECT_EQ(q.size(), 2u);
}

}  // namespace
}  // namespace tavrin::agent::cli::testing
