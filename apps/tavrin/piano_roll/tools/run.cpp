/*
 * Sends tool plans, batch edits and chops to the NoteEditor callbacks and turns their answers into
 * an outcome, a count and a status text. Two private helpers make the calls: one for edits in
 * place, one for swapping notes. The public functions pick a helper and then word the status from
 * its outcome and count, so the status step has to come last. Nothing is kept between calls.
 */
#include "piano_roll/tools/run.hpp"

#include <utility>

namespace tavrin::app::piano_roll {

namespace {

// The count is taken before the list is moved away. An empty list skips the callback, and an unset
// callback counts as a failed edit. Any outcome but Applied reports 0 notes.
RunResult update(std::vector<NoteEdit> edits, std::string_view label, const NoteEditor& editor) {
  RunResult r;
  r.count = edits.size();
  const bool ok = !edits.empty() && editor.update && editor.update(std::move(edits), label);
  r.outcome = outcome_of(r.count, ok);
  if (r.outcome != Outcome::Applied) r.count = 0;
  return r;
}

// An empty list on either side returns the default Unchanged without a call, so notes are not
// removed with nothing to replace them. An unset callback ends as Refused.
RunResult replace(std::vector<NoteId> remove, std::vector<NoteSpec> specs, std::string_view label,
                  const NoteEditor& editor) {
  RunResult r;
  if (specs.empty() || remove.empty()) return r;
  std::optional<std::vector<NoteId>> ids;
  if (editor.replace) ids = editor.replace(std::move(remove), std::move(specs), label);
  if (!ids) {
    r.outcome = Outcome::Refused;
    return r;
  }
  // Every spec fell outside the pattern: nothing was made.
  r.outcome = ids->empty() ? Outcome::Unchanged : Outcome::Applied;
  // Read the size before the ids are moved into `created`.
  r.count = ids->size();
  r.created = std::move(*ids);
  return r;
}

}  // namespace

tools::ToolInput tool_input(const model::Project& project, std::span<const Note> row,
                            const Selection& selection, Ticks length, std::uint8_t snap) {
  return tools::ToolInput{.row = row,
                          .selection = selection,
                          .length = length,
                          .numerator = project.meter.numerator,
                          .denominator = project.meter.denominator,
                          .tempo = project.tempo_bpm,
                          .snap = snap};
}

// The plan is const, so its lists are copied into the helpers and the caller can still use it.
// Arming a stamp bypasses the editor and keeps count 0.
RunResult run_plan(tools::ToolKind kind, const tools::ToolSettings& settings, const tools::ToolPlan& plan,
                   const NoteEditor& editor) {
  RunResult r;
  switch (plan.kind) {
    case tools::ToolPlan::Kind::Update:
      r = update(plan.edits, plan.label, editor);
      break;
    case tools::ToolPlan::Kind::Replace:
      r = replace(plan.remove, plan.specs, plan.label, editor);
      break;
    case tools::ToolPlan::Kind::ArmStamp:
      r.outcome = Outcome::Applied;
      r.stamp = plan.stamp;
      break;
  }
  r.status = tools::tool_status(kind, settings, r.outcome, r.count);
  return r;
}

RunResult run_batch(batch::BatchOp op, std::span<const Note> notes, Ticks length, const NoteEditor& editor) {
  RunResult r = update(batch::batch_edits(op, notes, length), batch::batch_label(op), editor);
  r.status = batch::batch_status(op, r.outcome, r.count);
  return r;
}

RunResult run_chop(std::span<const Note> notes, Ticks piece, const NoteEditor& editor) {
  batch::ChopPlan plan = batch::chop(notes, piece);
  RunResult r = replace(std::move(plan.remove), std::move(plan.specs), batch::kChopLabel, editor);
  r.status = batch::chop_status(r.outcome, r.count);
  return r;
}

ActionResult run_note_action(const menus::MenuAction& action, const std::optional<NoteTarget>& target,
                             const Selection& selection, const NoteEditor& editor) {
  ActionResult out;
  // The status needs the size before `next` is moved out.
  const auto select = [&](Selection next) {
    out.status = batch::selection_status(next.size());
    out.selection = std::move(next);
  };
  if (std::holds_alternative<menus::ClearSelection>(action)) {
    out.handled = true;
    select({});
    return out;
  }
  if (const auto* pick = std::get_if<menus::PickAction>(&action)) {
    out.handled = true;
    if (target) select(batch::pick(pick->rule, pick->value, target->row, selection, target->bar));
    return out;
  }
  if (const auto* op = std::get_if<batch::BatchOp>(&action)) {
    out.handled = true;
    // Only the status is taken over: the edited notes keep their ids, so no new selection is
    // reported.
    if (target)
      out.status = run_batch(*op, selected_or_all(target->row, selection), target->length, editor).status;
    return out;
  }
  if (const auto* chop = std::get_if<menus::ChopAction>(&action)) {
    out.handled = true;
    if (!target) return out;
    RunResult r = run_chop(selected_or_all(target->row, selection), chop->piece, editor);
    out.status = std::move(r.status);
    // A refused or empty chop leaves `selection` unset, which differs from an empty Selection that
    // clears it.
    if (!r.created.empty()) out.selection = Selection(r.created.begin(), r.created.end());
  }
  return out;
}

}  // namespace tavrin::app::piano_roll
