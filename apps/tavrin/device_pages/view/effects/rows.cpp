// The time effect's step cells and legend, and the sweetener's notice, loudness, summary and live rows.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "device_pages/rhythm_fx.hpp"
#include "device_pages/view/effects/graphs.hpp"
#include "device_pages/view/effects/probe_log.hpp"
#include "device_pages/view/instruments/looks.hpp"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::effects {

namespace {

using ui::Element;

// The NaN test has to come first: std::max(NaN, 0) compares false and would hand the NaN on as a
// width.
float nonneg(float v) {
  return std::isnan(v) ? 0.0f : std::max(v, 0.0f);
}

Element label(std::string s) {
  return widgets::text(std::move(s), 12, 18, theme::kTextDim);
}

}  // namespace

// ---- the time effect ----

Element step_cells(const Ctx& cx, float width) {
  namespace tf = pages::timefx;
  Element row = ui::div();
  row.id("timefx-steps").w(nonneg(width)).h(tf::kCellHeight).flex().flex_none();
  const auto cells = tf::cells(width);
  const auto self = cx.self;
  const auto app = cx.app.downgrade();
  const Device device = cx.device;
  // Right edge of the previous cell, in the same coordinates as the cells' x.
  float end = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Parameters and marks count from 1, while the element ids, the look, the tooltip and the
    // click take the index from 0: index 2 is "step3".
    const float v = cx.value(fmt::format("step{}", i + 1));
    const tf::CellLook look = tf::cell_look(i, v);
    Element c = ui::div();
    c.id("timefx-step", i)
        .mark(fmt::format("param:step{}", i + 1))
        .w(cells[i].width)
        .h(tf::kCellHeight)
        .flex_none();
    // The flex row places cells one after another, so each absolute x becomes a left margin
    // measured from the previous right edge. On a 700 px page, cells 4 and 5 are 41 wide and 47
    // apart, which gives cell 5 a margin of 6.
    c.ml(std::max(cells[i].x - end, 0.0f))
        .rounded(3)
        .border(1, theme::rgb(look.border))
        .bg(instruments::tint_color(look.background));
    c.flex_col().items_center().py(4).cursor(ui::Cursor::Pointer);
    c.child(widgets::num(std::string(look.letter), 13, 20, look.letter_colour));
    c.child(widgets::num(std::to_string(i + 1), 11, 16, look.number_colour));
    c.tooltip(tf::cell_tooltip(i, v));
    // A plain click moves the step to its next kind and Shift to the one before, wrapping between
    // 0 and 5; Alt returns it to 0. From 1, two Shift clicks give 0 and then 5. The handler holds
    // copies and a weak application handle, since it runs after the build that made it.
    c.on_mouse_down(
        ui::MouseButton::Left, [self, app, device, i](const ui::MouseDownEvent& e, ui::Window& w) {
          w.stop_propagation();
          act(self, app,
              [&](AppState& st) { (void)tf::click_step(st, device, i, e.modifiers.shift, e.modifiers.alt); });
        });
    end = cells[i].x + cells[i].width;
    row.child(std::move(c));
  }
  return row;
}

// Entries keep their size and the row wraps, so on a narrow page a swatch moves to the next line
// together with its text.
Element step_legend() {
  Element row = ui::div();
  row.flex().flex_wrap().gap(12);
  for (const auto& item : pages::timefx::legend()) {
    Element it = ui::div();
    it.flex().items_center().gap(4).flex_none();
    it.child(ui::div().size(8).rounded(2).flex_none().bg(theme::rgb(item.colour)));
    it.child(widgets::text(item.text, 11, 16, theme::kTextDim));
    row.child(std::move(it));
  }
  return row;
}

// ---- the sweetener ----

Element sweeten_notice() {
  Element box = ui::div();
  box.flex()
      .items_center()
      .gap(8)
      .py(4)
      .px(8)
      .rounded(4)
      .bg(theme::rgb(theme::kNoticeBg))
      .border(1, theme::rgb(theme::kNoticeBorder));
  box.child(widgets::icon("circle-alert", theme::kAccent, 14));
  box.child(widgets::text("更响不等于更好听：先把响度对齐，再比较", 12, 18, theme::kText));
  return box;
}

// The change, the detail text and the button's state come from one evaluation of the readings, so
// they agree within a build. An input of −17 and an output of −14 enable matching; an input of
// −120 counts as silence and leaves the box waiting.
Element sweeten_loudness(const Ctx& cx, float width) {
  const auto& meters = cx.panel.band_meters();
  const pages::sweeten::Loudness l = pages::sweeten::loudness(meters);
  probe_log::text("sweeten-change", l.change);
  probe_log::text("sweeten-match", l.match_enabled ? "enabled" : "disabled");
  Element box = ui::div();
  box.id("sweeten-loudness").mark("sweeten-loudness").w(nonneg(width)).flex().justify_between().items_end();
  Element col = ui::div();
  col.flex_col().gap(2).min_w(0);
  col.child(label("响度变化"));
  // A change exists only when both readings are real; a silent input or no reading yet waits.
  if (l.match_enabled) {
    col.child(widgets::num(l.change, 20, 28, theme::kText).id("sweeten-change").mark("sweeten-change"));
  } else {
    col.child(
        widgets::text(l.change, 13, 20, theme::kTextFaint).id("sweeten-waiting").mark("sweeten-waiting"));
  }
  col.child(widgets::text(l.detail, 11, 16, theme::kTextDim));
  box.child(std::move(col));
  Element b = widgets::button("sweeten-match", "对齐响度", l.match_enabled);
  b.mark("sweeten-match").tooltip("把「输出」调到让处理后和处理前一样响，这样比较的才是声音本身");
  // The click handler exists only while both readings are real, so a press on the disabled button
  // has nothing to run.
  if (l.match_enabled) {
    const auto self = cx.self;
    const auto app = cx.app.downgrade();
    const Device device = cx.device;
    const float output = cx.value("output");
    // The readings and the output value are copied at build time, so a click works from the
    // numbers this box was drawn with. With −17 in and −14 out, matching lowers the output by 3,
    // held within −24 to 12.
    b.on_click([self, app, device, output, meters](const ui::ClickEvent&, ui::Window&) {
      act(self, app, [&](AppState& st) { (void)pages::sweeten::match(st, device, output, meters); });
    });
  }
  box.child(std::move(b));
  return box;
}

// Depends on the amount parameter alone, so it is shown before any reading arrives.
Element sweeten_summary(const Ctx& cx) {
  return widgets::text(pages::sweeten::summary(cx.value("amount")), 11, 16, theme::kTextDim)
      .id("sweeten-summary")
      .mark("sweeten-summary");
}

// Without a line for the current readings the row is an unmarked empty element, so looking up
// "sweeten-live" tells whether live values are on show.
Element sweeten_live(const Ctx& cx) {
  const auto line = pages::sweeten::live_line(cx.panel.band_meters());
  if (!line) return ui::empty();
  return widgets::text(*line, 11, 16, theme::kTextFaint).id("sweeten-live").mark("sweeten-live");
}

}  // namespace tavrin::app::effects
