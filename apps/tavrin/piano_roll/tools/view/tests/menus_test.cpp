// The note, lane and point-shape menus as popups: their entries keep the models' labels, order,
// submenus, check marks, enabled and danger states; clicking through by label hands the chosen action
// (with the menu's point) to the owner; disabled items do nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "piano_roll/tools/view/tests/fixture.hpp"

namespace tavrin::app::piano_roll::tools::view {
namespace {

using menus::MenuAction;
using menus::MenuRow;
using widgets::MenuEntry;

// Labels of the entries ("---" for separators, "# " before headings, " ▸" after submenus).
std::vector<std::string> labels(const widgets::MenuEntries& entries) {
  std::vector<std::string> out;
  for (const MenuEntry& e : entries) {
    // The submenu suffix matches the one in the element ids that the click tests use, such as
    // "menu:选择 ▸".
    switch (e.kind) {
      case MenuEntry::Kind::Separator:
        out.push_back("---");
        break;
      case MenuEntry::Kind::Header:
        out.push_back("# " + e.text());
        break;
      case MenuEntry::Kind::Submenu:
        out.push_back(e.text() + " ▸");
        break;
      case MenuEntry::Kind::Item:
        out.push_back(e.text());
        break;
    }
  }
  return out;
}

// Returns the first entry with exactly this text on one level. Submenus aren't searched, so
// callers nest calls through .entries. The result refers into the vector passed in, which must
// outlive it.
const MenuEntry& find(const widgets::MenuEntries& entries, std::string_view label) {
  for (const MenuEntry& e : entries)
    if (e.text() == label) return e;
  // Static so that the returned reference stays valid. After the recorded failure the test carries
  // on with a default entry.
  static const MenuEntry none;
  ADD_FAILURE() << "no entry " << label;
  return none;
}

TEST(MenuEntries, KeepTheModelsRowsAndStates) {
  const auto rows = menus::note_menu({.selected = 0, .row_notes = 3, .length_bars = 2, .snap = 2});
  // With no callback the handlers would do nothing; only the entries' contents are checked here.
  const widgets::MenuEntries entries = menu_entries(rows, {0, 0}, nullptr);
  EXPECT_EQ(labels(entries),
            (std::vector<std::string>{"# 当前通道全部音符（3 个）", "选择 ▸", "力度 ▸", "长度 ▸", "切碎 ▸",
                                      "---", "量化…", "人性化…", "变成和弦…", "琶音…", "---",
                                      "翻转（音高上下镜像）", "反转（时间倒序）", "---", "删除"}));
  // length_bars = 2 is what yields the two bar rows at the end.
  EXPECT_EQ(labels(find(entries, "选择").entries),
            (std::vector<std::string>{"全选（Ctrl+A）", "反选", "取消选择（Esc）", "---", "同音高",
                                      "同力度范围", "选区所在的小节", "# 小节", "第 1 小节", "第 2 小节"}));
  EXPECT_EQ(
      labels(find(entries, "力度").entries),
      (std::vector<std::string>{"# 设为", "设为 40", "设为 64", "设为 80", "设为 100", "设为 127", "# 缩放",
                                "缩放 50%", "缩放 75%", "缩放 125%", "缩放 150%", "---", "渐强", "渐弱"}));
  EXPECT_EQ(labels(find(entries, "切碎").entries),
            (std::vector<std::string>{"切成 1/8", "切成 1/16", "切成 1/32"}));
  // With nothing selected, the rows that need a selection are disabled, while selecting everything
  // stays possible.
  EXPECT_FALSE(find(entries, "删除").enabled);
  // Danger is carried over separately from enabled, so a disabled row keeps it.
  EXPECT_TRUE(find(entries, "删除").danger);
  EXPECT_FALSE(find(entries, "变成和弦…").enabled);
  EXPECT_FALSE(find(find(entries, "选择").entries, "同音高").enabled);
  EXPECT_TRUE(find(find(entries, "选择").entries, "全选（Ctrl+A）").enabled);

  // Two of the three notes are selected now: the heading counts the selection instead of the row,
  // and the rows disabled above become enabled.
  const auto sel = menu_entries(
      menus::note_menu({.selected = 2, .row_notes = 3, .length_bars = 1, .snap = 2}), {0, 0}, nullptr);
  EXPECT_EQ(sel[0].text(), "选中的 2 个音符");
  EXPECT_TRUE(find(sel, "删除").enabled);
  EXPECT_TRUE(find(find(sel, "选择").entries, "同音高").enabled);
}

TEST(MenuEntries, LaneAndShapeChecks) {
  model::Project p = testing::lead_song({});
  // Two points on the pan lane, the second with the Stairs shape. ASSERT stops here on failure,
  // since the checks below depend on this automation.
  ASSERT_TRUE(model::apply_batch(
      p, {model::op::SetPatternAutomation{
             testing::kPattern, model::ParamTarget::channel(testing::kLead, "pan"),
             std::vector<model::AutomationPoint>{{0, 0, model::CurveShape::Linear, 0},
                                                 {960, 1, model::CurveShape::Stairs, 0.5f}},
             std::nullopt}}));
  const menus::LaneTarget target{testing::kPattern, testing::kLead};
  const model::ParamTarget pan = model::ParamTarget::channel(testing::kLead, "pan");
  const auto lane = menu_entries(menus::lane_menu(p, target, pan), {0, 0}, nullptr);
  EXPECT_EQ(lane[0].text(), "力度");
  EXPECT_FALSE(lane[0].checked);
  EXPECT_EQ(lane[1].kind, MenuEntry::Kind::Header);
  // Checked because pan is passed as the current target. The dot goes with the automation:
  // LaneMenuChoiceRunsTheLaneCommand clicks the same label without it.
  EXPECT_TRUE(find(lane, "Lead · 声像 ●").checked);
  EXPECT_TRUE(lane.back().danger);
  EXPECT_EQ(lane.back().text(), "删除这条自动化");

  // The last argument picks the point by index: 1 is the one at 960, whose shape is Stairs, so
  // entry 2 is checked and entry 0 is not.
  const auto shapes = menu_entries(menus::point_shape_menu(p, target, pan, 1), {0, 0}, nullptr);
  // ASSERT, because the next lines index into the vector.
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_TRUE(shapes[2].checked);  // stairs
  EXPECT_FALSE(shapes[0].checked);
}

TEST_F(ToolViewTest, NoteMenuClickThrough) {
  open_menu(menus::note_menu({.selected = 0, .row_notes = 3, .length_bars = 2, .snap = 2}), {100, 60});
  // Top-level rows in order, down the panel.
  const std::vector<std::string> order = {"menu:选择 ▸",           "menu:力度 ▸", "menu:长度 ▸",
                                          "menu:切碎 ▸",           "menu:量化…",  "menu:人性化…",
                                          "menu:变成和弦…",        "menu:琶音…",  "menu:翻转（音高上下镜像）",
                                          "menu:反转（时间倒序）", "menu:删除"};
  // Holds the top of the previous row. Each row must lie strictly below it, so two rows at the
  // same height fail as well.
  float y = 0;
  for (const std::string& id : order) {
    const auto b = h.find(id);
    ASSERT_TRUE(b.has_value()) << id;
    EXPECT_GT(b->y, y) << id;
    y = b->y;
  }

  // Disabled items do nothing and keep the menu.
  h.click("menu:删除");
  // Neither callback ran, so the same popup is still there for the clicks that follow.
  EXPECT_TRUE(host.read().chosen.empty());
  EXPECT_TRUE(host.read().menu.has_value());

  // The pick-rule submenu: "第 2 小节" picks bar index 1.
  h.click("menu:选择 ▸");
  h.click("menu:第 2 小节");
  ASSERT_EQ(host.read().chosen.size(), 1u);
  // Labels count bars from 1 and the action from 0, so the second bar arrives as 1.
  EXPECT_EQ(host.read().chosen[0].first, MenuAction(menus::PickAction{batch::SelectRule::Bar, 1}));
  EXPECT_FALSE(host.read().menu.has_value());
  // One close for the choice: neither the disabled click nor opening the submenu counted.
  EXPECT_EQ(host.read().closes, 1);
}

TEST_F(ToolViewTest, MenuItemsHandTheirActionsOver) {
  struct Case {
    std::vector<std::string> path;  // element ids clicked in turn
    MenuAction want;
  };
  // The expected values show the units: 50% arrives as 500, in thousandths, and a 1/16 chop as
  // 240, the length the fixture uses for a sixteenth.
  const std::vector<Case> cases = {
      {{"menu:选择 ▸", "menu:同音高"}, menus::PickAction{batch::SelectRule::SamePitch, 0}},
      {{"menu:力度 ▸", "menu:缩放 50%"}, batch::BatchOp{batch::BatchOp::Kind::ScaleVelocity, 500}},
      {{"menu:长度 ▸", "menu:断奏（一半）"}, batch::BatchOp{batch::BatchOp::Kind::Staccato, 0}},
      {{"menu:切碎 ▸", "menu:切成 1/16"}, menus::ChopAction{240}},
      {{"menu:变成和弦…"}, menus::OpenTool{ToolKind::Chord}},
      {{"menu:反转（时间倒序）"}, batch::BatchOp{batch::BatchOp::Kind::Reverse, 0}},
      {{"menu:删除"}, menus::DeleteSelected{}},
  };
  for (const Case& c : cases) {
    // Needed for each case, since the owner really runs the action on the song and chosen would
    // otherwise keep growing past one.
    reset();
    // selected = 1 only tells the menu model to enable its rows. The host's own selection stays
    // empty, as this test looks at what is handed over and not at the edit.
    open_menu(menus::note_menu({.selected = 1, .row_notes = 3, .length_bars = 1, .snap = 2}), {120, 80});
    for (const std::string& id : c.path) h.click(id);
    ASSERT_EQ(host.read().chosen.size(), 1u) << c.path.back();
    EXPECT_EQ(host.read().chosen[0].first, c.want) << c.path.back();
    // The point given to open_menu comes back, wherever the item itself was clicked.
    EXPECT_EQ(host.read().chosen[0].second.x, 120);
    EXPECT_EQ(host.read().chosen[0].second.y, 80);
  }
}

TEST_F(ToolViewTest, NoteMenuEditsAndPicksThroughTheOwner) {
  open_menu(menus::note_menu({.selected = 0, .row_notes = 3, .length_bars = 1, .snap = 2}));
  h.click("menu:选择 ▸");
  h.click("menu:第 1 小节");
  // All three notes start before 3840, which is sixteen sixteenths of 240, so the first bar holds
  // them all.
  EXPECT_EQ(host.read().selection.size(), 3u);
  EXPECT_EQ(testing::status_text(app()), "已选 3 个音符");

  // The edit below works on the selection the pick left in the host; the count given here only
  // shapes the menu.
  open_menu(menus::note_menu({.selected = 3, .row_notes = 3, .length_bars = 1, .snap = 2}));
  h.click("menu:力度 ▸");
  h.click("menu:缩放 50%");
  // The scaling is the only step: picking notes made none.
  EXPECT_EQ(testing::undo_steps(app()), 1u);
  EXPECT_EQ(testing::last_label(app()), "缩放力度");
  EXPECT_EQ(testing::status_text(app()), "缩放力度 · 3 个音符");
  // The first note had velocity 100, and 100 × 500 / 1000 is 50.
  EXPECT_EQ(notes()[0].velocity, 50);

  // A refused batch edit keeps the edit path's status.
  host.update([](Host& x) { x.edit_pattern = model::PatternId("gone"); });
  // Only the edit functions use the changed pattern id. The menu and the target row still come
  // from the lead, so the item can be clicked and the refusal comes from the edit itself.
  open_menu(menus::note_menu({.selected = 3, .row_notes = 3, .length_bars = 1, .snap = 2}));
  h.click("menu:长度 ▸");
  h.click("menu:断奏（一半）");
  EXPECT_TRUE(testing::status_text(app()).starts_with("无法修改：")) << testing::status_text(app());
  // Still the one step from the scaling; the refused edit added none.
  EXPECT_EQ(testing::undo_steps(app()), 1u);
}

TEST_F(ToolViewTest, LaneMenuChoiceRunsTheLaneCommand) {
  const menus::LaneTarget target{testing::kPattern, testing::kLead};
  open_menu(menus::lane_menu(app().project(), target, std::nullopt));
  h.click("menu:Lead · 声像");
  ASSERT_EQ(host.read().chosen.size(), 1u);
  // The fixture's owner passes choices to run_note_action, so the test runs the recorded action
  // through the lane command itself.
  state.update([&](AppState& s) {
    EXPECT_TRUE(menus::run_lane_action(s, testing::kPattern, host.read().chosen[0].first));
  });
  EXPECT_EQ(app().lane_target, model::ParamTarget::channel(testing::kLead, "pan"));
  // Switching the lane sets view state and leaves nothing to undo.
  EXPECT_EQ(testing::undo_steps(app()), 0u);
}

}  // namespace
}  // namespace tavrin::app::piano_roll::tools::view
