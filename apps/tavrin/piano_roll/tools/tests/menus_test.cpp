// The note, lane and point-shape menus as data, and the lane commands through the application state.
#include "piano_roll/tools/menus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ops.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::piano_roll::menus {
namespace {

using model::ChannelId;
using model::ParamTarget;
using model::PatternId;

// Separators become "---" so that one comparison checks texts, order and grouping. Submenus are
// not entered; pass their `children` to check them.
std::vector<std::string> labels(const std::vector<MenuRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.kind == MenuRow::Kind::Separator ? "---" : r.label);
  return out;
}

// Returns the first row with the label, as a reference into `rows`, so the vector must outlive it
// and stay unchanged. A missing label records a failure and yields a static empty row, which keeps
// the reference valid while the test goes on.
const MenuRow& find(const std::vector<MenuRow>& rows, std::string_view label) {
  for (const auto& r : rows)
    if (r.label == label) return r;
  static const MenuRow none;
  ADD_FAILURE() << "no row " << label;
  return none;
}

TEST(NoteMenu, LabelsOrderAndEnabledStates) {
  // No selection makes the heading count the whole row, two bars give two bar entries, and the
  // switched-off snap tests the fallback grid of 240 ticks, labelled 1/16.
  const auto rows = note_menu({.selected = 0, .row_notes = 7, .length_bars = 2, .snap = tools::kSnapOff});
  EXPECT_EQ(labels(rows),
            (std::vector<std::string>{"当前通道全部音符（7 个）", "选择", "力度", "长度", "切碎", "---",
                                      "量化…", "人性化…", "变成和弦…", "琶音…", "---", "翻转（音高上下镜像）",
                                      "反转（时间倒序）", "---", "删除"}));
  EXPECT_EQ(rows[0].kind, MenuRow::Kind::Heading);
  EXPECT_EQ(labels(find(rows, "选择").children),
            (std::vector<std::string>{"全选（Ctrl+A）", "反选", "取消选择（Esc）", "---", "同音高",
                                      "同力度范围", "选区所在的小节", "小节", "第 1 小节", "第 2 小节"}));
  EXPECT_EQ(
      labels(find(rows, "力度").children),
      (std::vector<std::string>{"设为", "设为 40", "设为 64", "设为 80", "设为 100", "设为 127", "缩放",
                                "缩放 50%", "缩放 75%", "缩放 125%", "缩放 150%", "---", "渐强", "渐弱"}));
  const auto& length = find(rows, "长度").children;
  EXPECT_EQ(labels(length),
            (std::vector<std::string>{"连奏（填满到下一个音）", "断奏（一半）", "设为吸附长度（1/16）"}));
  // The action must carry the same fallback length that the label names, 240 ticks.
  EXPECT_EQ(length[2].action, MenuAction(batch::BatchOp{batch::BatchOp::Kind::SetLength, 240}));
  EXPECT_EQ(find(rows, "切碎").children[2].action, MenuAction(ChopAction{120}));
  // Labels count bars from 1, the rule from 0: the second bar's entry carries 1.
  EXPECT_EQ(find(find(rows, "选择").children, "第 2 小节").action,
            MenuAction(PickAction{batch::SelectRule::Bar, 1}));
  // The label is in percent and the action in per mille, so 150% is sent as 1500.
  EXPECT_EQ(find(find(rows, "力度").children, "缩放 150%").action,
            MenuAction(batch::BatchOp{batch::BatchOp::Kind::ScaleVelocity, 1500}));

  // Without a selection: the selection-based rows, "变成和弦…" and "删除" are disabled.
  for (std::string_view l : {"取消选择（Esc）", "同音高", "同力度范围", "选区所在的小节"})
    EXPECT_FALSE(find(find(rows, "选择").children, l).enabled) << l;
  EXPECT_FALSE(find(rows, "变成和弦…").enabled);
  EXPECT_FALSE(find(rows, "删除").enabled);
  EXPECT_TRUE(find(rows, "删除").danger);

  // The same menu with a selection: the heading counts the selected notes, the rows that were
  // disabled come alive, and the length entry follows a real snap, index 1 being 1/8.
  const auto sel = note_menu({.selected = 3, .row_notes = 7, .length_bars = 1, .snap = 1});
  EXPECT_EQ(sel[0].label, "选中的 3 个音符");
  EXPECT_TRUE(find(sel, "变成和弦…").enabled);
  EXPECT_TRUE(find(sel, "删除").enabled);
  EXPECT_EQ(find(sel, "长度").children[2].label, "设为吸附长度（1/8）");
}

