// The generic pages: every parameter of the device's list as a knob, a choice or a switch, the effect
// kinds' plain knobs first; the compressor's trigger-source picker; the built-in preset chips; the
// instrument page with its top bar; and the kinds' own pages from the registry the pages fill.
#include <fmt/format.h>

#include <algorithm>

#include "device/laws.hpp"
#include "device/menus.hpp"
#include "device/view/device_panel.hpp"
#include "device_pages/effect_layouts.hpp"
#include "device_pages/instrument_pages.hpp"
#include "model/mixfx.hpp"
#include "panels/param_text.hpp"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::device {

namespace {

using ui::Element;

// Compares characters, not pointers, so ids that come from different tables still match. An empty
// list matches nothing.
bool listed(const std::vector<std::string_view>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// Sorts the device's parameters by control type and stacks them as choices, then switches, then
// knobs. Knobs start with first_knobs in the caller's order, and the rest follow in table order.
// For example, with first_knobs {ratio} and continuous parameters threshold, ratio, release in the
// table, the row reads ratio, threshold, release. skip filters only the pass over the table: an id
// that is also in first_knobs is still drawn.
Element DevicePanel::generic_controls(std::span<const std::string_view> first_knobs,
                                      const std::vector<std::string_view>& skip, float width) {
  const AppState& s = app_.read();
  // With no device shown the table is empty, so all three lists stay empty and the column comes
  // back without children.
  const model::ParamTable table =
      core_.device ? device_params(s.project(), *core_.device) : model::ParamTable{};
  std::vector<std::string_view> knobs;
  // Ids the table lacks are dropped here. The parameter's kind is not checked, so a choice or
  // toggle named in first_knobs becomes a knob.
  for (std::string_view id : first_knobs)
    if (model::find_param(table, id) != nullptr) knobs.push_back(id);
  std::vector<std::string_view> choices, toggles;
  for (const model::ParamDesc& d : table) {
    // Testing knobs as well as skip keeps a parameter already placed at the front from being drawn
    // a second time.
    if (listed(knobs, d.id) || listed(skip, d.id)) continue;
    if (d.kind == model::ParamKind::Choice) {
      choices.push_back(d.id);
    } else if (d.kind == model::ParamKind::Toggle) {
      toggles.push_back(d.id);
    } else {
      // Everything that is neither a choice nor a toggle lands here, stepped parameters included.
      knobs.push_back(d.id);
    }
  }
  Element col = ui::div();
  col.id("generic-page").mark("generic-page").w(clamp0(width)).flex_col().gap(12).flex_none();
  if (!choices.empty()) {
    Element wrap = ui::div();
    wrap.w_full().flex().flex_wrap().gap(12);
    // A 600 px page gives 240 px choices, and a 100 px page gives 100 px ones, so a cell is no
    // wider than the page.
    const float w = std::min(clamp0(width), 240.0f);
    for (std::string_view id : choices) {
      const auto k = core_.kind(s);
      Element cell = ui::div();
      cell.flex_col().gap(2).flex_none();
      // If no kind resolves, the label is blank but the choice below it is still built.
      cell.child(widgets::text(k ? params::label(k->is_instrument, k->kind, id) : std::string(), 12, 18,
                               theme::kTextDim));
      cell.child(choice(id, w));
      wrap.child(std::move(cell));
    }
    col.child(std::move(wrap));
  }
  if (!toggles.empty()) {
    Element wrap = ui::div();
    wrap.w_full().flex().flex_wrap().gap(16);
    for (std::string_view id : toggles) wrap.child(toggle(id));
    col.child(std::move(wrap));
  }
  if (!knobs.empty()) col.child(knob_rows(knobs, width));
  return col;
}

Element DevicePanel::effect_body(float width) {
  const model::EffectSlot* slot = core_.effect(app_.read());
  // Must precede the fallback below, which reads slot->kind.
  if (slot == nullptr) return ui::empty();
  // The host's width is already inside the body's padding: the page takes it as it is.
  const float inner = clamp0(width);
  // Every effect kind has its own page; the generic controls stay for what has none.
  if (auto page = own_page(inner)) return std::move(*page);
  Element col = ui::div();
  col.w(inner).flex_col().gap(12).flex_none();
  // An empty row would still take up the column's 12 px gap, so it is added only when the kind has
  // presets.
  if (!model::mixfx::fx_presets(slot->kind).empty()) col.child(fx_presets_row(slot->kind));
  std::vector<std::string_view> skip;
  if (slot->kind == model::EffectKind::Compressor) {
    col.child(sidechain_picker(inner));
    // The picker already covers this parameter; without the skip the generic controls would show
    // it again.
    skip.push_back("sidechain");
  }
  col.child(generic_controls(pages::layouts::knobs_of(slot->kind), skip, inner));
  return col;
}

Element DevicePanel::instrument_page(float width) {
  // One scrolled column: the top bar scrolls with the page; 16 px at the sides and the bottom.
  const float inner = pages::instrument::page_width(width);
  Element page = ui::div();
  // min_h(0) lets this flex child shrink below its content's height, so a long page scrolls
  // instead of stretching its parent. The scroll state lives in a member because the elements are
  // rebuilt on each render.
  page.id("instrument-page")
      .mark("instrument-page")
      .w_full()
      .flex_1()
      .min_h(0)
      .flex_col()
      .overflow_y_scroll()
      .track_scroll(body_scroll_)
      .bg(theme::rgb(theme::kPageBg))
      .px(16)
      .pb(16);
  page.child(top_bar());
  std::optional<Element> own = own_page(inner);
  // With no first knobs and nothing skipped, the fallback shows the whole table in its own order.
  page.child(own ? std::move(*own) : generic_controls({}, {}, inner));
  return page;
}

Element DevicePanel::sidechain_picker(float width) {
  const AppState& s = app_.read();
  // Checked before core_.device is dereferenced below.
  if (core_.effect(s) == nullptr) return ui::empty();
  Element row = ui::div();
  row.flex().items_center().gap(8).flex_none();
  row.child(widgets::text("触发源", 12, 18, theme::kTextDim));
  // The dropdown gives up 64 px to the rest of the row: width 200 gives 136, 400 is capped at 240,
  // and 10 would give -54, which is clamped to 0.
  Element dd =
      widgets::dropdown("param:sidechain", sidechain_text(s.project(), model::EffectId(core_.device->id)),
                        clamp0(std::min(width - 64, 240.0f)), 28);
  dd.mark("param:sidechain");
  dd.tooltip(
      "触发源：压缩器按这条轨的电平压（侧链），比如让底鼓压低音。取的是那条轨效果之后、推子之前的信号");
  const auto weak = self_;
  dd.on_click(widgets::with_view(weak, [](DevicePanel& d, const ui::ClickEvent&, ui::Window&) {
    // The last argument repeats the dropdown's own id, which is what the menu is placed under.
    d.open_menu_below(MenuKind::Sidechain, "", "param:sidechain");
  }));
  row.child(std::move(dd));
  return row;
}

Element DevicePanel::fx_presets_row(model::EffectKind kind) {
  const auto presets = model::mixfx::fx_presets(kind);
  Element row = ui::div();
  row.w_full().flex().flex_wrap().gap(8);
  const auto weak = self_;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const std::string name(presets[i].name);
    Element chip = widgets::field_box();
    chip.id("fx-preset", i).mark("fx-preset:" + name).h(28).px(12).flex().items_center().flex_none();
    chip.child(widgets::text(name, 12, 18, theme::kText));
    chip.tooltip(fmt::format("载入预置「{}」：{}", name, presets[i].description));
    chip.hover([](ui::Style& st) { st.background = theme::rgb(theme::kHoverBg); });
    // The index is captured by value because the handler outlives the loop. Only the position is
    // passed on, so the chips must keep the order of the preset list.
    chip.on_click(widgets::with_view(weak, [i](DevicePanel& d, const ui::ClickEvent&, ui::Window&) {
      d.act([&](PanelState& c, AppState& st) { return c.apply_fx_preset(st, i); });
    }));
    row.child(std::move(chip));
  }
  return row;
}

}  // namespace tavrin::app::device
