// The framed module box the instrument pages place their modules in.
#include "device_pages/view/instruments/instrument_pages.hpp"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::instruments {

using theme::rgb;
using ui::Element;

// Stacks a 32 px header, a rule and the body in one column. Only `mark` may be absent; an empty
// title still gets its text element. The arguments are moved from, so a caller gives up its
// elements.
Element card(std::string title, std::optional<Element> mark, std::vector<Element> header_extras,
             Element body) {
  Element c = ui::div();
  c.flex_col().flex_none().bg(rgb(theme::kPanelBg)).border(1, rgb(theme::kBorder)).rounded(4);
  Element head = ui::div();
  head.w_full().h(32).flex_none().flex().items_center().gap(8).px(12);
  if (mark) head.child(std::move(*mark));
  head.child(widgets::text(std::move(title), 13, 20, theme::kText).font_weight(600));
  // This empty stretching element takes the spare width, pushing the extras to the right edge.
  head.child(ui::div().flex_1());
  for (Element& e : header_extras) head.child(std::move(e));
  c.child(std::move(head));
  c.child(widgets::hline());
  c.child(std::move(body));
  return c;
}

}  // namespace tavrin::app::instruments
