// The graph and preview boxes, the equalizer body, the gain-reduction meter and the chips (the time
// effect's and the sweetener's rows are in rows.cpp).
#include "device_pages/view/effects/graphs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "device_pages/dynamics.hpp"
#include "device_pages/eq.hpp"
#include "device_pages/rhythm_fx.hpp"
#include "device_pages/scene.hpp"
#include "device_pages/view/effects/canvas.hpp"
#include "device_pages/view/effects/probe_log.hpp"
#include "device_pages/view/instruments/filter_graph.hpp"
#include "device_pages/view/instruments/looks.hpp"
#include "state/keymap.hpp"
#include "widgets/controls.hpp"
#include "widgets/live_drag.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::effects {

namespace {

using pages::Rect;
using ui::Element;
namespace scene = pages::scene;
namespace eqc = pages::eq;
namespace comp = pages::comp;
namespace mb = pages::multiband;

// The NaN test comes first because std::max(v, 0.0f) gives back a NaN unchanged.
float nonneg(float v) {
  return std::isnan(v) ? 0.0f : std::max(v, 0.0f);
}

Element label(std::string s) {
  return widgets::text(std::move(s), 12, 18, theme::kTextDim);
}

// A graph press started `g`: the page remembers which graph drags, the panel runs it as its gesture.
void start_drag(const pages::HostRef& self, const ui::Entity<PageState>& page, GraphDragKind kind,
                std::shared_ptr<widgets::PointerGesture> g) {
  // The page takes its copy of the pointer before the next statement moves g to the host; in the
  // other order the page would store an empty pointer.
  page.update([&](PageState& s) {
    s.drag = g;
    s.drag_kind = kind;
  });
  // From here the host runs the gesture, while the page's copy lets a rebuild see which graph is
  // being dragged, as comp_graph does for its handle.
  self([&](pages::PageHost& h) { h.begin_gesture(std::move(g)); });
}

// A chip: a field box 28 px high with the name, a tooltip and a click.
Element chip(const std::string& id, std::size_t index, const std::string& mark, const std::string& name,
             std::string tip, std::function<void()> click) {
  // The index is part of the element id, so chips of one family stay distinct although they share
  // the id text.
  Element c = widgets::field_box();
  c.id(id, index).mark(mark).h(28).px(12).flex().items_center().flex_none();
  c.child(widgets::text(name, 12, 18, theme::kText));
  c.tooltip(std::move(tip));
  c.hover([](ui::Style& st) { st.background = theme::rgb(theme::kHoverBg); });
  c.on_click([click = std::move(click)](const ui::ClickEvent&, ui::Window&) { click(); });
  return c;
}

// A relative box holding a canvas and the axis texts of the layout item. The box carries the item's id
// unless the content already does (`named`: the shared filter graph).
Element boxed(const pages::layouts::Item& item, Element canvas, bool named = false) {
  // Both id forms exist so that the filter graph inside and the box around it do not carry the
  // same id.
  Element box = ui::div();
  if (named) {
    box.id(item.id + "-box");
  } else {
    box.id(item.id).mark(item.id);
  }
  // The box has to be relative because axis_label positions its text absolutely against it.
  box.relative().w(nonneg(item.width)).h(nonneg(item.height)).flex_none();
  box.child(std::move(canvas));
  // Marked by text; a text that comes twice (the compressor's two axes) is marked ":2" the second time.
  std::vector<std::string> seen;
  // Collects the texts already placed. If "0" occurs twice, the first is marked "axis:<id>:0" and
  // the second "axis:<id>:0:2".
  for (const auto& a : item.axis) {
    const bool again = std::find(seen.begin(), seen.end(), a.text) != seen.end();
    seen.push_back(a.text);
    box.child(axis_label(a.text, a.x, a.y, a.width, a.align)
                  .mark(fmt::format("axis:{}:{}{}", item.id, a.text, again ? ":2" : "")));
  }
  return box;
}

// Stores painted bounds into the page state (the handlers read them, never the paint's copy).
ui::PrepaintFn remember(const ui::Entity<PageState>& page, std::optional<ui::Bounds> PageState::*slot) {
  // The callback holds the page weakly, so an element that is still around does not keep the page
  // state alive. The member pointer picks the field, so the compressor and the equalizer share
  // this function.
  return [weak = page.downgrade(), slot](ui::Bounds b, ui::Window&) {
    if (auto s = weak.upgrade()) s->update([&](PageState& p) { p.*slot = b; });
  };
}

// Looks the slot up in the current state at each call. The result may be null and is meant for
// immediate use, not for keeping in a handler.
const model::EffectSlot* slot_of(const Ctx& cx) {
  return cx.panel.effect(cx.app.read());
}

// Draws the transfer curve and lets the threshold handle be dragged. The press handler decides
// whether a drag starts, and the LiveDrag callback then applies each pointer position.
Element comp_graph(const Ctx& cx, const pages::layouts::Item& item) {
  const float g = item.width;
  const Rect plot = comp::plot(g);
  // Used for the drawing and also copied into the press handler, so the hit test looks for the
  // handle where this build drew it.
  const float threshold = cx.value("threshold");
  const bool dragging = cx.page.read().dragging(GraphDragKind::Threshold);
  Element box =
      boxed(item, scene_canvas(scene::compressor(plot, threshold, cx.value("ratio"), dragging, cx.accent), g,
                               comp::kGraphHeight, remember(cx.page, &PageState::comp_bounds)));
  box.tooltip("输入 → 输出（dB）· 拖动阈值线");
  const auto weak_page = cx.page.downgrade();
  const auto self = cx.self;
  const auto app = cx.app.downgrade();
  // Captured by value, so a drag goes on addressing the device it started on.
  const Device device = cx.device;
  box.on_mouse_down(ui::MouseButton::Left, [weak_page, self, app, device, threshold](
                                               const ui::MouseDownEvent& e, ui::Window& w) {
    // Comes before the early returns, so a press that misses the handle is also kept from the
    // elements around the graph.
    w.stop_propagation();
    auto page = weak_page.upgrade();
    auto a = app.upgrade();
    // Bounds are missing until the canvas has been painted once; without them a pointer position
    // cannot be mapped to a level.
    if (!page || !a || !page->read().comp_bounds) return;
    const ui::Bounds b = *page->read().comp_bounds;
    // Tested before begin_gesture, so a press beside the handle opens no gesture.
    if (!comp::press_hits_handle(b.x, b.width, threshold, e.position.x)) return;
    const Gesture g = a->update([](AppState& st) { return st.begin_gesture(); });
    start_drag(self, *page, GraphDragKind::Threshold,
               std::make_shared<widgets::LiveDrag>(
                   *a, g, [weak_page, device](AppState& st, Gesture gst, const widgets::Pointer& at) {
                     const auto pg = weak_page.upgrade();
                     if (!pg || !pg->read().comp_bounds) return;
                     // The bounds are read again for each pointer position, so a graph that moves
                     // or changes width during the drag still maps the pointer correctly.
                     const ui::Bounds now = *pg->read().comp_bounds;
                     (void)comp::drag_threshold(st, device, gst, now.x, now.width, at.position.x);
                   }));
  });
  return box;
}

// The filter effect's graph: the filter graph the synthesizer page shows too, with the same drag (cutoff
// across, resonance up and down, one undo step), and the frequency labels under it.
Element filter_box(const Ctx& cx, const pages::layouts::Item& item) {
  namespace filter = pages::filter;
  // The id set is the one thing that ties the shared graph to this effect: the same ids serve the
  // drawn shape and the drag.
  const filter::Ids ids = filter::Ids::effect();
  const auto shape = filter::Shape::from_values(ids, cx.value(ids.type), cx.value(ids.slope),
                                                cx.value(ids.cutoff), cx.value(ids.resonance), 0);
  const auto weak_page = cx.page.downgrade();
  const auto self = cx.self;
  const auto app = cx.app.downgrade();
  const Device device = cx.device;
  // The shared graph reports its bounds through a callback without a window argument, so
  // remember() does not fit here.
  auto painted = [weak_page](ui::Bounds b) {
    if (auto s = weak_page.upgrade()) s->update([&](PageState& p) { p.filter_bounds = b; });
  };
  auto press = [weak_page, self, app, device](ui::Point at) {
    auto page = weak_page.upgrade();
    auto a = app.upgrade();
    if (!page || !a) return;
    const filter::Ids fx = filter::Ids::effect();
    float q0 = 0;
    // The starting resonance is read from the state at the press, not from this build. When the
    // host is gone the call returns false and no drag begins.
    if (!self([&](pages::PageHost& h) { q0 = h.value(a->read(), fx.resonance); })) return;
    // Handed over as a function rather than a value, so the drag can ask for the latest painted
    // bounds. It yields nothing once the page is gone.
    auto bounds = [weak_page]() -> std::optional<ui::Bounds> {
      const auto pg = weak_page.upgrade();
      return pg ? pg->read().filter_bounds : std::nullopt;
    };
    // filter_drag may return no gesture; the page's drag state and the host are then left as they
    // were.
    if (auto g = instruments::filter_drag(*a, device, fx, q0, std::move(bounds), at)) {
      start_drag(self, *page, GraphDragKind::Filter, std::move(g));
    }
  };
  return boxed(item,
               instruments::filter_graph(shape, cx.rate, cx.accent, nonneg(item.width), item.canvas_height,
                                         std::move(painted), std::move(press)),
               true);
}

// A drawing without handlers: the two crossover frequencies come from their parameters and are
// changed through other controls.
Element split_graph(const Ctx& cx, const pages::layouts::Item& item) {
  const float w = item.width;
  return boxed(item, scene_canvas(scene::multiband_split(mb::split_plot(w), cx.value("xover_low"),
                                                         cx.value("xover_high"), cx.rate),
                                  w, item.canvas_height));
}

// Draws the live gain of each band between the crossovers, with a text above each. The scene and
// the labels get the same plot, crossovers and meters, so bars and numbers agree within one build.
Element gains_graph(const Ctx& cx, const pages::layouts::Item& item) {
  const float w = item.width;
  const Rect plot = mb::gains_plot(w);
  // May hold no reading. The scene then shrinks to the frame and the centre line, so the box keeps
  // its place on the page.
  const auto& meters = cx.panel.band_meters();
  const double lo = cx.value("xover_low"), hi = cx.value("xover_high");
  Element box =
      boxed(item, scene_canvas(scene::multiband_gains(plot, lo, hi, meters), w, item.canvas_height));
  box.tooltip("每段此刻的增益：向上是上压缩抬起，向下是压下去；底部细线是这段的输入电平");
  std::size_t i = 0;
  std::string texts;
  for (const auto& l : mb::band_labels(plot, lo, hi, meters)) {
    box.child(axis_label(l.text, l.left, 2, l.width, pages::axes::Align::Centre)
                  .mark(fmt::format("multiband-gain:{}:{}", i++, l.text)));
    // Joins the texts with a separator before every one but the first, as in "a | b | c", and
    // hands them to the probe log as one line.
    texts += (texts.empty() ? "" : " | ") + l.text;
  }
  probe_log::text("multiband-gains", texts);
  return box;
}

}  // namespace

