// The generic parameter controls: knob, knob rows, choice, switch, value field, labels with fields, the
// module power button and the typing box.
#include "widgets/controls.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "device/laws.hpp"
#include "device/view/bounds_log.hpp"
#include "device/view/device_panel.hpp"
#include "device/view/parts.hpp"
#include "panels/param_text.hpp"
#include "state/keymap.hpp"
#include "ui/paint.hpp"
#include "widgets/numfield.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::device {

namespace {

using ui::Element;

using theme::rgb;

// Owner 1 selects the instrument's labels, any other owner the effect's; this is the same flag
// that `stacked_field` takes from `is_instrument`.
std::string param_label(const ShownParam& s, std::string_view id) {
  return params::label(s.owner == 1, s.kind, id);
}

// `u` and `origin` are positions from 0 to 1 along the track, not parameter values. The arc comes
// back empty when the two are equal or nearly so, such as a gain at 0 dB, and then just the track
// and pointer are drawn. The pointer goes last so that it lies over both.
void paint_knob(ui::Bounds b, float u, float origin, std::uint32_t arc, bool dragging, ui::Painter& p) {
  const KnobShape k = knob_shape(b.x, b.y, b.width, b.height, u, origin);
  auto pts = [](const std::vector<std::pair<float, float>>& v) {
    std::vector<ui::Point> out;
    out.reserve(v.size());
    for (auto [x, y] : v) out.push_back({x, y});
    return out;
  };
  p.polyline(pts(k.track), rgb(theme::kKnobTrack), 3);
  if (!k.arc.empty()) p.polyline(pts(k.arc), rgb(arc), 2);
  p.line({k.pointer_from.first, k.pointer_from.second}, {k.pointer_to.first, k.pointer_to.second},
         rgb(dragging ? theme::kKnobPointerDrag : theme::kKnobPointer), 2);
}

}  // namespace

// Draws the state it is given and handles no clicks; the caller adds those. The thumb sits at the
// left by default, and `justify_end` moves it to the right when on.
Element switch_box(const std::string& id, bool on) {
  Element sw = ui::div();
  sw.id(id).mark(id).w(28).h(16).flex_none().rounded(9999).px(2).flex().items_center();
  sw.border(1, rgb(on ? theme::kSwitchOnBorder : theme::kSwitchOffBorder));
  sw.bg(rgb(on ? theme::kSwitchOnBg : theme::kSwitchOffBg));
  if (on) sw.justify_end();
  sw.child(ui::div().size(10).rounded(9999).bg(rgb(on ? theme::kSwitchOnThumb : theme::kSwitchOffThumb)));
  return sw;
}

// Makes an element act as the drag, reset and typing control of a parameter. The id is logged
// before the law is looked up, and without a law the element comes back unchanged, so callers can
// go on styling the result either way.
Element DevicePanel::param_input(Element e, std::string_view key) {
  log_control("param:" + std::string(key));
  const auto l = law(key);
  if (!l) return e;
  return knobs_.read().knob(l, std::move(e));
}

Element DevicePanel::knob(std::string_view id, float width) {
  const auto s = core_.shown(app_.read(), id);
  if (!s) return ui::empty();
  // The click handler is kept after this call returns, while `id` only views the caller's text, so
  // the handler captures this copy.
  const std::string key(id);
  const std::string label = param_label(*s, id);
  Element cell = ui::div();
  cell.w(clamp0(width)).h(88).flex_none().flex_col().items_center().justify_between();
  cell.child(widgets::text(label, 12, 18, theme::kTextDim));

  const bool dragging = this->dragging(key);
  // Follows the parameter's own scale: on a log range of 20 to 20000, a value of 632 lies at about
  // 0.5. The origin is 0 for such a range, but a gain from -60 to 12 dB starts its arc at 60/72,
  // the 0 dB point.
  const float u = s->desc->normalized(s->value);
  const float origin = knob_origin(*s->desc);
  const std::uint32_t arc = arc_color(s->color, s->inactive);
  Element box = ui::div();
  box.size(40).flex_none();
  box.tooltip(fmt::format("{} {} · {}", label, s->text,
                          s->derived ? std::string("由同步决定")
                                     : fmt::format("上下拖动 · {} 精调 · 双击输入 · {} 点击复位",
                                                   key_text("shift"), key_text("alt"))));
  const auto weak = self_;
  Element canvas = ui::canvas({}, [u, origin, arc, dragging](ui::Bounds b, ui::Painter& p, ui::Window&) {
    paint_knob(b, u, origin, arc, dragging, p);
  });
  canvas.size_full();
  box.child(std::move(canvas));
  // Comes before the cursor is set, so that the plain cursor of a derived value replaces the one
  // the knob control gives.
  box = param_input(std::move(box), key);
  // A derived value is set by the sync: no drag cursor.
  if (s->derived) box.cursor(ui::Cursor::Default);
  cell.child(std::move(box));

  // The typing box takes the place of the value text at the same 20 px height, so the cell does
  // not shift. It is at most 76 px wide: a 100 px cell gets 76, a 60 px cell gets 60.
  if (typing() == key) {
    cell.child(typing_box(std::min(width, 76.0f), 20));
    return cell;
  }
  Element value = ui::div();
  value.id("value:" + key).mark("value:" + key).h(20).px(4).rounded(4).flex().items_center().flex_none();
  value.child(widgets::num(s->text, 12, 18, s->inactive ? theme::kTextDim : theme::kText));
  if (!s->derived) {
    value.hover([](ui::Style& st) { st.background = rgb(theme::kHoverBg); });
    value.tooltip("双击输入数值");
  }
  value.on_click(widgets::with_view(weak, [key](DevicePanel& d, const ui::ClickEvent& e, ui::Window&) {
    // Counts exactly two, so neither a single click nor the third of a quick series opens the box.
    if (e.click_count() != 2) return;
    d.start_typing(key);
  }));
  cell.child(std::move(value));
  return cell;
}

