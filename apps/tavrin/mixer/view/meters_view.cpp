// A strip's level meter, drawn inside its own fader area so that the layout gives it the fader's
// rectangle: a canvas over the meter column that repaints from live values only, and the clip area that
// clears a latched clip light.
#include <fmt/format.h>

#include "mixer/view/mixer_view.hpp"
#include "ui/paint.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::mixer {

void MixerView::add_meter(ui::Element& area, MixerTrackRef ref, const FaderGeometry& g) {
  const bool tracks = !ref.is_master();
  const std::size_t i = tracks ? ref.index : 0;
  const std::string_view key = tracks ? kLiveTrackMeters : kLiveMasterMeters;
  const auto weak = self_;
  const float left = g.meter_left;
  // Only over the meter column and its clip lights (6 px above the scale): a live repaint copies back
  // what lies under the canvas, so it covers no more than the meters.
  ui::Element canvas = ui::canvas({}, [weak, tracks, i, key](ui::Bounds b, ui::Painter& p, ui::Window& w) {
    (void)w.live().read(key);
    auto v = weak.upgrade();
    if (!v) return;
    const meters::MeterBank& bank = tracks ? v->read().track_meters : v->read().master_meters;
    if (i >= bank.states().size()) return;
    for (const meters::MeterQuad& q : meters::meter_quads(bank.states()[i], b.x, b.y + 6, b.height - 6)) {
      const ui::Bounds r{q.x, q.y, q.w, q.h};
      if (q.radius > 0) {
        p.quad(r, theme::rgb(q.colour), ui::Corners::all(q.radius));
      } else {
        p.fill_rect(r, theme::rgb(q.colour));
      }
    }
  });
  canvas.absolute().left(left).w(12).top(g.top_inset - 6).bottom(g.bottom_inset).live();
  area.child(std::move(canvas));
  const meters::MeterBank& bank = tracks ? track_meters : master_meters;
  ui::Element clip = ui::div();
  clip.id("clip", i)
      .mark(tracks ? fmt::format("clip:t{}", i + 1) : std::string("clip:master"))
      .absolute()
      .left(left - 6)
      .top(g.top_inset - 12)
      .w(24)
      .h(16);
  if (bank.clipped(i)) {
    clip.cursor(ui::Cursor::Pointer).tooltip("已过载 · 点击清除");
    clip.on_mouse_down(ui::MouseButton::Left,
                       [weak, tracks, i, key](const ui::MouseDownEvent&, ui::Window& w) {
                         auto v = weak.upgrade();
                         if (!v) return;
                         w.stop_propagation();
                         v->update([&](MixerView& mv) {
                           if ((tracks ? mv.track_meters : mv.master_meters).clear_clip(i)) {
                             w.live().touch(key);
                             mv.redraw();
                           }
                         });
                       });
  }
  area.child(std::move(clip));
}

}  // namespace tavrin::app::mixer
