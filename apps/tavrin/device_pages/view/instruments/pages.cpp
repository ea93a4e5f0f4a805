// The page hook, the graph drags (envelope nodes and the filter graph) and the two graphs themselves.
#include <utility>

#include "device_pages/axes.hpp"
#include "device_pages/scene.hpp"
#include "device_pages/view/instruments/filter_graph.hpp"
#include "device_pages/view/instruments/instrument_pages.hpp"
#include "device_pages/view/instruments/looks.hpp"
#include "ui/text_input.hpp"
#include "widgets/assets.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::instruments {

using ui::Element;
namespace env = pages::env;
namespace filter = pages::filter;

ui::Entity<InstrumentPages> InstrumentPages::install(const ui::Entity<device::DevicePanel>& panel,
                                                     ui::Entity<AppState> state, ui::Window& window,
                                                     pages::instrument::PeakCache::Loader loader) {
  InstrumentPages v;
  v.app_ = std::move(state);
  v.panel_ = panel.downgrade();
  v.window_ = &window;
  v.peaks_ = loader ? std::make_shared<pages::instrument::PeakCache>(std::move(loader))
                    : std::make_shared<pages::instrument::PeakCache>(
                          std::optional<std::filesystem::path>(app::assets_dir()));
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
      }
    }));
    p.subs_.push_back(window.on_deactivate(
        widgets::with_view(weak, [](InstrumentPages& v, ui::Window&) { v.end_drag(); })));
    // A drag on an instrument that left the project ends at once: its page is no longer drawn, so its
    // release would never arrive.
    p.subs_.push_back(
        ui::observe(p.app_, widgets::with_view(weak, [](InstrumentPages& v) { v.end_lost_drag(); })));
    p.subs_.push_back(
        ui::subscribe<ui::TextInputEvent>(panel.read().sf_search(), [weak](const ui::TextInputEvent& ev) {
          if (ev.kind != ui::TextInputEvent::Kind::Changed) return;
          if (auto s = weak.upgrade()) s->read().refresh();
        }));
  });
  panel.update([&](device::DevicePanel& d) {
    d.instrument_pages = [e](device::DevicePanel& panel, ui::Window& w, float width) {
      return e.update([&](InstrumentPages& v) { return v.page(panel, w, width); });
    };
    d.end_page_gestures = [weak] {
      if (auto s = weak.upgrade()) s->update([](InstrumentPages& v) { v.end_drag(); });
    };
  });
  return e;
}

void InstrumentPages::refresh() const {
  if (window_ != nullptr) window_->refresh();
}

void InstrumentPages::end_drag() {
  if (!drag_) return;
  const Gesture g = drag_->gesture;
  drag_.reset();
  app_.update([&](AppState& s) {
    if (s.live_gesture && *s.live_gesture == g) s.end_gesture();
  });
  app_.notify();
  refresh();
}

void InstrumentPages::end_lost_drag() {
  if (drag_ && !device_kind(app_.read().project(), drag_->device)) end_drag();
}

void InstrumentPages::sync(const device::DevicePanel& panel) {
  if (!drag_) return;
  const AppState& s = app_.read();
  const bool cancelled = s.cancelled_gesture && *s.cancelled_gesture == drag_->gesture;
  const bool other = s.live_gesture && *s.live_gesture != drag_->gesture;
  if (cancelled || other || panel.shown_device() != std::optional<Device>(drag_->device)) {
    const Gesture g = drag_->gesture;
    drag_.reset();
    app_.update([&](AppState& st) {
      if (st.live_gesture && *st.live_gesture == g) st.end_gesture();
    });
  }
}

std::optional<Element> InstrumentPages::page(device::DevicePanel& panel, ui::Window& window, float width) {
  (void)window;
  sync(panel);
  const auto kind = panel.state().kind(app_.read());
  if (!kind || !kind->is_instrument || kind->kind > 2) return std::nullopt;
  Element page = kind->kind == 0   ? sampler_page(panel, width)
                 : kind->kind == 1 ? soundfont_page(panel, width)
                                   : synth_page(panel, width);
  if (drag_) {
    if (auto self = self_.upgrade()) page.child(widgets::drag_capture(*self, &capture_move, &capture_up));
  }
  return page;
}

// ---- graph drags ----

