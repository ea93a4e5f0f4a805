/*
 * Holds the menu's rules as plain data: making entries, measuring rows, moving the cursor and
 * placing the panels. The cursor stores indices, not pointers, so the operations that need rows
 * take the top-level entries and walk the path down to the right list. That lets the cursor
 * outlive a list the owner rebuilds, provided `sanitize` runs on the new entries before the cursor
 * is used for drawing.
 */
#include "widgets/menu_model.hpp"

#include <algorithm>

namespace tavrin::app::widgets {

namespace {

// A static string, so that `text` can return a reference for entries without a label, such as
// separators.
const std::string& empty_text() {
  static const std::string s;
  return s;
}

// Tests range and kind but not `enabled`; cutting a path through a disabled submenu is left to
// `sanitize`.
bool is_open_submenu(const MenuEntries& rows, std::size_t i) {
  return i < rows.size() && rows[i].kind == MenuEntry::Kind::Submenu;
}

}  // namespace

MenuEntry MenuEntry::item(std::string label, MenuCallback on_click) {
  MenuEntry e;
  e.kind = Kind::Item;
  e.label = std::make_shared<const std::string>(std::move(label));
  e.on_click = std::make_shared<const MenuCallback>(std::move(on_click));
  return e;
}

MenuEntry MenuEntry::submenu(std::string label, std::vector<MenuEntry> entries) {
  MenuEntry e;
  e.kind = Kind::Submenu;
  e.label = std::make_shared<const std::string>(std::move(label));
  e.entries = std::move(entries);
  return e;
}

// Relies on `kind` defaulting to Separator in the struct.
MenuEntry MenuEntry::separator() {
  return MenuEntry{};
}

MenuEntry MenuEntry::header(std::string label) {
  MenuEntry e;
  e.kind = Kind::Header;
  e.label = std::make_shared<const std::string>(std::move(label));
  return e;
}

bool MenuEntry::selectable() const noexcept {
  return (kind == Kind::Item || kind == Kind::Submenu) && enabled;
}

const std::string& MenuEntry::text() const noexcept {
  return label ? *label : empty_text();
}

// These must agree with the heights `menu_row` gives its rows, because `layout_menu` adds them up
// to put a submenu beside the row that opened it.
float row_height(const MenuEntry& e) noexcept {
  switch (e.kind) {
    case MenuEntry::Kind::Item:
    case MenuEntry::Kind::Submenu:
      return 28;
    case MenuEntry::Kind::Separator:
      return 9;
    case MenuEntry::Kind::Header:
      return 24;
  }
  return 0;
}

// Two items and a separator give 10 + 28 + 28 + 9 = 75.
float level_height(const MenuEntries& rows) noexcept {
  float h = 10;
  for (const MenuEntry& e : rows) h += row_height(e);
  return h;
}

// The result refers into `top`, so it is valid only while that list lives and stays unmodified.
const MenuEntries& MenuCursor::current_level(const MenuEntries& top) const noexcept {
  const MenuEntries* rows = &top;
  for (std::size_t i : path) {
    if (!is_open_submenu(*rows, i)) return top;
    rows = &(*rows)[i].entries;
  }
  return *rows;
}

bool MenuCursor::sanitize(const MenuEntries& top) {
  const MenuEntries* rows = &top;
  for (std::size_t level = 0; level < path.size(); ++level) {
    const std::size_t i = path[level];
    if (i >= rows->size() || (*rows)[i].kind != MenuEntry::Kind::Submenu || !(*rows)[i].enabled) {
      path.resize(level);
      // The highlight indexed a deeper level that is now closed; kept, it would light an unrelated
      // row of the parent.
      highlight.reset();
      return true;
    }
    rows = &(*rows)[i].entries;
  }
  if (highlight && (*highlight >= rows->size() || !(*rows)[*highlight].selectable())) {
    highlight.reset();
    return true;
  }
  return false;
}

bool MenuCursor::step(const MenuEntries& top, int delta) {
  const MenuEntries& rows = current_level(top);
  const auto n = static_cast<std::ptrdiff_t>(rows.size());
  if (n == 0) return false;
  // The start lies just outside the list, so the first move lands on an end: -1 + 1 = 0 going
  // down, n - 1 going up.
  std::ptrdiff_t index = highlight ? static_cast<std::ptrdiff_t>(*highlight) : (delta > 0 ? -1 : n);
  for (std::ptrdiff_t k = 0; k < n; ++k) {
    // C++ remainders keep the sign, hence the second modulo: from row 0 of 5 going up, (-1 % 5 +
    // 5) % 5 = 4.
    index = ((index + delta) % n + n) % n;
    if (rows[static_cast<std::size_t>(index)].selectable()) {
      highlight = static_cast<std::size_t>(index);
      return true;
    }
  }
  return false;
}

bool MenuCursor::open_highlighted(const MenuEntries& top) {
  const MenuEntries& rows = current_level(top);
  if (!highlight || *highlight >= rows.size()) return false;
  const MenuEntry& e = rows[*highlight];
  if (e.kind != MenuEntry::Kind::Submenu || !e.enabled) return false;
  path.push_back(*highlight);
  highlight.reset();
  // Works on the child rows because the path was extended first, and starts at the top because the
  // highlight was cleared. A submenu with no selectable row still opens, without a highlight.
  step(top, +1);
  return true;
}

bool MenuCursor::close_deepest() {
  if (path.empty()) return false;
  highlight = path.back();
  path.pop_back();
  return true;
}

bool MenuCursor::hover(const MenuEntries& top, std::size_t level, std::size_t index) {
  // Compared at the end because the path may be cut and rebuilt to the same value: with path {2}
  // and no highlight, hovering row 2 of level 0 reports no change.
  const MenuCursor before = *this;
  // Closes the levels below the hovered one, and makes `current_level` return the hovered level's
  // rows.
  if (path.size() > level) path.resize(level);
  const MenuEntries& rows = current_level(top);
  if (index < rows.size()) {
    if (rows[index].kind == MenuEntry::Kind::Item) {
      highlight = index;
    } else if (rows[index].kind == MenuEntry::Kind::Submenu) {
      // Unlike `open_highlighted`, this leaves the child level without a highlight until the
      // pointer or a key picks a row.
      path.push_back(index);
      highlight.reset();
    }
  }
  return *this != before;
}

// Takes the index unchecked: the caller must name an enabled submenu row of an open level, as the
// click handlers in `menu_row` do.
bool MenuCursor::click_submenu(std::size_t level, std::size_t index) {
  const MenuCursor before = *this;
  if (path.size() > level) path.resize(level);
  path.push_back(index);
  highlight.reset();
  return *this != before;
}

// The panels point into `top`, which must outlive them. `x` and `y` carry over from level to
// level, so a submenu starts from where its parent was really placed, not from the raw anchor.
std::vector<MenuPanel> layout_menu(const MenuEntries& top, const MenuCursor& cursor, float anchor_x,
                                   float anchor_y, float win_w, float win_h) {
  std::vector<MenuPanel> out;
  float x = anchor_x, y = anchor_y;
  const MenuEntries* rows = &top;
  // Puts a level's panel inside the window: left of the anchor when it does not fit to the right, up
  // when it does not fit below, never closer than 4 px to the top or left edge.
  const auto place = [&](std::size_t level) {
    // Thirty items need 850 px; in a 600 px high window the panel gets 584 and scrolls. The outer
    // max keeps a tiny window from giving a negative height.
    const float h = std::max(0.0f, std::min(level_height(*rows), win_h - 16));
    // At x = 700 in an 800 px wide window, 900 exceeds 796 and the panel moves to x = 500.
    if (x + kMenuWidth > win_w - kMenuMargin) x = std::max(x - kMenuWidth, kMenuMargin);
    if (y + h > win_h - kMenuMargin) y = std::max(win_h - kMenuMargin - h, kMenuMargin);
    out.push_back(MenuPanel{level, rows, x, y, kMenuWidth, h});
  };
  for (std::size_t level = 0;; ++level) {
    place(level);
    if (level >= cursor.path.size()) break;
    const std::size_t r = cursor.path[level];
    if (!is_open_submenu(*rows, r)) break;
    // Moves down past the rows above the opener, so the submenu's first row is level with it: two
    // items above add 56 px.
    for (std::size_t i = 0; i < r; ++i) y += row_height((*rows)[i]);
    // In an 800 px wide window a parent at x = 100 puts its submenu at 296; one at 500 would reach
    // 896, past 796, so the submenu goes left to 304.
    x = x + kSubmenuStep + kMenuWidth <= win_w - kMenuMargin ? x + kSubmenuStep
                                                             : std::max(x - kSubmenuStep, kMenuMargin);
    rows = &(*rows)[r].entries;
  }
  return out;
}

}  // namespace tavrin::app::widgets