Element DevicePanel::knob_rows(const std::vector<std::string_view>& ids, float width) {
  // The qualifier is needed because this member hides the free function of the same name.
  // `per_row` is at least 1 even for a negative width, which keeps the loop below advancing. Ten
  // ids at 400 px give four 100 px cells a row, so rows of 4, 4 and 2, the last one centred.
  const KnobRows r = device::knob_rows(width, ids.size());
  Element col = ui::div();
  col.w(clamp0(width)).flex_col().gap(8).flex_none();
  for (std::size_t i = 0; i < ids.size(); i += r.per_row) {
    Element row = ui::div();
    row.w_full().flex().justify_center();
    for (std::size_t j = i; j < std::min(ids.size(), i + r.per_row); ++j)
      row.child(knob(ids[j], r.cell_width));
    col.child(std::move(row));
  }
  return col;
}

std::optional<pages::ShownChoice> DevicePanel::shown_choice(const AppState& st, std::string_view key) const {
  const auto s = core_.shown(st, key);
  if (!s || s->desc == nullptr) return std::nullopt;
  // The index is rounded and kept within the range: with four choices 2.6 selects 3, 9 selects 3
  // and -2 selects 0. A value that is not a number selects the default.
  pages::ShownChoice c{{}, selected_index(*s->desc, s->value), s->color};
  for (std::size_t i = 0; i < s->desc->choices.size(); ++i)
    c.labels.push_back(params::choice_label(s->owner == 1, s->kind, *s->desc, i));
  return c;
}

// Shows the choices side by side when their labels fit, otherwise a dropdown that opens a menu.
// Three labels of four Chinese characters fit in 200 px but not in 150, and four labels become a
// dropdown even at 1000 px.
Element DevicePanel::choice(std::string_view id, float width) {
  const auto s = core_.shown(app_.read(), id);
  const auto c = shown_choice(app_.read(), id);
  if (!s || !c) return ui::empty();
  const std::string key(id);
  const std::vector<std::string>& labels = c->labels;
  const auto weak = self_;
  if (fits_segments(width, labels)) {
    Element seg =
        widgets::segmented(key, labels, c->selected, clamp0(width), 28,
                           widgets::with_view(weak, [key](DevicePanel& d, std::size_t i, ui::Window&) {
                             // The segment's position is itself the value stored for the
                             // parameter.
                             d.act([&](PanelState& c, AppState& st) { return c.choose(st, key, i); });
                           }));
    seg.mark("param:" + key);
    return seg;
  }
  Element dd = widgets::dropdown("param:" + key, s->text, clamp0(width), 28);
  dd.mark("param:" + key);
  if (s->inactive) dd.opacity(0.55f);
  dd.on_click(widgets::with_view(weak, [key](DevicePanel& d, const ui::ClickEvent&, ui::Window&) {
    // The last argument repeats the dropdown's mark, which is how the menu finds the element to
    // open under; change both together.
    d.open_menu_below(MenuKind::Choice, key, "param:" + key);
  }));
  return dd;
}

Element DevicePanel::toggle(std::string_view id) {
  const auto s = core_.shown(app_.read(), id);
  if (!s) return ui::empty();
  const std::string key(id);
  const bool on = s->value >= 0.5f;
  const std::string label = param_label(*s, id);
  Element row = ui::div();
  row.flex().items_center().gap(8).flex_none();
  row.child(widgets::text(label, 12, 18, theme::kTextDim));
  Element sw = switch_box("param:" + key, on);
  sw.tooltip(fmt::format("{}：{}", label, on ? "开" : "关"));
  const auto weak = self_;
  // Captures the state as drawn, so a click writes the opposite of what the user saw instead of
  // reading the value again.
  sw.on_click(widgets::with_view(weak, [key, on](DevicePanel& d, const ui::ClickEvent&, ui::Window&) {
    d.act([&](PanelState& c, AppState& st) { return c.choose(st, key, on ? 0 : 1); });
  }));
  row.child(std::move(sw));
  return row;
}

