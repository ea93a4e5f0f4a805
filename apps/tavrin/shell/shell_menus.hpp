// The popup menus the transport bar opens (time signature, key, editor, typing keyboard) as entries:
// what they list, which entry is checked or enabled, and what choosing one does to the application state.
// The window draws them with the popup menu widget; only one is open at a time.
//
// The UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.hpp"

namespace tavrin::app::shell {

enum class ShellMenu : std::uint8_t { Meter = 0, Key = 1, Editor = 2, Typing = 3 };

struct ShellMenuEntry {
  enum class Kind : std::uint8_t { Item, Heading, Separator };
  Kind kind = Kind::Item;
  std::string label;
  bool checked = false;
  bool enabled = true;
  std::function<void(AppState&)> choose;  // items: what choosing it does (the caller notifies afterwards)

  static ShellMenuEntry heading(std::string text) {
    return {Kind::Heading, std::move(text), false, true, {}};
  }
  static ShellMenuEntry separator() { return {Kind::Separator, {}, false, true, {}}; }
};

// The open shell menu: its kind and where it hangs (window pixels).
struct OpenMenu {
  ShellMenu kind = ShellMenu::Meter;
  float x = 0, y = 0;
  bool operator==(const OpenMenu&) const = default;
};

// The anchor of a menu opened from a control whose painted bounds are (x, y, w, h): its left edge, 4
// pixels below its bottom; (0, 0) for a control never painted.
struct Bounds {
  float x = 0, y = 0, w = 0, h = 0;
};
OpenMenu open_menu_at(ShellMenu kind, const std::optional<Bounds>& control);

// The meter, key and editor menus.
std::vector<ShellMenuEntry> menu_entries(ShellMenu kind, const AppState& state);
// The typing keyboard's menu: velocity, quantize, inserting the recent notes.
std::vector<ShellMenuEntry> typing_menu(const AppState& state);

// Sets the typing velocity (1…127) or quantize and writes the typing part of "settings.json" when its
// path is known (a failed write is dropped).
void set_typing_velocity(AppState& state, int velocity);
void set_typing_quantize(AppState& state, Quantize q);

}  // namespace tavrin::app::shell
