// The page of each effect kind: the kind's layout table turned into elements, row by row.
#include "device_pages/view/effects/effect_pages.hpp"

#include <algorithm>
#include <cmath>

#include "device_pages/axes.hpp"
#include "device_pages/dynamics.hpp"
#include "device_pages/effect_layouts.hpp"
#include "device_pages/view/effects/graphs.hpp"
#include "device_pages/view/effects/page_state.hpp"
#include "device_pages/view/effects/probe_log.hpp"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::effects {

namespace {

using ui::Element;
namespace lay = pages::layouts;

// std::max(v, 0.0f) would return a NaN unchanged, because the comparison with it is false, hence
// the separate test. A width of -3 becomes 0.
float nonneg(float v) {
  return std::isnan(v) ? 0.0f : std::max(v, 0.0f);
}

// Declared ahead because group() and item_element() call each other for nested groups.
Element item_element(const Ctx& cx, model::EffectKind kind, const lay::Item& it);

// Builds one band's column: a colour square with the band's name, then one stacked field per
// parameter id, each as wide as the column.
Element band_column(const Ctx& cx, const lay::Item& it) {
  // An id other than "low" or "mid" counts as band 2. The index picks the colour and tells the
  // three columns' element ids apart.
  const std::size_t band = it.id == "low" ? 0 : it.id == "mid" ? 1 : 2;
  Element col = ui::div();
  col.id("band-column", band).w(nonneg(it.width)).flex_col().gap(4).flex_none();
  Element head = ui::div();
  head.flex().items_center().gap(4);
  head.child(ui::div().size(8).rounded(2).flex_none().bg(theme::rgb(pages::multiband::kBandColours[band])));
  head.child(widgets::text(it.text, 12, 18, theme::kText).font_weight(600));
  col.child(std::move(head));
  for (const std::string& id : it.ids) col.child(cx.panel.stacked_field(id, nonneg(it.width)));
  return col;
}

// Children go back through item_element, so a group may hold further groups. Horizontal groups
// centre their children vertically; a column leaves them at its start.
Element group(const Ctx& cx, model::EffectKind kind, const lay::Item& it) {
  Element g = ui::div();
  if (it.column) {
    g.flex_col();
  } else {
    g.flex().items_center();
  }
  g.gap(it.gap).flex_none();
  if (it.padding_top > 0) g.pt(it.padding_top);
  for (const lay::Item& c : it.children) g.child(item_element(cx, kind, c));
  return g;
}

// Maps one entry of the layout table to its element. Graphs, meters and step cells are built by
// this namespace's helpers, while knobs, choices and switches come from the panel.
Element item_element(const Ctx& cx, model::EffectKind kind, const lay::Item& it) {
  switch (it.kind) {
    case lay::ItemKind::EqBody:
      return eq_body(cx, it.width);
    case lay::ItemKind::Graph:
      return graph_box(cx, it);
    case lay::ItemKind::Chips:
      return chips(cx, it.id, kind);
    case lay::ItemKind::Choice:
      return cx.panel.choice(it.id, nonneg(it.width));
    case lay::ItemKind::Toggle:
      return cx.panel.toggle(it.id);
    case lay::ItemKind::Label:
      return widgets::text(it.text, 12, 18, theme::kTextDim);
    case lay::ItemKind::Caption:
      return widgets::text(it.text, 11, 16, theme::kTextFaint);
    case lay::ItemKind::KnobRows: {
      // The views point into the layout item's own strings, which must stay alive during the call.
      // They do, since the item is held by reference from the caller's layout.
      std::vector<std::string_view> ids(it.ids.begin(), it.ids.end());
      return cx.panel.knob_rows(ids, nonneg(it.width));
    }
    case lay::ItemKind::Fields:
      return band_column(cx, it);
    case lay::ItemKind::Spacer:
      // Takes the free space of its row and so pushes the items after it to the far end.
      return ui::div().flex_1();
    case lay::ItemKind::GrMeter:
      return gr_meter(cx, pages::comp::kGrBarHeight);
    case lay::ItemKind::Sidechain:
      return cx.panel.sidechain_picker(it.width);
    case lay::ItemKind::Steps:
      return step_cells(cx, it.width);
    case lay::ItemKind::Legend:
      return step_legend();
    case lay::ItemKind::Notice:
      return sweeten_notice();
    case lay::ItemKind::Loudness:
      return sweeten_loudness(cx, it.width);
    case lay::ItemKind::Summary:
      return sweeten_summary(cx);
    case lay::ItemKind::Live:
      return sweeten_live(cx);
    case lay::ItemKind::Group:
      return group(cx, kind, it);
  }
  // The switch has no default, so a kind without a case ends up here and adds an empty element to
  // the row.
  return ui::empty();
}

// The gap applies to the Row, Wrap and Column kinds. A Plain row stacks its items without one, and
// a SpaceBetween row gets its distances from the free width.
Element row_element(const Ctx& cx, model::EffectKind kind, const lay::Row& r) {
  Element row = ui::div();
  row.w_full().flex_none();
  switch (r.kind) {
    case lay::RowKind::Plain:
      row.flex_col();
      break;
    case lay::RowKind::Row:
      row.flex().gap(r.gap);
      break;
    case lay::RowKind::Wrap:
      row.flex().flex_wrap().gap(r.gap);
      break;
    case lay::RowKind::SpaceBetween:
      row.flex().justify_between().items_start();
      break;
    case lay::RowKind::Column:
      row.flex_col().gap(r.gap);
      break;
  }
  // Set after the switch so that it comes later than the items_start of a SpaceBetween row.
  if (r.centred) row.items_center();
  for (const lay::Item& it : r.items) row.child(item_element(cx, kind, it));
  return row;
}

}  // namespace

