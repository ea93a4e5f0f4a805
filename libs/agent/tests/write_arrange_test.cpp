/*
 * Feeds playlist text to the `arrange` tool and checks the text the project is written back as,
 * the operations and undo labels left on the host, and the exact wording of refusals. The tests
 * share a fixture project with three patterns, and calls within a test build on one another, so
 * their order matters. The last test calls the length parser directly, without the tool.
 */
#include "agent/tools/write_arrange.hpp"

#include <gtest/gtest.h>

#include "agent/tests/write_tools_fixture.hpp"

namespace tavrin::agent {
namespace {

using arrange::kHint;

class ArrangeToolTest : public testing::WriteToolTest {
 protected:
  void SetUp() override {
    install({testing::write_tool("arrange", "编排播放列表", arrange_tool, arrange_schema,
                                 R"({"text":"1: p1 x4 | p2 x4\n2: _ x4 | p3 x4"})")});
    // p1 and p2 one bar, p3 "Drop" two bars.
    setup({model::op::AddPattern{"Verse", 1}, model::op::AddPattern{"Drop", 2}});
  }
  // Edits the document directly, so no label reaches host.edit_labels. The revision still moves:
  // it is 1 after SetUp, which is why the first arrange call reports 2.
  void setup(std::vector<model::Op> ops) { ASSERT_TRUE(host.doc.edit_batch("setup", std::move(ops), false)); }
  std::vector<std::string> lines() { return arrange::write(project()); }
  Json arrange(const std::string& text) { return ok("arrange", {{"text", text}}); }
  std::string refused(const std::string& text) { return err("arrange", {{"text", text}}); }
};

// A repeat makes one clip, not four: a bar is 3840 ticks, so x4 gives 15360.
TEST_F(ArrangeToolTest, RepeatIsOneLongClip) {
  Json r = arrange("1: p1 x4");
  ASSERT_EQ(project().playlist.clips.size(), 1u);
  EXPECT_EQ(project().playlist.clips[0].length, 4 * 3840);
  EXPECT_EQ(r.dump(), R"({"song_bars":4,"seconds":8.0,"playlist":["1: p1 x4"],"revision":2,"warnings":[]})");
  EXPECT_EQ(host.edit_labels, std::vector<std::string>{"编排播放列表"});
}

// Different spellings come back in one written form. `p1@9` leaves eight empty bars before it,
// hence `_ x8`; `_@5` is a one-bar rest in bar 5, so p1 follows after `_ x5`. Two bars of the
// one-bar p2 become `x2`, but three bars of the two-bar p3 are no whole repeat and stay `/3`.
TEST_F(ArrangeToolTest, PositionsRestsAndLengthsRoundTrip) {
  struct Case {
    std::string text;
    std::string written;
  };
  std::vector<Case> cases = {
      {"1: _ x2 | p1@9 | p2/2", "1: _ x8 | p1 | p2 x2"},
      {"1: p1 x2 | p2@3:2", "1: p1 x2 | p2@3:2"},
      {"1: _ x3/2 | p1", "1: _ x2 | p1"},
      {"1: _@5 | p1", "1: _ x5 | p1"},
      {"1: p1 @9", "1: _ x8 | p1"},
      {"1: \"drop\" | \"Verse\"/0.5", "1: p3 | p2/0.5"},
      {"1: p3/3 | p3/0.75 | p3/500t", "1: p3/3 | p3/0.75 | p3/500t"},
      {"1: p1 ×2 | p2 *3 | p1 X1", "1: p1 x2 | p2 x3 | p1"},
      {"## Intro @1\n## \"Drop\" @ 9:3\n1: p1", "## Intro @1"},
  };
  for (const auto& c : cases) {
    // Clears track 1 so that no case can match clips left by the one before. The `##` case has to
    // stay last: its markers would survive this call and appear in the lines of a later case.
    arrange("1:");
    Json r = arrange(c.text);
    std::vector<std::string> want = {c.written};
    if (c.text.starts_with("##")) want = {"## Intro @1", "## Drop @9:3", "1: p1"};
    EXPECT_EQ(lines(), want) << c.text;
    // Reading the written text back emits no clip operation.
    std::size_t steps = host.edit_labels.size();
    std::string all;
    for (const auto& l : lines()) all += l + "\n";
    arrange(all);
    EXPECT_EQ(host.edit_labels.size(), steps) << c.text;
  }
}

// A line with nothing after its colon empties that track, and an empty track is not written back.
// Blank lines are skipped. A replaced clip is removed before the new one is added.
TEST_F(ArrangeToolTest, OnlyNamedTracksChange) {
  arrange("1: p1 x4\n2: p2 | p3");
  arrange("2: p2 | p3\n3: p1");
  EXPECT_EQ(last_ops(), std::vector<std::string>{"add_clip"});  // track 2 already matched
  arrange("3:");
  EXPECT_EQ(lines(), (std::vector<std::string>{"1: p1 x4", "2: p2 | p3"}));
  EXPECT_EQ(last_ops(), std::vector<std::string>{"remove_clip"});
  arrange("1: p2\n\n2: p2 | p3");
  EXPECT_EQ(last_ops(), (std::vector<std::string>{"remove_clip", "add_clip"}));
}

TEST_F(ArrangeToolTest, SectionLinesReplaceSectionsAndKeepLoopStarts) {
  setup({model::op::SetMarkers{
      {model::Marker{3840, "Loop", model::Color(0x123456), model::MarkerKind::LoopStart},
       model::Marker{0, "Old", model::Color(0x654321), model::MarkerKind::Section}}}});
  Json r = arrange("## Intro @1\n## Drop @9");
  EXPECT_EQ(last_ops(), std::vector<std::string>{"set_markers"});
  // Markers are ordered by position: Intro at 0, Loop at 3840 (bar 2), Drop at 30720 (bar 9), so
  // the loop start has index 1.
  ASSERT_EQ(project().playlist.markers.size(), 3u);
  EXPECT_EQ(project().playlist.markers[1].name, "Loop");
  EXPECT_EQ(project().playlist.markers[1].color.str(), "#123456");
  EXPECT_EQ(r["playlist"], Json::array({"## Intro @1", "## Drop @9"}));
  std::size_t steps = host.edit_labels.size();
  arrange("## Intro @1\n## Drop @9");
  EXPECT_EQ(host.edit_labels.size(), steps);
  // Without section lines the markers stay.
  arrange("1: p1");
  EXPECT_EQ(project().playlist.markers.size(), 3u);
}

TEST_F(ArrangeToolTest, ReadingErrors) {
  const std::string pats = "p1 \"Pattern 1\"、p2 \"Verse\"、p3 \"Drop\"";
  struct Case {
    std::string text;
    std::string want;
  };
  std::vector<Case> cases = {
      {"p1 x4", "第 1 行「p1 x4」要以轨号和冒号开头。" + std::string(kHint)},
      {"\n\nx: p1", "第 3 行「x: p1」要以轨号和冒号开头。" + std::string(kHint)},
      {"9: p1", "第 1 行：播放列表只有 1–8 轨，没有第 9 轨"},
      {"0: p1", "第 1 行：播放列表只有 1–8 轨，没有第 0 轨"},
      {"1: p1\n1: p2@5", "第 1 轨写了两行，合并成一行"},
      {"## Intro", "第 1 行「## Intro」：段落写成「## 名字 @小节」，例如「## 前奏 @1」「## Drop 2 @33」"},
      {"## \"\" @1", "第 1 行「## \"\" @1」：段落写成「## 名字 @小节」，例如「## 前奏 @1」「## Drop 2 @33」"},
      {"## A @1:5",
       "第 1 行「## A @1:5」：段落写成「## 名字 @小节」，例如「## 前奏 @1」「## Drop 2 @33」（beat 5 is "
       "outside 1..=4）"},
      {"1: \"p1 x2", "「\"p1 x2」的引号没有闭合。" + std::string(kHint)},
      {"1: p1 x 4", "「p1 x 4」的重复次数要是正整数，例如 x4。" + std::string(kHint)},
      {"1: p1 x0", "「p1 x0」的重复次数要是正整数，例如 x4。" + std::string(kHint)},
      {"1: p1 x4294967296", "「p1 x4294967296」的重复次数要是正整数，例如 x4。" + std::string(kHint)},
      {"1: p1 @ 9", "「p1 @ 9」里有看不懂的部分。" + std::string(kHint)},
      {"1: p1 @", "「p1 @」里有看不懂的部分。" + std::string(kHint)},
      {"1: p1 x2 /", "「p1 x2 /」里有看不懂的部分。" + std::string(kHint)},
      {"1: p1  (muted)", "「p1  (muted)」里有看不懂的部分。" + std::string(kHint)},
      {"1: @9", "「@9」缺少 Pattern。" + std::string(kHint)},
      {"1: p1@9:9",
       "「p1@9:9」的位置 @9:9 不对（beat 9 is outside 1..=4）：写小节号或 小节:拍，例如 @9、@9:3"},
      {"1: p1/0", "「p1/0」的长度 /0 不对：写小节数，例如 /2"},
      {"1: p1/x", "「p1/x」的长度 /x 不对：写小节数，例如 /2"},
      {"1: p1x4", "没有 Pattern「p1x4」；现有：" + pats},
      {"1: p1 x4 | p2@2", "第 1 轨的「p2@2」从 2:1:0 开始，和前一个片段（到 5:1:0 结束）重叠了"},
      {"", "没有可排的内容。" + std::string(kHint)},
      {" \n\t\n", "没有可排的内容。" + std::string(kHint)},
  };
  for (const auto& c : cases) EXPECT_EQ(refused(c.text), c.want) << c.text;
  EXPECT_EQ(detail(err("arrange", {{"text", "1: p1"}, {"mode", "x"}})),
            "unknown field `mode`, expected `text`");
}

TEST_F(ArrangeToolTest, LengthTexts) {
  struct Case {
    std::string text;
    std::optional<model::Ticks> want;
  };
  // A plain number counts bars of 3840 ticks and a `t` suffix counts whole ticks. 0.0001 bar is
  // 0.384 tick, less than one, and is refused like 0t.
  std::vector<Case> cases = {{"2", 7680}, {"0.5", 1920}, {"1e0", 3840}, {"720t", 720}, {"+5t", 5},
                             {"0t", {}},  {"-1", {}},    {"inf", {}},   {"nan", {}},   {"", {}},
                             {"t", {}},   {"1.5t", {}},  {"0.0001", {}}};
  for (const auto& c : cases) EXPECT_EQ(arrange::parse_bars_len(c.text, 3840), c.want) << c.text;
}

}  // namespace
}  // namespace tavrin::agent
