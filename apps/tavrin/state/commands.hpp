// Dispatching actions and key presses, the application-wide handlers, installing the menu bar, and the
// global actions whose whole work is an update of the application state.
//
// Dispatch order: an action goes from the focused element up through its ancestors and stops at the
// first handler that does not pass it on; the application-wide handlers come last.
//
// UI coupling: the window layer implements `AppContext` over the platform (native menu bar, redraws,
// the shell's quit request, the agent panel's demo pace) and describes its focus path as `FocusNode`s.
//
// Threads: the UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "state/actions.hpp"
#include "state/keymap.hpp"
#include "state/menus.hpp"

namespace tavrin::app {

class AppState;

// What the commands need of the application around them.
class AppContext {
 public:
  virtual ~AppContext() = default;
  // The process-wide current demo pace.
  virtual DemoPace demo_pace() const = 0;
  // Stores the pace as the current one and in the settings file (a failed write is the callee's to drop).
  virtual void set_demo_pace(DemoPace pace) = 0;
  // The key bindings installed at start-up.
  virtual const Keymap& keymap() const = 0;
  // Replaces the platform's menu bar; entries show the keys `keymap` binds to their actions.
  virtual void install_menu_bar(const MenuBar& menus, const Keymap& keymap) = 0;
  // Asks for every window to be drawn again.
  virtual void refresh_windows() = 0;
  // The shell's quit request: asks about unsaved changes in the main window, or quits at once without one.
  virtual void request_quit() = 0;
};

// Builds the menu bar from the current demo pace and installs it with the current key bindings.
// Called once at start-up, after the bindings are installed and the settings file is read, and again by
// each demo-pace handler.
void set_menus(AppContext& ctx);

// One element on the focus path.
struct FocusNode {
  std::optional<std::string> context;  // the element's key context, if it sets one
  // The element's action handlers: true when it handled the action (the dispatch stops), false to pass
  // it on. Empty: the element handles nothing.
  std::function<bool(const Action&)> on_action;
};

// Handlers that run when no element on the focus path handled an action.
class AppHandlers {
 public:
  void on(Action action, std::function<void(AppContext&)> handler);
  // Runs the handler registered for `action`; false when there is none.
  bool run(const Action& action, AppContext& ctx) const;

 private:
  std::vector<std::pair<Action, std::function<void(AppContext&)>>> handlers_;
};

// The application-wide handlers installed at start-up: the three demo-pace actions (set the pace,
// rebuild the menu bar, redraw every window) and `Quit` (the shell's quit request).
void register_global_handlers(AppHandlers& handlers);

struct DispatchResult {
  enum class By : std::uint8_t { View, Application, Nobody };
  By by = By::Nobody;
  std::size_t node = 0;  // with By::View: the index on the focus path of the element that handled it
};

// Dispatches `action` along `path` (outermost element first; the focused element last), then to the
// application-wide handlers.
DispatchResult dispatch(std::span<const FocusNode> path, const Action& action, const AppHandlers& handlers,
                        AppContext& ctx);

struct KeyResult {
  KeyMatch match;
  DispatchResult dispatched;  // meaningful when match.kind is Bound
  // True when the key press was used by a binding; false means it goes on as ordinary input.
  bool consumed() const noexcept { return match.kind == KeyMatch::Kind::Bound; }
};

// A key press: finds the binding it meets with the contexts of `path` and dispatches its action.
KeyResult press_key(const Keymap& keymap, std::span<const FocusNode> path, const Keystroke& keys,
                    const AppHandlers& handlers, AppContext& ctx);

// Whether a key press may go to the typing keyboard (AppState::typing_key_down) before the key bindings:
// only without modifiers, and only while no element with the context "Input" or "PopupMenu" is on the
// focus path (text is typed there and menus are navigated).
bool typing_may_take(const Keystroke& keys, std::span<const FocusNode> path);

// Carries out a global action whose whole work is an update of the application state: the transport
// (play/pause, stop, loop, metronome, the two modes), undo, redo, showing an editor or the default
// layout, the typing toggles and inserting the recently played notes. Returns false, doing nothing, for
// the actions that need the window (files, dialogs, export, Escape, quitting, the demo pace).
// The caller notifies the state's observers afterwards.
bool run_state_action(AppState& state, GlobalAction action);

}  // namespace tavrin::app