void InstrumentPages::env_down(env::Env which, ui::Point p) {
  auto panel = panel_.upgrade();
  const auto& cell = *env_bounds_[static_cast<std::size_t>(which)];
  if (!panel || !cell) return;
  const auto& device = panel->read().shown_device();
  if (!device) return;
  const ui::Bounds b = *cell;
  const env::Geom g = env::Geom::of_box(b.width, b.height);
  const auto ids = env::ids(which);
  const AppState& s = app_.read();
  const auto& ps = panel->read().state();
  const env::Values v{ps.value(s, ids[0]), ps.value(s, ids[1]), ps.value(s, ids[2]), ps.value(s, ids[3])};
  const auto hit = env::hit(g, which, v, {p.x - b.x, p.y - b.y});
  if (!hit) return;
  end_drag();
  const Gesture gesture = app_.update([](AppState& st) { return st.begin_gesture(); });
  drag_ = GraphDrag{GraphDrag::Kind::Envelope, *device, gesture, which, *hit, {}};
  refresh();
}

void InstrumentPages::filter_down(ui::Point p) {
  auto panel = panel_.upgrade();
  if (!panel || !*filter_bounds_) return;
  const auto& device = panel->read().shown_device();
  if (!device) return;
  end_drag();
  const ui::Bounds b = **filter_bounds_;
  const filter::Ids ids = filter::Ids::synth();
  const float q0 = panel->read().state().value(app_.read(), ids.resonance);
  const auto d = app_.update([&](AppState& st) {
    return filter::Drag::press(st, *device, ids, q0, b.x, b.width, {p.x, p.y});
  });
  if (!d) return;
  drag_ = GraphDrag{GraphDrag::Kind::Filter, *device, d->gesture, env::Env::Amp, env::kNoNode, d};
  app_.notify();
  refresh();
}

void InstrumentPages::drag_to(ui::Point p) {
  auto panel = panel_.upgrade();
  if (!drag_ || !panel) return;
  const GraphDrag d = *drag_;
  if (d.kind == GraphDrag::Kind::Envelope) {
    const auto& cell = *env_bounds_[static_cast<std::size_t>(d.env)];
    if (!cell) return;
    const ui::Bounds b = *cell;
    const env::Geom g = env::Geom::of_box(b.width, b.height);
    const auto ids = env::ids(d.env);
    const auto& ps = panel->read().state();
    app_.update([&](AppState& s) {
      const env::Values v{ps.value(s, ids[0]), ps.value(s, ids[1]), ps.value(s, ids[2]), ps.value(s, ids[3])};
      (void)env::drag_envelope(s, d.device, d.gesture, d.env, g, v, d.node, {p.x - b.x, p.y - b.y});
    });
  } else {
    if (!*filter_bounds_ || !d.filter) return;
    const ui::Bounds b = **filter_bounds_;
    app_.update([&](AppState& s) { (void)d.filter->move(s, b.x, b.width, {p.x, p.y}); });
  }
  app_.notify();
  refresh();
}

void InstrumentPages::capture_move(InstrumentPages& v, const ui::MouseMoveEvent& e, ui::Window&,
                                   const ui::Entity<InstrumentPages>&) {
  v.drag_to(e.position);
}

void InstrumentPages::capture_up(InstrumentPages& v, const ui::MouseUpEvent&, ui::Window&,
                                 const ui::Entity<InstrumentPages>&) {
  v.end_drag();
}

// ---- graphs ----

Element InstrumentPages::envelope_graph(device::DevicePanel& panel, env::Env which, float width) {
  const std::string id = which == env::Env::Amp ? "env:amp" : "env:mod";
  const AppState& s = app_.read();
  const auto ids = env::ids(which);
  const auto& ps = panel.state();
  const env::Values v{ps.value(s, ids[0]), ps.value(s, ids[1]), ps.value(s, ids[2]), ps.value(s, ids[3])};
  const std::uint32_t accent = ps.color(s);
  const std::uint8_t dragged =
      drag_ && drag_->kind == GraphDrag::Kind::Envelope && drag_->env == which ? drag_->node : env::kNoNode;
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
  for (const auto& l : env::level_labels(g))
    box.child(placed_text(l.text, l.left, l.top, env::kLevelLabelWidth, 11, 16, theme::kTextDim, true));
  for (const auto& l : env::letters(g, which, v))
    box.child(placed_text(l.text, l.left, l.top, 0, 11, 16, theme::kTextFaint, false));
  box.child(placed_text("包络示意", g.x0 + g.wp - 52, 10, 0, 11, 16, theme::kTextFaint, false));
  const auto weak = self_;
  box.on_mouse_down(
      ui::MouseButton::Left,
      widgets::with_view(weak, [which](InstrumentPages& p, const ui::MouseDownEvent& e, ui::Window& w) {
        w.stop_propagation();
        p.env_down(which, e.position);
      }));
  return box;
}

Element InstrumentPages::filter_graph(device::DevicePanel& panel, float width, float height) {
  const AppState& s = app_.read();
  const auto& ps = panel.state();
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