// A synth "Lead" (ch1) and a sampler "Kick" (ch2); the pattern has a pan lane of the kick.
model::Project song() {
  // The tests rely on the ids: the channels are added in the order ch1, ch2, and the lane op comes
  // last because it names ch2. The second point is a curve with tension 0.5, which the shape test
  // later turns into a line.
  model::Project p = model::Project::create("Song");
  std::vector<model::Op> ops;
  ops.push_back(model::op::AddChannel{"Lead", model::Instrument::synth(), {}, {}, {}});
  ops.push_back(
      model::op::AddChannel{"Kick", model::Instrument::Sampler{"factory:drums/kick", {}}, {}, {}, {}});
  ops.push_back(model::op::SetPatternAutomation{
      PatternId("p1"), ParamTarget::channel(ChannelId("ch2"), "pan"),
      std::vector<model::AutomationPoint>{{0, 0, model::CurveShape::Linear, 0},
                                          {960, 1, model::CurveShape::Curve, 0.5f}},
      std::nullopt});
  EXPECT_TRUE(model::apply_batch(p, std::move(ops)));
  return p;
}

TEST(LaneMenu, CandidatesMarksAndLaneCommands) {
  testing::StateFixture f{song()};
  AppState& s = *f.state;
  // The target is the lead while the only lane belongs to the kick, so the menu has to offer lanes
  // from the whole pattern and not just the target channel's.
  const LaneTarget target{PatternId("p1"), ChannelId("ch1")};
  const ParamTarget kick_pan = ParamTarget::channel(ChannelId("ch2"), "pan");
  // Without a target there is no pattern to list lanes for, so the menu is empty.
  EXPECT_TRUE(lane_menu(s.project(), std::nullopt, std::nullopt).empty());

  auto rows = lane_menu(s.project(), target, std::nullopt);
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[0].label, "力度");
  // With no lane target shown, the velocity row is the checked one.
  EXPECT_TRUE(rows[0].checked);
  EXPECT_EQ(rows[1].kind, MenuRow::Kind::Heading);
  EXPECT_EQ(rows[1].label, "自动化（这个 Pattern）");
  EXPECT_EQ(rows[2].label, "Kick · 声像 ●");  // another channel's lane of this pattern
  EXPECT_EQ(rows[3].label, "Lead · 音量");
  EXPECT_EQ(rows[4].label, "Lead · 声像");
  for (const auto& r : rows) {
    // Headings have no action, and a SetLane may come without a target; both are skipped before
    // the parameter is looked up in the project.
    if (r.action && std::holds_alternative<SetLane>(*r.action) && std::get<SetLane>(*r.action).target) {
      const ParamTarget& t = *std::get<SetLane>(*r.action).target;
      EXPECT_NE(t.desc(s.project()), nullptr) << r.label;  // a parameter the instrument lacks is not listed
    }
  }
  EXPECT_EQ(rows.back().kind, MenuRow::Kind::Item);  // no lane commands without a shown lane

  ASSERT_TRUE(run_lane_action(s, target.pattern, *rows[2].action));
  EXPECT_EQ(s.lane_target, kick_pan);
  // The rows are a snapshot of the project and the shown lane, so they are built again after each
  // change that the next checks depend on.
  rows = lane_menu(s.project(), target, s.lane_target);
  EXPECT_FALSE(rows[0].checked);
  EXPECT_TRUE(rows[2].checked);
  // The lane commands are counted from the end, since the number of parameter rows above them
  // depends on the instruments.
  const auto n = rows.size();
  EXPECT_EQ(rows[n - 3].kind, MenuRow::Kind::Separator);
  EXPECT_EQ(rows[n - 2].label, "关掉这条自动化");
  EXPECT_EQ(rows[n - 1].label, "删除这条自动化");
  EXPECT_TRUE(rows[n - 1].danger);

  ASSERT_TRUE(run_lane_action(s, target.pattern, *rows[n - 2].action));
  EXPECT_EQ(s.doc.history.undo_entries().back().label, "关掉自动化");
  // Switching off keeps the lane and its points in the project and only clears `enabled`; the
  // entry then offers to switch it on again.
  EXPECT_FALSE(s.project().automation_lane(target.pattern, kick_pan)->enabled);
  rows = lane_menu(s.project(), target, s.lane_target);
  EXPECT_EQ(rows[rows.size() - 2].label, "打开这条自动化");
  // Deleting is the last row and removes the lane itself, so the lookup afterwards gives null.
  ASSERT_TRUE(run_lane_action(s, target.pattern, *rows.back().action));
  EXPECT_EQ(s.doc.history.undo_entries().back().label, "删除自动化");
  EXPECT_EQ(s.project().automation_lane(target.pattern, kick_pan), nullptr);

  // An action that is not a lane command returns false, which leaves it for the caller to run.
  EXPECT_FALSE(run_lane_action(s, target.pattern, MenuAction(DeleteSelected{})));
}

