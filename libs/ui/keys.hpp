// Keystrokes, key bindings and the text of shortcut hints.
//
// A keystroke text is "mod-mod-key" with the modifiers "ctrl", "alt", "shift", "cmd" and "fn" (on
// Linux cmd is the Control key, alt is Alt, ctrl is Meta): "cmd-shift-z", "space", "escape", "cmd--".
//
// A binding maps a keystroke to an action name (or to no action) in an optional key context. A binding
// applies where its context is on the focus path (one without a context applies everywhere). Of the
// bindings that apply, the one whose context is deepest on the path wins; among equals the one bound
// last. A binding to no action only stops the outer bindings: the key goes on as ordinary input (space
// typed into a text input never reaches a "space" binding of an outer context).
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

#include "ui/events.hpp"

namespace tavrin::ui {

struct Keystroke {
  Modifiers modifiers;
  std::string key;

  // Reads a keystroke text; ASCII letters are taken in lower case. Empty keys, unknown or repeated
  // modifiers and white space are refused with a message.
  static std::expected<Keystroke, std::string> parse(std::string_view text);
  // The canonical text: modifiers in the order ctrl, alt, shift, cmd, fn, then the key.
  std::string text() const;
  // Whether a key event is this keystroke.
  bool matches(const KeyEvent& e) const { return e.key == key && e.modifiers == modifiers; }
  bool operator==(const Keystroke&) const = default;
};

// The shortcut hint a person reads, in the platform's names of `base::key_text`: on Linux
// "Ctrl+Shift+Z" for "cmd-shift-z", "Alt+1" for "alt-1", "Meta+A" for "ctrl-a", "Space", "Esc", "F5".
std::string shortcut_text(const Keystroke& k);
// Same, from keystroke text; unreadable text is returned unchanged.
std::string shortcut_text(std::string_view keystroke);

struct KeyBinding {
  Keystroke keystroke;
  std::optional<std::string> action;   // none: bound to no action
  std::optional<std::string> context;  // none: every context
};

struct KeyMatch {
  enum class Kind : std::uint8_t { Unbound, NoOp, Bound };
  Kind kind = Kind::Unbound;
  std::string action;  // set when Bound
};

class Keymap {
 public:
  // Adds one binding after the existing ones. Fails with the parser's message for unreadable keys.
  std::expected<void, std::string> bind(std::string_view keystroke, std::optional<std::string_view> action,
                                        std::optional<std::string_view> context = std::nullopt);
  // The binding a key press meets with `contexts` on the focus path (outermost first).
  KeyMatch match(const KeyEvent& e, std::span<const std::string> contexts) const;
  // The first binding of `action` (for shortcut hints); none when it has none.
  std::optional<Keystroke> keystroke_for(std::string_view action) const;
  std::span<const KeyBinding> bindings() const noexcept { return bindings_; }
  void clear() { bindings_.clear(); }

 private:
  std::vector<KeyBinding> bindings_;
};

// The key context of the toolkit's text input, and its actions.
inline constexpr std::string_view kInputContext = "Input";
// The key context of a modal layer (`Element::modal`).
inline constexpr std::string_view kModalContext = "Modal";
namespace input_action {
inline constexpr std::string_view kUndo = "input::Undo";
inline constexpr std::string_view kRedo = "input::Redo";
inline constexpr std::string_view kSelectAll = "input::SelectAll";
inline constexpr std::string_view kCopy = "input::Copy";
inline constexpr std::string_view kCut = "input::Cut";
inline constexpr std::string_view kPaste = "input::Paste";
inline constexpr std::string_view kEnter = "input::Enter";
inline constexpr std::string_view kEscape = "input::Escape";
inline constexpr std::string_view kLeft = "input::Left";
inline constexpr std::string_view kRight = "input::Right";
inline constexpr std::string_view kSelectLeft = "input::SelectLeft";
inline constexpr std::string_view kSelectRight = "input::SelectRight";
inline constexpr std::string_view kHome = "input::Home";
inline constexpr std::string_view kEnd = "input::End";
inline constexpr std::string_view kSelectHome = "input::SelectHome";
inline constexpr std::string_view kSelectEnd = "input::SelectEnd";
inline constexpr std::string_view kBackspace = "input::Backspace";
inline constexpr std::string_view kDelete = "input::Delete";
inline constexpr std::string_view kWordLeft = "input::WordLeft";
inline constexpr std::string_view kWordRight = "input::WordRight";
inline constexpr std::string_view kSelectWordLeft = "input::SelectWordLeft";
inline constexpr std::string_view kSelectWordRight = "input::SelectWordRight";
inline constexpr std::string_view kDeleteWordLeft = "input::DeleteWordLeft";
}  // namespace input_action

// Binds the text input's keys in the "Input" context: cmd-z undo, cmd-shift-z redo, cmd-a, cmd-c,
// cmd-x, cmd-v, enter, escape, the arrows, home/end (with shift to select), cmd-left/right by words
// (with shift to select), backspace, cmd-backspace (a word), delete, and
// "space" to no action (it types a space). Being in the deepest context, they win over the
// application's bindings of the same keys while a text input has the focus.
void bind_text_input_keys(Keymap& keymap);

}  // namespace tavrin::ui
