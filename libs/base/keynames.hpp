// The names of keys in the texts a person reads: tooltips, the menus' shortcut column, hints, dialogs
// and status lines. Every such text takes its key names from here, in this platform's words: on Linux
// the platform modifier ("cmd" in keystroke texts) is the Control key, "alt" is Alt and "ctrl" is Meta.
//
// Threads: any.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::base {

struct KeyChord {
  bool ctrl = false, alt = false, shift = false, cmd = false, fn = false;
  // A key of the keystroke texts ("a", "1", "-", "escape", "f5"). A modifier's own name ("cmd", "alt",
  // "shift", "ctrl", "fn") names that modifier with no other key, as in "Ctrl 拖动" or "Ctrl+Alt 减去".
  std::string_view key;
};

// "Ctrl+Shift+Z" for cmd-shift-z, "Alt+1", "Meta+A" for ctrl-a, "Space", "Esc", "Enter", "Up", "F5",
// "Ctrl" for cmd alone, "Ctrl+Alt" for cmd with alt. Modifiers in the order Ctrl, Alt, Shift, Meta, Fn,
// joined by "+"; letters in upper case; other keys as they are.
std::string key_text(const KeyChord& k);

}  // namespace tavrin::base
