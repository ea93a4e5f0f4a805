/*
 * Builds the element tree of an open menu for one frame and routes that frame's input back into
 * the kept cursor. `render` fetches the state stored under the anchor, sanitizes the cursor
 * against the current entries, lays out the panels and hangs them with their rows on a
 * window-sized scrim. Row, panel and key handlers share one `MenuFrame`, which either changes the
 * cursor and notifies, or closes the menu. Sanitizing has to come before the layout and the
 * highlights, since both follow the cursor's indices into the entries.
 */
#include "widgets/menu.hpp"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "state/actions.hpp"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::widgets {

namespace {

using theme::rgb;

// Packs the raw float bits of x (high half) and y (low half) into one integer, so two anchors
// share a key only when they are bit for bit equal: (1, 0) gives 0x3F800000 shifted left by 32, or
// 4575657221408423936. An owner that moves the anchor of an open menu therefore gets a new state
// with an empty cursor.
std::string state_key(ui::Point p) {
  const std::uint64_t bits = (std::uint64_t{std::bit_cast<std::uint32_t>(p.x)} << 32) |
                             std::uint64_t{std::bit_cast<std::uint32_t>(p.y)};
  return "popup-menu:" + std::to_string(bits);
}

// Everything a handler needs: shared by the frame's handlers, so the entry list is not copied.
struct MenuFrame {
  // Keeps the rows alive as long as a handler holds the frame; the raw row pointers in `panels`
  // point into this list.
  std::shared_ptr<const MenuEntries> entries;
  std::function<void(ui::Window&)> on_close;
  ui::Entity<MenuState> state;
  std::vector<MenuPanel> panels;
  mutable bool closed = false;  // one close per frame, however many handlers see the press

  // The flag is set before anything is called, so a close that re-enters through the focus change
  // or `on_close` returns at once. Focus goes back first, then the owner hears of it; a menu
  // opened with nothing focused has no handle to restore.
  void close(ui::Window& w) const {
    if (closed) return;
    closed = true;
    if (const ui::FocusHandle& r = state.read().restore_focus) w.focus(r);
    if (on_close) on_close(w);
  }
  // Applies a cursor operation; notifies when it changed the cursor.
  template <class F>
  void change(F&& op) const {
    // `op` reports whether it changed the cursor and `update` passes that on, so a hover or key
    // that changes nothing asks for no redraw.
    if (state.update([&](MenuState& s) { return op(s.cursor); })) state.notify();
  }
  // Acts on the highlighted row of the deepest open level: an item closes the menu and runs, a
  // submenu opens. No highlight, or one past the end of the rows, does nothing.
  void confirm(ui::Window& w) const {
    const MenuCursor& c = state.read().cursor;
    const MenuEntries& rows = c.current_level(*entries);
    if (!c.highlight || *c.highlight >= rows.size()) return;
    const MenuEntry& e = rows[*c.highlight];
    if (e.kind == MenuEntry::Kind::Item && e.enabled) {
      const auto run = e.on_click;  // the entry list may change when the owner closes the menu
      close(w);
      // Two checks, for a missing pointer and for an empty function. Running after the close lets
      // the callback see the restored focus, and a focus it sets itself is not undone by the menu.
      if (run && *run) (*run)(w);
    } else if (e.kind == MenuEntry::Kind::Submenu && e.enabled) {
      change([&](MenuCursor& cur) { return cur.open_highlighted(*entries); });
    }
  }
  bool over_panel(ui::Point p) const {
    for (const MenuPanel& m : panels) {
      if (ui::Bounds{m.x, m.y, m.width, m.height}.contains(p)) return true;
    }
    return false;
  }
};

// Separators and headers return early without handlers. Items and submenus share one layout, and a
// disabled one is drawn faint and gets neither hover nor click.
ui::Element menu_row(const std::shared_ptr<const MenuFrame>& frame, const MenuPanel& panel, std::size_t i,
                     bool highlighted) {
  const MenuEntry& e = (*panel.rows)[i];
  const std::size_t level = panel.level;
  if (e.kind == MenuEntry::Kind::Separator) {
    ui::Element sep = ui::div();
    sep.py(4).flex_none().child(hline());
    return sep;
  }
  if (e.kind == MenuEntry::Kind::Header) {
    ui::Element h = ui::div();
    h.h(24).px(8).flex_none().flex().items_center();
    ui::Element label = text(e.text(), 11, 16, theme::kTextFaint);
    label.flex_1().min_w(0).truncate();
    h.child(std::move(label));
    return h;
  }
  ui::Element row = ui::div();
  row.id("menu-item", i).h(28).px(8).rounded(4).flex_none().flex().items_center();
  if (highlighted) row.bg(rgb(theme::kHoverBg));
  // The check column keeps its 16 px on unchecked rows and submenus too, so that the labels line
  // up.
  ui::Element check = ui::div();
  check.w(16).flex_none().flex().items_center();
  if (e.kind == MenuEntry::Kind::Item && e.checked) check.child(icon("check", theme::kText, 14));
  row.child(std::move(check));
  // Disabled wins over danger: a disabled dangerous item is faint, not in the error colour.
  const std::uint32_t colour = !e.enabled                                      ? theme::kTextFaint
                               : (e.kind == MenuEntry::Kind::Item && e.danger) ? theme::kError
                                                                               : theme::kText;
  ui::Element label = text(e.text(), 13, 20, colour);
  label.flex_1().min_w(0).overflow_hidden().truncate();
  row.child(std::move(label));
  if (e.kind == MenuEntry::Kind::Submenu) {
    row.child(icon("chevron-right", e.enabled ? theme::kTextDim : theme::kTextFaint, 14));
    row.mark("menu:" + e.text() + " \u25b8");
  } else {
    row.mark("menu:" + e.text());
  }
  if (e.enabled) {
    row.hover([](ui::Style& s) { s.background = rgb(theme::kHoverBg); });
    // Leaving a row is ignored, so the highlight stays where it was while the pointer crosses a
    // separator or leaves the panel.
    row.on_hover([frame, level, i](bool hovered, ui::Window&) {
      if (!hovered) return;
      frame->change([&](MenuCursor& c) { return c.hover(*frame->entries, level, i); });
    });
    const bool is_item = e.kind == MenuEntry::Kind::Item;
    // `panel_rows` is a raw pointer into the entries; capturing `frame` beside it is what keeps it
    // valid after `render` returns.
    row.on_click([frame, level, i, is_item, panel_rows = panel.rows](const ui::ClickEvent&, ui::Window& w) {
      if (is_item) {
        const auto run = (*panel_rows)[i].on_click;
        frame->close(w);
        if (run && *run) (*run)(w);
      } else {
        frame->change([&](MenuCursor& c) { return c.click_submenu(level, i); });
      }
    });
  }
  return row;
}

}  // namespace

