/*
 * Turns key texts into keystrokes, stores bindings in installation order and picks the one a key
 * press meets. `bind` and the display texts share `Keystroke::parse`, so a binding holds
 * lower-case keys and modifier flags whatever order the text used. Installation order matters
 * twice: `match` lets the latest of equally deep bindings win, while `key_equivalent` takes the
 * earliest.
 */
#include "state/keymap.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/keynames.hpp"

namespace tavrin::app {

namespace {

// Written out because std::isspace depends on the locale and is undefined for negative char
// values, which UTF-8 bytes can be.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Bytes outside A to Z pass unchanged, so multi-byte UTF-8 keys survive.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// "cmd--" splits into mods "cmd-" and key "-". "cmd-" has no second dash, so its key is empty and
// it is refused, as is "". A lone "cmd" is a key with no modifiers. Only the key is lowered:
// "Cmd-s" fails as an unknown modifier.
std::expected<Keystroke, std::string> Keystroke::parse(std::string_view text) {
  for (char c : text) {
    if (is_space(c)) return std::unexpected(fmt::format("key \"{}\": white space is not allowed", text));
  }
  // The key is what follows the last '-', or "-" itself when the text ends in "--" (or is "-").
  std::string_view key;
  std::string_view mods;
  if (text.ends_with('-') && (text.size() == 1 || text[text.size() - 2] == '-')) {
    key = "-";
    mods = text.substr(0, text.size() - 1);
  } else {
    const auto dash = text.rfind('-');
    key = dash == std::string_view::npos ? text : text.substr(dash + 1);
    mods = dash == std::string_view::npos ? std::string_view() : text.substr(0, dash + 1);
  }
  if (key.empty()) return std::unexpected(fmt::format("key \"{}\": no key after the modifiers", text));
  Keystroke out;
  // `mods` is "" or "mod-mod-...-" (ending with the dash before the key).
  std::size_t pos = 0;
  // `mods` ends with a dash, so `find` succeeds on every pass. For "cmd-shift-s", `mods` is
  // "cmd-shift-" and `pos` goes 0, 4, 10, then stops. A doubled dash, as in "ctrl--s", leaves an
  // empty modifier, which is refused as unknown.
  while (pos < mods.size()) {
    const auto dash = mods.find('-', pos);
    const std::string_view m = mods.substr(pos, dash - pos);
    pos = dash + 1;
    bool* flag = m == "ctrl"    ? &out.mods.ctrl
                 : m == "alt"   ? &out.mods.alt
                 : m == "shift" ? &out.mods.shift
                 : m == "cmd"   ? &out.mods.cmd
                 : m == "fn"    ? &out.mods.fn
                                : nullptr;
    if (flag == nullptr) return std::unexpected(fmt::format("key \"{}\": unknown modifier \"{}\"", text, m));
    if (*flag) return std::unexpected(fmt::format("key \"{}\": modifier \"{}\" given twice", text, m));
    *flag = true;
  }
  out.key.reserve(key.size());
  for (char c : key) out.key.push_back(ascii_lower(c));
  return out;
}

// Parsing this text gives back an equal keystroke for anything `parse` produced, the "-" key
// included: cmd with "-" prints "cmd--".
std::string Keystroke::text() const {
  std::string out;
  if (mods.ctrl) out += "ctrl-";
  if (mods.alt) out += "alt-";
  if (mods.shift) out += "shift-";
  if (mods.cmd) out += "cmd-";
  if (mods.fn) out += "fn-";
  out += key;
  return out;
}

std::string key_text(const Keystroke& k) {
  const Modifiers& m = k.mods;
  return base::key_text(
      {.ctrl = m.ctrl, .alt = m.alt, .shift = m.shift, .cmd = m.cmd, .fn = m.fn, .key = k.key});
}

std::string key_text(std::string_view keystroke) {
  auto k = Keystroke::parse(keystroke);
  return k ? key_text(*k) : std::string(keystroke);
}

std::expected<void, std::string> Keymap::bind(std::string_view keys, std::optional<Action> action,
                                              std::optional<std::string_view> context) {
  auto parsed = Keystroke::parse(keys);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  bindings_.push_back(
      Binding{std::move(*parsed), action, context ? std::optional<std::string>(*context) : std::nullopt});
  return {};
}

// Depth is the context's index plus one, leaving 0 for bindings without a context. With the path
// "Tavrin", "Input", a space bound in "Tavrin" has depth 1 and the no-op in "Input" depth 2, so
// the result is NoOp.
KeyMatch Keymap::match(const Keystroke& keys, std::span<const std::string> contexts) const {
  const Binding* best = nullptr;
  std::size_t best_depth = 0;
  for (const Binding& b : bindings_) {
    // Modifiers must match exactly: "cmd-s" does not answer cmd-shift-s. A keystroke built without
    // `parse` needs its key in lower case to match.
    if (b.keys != keys) continue;
    std::size_t depth = 0;  // a binding without a context sits below every context
    if (b.context) {
      bool found = false;
      // Searching from the innermost end gives a context that occurs twice on the path its deepest
      // position.
      for (std::size_t i = contexts.size(); i > 0; --i) {
        if (contexts[i - 1] == *b.context) {
          depth = i;
          found = true;
          break;
        }
      }
      if (!found) continue;
    }
    // Later bindings win ties, so a binding installed after another overrides it.
    if (best == nullptr || depth >= best_depth) {
      best = &b;
      best_depth = depth;
    }
  }
  if (best == nullptr) return {};
  if (!best->action) return KeyMatch{KeyMatch::Kind::NoOp, std::nullopt};
  return KeyMatch{KeyMatch::Kind::Bound, best->action};
}

std::optional<Keystroke> Keymap::key_equivalent(const Action& action) const {
  for (const Binding& b : bindings_) {
    // A no-op binding has an empty `action`, which never equals a real one, so it can't supply a
    // menu's keys.
    if (b.action == action && (!b.context || *b.context == kContextMain)) return b.keys;
  }
  return std::nullopt;
}

Keymap default_keymap() {
  Keymap map;
  auto add = [&map](std::string_view keys, std::optional<Action> action,
                    std::optional<std::string_view> ctx) {
    // The table below is ours and fixed: a refused key is a programming error caught by the tests.
    (void)map.bind(keys, action, ctx);
  };
  using enum GlobalAction;
  for (GlobalAction a :
       {PlayPause, Undo, Redo, NewProject, OpenProject, SaveProject, SaveProjectAs, ExportAudio,
        ShowChannelRack, ShowPianoRoll, ShowPlaylist, ShowMixer, DefaultLayout, Escape}) {
    add(global_spec(a).default_key, a, kContextMain);
  }
  // Without a context this matches even on an empty path, but at depth 0, so a binding of the same
  // keys in a focused context takes precedence.
  add(global_spec(Quit).default_key, Quit, std::nullopt);
  // The empty action makes `match` return NoOp rather than fall back to an outer binding of space.
  add("space", std::nullopt, kContextInput);
  add("up", PopupAction::MenuUp, kContextPopupMenu);
  add("down", PopupAction::MenuDown, kContextPopupMenu);
  add("right", PopupAction::MenuIn, kContextPopupMenu);
  add("left", PopupAction::MenuOut, kContextPopupMenu);
  add("enter", PopupAction::MenuConfirm, kContextPopupMenu);
  // The second key for confirming. When the menu is the innermost context, this binding wins over
  // those for space in "Input" and "Tavrin".
  add("space", PopupAction::MenuConfirm, kContextPopupMenu);
  add("escape", PopupAction::MenuCancel, kContextPopupMenu);
  return map;
}

}  // namespace tavrin::app
