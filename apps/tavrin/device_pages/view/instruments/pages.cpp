// The page hook, the graph drags (envelope nodes and the filter graph) and the two graphs themselves.
#include <utility>

#include "device_pages/axes.hpp"
#include "device_pages/scene.hpp"
#include "device_pages/view/instruments/filter_graph.hpp"
#include "device_pages/view/instruments/instrument_pages.hpp"
#include "device_pages/view/instruments/looks.hpp"
#include "ui/text_input.hpp"
#include "widgets/assets.hpp"
#include "widgets/live_drag.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::instruments {

using ui::Element;
namespace env = pages::env;
namespace filter = pages::filter;

// Fills a plain value first, moves it into an entity, then adds what needs a weak handle to that
// entity: `self_` and the subscriptions. The page provider is registered last, when the view is
// complete.
ui::Entity<InstrumentPages> InstrumentPages::install(pages::PageHost& host, ui::Entity<AppState> state,
                                                     ui::Window& window,
                                                     pages::instrument::PeakCache::Loader loader) {
  InstrumentPages v;
  v.app_ = std::move(state);
  v.panel_ = host.ref();
  v.window_ = &window;
  v.peaks_ = loader ? std::make_shared<pages::instrument::PeakCache>(std::move(loader))
                    : std::make_shared<pages::instrument::PeakCache>(
                          std::optional<std::filesystem::path>(app::assets_dir()));
  // The bounds cells are shared so that canvases, presses and running drags see one value. Each
  // must be allocated here: the press handlers dereference the pointer before they test the
  // optional inside it.
  for (auto& cell : v.env_bounds_) cell = std::make_shared<std::optional<ui::Bounds>>();
  v.filter_bounds_ = std::make_shared<std::optional<ui::Bounds>>();
  auto e = ui::Entity<InstrumentPages>::make(std::move(v));
  const auto weak = e.downgrade();
  e.update([&](InstrumentPages& p) {
    p.self_ = weak;
    // Peaks arrive from the cache's worker: the page is rebuilt with them.
    p.subs_.push_back(window.on_frame([weak](ui::Window&) {
      if (auto s = weak.upgrade()) {
        if (s->update([](InstrumentPages& v) { return v.peaks_->poll(); })) s->read().refresh();
        // A panel closed or showing another device: the program list opens anew when it comes back.
        s->update([](InstrumentPages& v) {
          v.panel_([&](pages::PageHost& h) {
            const auto kind = h.kind(v.app_.read());
            // Kind 1 is the SoundFont, as in `page`. An effect, another instrument or no device at
            // all makes the list forget its focus.
            if (!kind || !kind->is_instrument || kind->kind != 1) v.list_focus_.forget();
          });
        });
      }
    }));
    p.subs_.push_back(
        ui::subscribe<ui::TextInputEvent>(host.sf_search(), [weak](const ui::TextInputEvent& ev) {
          // The program list is filtered by the search text while the page is built, so a changed
          // text needs a rebuild; other input events do not.
          if (ev.kind != ui::TextInputEvent::Kind::Changed) return;
          if (auto s = weak.upgrade()) s->read().refresh();
        }));
  });
  // The provider holds a strong handle: the view lives at least as long as the host keeps this
  // function, even if the caller drops the returned entity.
  host.add_pages([e](pages::PageHost& panel, ui::Window& w, float width) {
    return e.update([&](InstrumentPages& v) { return v.page(panel, w, width); });
  });
  return e;
}

void InstrumentPages::refresh() const {
  if (window_ != nullptr) window_->refresh();
}

// Shares one gesture object between the view and the panel. The panel runs it, while `gesture_`
// lets `drag()` see whether it is still active, so `drag_` need not be cleared when the gesture
// ends. `drag_` is set first so that it already describes the new gesture when the panel receives
// it.
void InstrumentPages::begin(pages::PageHost& panel, GraphDrag what,
                            std::shared_ptr<widgets::PointerGesture> g) {
  drag_ = what;
  gesture_ = g;
  panel.begin_gesture(std::move(g));
  refresh();
}

