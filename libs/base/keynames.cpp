/*
 * Turns a key chord into display text: a modifier given as the key is folded into the flags, the
 * held modifiers are added in fixed order, and the key's own name comes last.
 */
#include "base/keynames.hpp"

#include <array>
#include <utility>

namespace tavrin::base {

std::string key_text(const KeyChord& k) {
  KeyChord c = k;
  std::string_view key = k.key;
  // A modifier named as the key joins the held ones and leaves no key of its own.
  for (auto [name, flag] : {std::pair{"ctrl", &c.ctrl}, std::pair{"alt", &c.alt},
                            std::pair{"shift", &c.shift}, std::pair{"cmd", &c.cmd}, std::pair{"fn", &c.fn}}) {
    if (key == name) {
      *flag = true;
      // Emptying the key ends the text after the modifiers: shift held with key "cmd" gives
      // "Ctrl+Shift".
      key = {};
    }
  }
  std::string s;
  auto add = [&s](std::string_view part) {
    // No separator goes before the first part, so a key without modifiers stands alone.
    if (!s.empty()) s += '+';
    s += part;
  };
  if (c.cmd) add("Ctrl");
  if (c.alt) add("Alt");
  if (c.shift) add("Shift");
  if (c.ctrl) add("Meta");
  if (c.fn) add("Fn");
  if (key.empty()) return s;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kNames = {{
      {"space", "Space"},
      {"enter", "Enter"},
      {"escape", "Esc"},
      {"backspace", "Backspace"},
      {"delete", "Del"},
      {"tab", "Tab"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "PgUp"},
      {"pagedown", "PgDown"},
      {"insert", "Ins"},
  }};
  for (const auto& [from, to] : kNames) {
    if (key == from) {
      add(to);
      return s;
    }
  }
  // The digit test keeps a lone "f" out, which the letter branch then capitalises; "f5" becomes
  // "F5".
  if (key.size() >= 2 && key[0] == 'f' && key[1] >= '0' && key[1] <= '9') {
    add("F" + std::string(key.substr(1)));
  } else if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
    add(std::string(1, static_cast<char>(key[0] - 'a' + 'A')));
  } else {
    // Digits, punctuation and unlisted names pass through unchanged.
    add(key);
  }
  return s;
}

}  // namespace tavrin::base