ui::Element PopupMenu::render(ui::Window& window) const {
  // A null list is drawn as an empty menu, one panel of padding and border, so the code below
  // needs no null checks.
  auto entries_ptr = entries ? entries : std::make_shared<const MenuEntries>();
  ui::Entity<MenuState> state = window.keyed_state<MenuState>(state_key(position), [&] {
    auto s = ui::Entity<MenuState>::make();
    s.update([&](MenuState& m) {
      // Must be read before the menu takes the focus on the next line; the other way round the
      // menu would record its own handle and hand the focus back to itself.
      m.restore_focus = window.focused();
      window.focus(m.focus);
    });
    return s;
  });
  // Entries the owner removed or disabled since the last frame cut the path; no redraw is asked for.
  state.update([&](MenuState& s) { s.cursor.sanitize(*entries_ptr); });

  const ui::Size view = window.viewport();
  auto frame = std::make_shared<MenuFrame>();
  frame->entries = entries_ptr;
  frame->on_close = on_close;
  frame->state = state;
  frame->panels =
      layout_menu(*entries_ptr, state.read().cursor, position.x, position.y, view.width, view.height);
  std::shared_ptr<const MenuFrame> f = frame;

  ui::Element scrim = ui::div();
  scrim.id("menu-scrim").size_full().relative().key_context("PopupMenu").track_focus(state.read().focus);
  const MenuCursor& cursor = state.read().cursor;
  for (const MenuPanel& m : f->panels) {
    ui::Element panel = ui::div();
    panel.id("menu", m.level).absolute().left(m.x).top(m.y).w(m.width).h(m.height);
    panel.flex_col().overflow_y_scroll().p(4).border(1, rgb(theme::kStrongBorder)).bg(rgb(theme::kPanelBg));
    panel.rounded(4).shadow(ui::BoxShadow{theme::kDropShadow, {0, 8}, 24, 0}).occlude();
    // A left press on a panel, even on its padding or a disabled row, stops here and leaves the
    // menu open; the scrim's capture handler lets it pass because of `over_panel`.
    panel.on_mouse_down(ui::MouseButton::Left,
                        [](const ui::MouseDownEvent&, ui::Window& w) { w.stop_propagation(); });
    // A right press can reach `close` here and in the scrim's capture handler; `closed` makes the
    // second call a no-op.
    panel.on_mouse_down(ui::MouseButton::Right,
                        [f](const ui::MouseDownEvent&, ui::Window& w) { f->close(w); });
    for (std::size_t i = 0; i < m.rows->size(); ++i) {
      // Levels above the deepest light the row whose submenu is open, the deepest one lights the
      // highlight. With path {2} and highlight 0, level 0 shows row 2 and level 1 shows row 0. An
      // empty highlight equals no index.
      const bool highlighted = m.level < cursor.path.size()    ? cursor.path[m.level] == i
                               : m.level == cursor.path.size() ? cursor.highlight == i
                                                               : false;
      panel.child(menu_row(f, m, i, highlighted));
    }
    scrim.child(std::move(panel));
  }
  // Outside presses close without consuming the press: elements under the pointer still get it.
  scrim.capture_mouse_down([f](const ui::MouseDownEvent& e, ui::Window& w) {
    // A right press closes wherever it lands, a left press only outside the panels, and other
    // buttons leave the menu open.
    if (e.button == ui::MouseButton::Right ||
        (e.button == ui::MouseButton::Left && !f->over_panel(e.position))) {
      f->close(w);
    }
  });
  const auto name = [](PopupAction a) { return std::string(Action(a).name()); };
  scrim.on_action(name(PopupAction::MenuUp),
                  [f](ui::Window&) { f->change([&](MenuCursor& c) { return c.step(*f->entries, -1); }); });
  scrim.on_action(name(PopupAction::MenuDown),
                  [f](ui::Window&) { f->change([&](MenuCursor& c) { return c.step(*f->entries, +1); }); });
  scrim.on_action(name(PopupAction::MenuIn), [f](ui::Window&) {
    f->change([&](MenuCursor& c) { return c.open_highlighted(*f->entries); });
  });
  scrim.on_action(name(PopupAction::MenuOut),
                  [f](ui::Window&) { f->change([](MenuCursor& c) { return c.close_deepest(); }); });
  scrim.on_action(name(PopupAction::MenuConfirm), [f](ui::Window& w) { f->confirm(w); });
  scrim.on_action(name(PopupAction::MenuCancel), [f](ui::Window& w) { f->close(w); });
  scrim.deferred(kMenuLayer);
  return scrim;
}

}  // namespace tavrin::app::widgets
