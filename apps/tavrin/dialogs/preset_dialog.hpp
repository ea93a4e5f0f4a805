// The save-as-preset dialog in the window: asks for a name, then stores a new user preset made from a
// channel's instrument, one effect or a strip's effect chain, or renames a user preset. The views that
// offer it (the sound browser's row menu, the preset menus) ask through `open`; a request while the
// dialog is open is dropped. Escape, the cross and "取消" close it without saving; a failure keeps it
// open with its text under the name field, and the next keystroke clears that text.
//
// Threads: the UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "browser/view.hpp"
#include "dialogs/preset_save.hpp"
#include "shell/root_view.hpp"
#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/text_input.hpp"
#include "ui/window.hpp"

namespace tavrin::app::dialogs {

inline constexpr float kPresetDialogWidth = 440;
inline constexpr float kPresetDialogHeight = 248;

class PresetDialog {
 public:
  static ui::Entity<PresetDialog> create(ui::Entity<AppState> state);

  // Opens the dialog for `purpose` with its default name, the field focused; nothing when it is open.
  void open(ui::Window& window, PresetPurpose purpose);
  // Saves or renames; closes on success, else shows the refusal under the field.
  void commit(ui::Window& window);
  // Closes without saving; false when it was not open.
  bool close(ui::Window& window);
  // The dialog over the whole window, or nothing while closed.
  std::optional<ui::Element> render(ui::Window& window, ui::Size viewport);

  bool is_open() const { return open_.has_value(); }
  const std::optional<std::string>& error() const;
  // Gives the keyboard focus back to the window's root when the dialog closes.
  std::function<void(ui::Window&)> focus_root;
  // Told when the dialog opens or closes (the shell's list of open screens).
  std::function<void(bool open)> on_open_changed;

 private:
  explicit PresetDialog(ui::Entity<AppState> state) : state_(std::move(state)) {}
  void changed() const;

  struct Open {
    PresetPurpose purpose;
    ui::Entity<ui::TextInput> input;
    std::optional<std::string> error;
    ui::Subscription subscription;
  };
  ui::Entity<AppState> state_;
  ui::WeakEntity<PresetDialog> self_;
  std::optional<Open> open_;
};

// Puts the dialog into the main window (a dialog slot, Escape, the screens flag, the focus back to the
// root) and lets the browser's row menu ask it to rename a user preset. Call after `shell::install`.
ui::Entity<PresetDialog> attach_preset_dialog(const ui::Entity<shell::RootView>& root, ui::Window& window,
                                              const ui::Entity<browser::BrowserView>& browser);

}  // namespace tavrin::app::dialogs
