/*
 * Decides what happens to the open document around risky actions, and keeps its autosave files in
 * step with its saves. The window passes an action to `request`, and after Ask brings the alert's
 * button to `answer`, which returns the same action. Saving runs from `plan_save` through
 * `save_document`. AppState's `own_autosaves` lists the deletable files, and the clean-up
 * functions narrow it to one folder before deleting.
 */
#include "state/guard.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "state/app_state.hpp"
#include "state/recent.hpp"

namespace fs = std::filesystem;

namespace tavrin::app {

UnsavedAlert unsaved_alert(std::string_view project_name) {
  return UnsavedAlert{fmt::format("要保存对「{}」的修改吗？", project_name), "不保存的话，这些修改会丢失。"};
}

UnsavedGuard::Decision UnsavedGuard::request(const AppState& state, Then then) {
  // The action already waiting stays; the new one must not replace it, since the open alert was
  // asked about the first.
  if (pending_) return {Step::BringToFront, std::nullopt};
  if (!state.has_unsaved_changes()) return {Step::Proceed, std::move(then)};
  pending_ = std::move(then);
  return {Step::Ask, std::nullopt};
}

UnsavedGuard::Resolution UnsavedGuard::answer(std::optional<int> index) {
  // Emptying `pending_` before looking at the index closes the guard on every answer, cancel
  // included. A second answer finds nothing waiting and yields Drop.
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
  // The suggestion comes from the project's name, not the current file's, so a save-as may propose
  // a different name from the one on disk.
  return SavePanel{std::move(folder), state.project().name + ".tavrin"};
}

SaveStart plan_save(const AppState& state, bool save_as) {
  const char* home = std::getenv("HOME");
  return plan_save(state, save_as, home ? std::optional<std::string>(home) : std::nullopt);
}

std::optional<fs::path> open_panel_folder(const std::optional<fs::path>& document, const RecentList& recent,
                                          const std::optional<std::string>& home) {
  // Order is preference: the first candidate that exists as a folder is returned.
  std::vector<fs::path> candidates;
  if (document && document->has_parent_path()) candidates.push_back(document->parent_path());
  if (!recent.projects.empty() && recent.projects.front().path.has_parent_path())
    candidates.push_back(recent.projects.front().path.parent_path());
  if (home) candidates.emplace_back(*home);
  for (const fs::path& folder : candidates) {
    // The error_code overload reports a missing or unreadable folder as false instead of throwing,
    // so the loop moves on.
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return folder;
  }
  return std::nullopt;
}

// The search starts at index 1, so a leading dot is no extension: "beat" becomes "beat.tavrin",
// ".beat" becomes ".beat.tavrin", while "beat.v2" stays. ".." has a dot at index 1 and needs its
// own test to get the suffix.
fs::path with_project_extension(fs::path chosen) {
  const std::string name = chosen.filename().native();
  if (name.find('.', 1) != std::string::npos && name != "..") return chosen;
  chosen.replace_filename(name + ".tavrin");
  return chosen;
}

namespace {

void forget_own(AppState& state, const std::vector<fs::path>& files) {
  std::erase_if(state.own_autosaves,
                [&](const fs::path& p) { return std::find(files.begin(), files.end(), p) != files.end(); });
}

}  // namespace

bool save_document(AppState& state, const fs::path& target, const std::optional<fs::path>& autosave_dir) {
  // Taken before the save: the autosave is named after the document's file, which a save-as changes.
  const std::vector<fs::path> own = own_autosave_files(state, autosave_dir);
  // Returning before any deletion keeps the autosaves as the fallback when the save fails.
  if (!state.save_to(target)) return false;
  discard_autosaves(state, own);
  forget_own(state, own);
  return true;
}

void drop_needless_autosaves(AppState& state, const std::optional<fs::path>& autosave_dir) {
  // The cheap emptiness test comes first, so frames without own autosaves skip the comparison with
  // the file.
  if (state.own_autosaves.empty() || state.differs_from_file()) return;
  std::vector<fs::path> own = own_autosave_files(state, autosave_dir);
  // Must precede the next line, which moves `own` away. Forgetting the files at once also makes
  // the next frame's call return early instead of queuing the same deletions again.
  forget_own(state, own);
  state.discard_autosave_files(std::move(own), /*wait=*/false);
}

std::vector<fs::path> own_autosave_files(const AppState& state, const std::optional<fs::path>& autosave_dir) {
  std::vector<fs::path> files;
  if (!autosave_dir) return files;
  // Appending "x" and taking the parent turns both "/a/auto" and "/a/auto/" into "/a/auto", the
  // form `parent_path` gives for the files. The comparison is purely textual: symbolic links are
  // not resolved.
  const fs::path folder = (*autosave_dir / "x").parent_path().lexically_normal();  // no trailing separator
  for (const fs::path& p : state.own_autosaves) {
    if (p.parent_path().lexically_normal() == folder) files.push_back(p);
  }
  return files;
}

void discard_autosaves(AppState& state, const std::vector<fs::path>& files) {
  state.discard_autosave_files(files, /*wait=*/true);
}

void discard_own_autosave(AppState& state, const std::optional<fs::path>& autosave_dir) {
  discard_autosaves(state, own_autosave_files(state, autosave_dir));
}

}  // namespace tavrin::app
