/*
 * Checks the tool that changes project-wide settings: name, tempo, key, swing, meter and loop.
 * Each test passes JSON to the one installed tool, then looks at the answer, the operations
 * recorded for the edit and the project itself. Values are normalised or clamped before they are
 * stored, and a call that would leave everything as it is gets refused, so successive calls in a
 * test have to differ from the current state.
 */
#include "agent/tools/write_project.hpp"

#include <gtest/gtest.h>

#include "agent/tests/write_tools_fixture.hpp"

namespace tavrin::agent {
namespace {

// Tail of the meter error. It opens with the closing quote because the test puts the opening quote
// and the rejected text in front.
const std::string kMeterText = "」不对：写 \"4/4\"、\"3/4\"、\"6/8\" 这样（分母 1、2、4、8、16）";

class SetProjectTest : public testing::WriteToolTest {
 protected:
  void SetUp() override {
    install({testing::write_tool("set_project", "工程设置", set_project_tool, set_project_schema,
                                 R"({"tempo_bpm":90,"key":"A minor","swing":0.3})")});
  }
};

TEST_F(SetProjectTest, ChangesSettingsAsOneStep) {
  Json r = ok("set_project",
              {{"name", "Night"}, {"tempo_bpm", 90}, {"key", "A aeolian"}, {"swing", 0.3}, {"meter", "6/8"}});
  // The answer holds stored values, not the ones sent: A aeolian comes back as A minor, and 0.3
  // shows the digits of a float widened to double.
  EXPECT_EQ(r.dump(), R"({"tempo_bpm":90.0,"meter":"6/8","key":"A minor","swing":0.30000001192092896,)"
                      R"("revision":1,"warnings":[]})");
  // Two operations but a single label and revision 1, so the whole call is one edit.
  EXPECT_EQ(host.edit_labels, std::vector<std::string>{"工程设置"});
  EXPECT_EQ(last_ops(), (std::vector<std::string>{"set_project", "set_key"}));
  // The answer leaves the name out, so it is read from the project.
  EXPECT_EQ(project().name, "Night");
}

TEST_F(SetProjectTest, TempoIsClampedWithOneWarning) {
  Json r = ok("set_project", {{"tempo_bpm", 1200}});
  EXPECT_EQ(r["tempo_bpm"], 999.0);
  EXPECT_EQ(r["warnings"],
            Json::array({"tempo_bpm: tempo_bpm: 1200 is out of range, used 999（请求 1200，实际 999）"}));
}

TEST_F(SetProjectTest, Meters) {
  // Spaces and plus signs are accepted and dropped. Each meter differs from the one before it,
  // since setting the current meter again would be refused as no change.
  for (auto [m, want] : std::vector<std::pair<std::string, std::string>>{
           {"7/8", "7/8"}, {" 12 / 16 ", "12/16"}, {"+3/+4", "3/4"}})
    EXPECT_EQ(ok("set_project", {{"meter", m}})["meter"], want) << m;
  // Rejected for a denominator outside the listed ones (3, 32), a numerator out of range (0, 33,
  // 256), or not having exactly one slash.
  for (std::string m : {"4/3", "33/4", "0/4", "4/32", "4/4/4", "4", "256/4"})
    EXPECT_EQ(err("set_project", {{"meter", m}}), "拍号「" + m + kMeterText) << m;
}

TEST_F(SetProjectTest, LoopIsComputedAfterTheMeterChanges) {
  ok("set_project", {{"loop", "1-8"}});
  // Bars count from 1 with both ends included: 1-8 in 4/4 is 0 to 8 * 3840 = 30720, and bar 3
  // alone is 7680 to 11520.
  EXPECT_EQ(project().playlist.loop_region, (model::LoopRegion{0, 30720}));
  ok("set_project", {{"loop", 3}});
  EXPECT_EQ(project().playlist.loop_region, (model::LoopRegion{7680, 11520}));
  // The loop comes first in the arguments but must use the new meter. A 6/8 bar is 2880 ticks, so
  // eight end at 23040; the old bar length would give 30720.
  ok("set_project", {{"loop", "1-8"}, {"meter", "6/8"}});
  EXPECT_EQ(project().playlist.loop_region, (model::LoopRegion{0, 23040}));
  ok("set_project", {{"loop", nullptr}});
  EXPECT_EQ(project().playlist.loop_region, std::nullopt);
  EXPECT_EQ(err("set_project", {{"loop", "8-1"}}), "bars 8-1 不成立：小节从 1 数，结束不能小于开始");
}

TEST_F(SetProjectTest, NothingToChange) {
  ok("set_project", {{"key", "A minor"}});
  // A revision is no setting, so giving it alone still counts as nothing to change.
  for (const Json& args : {Json(nullptr), Json::object(), Json{{"key", "A minor"}}, Json{{"revision", 1}}}) {
    EXPECT_EQ(detail(err("set_project", args)), "没有给任何要改的字段") << args.dump();
  }
  ok("set_project", {{"key", nullptr}});
  EXPECT_EQ(project().key, std::nullopt);
  // Null clears the key, but here it is already clear, so the same call is now refused.
  EXPECT_EQ(detail(err("set_project", {{"key", nullptr}})), "没有给任何要改的字段");
  // A key equal to the current one is skipped when something else changes.
  Json r = ok("set_project", {{"key", nullptr}, {"swing", 0.5}});
  EXPECT_EQ(last_ops(), std::vector<std::string>{"set_project"});
}

TEST_F(SetProjectTest, FailuresChangeNothing) {
  EXPECT_EQ(err("set_project", {{"tempo_bpm", 90}, {"key", "D shang"}}), parse_key("D shang").error());
  // The tempo was valid, yet the bad key fails the whole call and the tempo stays at 120.
  EXPECT_EQ(project().tempo_bpm, 120);
  std::string unknown = err("set_project", {{"tempo", 90}});
  EXPECT_EQ(detail(unknown), "unknown field `tempo`");
  EXPECT_NE(unknown.find("合法字段：name、tempo_bpm、key、swing、meter、loop、revision。正确的例子："),
            std::string::npos)
      << unknown;
  // Null arguments pass as an empty object in NothingToChange; an array is refused for its type.
  EXPECT_EQ(detail(err("set_project", Json::array({1}))), "参数要是一个 JSON 对象");
}

TEST_F(SetProjectTest, PublishedSchema) {
  // No required list appears because every field is optional, and null is allowed just for key and
  // loop, where it clears the value.
  EXPECT_EQ(
      input_schema(set_project_schema(), Access::edits).dump(),
      R"({"type":"object","additionalProperties":false,"properties":{"name":{"type":"string"},)"
      R"("tempo_bpm":{"type":"number","description":"Beats per minute, 20–999."},)"
      R"("key":{"type":["string","null"],"description":"\"A minor\", \"F# dorian\", \"C major pentatonic\". null clears the key.","default":null},)"
      R"("swing":{"type":"number","description":"0 (straight) to 1 (full triplet feel); applied to sixteenths at playback, stored notes do not move."},)"
      R"("meter":{"type":"string","description":"\"4/4\", \"3/4\", \"6/8\". Changes how long every pattern is."},)"
      R"("loop":{"anyOf":[{"type":["string","integer"],"description":"Bars from 1, both ends included: \"5-8\", or one bar: 3."},{"type":"null"}],"description":"Loop region in bars, e.g. \"1-8\". null clears it."},)"
      R"("revision":{"type":"integer","description":"Revision your view is based on (from an earlier result). If the project changed since, the edit is refused and you get what changed."}}})");
}

}  // namespace
}  // namespace tavrin::agent