std::optional<Element> InstrumentPages::page(pages::PageHost& panel, ui::Window& window, float width) {
  (void)window;
  const auto kind = panel.kind(app_.read());
  // Instrument kinds 0, 1 and 2 are the sampler, the SoundFont and the synthesizer. Any higher
  // kind must return none here, since the selection below would treat it as a synthesizer.
  if (!kind || !kind->is_instrument || kind->kind > 2) return std::nullopt;
  return kind->kind == 0   ? sampler_page(panel, width)
         : kind->kind == 1 ? soundfont_page(panel, width)
                           : synth_page(panel, width);
}

// ---- graph drags ----

void InstrumentPages::env_down(env::Env which, ui::Point p) {
  // The envelope's enum value is the index of its bounds cell, so `env_bounds_` needs an entry for
  // every `Env`. The pointer is copied because the drag step keeps the cell after this call.
  const auto at = env_bounds_[static_cast<std::size_t>(which)];
  if (!*at) return;
  panel_([&](pages::PageHost& panel) {
    const auto& device = panel.shown_device();
    if (!device) return;
    const ui::Bounds b = **at;
    const env::Geom g = env::Geom::of_box(b.width, b.height);
    const auto ids = env::ids(which);
    const AppState& s = app_.read();
    const env::Values v{panel.value(s, ids[0]), panel.value(s, ids[1]), panel.value(s, ids[2]),
                        panel.value(s, ids[3])};
    // The hit test works in graph coordinates: with the graph painted at x = 300, a press at x =
    // 340 is tested at 40. The geometry comes from the painted size, the same one the canvas draws
    // with.
    const auto hit = env::hit(g, which, v, {p.x - b.x, p.y - b.y});
    if (!hit) return;
    // The gesture is opened only after a node was hit, so a press on empty graph area leaves the
    // state untouched.
    const Gesture gesture = app_.update([](AppState& st) { return st.begin_gesture(); });
    // The step outlives this call, so it owns a copy of the device rather than the reference from
    // `shown_device`. It goes on editing that device whatever the panel shows later. The host is
    // kept as a `HostRef`, and a move does nothing once the host is gone.
    auto step = [host = panel_, device = *device, which, node = *hit, at](AppState& s, Gesture gst,
                                                                          const widgets::Pointer& to) {
      if (!*at) return;
      const ui::Bounds box = **at;
      host([&](pages::PageHost& h) {
        const auto ids = env::ids(which);
        // The four values are read anew at each move from the state being edited, so every step
        // starts from what the previous one left and not from the values at the press.
        const env::Values now{h.value(s, ids[0]), h.value(s, ids[1]), h.value(s, ids[2]), h.value(s, ids[3])};
        (void)env::drag_envelope(s, device, gst, which, env::Geom::of_box(box.width, box.height), now, node,
                                 {to.position.x - box.x, to.position.y - box.y});
      });
    };
    begin(panel, GraphDrag{GraphDrag::Kind::Envelope, which, *hit},
          std::make_shared<widgets::LiveDrag>(app_, gesture, std::move(step)));
  });
}

void InstrumentPages::filter_down(ui::Point p) {
  if (!*filter_bounds_) return;
  panel_([&](pages::PageHost& panel) {
    const auto& device = panel.shown_device();
    if (!device) return;
    // The resonance is read once, at the press, through the host, so an automated value takes
    // precedence over the stored one.
    const float q0 = panel.value(app_.read(), filter::Ids::synth().resonance);
    auto g = filter_drag(
        app_, *device, filter::Ids::synth(), q0, [cell = filter_bounds_] { return *cell; }, p);
    // A null gesture means that nothing was pressed on the device's filter; the panel then keeps
    // the gesture it had.
    if (g) begin(panel, GraphDrag{GraphDrag::Kind::Filter}, std::move(g));
  });
}

