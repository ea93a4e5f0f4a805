#include "state/guard.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "state/app_state.hpp"
#include "state/recent.hpp"

namespace fs = std::filesystem;

namespace tavrin::app {

UnsavedAlert unsaved_alert(std::string_view project_name) {
  return UnsavedAlert{fmt::format("要保存对「{}」的修改吗？", project_name), "不保存的话，这些修改会丢失。"};
}

UnsavedGuard::Decision UnsavedGuard::request(const AppState& state, Then then) {
  if (pending_) return {Step::BringToFront, std::nullopt};
  if (!state.has_unsaved_changes()) return {Step::Proceed, std::move(then)};
  pending_ = std::move(then);
  return {Step::Ask, std::nullopt};
}

UnsavedGuard::Resolution UnsavedGuard::answer(std::optional<int> index) {
  std::optional<Then> then = std::exchange(pending_, std::nullopt);
  if (!then) return {Next::Drop, std::nullopt};
  if (index == 0) return {Next::Save, std::move(then)};
  if (index == 1) return {Next::Discard, std::move(then)};
  return {Next::Drop, std::nullopt};
}

SaveStart plan_save(const AppState& state, bool save_as, const std::optional<std::string>& home) {
  if (!save_as && state.path) return *state.path;
  fs::path folder;
  if (state.path && state.path->has_parent_path()) {
    folder = state.path->parent_path();
  } else if (home) {
    folder = fs::path(*home) / "Music";
  } else {
    folder = "/";
  }
  return SavePanel{std::move(folder), state.project().name + ".tavrin"};
}

SaveStart plan_save(const AppState& state, bool save_as) {
  const char* home = std::getenv("HOME");
  return plan_save(state, save_as, home ? std::optional<std::string>(home) : std::nullopt);
}

fs::path with_project_extension(fs::path chosen) {
  const std::string name = chosen.filename().native();
  if (name.find('.', 1) != std::string::npos && name != "..") return chosen;
  chosen.replace_filename(name + ".tavrin");
  return chosen;
}

bool save_document(AppState& state, const fs::path& target, const std::optional<fs::path>& autosave_dir) {
  // The autosave is named after the document's file, which a save under a new name changes.
  std::optional<fs::path> old_autosave;
  if (autosave_dir) old_autosave = state.autosave_path(*autosave_dir);
  if (!state.save_to(target)) return false;
  if (old_autosave) discard_autosave(*old_autosave);
  discard_own_autosave(state, autosave_dir);
  return true;
}

void discard_own_autosave(const AppState& state, const std::optional<fs::path>& autosave_dir) {
  if (autosave_dir) discard_autosave(state.autosave_path(*autosave_dir));
}

}  // namespace tavrin::app