// Runs a change on the shared state and then tells its observers. The redraw request is made even
// when the state is gone, in which case f is not run.
void act(const pages::HostRef& self, const ui::WeakEntity<AppState>& app,
         const std::function<void(AppState&)>& f) {
  if (auto a = app.upgrade()) {
    a->update(f);
    a->notify();
  }
  self.redraw();
}

// ---- the equalizer ----

Element eq_body(const Ctx& cx, float width) {
  // Builds three parts stacked in a column: the graph with its labels, the row of band buttons and
  // the controls of one band. All three follow the same selected index, which lives in the page
  // state and not among the effect's parameters.
  const float W = nonneg(width);
  const model::EffectSlot* slot = slot_of(cx);
  // Without a slot the body is built from an empty map, so the graph and its controls still
  // appear.
  const model::ParamMap params = slot != nullptr ? slot->params : model::ParamMap{};
  // The stored index is limited to the last band, because it goes on to band_ids() and the scene
  // as a band number.
  const std::size_t selected = std::min(cx.page.read().selected_band, eqc::kBands - 1);
  const Rect plot = eqc::plot(W);
  Element col = ui::div();
  col.w(W).flex_col().gap(12).flex_none();

  Element graph = ui::div();
  graph.id("eq-graph")
      .mark("eq-graph")
      .relative()
      .w(W)
      .h(eqc::kGraphHeight)
      .flex_none()
      .cursor(ui::Cursor::Crosshair);
  graph.tooltip(
      fmt::format("拖动节点：横向频率，纵向增益 · 滚轮或按住 {} 拖动调 Q · 双击输入", key_text("alt")));
  // The canvas also records its painted bounds. The press, drag and wheel handlers below do
  // nothing until that has happened once.
  graph.child(scene_canvas(scene::eq(plot, params, selected, cx.rate, cx.accent), W, eqc::kGraphHeight,
                           remember(cx.page, &PageState::eq_bounds)));
  for (const auto& l : eqc::db_labels(plot))
    graph.child(axis_label(l.text, l.left, l.top, l.width, pages::axes::Align::End));
  // Numbers the tick labels so that each gets its own element id.
  std::size_t tick = 0;
  for (const auto& t : eqc::freq_labels(plot, W))
    graph.child(axis_label(t.text, t.left, t.top, t.width, t.align)
                    .id("eq-freq-label", tick++)
                    .mark("eq-freq:" + t.text));
  // The unit texts are faint, not the labels' dim.
  graph.child(axis_label("dB", 36, 8, 24, pages::axes::Align::Start, theme::kTextFaint));
  // Placed from the plot's right edge, so the unit moves with the width while the "dB" text above
  // keeps its fixed place.
  graph.child(axis_label("Hz", plot.right() - 20, 122, 20, pages::axes::Align::Start, theme::kTextFaint));

  const auto weak_page = cx.page.downgrade();
  const auto self = cx.self;
  const auto app = cx.app.downgrade();
  const Device device = cx.device;
  graph.on_mouse_down(ui::MouseButton::Left, [weak_page, self, app, device](const ui::MouseDownEvent& e,
                                                                            ui::Window& w) {
    // Called first, so a press on an empty part of the graph does not reach the elements around it
    // either.
    w.stop_propagation();
    auto page = weak_page.upgrade();
    auto a = app.upgrade();
    if (!page || !a || !page->read().eq_bounds) return;
    const ui::Bounds b = *page->read().eq_bounds;
    // The plot is rebuilt from the painted size rather than from W, so the hit test matches what
    // is on the screen.
    const Rect r = eqc::plot_from_bounds(b.width, b.height);
    const model::EffectSlot* found = nullptr;
    // Asks the host for the slot at the time of the press, so a band changed since this build is
    // found at its present place. The parameters are copied before the state is updated further
    // down.
    if (!self([&](pages::PageHost& h) { found = h.effect(a->read()); })) return;
    const model::ParamMap params = found != nullptr ? found->params : model::ParamMap{};
    // Window coordinates become graph coordinates by subtracting the painted corner: a pointer at
    // 260 over a graph starting at 200 is tested at 60.
    const auto band = eqc::hit(r, params, {e.position.x - b.x, e.position.y - b.y});
    if (!band) return;
    // The selection changes before the double-click branch, so both a click and a double click on
    // a node select its band.
    page->update([&](PageState& s) { s.selected_band = *band; });
    // A double click opens typing for the band's frequency and returns before begin_gesture, so it
    // leaves no gesture open.
    if (e.click_count >= 2) {
      self([&](pages::PageHost& h) { h.start_typing(eqc::band_ids(*band).freq); });
      return;
    }
    // The modifier is sampled at the press and stored with the drag, so pressing or releasing it
    // later does not change what the drag edits.
    const bool q_mode = e.modifiers.alt;
    // The meaning depends on the mode: the band's Q at the press when dragging Q, otherwise the
    // pointer's x inside the graph. NodeDrag carries q_mode beside it so that drag_step can tell
    // them apart.
    const float start = q_mode ? eqc::band(params, *band).q : e.position.x - b.x;
    // Opened after all the early returns, so a gesture exists only when a drag will use it.
    const Gesture g = a->update([](AppState& st) { return st.begin_gesture(); });
    const eqc::NodeDrag node{*band, q_mode, e.position.y - b.y, start};
    start_drag(self, *page, GraphDragKind::EqNode,
               std::make_shared<widgets::LiveDrag>(
                   *a, g, [weak_page, device, node](AppState& st, Gesture gst, const widgets::Pointer& at) {
                     const auto pg = weak_page.upgrade();
                     if (!pg || !pg->read().eq_bounds) return;
                     // Size and corner are read anew for each move, and the pointer is made
                     // relative to them, as the press position was.
                     const ui::Bounds now = *pg->read().eq_bounds;
                     eqc::drag_step(st, device, gst, node, now.width, now.height,
                                    {at.position.x - now.x, at.position.y - now.y});
                   }));
  });
  graph.on_scroll_wheel([weak_page, self, app, device](const ui::ScrollWheelEvent& e, ui::Window& w) {
    // Keeps the wheel from scrolling the page under the graph, even when the event amounts to no
    // step.
    w.stop_propagation();
    auto page = weak_page.upgrade();
    auto a = app.upgrade();
    if (!page || !a || !page->read().eq_bounds) return;
    const double steps = eqc::wheel_event_steps(e.delta.y, e.precise);
    // Returns before the selection, the wheel run and the timer are touched, so such an event does
    // not extend a running gesture.
    if (steps == 0) return;
    const ui::Bounds b = *page->read().eq_bounds;
    const Rect r = eqc::plot_from_bounds(b.width, b.height);
    const model::EffectSlot* found = nullptr;
    if (!self([&](pages::PageHost& h) { found = h.effect(a->read()); })) return;
    const model::ParamMap params = found != nullptr ? found->params : model::ParamMap{};
    std::uint64_t seq = 0;
    page->update([&](PageState& s) {
      // A node under the pointer becomes the selected band; elsewhere the wheel acts on the band
      // that is already selected.
      s.selected_band =
          eqc::hit(r, params, {e.position.x - b.x, e.position.y - b.y}).value_or(s.selected_band);
      // Nested in the page's update because the wheel run belongs to the page state. It comes
      // after the selection, so the step goes to the band just chosen.
      a->update([&](AppState& st) { s.wheel.step(st, device, s.selected_band, steps, st.clock().now()); });
      // Each step gets a new number, which makes the timers of earlier steps out of date.
      seq = ++s.wheel_seq;
    });
    // Observers hear of the change and the redraw is requested after both updates have returned.
    a->notify();
    self.redraw();
    // Steps closer together than the interval form one gesture: it ends once none came for that long.
    auto timer = w.after(std::chrono::duration_cast<ui::Millis>(eqc::WheelMerge::kInterval),
                         [weak_page, seq](ui::Window&) {
                           auto p = weak_page.upgrade();
                           // The number tells whether another step came in the meantime. After
                           // steps 1 and 2, a timer carrying 1 finds 2 and does nothing; the one
                           // carrying 2 closes the gesture.
                           if (!p || p->read().wheel_seq != seq) return;
                           p->update([](PageState& s) {
                             // Goes through the page's own reference to the state, so nothing is
                             // finished or announced if the state has gone away.
                             if (auto st = s.app.upgrade()) {
                               st->update([&](AppState& a2) { s.wheel.finish(a2); });
                               st->notify();
                             }
                           });
                         });
    // Stored in the page state, where the next step's timer replaces it.
    page->update([&](PageState& s) { s.wheel_timer = std::move(timer); });
  });
  col.child(std::move(graph));

  // The band selector.
  Element bands = ui::div();
  bands.w_full().flex().justify_center().gap(8);
  for (std::size_t n = 0; n < eqc::kBands; ++n) {
    const bool sel = n == selected;
    // Both looks are worked out while building, so the hover callback needs just a copy of the
    // second one.
    const eqc::ButtonLook look = eqc::band_button(sel, false, cx.accent);
    const eqc::ButtonLook hover = eqc::band_button(sel, true, cx.accent);
    Element b = ui::div();
    b.id("eq-band", n)
        .mark(fmt::format("eq-band:{}", n + 1))
        .w(56)
        .h(28)
        .flex_none()
        .rounded(4)
        .flex()
        .items_center()
        .justify_center()
        .gap(8);
    // A background of 0 means that the button has none.
    if (look.background != 0) b.bg(theme::rgb(look.background));
    // The border is set even without an outline, in an empty colour, so selecting a band does not
    // change its button's border width.
    b.border(1, look.outline != 0 ? theme::rgb(look.outline) : ui::Color{});
    // The selected button has no hover look, so it keeps its appearance under the pointer.
    if (!sel) {
      b.hover([hover](ui::Style& st) {
        st.background = theme::rgb(hover.background);
        st.border_color = theme::rgb(hover.outline);
      });
    }
    b.tooltip(eqc::band_tooltip(n));
    b.child(ui::div().size(8).rounded(9999).bg(instruments::tint_color(look.dot)));
    b.child(widgets::num(std::to_string(n + 1), 13, 20, look.number));
    b.on_click([weak_page, self, n](const ui::ClickEvent&, ui::Window&) {
      // Changes just the page state, so no gesture is opened. The redraw below makes the graph and
      // the controls follow the new band.
      if (auto p = weak_page.upgrade()) p->update([&](PageState& s) { s.selected_band = n; });
      self.redraw();
    });
    bands.child(std::move(b));
  }
  col.child(std::move(bands));

  // The selected band's controls.
  const eqc::Layout lay = eqc::layout(W);
  // The controls are bound to the selected band's ids, so choosing another band points the same
  // three fields and the type choice at other parameters.
  const eqc::BandIds ids = eqc::band_ids(selected);
  Element type = ui::div();
  type.flex_col().gap(2).flex_none();
  type.child(label("类型"));
  type.child(cx.panel.choice(ids.type, lay.type_width));
  Element fields = ui::div();
  fields.flex().gap(8).flex_none();
  // Pointers avoid copying the strings; they refer to `ids`, which lives until the body is
  // finished.
  for (const std::string* id : {&ids.freq, &ids.gain, &ids.q})
    fields.child(cx.panel.stacked_field(*id, lay.field_width));
  Element controls = ui::div();
  controls.w_full();
  if (lay.one_row) {
    // Side by side with the free space between; a body too narrow for both wraps the fields below.
    controls.flex().flex_wrap().justify_between().items_end().gap(12);
  } else {
    controls.flex_col().gap(12);
  }
  controls.child(std::move(type));
  controls.child(std::move(fields));
  col.child(std::move(controls));
  return col;
}

