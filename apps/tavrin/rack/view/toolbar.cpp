// The rack's toolbar (pattern and length dropdowns, step-count segments, swing, pages and follow) and
// the column heads of the expanded rack.
#include <fmt/format.h>

#include <string>

#include "rack/menus.hpp"
#include "rack/view/parts.hpp"
#include "rack/view/rack_view.hpp"
#include "widgets/controls.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::rack {

using parts::label;
using ui::Element;

// Builds the bar left to right from the current state. A null shown_pattern() is allowed: the name
// becomes a dash and the length reads as 1 bar. When not expanded, the length dropdown, the steps
// caption and the swing field are left out, while the pattern, step segments and page buttons
// stay. Handlers reach the view through `weak`, not through `this`.
Element RackView::toolbar(ui::Window&, bool expanded, const Pages& pages, std::int64_t total) {
  const auto weak = self_;
  const AppState& s = state_.read();
  const model::Pattern* pat = shown_pattern();
  Element bar = ui::div();
  bar.flex().items_center().gap(12);
  {
    Element dd = widgets::dropdown(
        "pattern", pat != nullptr ? AppState::pattern_label(s.project().patterns, pat->id) : "—", 140, 28);
    dd.mark("pattern").tooltip("当前 Pattern");
    dd.on_click(widgets::with_view(weak, [](RackView& r, const ui::ClickEvent&, ui::Window&) {
      // The menu is opened with the same string that marks its dropdown, so change the two
      // together; the length dropdown below follows the same pattern.
      r.open_menu(MenuKind::Pattern, "pattern");
    }));
    bar.child(std::move(dd));
  }
  if (expanded) {
    Element dd = widgets::dropdown("length", length_label(pat != nullptr ? pat->length_bars : 1), 96, 28);
    dd.mark("length").tooltip("Pattern 长度");
    dd.on_click(widgets::with_view(weak, [](RackView& r, const ui::ClickEvent&, ui::Window&) {
      r.open_menu(MenuKind::Length, "length");
    }));
    bar.child(std::move(dd));
  }
  {
    Element grp = ui::div();
    grp.flex().items_center().gap(8);
    if (expanded) grp.child(label("步数", 12, 18, theme::kTextDim));
    // Copied into the handler, so a click converts steps to bars with the meter this bar was built
    // with.
    const model::Meter meter = s.project().meter;
    // The handler uses the segment's index to look up kStepCounts, so the labels must keep the
    // order and number of that table. The length is set in bars, not steps.
    grp.child(widgets::segmented("steps", {"16", "32", "64"}, selected_step_count(total), 144, 28,
                                 widgets::with_view(weak, [meter](RackView& r, std::size_t i, ui::Window&) {
                                   r.set_length(bars_for_steps(kStepCounts[i], meter));
                                 })));
    bar.child(std::move(grp));
  }
  if (expanded) {
    Element grp = ui::div();
    grp.flex().items_center().gap(8).child(label("摇摆", 12, 18, theme::kTextDim));
    // The field is a lasting member, unlike the elements built here, so it is rendered through
    // update().
    grp.child(swing_.update([&](widgets::NumField& f) { return f.render(*window_); }));
    bar.child(std::move(grp));
  }
  {
    Element grp = ui::div();
    grp.flex().items_center().gap(4);
    // One test feeds both the button and the choice to attach a handler, so at the first page a
    // click has nothing to call. The next button mirrors this at the other end.
    Element prev = widgets::icon_button("page-prev", "chevron-left", pages.can_go_back(page), false);
    prev.mark("page-prev");
    if (pages.can_go_back(page))
      prev.on_click(
          widgets::with_view(weak, [](RackView& r, const ui::ClickEvent&, ui::Window&) { r.turn_page(-1); }));
    grp.child(std::move(prev));
    Element lbl = ui::div();
    lbl.mark("page-label");
    // The fixed width keeps the next button in place when the label's text changes length.
    lbl.w(84).flex().justify_center().child(widgets::num(pages.label(page), 12, 18, theme::kText));
    grp.child(std::move(lbl));
    Element next = widgets::icon_button("page-next", "chevron-right", pages.can_go_forward(page), false);
    next.mark("page-next");
    if (pages.can_go_forward(page))
      next.on_click(
          widgets::with_view(weak, [](RackView& r, const ui::ClickEvent&, ui::Window&) { r.turn_page(1); }));
    grp.child(std::move(next));
    if (pages.shows_follow()) {
      // `follow` drives both the button's last argument and the tooltip; the button itself can be
      // clicked in either state.
      Element f = widgets::icon_button("follow", "locate-fixed", true, follow);
      f.mark("follow").tooltip(follow ? "播放时跟随：开" : "播放时跟随：关");
      f.on_click(widgets::with_view(
          weak, [](RackView& r, const ui::ClickEvent&, ui::Window&) { r.toggle_follow(); }));
      grp.child(std::move(f));
    }
    bar.child(std::move(grp));
  }
  return bar;
}

// The heads are absolutely positioned from the row metrics and so add no height of their own,
// hence the explicit height of 24.
Element RackView::column_heads(const RowMetrics& m) const {
  Element row = ui::div();
  row.id("rack-heads").relative().w_full().h(24).flex_none();
  // The box is widened by 8 px on both sides so the centred text stays centred on the column: x =
  // 100 and w = 24 give a box from 92 to 132, with its middle at 112. `bright` has an effect only
  // when `number` is true.
  auto head = [&](std::string t, float x, float w, bool bright, bool number) {
    Element b = ui::div();
    // Row contents sit 6 px left of their column inside the card's 2 px border, in the list padded by
    // 4 px: the heads line up with them at x − 8.
    b.absolute().top(0).left(x - 8).w(w + 16).h_full().flex().items_center().justify_center();
    b.child(number ? widgets::num(std::move(t), 11, 16, bright ? theme::kText : theme::kTextDim)
                   : label(std::move(t), 11, 16, theme::kTextDim));
    return b;
  };
  row.child(head("静音", m.mute_x, 24, false, false));
  row.child(head("独奏", m.solo_x, 24, false, false));
  // Starting 2 px early with a width of 36 centres the text on pan_x + 16; the gain head does the
  // same.
  row.child(head("声像", m.pan_x - 2, 36, false, false));
  row.child(head("音量 dB", m.gain_x - 2, 36, false, false));
  row.child(head("通道", m.name_x, m.name_w, false, false));
  row.child(head("混音轨", m.route_x, m.route_w, false, false));
  const std::int64_t total = total_steps_shown();
  // Slots for which step_head returns nothing get no head. The mark carries the slot index k,
  // while the text is the step number, so a mark names a position in the row and not a step.
  for (int k = 0; k < 16; ++k) {
    if (auto h = step_head(m, grid, k, page, total))
      row.child(head(std::to_string(h->number), h->x, h->width, h->group_start, true)
                    .mark(fmt::format("col-head:{}", k)));
  }
  return row;
}

}  // namespace tavrin::app::rack