Element DevicePanel::field(std::string_view id, float width) {
  const auto s = core_.shown(app_.read(), id);
  if (!s) return ui::empty();
  const std::string key(id);
  // The whole field gives way to the typing box at the same width and height, so its neighbours
  // stay in place.
  if (typing() == key) return typing_box(width, 28);
  Element box = widgets::field_box();
  box.w(clamp0(width)).h(28).flex_none().flex().items_center().gap(4);
  // Narrow fields give up space in two steps: at 80 px there is 8 px padding and the arrows icon,
  // at 68 px the icon is gone, and at 60 px the padding is 4 px too.
  box.px(width < 64 ? 4 : 8).hover([](ui::Style& st) { st.background = rgb(theme::kHoverBg); });
  if (dragging(key)) box.bg(rgb(theme::kActiveBg)).border_color(rgb(theme::kStrongBorder));
  box.tooltip(fmt::format("{} · 上下拖动 · 双击输入 · {} 点击复位", param_label(*s, id), key_text("alt")));
  Element text = widgets::num(s->text, 13, 20, s->inactive ? theme::kTextDim : theme::kText);
  // With a minimum width of 0 the text can shrink below its natural size and is clipped, instead
  // of pushing the icon out of the box.
  text.flex_1().min_w(0).overflow_hidden();
  box.child(std::move(text));
  if (width >= 72) box.child(widgets::icon("chevrons-up-down", theme::kTextDim, 12));
  box = param_input(std::move(box), key);
  box.cursor(ui::Cursor::Default);  // a field keeps the plain cursor
  return box;
}

Element DevicePanel::stacked_field(std::string_view id, float width) {
  // The label comes from the device's kind, not from the shown parameter, so it still appears when
  // `field` has nothing to show. With no kind the text is empty, but its line stays.
  const auto k = core_.kind(app_.read());
  Element col = ui::div();
  col.flex_col().gap(2).flex_none();
  col.child(widgets::text(k ? params::label(k->is_instrument, k->kind, id) : std::string(), 12, 18,
                          theme::kTextDim));
  col.child(field(id, width));
  return col;
}

Element DevicePanel::labeled_field(std::string_view id, float width) {
  // Looks the label up as `stacked_field` does, but sets it to the left of the field.
  const auto k = core_.kind(app_.read());
  Element row = ui::div();
  row.flex().items_center().gap(8).flex_none();
  row.child(widgets::text(k ? params::label(k->is_instrument, k->kind, id) : std::string(), 12, 18,
                          theme::kTextDim));
  row.child(field(id, width));
  return row;
}

// A toggle drawn as a power icon, lit in the parameter's colour from 0.5 upward. Like `toggle` it
// sends the opposite of the drawn state, but through `choose_toggle`, which takes a bool.
Element DevicePanel::power(std::string_view id) {
  const auto s = core_.shown(app_.read(), id);
  if (!s) return ui::empty();
  const std::string key(id);
  const bool on = s->value >= 0.5f;
  Element b = ui::div();
  b.id("param:" + key)
      .mark("param:" + key)
      .size(24)
      .flex_none()
      .flex()
      .items_center()
      .justify_center()
      .rounded(4);
  b.hover([](ui::Style& st) { st.background = rgb(theme::kHoverBg); });
  b.child(widgets::icon("power", on ? s->color : theme::kPowerOff, 16));
  b.tooltip(fmt::format("{}：{}（关掉后参数保留）", param_label(*s, id), on ? "开" : "关"));
  const auto weak = self_;
  b.on_click(widgets::with_view(weak, [key, on](DevicePanel& d, const ui::ClickEvent&, ui::Window&) {
    d.act([&](PanelState& c, AppState& st) { return c.choose_toggle(st, key, !on); });
  }));
  return b;
}

// Fills the same 24 px square as the `power` button, so either can stand in the same spot without
// moving what follows. The dot takes the device's colour, not a parameter's.
Element DevicePanel::module_mark() {
  Element box = ui::div();
  box.size(24).flex_none().flex().items_center().justify_center();
  box.child(ui::div().size(6).rounded(9999).bg(rgb(core_.color(app_.read()))));
  return box;
}

// Wraps the single text entry held by `knobs_` under a fixed id, so only one may be on screen at a
// time. Callers ensure this by comparing `typing()` with their own key first. Negative sizes
// become 0.
Element DevicePanel::typing_box(float width, float height) {
  Element box = knobs_.read().entry();
  box.id("typing-box").mark("typing-box").w(clamp0(width)).h(clamp0(height)).flex_none();
  return box;
}

}  // namespace tavrin::app::device
