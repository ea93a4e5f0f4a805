/*
 * Checks the tool that removes channels, patterns, rows and automation, and that the structure
 * tools match their catalogue rows. The fixture builds one scene with the document's own
 * operations, and the tests then remove parts of it by id, name or selector. A call works through
 * its entries against a project that already reflects the earlier ones, and a failure discards
 * them all. The tests compare the list of removed items, the warnings and the operations recorded.
 */
#include "agent/tools/write_remove.hpp"

#include <gtest/gtest.h>

#include "agent/tests/write_tools_fixture.hpp"

namespace tavrin::agent {
namespace {

using model::ChannelId;
using model::PatternId;

class RemoveToolTest : public testing::WriteToolTest {
 protected:
  void SetUp() override {
    install({testing::write_tool("remove", "删除", remove_tool, remove_schema, R"({"channels":["ch5"]})")});
    // ch1 "Kick", ch2 "Bass", ch3 "Lead"; p1 and p2 "Verse" with rows of ch1 and ch3 (steps and notes);
    // ch1's volume automated in p1, p2 and by one playlist clip; ch3's volume in p2.
    std::vector<model::Op> ops;
    // Ids follow the order of creation, so these become ch1, ch2 and ch3. The tests rely on that
    // numbering.
    for (const char* name : {"Kick", "Bass", "Lead"})
      ops.push_back(model::op::AddChannel{name, model::Instrument::synth(), {}, {}, {}});
    // Becomes p2, next to the p1 that a new project has, and must exist before the loop below
    // fills it.
    ops.push_back(model::op::AddPattern{"Verse", 2});
    for (const char* p : {"p1", "p2"}) {
      for (const char* c : {"ch1", "ch3"}) {
        // Each row gets both steps and notes, so clearing it takes two operations. ch2 gets no
        // row, which gives the tests an empty case.
        ops.push_back(model::op::SetSteps{PatternId(p), ChannelId(c), {{true, 100}, {false, 100}}, {}});
        ops.push_back(model::op::AddNotes{PatternId(p), ChannelId(c), {{60, 0, 240, 100, false}}});
      }
      ops.push_back(model::op::SetPatternAutomation{PatternId(p), volume("ch1"), points(), true});
    }
    ops.push_back(model::op::SetPatternAutomation{PatternId("p2"), volume("ch3"), points(), true});
    ops.push_back(model::op::AddAutomationClip{volume("ch1"), 1, 0, 3840, points(), true});
    // A fatal failure inside SetUp keeps the test body from running on a half-built scene.
    ASSERT_TRUE(host.doc.edit_batch("setup", std::move(ops), false)) << "setup";
  }
  static model::ParamTarget volume(const char* channel) {
    // The model calls this parameter gain_db, while the tool's selectors and answers call it
    // volume.
    return model::ParamTarget::channel(ChannelId(channel), "gain_db");
  }
  static std::vector<model::AutomationPoint> points() { return {{0, -6.0F}, {960, 0.0F}}; }
  // Valid only while the playlist still has its automation clip, because at(0) throws on an empty
  // list.
  std::string clip_id() { return project().playlist.automation.at(0).id.text(); }
  bool has_row(const char* p, const char* c) {
    // The pattern must exist, as the lookup result is dereferenced unchecked.
    return project().pattern(PatternId(p))->rows.contains(ChannelId(c));
  }
  // Performs the removal and keeps just the list of removed items; use ok() where the warnings
  // matter.
  Json removed(const Json& args) { return ok("remove", args)["removed"]; }
};

TEST_F(RemoveToolTest, ChannelsAndPatternsByIdOrName) {
  EXPECT_EQ(removed({{"channels", {"lead"}}}), Json::array({"ch3"}));
  // Removing a channel also takes its rows out of the patterns.
  EXPECT_FALSE(has_row("p1", "ch3"));
  EXPECT_EQ(host.edit_labels.back(), "删除");
  // An id and a name can be mixed in one list; the answer gives ids for both. The last pattern may
  // go too.
  Json r = ok("remove", {{"patterns", {"p1", "Verse"}}});
  EXPECT_EQ(r["removed"], Json::array({"p1", "p2"}));
  EXPECT_TRUE(project().patterns.empty());
}

TEST_F(RemoveToolTest, PatternWithClipsWarnsWithTheCount) {
  ASSERT_TRUE(host.doc.edit_batch(
      "clips",
      {model::op::AddClip{PatternId("p2"), 0, 0, {}}, model::op::AddClip{PatternId("p2"), 0, 7680, {}},
       model::op::AddClip{PatternId("p2"), 2, 0, {}}},
      false));
  Json r = ok("remove", {{"patterns", {"p2"}}});
  // Three clips give one warning with a count, not three warnings.
  EXPECT_EQ(r["warnings"], Json::array({"pattern: removed 3 clips of pattern p2 from the playlist"}));
  EXPECT_TRUE(project().playlist.clips.empty());
}

TEST_F(RemoveToolTest, RowsAreClearedBeforeTheirChannelIsRemoved) {
  Json r =
      ok("remove", {{"channels", {"ch3"}}, {"rows", {{"pattern", "p1"}, {"channels", {"Lead", "ch2"}}}}});
  // Rows go first even though channels come first in the arguments. The row is named by Lead, a
  // name that would no longer resolve once ch3 was gone.
  EXPECT_EQ(r["removed"], Json::array({"p1/ch3", "p1/ch2", "ch3"}));
  // p1/ch2 is reported as removed but had no row, so the two row operations belong to ch3 alone.
  EXPECT_EQ(last_ops(), (std::vector<std::string>{"set_steps", "write_notes", "remove_channel"}));
}

TEST_F(RemoveToolTest, ClearRowEmitsTwoOperationsThenNothing) {
  Work work{.project = project()};
  // Clearing updates work.project at once as well as queueing operations, which is why the same
  // call below finds no row and adds nothing.
  ASSERT_TRUE(clear_row(work, "p1", "ch1"));
  EXPECT_EQ(work.ops.size(), 2u);
  EXPECT_FALSE(work.project.pattern(PatternId("p1"))->rows.contains(ChannelId("ch1")));
  ASSERT_TRUE(clear_row(work, "p1", "ch1"));
  ASSERT_TRUE(clear_row(work, "p1", "ch2"));
  EXPECT_EQ(work.ops.size(), 2u);
  // A row that is absent is a success, but a pattern that is absent is an error.
  auto missing = clear_row(work, "p9", "ch1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text.rfind("没有 Pattern p9；", 0), 0u);
}

TEST_F(RemoveToolTest, AutomationSelectors) {
  struct Case {
    Json selector;
    Json want;
  };
  // Read before the loop, because the first case removes this clip.
  std::string clip = clip_id();
  // A target alone matches both patterns and the playlist; adding a pattern narrows it to that
  // pattern. A pattern alone takes all its automation, and a clip id wins over a pattern given
  // beside it.
  std::vector<Case> cases = {
      {{{"target", {{"channel", "ch1"}, {"param", "volume"}}}},
       Json::array({"p1/ch1.volume", "p2/ch1.volume", clip})},
      {{{"pattern", "p2"}, {"target", {{"channel", "ch1"}, {"param", "volume"}}}},
       Json::array({"p2/ch1.volume"})},
      {{{"pattern", "p2"}}, Json::array({"p2/ch1.volume", "p2/ch3.volume"})},
      {{{"clip", clip}, {"pattern", "p1"}}, Json::array({clip})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(removed({{"automation", {c.selector}}}), c.want) << c.selector.dump();
    // Undo restores the scene for the next case, including the clip under its old id, which the
    // last case needs.
    ASSERT_TRUE(host.undo());
  }
}

TEST_F(RemoveToolTest, Failures) {
  const std::string nothing = "channels、patterns、rows、automation 至少给一个";
  EXPECT_EQ(detail(err("remove", nullptr)), nothing);
  // An empty list counts as not given.
  EXPECT_EQ(detail(err("remove", {{"channels", Json::array()}})), nothing);
  // The second ch1 fails because the first entry already removed it from the working project, so
  // only ch3 is listed.
  EXPECT_EQ(err("remove", {{"channels", {"ch1", "ch2", "ch1"}}}), "没有通道 ch1；现有：ch3 \"Lead\"");
  EXPECT_EQ(err("remove", {{"automation", {{{"clip", "clip99"}}}}}),
            "没有自动化片段 clip99；get_automation 列出所有自动化");
  EXPECT_EQ(detail(err("remove", {{"automation", {Json::object()}}})),
            "automation 的每一项给 clip，或 pattern 和/或 target");
  // Succeeds only because the failed call above left ch1 in place: its volume is the sole
  // automation in p1.
  ok("remove", {{"automation", {{{"pattern", "p1"}}}}});
  // Unlike clearing an empty row, a selector that matches nothing is an error.
  EXPECT_EQ(err("remove", {{"automation", {{{"pattern", "p1"}}}}}),
            "没有符合的自动化；get_automation 列出所有自动化");
  EXPECT_FALSE(detail(err("remove", {{"rows", {{"pattern", "p1"}}}})).empty());
  EXPECT_EQ(detail(err("remove", {{"rows", {{"pattern", "p1"}, {"channels", {"ch1"}}, {"x", 1}}}})),
            "unknown field `x`, expected `pattern` or `channels`");
  // The unknown field is reported rather than the missing clip c, so the shape is checked before
  // the lookup.
  EXPECT_EQ(detail(err("remove", {{"automation", {{{"clip", "c"}, {"lane", 1}}}}})), "unknown field `lane`");
}

}  // namespace
}  // namespace tavrin::agent

#include "agent/tools/write_structure.hpp"

namespace tavrin::agent {
namespace {

// Every structure tool joins its catalogue row (the row's kind is write) and publishes a schema whose
// properties end with "revision".
TEST(StructureTools, JoinTheirCatalogueRows) {
  for (std::string_view name : {"set_project", "add_channel", "set_channel", "set_instrument", "add_pattern",
                                "set_pattern", "remove", "arrange", "set_markers"}) {
    // A name must be known to both the catalogue and structure_tool_impl; to_spec then joins the
    // two and can itself fail.
    const ToolRow* row = find_row(name);
    ASSERT_NE(row, nullptr) << name;
    auto impl = structure_tool_impl(name);
    ASSERT_TRUE(impl) << name;
    auto spec = to_spec(*row, *impl);
    ASSERT_TRUE(spec) << spec.error();
    Json schema = input_schema(*spec);
    EXPECT_EQ(std::prev(schema["properties"].end()).key(), "revision") << name;
  }
  // A name outside this group yields an empty result, which lets a caller try another group.
  EXPECT_FALSE(structure_tool_impl("set_mixer"));
}

}  // namespace
}  // namespace tavrin::agent