// ---- graphs ----

Element InstrumentPages::envelope_graph(pages::PageHost& panel, env::Env which, float width) {
  const std::string id = which == env::Env::Amp ? "env:amp" : "env:mod";
  const AppState& s = app_.read();
  const auto ids = env::ids(which);
  const pages::PageHost& ps = panel;
  const env::Values v{ps.value(s, ids[0]), ps.value(s, ids[1]), ps.value(s, ids[2]), ps.value(s, ids[3])};
  const std::uint32_t accent = ps.color(s);
  const GraphDrag* running = drag();
  // The dragged node is passed on only when the running drag belongs to this envelope. The other
  // envelope's graph, or a filter drag, yields `kNoNode` and no node is drawn as held.
  const std::uint8_t dragged = running && running->kind == GraphDrag::Kind::Envelope && running->env == which
                                   ? running->node
                                   : env::kNoNode;
  const env::Geom g = env::Geom::of_box(width, env::kGraphHeight);

  Element box = ui::div();
  box.id(id).relative().w(width).h(env::kGraphHeight).flex_none();
  box.tooltip("包络示意（时间轴按对数压缩，S 段宽度固定）· 拖动节点");
  auto cell = env_bounds_[static_cast<std::size_t>(which)];
  box.child(ui::canvas(
                [cell, id](ui::Bounds b, ui::Window&) {
                  *cell = b;
                  probe::set(id, b);
                },
                [which, v, dragged, accent](ui::Bounds b, ui::Painter& p, ui::Window&) {
                  app::scene::replay(
                      p,
                      pages::scene::envelope(env::Geom::of_box(b.width, b.height), which, v, dragged, accent),
                      {b.x, b.y});
                })
                .absolute()
                .left(0)
                .top(0)
                .size_full());
  // Level labels are right-aligned in a fixed column, whereas the stage letters pass width 0 and
  // start at their own left position.
  for (const auto& l : env::level_labels(g))
    box.child(placed_text(l.text, l.left, l.top, env::kLevelLabelWidth, 11, 16, theme::kTextDim, true));
  for (const auto& l : env::letters(g, which, v))
    box.child(placed_text(l.text, l.left, l.top, 0, 11, 16, theme::kTextFaint, false));
  box.child(placed_text("包络示意", g.x0 + g.wp - 52, 10, 0, 11, 16, theme::kTextFaint, false));
  const auto weak = self_;
  box.on_mouse_down(
      ui::MouseButton::Left,
      widgets::with_view(weak, [which](InstrumentPages& p, const ui::MouseDownEvent& e, ui::Window& w) {
        // Stopped before the hit test, so a press that misses every node does not reach the
        // elements behind the graph either.
        w.stop_propagation();
        p.env_down(which, e.position);
      }));
  return box;
}

// Gathers the synthesizer's shown filter values into a shape and leaves drawing to the shared
// `filter_graph`. The two callbacks close the loop: `painted` fills the cell that `filter_down`
// reads when `press` calls it.
Element InstrumentPages::filter_graph(pages::PageHost& panel, float width, float height) {
  const AppState& s = app_.read();
  const pages::PageHost& ps = panel;
  const filter::Ids ids = filter::Ids::synth();
  const filter::Shape shape =
      filter::Shape::from_values(ids, ps.value(s, ids.type), ps.value(s, ids.slope), ps.value(s, ids.cutoff),
                                 ps.value(s, ids.resonance), ps.value(s, "flt_vowel"));
  auto cell = filter_bounds_;
  const auto weak = self_;
  return instruments::filter_graph(
      shape, pages::axes::graph_rate(s.audio_status.sample_rate), ps.color(s), width, height,
      [cell](ui::Bounds b) { *cell = b; },
      [weak](ui::Point p) {
        if (auto v = weak.upgrade()) v->update([&](InstrumentPages& pg) { pg.filter_down(p); });
      });
}

}  // namespace tavrin::app::instruments
