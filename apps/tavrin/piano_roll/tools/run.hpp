// Running a tool's plan, a batch edit, a chop or a note-menu action through the piano roll's edit functions:
// the plan goes out as one labelled update or one labelled replace (nothing is sent when there is nothing to
// change), and the result says what became of it, the notes it created and the status text to write. A
// refused edit gives no status, so the edit path's "无法修改：…" stays in the status line.
//
// Threads: the caller's (the window's thread in practice; the edit functions edit the application state).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "piano_roll/tools/batch.hpp"
#include "piano_roll/tools/menus.hpp"
#include "piano_roll/tools/panel.hpp"

namespace tavrin::app::piano_roll {

// The piano roll's edit functions as the tools use them. Neither is called with an empty list.
struct NoteEditor {
  // One update edit with the label; true when the project took it.
  std::function<bool(std::vector<NoteEdit> edits, std::string_view label)> update;
  // Removes the ids and adds the specs in one batch with the label: the ids of the new notes, none when
  // the project refused the batch.
  std::function<std::optional<std::vector<NoteId>>(std::vector<NoteId> remove, std::vector<NoteSpec> specs,
                                                   std::string_view label)>
      replace;
};

struct RunResult {
  Outcome outcome = Outcome::Unchanged;
  std::size_t count = 0;              // edited notes (update) or new notes (replace)
  std::vector<NoteId> created;        // the new notes: the new selection when not empty
  std::optional<std::string> status;  // what to say; none leaves the status line alone
  std::optional<tools::Stamp> stamp;  // the chord stamp to arm (the tool becomes the brush)
};

// What a tool works on for a target row: the row's notes (row order), the selection, the pattern's
// length, the project's meter and tempo, and the snap.
tools::ToolInput tool_input(const model::Project& project, std::span<const Note> row,
                            const Selection& selection, Ticks length, std::uint8_t snap);

// "应用" of the tool panel.
RunResult run_plan(tools::ToolKind kind, const tools::ToolSettings& settings, const tools::ToolPlan& plan,
                   const NoteEditor& editor);
// A batch edit of the note menu on the target notes (the selected ones, else all of the row).
RunResult run_batch(batch::BatchOp op, std::span<const Note> notes, Ticks length, const NoteEditor& editor);
// Chopping the target notes into pieces of `piece` ticks; the pieces become the selection.
RunResult run_chop(std::span<const Note> notes, Ticks piece, const NoteEditor& editor);

// The piano roll's edit target as the note menu's actions see it.
struct NoteTarget {
  std::span<const Note> row;  // the target row's notes in row order
  Ticks length = 1;           // the pattern's length
  Ticks bar = 3840;           // the bar's length (`Meter::bar_ticks`)
};
struct ActionResult {
  bool handled = false;                // false: the owner runs the action (tool panels, deleting, lanes)
  std::optional<Selection> selection;  // the new selection
  std::optional<std::string> status;   // what to say; none leaves the status line alone
};
// Runs a chosen note-menu action: the selection rules ("已选 {} 个音符" / "没有选中音符"), clearing the
// selection, the batch edits and chopping (the pieces become the selection) on the selected notes, else
// on all of the row. Without a target only clearing the selection does anything.
ActionResult run_note_action(const menus::MenuAction& action, const std::optional<NoteTarget>& target,
                             const Selection& selection, const NoteEditor& editor);

}  // namespace tavrin::app::piano_roll
