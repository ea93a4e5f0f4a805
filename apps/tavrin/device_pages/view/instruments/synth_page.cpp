// The synthesizer page: nine cards in two columns (oscillators, filter, envelopes, LFO, FM, glide and
// output) built from the panel's controls, the wave drawings and wave buttons, and the FM ratio.
#include <fmt/format.h>

#include <cmath>

#include "device_pages/scene.hpp"
#include "device_pages/synth.hpp"
#include "device_pages/view/instruments/instrument_pages.hpp"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::instruments {

using ui::Element;
namespace synth = pages::synth;
namespace env = pages::env;

namespace {

// Builds one panel knob per id, left to right in list order, each in a cell `cell` px wide.
// Nothing here wraps or shrinks the row, so callers pass a cell size already computed for the
// width of their card.
Element knob_row(pages::PageHost& panel, std::initializer_list<std::string_view> ids, float cell) {
  Element row = ui::div();
  row.flex().items_center().flex_none();
  for (auto id : ids) row.child(panel.knob(id, cell));
  return row;
}

// A 12 px label over a control.
Element labelled(std::string label, Element control) {
  // `flex_none` keeps the label and its control at their own width when the surrounding row gets
  // tight.
  Element col = ui::div();
  col.flex_col().gap(2).flex_none();
  col.child(widgets::text(std::move(label), 12, 18, theme::kTextDim));
  col.child(std::move(control));
  return col;
}

// The 12 px padding takes 24 px off the card's width, so fixed widths placed inside must already
// leave that out. The filter graph, for instance, is expected to be 26 px narrower than its card.
Element body_column(float gap) {
  Element b = ui::div();
  b.p(12).flex_col().gap(gap);
  return b;
}

// `paint` runs at draw time, after the builder has returned, so closures passed in must own what
// they use. The canvas fills the frame, and `overflow_hidden` clips strokes that reach past it.
Element framed_canvas(float width, float height, ui::PaintFn paint) {
  Element box = ui::div();
  box.w(width)
      .h(height)
      .flex_none()
      .bg(theme::rgb(theme::kPageBg))
      .border(1, theme::rgb(theme::kBorder))
      .rounded(4)
      .overflow_hidden();
  box.child(ui::canvas({}, std::move(paint)).size_full());
  return box;
}

}  // namespace

// Draws a choice parameter as a strip of small wave pictures, one per label the panel reports. The
// button index is also the value chosen: clicking the button marked `wave:osc1_wave:3` stores 3 in
// `osc1_wave`, as one undo step. `lfo` only selects the function that draws the icons, so it has
// to match the parameter behind `id`.
Element InstrumentPages::wave_buttons(pages::PageHost& panel, const std::string& id, bool lfo) {
  const AppState& s = app_.read();
  const auto shown = panel.shown_choice(s, id);
  // When the panel reports no choice for this id, the strip becomes an empty element and the rest
  // of the card is still built.
  if (!shown) return ui::empty();
  const std::size_t selected = shown->selected;
  Element box = widgets::field_box();
  box.flex().flex_none().overflow_hidden().mark("param:" + id);
  // Click handlers run after this build is over, so they capture a copy of `panel_` and reach the
  // host through it instead of keeping the `panel` reference.
  const auto weak_panel = panel_;
  for (std::size_t i = 0; i < shown->labels.size(); ++i) {
    const bool sel = i == selected;
    const std::uint32_t colour = sel ? shown->color : theme::kTextDim;
    Element b = ui::div();
    b.id(id, i).mark(fmt::format("wave:{}:{}", id, i)).w(28).h(26).flex_none();
    b.tooltip(shown->labels[i]);
    // The selected button keeps its active background under the pointer; only the others get a
    // hover colour.
    if (sel) {
      b.bg(theme::rgb(theme::kActiveBg));
    } else {
      b.hover([](ui::Style& st) { st.background = theme::rgb(theme::kHoverBg); });
    }
    const auto choice = static_cast<std::uint32_t>(i);
    b.child(ui::canvas({}, [choice, colour, lfo](ui::Bounds bb, ui::Painter& p, ui::Window&) {
              // The icon's points are computed from the real bounds, so `replay` gets a zero
              // offset. Passing `{bb.x, bb.y}` as well would shift the icon twice.
              const pages::Rect c{bb.x, bb.y, bb.width, bb.height};
              const auto pts = lfo ? synth::wave_icon(c, choice, env::lfo_sample)
                                   : synth::wave_icon(c, choice, synth::osc_wave);
              app::scene::replay(p, pages::scene::stroke(pts, colour, 1.5f), {});
            }).size_full());
    b.on_click([weak_panel, id, i](const ui::ClickEvent&, ui::Window&) {
      weak_panel([&](pages::PageHost& h) { h.choose(id, i); });
    });
    box.child(std::move(b));
  }
  return box;
}

