/*
 * Checks the tools that add, copy, rename and resize patterns by calling them with JSON and
 * comparing the answer, the recorded operations and the stored project. The fixture installs both
 * tools before each test, and tests that need notes then fill p1 through the document directly.
 * Refusals of badly shaped arguments are read through detail(), while failed pattern lookups are
 * matched against the message itself. Calls within a test build on each other, so ids, names and
 * revision numbers depend on their order.
 */
#include "agent/tools/write_pattern.hpp"

#include <gtest/gtest.h>

#include "agent/tests/write_tools_fixture.hpp"

namespace tavrin::agent {
namespace {

class PatternToolsTest : public testing::WriteToolTest {
 protected:
  void SetUp() override {
    using testing::write_tool;
    // The label given here, such as 添加 Pattern, is what AddPattern later expects in
    // host.edit_labels.
    install({write_tool("add_pattern", "添加 Pattern", add_pattern_tool, add_pattern_schema,
                        R"({"name":"Verse","bars":4})"),
             write_tool("set_pattern", "修改 Pattern", set_pattern_tool, set_pattern_schema,
                        R"({"pattern":"p1","bars":4})")});
  }
  // p1 four bars long with one note in each bar (the last one reaching past bar 2's end when
  // `long_note`) on channel ch1.
  void four_bar_pattern() {
    std::vector<model::NoteSpec> notes;
    // A 4/4 bar is 3840 ticks, so the notes start at 0, 3840, 7680 and 11520.
    for (int bar = 0; bar < 4; ++bar) notes.push_back({60, bar * 3840, 960, 100, false});
    // Starts at 3840 and ends at 8840, which is 1160 ticks past the two-bar mark at 7680.
    notes[1].length = 5000;  // bar 2 into bar 3
    // Order matters: the notes refer to ch1, so the channel comes first, and p1 is made four bars
    // long before it receives a note at 11520.
    std::vector<model::Op> ops = {
        model::op::AddChannel{"Lead", model::Instrument::synth(), {}, {}, {}},
        model::op::SetPattern{model::PatternId("p1"), "Verse", 4},
        model::op::AddNotes{model::PatternId("p1"), model::ChannelId("ch1"), notes}};
    ASSERT_TRUE(host.doc.edit_batch("setup", std::move(ops), false));
  }
};

TEST_F(PatternToolsTest, AddPattern) {
  // Null arguments select the defaults. A fresh project already holds p1, so the new pattern is
  // p2.
  EXPECT_EQ(ok("add_pattern", nullptr).dump(),
            R"({"pattern":"p2","name":"Pattern 2","bars":1,"revision":1,"warnings":[]})");
  EXPECT_EQ(ok("add_pattern", {{"name", "Verse"}, {"bars", 4}}).dump(),
            R"({"pattern":"p3","name":"Verse","bars":4,"revision":2,"warnings":[]})");
  EXPECT_EQ(host.edit_labels.back(), "添加 Pattern");
  // A u32 outside 1 to 64 is clamped (0 to 1, 100 to 64), whereas -1 cannot be read as a u32 and
  // fails the call.
  Json zero = ok("add_pattern", {{"bars", 0}});
  EXPECT_EQ(zero["bars"], 1);
  EXPECT_EQ(zero["warnings"],
            Json::array({"length_bars: length_bars: 0 is out of range, used 1（请求 0，实际 1）"}));
  EXPECT_EQ(ok("add_pattern", {{"bars", 100}})["bars"], 64);
  EXPECT_EQ(detail(err("add_pattern", {{"bars", -1}})), "invalid value: integer `-1`, expected u32");
  // rfind at position 0 is a prefix test; five patterns exist by now, so the message goes on after
  // p2.
  EXPECT_EQ(err("add_pattern", {{"copy_of", "nope"}})
                .rfind("没有 Pattern nope；现有：p1 \"Pattern 1\"、p2 \"Pattern 2\"、", 0),
            0u);
}

TEST_F(PatternToolsTest, CopyIsResizedAfterItIsMade) {
  four_bar_pattern();
  // The lower-case name still finds Verse. The new end is 2 * 3840 = 7680, so the notes at 7680
  // and 11520 are dropped and the one ending at 8840 is shortened.
  Json r = ok("add_pattern", {{"copy_of", "verse"}, {"bars", 2}});
  EXPECT_EQ(r["pattern"], "p2");
  EXPECT_EQ(r["name"], "Verse copy");
  EXPECT_EQ(r["bars"], 2);
  EXPECT_EQ(
      r["warnings"],
      Json::array(
          {"pattern p2: pattern p2: dropped 2 notes and 0 steps beyond the new end, shortened 1 notes"}));
  EXPECT_EQ(last_ops(), (std::vector<std::string>{"duplicate_pattern", "set_pattern"}));
  EXPECT_EQ(project().patterns[1]->id.text(), "p2");  // directly after its source
  EXPECT_EQ(project().patterns[1]->rows.at(model::ChannelId("ch1")).notes.size(), 2u);
  // The resize must touch the copy alone, so the source keeps its four notes.
  EXPECT_EQ(project().patterns[0]->rows.at(model::ChannelId("ch1")).notes.size(), 4u);

  ok("add_pattern", {{"copy_of", "p1"}, {"bars", 4}, {"name", "Same"}});
  EXPECT_EQ(last_ops(), (std::vector<std::string>{"duplicate_pattern", "set_pattern"}));
}

TEST_F(PatternToolsTest, SetPattern) {
  EXPECT_EQ(ok("set_pattern", {{"pattern", "p1"}, {"bars", 4}}).dump(),
            R"({"pattern":"p1","name":"Pattern 1","bars":4,"revision":1,"warnings":[]})");
  EXPECT_EQ(ok("set_pattern", {{"pattern", "pattern 1"}, {"name", "Drop"}})["name"], "Drop");
  EXPECT_EQ(detail(err("set_pattern", {{"pattern", "p1"}})), "name 和 bars 至少给一个");
  // An explicit null counts as an absent field here; it does not clear the name.
  EXPECT_EQ(detail(err("set_pattern", {{"pattern", "p1"}, {"name", nullptr}, {"bars", nullptr}})),
            "name 和 bars 至少给一个");
  EXPECT_EQ(err("set_pattern", {{"pattern", "p9"}}), "没有 Pattern p9；现有：p1 \"Drop\"");
  EXPECT_EQ(detail(err("set_pattern", {{"bars", 2}})), "missing field `pattern`");
}

TEST_F(PatternToolsTest, ShorteningKeepsANoteThatStartsBeforeTheEnd) {
  four_bar_pattern();
  Json r = ok("set_pattern", {{"pattern", "p1"}, {"bars", 2}});
  const auto& notes = project().patterns[0]->rows.at(model::ChannelId("ch1")).notes;
  ASSERT_EQ(notes.size(), 2u);
  // What decides is where a note starts: 3840 lies before the new end, so the note stays and its
  // length falls from 5000 to 3840.
  EXPECT_EQ(notes[1].start + notes[1].length, 7680);
  EXPECT_EQ(r["warnings"].size(), 1u);
}

TEST_F(PatternToolsTest, PublishedSchema) {
  // The comparison is on text, so the order of the properties counts as well.
  EXPECT_EQ(
      input_schema(set_pattern_schema(), Access::edits).dump(),
      R"({"type":"object","additionalProperties":false,"properties":{)"
      R"("pattern":{"description":"Pattern id (p1) or name.","type":"string"},"name":{"type":"string"},)"
      R"("bars":{"type":"integer","description":"Length in bars, 1–64."},)"
      R"("revision":{"type":"integer","description":"Revision your view is based on (from an earlier result). If the project changed since, the edit is refused and you get what changed."}},)"
      R"("required":["pattern"]})");
}

}  // namespace
}  // namespace tavrin::agent
