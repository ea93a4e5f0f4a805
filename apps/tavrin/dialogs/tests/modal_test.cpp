// The dialogs' shared look drawn offscreen: the scrim over the whole viewport with the card at its exact
// size in the middle, buttons exactly as large as asked whatever their label, the disabled primary
// button's dark look, and the invalid field's red border.
#include "dialogs/modal.hpp"

#include <gtest/gtest.h>

#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::shell {
namespace {

TEST(ModalKit, ScrimCardButtonsAndField) {
  ui::ensure_application();
  setup();
  ui::clear_bounds();
  ui::testing::Harness h(800, 600);
  auto input = ui::TextInput::create(h.window());
  h.window().set_root_fn([&](ui::Window&) {
    ui::Element content = ui::div().flex_col().gap(8);
    content.child(modal::form_row("名字", modal::text_field("kit-field", input, true, true, {}, 200), 56));
    content.child(modal::text_field("kit-read", input, false, false, "1:1", 120));
    content.child(ui::div()
                      .flex()
                      .gap(8)
                      .child(modal::secondary("kit-long", "一个很长很长很长的按钮文字", true, 64, 32))
                      .child(modal::primary("kit-off", "保存", false, 96, 32))
                      .child(modal::primary("kit-on", "保存", true, 96, 32))
                      .child(modal::close_x("kit-x")));
    ui::Element root = ui::div().size_full().relative().bg(ui::Color::rgb(0xffffff));
    root.child(modal::modal("kit-dialog", std::move(content), 440, 248, 800, 600));
    return root;
  });
  h.frame();

  const auto scrim = h.find("modal-kit-dialog");
  ASSERT_TRUE(scrim);
  EXPECT_EQ(*scrim, (ui::Bounds{0, 0, 800, 600}));
  const auto card = h.find("kit-dialog");
  ASSERT_TRUE(card);
  EXPECT_EQ(*card, (ui::Bounds{180, 176, 440, 248}));
  // White dimmed by black at 143/255 around the card, the card's own background inside it.
  EXPECT_NEAR(h.pixel(20, 20).r, 112, 2);
  EXPECT_NEAR(h.pixel(20, 20).b, 112, 2);
  EXPECT_EQ(h.pixel(card->x + 12, card->y + card->height - 12).rgb24(), theme::kPanelBg);

  // Exactly the asked size, however long the label.
  const auto long_button = h.find("kit-long");
  ASSERT_TRUE(long_button);
  EXPECT_EQ(long_button->width, 64);
  EXPECT_EQ(long_button->height, 32);
  EXPECT_EQ(h.find("kit-x")->width, 28);
  EXPECT_EQ(h.find("kit-field")->height, 28);
  EXPECT_EQ(h.find("kit-read")->width, 120);

  // The disabled primary button is dark; the enabled one is the accent.
  const auto off = h.find("kit-off");
  const auto on = h.find("kit-on");
  EXPECT_EQ(h.pixel(off->x + 8, off->y + off->height / 2).rgb24(), theme::kDisabledBg);
  EXPECT_EQ(h.pixel(on->x + 8, on->y + on->height / 2).rgb24(), theme::kAccent);
  // The invalid field's border is red.
  const auto field = h.find("kit-field");
  EXPECT_EQ(h.pixel(field->x + field->width / 2, field->y).rgb24(), theme::kError);
}

}  // namespace
}  // namespace tavrin::app::shell