// ---- graph and preview boxes ----

Element graph_box(const Ctx& cx, const pages::layouts::Item& item) {
  // Picks the scene by the layout item's id. Four ids have builders of their own, because they
  // need handlers, meters or a special plot; the others differ in scene and parameters and share
  // the ending below.
  const float w = nonneg(item.width);
  const float ch = item.canvas_height;
  const std::string& id = item.id;
  // Stays empty for an id that matches none of the branches, which gives a box with its axis texts
  // and no drawing.
  scene::Scene s;
  if (id == "comp-graph") return comp_graph(cx, item);
  if (id == "multiband-split") return split_graph(cx, item);
  if (id == "multiband-gains") return gains_graph(cx, item);
  if (id == "filter-graph") return filter_box(cx, item);
  if (id == "delay-preview") {
    // Switches are stored as floats, so 0.5 is the dividing line between off and on.
    s = scene::delay(w, ch, cx.value("time"), cx.value("feedback"), cx.value("mix"), cx.value("mode") >= 0.5f,
                     cx.accent);
  } else if (id == "reverb-preview") {
    s = scene::reverb(w, ch, cx.value("predelay"), cx.value("decay"), cx.value("room"), cx.value("damp"),
                      cx.accent);
  } else if (id == "distortion-curve") {
    // A fixed square one pixel in from the corner; unlike the wider graphs below, it does not
    // follow the item's width.
    s = scene::distortion({1, 1, 118, 118}, cx.value("type"), cx.value("drive"), cx.accent);
  } else if (id == "saturation-curve") {
    s = scene::saturation({1, 1, 118, 118}, cx.value("type"), cx.value("drive"), cx.value("bias"), cx.accent);
  } else if (id == "width-graph") {
    // One pixel is left free on each side: a width of 300 gives a plot from 1 to 299. nonneg keeps
    // a box narrower than 2 px from getting a negative plot width.
    s = scene::stereo_width({1, 1, nonneg(w - 2), 78}, cx.value("width"), cx.value("mono_bass") >= 0.5f,
                            cx.value("mono_freq"), cx.rate, cx.accent);
  } else if (id == "transient-graph") {
    s = scene::transient({1, 1, nonneg(w - 2), 78}, cx.value("attack"), cx.value("sustain"), cx.accent);
  } else if (id == "volshaper-graph") {
    pages::volshaper::Shape sh;
    // Rounded rather than cut off, so a stored 1.9999 selects shape 2 and not 1.
    sh.shape = static_cast<int>(std::lround(cx.value("shape")));
    sh.cycles = pages::volshaper::cycles(cx.value("rate"));
    sh.depth = cx.value("depth");
    sh.release = cx.value("release");
    sh.curve = cx.value("curve");
    sh.duty = cx.value("duty");
    s = scene::volshaper({1, 1, nonneg(w - 2), 70}, sh, cx.accent);
  }
  Element box = boxed(item, scene_canvas(std::move(s), w, ch));
  if (id == "width-graph")
    box.tooltip("各频率的立体声宽度：虚线是 100 %（不变），打开低频单声道时截止频率以下降到 0");
  if (id == "transient-graph") box.tooltip("一下打击的包络（400 ms）：灰线是原来的，彩色是处理后的");
  return box;
}

