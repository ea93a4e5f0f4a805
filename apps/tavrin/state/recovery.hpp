// Autosave recovery on the start screen, without the window: the texts of an autosave row, restoring a
// copy into the open document and throwing one away.
//
// Threads: the UI thread only, like AppState.
#pragma once

#include <string>

#include "state/recent.hpp"

namespace tavrin::app {

class AppState;

// First line of a row: "「name」有没保存的修改 · ~/path" or "「name」还没有保存过".
std::string autosave_title(const Autosave& autosave);
// Second line: "自动保存于 2026-01-02 03:04，可以恢复上次没保存的工作".
std::string autosave_detail(const Autosave& autosave);

// Loads the copy into the state. It keeps its project file when that is still a regular file, else it
// opens untitled; either way it counts as never saved. A copy that cannot be loaded sets the error
// status and changes nothing else. Nothing is deleted; the copy becomes one of the document's own
// autosaves, so saving the document (or "不保存") removes it. True when restored (the start screen
// closes).
bool recover_autosave(AppState& state, const Autosave& autosave);

// Deletes the copy and its companion (one already gone is fine) and says so in the status line.
void discard_recovered_autosave(AppState& state, const Autosave& autosave);

}  // namespace tavrin::app
