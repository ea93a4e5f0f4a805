// The application's named commands. A key press, a menu entry or code dispatches one; whichever view on
// the focus path handles it runs it, and application-wide handlers come last. Every action is a unit
// value: it carries no data, two values of the same kind are equal, and its name is its registered name.
//
// The registry is a fixed table: the 28 global "tavrin::" actions and the six "popup_menu::" actions of
// the popup menus.
//
// UI coupling: none. The window layer turns its key events into `Keystroke`s (keymap.hpp), its focus
// chain into `FocusNode`s (dispatch.hpp) and draws the menu model (menus.hpp).
//
// Threads: the UI thread only; the tables are constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/json_read.hpp"

namespace tavrin::app {

// The global actions, in table order.
enum class GlobalAction : std::uint8_t {
  PlayPause,
  StopTransport,
  ToggleLoop,
  ToggleMetronome,
  PatternMode,
  SongMode,
  ShowChannelRack,
  ShowPianoRoll,
  ShowPlaylist,
  ShowMixer,
  DefaultLayout,
  ToggleTypingKeyboard,
  ToggleRecordNotes,
  InsertRecentPlayed,
  NewProject,
  OpenProject,
  OpenExample,
  CloseProject,
  SaveProject,
  SaveProjectAs,
  ExportAudio,
  Undo,
  Redo,
  Escape,
  Quit,
  DemoPaceOff,
  DemoPaceNormal,
  DemoPaceSlow,
};
inline constexpr std::size_t kGlobalActionCount = 28;

// The popup menus' keyboard actions.
enum class PopupAction : std::uint8_t { MenuUp, MenuDown, MenuIn, MenuOut, MenuConfirm, MenuCancel };
inline constexpr std::size_t kPopupActionCount = 6;

// Who handles a global action.
enum class HandledBy : std::uint8_t {
  MainWindow,
  TypingHandlers,       // the main window's typing handlers
  PanelsThenWindow,     // the piano roll, playlist and mixer panels first, then the main window
  WindowOrApplication,  // the main window while it has the focus, else the application-wide handler
  Application,          // the application-wide handler only
};

struct GlobalActionSpec {
  GlobalAction action;
  std::string_view name;         // "tavrin::PlayPause"
  std::string_view menu_title;   // the native menu entry that fires it; empty for none
  std::string_view default_key;  // in the "Tavrin" context ("cmd-q": every context); empty for none
  HandledBy handled_by;
};

// The 28 rows, in table order.
std::span<const GlobalActionSpec> global_actions() noexcept;
const GlobalActionSpec& global_spec(GlobalAction a) noexcept;

// One action value.
class Action {
 public:
  constexpr Action(GlobalAction a) noexcept : kind_(static_cast<std::uint8_t>(a)) {}  // NOLINT
  constexpr Action(PopupAction a) noexcept                                            // NOLINT
      : kind_(static_cast<std::uint8_t>(kGlobalActionCount + static_cast<std::size_t>(a))) {}

  // The registered name ("tavrin::Undo", "popup_menu::MenuUp").
  std::string_view name() const noexcept;
  std::optional<GlobalAction> global() const noexcept;
  std::optional<PopupAction> popup() const noexcept;

  constexpr bool operator==(const Action&) const = default;

  // The action registered under `name`; none for a name that is not registered.
  static std::optional<Action> from_name(std::string_view name) noexcept;
  // The registry's build function: the input is ignored, whatever JSON it is.
  static std::optional<Action> build(std::string_view name, const base::Json& input) noexcept;
  // Every registered action, globals first.
  static std::span<const Action> all() noexcept;

 private:
  std::uint8_t kind_;
};

}  // namespace tavrin::app