// ---- the gain-reduction meter: the panel's meter; its reading and bar repaint from live values only ----

Element gr_meter(const Ctx& cx, float height) {
  // Two live canvases, the number and the bar, sit beside a fixed scale. The canvases look the
  // meter up while painting, so new readings show without building the page again.
  const auto self = cx.self;
  // Fetches the meter through the host at each paint instead of keeping a pointer. It gives null
  // once the host is gone, and both canvases then draw nothing.
  auto meter = [self]() -> const meters::GainReductionMeter* {
    const meters::GainReductionMeter* m = nullptr;
    self([&](pages::PageHost& h) { m = &h.gr_meter(); });
    return m;
  };
  const std::string_view key = pages::PageHost::kLiveReduction;
  Element col = ui::div();
  col.id("gr-meter").mark("gr-meter").flex_col().gap(4).flex_none();
  col.child(widgets::text("增益衰减", 11, 16, theme::kTextDim));
  // The live value is read under the key and dropped; the text itself comes from the meter. The
  // bar below does the same.
  Element reading = ui::canvas({}, [meter, key](ui::Bounds b, ui::Painter& p, ui::Window& win) {
    (void)win.live().read(key);
    const meters::GainReductionMeter* m = meter();
    if (m == nullptr) return;
    ui::TextStyle st;
    st.family = theme::kNumFamily;
    st.size = 13;
    st.line_height = 20;
    // Digits of equal width keep the number from shifting sideways as it changes.
    st.tabular = true;
    st.color = theme::rgb(theme::kText);
    p.text(m->reading(), {b.x, b.y}, st);
  });
  reading.id("gr-reading").w(52).h(20).flex_none().live();
  col.child(std::move(reading));
  Element bar = ui::canvas({}, [meter, key, height](ui::Bounds b, ui::Painter& p, ui::Window& win) {
    (void)win.live().read(key);
    const meters::GainReductionMeter* m = meter();
    if (m == nullptr) return;
    // The order matters: background, then the green fill, then the scale lines, which would
    // otherwise be hidden under the fill.
    p.fill_rect({b.x, b.y, 16, height}, theme::rgb(theme::kPageBg));
    // The fill hangs from the top and grows downwards, matching the scale, whose 0 is at the top.
    // At zero nothing is drawn.
    if (const float f = m->fill(height); f > 0)
      p.fill_rect({b.x, b.y, 16, f}, theme::rgb(theme::kMeterGreen));
    for (int k = 0; k <= 24; k += 6) {
      // Spreads 0 to 24 over the height. At a height of 120, 6 lies at 30, while 24 would lie at
      // 120, outside the bar, and is moved up to 119 so that its line stays visible.
      p.fill_rect({b.x, b.y + std::min(height * static_cast<float>(k) / 24, height - 1), 16, 1},
                  theme::rgb(theme::kPanelBg));
    }
  });
  bar.id("gr-bar").mark("gr-bar").w(16).h(height).flex_none().live();
  Element labels = ui::div();
  labels.relative().w(36).h(height).flex_none();
  for (int k = 0; k <= 24; k += 6) {
    // Half of the 16 px line height is taken off to centre each number on its scale line: at a
    // height of 120, 12 sits at 60 and its label starts at 52. The label for 0 begins 8 px above
    // the bar.
    labels.child(widgets::num(std::to_string(k), 11, 16, theme::kTextDim)
                     .absolute()
                     .left(6)
                     .top(height * static_cast<float>(k) / 24 - 8));
  }
  col.child(ui::div().flex().flex_none().pt(4).child(std::move(bar)).child(std::move(labels)));
  return col;
}

