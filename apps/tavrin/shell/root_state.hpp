// The main window's root, without the window: the application state and the agent link it owns, the
// live playback value, the panel sizes, the divider drag, the open shell menu, which screens and dialogs
// are up, the unsaved-changes guard with the one quit path, the window actions, Escape, the typing
// keyboard's key handling and the 16 ms frame tick with autosave.
//
// The screens and dialogs that other parts of the window bring (start screen, project and export
// dialogs, the editors' row menus) report themselves through `Screens` and the hooks of `ShellHooks`;
// their defaults keep the shell usable without them.
//
// The application state lives in an entity of the window toolkit, so that the views share one handle to
// it; nothing here needs a window.
//
// Threads: the UI thread only. `note_quit_signal` alone may be called from a signal handler.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/link.hpp"
#include "shell/layout.hpp"
#include "shell/shell_menus.hpp"
#include "state/actions.hpp"
#include "state/app_state.hpp"
#include "state/clock.hpp"
#include "state/frame.hpp"
#include "state/guard.hpp"
#include "state/keymap.hpp"
#include "ui/entity.hpp"

namespace tavrin::app::shell {

// Which screens and dialogs are up. The start screen is the shell's own flag (the start screen's view
// draws over the shell while it is set); the dialogs set theirs while they are open.
struct Screens {
  bool home = false;
  bool new_project = false;
  bool export_dialog = false;
  bool preset_save = false;
};

// What Escape asks of the export dialog.
enum class ExportEscape : std::uint8_t { NotOpen, CancelledJob, Closed };

// What the parts around the shell do for it. Every hook may be empty.
struct ShellHooks {
  // The unsaved-changes question: shows the alert and later calls `answer` with the chosen button
  // (0 "保存", 1 "不保存", 2 "取消"; none when the alert closed). Without it the shell keeps the changes
  // in an autosave and goes on (nothing is lost, the start screen offers them back).
  std::function<void(const UnsavedAlert&, std::function<void(std::optional<int>)> answer)> ask_unsaved;
  // Brings the window to the front (a second guarded request while the question is open).
  std::function<void()> bring_to_front;
  // The quit is approved: end the program.
  std::function<void()> quit;
  // The save panel for an untitled document or "save as": calls `chosen` with the file, or none when
  // cancelled. Without it such a save does not happen.
  std::function<void(const SavePanel&, std::function<void(std::optional<std::filesystem::path>)> chosen)>
      save_panel;
  // The actions behind the guard that need the project flows (new project, open…, open a file).
  std::function<void(const Then&)> project_flow;
  // The export dialog (Ctrl+E, the title bar's button).
  std::function<void()> open_export;
  // Escape steps of the dialogs and the editors' menus: true when they closed something.
  std::function<bool()> close_preset_save;
  std::function<ExportEscape()> export_escape;
  std::function<bool()> close_new_project;
  std::function<bool()> home_escape;    // the start screen's discard confirmation or recent-row menu
  std::function<bool()> editor_escape;  // the registered editors, in kind order
  std::function<bool()> browser_escape;
  // The frame's follow-up: remember the open file among the recent projects; bring the mixer panel to
  // an agent's target; poll a running export job.
  std::function<void()> remember_recent;
  std::function<void(const FollowTarget&)> reveal_in_mixer;
  // An editor's own busy state for the agent's follow (a drag, a typing box, a menu or a held note in a
  // panel the window contexts do not show).
  std::function<bool()> editor_busy;
  std::function<void()> poll_export;
  // Moves the keyboard focus back to the shell.
  std::function<void()> focus_root;
  // The quit is approved, just before `quit`: end background work (a running export) first.
  std::function<void()> before_quit;
};

// Which case of Escape applied.
enum class EscapeCase : std::uint8_t {
  PresetSave = 1,
  Export = 2,
  NewProject = 3,
  StartScreen = 4,
  ShellMenu = 5,
  BrowserMenu = 7,
  LiveGesture = 8,
  DefaultLayout = 9,
  EditorMenu = 10,  // a registered editor closed something of its own
};

class RootState {
 public:
  // Creates the application state around `project` and brings the engine to it (stop, mode, pattern,
  // loop, metronome, project, seek 0).
  RootState(model::Project project, std::unique_ptr<AudioPort> port, std::shared_ptr<Clock> clock,
            std::filesystem::path presets_dir = {});

  AppState& state() { return state_.get(); }
  const AppState& state() const { return state_.read(); }
  // The application state as the views share it: they read it, change it through its operations and
  // notify it.
  const ui::Entity<AppState>& state_entity() const { return state_; }
  AgentLink& agent() { return agent_; }
  const AgentLink& agent() const { return agent_; }
  const Live& live() const { return live_; }

  // ---- layout ----
  // The regions of a window `width` × `height`, with the room the agent's pieces take.
  Regions regions(float width, float height) const;
  AgentPieces agent_pieces() const;
  void press_divider(Divider d) { drag = d; }
  // A pointer move while a divider is dragged; true when the sizes changed.
  bool move_divider(float x, float y, float width, float height);
  void release_divider() { drag.reset(); }