// `index` counts from 0 and goes to `osc_id`, while marks and title count from 1: index 0 gives
// `osc1_wave`, `osc-drawing:1` and `module:osc1`.
Element InstrumentPages::osc_card(pages::PageHost& panel, int index, float width) {
  const synth::OscCard sizes = synth::osc_card(width);
  const AppState& s = app_.read();
  const pages::PageHost& ps = panel;
  const int n = index + 1;
  // A snapshot by value, because the paint closure outlives this call. The initializers are
  // positional and must follow the field order of `OscDrawing`. The switch is stored as a float,
  // hence the 0.5 threshold; an oscillator that is off is drawn in a muted colour.
  const synth::OscDrawing drawing{
      ps.value(s, synth::osc_id(index, "_wave")), ps.value(s, synth::osc_id(index, "_table")),
      ps.value(s, synth::osc_id(index, "_wt_pos")), ps.value(s, synth::osc_id(index, "_pw")),
      ps.value(s, synth::osc_id(index, "_on")) >= 0.5f};
  const std::uint32_t accent = ps.color(s);
  Element body = body_column(8);
  Element drawing_box = framed_canvas(
      sizes.inner, sizes.drawing_height, [drawing, accent](ui::Bounds b, ui::Painter& p, ui::Window&) {
        // Unlike the wave icons, this scene is built at the origin and moved to the canvas
        // position by the replay offset.
        app::scene::replay(p, pages::scene::oscillator({0, 0, b.width, b.height}, drawing, accent),
                           {b.x, b.y});
      });
  drawing_box.mark(fmt::format("osc-drawing:{}", n));
  body.child(std::move(drawing_box));
  Element waves = ui::div();
  waves.flex().items_center().justify_between().w(sizes.inner);
  waves.child(wave_buttons(panel, synth::osc_id(index, "_wave"), false));
  waves.child(panel.choice(synth::osc_id(index, "_table"), sizes.table_choice));
  body.child(std::move(waves));
  Element fields = ui::div();
  fields.flex().gap(8);
  for (auto suffix : {"_oct", "_semi", "_voices"})
    fields.child(panel.stacked_field(synth::osc_id(index, suffix), sizes.field));
  body.child(std::move(fields));
  Element knobs = ui::div();
  knobs.flex().items_center();
  for (auto suffix : {"_fine", "_spread", "_pw", "_wt_pos", "_level"})
    knobs.child(panel.knob(synth::osc_id(index, suffix), sizes.knob));
  body.child(std::move(knobs));
  // The header carries the oscillator's own power switch, where the other cards pass
  // `module_mark`.
  Element c =
      card(n == 1 ? "振荡器 1" : "振荡器 2", panel.power(synth::osc_id(index, "_on")), {}, std::move(body));
  c.w(width).mark(fmt::format("module:osc{}", n));
  return c;
}

