/*
 * Builds the styled elements that the dialogs are assembled from. A dialog fills form_row with
 * fields, stacks rows and buttons into one content element, and passes that to modal, which wraps
 * it in a card and the card in a scrim. Elements are moved into their parents, so each one must be
 * fully styled before it is handed on.
 */
#include "dialogs/modal.hpp"

#include <utility>

#include "ui/window.hpp"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::shell::modal {
namespace {

using theme::rgb;

}  // namespace

ui::Element modal(const std::string& id, ui::Element content, float w, float h, float viewport_w,
                  float viewport_h) {
  ui::Element card = ui::div();
  card.id(id).mark(id);
  card.w(w)
      .h(h)
      .flex_none()
      .flex_col()
      .p(24)
      .bg(rgb(theme::kPanelBg))
      .border(1, rgb(theme::kBorder))
      .rounded(10);
  card.shadow(ui::BoxShadow{theme::kDropShadow, {0, 16}, 40, 0});
  card.occlude();
  card.child(std::move(content));
  ui::Element scrim = ui::div();
  // The prefix keeps the two ids apart: for "export" the card is "export" and the scrim
  // "modal-export".
  scrim.id("modal-" + id).mark("modal-" + id);
  // Covers the viewport from its origin, so centring the card in the scrim also centres it in the
  // window.
  scrim.absolute().left(0).top(0).w(viewport_w).h(viewport_h);
  scrim.bg(theme::kScrim).flex().items_center().justify_center().occlude();
  // The dialog holds the keyboard while it is open (its Escape is the shell's).
  scrim.modal();
  scrim.child(std::move(card));
  return scrim;
}

ui::Element form_row(std::string label, ui::Element content, float label_w) {
  // The label box has a fixed width and does not shrink, so rows given the same label_w start
  // their contents in one column. The content box may shrink below its natural width instead of
  // pushing the row wider.
  return ui::div()
      .h(44)
      .flex_none()
      .flex()
      .items_center()
      .child(ui::div().w(label_w).flex_none().child(widgets::text(std::move(label), 13, 20, theme::kTextDim)))
      .child(ui::div().flex_1().min_w(0).flex().items_center().gap(12).child(std::move(content)));
}

ui::Element text_field(const std::string& id, const ui::Entity<ui::TextInput>& input, bool invalid,
                       bool editable, std::string read_only, float w) {
  ui::Element e = widgets::field_box();
  e.id(id).mark(id);
  e.w(w).h(28).flex_none().flex().items_center().px(4);
  // Applied after field_box so that it replaces the usual border colour, and before the branch so
  // that read-only fields show it too.
  if (invalid) e.border_color(rgb(theme::kError));
  if (editable) {
    // The press stays with the field (the card and the scrim behind it do nothing with it).
    e.on_mouse_down(ui::MouseButton::Left,
                    [](const ui::MouseDownEvent&, ui::Window& w) { w.stop_propagation(); });
    e.text_size(13).line_height(20).text_color(rgb(theme::kText));
    e.child(ui::text_input(input).flex_1().min_w(0));
  } else {
    // The input entity is not used on this path; only the read_only text is shown, with wider
    // padding than the 4 set above.
    e.bg(rgb(theme::kDisabledBg)).px(8);
    e.child(widgets::num(std::move(read_only), 13, 20, theme::kTextFaint));
  }
  return e;
}

ui::Element secondary(const std::string& id, std::string label, bool enabled, float w, float h) {
  // Takes its look from the shared widget button and overrides only the size and padding, whereas
  // primary draws its own box.
  ui::Element e = widgets::button(id, std::move(label), enabled);
  e.w(w).h(h).px(0).mark(id);
  return e;
}

ui::Element primary(const std::string& id, std::string label, bool enabled, float w, float h) {
  ui::Element e = ui::div();
  e.id(id).w(w).h(h).flex_none().flex().items_center().justify_center().rounded(4);
  e.text_size(13).line_height(20).font_weight(500).whitespace_nowrap();
  // The flag changes only the look here. Whether a press does anything depends on the handler the
  // dialog attaches, so the dialog has to apply the same condition there.
  if (enabled) {
    e.bg(rgb(theme::kAccent)).text_color(rgb(theme::kOnAccent));
    e.hover([](ui::Style& s) { s.background = rgb(theme::kAccentHover); });
    e.active([](ui::Style& s) { s.background = rgb(theme::kAccentPressed); });
  } else {
    e.bg(rgb(theme::kDisabledBg)).border(1, rgb(theme::kBorder)).text_color(rgb(theme::kTextFaint));
  }
  e.child(std::move(label));
  e.mark(id);
  return e;
}

ui::Element close_x(const std::string& id) {
  ui::Element e = ui::div();
  // The box is larger than the 16 px icon, which gives the hover background and the pointer a 28
  // px target.
  e.id(id).size(28).flex_none().flex().items_center().justify_center().rounded(4);
  e.hover([](ui::Style& s) { s.background = rgb(theme::kHoverBg); });
  e.child(widgets::icon("x", theme::kTextDim, 16));
  e.mark(id);
  return e;
}

}  // namespace tavrin::app::shell::modal
