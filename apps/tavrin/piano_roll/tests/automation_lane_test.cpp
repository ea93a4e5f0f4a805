// The lane in automation mode: points added, moved, bent and deleted, each release one labelled edit.
#include <gtest/gtest.h>

#include "piano_roll/lane.hpp"
#include "piano_roll/tests/fixture.hpp"
#include "piano_roll/tools/batch.hpp"
#include "piano_roll/tools/notes.hpp"

namespace tavrin::app::piano_roll {
namespace {

using test::Roll;

struct AutoRoll : Roll {
  model::ParamTarget pan = model::ParamTarget::channel(lead, "pan");
  AutoRoll() { state->lane_target = pan; }
  const std::vector<model::AutomationPoint> points() const {
    const auto* lane = state->project().automation_lane(model::PatternId("p1"), pan);
    return lane ? lane->points : std::vector<model::AutomationPoint>{};
  }
  // The window point of tick t at a normalised height n of the lane's value band.
  static Point at(double tick, float n) {
    return {tick_x(View{}, tick), kRulerH + 528 + kBandTop + kBandH * (1 - n)};
  }
  void drag(Point from, Point to, Mods m = {}) {
    panel.mouse_down(*state, from, 1, m);
    panel.drag_move(*state, to, m);
    panel.drag_up(*state, to);
  }
};

TEST(AutomationLane, AClickAddsAPointSnappedUnlessAltAndCreatesTheLane) {
  AutoRoll r;
  r.drag(AutoRoll::at(1000, 1), AutoRoll::at(1000, 1));
  ASSERT_EQ(r.points().size(), 1u);
  EXPECT_EQ(r.points()[0].at, 960);
  EXPECT_FLOAT_EQ(r.points()[0].value, 1);  // the top of pan's range
  EXPECT_EQ(r.undo_label(), "编辑自动化");
  r.drag(AutoRoll::at(2010, 0), AutoRoll::at(2010, 0), {.alt = true});
  ASSERT_EQ(r.points().size(), 2u);
  EXPECT_EQ(r.points()[1].at, 2010);
  EXPECT_FLOAT_EQ(r.points()[1].value, -1);
}

TEST(AutomationLane, APointStopsAtItsNeighbourAndTheLastAtThePatternEnd) {
  AutoRoll r;
  (void)r.state->edit(
      model::op::SetPatternAutomation{model::PatternId("p1"), r.pan,
                                      std::vector<model::AutomationPoint>{{0, 0}, {960, 0.5f}, {1920, 0}},
                                      std::nullopt},
      "setup");
  const std::size_t depth = r.undo_depth();
  r.drag(AutoRoll::at(960, 0.75f), AutoRoll::at(3000, 0.75f));  // past the right neighbour
  EXPECT_EQ(r.points()[1].at, 1920);
  r.drag(AutoRoll::at(1920, 0.5f), AutoRoll::at(1920 + 20000, 0.5f));  // the last point
  EXPECT_EQ(r.points()[2].at, 4 * 3840);
  EXPECT_EQ(r.undo_depth(), depth + 2);
  // A right click on a point removes it in one step.
  r.panel.right_down(*r.state, AutoRoll::at(0, 0.5f), {});
  EXPECT_EQ(r.points().size(), 2u);
  EXPECT_EQ(r.undo_label(), "删除自动化点");
  // Between two points it opens the shape menu of the earlier one.
  r.panel.right_down(*r.state, AutoRoll::at(3000, 0.1f), {});
  ASSERT_TRUE(r.panel.menu);
  EXPECT_EQ(r.panel.menu->kind, MenuKind::PointShapeMenu);
  EXPECT_EQ(r.panel.menu->value, 0);
}

TEST(AutomationLane, BendingALinearSegmentMakesACurveAndStopsAtOne) {
  LaneDrag d;
  d.points = {{0, 0}, {960, 1}};
  d.y0 = 300;
  d.bend(300 - 40);  // up by half of 80 px
  EXPECT_EQ(d.points[0].shape, model::CurveShape::Curve);
  EXPECT_FLOAT_EQ(d.points[0].tension, -0.5f);
  d.bend(300 - 400);
  EXPECT_FLOAT_EQ(d.points[0].tension, -1);
  d.points = {{0, 1, model::CurveShape::Hold}, {960, 0}};
  d.bend(0);
  EXPECT_EQ(d.points[0].shape, model::CurveShape::Hold);
  EXPECT_FLOAT_EQ(d.points[0].tension, 0);
}

TEST(AutomationLane, FollowingThePlayheadNeverMovesTheViewDuringALaneDrag) {
  AutoRoll r;
  r.panel.mouse_down(*r.state, AutoRoll::at(500, 0.5f), 1, {});
  ASSERT_TRUE(r.panel.lane_drag);
  r.state->playing = true;
  r.state->position = 3840 * 3 + 1000;
  r.panel.view.px_per_beat = 200;  // the playhead lies right of the grid
  (void)r.panel.sync(*r.state);
  EXPECT_DOUBLE_EQ(r.panel.view.scroll_x, 0);
  // A right press cancels it without an edit.
  const std::size_t depth = r.undo_depth();
  r.panel.right_down(*r.state, AutoRoll::at(500, 0.5f), {});
  EXPECT_FALSE(r.panel.lane_drag);
  EXPECT_EQ(r.undo_depth(), depth);
}

}  // namespace
}  // namespace tavrin::app::piano_roll

