// The unsaved-changes guard and saving, without the window: the action waiting behind the guard, the
// guard's decisions and its alert texts, where the save panel starts and what it suggests, where the
// open panel starts, and the save itself with the autosave clean-up. The window shows the alert and the
// panels and carries out the decisions; answers come back here.
//
// Threads: the UI thread only, like AppState.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin::app {

class AppState;
struct RecentList;

// The action that waits behind the guard.
struct Then {
  enum class Kind : std::uint8_t { NewProject, OpenProject, OpenExample, Quit, CloseProject, Open };
  Kind kind = Kind::NewProject;
  std::filesystem::path path;  // Open only

  static Then open(std::filesystem::path file) { return Then{Kind::Open, std::move(file)}; }
  bool operator==(const Then&) const = default;
};

// The guard's question.
struct UnsavedAlert {
  std::string message;  // "要保存对「name」的修改吗？"
  std::string detail;
  static constexpr std::array<std::string_view, 3> kButtons{"保存", "不保存", "取消"};
};
UnsavedAlert unsaved_alert(std::string_view project_name);

// One guard per window. `request` decides what a guarded action does now; while the alert is open
// further requests are refused (the window comes to the front). `answer` turns the alert's answer into
// what happens next and hands the waiting action back.
class UnsavedGuard {
 public:
  enum class Step : std::uint8_t {
    BringToFront,  // an alert is already open; the new action is dropped
    Proceed,       // no unsaved changes: carry out the action now
    Ask,           // show `unsaved_alert`; the action waits for `answer`
  };
  struct Decision {
    Step step;
    std::optional<Then> then;  // Proceed only
  };
  Decision request(const AppState& state, Then then);

  enum class Next : std::uint8_t {
    Save,     // save (not save-as) and carry out the action when the save succeeds
    Discard,  // carry out the action; once the document is replaced (or on quit) delete the old
              // document's own autosaves, taken with `own_autosave_files` before replacing it
    Drop,     // "取消", a closed alert or an unknown answer: nothing happens
  };
  struct Resolution {
    Next next;
    std::optional<Then> then;  // Save and Discard only
  };
  // `index` is the chosen button (none when the alert closed without an answer).
  Resolution answer(std::optional<int> index);

  bool prompting() const { return pending_.has_value(); }

 private:
  std::optional<Then> pending_;
};

// Where a save goes: the document's own file, or the save panel.
struct SavePanel {
  std::filesystem::path folder;
  std::string file_name;
  bool operator==(const SavePanel&) const = default;
};
using SaveStart = std::variant<std::filesystem::path, SavePanel>;

// Saving writes to the document's file unless it is untitled or `save_as` is set. The panel starts in
// the file's folder, else `home`/Music, else "/", and suggests "{name}.tavrin".
SaveStart plan_save(const AppState& state, bool save_as, const std::optional<std::string>& home);
// `plan_save` with `home` from the HOME variable.
SaveStart plan_save(const AppState& state, bool save_as);

// Where the open panel starts: the folder of the open document's file; else the folder of the project
// opened or saved last (the newest entry of `recent`, which remembers every open and save, in this run
// or an earlier one); else `home`. A candidate that is not an existing folder (a file moved away, its
// folder deleted) is passed over; none when nothing is left.
std::optional<std::filesystem::path> open_panel_folder(const std::optional<std::filesystem::path>& document,
                                                       const RecentList& recent,
                                                       const std::optional<std::string>& home);

// The panel's answer as the file to write: a file name without an extension (no "." after the first
// character) gets ".tavrin"; any other name is used as typed.
std::filesystem::path with_project_extension(std::filesystem::path chosen);

// Saves the document to `target`. On success the autosaves this process wrote for the document (under
// its name before the save, and a recovered copy it took over) are deleted with their companions; an
// autosave another session left is never touched. The caller then records the file among the recent
// projects. A failed save leaves everything, the autosave included, as it was; the status line tells
// the user either way.
bool save_document(AppState& state, const std::filesystem::path& target,
                   const std::optional<std::filesystem::path>& autosave_dir);

// The autosave files in `autosave_dir` that this process wrote for the open document (or took over by
// restoring it); empty without an autosave folder.
std::vector<std::filesystem::path> own_autosave_files(
    const AppState& state, const std::optional<std::filesystem::path>& autosave_dir);
// Deletes autosave files with their companions through the state's autosave writer, after the copies
// queued before, and waits until they are gone; files already gone are fine.
void discard_autosaves(AppState& state, const std::vector<std::filesystem::path>& files);
// Deletes the open document's own autosaves: `discard_autosaves` of `own_autosave_files`.
void discard_own_autosave(AppState& state, const std::optional<std::filesystem::path>& autosave_dir);
// Once the document no longer differs from its file (an undo back to it, a clean quit), its own
// autosaves hold nothing the file lacks: they are handed to the writer for deletion and are no longer the
// document's. Does not wait for the writer; nothing happens while the document differs.
void drop_needless_autosaves(AppState& state, const std::optional<std::filesystem::path>& autosave_dir);

}  // namespace tavrin::app
