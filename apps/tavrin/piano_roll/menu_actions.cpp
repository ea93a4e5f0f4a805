// The popup menus' choices that act on the piano roll: the notes menu's selection rules, batch edits,
// chopping, deleting and tool panels, and the lane and curve-shape menus' edits.
#include "piano_roll/menu_actions.hpp"

#include <algorithm>
#include <variant>

#include "piano_roll/tools/run.hpp"

namespace tavrin::app::piano_roll {

// Wraps the edit path in two callables, one changing notes in place and one replacing them. They
// hold `state` by reference and the target by copy, so the editor must not outlive `state`.
NoteEditor Panel::note_editor(AppState& state, const Target& t) {
  return NoteEditor{[&state, t](std::vector<model::NoteEdit> edits, std::string_view label) {
                      return edit::update(state, t, std::move(edits), std::string(label));
                    },
                    [&state, t](std::vector<model::NoteId> remove, std::vector<model::NoteSpec> specs,
                                std::string_view label) -> std::optional<std::vector<model::NoteId>> {
                      // Nothing left to make (every spec outside the pattern) is no refusal: the command says
                      // so.
                      const bool makes = std::ranges::any_of(
                          specs, [&](const model::NoteSpec& s) { return edit::starts_inside(s, t.length); });
                      // Returning early here keeps the old notes when no replacement would start
                      // inside the pattern; the empty list tells this apart from a refusal, which
                      // is nullopt.
                      if (remove.empty() || !makes) return std::vector<model::NoteId>{};
                      auto ids = edit::replace(state, t, IdSet(remove.begin(), remove.end()),
                                               std::move(specs), std::string(label));
                      if (ids.empty()) return std::nullopt;  // refused: the edit path's status stays
                      return ids;
                    }};
}

// Tries the handlers in turn: lane edits, deletion, opening a tool, and last the note actions,
// which get whatever is left.
void Panel::run_menu_action(AppState& state, const menus::MenuAction& action, Point at) {
  const auto t = Target::of(state);
  // Without a target, clearing the selection is the one choice that still works.
  if (!t) {
    if (std::holds_alternative<menus::ClearSelection>(action)) selection.clear();
    return;
  }
  if (menus::run_lane_action(state, t->pattern, action)) return;
  if (std::holds_alternative<menus::DeleteSelected>(action)) {
    delete_selected(state);
    return;
  }
  if (const auto* open = std::get_if<menus::OpenTool>(&action)) {
    menu.reset();
    tools::open_from_menu(tool_settings, open->kind);
    tool_open = std::make_pair(static_cast<std::uint8_t>(open->kind), at);
    return;
  }
  const NoteTarget target{t->notes(state.project()), t->length, state.project().meter.bar_ticks()};
  ActionResult r = run_note_action(action, target, selection, note_editor(state, *t));
  // Selection and status are each optional; an action that returns neither leaves both as they
  // were.
  if (r.selection) selection = std::move(*r.selection);
  if (r.status) state.say(*r.status);
}

void Panel::apply_tool(AppState& state, const tools::ToolPlan& plan) {
  // The kind has to be read before the reset below discards it. The reset comes ahead of the
  // target check, so the tool closes even when there is nothing to edit.
  const auto kind = tool_open ? static_cast<tools::ToolKind>(tool_open->first) : tools::ToolKind::Quantize;
  tool_open.reset();
  const auto t = Target::of(state);
  if (!t) return;
  RunResult r = run_plan(kind, tool_settings, plan, note_editor(state, *t));
  // A plan that creates no notes keeps the current selection.
  if (!r.created.empty()) selection = IdSet(r.created.begin(), r.created.end());
  // A stamp result is stored for later drawing and switches the panel to the brush.
  if (r.stamp) {
    tool_settings.stamp = r.stamp;
    tool = Tool::Brush;
  }
  if (r.status) state.say(*r.status);
}

void Panel::open_tool(tools::ToolKind kind, Point at) {
  menu.reset();
  if (kind == tools::ToolKind::Chord) {
    // Reopening the chord tool starts from the stored stamp's chord and inversion; without a stamp
    // the last settings remain.
    if (tool_settings.stamp) {
      tool_settings.chord = tool_settings.stamp->chord;
      tool_settings.inversion = tool_settings.stamp->inversion;
    }
    tool_settings.to_chords = false;
  }
  tool_open = std::make_pair(static_cast<std::uint8_t>(kind), at);
}

std::vector<menus::MenuRow> Panel::menu_rows(const AppState& state) const {
  if (!menu) return {};
  const auto t = Target::of(state);
  // Stays empty without a target, and the lane menus are still built with it.
  std::optional<menus::LaneTarget> lane;
  if (t) lane = menus::LaneTarget{t->pattern, t->channel};
  switch (menu->kind) {
    case MenuKind::NoteMenu: {
      // The pattern can be null, in which case the menu is given a length of one bar.
      const model::Pattern* pat = shown_pattern(state);
      return menus::note_menu({selection.size(), t ? t->notes(state.project()).size() : 0,
                               pat != nullptr ? pat->length_bars : 1, static_cast<std::uint8_t>(snap)});
    }
    case MenuKind::LaneMenu:
      return menus::lane_menu(state.project(), lane, state.lane_target);
    case MenuKind::PointShapeMenu:
      // For this menu, `value` carries the index of the point.
      return menus::point_shape_menu(state.project(), lane, state.lane_target,
                                     static_cast<std::size_t>(menu->value));
    default:
      return {};
  }
}

}  // namespace tavrin::app::piano_roll
