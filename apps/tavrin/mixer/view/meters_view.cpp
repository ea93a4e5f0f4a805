// The level meters of a group of strips: one canvas over the group that repaints from live values
// only, and the clip areas that clear a latched clip light.
#include <fmt/format.h>

#include "mixer/view/mixer_view.hpp"
#include "ui/paint.hpp"
#include "widgets/probe.hpp"

namespace tavrin::app::mixer {

ui::Element MixerView::meters(bool tracks, std::size_t first, std::size_t last) {
  const std::shared_ptr<MeterAnchor> anchor = tracks ? track_anchor_ : master_anchor_;
  const std::shared_ptr<ui::Bounds> overlay = tracks ? track_overlay_ : master_overlay_;
  const std::string_view key = tracks ? kLiveTrackMeters : kLiveMasterMeters;
  const auto weak = self_;
  ui::Element root = ui::div();
  root.absolute().inset(0);
  // The overlay's own rectangle, for the clip areas' places.
  root.child(ui::canvas([overlay](ui::Bounds b, ui::Window&) { *overlay = b; }, {}).absolute().inset(0));
  ui::Element canvas = ui::canvas(
      {},
      [weak, anchor, overlay, tracks, key, first, last](ui::Bounds, ui::Painter& p, ui::Window& w) {
        (void)w.live().read(key);
        auto v = weak.upgrade();
        if (!v) return;
        const MixerView& mv = v->read();
        const MeterBank& bank = tracks ? mv.track_meters : mv.master_meters;
        const float left = overlay->x;
        const std::vector<MeterQuad> quads = meter_quads(bank.states(), *anchor, left, first, last);
        for (const MeterQuad& q : quads) {
          const ui::Bounds r{q.x, q.y, q.w, q.h};
          if (q.radius > 0) {
            p.quad(r, ui::Color::rgb(q.colour), ui::Corners::all(q.radius));
          } else {
            p.fill_rect(r, ui::Color::rgb(q.colour));
          }
        }
      });
  // Only over the built strips' meter columns (their clip lights 6 px above): a live repaint copies back
  // what lies under the canvas, so it covers no more than the meters.
  const MeterAnchor a = *anchor;
  const float stride = a.stride > 0 ? a.stride : 0;
  canvas.absolute().live();
  if (stride > 0) {
    // Within the scrolled view too: what is painted beside the view (the chain) would overlap it.
    float x0 = static_cast<float>(first) * stride;
    float x1 = static_cast<float>(last) * stride;
    const ui::Bounds view = tracks_scroll_.bounds();
    if (tracks && view.width > 0) {
      x0 = std::max(x0, tracks_scroll_.offset().x);
      x1 = std::min(x1, tracks_scroll_.offset().x + view.width);
    }
    canvas.left(x0).w(std::max(x1 - x0, 0.0f));
  } else {
    canvas.left(0).right(0);
  }
  if (a.length > 0) {
    canvas.top(std::max(a.top - overlay->y - 8, 0.0f)).h(a.length + 8);
  } else {
    canvas.top(0).bottom(0);
  }
  root.child(std::move(canvas));
  const MeterBank& bank = tracks ? track_meters : master_meters;
  for (std::size_t i = first; i < std::min(last, bank.states().size()); ++i) {
    const std::string id = tracks ? fmt::format("clip:t{}", i + 1) : std::string("clip:master");
    ui::Element area = ui::div();
    area.id("clip", i).mark(id).absolute().left(static_cast<float>(i) * a.stride + a.meter_x - 6)
        .top(a.top - overlay->y - 12).w(24).h(16);
    if (bank.clipped(i)) {
      area.cursor(ui::Cursor::Pointer).tooltip("已过载 · 点击清除");
      area.on_mouse_down(ui::MouseButton::Left, [weak, tracks, i, key](const ui::MouseDownEvent&, ui::Window& w) {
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
    root.child(std::move(area));
  }
  return root;
}

}  // namespace tavrin::app::mixer
