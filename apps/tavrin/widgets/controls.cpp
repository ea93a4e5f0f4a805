/*
 * Builds the widgets by chaining style calls on a fresh element and handing it back by value. The
 * larger controls are made from the smaller ones: `num` restyles `text`, `button` and `dropdown`
 * start from `field_box`, and the two `icon_button` forms differ only in how they set the id
 * before `icon_button_box` does the rest. The one thing kept between calls is the image inside
 * `logo_image`, which `logo` draws.
 */
#include "widgets/controls.hpp"

#include <mutex>

#include "ui/window.hpp"
#include "widgets/assets.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::widgets {

namespace {

using theme::rgb;

// The shared box of both icon button forms.
ui::Element icon_button_box(ui::Element box, std::string_view icon_name, bool enabled, bool active) {
  box.size(28).flex_none().flex().items_center().justify_center().rounded(4);
  // The border takes its pixel in both states and only changes colour, so the icon does not shift
  // when `active` flips.
  box.border(1, active ? rgb(theme::kStrongBorder) : ui::Color::transparent());
  if (active) box.bg(rgb(theme::kActiveBg));
  // Disabled wins over active for the icon: a button that is both gets the faint colour but keeps
  // the active border and background.
  const std::uint32_t colour = !enabled ? theme::kTextFaint : active ? theme::kText : theme::kTextDim;
  box.child(icon(icon_name, colour, 16));
  if (enabled) {
    box.hover([](ui::Style& s) { s.background = rgb(theme::kHoverBg); });
    box.active([](ui::Style& s) { s.background = rgb(theme::kActiveBg); });
  }
  return box;
}

}  // namespace

ui::Element text(std::string content, float size, float line_height, std::uint32_t colour) {
  ui::Element e = ui::div();
  e.text_size(size).line_height(line_height).text_color(rgb(colour)).whitespace_nowrap();
  e.child(std::move(content));
  return e;
}

ui::Element num(std::string content, float size, float line_height, std::uint32_t colour) {
  ui::Element e = text(std::move(content), size, line_height, colour);
  e.font_family(theme::kNumFamily).tabular_nums();
  return e;
}

// `name` carries neither folder nor extension: "kel-caret-down" becomes
// "icons/kel-caret-down.svg". The icon takes its colour from the text colour.
ui::Element icon(std::string_view name, std::uint32_t colour, float size) {
  std::string path = "icons/";
  path += name;
  path += ".svg";
  ui::Element e = ui::svg(std::move(path));
  e.size(size).flex_none().text_color(rgb(colour));
  return e;
}

ui::Element icon_button(std::string id, std::string_view icon_name, bool enabled, bool active) {
  ui::Element box = ui::div();
  box.id(std::move(id));
  return icon_button_box(std::move(box), icon_name, enabled, active);
}

// The index becomes part of the id, so repeated buttons can share one string and still be told
// apart.
ui::Element icon_button(std::string id, std::size_t index, std::string_view icon_name, bool enabled,
                        bool active) {
  ui::Element box = ui::div();
  box.id(std::move(id), index);
  return icon_button_box(std::move(box), icon_name, enabled, active);
}

ui::Element field_box() {
  ui::Element e = ui::div();
  e.bg(rgb(theme::kFieldBg)).border(1, rgb(theme::kBorder)).rounded(4);
  return e;
}

ui::Element button(std::string id, std::string label, bool enabled) {
  ui::Element e = field_box();
  e.id(std::move(id));
  e.h(28).px(12).flex().items_center().justify_center().gap(6).flex_none();
  e.text_size(13).line_height(20).font_weight(500).whitespace_nowrap();
  if (enabled) {
    e.text_color(rgb(theme::kText));
    e.hover([](ui::Style& s) {
      s.background = rgb(theme::kHoverBg);
      s.border_color = rgb(theme::kStrongBorder);
    });
    e.active([](ui::Style& s) {
      s.background = rgb(theme::kActiveBg);
      s.border_color = rgb(theme::kStrongBorder);
    });
  } else {
    // Replaces the background `field_box` set. No hover or pressed style is added here, so the
    // button looks the same under the pointer.
    e.bg(rgb(theme::kDisabledBg)).text_color(rgb(theme::kTextFaint));
  }
  e.child(std::move(label));
  return e;
}

ui::Element dropdown(std::string id, std::string label, float width, float height) {
  ui::Element e = field_box();
  e.id(std::move(id));
  e.w(width).h(height).px(8).flex().items_center().justify_between().gap(4).flex_none();
  e.hover([](ui::Style& s) {
    s.background = rgb(theme::kHoverBg);
    s.border_color = rgb(theme::kStrongBorder);
  });
  ui::Element label_box = text(std::move(label), 13, 20, theme::kText);
  // A flex item does not shrink below its content's width by default; the zero minimum lets a long
  // label be cut instead of pushing the caret out. At a width of 120, the padding (2 × 8), the gap
  // (4) and the caret (12) leave the label at most 88 px.
  label_box.flex_1().min_w(0).overflow_hidden().truncate();
  e.child(std::move(label_box));
  e.child(icon("kel-caret-down", theme::kTextDim, 12));
  return e;
}
void stop_press(const ui::MouseDownEvent&, ui::Window& w) {
  w.stop_propagation();
}

ui::Element hline() {
  ui::Element e = ui::div();
  e.w_full().h(1).flex_none().bg(rgb(theme::kBorder));
  return e;
}

ui::Element tip(ui::Element element, std::string text) {
  element.tooltip(std::move(text));
  return element;
}

std::optional<ui::ImagePtr> logo_image() {
  static std::once_flag once;
  static std::optional<ui::ImagePtr> image;
  // The first call loads the image and later calls return the same result, so a load that gave
  // none is not tried again.
  std::call_once(once, [] { image = ui::load_image((assets_dir() / "images" / "logo-mark.png").string()); });
  return image;
}

ui::Element logo(std::string_view name, float size) {
  ui::Element box = ui::div();
  // The size and mark are set before the image is looked up, so the box holds its place in the
  // layout even without one.
  box.size(size).flex_none();
  box.mark("logo:" + std::string(name));
  if (auto image = logo_image()) {
    ui::Element im = ui::img(*image);
    im.size_full();
    box.child(std::move(im));
  }
  return box;
}

}  // namespace tavrin::app::widgets
