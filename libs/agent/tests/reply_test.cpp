/*
 * Exercises the replies a tool call returns, the short summary of a reply, the scratch state an
 * edit works on and the wording of model errors. Replies are checked both as text and as
 * structured JSON, since the two are filled separately: plain text leaves the structured part
 * empty, while JSON fills it. FakeHost stands in for the running program and supplies revision 0
 * to each reply built through it.
 */
#include "agent/reply.hpp"

#include <gtest/gtest.h>

#include "agent/tests/host_fake.hpp"
#include "base/json_read.hpp"
#include "model/ops.hpp"

namespace tavrin::agent {
namespace {

using base::Json;
using testing::FakeHost;

// The parse result is dereferenced unchecked, so pass only literals that are valid JSON.
Json parse(std::string_view text) {
  return *base::parse_json(text);
}

TEST(Reply, DoneWrapsNonObjectsAndStampsRevision) {
  FakeHost host;
  // An array has no members to stamp, so it goes under "result" first and the revision and
  // warnings are added beside it.
  Reply r = done(host, parse("[1,2]"), {});
  EXPECT_FALSE(r.is_error);
  EXPECT_EQ(r.first_text(), R"({"result":[1,2],"revision":0,"warnings":[]})");
  ASSERT_TRUE(r.structured);
  EXPECT_EQ(*r.structured, parse(R"({"result":[1,2],"revision":0,"warnings":[]})"));
  // The project was noted in the revision log.
  EXPECT_EQ(host.log->revisions(), std::vector<std::uint64_t>{0});
}

TEST(Reply, DoneReplacesExistingMembersInPlace) {
  FakeHost host;
  // An existing member keeps its position and loses only its value: "warnings" stays first and
  // "revision" last, around the untouched "a".
  Reply r = done(host, parse(R"({"warnings":"old","a":1,"revision":"x"})"), {"w1", "w2"});
  EXPECT_EQ(r.first_text(), R"({"warnings":["w1","w2"],"a":1,"revision":0})");
}

TEST(Reply, SortedKeyOrderForTheCommandLine) {
  FakeHost host;
  set_json_key_order(base::KeyOrder::sorted);
  Reply r = done(host, parse(R"({"b":1,"a":2})"), {});
  // The order is set outside the reply, so it is put back at once; otherwise later tests that
  // compare stored order would see sorted keys.
  set_json_key_order(base::KeyOrder::stored);
  EXPECT_EQ(r.first_text(), R"({"a":2,"b":1,"revision":0,"warnings":[]})");
}

TEST(Reply, DoneTextAppendsWarningsAndRevision) {
  FakeHost host;
  Reply r = done_text(host, ReadResult{"line one", {"first", "second"}, std::nullopt});
  EXPECT_EQ(r.first_text(), "line one\n! first\n! second\n[rev 0]");
  EXPECT_FALSE(r.structured);
  EXPECT_FALSE(r.is_error);

  // When the result carries JSON, that is stamped and used, and the text is dropped.
  Reply j = done_text(host, ReadResult{"ignored", {"w"}, parse(R"({"x":1})")});
  EXPECT_EQ(j.first_text(), R"({"x":1,"revision":0,"warnings":["w"]})");
}

TEST(Reply, ErrorWithCarriesMessageAndRevision) {
  Reply r = Reply::error_with("msg", "detail", 7);
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(r.first_text(), "msg\ndetail");
  // The detail appears in the text only; the structured part keeps just the message.
  EXPECT_EQ(base::json_text(*r.structured), R"({"error":"msg","revision":7})");
}

TEST(Reply, Summary) {
  std::string long_text;
  // Each character takes three bytes in UTF-8, so this tells a limit of 160 characters from one of
  // 160 bytes, which would cut inside the 54th character.
  for (int i = 0; i < 300; ++i) long_text += "界";
  std::string expected;
  for (int i = 0; i < 160; ++i) expected += "界";
  EXPECT_EQ(summary({TextContent{long_text}}), expected);
  EXPECT_EQ(summary({TextContent{"a\nb\n\nc"}}), "abc");
  EXPECT_EQ(summary({ImageContent{"image/png", "PNG"}}), "[图片] ");
  // Only the first text follows the image marker; "other" is left out.
  EXPECT_EQ(summary({ImageContent{"image/png", "PNG"}, TextContent{"pic"}, TextContent{"other"}}),
            "[图片] pic");
  EXPECT_EQ(summary({}), "");
  // Line feeds do not count towards the 160 characters.
  std::string with_breaks(170, '\n');
  with_breaks += std::string(200, 'x');
  EXPECT_EQ(summary({TextContent{with_breaks}}), std::string(160, 'x'));
}

TEST(Work, WarnKeepsOneEntryPerTextWithPrefix) {
  Work w;
  w.warn("same");
  w.warn("same");
  w.warn_prefix = "#1 ";
  // Duplicates are judged with the prefix included, so this third call adds "#1 same" although
  // "same" is already there.
  w.warn("same");
  EXPECT_EQ(w.warnings, (std::vector<std::string>{"same", "#1 same"}));
}

TEST(Work, ApplyRecordsOpsAndClampWarnings) {
  Work w;
  w.project = model::Project::create("S");
  model::op::SetProject set;
  // A tempo above the range is not an error: the operation succeeds and is recorded, and the clamp
  // from 2000 to 999 is reported as a warning.
  set.tempo_bpm = 2000;
  auto r = w.apply(set);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(w.ops.size(), 1u);
  EXPECT_EQ(w.project.tempo_bpm, 999);
  ASSERT_EQ(w.warnings.size(), 1u);
  EXPECT_TRUE(w.warnings[0].starts_with("tempo_bpm: ")) << w.warnings[0];
  EXPECT_TRUE(w.warnings[0].ends_with("（请求 2000，实际 999）")) << w.warnings[0];
}

TEST(Work, ApplyFailureLeavesScratchUnchanged) {
  Work w;
  w.project = model::Project::create("S");
  std::uint64_t before = w.project.revision;
  auto r = w.apply(model::op::RemoveChannel{model::ChannelId("ch9")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "没有通道 ch9；现有：（还没有）");
  EXPECT_TRUE(w.ops.empty());
  EXPECT_EQ(w.project.revision, before);
}

TEST(Translate, Texts) {
  model::Project p = model::Project::create("S");
  model::op::AddChannel add;
  add.name = "Kick";
  ASSERT_TRUE(model::apply(p, add));
  add.name = "Bass";
  ASSERT_TRUE(model::apply(p, add));

  using model::OpError;
  struct Case {
    OpError error;
    std::string text;
  };
  // An unknown id is answered with the ids that exist, or a marker when there are none. Notes get
  // no such list, and a kind without a translation, such as "lane", is printed as it came.
  const std::vector<Case> cases = {
      {OpError::not_found("channel", "ch9"), "没有通道 ch9；现有：ch1 \"Kick\"、ch2 \"Bass\""},
      {OpError::not_found("pattern", "p4"), "没有Pattern p4；现有：p1 \"Pattern 1\""},
      {OpError::not_found("clip", "clip3"), "没有片段 clip3；现有：（还没有）"},
      {OpError::not_found("effect", "fx2"), "没有效果 fx2；现有：（还没有）"},
      {OpError::not_found("note", "n5"), "没有音符 n5"},
      {OpError::not_found("lane", "x"), "没有lane x"},
      {OpError::invalid("tempo_bpm", "not a number"), "tempo_bpm 不对：not a number"},
      {OpError::unknown_param("synth", "cutof"), "synth 没有参数 cutof；用 get_params 看参数表"},
      {OpError::limit_exceeded("channels", 128), "channels 太多了，上限是 128"},
  };
  for (const auto& c : cases) EXPECT_EQ(translate(c.error, p), c.text);
}

}  // namespace
}  // namespace tavrin::agent
