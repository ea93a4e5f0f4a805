/*
 * Turns one Autosave into the texts of its row and carries out the user's choice to restore it or
 * throw it away. Restoring loads the project before it touches the document, so a copy that fails
 * to load leaves the open work alone.
 */
#include "state/recovery.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "model/storage.hpp"
#include "state/app_state.hpp"
#include "state/files.hpp"

namespace fs = std::filesystem;

namespace tavrin::app {

std::string autosave_title(const Autosave& autosave) {
  if (autosave.source)
    return fmt::format("「{}」有没保存的修改 · {}", autosave.name, tilde(fs::path(*autosave.source)));
  return fmt::format("「{}」还没有保存过", autosave.name);
}

std::string autosave_detail(const Autosave& autosave) {
  return fmt::format("自动保存于 {}，可以恢复上次没保存的工作", local_time(autosave.modified));
}

bool recover_autosave(AppState& state, const Autosave& autosave) {
  auto project = model::storage::load_project(autosave.path);
  if (!project) {
    state.say_error(fmt::format("恢复失败：{}", project.error().message()));
    return false;
  }
  std::optional<fs::path> file;
  if (autosave.source) {
    std::error_code ec;
    fs::path source(*autosave.source);
    // With the error-code overload a missing file, a folder or a failed check all give false, and
    // the document opens untitled.
    if (fs::is_regular_file(source, ec)) file = std::move(source);
  }
  // `load` comes first, since the two steps after it describe the newly loaded document.
  state.load(std::move(*project), std::move(file));
  state.mark_unsaved();  // the copy is in no file
  // The copy now belongs to the restored document: saving it or "不保存" removes it.
  state.own_autosaves.push_back(autosave.path);
  state.say(fmt::format("已恢复「{}」，记得保存", autosave.name));
  return true;
}

void discard_recovered_autosave(AppState& state, const Autosave& autosave) {
  discard_autosave(autosave.path);
  state.say(fmt::format("已丢弃「{}」的自动保存", autosave.name));
}

}  // namespace tavrin::app