// Serves both envelopes. The modulation card has one more field, `penv`, and `synth::env_card` is
// told so because the field width depends on how many share the graph's width.
Element InstrumentPages::env_card(pages::PageHost& panel, env::Env which, float width) {
  const bool modulation = which == env::Env::Mod;
  const synth::EnvCard sizes = synth::env_card(width, modulation);
  Element body = body_column(8);
  body.child(envelope_graph(panel, which, sizes.graph_width));
  Element fields = ui::div();
  fields.flex().justify_between().w(sizes.graph_width);
  for (const auto& id : env::ids(which)) fields.child(panel.labeled_field(id, sizes.field));
  if (modulation) fields.child(panel.labeled_field("penv", sizes.field));
  body.child(std::move(fields));
  Element c = card(modulation ? "滤波包络" : "振幅包络", panel.module_mark(), {}, std::move(body));
  c.w(width).mark(modulation ? "module:mod-env" : "module:amp-env");
  return c;
}

Element InstrumentPages::lfo_card(pages::PageHost& panel, float width) {
  const AppState& s = app_.read();
  const float wave = panel.value(s, "lfo_wave");
  const std::uint32_t accent = panel.color(s);
  Element body = body_column(8);
  Element top = ui::div();
  // `items_end` lines up the bottoms: the sync toggle has no label above it, so it sits level with
  // the controls and not with their labels.
  top.flex().gap(8).items_end();
  top.child(labelled("波形", wave_buttons(panel, "lfo_wave", true)));
  top.child(labelled("目标", panel.choice("lfo_target", 112)));
  Element sync = ui::div();
  sync.h(28).flex().items_center().flex_none();
  sync.child(panel.toggle("lfo_sync"));
  top.child(std::move(sync));
  top.child(labelled("周期", panel.choice("lfo_div", 104)));
  body.child(std::move(top));
  Element bottom = ui::div();
  bottom.flex().items_center().gap(8);
  // The graph has no computed width: with a zero basis and `grow` it takes what the three knobs
  // leave, down to 48 px.
  Element graph = ui::div();
  graph.id("lfo-graph")
      .mark("lfo-graph")
      .basis(ui::Length::px(0))
      .grow()
      .shrink()
      .h(64)
      .min_w(48)
      .bg(theme::rgb(theme::kPageBg))
      .border(1, theme::rgb(theme::kBorder))
      .rounded(4);
  // Only the wave and the accent reach the drawing, so turning rate, depth or delay leaves the
  // curve unchanged.
  graph.child(ui::canvas({}, [wave, accent](ui::Bounds b, ui::Painter& p, ui::Window&) {
                app::scene::replay(p, pages::scene::lfo({0, 0, b.width, b.height}, wave, accent), {b.x, b.y});
              }).size_full());
  bottom.child(std::move(graph));
  for (auto id : {"lfo_rate", "lfo_depth", "lfo_delay"}) bottom.child(panel.knob(id, synth::kLfoKnob));
  body.child(std::move(bottom));
  Element c = card("LFO", panel.module_mark(), {}, std::move(body));
  c.w(width).mark("module:lfo");
  return c;
}

