// Application set-up before the first window: the asset source (icons from the assets folder), the
// fonts (the assets folder's font files, and the families the views name mapped to installed ones),
// the base text face, and the key bindings every window installs.
//
// Threads: the UI thread, once at start-up (`setup`); `install_key_bindings` for each new window.
#pragma once

#include "ui/keys.hpp"

namespace tavrin::app {

// Serves icons from the assets folder, registers the assets folder's ".ttf" and ".otf" files (failures
// are ignored), maps "Inter Variable" to Inter and "PingFang SC" to Noto Sans CJK SC, and makes
// "PingFang SC" the default family. Needs the toolkit's application object.
void setup();

// Binds, in this order: the application's keys in the "Tavrin" context and "cmd-q" everywhere, the
// text inputs' keys in "Input" (editing keys win there over the application's), then the popup menu's
// keys in "PopupMenu".
void install_key_bindings(ui::Keymap& keymap);

}  // namespace tavrin::app