std::optional<ui::Element> effect_page(pages::PageHost& panel, const ui::Entity<AppState>& app,
                                       ui::Window& window, float width) {
  // Checked before PageState::of, so nothing is set up for a host that shows no effect. The device
  // test also allows the dereference when the context is built below.
  if (panel.effect(app.read()) == nullptr || !panel.shown_device()) return std::nullopt;
  auto page = PageState::of(window, panel, app);
  // The state is told which device is shown before any graph reads its selected band or drag from
  // it.
  page.update([&](PageState& p) { p.follow(panel.shown_device()); });
  const AppState& s = app.read();
  // The slot is looked up again after the update above instead of keeping a pointer from before
  // it.
  const model::EffectSlot* slot = panel.effect(s);
  if (slot == nullptr) return std::nullopt;
  // Colour and graph rate are read once here, so every graph of this build uses the same values.
  const Ctx cx{panel,
               panel.ref(),
               app,
               page,
               window,
               *panel.shown_device(),
               panel.color(s),
               pages::axes::graph_rate(s.audio_status.sample_rate)};
  const float w = nonneg(width);
  lay::PageInputs in;
  in.sidechain_available = true;  // the slot was found on a mixer track or the master
  in.has_meters = panel.band_meters().has_value();
  // The table depends on the effect kind, the cleaned width and whether band meters exist. It must
  // outlive the loop below, whose rows and items refer to it.
  const lay::Page layout = lay::effect_page(slot->kind, w, in);

  Element col = ui::div();
  col.id("effect-page").mark("effect-page").w(w).flex_col().gap(layout.gap).flex_none();
  for (const lay::Row& r : layout.rows) col.child(row_element(cx, slot->kind, r));
  col.child(probe_log::watcher());
  return col;
}

void install(pages::PageHost& host, const ui::Entity<AppState>& app) {
  // The callback holds its own copy of the state handle because it is kept in the registry after
  // install returns. For a host showing no effect slot, effect_page yields nothing.
  host.add_pages([app](pages::PageHost& h, ui::Window& window, float width) {
    return effect_page(h, app, window, width);
  });
}

}  // namespace tavrin::app::effects