// All widths come from one `synth::layout` call. The 16 px row gaps must agree with it: in row 1,
// both oscillators, the filter and two gaps together fill `width`, putting the filter's right edge
// on the page's edge.
Element InstrumentPages::synth_page(pages::PageHost& panel, float width) {
  const synth::Layout l = synth::layout(width);
  const AppState& s = app_.read();
  const pages::PageHost& ps = panel;

  // Row 1: the oscillators and the filter.
  Element row1 = ui::div();
  row1.flex().gap(16).items_start().flex_none();
  row1.child(osc_card(panel, 0, l.osc1));
  row1.child(osc_card(panel, 1, l.osc2));
  {
    const synth::FilterCard f = synth::filter_card(l.right);
    Element body = body_column(8);
    body.child(filter_graph(panel, f.graph_width, f.graph_height));
    body.child(knob_row(panel, {"flt_cutoff", "flt_q", "flt_env", "flt_key", "flt_vel", "flt_vowel", "drive"},
                        f.knob));
    std::vector<Element> extras;
    extras.push_back(panel.choice("flt_type", f.type_choice));
    extras.push_back(panel.choice("flt_slope", f.slope_choice));
    Element c = card("滤波", panel.module_mark(), std::move(extras), std::move(body));
    // The only card given a fixed height; the others take theirs from their content.
    c.w(l.right).h(f.height).mark("module:filter");
    row1.child(std::move(c));
  }

  Element row2 = ui::div();
  row2.flex().gap(16).items_start().flex_none();
  row2.child(env_card(panel, env::Env::Amp, l.left));
  row2.child(env_card(panel, env::Env::Mod, l.right));

  Element row3 = ui::div();
  row3.flex().gap(16).items_start().flex_none();
  row3.child(lfo_card(panel, l.left));
  {
    // Read again at each build, so the ratio text follows edits to either oscillator's tuning.
    // Oscillator 1 is passed first and oscillator 2, the modulator, second.
    const synth::Tuning o1{ps.value(s, "osc1_oct"), ps.value(s, "osc1_semi"), ps.value(s, "osc1_fine")};
    const synth::Tuning o2{ps.value(s, "osc2_oct"), ps.value(s, "osc2_semi"), ps.value(s, "osc2_fine")};
    Element body = ui::div();
    body.p(12).flex().items_center().gap(8);
    body.child(knob_row(panel, {"fm_amount", "fm_env", "fm_feedback"}, synth::fm_knob(l.right)));
    Element ratio = ui::div();
    ratio.id("fm-ratio").mark("fm-ratio").w(synth::kFmRatioColumn).flex_none().flex_col().gap(2);
    ratio.child(widgets::text("比例", 12, 18, theme::kTextDim));
    Element value = widgets::num(synth::fm_ratio_text(o1, o2), 13, 20, theme::kText);
    value.id("fm-ratio-value").mark("fm-ratio-value");
    ratio.child(std::move(value));
    ratio.child(widgets::text("振荡器 2 调制振荡器 1", 11, 16, theme::kTextFaint));
    ratio.child(widgets::text("比例 = 振荡器 2 的八度、半音、微调", 11, 16, theme::kTextFaint));
    body.child(std::move(ratio));
    Element c = card("FM", panel.module_mark(), {}, std::move(body));
    c.w(l.right).mark("module:fm");
    row3.child(std::move(c));
  }

  Element row4 = ui::div();
  row4.flex().gap(16).items_start().flex_none();
  {
    Element body = ui::div();
    body.p(12).flex().items_center().gap(8);
    body.child(knob_row(panel, {"glide", "vel_sens"}, synth::glide_knob(l.left)));
    Element col = ui::div();
    // The column's 88 px matches the width given to the `voices` field below.
    col.w(88).flex_none().flex_col().gap(8);
    col.child(panel.toggle("legato"));
    col.child(panel.stacked_field("voices", 88));
    body.child(std::move(col));
    Element c = card("滑音与复音", panel.module_mark(), {}, std::move(body));
    c.w(l.left).mark("module:play");
    row4.child(std::move(c));
  }
  {
    Element body = ui::div();
    body.p(12).flex().items_center();
    body.child(knob_row(panel, {"noise_level", "width", "out_level"}, synth::output_knob(l.right)));
    Element c = card("噪声与输出", panel.module_mark(), {}, std::move(body));
    c.w(l.right).mark("module:output");
    row4.child(std::move(c));
  }

  Element page = ui::div();
  // `flex_none` keeps the rows at full height when the panel is shorter than the page, which then
  // scrolls instead of squeezing the cards.
  page.id("synth-page").mark("synth-page").flex_col().gap(12).flex_none();
  page.child(std::move(row1));
  page.child(std::move(row2));
  page.child(std::move(row3));
  page.child(std::move(row4));
  return page;
}

}  // namespace tavrin::app::instruments