  // ---- screens and menus ----
  void open_menu(ShellMenu kind, const std::optional<Bounds>& control) { menu = open_menu_at(kind, control); }
  // Chooses entry `index` of the open menu (an enabled item): runs it and closes the menu.
  bool choose_menu_entry(std::size_t index);
  void dismiss_menu() { menu.reset(); }
  bool dialog_open() const { return screens.new_project || screens.export_dialog; }

  // ---- actions, Escape and quitting ----
  // Runs a global action of the main window; false for the actions it does not handle (the demo pace).
  bool run_action(GlobalAction action);
  EscapeCase on_escape();
  // The one quit path: the close button, Ctrl+Q, a signal and the session's end all come here.
  void request_quit() { guard_unsaved(Then{Then::Kind::Quit, {}}); }
  // The close button: true lets the window close now (nothing unsaved; the program then ends), false
  // keeps it open while the guard asks.
  bool close_requested();
  void guard_unsaved(Then then);
  // Saves to the document's file, or through the save panel when it is untitled or `save_as`; then
  // carries out `then`, if any, when the save succeeded.
  void save(bool save_as, std::optional<Then> then = std::nullopt);
  bool quit_approved() const { return approved_; }
  // After "不保存" the old document's own autosaves wait here until the document is really replaced:
  // the flow that replaced it calls `document_replaced` (they are deleted); a flow that was cancelled or
  // failed calls `keep_autosaves` (they stay, with the edited document). Quitting deletes them.
  void document_replaced();
  void keep_autosaves() { discard_after_replace_.clear(); }
  bool prompting() const { return guard_.prompting(); }

  // ---- typing keyboard ----
  // A key press before the focused element sees it; true when the typing keyboard took it. Key repeats
  // of a held key are swallowed, and so are the auto-repeat presses of the keyboard's own keys (a held
  // octave key moves one octave).
  bool typing_key_down(const Keystroke& keys, std::span<const std::string> focus_contexts,
                       bool auto_repeat = false);
  // A key release; the auto-repeat releases X11 sends between repeats are ignored.
  void typing_key_up(std::string_view key, bool auto_repeat);
  // The window is no longer the active one: every held note ends, and a live gesture that no view ends
  // as the window deactivates is taken back at the next tick.
  void window_deactivated();

  // ---- human input ----
  void human_key_down();
  void human_mouse_down();
  // A button came up; `button_still_held` when another one is still down. The next tick ends a live
  // gesture that this press began and no drag ended at the release; one begun before the press (the
  // equalizer's wheel run) goes on.
  void human_mouse_up(bool button_still_held = false);
  void human_mouse_move(bool button_pressed);

  // ---- frame tick ----
  struct TickResult {
    bool repaint = false;       // the application state changed visibly: rebuild and repaint
    bool live_changed = false;  // only the live value changed: repaint what reads it
  };
  TickResult tick();

  // Called by a signal handler (async-signal-safe): the next tick requests the quit.
  static void note_quit_signal() noexcept;

  // ---- fields the window reads and sets ----
  LayoutSizes layout;
  std::optional<Divider> drag;
  std::optional<OpenMenu> menu;
  Screens screens;
  std::optional<std::filesystem::path> autosave_dir;
  std::optional<std::filesystem::path> recent_file;
  std::string title;  // the window title last handed to the platform
  // A text field, typing box or popup menu has the keyboard (set by the window before each tick): an
  // agent's edit is then not followed, so that nothing the person types is taken away.
  bool typing_focus = false;
  // The mixer strip, effect or instrument an agent's edit was last followed to while no mixer panel
  // takes it (`hooks.reveal_in_mixer` unset); the status line names it.
  std::optional<FollowTarget> mixer_focus;
  ShellHooks hooks;

 private:
  void proceed(const Then& then);
  // A clean end: this run's autosaves go when the document equals its file; the writer finishes.
  void end_autosaves();
  void remember_recent();
  void save_to(const std::filesystem::path& target, std::optional<Then> then);

  ui::Entity<AppState> state_;
  AgentLink agent_;
  // The agent's status as the last frame saw it: the server's threads change it (a client comes, calls
  // wait at the paused gate) without going through the pump, so the tick compares it to repaint. None
  // before the first tick, which the window draws anyway.
  std::optional<AgentStatus> agent_status_;
  Live live_;
  UnsavedGuard guard_;
  bool approved_ = false;
  bool revealing_ = false;                      // a reveal ran at the previous tick
  bool released_ = false;                       // the buttons came up since the previous tick
  std::uint64_t pressed_at_gesture_ = 0;        // the gesture counter as the first button went down
  std::optional<Gesture> deactivated_gesture_;  // the gesture live when the window deactivated
  std::vector<std::filesystem::path> discard_after_replace_;
};

}  // namespace tavrin::app::shell
