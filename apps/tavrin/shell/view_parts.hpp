// The pieces the root view's files share: small element helpers and `Builder`, which builds the
// shell's regions for one frame (title bar in titlebar.cpp, transport bar in transport_bar.cpp, status
// bar in status_bar.cpp, the panels, dividers and shell menus in root_view.cpp). Internal to the shell.
//
// Threads: the UI thread.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/root_view.hpp"
#include "ui/bounds.hpp"
#include "widgets/controls.hpp"
#include "widgets/menu.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::shell::parts {

using theme::rgb;
using ui::Color;
using ui::Element;

// The text never wraps, so a label that may run out of room needs `truncate()` from its caller, as
// the project name has.
inline Element label(std::string s, std::uint32_t color, float size, float line) {
  return ui::text(std::move(s)).text_color(rgb(color)).text_size(size).line_height(line).whitespace_nowrap();
}

// `name` is the bare file name: "undo-2" loads "icons/undo-2.svg". The drawing takes its colour
// from the text colour, and `flex_none` keeps a crowded row from squeezing it.
inline Element icon(std::string_view name, std::uint32_t color, float size) {
  return ui::svg(fmt::format("icons/{}.svg", name)).size(size).text_color(rgb(color)).flex_none();
}

// Sets only the resting look; callers add size, hover and active styles and replace the colours
// for a control that is on.
inline Element field_box() {
  return ui::div().bg(rgb(theme::kFieldBg)).border(1, rgb(theme::kBorder)).rounded(4);
}

// Positions are absolute, so a region's size and place come from its rectangle alone and its
// siblings cannot move it.
inline Element place(const Rect& r) {
  return ui::div().absolute().left(r.x).top(r.y).w(r.w).h(r.h);
}

inline std::optional<Bounds> probe(std::string_view id) {
  auto b = ui::get_bounds(id);
  if (!b) return std::nullopt;
  return Bounds{b->x, b->y, b->width, b->height};
}

inline constexpr std::string_view kEditorIcons[] = {"grid-3x3", "piano", "list", "sliders-vertical"};

// Holds references to the view, its states and the window, so a Builder must not outlive them.
// Click handlers run after the build is over: they should capture values and reach the view
// through the argument they are given, not through these members.
struct Builder {
  RootView& view;
  RootState& root;
  AppState& state;
  ui::WeakEntity<RootView> weak;
  ui::Window& window;

  template <class F>
  auto act(F f) const {
    // The handler is bound to the weak handle, so an element that stores it does not keep the view
    // alive.
    return widgets::with_view_notify(weak, std::move(f));
  }

  Element icon_button(std::string id, std::string_view icon_name, bool enabled, std::string tip,
                      std::function<void(RootView&)> on) const;

  Element titlebar(const Rect& r) const;

  Element home_titlebar(const Rect& r) const;

  Element segmented(std::string group, std::vector<std::string> items, std::optional<std::size_t> highlighted,
                    float width, float height, std::function<void(RootView&, std::size_t)> on) const;

  Element transport_button(std::string id, std::string_view icon_name, bool highlighted, std::string tip,
                           std::function<void(RootView&)> on) const;

  Element dropdown(std::string id, std::string text, float w, float h, std::string tip, ShellMenu kind) const;

  Element typing_controls(float bar_width) const;

  Element transport(const Rect& r) const;

  Element panel(const Rect& r, const AreaView& slot) const;

  Element divider(Divider d, const ShellLayout& l) const;

  Element status_bar(const Rect& r) const;

  Element shell_menu(const OpenMenu& m) const;
};

}  // namespace tavrin::app::shell::parts