TEST(PointShapeMenu, ChecksTheShapeAndChangesIt) {
  testing::StateFixture f{song()};
  AppState& s = *f.state;
  const LaneTarget target{PatternId("p1"), ChannelId("ch1")};
  const ParamTarget kick_pan = ParamTarget::channel(ChannelId("ch2"), "pan");
  // No shown lane means no point to reshape, hence no rows.
  EXPECT_TRUE(point_shape_menu(s.project(), target, std::nullopt, 0).empty());

  // Index 1 is the song's curve point, so the second row has to be the checked one.
  auto rows = point_shape_menu(s.project(), target, kick_pan, 1);
  EXPECT_EQ(labels(rows), (std::vector<std::string>{"直线", "曲线（拖中间的圆点弯曲）",
                                                    "阶梯（拖圆点改台阶数）", "保持（到下一个点再跳）"}));
  EXPECT_TRUE(rows[1].checked);
  EXPECT_FALSE(rows[0].checked);

  // Linear drops the tension; one step labelled "改变曲线形状".
  ASSERT_TRUE(run_lane_action(s, target.pattern, *rows[0].action));
  // The lane is looked up after the edit so that the checks read the project's new state.
  const auto* lane = s.project().automation_lane(target.pattern, kick_pan);
  EXPECT_EQ(lane->points[1].shape, model::CurveShape::Linear);
  EXPECT_EQ(lane->points[1].tension, 0);
  EXPECT_EQ(s.doc.history.undo_entries().back().label, "改变曲线形状");
  // The baseline for the two choices below, neither of which may add an undo step.
  const auto steps = s.doc.history.undo_entries().size();

  // The same shape again, or an index past the points: no step.
  rows = point_shape_menu(s.project(), target, kick_pan, 1);
  run_lane_action(s, target.pattern, *rows[0].action);
  // The lane has two points, so index 5 is out of range: the four shapes are still listed, none is
  // checked, and running one leaves the project alone.
  rows = point_shape_menu(s.project(), target, kick_pan, 5);
  for (const auto& r : rows) EXPECT_FALSE(r.checked);
  run_lane_action(s, target.pattern, *rows[3].action);
  EXPECT_EQ(s.doc.history.undo_entries().size(), steps);
}

}  // namespace
}  // namespace tavrin::app::piano_roll::menus
