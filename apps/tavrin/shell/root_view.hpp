// The main window's root view: draws the shell (title bar, transport bar, side panel, editors, dividers,
// status bar, the agent's pieces, the start screen, the dialogs, the shell menus) from `RootState`,
// hangs the window actions and the root focus on its root element, and wires the window's frame tick,
// key interception, close request, key bindings and native menu bar.
//
// The four editor areas show the editors registered by kind (shell/editor.hpp), or a placeholder (the
// panel header) until one is. What fills the other areas comes from `Slots`: the side panel's browser,
// the agent's pieces, the start screen and the dialogs. Each slot starts as a placeholder; the program
// hands the views of the other parts in and the shell itself does not change.
//
// Threads: the UI thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/editor.hpp"
#include "shell/layout.hpp"
#include "shell/root_state.hpp"
#include "state/menus.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/focus.hpp"
#include "ui/keys.hpp"
#include "ui/menu_bar.hpp"
#include "ui/window.hpp"
#include "widgets/numfield.hpp"

namespace tavrin::app::shell {

class RootView;

// Draws one area of the window: the element placed inside `area` (window coordinates; the element
// is laid out inside a box of that size).
using AreaView = std::function<ui::Element(ui::Window&, const Rect& area)>;
// Draws an overlay over the whole window, or nothing.
using OverlayView = std::function<std::optional<ui::Element>(ui::Window&, ui::Size viewport)>;

struct Slots {
  AreaView browser;
  AreaView agent_strip, agent_log_line, agent_drawer;
  // Escape for the agent's pieces, before the shell's own steps: it aborts a drag there (the drawer's
  // scroll bar); true when it ended one.
  std::function<bool()> agent_escape;
  OverlayView agent_dialog;          // a pending confirmation: drawn above everything else
  OverlayView start_screen;          // while `Screens::home`; below it the start screen's own title bar
  std::vector<OverlayView> dialogs;  // new project, export, save as preset… in drawing order
};

// The placeholder of an editor area: its panel header and a quiet note.
ui::Element editor_placeholder(EditorKind k, const ui::Entity<AppState>& state);
// The default slots: placeholders everywhere, a start screen that leads into the open project.
Slots placeholder_slots(const ui::Entity<RootView>& root);

class RootView {
 public:
  explicit RootView(std::unique_ptr<RootState> state);

  RootState& root() { return *root_; }
  const RootState& root() const { return *root_; }
  AppState& state() { return root_->state(); }
  Slots& slots() { return slots_; }
  const ui::FocusHandle& focus() const { return focus_; }
  const ui::Entity<widgets::NumField>& tempo() const { return tempo_; }

  ui::Element render(ui::Window& window);

 private:
  friend void install(const ui::Entity<RootView>& view, ui::Window& window);
  friend void register_editor(const ui::Entity<RootView>&, ui::Window&, EditorKind, std::shared_ptr<Editor>);
  std::array<std::shared_ptr<Editor>, 4> editors_;  // by EditorKind, once registered
  std::array<bool, 4> editor_shown_{};              // what the last frame showed
  ui::Entity<widgets::NumField> tempo_;             // the transport bar's tempo field
  std::unique_ptr<RootState> root_;
  Slots slots_;
  ui::FocusHandle focus_ = ui::FocusHandle::create();
  ui::WeakEntity<RootView> self_;
  std::vector<ui::Subscription> subscriptions_;
};

// Makes `view` the window's content and wires the window to it: the root focus, the frame tick (engine
// poll, live values, agent pump, autosave), the typing keyboard's key interception and the window's
// deactivation, the close request, the application's key bindings (when none are installed yet), the
// global handlers of Quit and the demo pace, and the native menu bar.
void install(const ui::Entity<RootView>& view, ui::Window& window);

// Gives the keyboard focus back to the shell (after an inline entry or a menu ends); nothing before the
// root view is installed.
void focus_root(ui::Window& window);

// The window's open and save panels in the program's language: `title`, `accept` on the confirming
// button ("打开", "保存", "重新定位"), "取消", "位置：", "文件名：" and "类型：".
ui::FileDialogOptions file_panel(std::string title, std::string accept);

// The native menu bar of the current demo pace with the window's key bindings as hints.
std::vector<ui::MenuBarMenu> native_menu_bar(DemoPace pace, const ui::Keymap& keys);

// The layer of the agent's question: above the popup menus and the dialogs.
inline constexpr int kAgentPromptLayer = 100;

// Live value keys the tick sets (read by playheads and meters).
inline constexpr std::string_view kLivePosition = "transport.position";
inline constexpr std::string_view kLivePlaying = "transport.playing";
inline constexpr std::string_view kLiveMasterLeft = "master.peak.left";
inline constexpr std::string_view kLiveMasterRight = "master.peak.right";
// Per insert track i: "track.{i}.peak.left" / "track.{i}.peak.right".

}  // namespace tavrin::app::shell