// ---- chips ----

Element chips(const Ctx& cx, const std::string& family, model::EffectKind kind) {
  // The "fx" family is the panel's own row. Of the rest, "timefx" selects the time effect's
  // presets and any other name the volume shaper's.
  if (family == "fx") return cx.panel.fx_presets_row(kind);
  Element row = ui::div();
  row.w_full().flex().flex_wrap().gap(8);
  const auto self = cx.self;
  const auto app = cx.app.downgrade();
  const Device device = cx.device;
  const bool time = family == "timefx";
  // Name, tooltip and load_preset are all addressed by the same index, so their order has to
  // agree.
  const auto names = time ? pages::timefx::preset_names() : pages::volshaper::preset_names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The click handler keeps copies of the index and the device, because it runs long after the
    // loop has ended.
    row.child(chip(family + "-preset", i, family + "-preset:" + names[i], names[i],
                   time ? pages::timefx::preset_tooltip(i) : pages::volshaper::preset_tooltip(i),
                   [self, app, device, i, time] {
                     // Loading goes through act, which also notifies and redraws. Its inner
                     // function can capture by reference because act runs it before returning.
                     act(self, app, [&](AppState& st) {
                       (void)(time ? pages::timefx::load_preset(st, device, i)
                                   : pages::volshaper::load_preset(st, device, i));
                     });
                   }));
  }
  return row;
}

}  // namespace tavrin::app::effects
