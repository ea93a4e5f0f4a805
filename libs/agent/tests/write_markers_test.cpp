/*
 * Runs the set_markers tool through the shared write-tool fixture and checks the project, the
 * reply and the edit labels left on the host. A call declares the complete marker list, so the
 * tests look at what the list replaces, how it is sorted and how colours are given out. The label
 * count shows whether a call made an edit at all.
 */
#include "agent/tools/write_markers.hpp"

#include <gtest/gtest.h>

#include "agent/tests/write_tools_fixture.hpp"
#include "agent/text/text.hpp"

namespace tavrin::agent {
namespace {

class MarkersToolTest : public testing::WriteToolTest {
 protected:
  void SetUp() override {
    install({testing::write_tool("set_markers", "设置段落标记", set_markers_tool, set_markers_schema,
                                 R"({"markers":[{"at":1,"name":"前奏"}]})")});
  }
  // Returns the colours in the project's stored order, which is by position and can differ from
  // the order of the declared list.
  std::vector<std::string> colours() {
    std::vector<std::string> out;
    for (const auto& m : project().playlist.markers) out.push_back(m.color.str());
    return out;
  }
};

// "Drop 1" is declared first and takes the first palette colour, yet is stored last because bar 9
// comes after 1 and 5:3. The expected colours therefore read second palette entry, explicit colour
// in lower case, first palette entry. The name also loses its outer spaces.
TEST_F(MarkersToolTest, DeclaresTheWholeListSortedByPosition) {
  Json r = ok("set_markers",
              {{"markers",
                {{{"at", 9}, {"name", " Drop 1 "}},
                 {{"at", 1}, {"name", "前奏"}},
                 {{"at", "5:3"}, {"name", "Loop"}, {"kind", "loop_start"}, {"color", "#ABCDEF"}}}}});
  ASSERT_EQ(project().playlist.markers.size(), 3u);
  EXPECT_EQ(project().playlist.markers[0].name, "前奏");
  EXPECT_EQ(project().playlist.markers[1].at, 4 * 3840 + 1920);
  EXPECT_EQ(project().playlist.markers[2].name, "Drop 1");
  // Palette colours by the place in the declared list.
  EXPECT_EQ(colours(), (std::vector<std::string>{"#72c5b5", "#abcdef", "#e6bd72"}));
  EXPECT_EQ(r["markers"], Json(markers_text(project())));
  EXPECT_EQ(host.edit_labels, std::vector<std::string>{"设置段落标记"});
}

TEST_F(MarkersToolTest, SameListTwiceAppliesNothing) {
  Json args = {{"markers", {{{"at", 1}, {"name", "A"}}, {{"at", 9}, {"name", "B"}}}}};
  ok("set_markers", args);
  ok("set_markers", args);
  // One label after two equal calls means the second made no edit.
  EXPECT_EQ(host.edit_labels.size(), 1u);
  // Reordered in the list, a known name keeps its colour.
  ok("set_markers", {{"markers", {{{"at", 9}, {"name", "B"}}, {{"at", 1}, {"name", "A"}}}}});
  // If colours followed the list order here, A and B would swap theirs and a second label would
  // appear.
  EXPECT_EQ(host.edit_labels.size(), 1u);
}

// The palette has six entries, so the seventh new name gets the first colour again.
TEST_F(MarkersToolTest, SevenNewNamesWrapThePalette) {
  Json list = Json::array();
  for (int i = 0; i < 7; ++i) list.push_back({{"at", i + 1}, {"name", "S" + std::to_string(i)}});
  ok("set_markers", {{"markers", list}});
  EXPECT_EQ(colours(), (std::vector<std::string>{"#e6bd72", "#72c5b5", "#e9957d", "#96a2df", "#b9ce7b",
                                                 "#d897bc", "#e6bd72"}));
}

TEST_F(MarkersToolTest, EmptyListRemovesEveryMarker) {
  ok("set_markers", {{"markers", Json::array()}});
  // Clearing a project that has no markers is not an edit, so no label is recorded.
  EXPECT_TRUE(host.edit_labels.empty());
  ok("set_markers", {{"markers", {{{"at", 1}, {"name", "L"}, {"kind", "loop_start"}}}}});
  ok("set_markers", {{"markers", Json::array()}});
  EXPECT_TRUE(project().playlist.markers.empty());
}

TEST_F(MarkersToolTest, Failures) {
  // The third name is a full-width space and a plain space, which counts as blank. The message
  // numbers markers from 1 by their place in the list.
  Json blank = {{"markers",
                 {{{"at", 1}, {"name", "A"}}, {{"at", 2}, {"name", "B"}}, {{"at", 3}, {"name", "\u3000 "}}}}};
  EXPECT_EQ(detail(err("set_markers", blank)), "第 3 个标记没有名字");
  EXPECT_EQ(err("set_markers", {{"markers", {{{"at", "9:5"}, {"name", "A"}}}}}),
            "位置「9:5」不对（beat 5 is outside 1..=4）：写小节号（从 1 数）或 \"小节:拍\"，例如 9、\"9:3\"");
  EXPECT_EQ(detail(err("set_markers", Json::object())), "missing field `markers`");
  EXPECT_EQ(detail(err("set_markers", {{"markers", {{{"at", 1}, {"name", "A"}, {"x", 1}}}}})),
            "unknown field `x`");
  EXPECT_EQ(detail(err("set_markers", {{"markers", {{{"at", true}, {"name", "A"}}}}})),
            "data did not match any variant of untagged enum Position");
  EXPECT_FALSE(err("set_markers", {{"markers", {{{"at", 1}, {"name", "A"}, {"kind", "verse"}}}}}).empty());
  Json many = Json::array();
  // 257 is one above the limit. The entries share a position and a name, yet the answer is about
  // the count.
  for (int i = 0; i < 257; ++i) many.push_back({{"at", 1}, {"name", "M"}});
  EXPECT_EQ(err("set_markers", {{"markers", many}}), "markers 太多了，上限是 256");
}

}  // namespace
}  // namespace tavrin::agent
