// The project flows in the window: the start screen (the three ways in, the example card, the
// autosaves that can be restored and the recent projects), the new-project dialog, opening project
// files (also from the recent list, with relocating a moved file), and the export dialog with its run,
// progress and result. `ProjectFlows::attach` plugs them into the main window's root view: it fills
// the shell's start-screen and dialog slots and its project hooks.
//
// The platform's prompts (the open and save panels, the unsaved-changes alert) are the window's own
// non-blocking prompts: a real window shows Qt's dialogs window-modal, a headless window keeps them for
// the test to answer.
//
// Threads: the UI thread; the export job renders on its own thread (state/export_job.hpp).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/home.hpp"
#include "shell/root_view.hpp"
#include "state/export_job.hpp"
#include "state/recent.hpp"
#include "ui/entity.hpp"
#include "ui/scroll.hpp"
#include "ui/text_input.hpp"
#include "ui/window.hpp"

namespace tavrin::app::shell {

// The label of showing a written file in the desktop's file manager, and the width of the export
// card's button that carries it (the label at 13 px with room on both sides).
inline constexpr const char* kRevealLabel = "在文件管理器中显示";
inline constexpr float kRevealWidth = 144;
// The status when no file manager could show the file.
inline constexpr const char* kRevealFailed = "打不开文件管理器";

// A note of the example's preview: its channel, start and width as fractions of the song's length.
struct ExampleNote {
  std::size_t channel = 0;
  float start = 0;
  float width = 0;
};
struct ExampleInfo {
  std::string summary;  // "{} BPM · {} · {} 小节"
  std::vector<ExampleNote> notes;
};
ExampleInfo example_info(const model::Project& song);

// The start screen's state, present exactly while it is shown.
struct Home {
  std::optional<std::size_t> confirm_discard;
  std::optional<std::pair<std::size_t, ui::Point>> row_menu;
  std::vector<dialogs::RecentRow> recent;
  std::vector<Autosave> autosaves;
  ExampleInfo example;
  ui::ScrollHandle scroll;
};

struct NewProjectDialog {
  ui::Entity<ui::TextInput> name;
  ui::Entity<ui::TextInput> tempo;
  std::optional<model::Key> key;
  model::Meter meter{4, 4};
  bool key_menu_open = false;
  std::vector<ui::Subscription> subscriptions;
};

// What the lower part of the export card shows.
struct ExportPhase {
  enum class Kind : std::uint8_t { Idle, Running, Failed, Done };
  Kind kind = Kind::Idle;
  std::uint32_t percent = 0;
  bool writing = false;
  std::string reason;          // Failed
  std::filesystem::path path;  // Done
  bool operator==(const ExportPhase&) const = default;
};

struct ExportDialog {
  ExportSettings settings;
  bool path_chosen = false;
  std::optional<ExportJob> job;
  ExportPhase phase;
  ui::Entity<ui::TextInput> start_input, end_input, tail_input;
  bool tail_invalid = false;
  std::vector<ui::Subscription> subscriptions;
};

class ProjectFlows {
 public:
  // Fills the start-screen and dialog slots and the project hooks of `view` (already installed in
  // `window`). `assets` is the assets folder the export's instruments load from.
  static std::shared_ptr<ProjectFlows> attach(const ui::Entity<RootView>& view, ui::Window& window,
                                              std::optional<std::filesystem::path> assets);

  // ---- the start screen ----
  // Closes the dialogs, puts the scratch project "未命名工程" at 90 BPM in place and shows the screen.
  void show_home();
  // Reads the recent list and the autosaves again; closes the row menu and the discard confirmation.
  void refresh_home();
  // Loads a project file; on success it becomes the document, is remembered and the start screen
  // closes; on failure the status says why and the start screen (if shown) is refreshed.
  bool open_path(const std::filesystem::path& path);
  void remember_recent();
  // The open panel for a moved project; the old entry is forgotten and the chosen file opened through
  // the unsaved-changes guard.
  void prompt_relocate(const std::filesystem::path& old_path);
  void remove_recent(const std::filesystem::path& path);
  // Shows the file in the desktop's file manager; the status says so when nothing could.
  void reveal(const std::filesystem::path& path);
  bool recover(std::size_t index);
  void discard_autosave_confirmed(std::size_t index);

  // ---- new project ----
  void open_new_project();
  void create_new_project();
  bool close_new_project();

  // ---- export ----
  void open_export();
  // Closes the dialog (a running job is cancelled and its result never read).
  void close_export();
  // "取消"/"关闭"/Escape: cancels a running job and keeps the dialog, else closes it.
  ExportEscape export_cancel();
  std::optional<std::string> export_blocker() const;
  void choose_export_path(bool start_after);
  void start_export();
  void poll_export();
  // Quitting: cancels a running export and waits at most `limit` for it to remove its partial file.
  void end_export(Duration limit);

  std::optional<Home> home;
  std::optional<NewProjectDialog> new_project;
  std::optional<ExportDialog> export_dialog;
  std::optional<std::filesystem::path> export_dir;

  // The views (public for the tests' sake).
  std::optional<ui::Element> render_home(ui::Size viewport);
  std::optional<ui::Element> render_new_project(ui::Size viewport);
  std::optional<ui::Element> render_export(ui::Size viewport);

 private:
  friend struct ExportEdit;
  friend struct ExportView;
  friend struct HomeView;
  ProjectFlows(const ui::Entity<RootView>& view, ui::Window& window,
               std::optional<std::filesystem::path> assets);
  RootState& root();
  AppState& state();
  void notify();
  void focus_root();
  void run_flow(const Then& then);
  void leave_home();

  ui::WeakEntity<RootView> view_;
  ui::Window* window_;
  std::optional<std::filesystem::path> assets_;
  std::weak_ptr<ProjectFlows> self_;
};

}  // namespace tavrin::app::shell
