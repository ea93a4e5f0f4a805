/*
 * Builds the element tree for the playlist's body and wires its input. The panel and the app state
 * give a scene input, which the canvas completes with its real size and device scale when it
 * paints, then turns into a scene and replays. In the other direction, the canvas reports its
 * measured bounds to the panel, so the next call lays out with them. Presses, moves, wheel, pinch
 * and hover reach the panel through callbacks that hold a weak handle to the view and do nothing
 * once it is gone. Each callback that changes something ends with a notify on the view.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "agent/pace.hpp"
#include "agent/reveal.hpp"
#include "playlist/view/playlist_view.hpp"
#include "ui/keys.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/menu.hpp"
#include "widgets/panel.hpp"
#include "widgets/probe.hpp"
#include "widgets/scene.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::playlist {

using theme::rgb;
using ui::Element;

namespace {

// For the real-window check: the body's bounds, one line per change, when TAVRIN_PLAYLIST_BOUNDS_LOG
// names a file.
void log_bounds(ui::Bounds b, float viewport_h) {
  // The initialiser runs on the first call only, so the variable is read once and the file stays
  // open for later calls. Unset, empty or failing to open all leave a null pointer, and logging
  // stays off.
  static std::FILE* f = [] {
    const char* path = std::getenv("TAVRIN_PLAYLIST_BOUNDS_LOG");
    return path != nullptr && *path != 0 ? std::fopen(path, "a") : nullptr;
  }();
  if (f == nullptr) return;
  std::fprintf(f, "%.0f %.0f %.0f %.0f %.0f\n", b.x, b.y, b.width, b.height, viewport_h);
  // Flushed line by line, so a reader sees each change while the app is still running.
  std::fflush(f);
}

}  // namespace

Element PlaylistView::body(ui::Window& w) {
  const auto weak = self_;
  const AppState& s = state_.read();
  // The scene's input for this frame; the canvas builds and paints the scene from it.
  // While an agent's edit is being revealed, its clips appear one after another.
  std::optional<reveal::Frame> frame;
  if (agent != nullptr)
    frame =
        reveal::Frame::of(agent->reveal, s.project().revision, state_.get().clock().now(), current_pace());
  std::function<bool(const model::ClipId&)> hidden;
  // The predicate owns a copy of the frame and so doesn't depend on the local optional. With no
  // reveal running, an empty function is passed on.
  if (frame) hidden = [f = *frame](const model::ClipId& id) { return f.clip_hidden(id); };
  // Width and height come from the panel's current layout and the scale is a placeholder of 1;
  // painting overwrites all three. The shared pointer lets the paint callback write to the input.
  auto input = std::make_shared<SceneInput>(
      panel.scene_input(s, looks, panel.layout().width, panel.layout().height, 1, hidden));
  Element canvas = ui::canvas(
      [weak](ui::Bounds b, ui::Window& win) {
        probe::set("pl:body", b);
        auto v = weak.upgrade();
        if (!v) return;
        PlaylistView& pv = v->get();
        // Unchanged bounds stop here. Without this, each pass would notify the view again and it
        // would never settle.
        if (pv.origin_.x == b.x && pv.origin_.y == b.y && pv.panel.measured_w == b.width &&
            pv.panel.measured_h == b.height)
          return;
        pv.origin_ = {b.x, b.y};
        pv.panel.measured_w = b.width;
        pv.panel.measured_h = b.height;
        // Clamped only after both new sizes are stored, so the panel works with the new size and
        // not the old one.
        pv.panel.clamp(pv.state_.read().project());
        log_bounds(b, win.viewport().height);
        v->notify();
      },
      [weak, input](ui::Bounds b, ui::Painter& p, ui::Window&) {
        // The input is this tree's own: completed in place rather than copied with its thousands of boxes.
        input->width = b.width;
        input->height = b.height;
        input->scale = p.device_pixel_ratio();
        const Scene scene = build(*input);
        app::scene::replay(p, scene, {b.x, b.y}, {.simplify_curves = true});
        if (auto v = weak.upgrade()) ++v->get().scenes_built;
      });
  canvas.absolute().inset(0);

  Element body = ui::div();
  body.id("pl-body")
      .flex_1()
      .min_h(0)
      .basis(ui::Length::px(0))
      .relative()
      .overflow_hidden()
      .bg(rgb(theme::kWindowBg))
      .border_t(1)
      .border_color(rgb(theme::kBorder));
  // The cursor.
  ui::Cursor cursor = panel.tool == Tool::Brush ? ui::Cursor::Crosshair : ui::Cursor::Default;
  // A running gesture decides alone: if it names no cursor, the tool's cursor stays and hovering
  // is not looked at.
  if (const Gesture* g = panel.gesture()) {
    if (const auto c = g->cursor()) cursor = *c;
  } else if (panel.hover && panel.pointer) {
    // The hit test wants lane coordinates, so the header width and the lanes' top are taken off.
    // With a 112 px header and lanes starting at 44, a pointer at (150, 60) is tested at (38, 16).
    const auto hit =
        hit_clip(panel.cache.refresh(s.project()).boxes, panel.compact(), panel.view,
                 panel.pointer->first - panel.sz().header_w, panel.pointer->second - panel.sz().lanes_top);
    cursor = hit && hit->end_zone ? ui::Cursor::ResizeLeftRight : ui::Cursor::Grab;
  }
  body.cursor(cursor);
  // A press takes the keyboard, goes to the panel in panel-local coordinates and may edit.
  auto press = [weak](auto act) {
    return [weak, act](const ui::MouseDownEvent& e, ui::Window& win) {
      win.stop_propagation();
      auto v = weak.upgrade();
      if (!v) return;
      v->update([&](PlaylistView& pv) {
        win.focus(pv.focus_);
        const auto [x, y] = pv.local(e.position);
        pv.state_.update([&](AppState& st) { act(pv, st, e, x, y); });
        pv.after_press(win);
        pv.state_.notify();
      });
      v->notify();
    };
  };
  body.on_mouse_down(
      ui::MouseButton::Left,
      press([](PlaylistView& pv, AppState& st, const ui::MouseDownEvent& e, float x, float y) {
        // A left press drops the hint timer before the panel handles the press; a right press
        // leaves it alone.
        pv.hint_timer_.reset();
        pv.panel.mouse_down(st, {x, y, e.click_count, e.modifiers.shift, e.modifiers.alt, e.modifiers.cmd});
      }));
  body.on_mouse_down(ui::MouseButton::Right,
                     press([](PlaylistView& pv, AppState& st, const ui::MouseDownEvent& e, float x, float y) {
                       // The position goes in twice: in panel coordinates, and as the event
                       // reported it.
                       pv.panel.right_down(st, x, y, e.position.x, e.position.y);
                     }));
  body.on_mouse_move([weak](const ui::MouseMoveEvent& e, ui::Window& win) {
    auto v = weak.upgrade();
    if (!v) return;
    const bool changed = v->update([&](PlaylistView& pv) {
      const auto [x, y] = pv.local(e.position);
      // The last argument is true while either button is held. The hint timer is armed, and the
      // view notified, only when the panel reports a change, so plain movement costs no new frame.
      const bool c = pv.panel.hover_move(pv.state_.read().project(), x, y, e.left_down || e.right_down);
      if (c) pv.arm_hint(win);
      return c;
    });
    if (changed) v->notify();
  });
  body.on_scroll_wheel([weak](const ui::ScrollWheelEvent& e, ui::Window& win) {
    win.stop_propagation();
    auto v = weak.upgrade();
    if (!v) return;
    v->update([&](PlaylistView& pv) {
      const auto [x, y] = pv.local(e.position);
      (void)y;
      // A wheel notch arrives as 48 px; here it scrolls one line, a row's height.
      const float unit = e.precise ? 1.0f : pv.panel.sz().row_h / 48.0f;
      // With rows of 36 px the unit is 0.75, so a 48 px notch scrolls 36 px; precise deltas pass
      // unscaled.
      pv.panel.on_scroll(pv.state_.read().project(), x, e.delta.x * unit, e.delta.y * unit, e.modifiers.cmd,
                         e.modifiers.shift);
    });
    v->notify();
  });
  body.on_pinch([weak](const ui::PinchEvent& e, ui::Window& win) {
    win.stop_propagation();
    auto v = weak.upgrade();
    if (!v) return;
    v->update([&](PlaylistView& pv) {
      pv.panel.on_pinch(pv.state_.read().project(), pv.local(e.position).first, e.delta);
    });
    v->notify();
  });
  body.on_hover([weak](bool hovered, ui::Window&) {
    // Entering needs nothing, since the next move sets the hover state; leaving clears it.
    if (hovered) return;
    auto v = weak.upgrade();
    if (v && v->update([](PlaylistView& pv) { return pv.panel.set_hover(std::nullopt, false); })) v->notify();
  });
  // The canvas goes in first, so that the playhead, hint and rename box lie over it.
  body.child(std::move(canvas));
  body.child(playhead());
  if (panel.hint_shown && panel.over_overlap && !panel.lanes_busy() && panel.pointer) {
    const auto [px, py] = *panel.pointer;
    const Layout l = panel.layout();
    // The hint sits 14 px right of the pointer, or flips to its left near the edge. At width 1224,
    // x = 600 gives 614, while x = 1150 gives 1064 because 1240 would pass the edge.
    const float left = std::max(l.width < px + 90 ? px - 86 : px + 14, 0.0f);
    // Kept 34 px above the bottom: at height 400, y = 390 gives 366 rather than 406. The outer max
    // wins in a body too small for that.
    const float top = std::max(std::min(py + 16, l.height - 34), 0.0f);
    Element hint = ui::div();
    hint.absolute()
        .left(left)
        .top(top)
        .p(8)
        .bg(rgb(theme::kPanelBg))
        .border(1, rgb(theme::kHintBorder))
        .rounded(4);
    hint.mark("pl:hint");
    hint.child(widgets::text("重叠播放", 12, 18, theme::kText));
    body.child(std::move(hint));
  }
  if (panel.rename) body.child(rename_box(w));
  return body;
}

}  // namespace tavrin::app::playlist
