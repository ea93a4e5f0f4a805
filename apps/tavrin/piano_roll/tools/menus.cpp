/*
 * Builds the rows of the piano roll's note, lane and curve shape menus, and carries out the lane
 * actions among them. Each clickable row holds an action value with everything needed to run it
 * later, so building a menu changes nothing. Note actions use the types that the batch functions
 * take. Lane actions go to run_lane_action, which either switches the shown lane in the state or
 * sends an edit to the model.
 */
#include "piano_roll/tools/menus.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "automation/labels.hpp"
#include "model/ops.hpp"
#include "state/keymap.hpp"

namespace tavrin::app::piano_roll::menus {
namespace {

using batch::BatchOp;
using batch::SelectRule;
using Kind = BatchOp::Kind;

// Candidates only: lane_menu offers an id when the channel's instrument target has a description
// in the project, so the list may name parameters that a given instrument lacks.
constexpr std::array<std::string_view, 8> kInstrumentParams{"flt_cutoff", "flt_q",     "lfo_div", "lfo_rate",
                                                            "lfo_depth",  "out_level", "level",   "drive"};

// Gives the first lane for the target, or null when there is no pattern or no match. The pointer
// goes into the pattern's own list, so it must not be kept across an edit of that pattern.
const model::AutomationLane* find_lane(const model::Pattern* pattern, const model::ParamTarget& target) {
  if (pattern == nullptr) return nullptr;
  for (const auto& l : pattern->automation)
    if (l.target == target) return &l;
  return nullptr;
}

}  // namespace

MenuRow MenuRow::item(std::string label, MenuAction action, bool enabled) {
  MenuRow r;
  r.kind = Kind::Item;
  r.label = std::move(label);
  r.action = std::move(action);
  r.enabled = enabled;
  return r;
}

MenuRow MenuRow::submenu(std::string label, std::vector<MenuRow> children) {
  MenuRow r;
  r.kind = Kind::Submenu;
  r.label = std::move(label);
  r.children = std::move(children);
  return r;
}

// Relies on the default member values of MenuRow describing a separator, so changing those
// defaults changes this row too.
MenuRow MenuRow::separator() {
  return {};
}

MenuRow MenuRow::heading(std::string label) {
  MenuRow r;
  r.kind = Kind::Heading;
  r.label = std::move(label);
  return r;
}

// The heading tells which notes the menu addresses: the selected ones, or the whole channel when
// nothing is selected. Rows that make sense only with a selection are disabled without one, not
// left out, so the layout stays the same.
std::vector<MenuRow> note_menu(const NoteMenuInput& in) {
  const bool has_sel = in.selected > 0;
  std::vector<MenuRow> rows;
  rows.push_back(MenuRow::heading(has_sel ? fmt::format("选中的 {} 个音符", in.selected)
                                          : fmt::format("当前通道全部音符（{} 个）", in.row_notes)));

  std::vector<MenuRow> select{
      MenuRow::item(fmt::format("全选（{}）", key_text("cmd-a")), PickAction{SelectRule::All, 0}),
      MenuRow::item("反选", PickAction{SelectRule::Invert, 0}),
      MenuRow::item(fmt::format("取消选择（{}）", key_text("escape")), ClearSelection{}, has_sel),
      MenuRow::separator(),
      MenuRow::item("同音高", PickAction{SelectRule::SamePitch, 0}, has_sel),
      MenuRow::item("同力度范围", PickAction{SelectRule::VelocityRange, 0}, has_sel),
      MenuRow::item("选区所在的小节", PickAction{SelectRule::SelectionBars, 0}, has_sel),
      MenuRow::heading("小节"),
  };
  // Labels count bars from 1 while the action carries the index from 0 that batch::pick compares
  // with, so the fourth bar is sent as 3. A length of 0 still gives one row.
  for (std::uint32_t k = 1; k <= std::max<std::uint32_t>(in.length_bars, 1); ++k)
    select.push_back(MenuRow::item(fmt::format("第 {} 小节", k), PickAction{SelectRule::Bar, k - 1}));
  rows.push_back(MenuRow::submenu("选择", std::move(select)));

  std::vector<MenuRow> velocity{MenuRow::heading("设为")};
  for (int v : {40, 64, 80, 100, 127})
    velocity.push_back(MenuRow::item(fmt::format("设为 {}", v), BatchOp{Kind::SetVelocity, v}));
  velocity.push_back(MenuRow::heading("缩放"));
  // Percent times 10 gives the thousandths that ScaleVelocity expects: 75 becomes 750.
  for (int pct : {50, 75, 125, 150})
    velocity.push_back(MenuRow::item(fmt::format("缩放 {}%", pct), BatchOp{Kind::ScaleVelocity, pct * 10}));
  velocity.push_back(MenuRow::separator());
  velocity.push_back(MenuRow::item("渐强", BatchOp{Kind::RampUp, 0}));
  velocity.push_back(MenuRow::item("渐弱", BatchOp{Kind::RampDown, 0}));
  rows.push_back(MenuRow::submenu("力度", std::move(velocity)));

  rows.push_back(MenuRow::submenu(
      "长度", {MenuRow::item("连奏（填满到下一个音）", BatchOp{Kind::Legato, 0}),
               MenuRow::item("断奏（一半）", BatchOp{Kind::Staccato, 0}),
               MenuRow::item(fmt::format("设为吸附长度（{}）", tools::snap_grid_label(in.snap)),
                             BatchOp{Kind::SetLength, tools::snap_grid(in.snap)})}));
  // Piece lengths in ticks, on the scale of 3840 to a whole note: 3840 / 8 = 480, and half of that
  // for each finer step.
  rows.push_back(MenuRow::submenu(
      "切碎", {MenuRow::item("切成 1/8", ChopAction{480}), MenuRow::item("切成 1/16", ChopAction{240}),
               MenuRow::item("切成 1/32", ChopAction{120})}));
  rows.push_back(MenuRow::separator());
  rows.push_back(MenuRow::item("量化…", OpenTool{tools::ToolKind::Quantize}));
  rows.push_back(MenuRow::item("人性化…", OpenTool{tools::ToolKind::Humanize}));
  rows.push_back(MenuRow::item("变成和弦…", OpenTool{tools::ToolKind::Chord}, has_sel));
  rows.push_back(MenuRow::item("琶音…", OpenTool{tools::ToolKind::Arpeggio}));
  rows.push_back(MenuRow::separator());
  rows.push_back(MenuRow::item("翻转（音高上下镜像）", BatchOp{Kind::Flip, 0}));
  rows.push_back(MenuRow::item("反转（时间倒序）", BatchOp{Kind::Reverse, 0}));
  rows.push_back(MenuRow::separator());
  MenuRow del = MenuRow::item("删除", DeleteSelected{}, has_sel);
  del.danger = true;
  rows.push_back(std::move(del));
  return rows;
}

// Lists velocity first, then the pattern's existing lanes, then further parameters of the channel
// and its instrument. Without a target the menu is empty. A pattern that isn't found still gives
// the parameter rows, only without marks or lane commands.
std::vector<MenuRow> lane_menu(const model::Project& project, const std::optional<LaneTarget>& target,
                               const std::optional<model::ParamTarget>& lane_target) {
  std::vector<MenuRow> rows;
  if (!target) return rows;
  const model::Pattern* pattern = project.pattern(target->pattern);
  MenuRow velocity = MenuRow::item("力度", SetLane{std::nullopt});
  // An empty lane target stands for the velocity lane, which is also what this row's action sets.
  velocity.checked = !lane_target;
  rows.push_back(std::move(velocity));
  rows.push_back(MenuRow::heading("自动化（这个 Pattern）"));

  std::vector<model::ParamTarget> candidates;
  // Adds a target once, keeping the order of the first offer. The pattern's lanes come in with
  // must_exist false, so they stay listed even if their parameter has no description any more; the
  // fixed suggestions need one.
  auto offer = [&](model::ParamTarget t, bool must_exist) {
    if (must_exist && t.desc(project) == nullptr) return;
    if (std::find(candidates.begin(), candidates.end(), t) == candidates.end())
      candidates.push_back(std::move(t));
  };
  if (pattern != nullptr)
    for (const auto& lane : pattern->automation) offer(lane.target, false);
  offer(model::ParamTarget::channel(target->channel, "gain_db"), true);
  offer(model::ParamTarget::channel(target->channel, "pan"), true);
  for (std::string_view id : kInstrumentParams)
    offer(model::ParamTarget::instrument(target->channel, std::string(id)), true);
  for (const auto& t : candidates) {
    std::string label = automation::target_label(project, t);
    // The dot marks parameters that already have a lane in this pattern, whether it is enabled or
    // not; the check mark below shows the lane on display.
    if (find_lane(pattern, t) != nullptr) label += " ●";
    MenuRow row = MenuRow::item(std::move(label), SetLane{t});
    row.checked = lane_target && *lane_target == t;
    rows.push_back(std::move(row));
  }

  // The switch and delete rows appear only when the shown parameter has a description and a lane
  // in this pattern, as otherwise there is nothing to act on.
  if (lane_target && lane_target->desc(project) != nullptr) {
    if (const model::AutomationLane* lane = find_lane(pattern, *lane_target)) {
      rows.push_back(MenuRow::separator());
      rows.push_back(MenuRow::item(lane->enabled ? "关掉这条自动化" : "打开这条自动化",
                                   ToggleLane{*lane_target, !lane->enabled}));
      MenuRow del = MenuRow::item("删除这条自动化", RemoveLane{*lane_target});
      del.danger = true;
      rows.push_back(std::move(del));
    }
  }
  return rows;
}

std::vector<MenuRow> point_shape_menu(const model::Project& project, const std::optional<LaneTarget>& target,
                                      const std::optional<model::ParamTarget>& lane_target,
                                      std::size_t index) {
  std::vector<MenuRow> rows;
  if (!target || !lane_target || lane_target->desc(project) == nullptr) return rows;
  const model::AutomationLane* lane = find_lane(project.pattern(target->pattern), *lane_target);
  std::vector<model::AutomationPoint> points;
  // A copy, because every row's action carries the whole point list along. It stays empty when the
  // pattern has no lane for the target.
  if (lane != nullptr) points = lane->points;
  const bool has_point = index < points.size();
  const model::CurveShape current = has_point ? points[index].shape : model::CurveShape::Linear;
  constexpr std::array<std::pair<model::CurveShape, std::string_view>, 4> kShapes{{
      {model::CurveShape::Linear, "直线"},
      {model::CurveShape::Curve, "曲线（拖中间的圆点弯曲）"},
      {model::CurveShape::Stairs, "阶梯（拖圆点改台阶数）"},
      {model::CurveShape::Hold, "保持（到下一个点再跳）"},
  }};
  for (const auto& [shape, label] : kShapes) {
    MenuRow row = MenuRow::item(std::string(label), SetShape{*lane_target, index, shape, points});
    // An index past the last point leaves all four rows unchecked. They can still be chosen, but
    // run_lane_action then makes no edit.
    row.checked = has_point && current == shape;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Returns true for the four lane actions, even when no edit was needed, and false for any other
// action, so the caller can tell that it must handle that one itself. Choosing a lane only sets
// the state's lane target and sends no edit.
bool run_lane_action(AppState& state, const model::PatternId& pattern, const MenuAction& action) {
  if (const auto* a = std::get_if<SetLane>(&action)) {
    state.lane_target = a->target;
    return true;
  }
  if (const auto* a = std::get_if<ToggleLane>(&action)) {
    // Carries the enable flag without points, while the shape change below carries points without
    // a flag, so one operation serves both.
    state.edit(model::op::SetPatternAutomation{pattern, a->target, std::nullopt, a->enable},
               a->enable ? "打开自动化" : "关掉自动化");
    return true;
  }
  if (const auto* a = std::get_if<RemoveLane>(&action)) {
    state.edit(model::op::RemovePatternAutomation{pattern, a->target}, "删除自动化");
    return true;
  }
  if (const auto* a = std::get_if<SetShape>(&action)) {
    std::vector<model::AutomationPoint> points = a->points;
    if (a->index < points.size()) {
      points[a->index].shape = a->shape;
      // A straight segment gets its tension reset, so a bend set earlier doesn't come back when
      // the point is later made a curve again. The other shapes keep the tension they find.
      if (a->shape == model::CurveShape::Linear) points[a->index].tension = 0;
    }
    // Compares the complete lists, so picking the current shape sends no edit. A point that is
    // already linear but has a nonzero tension does count as changed.
    if (points != a->points)
      state.edit(model::op::SetPatternAutomation{pattern, a->target, points, std::nullopt}, "改变曲线形状");
    return true;
  }
  return false;
}

}  // namespace tavrin::app::piano_roll::menus
