// The piano roll's note, lane and point-shape menus as data: rows with labels, order, submenus, check
// marks, enabled and danger flags, each item carrying the action the piano roll runs when it is chosen.
// The lane and point-shape actions are plain edits of the application state and run here
// (`run_lane_action`); the note menu's actions go to the tool and batch functions.
//
// Threads: the window's thread (menus are built during rendering).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/project.hpp"
#include "piano_roll/tools/batch.hpp"
#include "piano_roll/tools/panel.hpp"
#include "state/app_state.hpp"

namespace tavrin::app::piano_roll::menus {

struct PickAction {
  batch::SelectRule rule = batch::SelectRule::All;
  std::uint64_t value = 0;
  friend bool operator==(const PickAction&, const PickAction&) = default;
};
struct ClearSelection {
  friend bool operator==(const ClearSelection&, const ClearSelection&) = default;
};
struct ChopAction {
  Ticks piece = 240;
  friend bool operator==(const ChopAction&, const ChopAction&) = default;
};
// Opens the tool panel at the menu's position (see `tools::open_from_menu`).
struct OpenTool {
  tools::ToolKind kind = tools::ToolKind::Quantize;
  friend bool operator==(const OpenTool&, const OpenTool&) = default;
};
struct DeleteSelected {
  friend bool operator==(const DeleteSelected&, const DeleteSelected&) = default;
};
// The lower lane shows velocities (none) or the automation of a target.
struct SetLane {
  std::optional<model::ParamTarget> target;
  friend bool operator==(const SetLane&, const SetLane&) = default;
};
struct ToggleLane {
  model::ParamTarget target;
  bool enable = false;
  friend bool operator==(const ToggleLane&, const ToggleLane&) = default;
};
struct RemoveLane {
  model::ParamTarget target;
  friend bool operator==(const RemoveLane&, const RemoveLane&) = default;
};
// The lane's points as they were when the menu was built, with the point at `index` given `shape`.
struct SetShape {
  model::ParamTarget target;
  std::size_t index = 0;
  model::CurveShape shape = model::CurveShape::Linear;
  std::vector<model::AutomationPoint> points;
  friend bool operator==(const SetShape&, const SetShape&) = default;
};

using MenuAction = std::variant<PickAction, ClearSelection, batch::BatchOp, ChopAction, OpenTool,
                                DeleteSelected, SetLane, ToggleLane, RemoveLane, SetShape>;

struct MenuRow {
  enum class Kind : std::uint8_t { Item, Submenu, Separator, Heading };
  Kind kind = Kind::Separator;
  std::string label;
  std::optional<MenuAction> action;  // Item
  bool checked = false;
  bool enabled = true;
  bool danger = false;
  std::vector<MenuRow> children;  // Submenu

  static MenuRow item(std::string label, MenuAction action, bool enabled = true);
  static MenuRow submenu(std::string label, std::vector<MenuRow> children);
  static MenuRow separator();
  static MenuRow heading(std::string label);
};

// What the note menu reads.
struct NoteMenuInput {
  std::size_t selected = 0;       // the selection's size
  std::size_t row_notes = 0;      // notes of the target row (0 without a target)
  std::uint32_t length_bars = 1;  // the shown pattern's length (1 without a pattern)
  std::uint8_t snap = 2;
};
// Heading, "选择", "力度", "长度", "切碎", the tool items, flip and reverse, "删除".
std::vector<MenuRow> note_menu(const NoteMenuInput& in);

// The piano roll's edit target as far as the lane menus need it.
struct LaneTarget {
  model::PatternId pattern;
  model::ChannelId channel;
};
// "力度", then the automation candidates of the pattern and the channel, then the lane's own commands.
// Empty without a target.
std::vector<MenuRow> lane_menu(const model::Project& project, const std::optional<LaneTarget>& target,
                               const std::optional<model::ParamTarget>& lane_target);
// The four curve shapes for the segment starting at point `index` of the shown lane. Empty without a
// target or a known lane parameter.
std::vector<MenuRow> point_shape_menu(const model::Project& project, const std::optional<LaneTarget>& target,
                                      const std::optional<model::ParamTarget>& lane_target,
                                      std::size_t index);

// Runs SetLane, ToggleLane, RemoveLane and SetShape on `pattern` (one labelled edit each, none when
// nothing changes). False for the other actions, which the piano roll runs itself.
bool run_lane_action(AppState& state, const model::PatternId& pattern, const MenuAction& action);

}  // namespace tavrin::app::piano_roll::menus
