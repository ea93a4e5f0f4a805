/*
 * Builds the prompt as two nested boxes: a scrim of the viewport's size, and inside it a centred
 * card stacking title, body and action row. Left presses and the Escape action on the scrim both
 * end in the caller's `on_dismiss`, while the card stops its own presses on the way up.
 */
#include "widgets/dialog.hpp"

#include <memory>
#include <string>

#include "state/actions.hpp"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::widgets {

ui::Element dialog(std::string title, ui::Element body, ui::Element actions, float width, ui::Size viewport,
                   std::function<void(ui::Window&)> on_dismiss) {
  ui::Element card = ui::div();
  card.id("dialog").w(width).p(24).bg(theme::rgb(theme::kPanelBg)).border(1, theme::rgb(theme::kBorder));
  card.rounded(10).shadow(ui::BoxShadow{theme::kDropShadow, {0, 16}, 40, 0});
  card.flex_col().gap(12).occlude();
  // The card is a child of the scrim, so without this a press on the title or body would bubble up
  // and dismiss the prompt.
  card.on_mouse_down(ui::MouseButton::Left,
                     [](const ui::MouseDownEvent&, ui::Window& w) { w.stop_propagation(); });
  ui::Element heading = text(std::move(title), 20, 28, theme::kText);
  heading.font_weight(600);
  card.child(std::move(heading));
  card.child(std::move(body));
  ui::Element row = ui::div();
  row.flex().justify_end().gap(8).pt(8);
  row.child(std::move(actions));
  card.child(std::move(row));

  ui::Element scrim = ui::div();
  scrim.id("dialog-scrim").w(viewport.width).h(viewport.height).bg(theme::kScrim);
  scrim.flex().items_center().justify_center().occlude();
  // Two handlers need the callback, so they share one copy. It may be empty, in which case both do
  // nothing.
  auto dismiss = std::make_shared<const std::function<void(ui::Window&)>>(std::move(on_dismiss));
  scrim.on_mouse_down(ui::MouseButton::Left, [dismiss](const ui::MouseDownEvent&, ui::Window& w) {
    if (*dismiss) (*dismiss)(w);
  });
  // The prompt holds the keyboard while it is open; Escape dismisses it as a press outside does.
  scrim.modal().on_action(std::string(Action(GlobalAction::Escape).name()), [dismiss](ui::Window& w) {
    if (*dismiss) (*dismiss)(w);
  });
  scrim.child(std::move(card));
  scrim.deferred(kDialogLayer);
  return scrim;
}

}  // namespace tavrin::app::widgets