namespace tavrin::app::piano_roll {
namespace {

TEST(LaneMenus, TheLaneHeaderMenuChoosesTheParameterAndTheShapeMenuSetsACurve) {
  AutoRoll r;
  r.state->lane_target.reset();
  // A press on the lane's header asks for the lane menu; its first item is the velocity lane.
  r.panel.mouse_down(*r.state, {10, kRulerH + 528 + 10}, 1, {});
  ASSERT_TRUE(r.panel.menu);
  EXPECT_EQ(r.panel.menu->kind, MenuKind::LaneMenu);
  const auto rows = r.panel.menu_rows(*r.state);
  ASSERT_FALSE(rows.empty());
  r.panel.run_menu_action(*r.state, menus::SetLane{r.pan}, {});
  EXPECT_EQ(r.state->lane_target, r.pan);
  // A shape chosen for a segment: one edit.
  (void)r.state->edit(
      model::op::SetPatternAutomation{model::PatternId("p1"), r.pan,
                                      std::vector<model::AutomationPoint>{{0, 0}, {960, 0.5f}}, std::nullopt},
      "setup");
  r.panel.menu = Menu{MenuKind::PointShapeMenu, 0, {}};
  bool found = false;
  for (const menus::MenuRow& row : r.panel.menu_rows(*r.state)) {
    if (!row.action) continue;
    if (const auto* s = std::get_if<menus::SetShape>(&*row.action);
        s && s->shape == model::CurveShape::Stairs) {
      r.panel.run_menu_action(*r.state, *row.action, {});
      found = true;
    }
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(r.points()[0].shape, model::CurveShape::Stairs);
}

TEST(NoteMenu, BatchEditsAndChoppingGoThroughThePanel) {
  Roll r;
  r.add(60, 0, 960, 50);
  r.add(62, 960, 960, 90);
  r.panel.run_menu_action(*r.state, batch::BatchOp{batch::BatchOp::Kind::SetVelocity, 100}, {});
  for (const model::Note& n : r.notes()) EXPECT_EQ(n.velocity, 100);
  r.panel.run_menu_action(*r.state, menus::ChopAction{240}, {});
  EXPECT_EQ(r.notes().size(), 8u);
  EXPECT_EQ(r.panel.selection.size(), 8u);
  r.panel.run_menu_action(*r.state, menus::OpenTool{tools::ToolKind::Quantize}, {5, 6});
  ASSERT_TRUE(r.panel.tool_open);
  EXPECT_EQ(r.panel.tool_open->second, (Point{5, 6}));
}

}  // namespace
}  // namespace tavrin::app::piano_roll

namespace tavrin::app::piano_roll {
namespace {

TEST(Tools, TheStampDrawsItsChordAndAToolPanelAppliesOneStep) {
  Roll r;
  r.panel.tool_settings.stamp = tools::Stamp{0, 0};  // the first chord of the table
  const auto pitches = tools::chord_pitches(60, tools::chord_entry(0).symbol, 0);
  const Point p = Roll::at(0, 60);
  r.panel.mouse_down(*r.state, p, 1, {});
  r.panel.drag_up(*r.state, p);
  EXPECT_EQ(r.notes().size(), pitches.size());
  EXPECT_EQ(r.undo_label(), pitches.size() > 1 ? "和弦印章" : "画音符");
  // The chord button reopens the chord panel from the stamp, in "点击放置".
  r.panel.tool_settings.to_chords = true;
  r.panel.open_tool(tools::ToolKind::Chord, {3, 4});
  EXPECT_FALSE(r.panel.tool_settings.to_chords);
  ASSERT_TRUE(r.panel.tool_open);
  r.panel.tool_settings.stamp.reset();
  r.panel.tool_open.reset();
  // Quantize a note off the grid: one "量化" step, the panel closed.
  Roll q;
  q.add(60, 100, 240);
  q.panel.open_tool(tools::ToolKind::Quantize, {});
  const Target t = q.target();
  const tools::ToolInput in = tool_input(q.state->project(), q.notes(), q.panel.selection, t.length, 2);
  q.panel.apply_tool(*q.state, tools::plan(tools::ToolKind::Quantize, q.panel.tool_settings, in));
  EXPECT_FALSE(q.panel.tool_open);
  EXPECT_EQ(q.notes()[0].start, 0);
  EXPECT_EQ(q.undo_label(), "量化");
}

// "应用" of an arpeggio through the panel's own edit functions: the plan is the one the panel showed,
// so it may be stale. Notes that all fall past the pattern's end make nothing and say so; a refused edit
// (its notes gone meanwhile) leaves the edit path's error in the status line; a plan that fits applies.
TEST(ToolPanel, ApplyReportsNothingToMakeApartFromARefusal) {
  struct Case {
    const char* name;
    bool stale_ids;     // the notes to replace were removed meanwhile
    Ticks start;        // of the arpeggio's note
    std::string label;  // empty: no undo step
    std::string status;
    bool error;
  };
  const std::vector<Case> cases = {
      {"all past the end", false, 3840, "", "没有可以做成琶音的音符", false},
      {"refused", true, 0, "", "琶音失败：", true},
      {"applied", false, 240, "琶音", "琶音：1 个音符", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Roll r(1);
    const model::NoteId id = r.add(60, 0, 960);
    const std::size_t steps = r.state->doc.history.undo_entries().size();
    tools::ToolPlan plan;
    plan.kind = tools::ToolPlan::Kind::Replace;
    plan.label = "琶音";
    plan.remove = {c.stale_ids ? model::NoteId(999) : id};
    plan.specs = {{.pitch = 60, .start = c.start, .length = 240, .velocity = 100, .slide = false}};
    r.state->say("x");
    r.panel.open_tool(tools::ToolKind::Arpeggio, {});
    r.panel.apply_tool(*r.state, plan);
    EXPECT_FALSE(r.panel.tool_open);
    EXPECT_EQ(r.state->doc.history.undo_entries().size(), steps + (c.label.empty() ? 0 : 1));
    if (!c.label.empty()) {
      EXPECT_EQ(r.undo_label(), c.label);
    }
    ASSERT_TRUE(r.state->status.has_value());
    EXPECT_TRUE(r.state->status->text.starts_with(c.status)) << r.state->status->text;
    EXPECT_EQ(r.state->status->is_error, c.error);
  }
}

}  // namespace
}  // namespace tavrin::app::piano_roll
