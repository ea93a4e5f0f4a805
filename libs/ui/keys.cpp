/*
 * Turns keystroke text into modifier flags plus a key, and resolves key events against an ordered
 * list of bindings. Text enters through `parse`, which `bind` calls before it stores anything, so
 * each stored binding holds an already valid keystroke. `match` then compares events with those
 * stored values and ranks the hits by context depth. Insertion order matters: `match` favours the
 * later of two equal bindings, while `keystroke_for` returns the earliest.
 */
#include "ui/keys.hpp"

#include <cctype>

#include "base/keynames.hpp"

namespace tavrin::ui {

std::expected<Keystroke, std::string> Keystroke::parse(std::string_view text) {
  if (text.empty()) return std::unexpected("empty keystroke");
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)))
      return std::unexpected("white space in keystroke \"" + std::string(text) + "\"");
  }
  Keystroke k;
  std::string_view rest = text;
  while (true) {
    // Modifiers are peeled off at the front. "cmd--" gives "cmd" and leaves "-", whose dash at 0
    // ends the loop; "cmd-" leaves nothing and is refused below as an empty key.
    const auto dash = rest.find('-');
    // No dash, or a dash that is the key itself ("-", "cmd--"): what is left is the key.
    if (dash == std::string_view::npos || dash == 0) break;
    const std::string_view mod = rest.substr(0, dash);
    bool* flag = nullptr;
    if (mod == "ctrl")
      flag = &k.modifiers.ctrl;
    else if (mod == "alt")
      flag = &k.modifiers.alt;
    else if (mod == "shift")
      flag = &k.modifiers.shift;
    else if (mod == "cmd")
      flag = &k.modifiers.cmd;
    else if (mod == "fn")
      flag = &k.modifiers.fn;
    else
      return std::unexpected("unknown modifier \"" + std::string(mod) + "\" in \"" + std::string(text) +
                             "\"");
    if (*flag)
      return std::unexpected("repeated modifier \"" + std::string(mod) + "\" in \"" + std::string(text) +
                             "\"");
    *flag = true;
    rest = rest.substr(dash + 1);
  }
  if (rest.empty()) return std::unexpected("empty key in \"" + std::string(text) + "\"");
  std::string key(rest);
  // Only a single letter is folded, so "cmd-Z" equals "cmd-z", while a longer name such as
  // "Escape" keeps its capitals and will not equal "escape".
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') key[0] = static_cast<char>(key[0] - 'A' + 'a');
  k.key = std::move(key);
  return k;
}

std::string Keystroke::text() const {
  std::string s;
  if (modifiers.ctrl) s += "ctrl-";
  if (modifiers.alt) s += "alt-";
  if (modifiers.shift) s += "shift-";
  if (modifiers.cmd) s += "cmd-";
  if (modifiers.fn) s += "fn-";
  return s + key;
}

std::string shortcut_text(const Keystroke& k) {
  const Modifiers& m = k.modifiers;
  return base::key_text(
      {.ctrl = m.ctrl, .alt = m.alt, .shift = m.shift, .cmd = m.cmd, .fn = m.fn, .key = k.key});
}

std::string shortcut_text(std::string_view keystroke) {
  auto k = Keystroke::parse(keystroke);
  if (!k) return std::string(keystroke);
  return shortcut_text(*k);
}

std::expected<void, std::string> Keymap::bind(std::string_view keystroke,
                                              std::optional<std::string_view> action,
                                              std::optional<std::string_view> context) {
  auto k = Keystroke::parse(keystroke);
  if (!k) return std::unexpected(k.error());
  KeyBinding b;
  b.keystroke = std::move(*k);
  if (action) b.action = std::string(*action);
  if (context) b.context = std::string(*context);
  bindings_.push_back(std::move(b));
  return {};
}

KeyMatch Keymap::match(const KeyEvent& e, std::span<const std::string> contexts) const {
  const KeyBinding* best = nullptr;
  // Depth is the context's index on the path, -1 for a binding without context and -2 for one that
  // does not apply.
  long best_depth = -2;
  for (const auto& b : bindings_) {
    if (!b.keystroke.matches(e)) continue;
    long depth = -1;
    if (b.context) {
      depth = -2;
      // Searching from the innermost end gives a context name that occurs twice on the path its
      // deepest index.
      for (std::size_t i = contexts.size(); i-- > 0;) {
        if (contexts[i] == *b.context) {
          depth = static_cast<long>(i);
          break;
        }
      }
      if (depth == -2) continue;
    }
    // The `>=` lets a later binding replace an earlier one of the same depth.
    if (depth >= best_depth) {
      best = &b;
      best_depth = depth;
    }
  }
  if (!best) return {};
  if (!best->action) return {KeyMatch::Kind::NoOp, {}};
  return {KeyMatch::Kind::Bound, *best->action};
}

std::optional<Keystroke> Keymap::keystroke_for(std::string_view action) const {
  // Contexts are ignored here, and bindings to no action are passed over.
  for (const auto& b : bindings_) {
    if (b.action && *b.action == action) return b.keystroke;
  }
  return std::nullopt;
}

void bind_text_input_keys(Keymap& km) {
  namespace a = input_action;
  // Modifiers must match exactly, so the shifted forms of backspace and space need rows of their
  // own. Plain "backspace" stands first and is therefore the hint `keystroke_for` finds before the
  // shifted one.
  const std::pair<const char*, std::optional<std::string_view>> table[] = {
      {"cmd-z", a::kUndo},
      {"cmd-shift-z", a::kRedo},
      {"cmd-a", a::kSelectAll},
      {"cmd-c", a::kCopy},
      {"cmd-x", a::kCut},
      {"cmd-v", a::kPaste},
      {"enter", a::kEnter},
      {"escape", a::kEscape},
      {"left", a::kLeft},
      {"right", a::kRight},
      {"shift-left", a::kSelectLeft},
      {"shift-right", a::kSelectRight},
      {"home", a::kHome},
      {"end", a::kEnd},
      {"shift-home", a::kSelectHome},
      {"shift-end", a::kSelectEnd},
      {"backspace", a::kBackspace},
      {"shift-backspace", a::kBackspace},
      {"delete", a::kDelete},
      {"space", std::nullopt},
      {"shift-space", std::nullopt},
      {"cmd-left", a::kWordLeft},
      {"cmd-right", a::kWordRight},
      {"cmd-shift-left", a::kSelectWordLeft},
      {"cmd-shift-right", a::kSelectWordRight},
      {"cmd-backspace", a::kDeleteWordLeft},
  };
  for (auto& [keys, action] : table) (void)km.bind(keys, action, kInputContext);
}

}  // namespace tavrin::ui
