// Key bindings: keystroke texts ("cmd-shift-s", "space", "escape"), the bindings with their key contexts,
// and which binding a key press meets given the contexts on the focus path.
//
// A binding applies where its context is on the focus path (a binding without a context applies
// everywhere, even with nothing focused). Of the bindings that apply to a keystroke, the one whose
// context sits deepest on the path wins; among equals the one installed last. A binding to the no-op
// action only stops the outer bindings: the key then goes on as ordinary input (space typed into a text
// input never starts playback).
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/actions.hpp"

namespace tavrin::app {

// The key contexts the application's elements carry.
inline constexpr std::string_view kContextMain = "Tavrin";
inline constexpr std::string_view kContextInput = "Input";
inline constexpr std::string_view kContextPopupMenu = "PopupMenu";
// An open modal dialog holds the keyboard (the window toolkit's modal layers carry it).
inline constexpr std::string_view kContextModal = "Modal";

struct Modifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool cmd = false;
  bool fn = false;
  bool any() const noexcept { return ctrl || alt || shift || cmd || fn; }
  bool operator==(const Modifiers&) const = default;
};

// One key press: modifiers and the key's name ("s", "1", "-", "space", "escape", "up").
struct Keystroke {
  Modifiers mods;
  std::string key;

  // Reads "mod-mod-key" with the modifiers "ctrl", "alt", "shift", "cmd" and "fn" in any order, each at
  // most once. The key is what follows the last "-" ("cmd--" is cmd with the key "-"); ASCII letters
  // are taken in lower case. Empty keys, unknown or repeated modifiers and white space are refused.
  static std::expected<Keystroke, std::string> parse(std::string_view text);

  // The canonical text: modifiers in the order ctrl, alt, shift, cmd, fn, then the key.
  std::string text() const;
  bool operator==(const Keystroke&) const = default;
};

// The keys as a text names them, in this platform's words (`base::key_text`): "Ctrl+Shift+S" for
// "cmd-shift-s", "Esc" for "escape", "Ctrl" for "cmd" alone, "Ctrl+Alt" for "cmd-alt". Every text of
// the application that names a key (tooltips, menus, hints, dialogs, status lines) takes it from here.
std::string key_text(const Keystroke& k);
// Same, from keystroke text; unreadable text is returned unchanged.
std::string key_text(std::string_view keystroke);

struct Binding {
  Keystroke keys;
  std::optional<Action> action;        // none: the framework's no-op action
  std::optional<std::string> context;  // none: every context
};

// What a key press meets.
struct KeyMatch {
  enum class Kind : std::uint8_t {
    Unbound,  // no binding applies: the key goes on as ordinary input
    NoOp,     // a no-op binding applies: no action, the key goes on as ordinary input
    Bound,    // `action` is to be dispatched
  };
  Kind kind = Kind::Unbound;
  std::optional<Action> action;
};

class Keymap {
 public:
  // Adds one binding after the existing ones. Fails with the parser's text for unreadable keys.
  std::expected<void, std::string> bind(std::string_view keys, std::optional<Action> action,
                                        std::optional<std::string_view> context);

  // The binding a keystroke meets with `contexts` on the focus path (outermost first).
  KeyMatch match(const Keystroke& keys, std::span<const std::string> contexts) const;

  // The keys a menu entry of `action` shows: the first binding of that action installed for the main
  // context or for every context; none when it has no such binding.
  std::optional<Keystroke> key_equivalent(const Action& action) const;

  std::span<const Binding> bindings() const noexcept { return bindings_; }

 private:
  std::vector<Binding> bindings_;
};

// The bindings installed at start-up, in this order: the "Tavrin" bindings, "cmd-q" without a context,
// "space" to the no-op action in "Input", then the popup-menu bindings in "PopupMenu".
Keymap default_keymap();

}  // namespace tavrin::app
